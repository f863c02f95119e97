// The canvas store: edge ratios, the loaded and written forms (system, project, XML), the query texts
// and the "vw canvas" texts of the "canvas" command on the real store.
#include "canvas.h"
#include "cmdhandler.h"
#include "registry_fixture.h"

#include <memory>

namespace
{
// One row of the edge table: the rotation, left edge and left margin to set, and the expected
// left, top, right and bottom ratios in the order the four getters are read below.
struct T_RatioCase
{
    SInt32 s32Rotate;
    SInt32 s32Tlh;
    SInt32 s32MarginLeft;
    SInt32 aExpected[4];
};

// The table's numbers agree with edge and margin over canvas size, scaled to 10000 and cut toward
// zero. At rotation 0 the left is 10*10000/3840 = 26 and the top 12*10000/2160 = 55. At 90 and 270
// the margins swap axes, so the left is 12*10000/3840 = 31 and the top 10*10000/2160 = 46.
// Rotation 180 matches 0, 45 gives all four edges as 0, and a left edge of -5 gives -13.
TEST(CanvasRatioTest, EdgesFollowTheRotation)
{
    const T_RatioCase aCases[] = {
        {0, 0, 10, {26, 55, 4973, 4944}},   {90, 0, 10, {31, 46, 4968, 4953}},
        {180, 0, 10, {26, 55, 4973, 4944}}, {270, 0, 10, {31, 46, 4968, 4953}},
        {45, 0, 10, {0, 0, 0, 0}},          {0, -5, 0, {-13, 55, 4973, 4944}},
    };
    for (const T_RatioCase& stCase : aCases)
    {
        CCanvasScreen objScreen;
        objScreen.m_s32Tlh = stCase.s32Tlh;
        objScreen.m_s32Brh = 1920;
        objScreen.m_s32Brv = 1080;
        objScreen.m_s32MarginLeft = stCase.s32MarginLeft;
        objScreen.m_s32MarginRight = 10;
        objScreen.m_s32MarginTop = 12;
        objScreen.m_s32MarginBotton = 12;
        objScreen.m_s32Rotate = stCase.s32Rotate;
        objScreen.SetCanvasSize(3840, 2160);
        SInt32 aGot[4] = {objScreen.GetLeftRatio(), objScreen.GetTopRatio(), objScreen.GetRightRatio(),
                          objScreen.GetBottomRatio()};
        for (int i = 0; i < 4; ++i)
        {
            // The message names the rotation and the edge index (0 left, 1 top, 2 right, 3
            // bottom), so a failure points at one cell of the table.
            EXPECT_EQ(stCase.aExpected[i], aGot[i]) << "rotate " << stCase.s32Rotate << " edge " << i;
        }
    }
}

// 2000000 * 10000 is past the 32-bit range, so a right ratio of exactly 5000 shows the product is
// taken wider; a canvas height of 0 must give a bottom ratio of 0 instead of a division by zero.
TEST(CanvasRatioTest, NoOverflowAndNoDivisionByZero)
{
    CCanvasScreen objScreen;
    objScreen.m_s32Brh = 2000000;
    objScreen.m_s32Brv = 1000;
    objScreen.SetCanvasSize(4000000, 0);
    EXPECT_EQ(5000, objScreen.GetRightRatio());
    EXPECT_EQ(0, objScreen.GetBottomRatio());
}

// Every store test starts and ends with no canvases and no screen models, so one test's loads
// never see what another test left.
class CanvasStoreTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        ClearCanvases();
        ClearScreenModels();
    }
    void TearDown() override
    {
        ClearCanvases();
        ClearScreenModels();
    }

    static Json::Value Parse(const std::string& i_strText) { return ParseJsonText(i_strText); }
};

