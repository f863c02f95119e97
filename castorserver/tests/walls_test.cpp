// The "vw", "vw2" and "scene" handlers through the factory with a recording sink (reply, message, text
// handed to ExeCommand, changed flag), and the wall and scene stores' stored forms.
#include "handlerrun.h"
#include "registry_fixture.h"
#include "scene.h"
#include "videowall.h"

#include <algorithm>
#include <map>
#include <memory>

namespace
{
// Wraps one element in a one-element JSON array, the shape the scene loaders take, so a single
// scene can be loaded or applied on its own.
Json::Value ArrayOf(const Json::Value& i_objElement)
{
    Json::Value objArray(Json::arrayValue);
    objArray.append(i_objElement);
    return objArray;
}

// Substitutes in two passes so that a value written in is never searched again for another key:
// first each hit becomes a marker "\x01<index>\x02" (the index being the pair's place in the
// sorted vector), then each marker becomes its value. For example, with keys "TX2" and "TX", "TX2
// TX" becomes "\x010\x02 \x011\x02" and then the two values. Keys made of letters cannot match
// inside a marker.
std::string Replace(std::string i_strText, const std::map<std::string, std::string>& i_mapNames)
{
    // Longest keys first so that "TX2" is not taken for "TX".
    std::vector<std::pair<std::string, std::string>> vecPairs(i_mapNames.begin(), i_mapNames.end());
    std::sort(vecPairs.begin(), vecPairs.end(),
              [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (const auto& stPair : vecPairs)
    {
        std::string strOut;
        size_t uPos = 0;
        for (;;)
        {
            size_t uHit = i_strText.find(stPair.first, uPos);
            if (uHit == std::string::npos)
            {
                strOut += i_strText.substr(uPos);
                break;
            }
            // The pointer difference gives the pair's index in vecPairs, the same index the second
            // loop uses to find the value.
            strOut += i_strText.substr(uPos, uHit - uPos) + "\x01" + std::to_string(&stPair - &vecPairs[0]);
            strOut += "\x02";
            // Searching resumes after the whole key, so hits never overlap.
            uPos = uHit + stPair.first.size();
        }
        i_strText = strOut;
    }
    for (size_t i = 0; i < vecPairs.size(); ++i)
    {
        // The closing "\x02" keeps marker 1 from matching inside marker 10 or above.
        std::string strMark = "\x01" + std::to_string(i) + "\x02";
        size_t uHit;
        while ((uHit = i_strText.find(strMark)) != std::string::npos)
        {
            i_strText.replace(uHit, strMark.size(), vecPairs[i].second);
        }
    }
    return i_strText;
}

// Fixture with five devices under short aliases. Three maps take each alias to the device's
// generated name, its true name and its display name, so the expected texts can be written with
// aliases.
class WallsTest : public RegistryTest
{
  protected:
    // Both stores are emptied before each test, so walls and scenes from an earlier test cannot
    // change the replies here.
    void SetUp() override
    {
        RegistryTest::SetUp();
        ClearScenes();
        ClearVideoWalls();
        // "TX2" is an alias whose text contains "TX", which the longest-first order in Replace has
        // to handle.
        m_mapDev = {{"TX2", NewName("TQ31")},
                    {"TX", NewName("TQ31")},
                    {"RXA", NewName("RQ38")},
                    {"RXB", NewName("RQ38")},
                    {"MRX", NewName("MQ31")}};
        for (const auto& stPair : m_mapDev)
        {
            // Only RXB gets "Wall" as the third argument; the message tests below expect RXB to
            // show as "Wall".
            MakeDevice(stPair.second, true, stPair.first == "RXB" ? "Wall" : "");
            m_mapTrue[stPair.first] = FindDevice(stPair.second)->GetTrueName();
            m_mapShown[stPair.first] = FindDevice(stPair.second)->GetDisplayName();
        }
    }
    void TearDown() override
    {
        ClearScenes();
        ClearVideoWalls();
    }

    // D, T and S rewrite aliases into generated, true and display names respectively; the handlers
    // take generated names in commands.
    std::string D(const std::string& i_strText) const { return Replace(i_strText, m_mapDev); }
    std::string T(const std::string& i_strText) const { return Replace(i_strText, m_mapTrue); }
    std::string S(const std::string& i_strText) const { return Replace(i_strText, m_mapShown); }
    // An unknown key reads as an empty name, because std::map::operator[] inserts it.
    CDevice* Dev(const std::string& i_strKey) { return FindDevice(m_mapDev[i_strKey]); }
    T_Run RunDev(const std::string& i_strCmd) { return RunCmd(D(i_strCmd)); }

    // A "scenelist" element: RXA, RXB in 1x2 with the given sources and configurations.
    Json::Value SceneElement(const std::string& i_strName,
                             const std::vector<std::vector<std::string>>& i_vecTx,
                             const std::string& i_strConfigs)
    {
        // The configuration text also passes through D, so aliases inside it are rewritten too.
        // The grid is fixed at one row by two columns with RXA then RXB.
        Json::Value objScene = ParseJsonText(D("{\"name\":\"" + i_strName +
                                               "\",\"n\":1,\"m\":2,\"rxArray\":[[{\"devName\":\"RXA\"},"
                                               "{\"devName\":\"RXB\"}]],\"vwConfigList\":" +
                                               i_strConfigs + "}"));
        // jsoncpp creates "txListArray" and its first row on access, and the first append turns
        // that null row into an array.
        Json::Value& objRow = objScene["txListArray"][0];
        for (const auto& vecCell : i_vecTx)
        {
            Json::Value objCell;
            // The explicit empty array keeps a cell with no sources as [] rather than null.
            objCell["devices"] = Json::Value(Json::arrayValue);
            for (const std::string& strTx : vecCell)
            {
                Json::Value objDev;
                // Source names are looked up directly rather than through D, so an alias missing
                // from the map yields an empty name.
                objDev["devName"] = m_mapDev[strTx];
                objCell["devices"].append(objDev);
            }
            objRow.append(objCell);
        }
        return objScene;
    }

    std::map<std::string, std::string> m_mapDev, m_mapTrue, m_mapShown;
};

// One wall "w" at row 0, column 0, covering one row and two columns with "fit". Loaded scenes name
// it "<scene>_w".
const char* const kOneWall =
    "[{\"name\":\"w\",\"pos_row\":0,\"pos_col\":0,\"row_count\":1,\"col_count\":2,\"stretch_type\":\"fit\"}]";

// The rows run in order against shared stores, so later rows depend on earlier ones: the second
// "vw add W" is refused because W exists, and L is reused until it is removed.
TEST_F(WallsTest, VwRowsRepliesTextsAndFlags)
{
    struct T_Case
    {
        const char* pszCmd;
        const char* pszRsp; // with keys for device names (D) or true names (T)
        // Texts expected to reach ExeCommand, written with aliases and rewritten through D.
        std::vector<const char*> vecSent;
        bool bChanged;
    };
    // From these rows, sizes of 0 or 65 are refused, as is a config at column 3 of a two-column
    // wall, a receiver at 1 2 is sent as "0 1 0 1", and stretch names are matched
    // case-sensitively. A semicolon or tab in the command is refused, except that "vw get L\tx"
    // lists nothing.
    const T_Case aCases[] = {
        {"vw", "unknown command", {}, false},
        {"vw2 get", "unknown command", {}, false},
        {"vw foo", "unknown command", {}, false},
        {"vw add W 2 2 TX", "videowall item W create and assign TX to it", {}, true},
        {"vw add W 2 2 TX", "unknown command", {}, false},
        {"vw add big 65 1 TX", "unknown command", {}, false},
        {"vw add zero 0 1 TX", "unknown command", {}, false},
        {"vw add L layout 1 2 TX RXA RXB",
         "videowall L layout 1*2 TX RXA RXB",
         {"vw RXA 0 1 0 0 RXB 0 1 0 1;matrix set TX RXA RXB"},
         true},
        {"vw add L layout 1 2 TX RXA RXB", "L already exist.", {}, false},
        {"vw add L2 layout 1 2 TX RXA TX", "unknown command", {}, false},
        {"vw add L3 layout 1 2 TX RXA", "unknown command", {}, false},
        {"vw add L4 layout 65 1 TX RXA", "unknown command", {}, false},
        {"vw add P 1 2 TX2", "videowall item P create and assign TX2 to it", {}, true},
        {"vw add P RXA 1 1 RXB 1 3", "unknown command", {}, false},
        {"vw add P RXA 1 2 RXB 1 1",
         "videowall item P configuration added:\r\nRXA 1 2\r\nRXB 1 1",
         {"vw RXA 0 1 0 1 RXB 0 1 0 0"},
         true},
        {"vw bezelgap L 1 2 3 4", "videowall L's bezelgap: 1 2 3 4", {"vw bezelgap 1 2 3 4 RXA RXB"}, true},
        {"vw bezelgap X 1 2 3 4", "unknown command", {}, false},
        {"vw stretch L Fill", "unknown command", {}, false},
        {"vw stretch L fill", "vw stretch L fill success", {"vw stretch fill RXA RXB"}, true},
        {"vw change L TX2",
         "videowall L tx connect to TX2",
         {"vw RXA 0 1 0 0 RXB 0 1 0 1;vw bezelgap 1 2 3 4 RXA RXB;vw stretch fill RXA RXB;matrix set TX2 RXA "
          "RXB"},
         true},
        {"vw pictureparam X 1 2 3 4 5 RXA", "vw X does not exist", {}, false},
        {"vw pictureparam L 1 2 3 4 5 RXA",
         "set videowall L's pictureparam: 1 2 3 4 5 to RXA",
         {"vw pictureparam 1 2 3 4 5 RXA"},
         true},
        {"vw pictureparam L 1 2 3 4 5;command RXA reboot RXA", "unknown command", {}, false},
        {"vw add L\tx 1 1 TX", "unknown command", {}, false},
        {"vw get L\tx", "Video wall information:\r\n", {}, false},
        {"vw getsource", "Video wall source information:\r\nL TX2\r\nP TX2\r\nW TX\r\n", {}, false},
        {"vw get P", "Video wall information:\r\nP TX2\r\nRow 1: RXB RXA\r\n", {}, false},
        {"vw rm L RXA", "videowall config change: remove RXA from L", {"vw RXA 0 0 0 0;"}, true},
        {"vw rm L TX", "videowall config change: remove from L", {""}, true},
        {"vw rm L", "videowall item L removed", {}, true},
        {"vw rm L", "unknown command", {}, false},
        {"vw change RXA", "videowall config clear: RXA", {"vw RXA 0 0 0 0"}, true},
        {"vw change RXA TX", "videowall config clear: RXA and connect to TX", {"vw change RXA TX"}, true},
        {"vw change RXA nothing",
         "videowall config clear: RXA and connect to nothing",
         {"vw change RXA null"},
         true},
        {"vw change RXA RXB", "unknown command", {}, false},
        {"vw change MRX TX", "videowall config clear: MRX and connect to TX", {"mv set MRX TX"}, true},
    };
    for (const T_Case& stCase : aCases)
    {
        std::string strCmd = stCase.pszCmd;
        T_Run stRun = RunDev(strCmd);
        // Layout replies and listings name devices by true name; the others echo the command's words.
        std::string strRsp = stCase.pszRsp;
        // Layout replies and "Video wall" listings are compared after T, everything else after D.
        bool bTrueNames = strRsp.find(" layout ") != std::string::npos || strRsp.rfind("Video wall", 0) == 0;
        EXPECT_EQ(bTrueNames ? T(strRsp) : D(strRsp), stRun.strRsp) << strCmd;
        // Refused and accepted commands alike report result 2 here, so the reply text and flag
        // carry the outcome.
        EXPECT_EQ(2u, stRun.u32Result) << strCmd;
        std::vector<std::string> vecWant;
        for (const char* pszSent : stCase.vecSent)
        {
            vecWant.push_back(D(pszSent));
        }
        // An empty vecSent means nothing was handed on; {""} means one empty text was.
        EXPECT_EQ(vecWant, stRun.vecSent) << strCmd;
        EXPECT_EQ(stCase.bChanged, stRun.bChanged) << strCmd;
    }
    // Refused adds leave no wall behind, and the refused duplicate add of W did not replace its
    // source.
    EXPECT_EQ(nullptr, FindVideoWall("L2"));
    EXPECT_EQ(nullptr, FindVideoWall("big"));
    EXPECT_EQ(Dev("TX"), FindVideoWall("W")->GetTx());
}

TEST_F(WallsTest, VwMessagesUseDisplayNames)
{
    // strMsg carries the same texts as the reply but with display names, which S supplies.
    T_Run stRun = RunDev("vw add L layout 1 2 TX RXA RXB");
    EXPECT_EQ(S("videowall L layout 1*2 TX RXA RXB"), stRun.strMsg);
    // Confirms the display names really differ, through RXB's "Wall".
    EXPECT_NE(std::string::npos, stRun.strMsg.find("Wall"));
    stRun = RunDev("vw get L");
    EXPECT_EQ(S("Video wall information:\r\nL TX\r\nRow 1: RXA RXB\r\n"), stRun.strMsg);
    stRun = RunDev("vw rm L RXB");
    // Written out literally because the generated RXB name must not appear here.
    EXPECT_EQ("videowall config change: remove Wall from L", stRun.strMsg);
    stRun = RunDev("vw change RXB TX");
    EXPECT_EQ(S("videowall config clear: Wall and connect to TX"), stRun.strMsg);
}

// A refused edit must leave the receivers' stored sources and the wall's grid as they were.
TEST_F(WallsTest, RefusedEditsChangeNoRecord)
{
    // Clears RXA's source first so that any write by a refused command would show.
    Dev("RXA")->SetTxName("", 1);
    EXPECT_EQ("unknown command", RunDev("vw add L2 layout 1 2 TX RXA TX").strRsp);
    EXPECT_EQ("", Dev("RXA")->GetTxName());
    RunDev("vw add P 1 2 TX");
    EXPECT_EQ("unknown command", RunDev("vw add P RXA 1 1 RXB 1 3").strRsp);
    EXPECT_EQ("", Dev("RXA")->GetTxName());
    // P's grid keeps its two empty cells after the refused configuration.
    EXPECT_EQ("Video wall information:\r\nP " + m_mapTrue["TX"] + "\r\nRow 1: null null\r\n",
              RunDev("vw get P").strRsp);
    RunDev("vw add L layout 1 2 TX RXA RXB");
    // An accepted layout stores the generated source name on the receiver, not its true name.
    EXPECT_EQ(m_mapDev["TX"], Dev("RXB")->GetTxName());
}

TEST_F(WallsTest, WallTextBuilders)
{
    // Built with two rows and one column, as GetRows below confirms.
    CVideoWall objWall("w", 2, 1);
    // With no source, the matrix text names "null".
    EXPECT_EQ("matrix set null", objWall.BuildMatrixCommand());
    // Positions outside the 2x1 grid, row 2 or column -1, are ignored, so the layout text has no
    // receivers.
    objWall.SetMember(Dev("RXA"), 2, 0);
    objWall.SetMember(Dev("RXA"), 0, -1);
    EXPECT_EQ("vw", objWall.BuildLayoutCommand());
    objWall.SetTx(Dev("TX"), false);
    objWall.SetMember(Dev("RXB"), 1, 0);
    // Empty cells print as "null"; the flag picks display names over true names.
    EXPECT_EQ(T("w TX\r\nRow 1: null\r\nRow 2: RXB\r\n"), objWall.BuildInfoText(false));
    EXPECT_EQ(S("w TX\r\nRow 1: null\r\nRow 2: RXB\r\n"), objWall.BuildInfoText(true));
    EXPECT_EQ(T("videowall w layout 2*1 TX null RXB"), objWall.BuildLayoutReply());
    // "Fit" in that case does not become the stretch type; the wall reports "stretch".
    objWall.SetStretchType("Fit");
    EXPECT_EQ("stretch", objWall.GetStretchType());
    EXPECT_EQ(objWall.GetRows(), 2);

    // A member with no device names itself "null".
    CWallMember objMember;
    objMember.SetDevice(nullptr);
    EXPECT_EQ("null", objMember.GetName());
    objMember.SetDevice(Dev("RXA"));
    EXPECT_EQ(m_mapDev["RXA"], objMember.GetName());

    std::vector<std::vector<int>> vecGrid = {{1, 2}};
    // Resizing keeps the existing values and fills new cells with 0.
    ResizeGrid(vecGrid, 2, 3);
    EXPECT_EQ((std::vector<std::vector<int>>{{1, 2, 0}, {0, 0, 0}}), vecGrid);

    // A second request for an existing name returns that wall unchanged rather than resizing it.
    EXPECT_EQ(2, FindOrCreateVideoWall("x", 2, 2)->GetRows());
    EXPECT_EQ(2, FindOrCreateVideoWall("x", 3, 3)->GetRows());
    std::string strDisplay = "junk";
    ClearVideoWalls();
    // With an empty store both listings are just their header, and the display text is cleared
    // from "junk" to "".
    EXPECT_EQ("Video wall information:\r\n", GetVideoWallInfo("vw get", strDisplay));
    EXPECT_EQ("Video wall source information:\r\n", GetVideoWallSourceInfo("vw getsource", strDisplay));
    EXPECT_EQ("", strDisplay);
}

TEST_F(WallsTest, VwlistRoundTripAndBounds)
{
    Json::Value objMember;
    // An empty store writes null, not an empty array.
    WriteVideoWallsJson(objMember);
    EXPECT_TRUE(objMember.isNull());
    // D turns "TX-1" into the TX name followed by "-1", which names no device, so wall w ends up
    // with no source and no "tx" key.
    RunDev("vw add w 2 2 TX-1");
    RunDev("vw add L layout 1 2 TX RXA RXB");
    RunDev("vw bezelgap L 1 2 3 4");
    WriteVideoWallsJson(objMember);
    // The stored form lists L first and w second.
    ASSERT_EQ(2u, objMember.size());
    Json::Value objEmpty =
        ParseJsonText("{\"bezelgap\":{\"oh\":0,\"ow\":0,\"vh\":0,\"vw\":0},\"m\":2,\"n\":2,"
                      "\"name\":\"w\",\"rxArray\":[[null,null],[null,null]],"
                      "\"stretch_type\":\"stretch\"}");
    EXPECT_EQ(objEmpty, objMember[1]);
    EXPECT_EQ(m_mapDev["TX"], objMember[0]["tx"]["devName"].asString());
    ClearVideoWalls();
    // Loading then writing again must give the same JSON.
    LoadVideoWallsFromSystemJson(objMember);
    Json::Value objAgain;
    WriteVideoWallsJson(objAgain);
    EXPECT_EQ(objMember, objAgain);

    // Refused entries are a huge or zero size, a size given as a string, and non-objects. "tall"
    // loads with default stretch, bezel gap and members; "long" keeps only the RXB cell and the
    // stretch text "Odd"; "wrong" loads despite fields of the wrong type.
    Json::Value objOdd = ParseJsonText(
        D("[{\"name\":\"big\",\"n\":100000,\"m\":1},{\"name\":\"zero\",\"n\":0,\"m\":1},\"text\",7,"
          "{\"name\":\"tall\",\"n\":1,\"m\":2,\"rxArray\":[[{\"devName\":\"RXA\"}],[]],\"stretch_type\":"
          "\"fill\","
          "\"bezelgap\":{\"ow\":5}},"
          "{\"name\":\"long\",\"n\":2,\"m\":1,\"rxArray\":[[{\"devName\":\"RXA\"},null],[{\"devName\":"
          "\"RXB\"}]],"
          "\"stretch_type\":\"Odd\",\"n2\":{}},"
          "{\"name\":\"typed\",\"n\":\"2\",\"m\":1},{\"name\":\"wrong\",\"n\":1,\"m\":1,\"rxArray\":{},"
          "\"bezelgap\":[],\"tx\":5}]"));
    ClearVideoWalls();
    LoadVideoWallsFromSystemJson(objOdd);
    EXPECT_EQ(nullptr, FindVideoWall("big"));
    EXPECT_EQ(nullptr, FindVideoWall("zero"));
    EXPECT_EQ(nullptr, FindVideoWall("typed"));
    ASSERT_NE(nullptr, FindVideoWall("tall"));
    EXPECT_EQ("stretch", FindVideoWall("tall")->GetStretchType());
    EXPECT_EQ(0, FindVideoWall("tall")->GetBezelGap().ow);
    EXPECT_EQ(nullptr, FindVideoWall("tall")->GetMember(0, 0));
    CVideoWall* pLong = FindVideoWall("long");
    ASSERT_NE(nullptr, pLong);
    EXPECT_EQ(nullptr, pLong->GetMember(0, 0));
    EXPECT_EQ(Dev("RXB"), pLong->GetMember(1, 0));
    EXPECT_EQ("Odd", pLong->GetStretchType());
    ASSERT_NE(nullptr, FindVideoWall("wrong"));
}

// Covers activation of scenes with and without walls, cells with several sources, a multiview
// receiver, and "connect".
TEST_F(WallsTest, SceneRealisation)
{
    // Walls: the last cell decides the source; the four wall texts end in ";".
    Json::Value objList(Json::arrayValue);
    objList.append(SceneElement("s", {{"TX"}, {"TX2"}}, kOneWall));
    objList.append(SceneElement("free", {{"TX"}, {"TX2"}}, "[]"));
    objList.append(SceneElement("two", {{"TX", "TX2"}, {}}, "[]"));
    // Loading a scene with a configuration creates a wall named scene plus "_" plus wall name,
    // with the stretch type from the configuration.
    LoadScenesFromSystemJson(objList);
    ASSERT_NE(nullptr, FindVideoWall("s_w"));
    EXPECT_EQ(Dev("TX2"), FindVideoWall("s_w")->GetTx());
    EXPECT_EQ("fit", FindVideoWall("s_w")->GetStretchType());
    T_Run stRun = RunDev("scene active s");
    EXPECT_EQ("scene active s success", stRun.strRsp);
    EXPECT_TRUE(stRun.bChanged);
    EXPECT_EQ(std::vector<std::string>{D("vw RXA 0 1 0 0 RXB 0 1 0 1;vw bezelgap 0 0 0 0 RXA RXB;"
                                         "vw stretch fit RXA RXB;matrix set TX2 RXA RXB;")},
              stRun.vecSent);
    // Activation stores the wall's source on its receivers.
    EXPECT_EQ(m_mapDev["TX2"], Dev("RXA")->GetTxName());

    stRun = RunDev("scene active free");
    EXPECT_EQ(std::vector<std::string>{D("vw change RXA TX;vw change RXB TX2")}, stRun.vecSent);
    // A cell with two sources sends "null" to its receiver, while RXA stores the names
    // space-separated with a trailing space.
    stRun = RunDev("scene active two");
    EXPECT_EQ(std::vector<std::string>{D("vw change RXA null;vw change RXB null")}, stRun.vecSent);
    EXPECT_EQ(D("TX TX2 "), Dev("RXA")->GetTxName());

    // A free multiview receiver takes "mv set".
    Json::Value objMv = SceneElement("mv", {{"TX"}, {"TX"}}, "[]");
    // Puts MRX in the first cell in place of RXA.
    objMv["rxArray"][0][0]["devName"] = m_mapDev["MRX"];
    LoadScenesFromSystemJson(ArrayOf(objMv));
    EXPECT_EQ(std::vector<std::string>{D("mv set MRX TX;vw change RXB TX")},
              RunDev("scene active mv").vecSent);

    // Connect: one source per cell; the stored lists stay.
    EXPECT_EQ("unknown command", RunDev("scene connect free TX").strRsp);
    EXPECT_EQ("unknown command", RunDev("scene connect free TX TX TX").strRsp);
    // RXA is given as the second cell's source, and a receiver as source is sent as "null".
    stRun = RunDev("scene connect free TX2 RXA");
    EXPECT_EQ(D("scene connect free TX2 RXA success"), stRun.strRsp);
    EXPECT_EQ(std::vector<std::string>{D("vw change RXA TX2;vw change RXB null")}, stRun.vecSent);
    EXPECT_TRUE(stRun.bChanged);
    // "connect" did not change the stored lists, so activating again uses the original sources.
    EXPECT_EQ(std::vector<std::string>{D("vw change RXA TX;vw change RXB TX2")},
              RunDev("scene active free").vecSent);
}

TEST_F(WallsTest, SceneRowsRepliesAndEdits)
{
    // One scene s with wall w; every row below only edits stored state, so nothing is sent.
    LoadScenesFromSystemJson(ArrayOf(SceneElement("s", {{"TX"}, {"TX2"}}, kOneWall)));
    struct T_Case
    {
        const char* pszCmd;
        const char* pszRsp;
        bool bChanged;
    };
    // The scene list starts with a space before each name. "sceneAutoApply" takes "true" but
    // refuses "yes". Positions are 1-based within the 1x2 grid. In "1 1 TX RXB TX2" the receiver
    // is left out of the reply. Control bytes, a JSON escape for one, and cut-off multi-byte text
    // are refused.
    const T_Case aCases[] = {
        {"scene", "unknown command", false},
        {"scene get", "scene list:\r\n s", false},
        {"scene active x", "x does not exist", false},
        {"scene change x TX", "scene x does not exist", false},
        {"scene set x sceneAutoApply true", "scene x does not exist", false},
        {"scene set s sceneAutoApply yes", "unknown command", false},
        {"scene set s sceneAutoApply true", "scene s's sceneAutoApply is set to true", true},
        {"scene set x stretch w fill", "x does not exist", false},
        {"scene set s stretch w Fill", "unknown command", false},
        {"scene set s stretch v fill", "unknown command", false},
        {"scene set s stretch w fill", "scene set s stretch w fill success", true},
        {"scene set s bezelgap w 1 2 3 4", "scene set s bezelgap w 1 2 3 4 success", true},
        {"scene set s bezelgap w 1 2 3", "unknown command", false},
        {"scene set s 0 1 TX", "unknown command", false},
        {"scene set s 1 3 TX", "unknown command", false},
        {"scene set s 1 1 TX RXB TX2", "scene s's source in [1,1] change to TX TX2", true},
        {"scene set x 1 1 TX", "unknown command", false},
        {"scene connect x TX TX", "x does not exist", false},
        {"scene apply none", "unknown command", false},
        {"scene apply [", "unknown command", false},
        {"scene apply {}", "unknown command", false},
        {"scene get\x01", "unknown command", false},
        {"scene apply [{\"name\":\"a\\u001b\"}]", "unknown command", false},
        {"scene apply [{\"name\":\"a\xe5\x8c\"}]", "unknown command", false},
        {"scene change s TX2", "scene s's tx change to TX2", true},
    };
    for (const T_Case& stCase : aCases)
    {
        T_Run stRun = RunDev(stCase.pszCmd);
        EXPECT_EQ(D(stCase.pszRsp), stRun.strRsp) << stCase.pszCmd;
        EXPECT_EQ(2u, stRun.u32Result) << stCase.pszCmd;
        EXPECT_TRUE(stRun.vecSent.empty()) << stCase.pszCmd;
        EXPECT_EQ(stCase.bChanged, stRun.bChanged) << stCase.pszCmd;
    }
    // The message form uses display names.
    EXPECT_EQ(S("scene s's tx change to TX2"), RunDev("scene change s TX2").strMsg);
    // The edits take effect at the next realisation.
    EXPECT_EQ(std::vector<std::string>{D("vw RXA 0 1 0 0 RXB 0 1 0 1;vw bezelgap 1 2 3 4 RXA RXB;"
                                         "vw stretch fill RXA RXB;matrix set TX2 RXA RXB;")},
              RunDev("scene active s").vecSent);
    EXPECT_TRUE(FindScene("s")->GetAutoApply());
}

TEST_F(WallsTest, SceneApplyLeavesSharedWalls)
{
    // Loads scene s, whose wall s_w becomes the existing wall that the later apply must keep.
    Json::Value objElement = SceneElement("s", {{"TX"}, {"TX"}}, kOneWall);
    LoadScenesFromSystemJson(ArrayOf(objElement));
    CVideoWall* pWall = FindVideoWall("s_w");
    ASSERT_NE(nullptr, pWall);
    objElement["txListArray"][0][0]["devices"][0]["devName"] = m_mapDev["TX2"];
    objElement["txListArray"][0][1]["devices"][0]["devName"] = m_mapDev["TX2"];
    // FastWriter ends its text with a newline, removed here. substr(1) drops the leading "[" so
    // the scene follows a null and a number that the apply must skip.
    Json::FastWriter objWriter;
    std::string strJson = objWriter.write(ArrayOf(objElement));
    strJson.pop_back();
    T_Run stRun = RunCmd("scene apply [null,7," + strJson.substr(1));
    EXPECT_EQ("scene apply success", stRun.strRsp);
    EXPECT_EQ(std::vector<std::string>{D("vw RXA 0 1 0 0 RXB 0 1 0 1;vw bezelgap 0 0 0 0 RXA RXB;"
                                         "vw stretch fit RXA RXB;matrix set TX2 RXA RXB;")},
              stRun.vecSent);
    // Apply realises the new sources but keeps the same wall object and its stored source TX.
    EXPECT_EQ(pWall, FindVideoWall("s_w"));
    EXPECT_EQ(Dev("TX"), pWall->GetTx());
    Json::Value objAfter;
    WriteVideoWallsJson(objAfter);
    ASSERT_EQ(1u, objAfter.size());
    EXPECT_EQ(m_mapDev["TX"], objAfter[0]["tx"]["devName"].asString());
    // An empty list still succeeds and sends one empty text.
    stRun = RunCmd("scene apply []");
    EXPECT_EQ("scene apply success", stRun.strRsp);
    EXPECT_EQ(std::vector<std::string>{""}, stRun.vecSent);
    // Out-of-bounds grids are not applied.
    stRun = RunCmd("scene apply [{\"name\":\"huge\",\"n\":100000,\"m\":100000}]");
    EXPECT_EQ("scene apply success", stRun.strRsp);
    EXPECT_EQ(std::vector<std::string>{""}, stRun.vecSent);
}

TEST_F(WallsTest, SceneStoredForms)
{
    Json::Value objList(Json::arrayValue);
    objList.append(SceneElement("s1", {{"TX", "TX2"}, {}}, kOneWall));
    objList.append(SceneElement("s2", {{}, {}}, "[]"));
    // Refused: an empty name, zero rows, 65 rows and a non-object. The second "s1" is not listed
    // as a separate scene.
    objList.append(ParseJsonText("{\"name\":\"\",\"n\":1,\"m\":1}"));
    objList.append(ParseJsonText("{\"name\":\"bad\",\"n\":0,\"m\":1}"));
    objList.append(ParseJsonText("{\"name\":\"big\",\"n\":65,\"m\":1}"));
    objList.append(ParseJsonText("{\"name\":\"s1\",\"n\":1,\"m\":2,\"vwConfigList\":[{\"name\":\"v\","
                                 "\"pos_row\":0,\"pos_col\":1,\"row_count\":1,\"col_count\":2}]}"));
    objList.append(Json::Value("text"));
    LoadScenesFromSystemJson(objList);
    EXPECT_EQ(" s1 s2", GetSceneNames());
    // s1 ends up with two configurations, yet no wall is made for the second one's "v".
    ASSERT_EQ(2u, FindScene("s1")->GetConfigs().size());
    EXPECT_EQ(nullptr, FindVideoWall("s1_v"));
    ASSERT_NE(nullptr, FindVideoWall("s1_w"));
    EXPECT_EQ(Dev("TX"), FindVideoWall("s1_w")->GetTx());

    Json::Value objWritten;
    WriteScenesJson(objWritten);
    ASSERT_EQ(2u, objWritten.size());
    // A cell with two sources writes both, and an empty cell writes an empty array, not null.
    EXPECT_EQ(2u, objWritten[0]["txListArray"][0][0]["devices"].size());
    EXPECT_EQ(0u, objWritten[0]["txListArray"][0][1]["devices"].size());
    EXPECT_TRUE(objWritten[0]["txListArray"][0][1]["devices"].isArray());
    EXPECT_FALSE(objWritten[1].isMember("vwConfigList"));
    // Scenes without a group are written into one named "ungrouped".
    EXPECT_EQ("ungrouped", objWritten[0]["group"][0]["name"].asString());
    ClearScenes();
    // Clearing scenes also removes the walls they created.
    EXPECT_EQ(nullptr, FindVideoWall("s1_w"));
    LoadScenesFromSystemJson(objWritten);
    Json::Value objAgain;
    WriteScenesJson(objAgain);
    // Writing, clearing, loading and writing again must give the same JSON.
    EXPECT_EQ(objWritten, objAgain);

    tinyxml2::XMLDocument objDoc;
    tinyxml2::XMLElement* pRoot = objDoc.NewElement("root");
    objDoc.InsertEndChild(pRoot);
    WriteScenesXml(objDoc, pRoot);
    tinyxml2::XMLPrinter objPrinter;
    objDoc.Print(&objPrinter);
    std::string strXml = objPrinter.CStr();
    EXPECT_NE(std::string::npos,
              strXml.find(D("<item name=\"s1\" auto_apply=\"false\" row_count=\"1\" col_count=\"2\" "
                            "sequence=\"0\" layoutseq=\"0\">")))
        << strXml;
    // In XML a cell's sources are joined with "|", each followed by one, so two sources end in
    // "|".
    EXPECT_NE(std::string::npos,
              strXml.find(D("<item pos_row=\"0\" pos_col=\"0\" rx=\"RXA\" tx=\"TX|TX2|\"/>")))
        << strXml;
    EXPECT_NE(std::string::npos, strXml.find("<video_walls>")) << strXml;

    // The styled text uses CRLF and tab indentation and has no "devName" keys, unlike the stored
    // form above.
    std::string strStyled = GetScenesJsonString();
    EXPECT_NE(std::string::npos, strStyled.find("\r\n\t"));
    EXPECT_EQ(std::string::npos, strStyled.find("\"devName\""));
    ClearScenes();
    // An empty store still writes an array, followed by CRLF.
    EXPECT_EQ("[]\r\n", GetScenesJsonString());
}

TEST_F(WallsTest, SceneProjectForm)
{
    // The project form keys attributes with "@" and gives numbers as strings. The second cell's
    // receiver "nothing" matches no device, column 5 is outside the grid, and a number, an empty
    // name, a million rows and null are all rejected.
    Json::Value objProject = ParseJsonText(
        D("[{\"@name\":\"p\",\"@row_count\":\"1\",\"@col_count\":\"2\",\"devices\":["
          "{\"@pos_row\":\"0\",\"@pos_col\":\"0\",\"@rx\":\"RXA\",\"@tx\":\"TX|TX2|\"},"
          "{\"@pos_row\":\"0\",\"@pos_col\":\"1\",\"@rx\":\"nothing\",\"@tx\":\"TX\"},"
          "{\"@pos_row\":\"0\",\"@pos_col\":\"5\",\"@rx\":\"RXB\"},7],"
          "\"video_walls\":[{\"@name\":\"w\",\"@row_count\":\"1\",\"@col_count\":\"2\",\"@pos_row\":\"0\","
          "\"@pos_col\":\"0\",\"@ow\":\"3\",\"@stretch_type\":\"fill\"}],\"group\":[{\"@name\":\"g\"}]},"
          "{\"@name\":\"\"},{\"@name\":\"huge\",\"@row_count\":\"1000000\",\"@col_count\":\"1\"},null]"));
    LoadScenesFromProjectJson(objProject);
    EXPECT_EQ(" p", GetSceneNames());
    Scene* pScene = FindScene("p");
    ASSERT_NE(nullptr, pScene);
    // The "TX|TX2|" text splits into two sources, and the cell whose receiver is not a device
    // keeps none.
    EXPECT_EQ(2u, pScene->GetSources()[0][0].size());
    EXPECT_TRUE(pScene->GetSources()[0][1].empty());
    CVideoWall* pWall = FindVideoWall("p_w");
    ASSERT_NE(nullptr, pWall);
    // The wall takes the bezel gap and stretch type from the project attributes, and RXB is not
    // placed because its column is out of range.
    EXPECT_EQ(3, pWall->GetBezelGap().ow);
    EXPECT_EQ("fill", pWall->GetStretchType());
    EXPECT_EQ(Dev("RXA"), pWall->GetMember(0, 0));
    EXPECT_EQ(nullptr, pWall->GetMember(0, 1));
}

TEST(WallCmdText, ControlBytesAndSemicolonsBeforeTheJson)
{
    // Semicolons and control bytes are refused only before the JSON part; inside a "scene apply"
    // list they are allowed.
    EXPECT_TRUE(IsPlainWallCmdText("vw get"));
    EXPECT_TRUE(IsPlainWallCmdText("scene apply [{\"a\":\";\\n\"}]"));
    EXPECT_FALSE(IsPlainWallCmdText("vw pictureparam w 1;x"));
    EXPECT_FALSE(IsPlainWallCmdText("vw get\x7f"));
    // The explicit length keeps the NUL byte in the string.
    EXPECT_FALSE(IsPlainWallCmdText(std::string("vw get\0", 7)));
    EXPECT_FALSE(IsPlainWallCmdText("scene apply\r\n[]"));
    // Names the stored files could not carry as typed.
    EXPECT_TRUE(IsPlainWallCmdText("vscene window open S L SC B\xc3\xbcro-\xe5\x8c\x97 0 0 960 540 T1"));
    // Invalid bytes, cut-off sequences and the other sequences below are refused in the command
    // words.
    EXPECT_FALSE(IsPlainWallCmdText(std::string("vw add \xff\xfe\x80") + "ab 1 1 T1"));
    EXPECT_FALSE(IsPlainWallCmdText("vw add w\xe5\x8c 1 1 T1"));
    EXPECT_FALSE(IsPlainWallCmdText("vw add w\xc2\x85 1 1 T1"));
    EXPECT_FALSE(IsPlainWallCmdText("vw add w\xef\xbf\xbe 1 1 T1"));
    // Bytes inside the JSON are left for the JSON reader to judge.
    EXPECT_TRUE(IsPlainWallCmdText("scene apply [{\"name\":\"\xff\"}]")) << "the JSON is the reader's";
    // Out-of-range numbers clamp to the 32-bit limits; leading spaces are skipped and reading
    // stops at the first non-digit.
    EXPECT_EQ(2147483647, ParseCmdNumber("99999999999999"));
    EXPECT_EQ(-2147483647 - 1, ParseCmdNumber("-99999999999999"));
    EXPECT_EQ(12, ParseCmdNumber(" 12abc"));
}
} // namespace
