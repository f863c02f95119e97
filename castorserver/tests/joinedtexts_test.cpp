// ";"-joined command texts through the handler factory: which are batches, what each part answers and
// sends, and the inline-JSON commands whose array must end their text.
#include "batCmdHandler.h"
#include "handlerrun.h"
#include "inlinejson.h"
#include "loglines.h"
#include "scenestores_fixture.h"

#include <memory>
#include <random>

namespace
{
class JoinedTextsTest : public SceneStoresTest
{
  protected:
    // What the stores show of V, W1, W2 and the receivers' sources.
    std::string State()
    {
        std::string strState;
        for (const char* pszQuery : {"vscene getjson", "wscene getjson", "wscene2 getjson", "scene get"})
        {
            strState += RunCmd(pszQuery).strRsp + "\n";
        }
        for (const char* pszKey : {"RXA", "RXB"})
        {
            strState += FindDevice(m_mapDev[pszKey])->GetTxName() + "\n";
        }
        return strState;
    }
};

struct T_JoinedCase
{
    std::string strCmd;
    bool bBatch;
    std::string strRsp;
    std::string strSent; // the texts handed on, joined by ";" as a batch sends them
    bool bChanges;       // the stores or the receivers' sources change
};

TEST_F(JoinedTextsTest, BatchesSplitAfterTheJsonOfTheirPartsAndJsonEndsItsCommand)
{
    const std::string strSwitch = D("matrix set {TX} {RXB}");
    const std::string strSwitch2 = D("matrix set {TX2} {RXA}");
    const std::string strWallTx2 = D("vw {RXA} 0 0 0 0;matrix set {TX2} {RXA};vw {RXB} 0 0 0 0;"
                                     "matrix set {TX2} {RXB}");
    const std::string strUpdateL = "vscene update V L [" + VScene("{RXA}", "", "{TX2}") + "]";
    const std::string strUpdateO = "vscene update V O [" + VScene("{RXA}", "", "{TX}", "S;C") + "]";
    const std::string strLayoutUpdate =
        "vscene layout update [{\"name\":\"V\",\"n\":1,\"m\":2," + RxRow("{RXA}") +
        D(",\"layouts\":[{\"name\":\"O\",\"compositescreens\":[{\"name\":\"X;Y\",\"overlay\":1,\"rownum\":1,"
          "\"colnum\":2,\"screenseq\":1,\"vpdevices\":[{\"name\":\"{MRX}\",\"sequence\":1}]}]}]}]");
    const std::string strOverlay =
        D("vw {RXA} 0 1 0 0 {RXB} 0 1 0 1;matrix set {MRX} {RXA} {RXB};"
          "multiview set {MRX} NULL:1:0_0_1920_1080:stretch;multiview set {MRX} mode overlay");
    const std::string strW2 = WScene("W2", true);
    const std::string strW2Semi =
        strW2.substr(0, strW2.find("\"w1\"")) + "\"w;1\"" + strW2.substr(strW2.find("\"w1\"") + 4);
    const std::string strW2Text =
        D("vw {RXA} 0 1 0 0;vw {RXB} 0 1 0 1;matrix set {TX} {RXA};matrix set {TX} {RXB}");
    const std::string strWA = WScene("WA", false);
    const std::string strWAText =
        D("video_overlay set -a off {RXA} 1 {TX} 3840_1080_0_0_1920_1080 1920_1080_0_0_1920_1080;"
          "video_overlay set -a off {RXB} 1 {TX} 3840_1080_1920_0_1920_1080 1920_1080_0_0_1920_1080;"
          "video_overlay apply {RXA} {RXB}");
    const std::string strSceneText = D("vw {RXA} 0 0 0 0;vw bezelgap 0 0 0 0 {RXA};vw stretch stretch {RXA};"
                                       "matrix set {TX} {RXA};vw change {RXB} {TX}");
    const std::string strWASemi =
        strWA.substr(0, strWA.find("\"w1\"")) + "\"w;1\"" + strWA.substr(strWA.find("\"w1\"") + 4);
    const std::vector<T_JoinedCase> vecCases = {
        // Inline-JSON commands of the batch test: the ";" after the array splits, one inside it does not.
        {strUpdateL + ";" + strSwitch, true, "vscene update V L success;" + strSwitch,
         strWallTx2 + ";" + strSwitch, true},
        {strSwitch + ";" + strUpdateL, true, strSwitch + ";vscene update V L success",
         strSwitch + ";" + strWallTx2, true},
        {strUpdateO + " ;" + strSwitch, true, "vscene update V O success;" + strSwitch,
         strOverlay + ";" + strSwitch, true},
        {strLayoutUpdate + ";" + strSwitch, true, "vscene layout update success;" + strSwitch,
         strOverlay + ";" + strSwitch, true},
        {"wscene2 apply [" + strW2Semi + "];" + strSwitch, true, "wscene2 apply success;" + strSwitch,
         strW2Text + ";" + strSwitch, true},
        // Anything but blanks after the array: a parse error, nothing changed or sent.
        {strUpdateL + " now", false, "unknown command", "", false},
        {strUpdateL + " \t ", false, "vscene update V L success", strWallTx2, true},
        {strUpdateL + "]", false, "unknown command", "", false},
        {strUpdateL + " x;" + strSwitch, true, "unknown command;" + strSwitch, strSwitch, true},
        // An array that never closes has no inside: its ";" split as any other, and its command refuses
        // what it holds.
        {"vscene update V L [1;" + strSwitch, true, "unknown command;" + strSwitch, strSwitch, true},
        {strSwitch + ";vscene update V L [1;" + strSwitch2, true,
         strSwitch + ";unknown command;" + strSwitch2, strSwitch + ";" + strSwitch2, true},
        {"vscene update V L [\"a;b\";" + strSwitch, true, "unknown command;unknown command;" + strSwitch,
         strSwitch, true},
        {"vscene update V L [1;" + strUpdateL + ";" + strSwitch, true,
         "unknown command;vscene update V L success;" + strSwitch, strWallTx2 + ";" + strSwitch, true},
        // JSON has no ";" outside its strings and comments: one there ends the array unclosed, even where
        // a "]" follows, and every ";" of the part separates.
        {"vscene update V L [1;" + strSwitch + ";2]", true,
         "unknown command;" + strSwitch + ";unknown command", strSwitch, true},
        {"vscene update V L [\"a;b\";" + strSwitch + ";2]", true,
         "unknown command;unknown command;" + strSwitch + ";unknown command", strSwitch, true},
        {strUpdateL.substr(0, strUpdateL.size() - 1) + ";" + strSwitch + ";]", true,
         "unknown command;" + strSwitch + ";unknown command", strSwitch, true},
        // In a string or a comment of an array that closes, a ";" stays.
        {"vscene update V L [/*;*/" + strUpdateL.substr(19) + ";" + strSwitch, true,
         "vscene update V L success;" + strSwitch, strWallTx2 + ";" + strSwitch, true},
        {std::string(4096, ';') + "vscene update V L [", true, "unknown command", "", false},
        {strLayoutUpdate + " x", false, "unknown command", "", false},
        {"wscene apply [" + WScene("WA", false) + "] x", false, "unknown command", "", false},
        {"wscene update [" + WScene("W1", false) + "] {}", false, "unknown command", "", false},
        {"wscene2 apply [" + strW2 + "] x", false, "unknown command", "", false},
        {"wscene2 update [" + strW2 + "],[]", false, "unknown command", "", false},
        {"scene apply [" + WallScene("SA") + "] x", false, "unknown command", "", false},
        // The five texts keep a ";"-joined text whole: the first word's handler sees all of it.
        {"wscene apply [" + WScene("WA", false) + "];" + strSwitch, false, "unknown command", "", false},
        {"wscene update [" + WScene("W1", false) + "];" + strSwitch, false, "unknown command", "", false},
        {"scene apply [" + WallScene("SA") + "];" + strSwitch, false, "unknown command", "", false},
        {"nosuch x;" + strUpdateL + ";mscene apply", false, "unknown command", "", false},
        // More blanks between the words escape the five texts: the ";" inside the JSON still stays.
        {"wscene  apply [" + strWASemi + "]", false, "wscene apply success", strWAText, false},
        {"wscene  apply [" + strWASemi + "];" + strSwitch, true, "wscene apply success;" + strSwitch,
         strWAText + ";" + strSwitch, true},
        {"scene  apply [" + WallScene("S;A") + "]", false, "scene apply success", strSceneText, true},
        {D("command {TX} ls;reboot"), false, "", D("command {TX} ls;reboot"), false},
        {D("serial \"a;b\" {TX}"), false, D("serial command received:\r\nserial \"a;b\" {TX}"),
         D("serial \"a;b\" {TX}"), false},
        {"wscene2 apply;" + strSwitch, true, "unknown command;" + strSwitch, strSwitch, true},
    };
    for (const T_JoinedCase& stCase : vecCases)
    {
        const std::string strCmd = stCase.strCmd;
        {
            std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(strCmd, nullptr));
            EXPECT_EQ(stCase.bBatch, dynamic_cast<CBatCmdHandler*>(pHandler.get()) != nullptr) << strCmd;
        }
        const std::string strBefore = State();
        T_Run stRun = RunCmd(strCmd);
        EXPECT_EQ(stCase.strRsp, stRun.strRsp) << strCmd;
        EXPECT_EQ(stCase.strSent, JoinedSends(stRun.vecSent)) << strCmd;
        EXPECT_EQ(stCase.bChanges, strBefore != State()) << strCmd;
        // Back to the fixture's stores and sources for the next case.
        LoadStores();
        for (const char* pszKey : {"RXA", "RXB"})
        {
            FindDevice(m_mapDev[pszKey])->SetTxName("", 1);
        }
    }
}