// A system-form text with awkward entries: a screen model with an empty brand, a null one, and one
// with a numeric size; canvas c1 with a null device and a layout without windows; c2 with width 0;
// a second c1; an item without a name; and a null item. The tests below show which of these
// survive.
const char* const kSystemList =
    R"({"screenpro":[{"brand":"Acme","model":"M1","size":"55","width":1210,"height":680,"margintop":3,)"
    R"("marginbotton":4,"marginright":5,"marginleft":6},{"brand":"","model":"dropped"},null,)"
    R"({"brand":"Zed","size":55}],)"
    R"("item":[{"name":"c1","scale":2,"hsize":3840,"vsize":2160,"sequence":7,)"
    R"("devices":[{"tlh":0,"tlv":0,"brh":1920,"brv":1080,"rotate":0,"margintop":12,"marginbotton":12,)"
    R"("marginleft":10,"marginright":10,"tvtext":"left","rx":"RXA"},null],)"
    R"("layouts":[{"name":"l1","layoutseq":1,"windows":[{"name":"w1","tx":"Cam","layerseq":1,"hsize":3840,)"
    R"("vsize":2160,"hstart":0,"vstart":0}]},{"name":"l2","layoutseq":2}],)"
    R"("group":[{"name":"g1","sequence":4}]},)"
    R"({"name":"c2","hsize":0,"vsize":100,"devices":[{"rx":"RXB"}]},{"name":"c1","hsize":1},{"hsize":5},null]})";

TEST_F(CanvasStoreTest, SystemFormRoundTrip)
{
    LoadCanvasesFromSystemJson(Parse(kSystemList));
    // One CRLF line per canvas, its name then its layout names in order. An empty filter lists
    // every canvas, a name lists only that canvas, and an unknown name gives empty text. The
    // second c1 appears; the nameless item does not.
    EXPECT_EQ("c1 l1 l2\r\nc2\r\nc1\r\n", GetCanvasLayoutList(""));
    EXPECT_EQ("c2\r\n", GetCanvasLayoutList("c2"));
    EXPECT_EQ("", GetCanvasLayoutList("nosuch"));
    CCanvas* pFirst = FindCanvas("c1");
    ASSERT_NE(nullptr, pFirst);
    EXPECT_EQ(3840, pFirst->m_s32HSize); // the first of two canvases of one name
    // The null device still counts as a screen, so c1 has 2.
    EXPECT_EQ(2u, pFirst->m_lstScreens.size());
    // Each screen keeps the width of its canvas.
    EXPECT_EQ(3840, pFirst->m_lstScreens.front().m_s32CanvasHSize);
    EXPECT_TRUE(FindCanvas("c2")->m_lstScreens.empty()); // a size of 0 keeps no screens

    Json::Value objWritten;
    WriteCanvasesJson(objWritten);
    Json::FastWriter objWriter;
    const std::string strWritten = objWriter.write(objWritten);
    // The empty-brand model and the null entry are not written; the text "55" and the number 55
    // both come back as the number 55.
    EXPECT_EQ(2u, objWritten["screenpro"].size());
    EXPECT_EQ(55, objWritten["screenpro"][0]["size"].asInt());
    EXPECT_EQ(55, objWritten["screenpro"][1]["size"].asInt());
    EXPECT_EQ(4, objWritten["screenpro"][0]["marginbotton"].asInt());
    const Json::Value& objC1 = objWritten["item"][0];
    EXPECT_EQ("g1", objC1["group"][0]["name"].asString());
    EXPECT_EQ("RXA", objC1["devices"][0]["rx"].asString());
    EXPECT_EQ(12, objC1["devices"][0]["marginbotton"].asInt());
    EXPECT_EQ("Cam", objC1["layouts"][0]["windows"][0]["tx"].asString());
    // A layout with no windows writes null windows rather than an empty array.
    EXPECT_TRUE(objC1["layouts"][1]["windows"].isNull());
    const Json::Value& objC2 = objWritten["item"][1];
    EXPECT_TRUE(objC2.isMember("devices") && objC2["devices"].isNull());
    EXPECT_TRUE(objC2.isMember("layouts") && objC2["layouts"].isNull());
    // A canvas read without a group is written with one group named "ungrouped".
    EXPECT_EQ("ungrouped", objC2["group"][0]["name"].asString());
    // c1, c2 and the second c1; the nameless and the null item are gone.
    EXPECT_EQ(3u, objWritten["item"].size());

    // Written and read again: the same text.
    ClearCanvases();
    // Loading the written form and writing it again must give the same bytes, so what the writer
    // adds (the default group, null members) is stable on a second pass.
    LoadCanvasesFromSystemJson(objWritten);
    Json::Value objAgain;
    WriteCanvasesJson(objAgain);
    EXPECT_EQ(strWritten, objWriter.write(objAgain));
}