// Which arrays of a text close, worked out for the whole text at once, is what reading each array from
// its "[" gives: texts of the reader's strings, escapes and comments, and random ones of the same marks.
TEST(InlineJsonClosesTest, AgreesWithReadingEachArray)
{
    std::vector<std::string> vecTexts = {
        "[1;2]", "[\"a;]\";",   "[/*];*/]", "[//];\n]", "[\"\\\"]\"]", "[[]",        "[{]",
        "[\"\\", "[/*",         "[//",      "[/*/]*/]", "[\"]\\\\\"]", "][[]]",      "[\"\"]",
        "[/]",   "[ /*x*/ ]\r", "[//x\r]",  "[[[]]]]",  "[[;[]",       "[]\"[]\"[]", "",
    };
    // A comment followed at once by "*" or "/"; a ";" outside strings and comments before a "]".
    vecTexts.insert(vecTexts.end(), {"[/**/*]", "[/*a*//*b*/1;2]", "[/*a*//*b*/1,2]", "[/**//]",
                                     "[{\"a\":1};]", "[\";\"];]"});
    std::mt19937 objRandom(20261216);
    const std::string strMarks = "[]{}\"\\/*;\r\n x";
    for (int n = 0; n < 5000; ++n)
    {
        std::string strText(objRandom() % 40, ' ');
        for (char& ch : strText)
        {
            ch = strMarks[objRandom() % strMarks.size()];
        }
        vecTexts.push_back(strText);
    }
    for (const std::string& strText : vecTexts)
    {
        CInlineJsonCloses objCloses(strText);
        for (size_t i = 0; i <= strText.size(); ++i)
        {
            ASSERT_EQ(InlineJsonArrayEnd(strText, i) != std::string::npos, objCloses.Closes(i))
                << "[" << strText << "] at " << i;
        }
    }
}

// An inline-JSON command whose JSON is unusable (not JSON, nested past the reader's limit, followed by
// words) is answered "unknown command"; its handler's own line is the only one it writes.
TEST_F(JoinedTextsTest, UnusableJsonIsAnsweredNotLogged)
{
    const std::string strDeep = std::string(1500, '[') + std::string(1500, ']');
    const std::vector<std::pair<std::string, std::string>> vecCases = {
        {"vscene update V L [1,", "CVSceneCmdHandler"},
        {"vscene update V L [1 2]", "CVSceneCmdHandler"},
        {"vscene update V L " + strDeep, "CVSceneCmdHandler"},
        {"vscene update V L [] x", "CVSceneCmdHandler"},
        {"vscene layout update [{]}", "CVSceneCmdHandler"},
        {"scene apply [{\"name\":}]", "CSceneCmdHandler"},
        {"scene apply " + strDeep, "CSceneCmdHandler"},
        {"wscene apply " + strDeep, "CWSceneCmdHandler"},
        {"wscene2 update " + strDeep, "CWscene2CmdHandler"},
        {"wscene2 apply [] x", "CWscene2CmdHandler"},
    };
    for (const auto& stCase : vecCases)
    {
        CLogLines objLines;
        EXPECT_EQ("unknown command", RunCmd(stCase.first).strRsp) << stCase.first.substr(0, 40);
        const std::vector<std::string> vecLines = objLines.Take(false);
        std::string strLines;
        for (const std::string& strLine : vecLines)
        {
            strLines += "\n" + strLine.substr(0, 120);
        }
        EXPECT_EQ(1u, vecLines.size()) << stCase.first.substr(0, 40) << strLines;
        EXPECT_EQ(0u, strLines.find("\n" + stCase.second + " process Msg:[")) << strLines;
    }
}
} // namespace