TEST_F(CanvasStoreTest, ProjectFormTakesTheAtKeys)
{
    // In the project form keys carry an "@" and numbers come as text, read as numbers ("-5" gives
    // -5). The second item has only a plain "name" key and is not taken, so the list holds only p.
    LoadCanvasesFromProjectJson(
        Parse(R"({"screenpro":[{"@brand":"Acme","@size":"55","@marginbotton":"7"}],)"
              R"("item":[{"@name":"p","@hsize":"100","@vsize":"50","devices":[{"@rx":"R","@tlh":"-5"}],)"
              R"("layouts":[{"@name":"L","windows":[{"@name":"w","@tx":"T","@hsize":"100"}]}],)"
              R"("group":[{"@name":"g","@sequence":"3"}]},{"name":"system-form"}]})"));
    EXPECT_EQ("p L\r\n", GetCanvasLayoutList(""));
    Json::Value objWritten;
    WriteCanvasesJson(objWritten);
    EXPECT_EQ(7, objWritten["screenpro"][0]["marginbotton"].asInt());
    EXPECT_EQ(-5, objWritten["item"][0]["devices"][0]["tlh"].asInt());
    EXPECT_EQ("T", objWritten["item"][0]["layouts"][0]["windows"][0]["tx"].asString());
    EXPECT_EQ("g", objWritten["item"][0]["group"][0]["name"].asString());
}

TEST_F(CanvasStoreTest, WrongTypesNeverThrow)
{
    for (const char* pszText :
         {R"({"screenpro":5,"item":{"a":1}})", R"({"item":[{"name":["x"],"hsize":true,"devices":{"x":1}}]})",
          "[]", "\"text\"",
          R"({"item":[{"name":3,"hsize":"12x","vsize":1.9,"devices":[7],"layouts":[7,{"windows":"w"}],)"
          R"("group":[1,"g",null]}]})"})
    {
        // The store is cleared before each text so every load starts empty; after the loop it
        // holds only what the last text gave.
        ClearCanvases();
        EXPECT_NO_THROW(LoadCanvasesFromSystemJson(Parse(pszText))) << pszText;
        Json::Value objWritten;
        EXPECT_NO_THROW(WriteCanvasesJson(objWritten));
    }
    EXPECT_EQ("3  \r\n", GetCanvasLayoutList("")); // name 3 read as text, two layouts without a name
    // The text "12x" for hsize is read as 12.
    EXPECT_EQ(12, FindCanvas("3")->m_s32HSize);
}

TEST_F(CanvasStoreTest, XmlForm)
{
    // The root already holds a devices element; the canvas element must be appended after it, not
    // put in its place.
    tinyxml2::XMLDocument objDoc;
    tinyxml2::XMLElement* pRoot = objDoc.NewElement("qzo");
    objDoc.InsertEndChild(pRoot);
    pRoot->InsertEndChild(objDoc.NewElement("devices"));
    WriteCanvasesXml(objDoc, pRoot);
    tinyxml2::XMLPrinter objEmpty(nullptr, true);
    objDoc.Print(&objEmpty);
    // On an empty store, printed compact: only the empty screenpro and item lists are written.
    EXPECT_EQ(std::string("<qzo><devices/><canvas><screenpro/><item/></canvas></qzo>"), objEmpty.CStr());

    LoadCanvasesFromSystemJson(Parse(kSystemList));
    tinyxml2::XMLDocument objFull;
    tinyxml2::XMLElement* pFullRoot = objFull.NewElement("qzo");
    objFull.InsertEndChild(pFullRoot);
    WriteCanvasesXml(objFull, pFullRoot);
    tinyxml2::XMLPrinter objPrinter(nullptr, true);
    objFull.Print(&objPrinter);
    const std::string strXml = objPrinter.CStr();
    // Found at position 0: with an empty root the canvas element comes first, and its first screen
    // model carries all nine attributes in this fixed order.
    EXPECT_EQ(0u, strXml.find(
                      "<qzo><canvas><screenpro><item brand=\"Acme\" model=\"M1\" size=\"55\" width=\"1210\" "
                      "height=\"680\" margintop=\"3\" marginbotton=\"4\" marginright=\"5\" "
                      "marginleft=\"6\"/>"))
        << strXml;
    EXPECT_NE(
        std::string::npos,
        strXml.find("<item name=\"c1\" sequence=\"7\" hsize=\"3840\" vsize=\"2160\" scale=\"2\"><devices>"
                    "<item tlh=\"0\" tlv=\"0\" brh=\"1920\" brv=\"1080\" rotate=\"0\" margintop=\"12\" "
                    "marginbotton=\"12\" marginleft=\"10\" marginright=\"10\" tvtext=\"left\" rx=\"RXA\"/>"))
        << strXml;
    // l2, which has no windows, gets an empty windows element, and the group follows the layouts.
    EXPECT_NE(
        std::string::npos,
        strXml.find("<layouts><item name=\"l1\" layoutseq=\"1\"><windows><item name=\"w1\" layerseq=\"1\" "
                    "hstart=\"0\" vstart=\"0\" hsize=\"3840\" vsize=\"2160\" tx=\"Cam\"/></windows></item>"
                    "<item name=\"l2\" layoutseq=\"2\"><windows/></item></layouts><group><item name=\"g1\""))
        << strXml;
    // c2, which had no sequence or scale, writes both as 0, and writes its dropped screens and
    // missing layouts as empty elements.
    EXPECT_NE(std::string::npos, strXml.find("<item name=\"c2\" sequence=\"0\" hsize=\"0\" vsize=\"100\" "
                                             "scale=\"0\"><devices/><layouts/><group>"))
        << strXml;
}

TEST_F(CanvasStoreTest, WebFormTexts)
{
    // With an empty store, the all-canvases query gives an empty array and an unknown canvas gives
    // null, each ended by CRLF. A layout query with an empty canvas name gives empty text.
    EXPECT_EQ("[]\r\n", GetCanvasJsonString(""));
    EXPECT_EQ("null\r\n", GetCanvasJsonString("nosuch"));
    EXPECT_EQ("", GetCanvasLayoutJsonString("", "l1"));
    EXPECT_EQ("null\r\n", GetCanvasLayoutJsonString("nosuch", "l1"));

    const std::string strMac = NewMac();
    // The receiver gets the alias "Left", which the canvas query returns as aliasName.
    CDevice* pRx = MakeDevice("RQ38-" + strMac, true, "Left");
    CDevice* pTx = MakeDevice("TQ31-" + NewMac());
    ASSERT_NE(nullptr, pRx);
    ASSERT_NE(nullptr, pTx);
    // This receiver name is never made into a device, so its screen has no record to resolve.
    const std::string strUnknownRx = "RQ38-" + NewMac();
    LoadCanvasesFromSystemJson(Parse(R"({"item":[{"name":"c","hsize":100,"vsize":50,"devices":[{"rx":")" +
                                     pRx->GetDevName() + R"("},{"rx":")" + strUnknownRx +
                                     R"("}],"layouts":[{"name":"L","windows":[{"name":"w","tx":")" +
                                     pTx->GetDevName() + R"("},{"name":"v","tx":"nobody"}]}]}]})"));
    EXPECT_EQ("null\r\n", GetCanvasLayoutJsonString("c", "nosuch"));
    // The layout text is indented by tabs with CRLF ends and keys in sorted order. Window fields
    // missing from the load come as 0, stretchtype "stretch" and maxwindownum 16 are added, a
    // known tx is given by its true name and an unknown one as "NULL".
    const std::string strLayout = "{\r\n"
                                  "\t\"layoutseq\" : 0,\r\n"
                                  "\t\"maxwindownum\" : 16,\r\n"
                                  "\t\"name\" : \"L\",\r\n"
                                  "\t\"windows\" : [\r\n"
                                  "\t\t{\r\n"
                                  "\t\t\t\"hsize\" : 0,\r\n"
                                  "\t\t\t\"hstart\" : 0,\r\n"
                                  "\t\t\t\"layerseq\" : 0,\r\n"
                                  "\t\t\t\"name\" : \"w\",\r\n"
                                  "\t\t\t\"stretchtype\" : \"stretch\",\r\n"
                                  "\t\t\t\"tx\" : \"" +
                                  pTx->GetTrueName() +
                                  "\",\r\n"
                                  "\t\t\t\"vsize\" : 0,\r\n"
                                  "\t\t\t\"vstart\" : 0\r\n"
                                  "\t\t},\r\n"
                                  "\t\t{\r\n"
                                  "\t\t\t\"hsize\" : 0,\r\n"
                                  "\t\t\t\"hstart\" : 0,\r\n"
                                  "\t\t\t\"layerseq\" : 0,\r\n"
                                  "\t\t\t\"name\" : \"v\",\r\n"
                                  "\t\t\t\"stretchtype\" : \"stretch\",\r\n"
                                  "\t\t\t\"tx\" : \"NULL\",\r\n"
                                  "\t\t\t\"vsize\" : 0,\r\n"
                                  "\t\t\t\"vstart\" : 0\r\n"
                                  "\t\t}\r\n"
                                  "\t]\r\n"
                                  "}\r\n";
    EXPECT_EQ(strLayout, GetCanvasLayoutJsonString("c", "L"));
    Json::Value objCanvas = Parse(GetCanvasJsonString("c"));
    // rxArray follows device order; the unknown receiver gives an empty alias and true name.
    EXPECT_EQ("Left", objCanvas["rxArray"][0]["aliasName"].asString());
    EXPECT_EQ(pRx->GetTrueName(), objCanvas["rxArray"][0]["trueName"].asString());
    EXPECT_EQ("", objCanvas["rxArray"][1]["aliasName"].asString());
    EXPECT_EQ("", objCanvas["rxArray"][1]["trueName"].asString());
    EXPECT_EQ("ungrouped", objCanvas["group"][0]["name"].asString());
    // A query creates no device record.
    EXPECT_EQ(nullptr, FindDevice(strUnknownRx));
    EXPECT_EQ(1u, Parse(GetCanvasJsonString("")).size());
}

// What one command run gave: the reply text and each command passed to the sink, in order.
struct T_CanvasRun
{
    std::string strRsp;
    std::vector<std::string> vecSent;
};

// A handler that records each command handed to AppendRsp instead of running it.
class SinkHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void AppendRsp(const std::string& i_strCmd) override { m_vecCmds.push_back(i_strCmd); }
    std::vector<std::string> m_vecCmds;
};

// Builds the handler through the factory with the recording sink and splits the words before
// process, since words stay empty until SplitWords. It then returns both outputs; the handler is
// destroyed before the sink it points at.
T_CanvasRun RunCanvas(const std::string& i_strCmd)
{
    SinkHandler objSink("batch", nullptr);
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(i_strCmd, &objSink));
    pHandler->SplitWords();
    T_RspMsg stRsp;
    pHandler->process(stRsp);
    return T_CanvasRun{stRsp.strRsp, objSink.m_vecCmds};
}

TEST_F(CanvasStoreTest, CommandsOfTheActiveLayout)
{
    CDevice* pRxA = MakeDevice("RQ38-" + NewMac());
    CDevice* pRxB = MakeDevice("RQ38-" + NewMac());
    CDevice* pTx = MakeDevice("TQ31-" + NewMac(), true, "Cam");
    CDevice* pTx2 = MakeDevice("TQ31-" + NewMac());
    ASSERT_TRUE(pRxA && pRxB && pTx && pTx2);
    const std::string strA = pRxA->GetDevName();
    const std::string strB = pRxB->GetDevName();
    // Three screens. A spans 0..1920 by 0..1080 with the ratio table's margins; "nodevice" names
    // no device; B spans 1920..3840 by 0..2160 without margins. Layout "two" has two windows on
    // Cam, L has w1 on Cam and w2 on x, and E has no windows.
    LoadCanvasesFromSystemJson(Parse(
        R"({"item":[{"name":"c","hsize":3840,"vsize":2160,"devices":[)"
        R"({"rx":")" +
        strA +
        R"(","brh":1920,"brv":1080,"marginleft":10,"marginright":10,"margintop":12,)"
        R"("marginbotton":12},{"rx":"nodevice"},{"rx":")" +
        strB +
        R"(","tlh":1920,"brh":3840,"brv":2160}],)"
        R"("layouts":[{"name":"two","windows":[{"name":"a","tx":"Cam"},{"name":"b","tx":"Cam"}]},)"
        R"({"name":"L","windows":[{"name":"w1","tx":"Cam"},{"name":"w2","tx":"x"}]},{"name":"E"}]}]})"));
    const std::string strTx = pTx->GetDevName();
    // One "vw canvas" command per screen with a known receiver, joined by ';'. Each gives the four
    // ratios, then 0, the receiver and the transmitter. A gives 26 55 4973 4944, as in the ratio
    // table; B gives 1920*10000/3840 = 5000, then 0, 10000, 10000. "Cam" is pTx's alias and comes
    // out as its device name. The nodevice screen sends nothing.
    const std::string strBoth = "vw canvas 26 55 4973 4944 0 " + strA + " " + strTx +
                                ";vw canvas 5000 0 10000 10000 0 " + strB + " " + strTx;
    struct T_Case
    {
        std::string strCmd;
        std::string strRsp;
        std::vector<std::string> vecSent;
    };
    // Activation answers success and hands the sink one empty command; an unknown layout or canvas
    // answers "does not exist" and sends nothing. Window "any" matches no window of L yet succeeds
    // and, as checked below, sets the first window. An unknown tx is sent as "null". A windowless
    // layout, or changetx on "two", sends one empty command.
    const T_Case aCases[] = {
        {"canvas active c L", "canvas active c L success", {""}},
        {"canvas active c two", "canvas active c two success", {""}},
        {"canvas active c nosuch", "nosuch does not exist", {}},
        {"canvas active x L", "x does not exist", {}},
        {"canvas window changetx c L w1 Cam", "canvas window changetx c L w1 Cam success", {strBoth}},
        {"canvas window changetx c L any " + pTx2->GetDevName(),
         "canvas window changetx c L any " + pTx2->GetDevName() + " success",
         {"vw canvas 26 55 4973 4944 0 " + strA + " " + pTx2->GetDevName() +
          ";vw canvas 5000 0 10000 10000 0 " + strB + " " + pTx2->GetDevName()}},
        {"canvas window changetx c L w2 nobody",
         "canvas window changetx c L w2 nobody success",
         {"vw canvas 26 55 4973 4944 0 " + strA + " null;vw canvas 5000 0 10000 10000 0 " + strB + " null"}},
        {"canvas window changetx c E w1 Cam", "canvas window changetx c E w1 Cam success", {""}},
        {"canvas changetx c two Cam", "canvas changetx c two Cam success", {""}},
        {"canvas get c", "canvas layout list:\r\nc two L E\r\n", {}},
    };
    for (const T_Case& stCase : aCases)
    {
        T_CanvasRun stRun = RunCanvas(stCase.strCmd);
        EXPECT_EQ(stCase.strRsp, stRun.strRsp) << stCase.strCmd;
        EXPECT_EQ(stCase.vecSent, stRun.vecSent) << stCase.strCmd;
    }
    // After the "nobody" change, receiver A reports the tx name "nobody" and status 1.
    EXPECT_EQ("nobody", pRxA->GetTxName());
    EXPECT_EQ(1, pRxA->GetRxStatus());
    CCanvas* pCanvas = FindCanvas("c");
    // m_vecLayouts[1] is L: its first window took pTx2 in the "any" case, and its second took
    // "nobody".
    EXPECT_EQ(pTx2->GetDevName(), pCanvas->m_vecLayouts[1].m_vecWindows[0].m_strTx);
    EXPECT_EQ("nobody", pCanvas->m_vecLayouts[1].m_vecWindows[1].m_strTx);
    // changetx changes the stored windows of the layout; a later "active" leaves them.
    RunCanvas("canvas changetx c L Cam");
    RunCanvas("canvas active c two");
    EXPECT_EQ("Cam", pCanvas->m_vecLayouts[1].m_vecWindows[1].m_strTx);
}
} // namespace
