// Commands that are measured before they run, as API clients and the log meet them: the real castorserver
// logs each line of a scene command's resolve and parse steps once per command, and a command refused for
// its length leaves the device records, the device list and SystemConfig.json as they were.
#include "../fakekxcmdchannel.h"
#include "castorlab.h"
#include "reportmsg.h"

#include <chrono>
#include <cstdio>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;
using kxtest::DeviceListReport;
using Fake = CFakeKxCmdChannel;

namespace
{
// All four names are reported in SetUp; kMrx is also the one device record in the starting
// SystemConfig.json.
const std::string kTx = "TQ31-00AABBCC0701";
const std::string kRxA = "RQ38-00AABBCC0702";
const std::string kRxB = "RQ38-00AABBCC0703";
const std::string kMrx = "MQ31-00AABBCC0704";

// A receiver no record exists of until a command names it.
std::string NewRx(int i_nIndex)
{
    // NewRx(0) gives "RQ38-00AABBCC0790", a name no report or saved record uses.
    return "RQ38-00AABBCC079" + std::to_string(i_nIndex);
}

std::string Dev(const std::string& i_strName)
{
    return "{\"devName\":\"" + i_strName + "\"}";
}

// One row of two receivers; the first can be swapped so that a scene names a receiver that has no
// record yet.
std::string RxRow(const std::string& i_strFirst = kRxA)
{
    return "\"rxArray\":[[" + Dev(i_strFirst) + "," + Dev(kRxB) + "]]";
}

// A 1 x 2 vscene: layout L shows kTx in both cells, and layout O holds composite screen SC on
// kMrx. i_strSize is spliced in after "m", so the tests can add ",\"hsize\":0" at scene level.
std::string VScene(const std::string& i_strName, const std::string& i_strSize = "",
                   const std::string& i_strFirstRx = kRxA)
{
    return "{\"name\":\"" + i_strName + "\",\"n\":1,\"m\":2" + i_strSize + "," + RxRow(i_strFirstRx) +
           ",\"layouts\":[{\"name\":\"L\",\"txListArray\":[[{\"devices\":[" + Dev(kTx) + "]},{\"devices\":[" +
           Dev(kTx) +
           "]}]]},{\"name\":\"O\",\"compositescreens\":[{\"name\":\"SC\",\"overlay\":1,\"rownum\":1,"
           "\"colnum\":2,\"screenseq\":1,\"vpdevices\":[{\"name\":\"" +
           kMrx + "\",\"sequence\":1}]}]}]}";
}

// A window scene of 1 x 2 receivers with the window w1 over both (second kind: in cells).
std::string WScene(const std::string& i_strName, bool i_bSecondKind, const std::string& i_strExtra = "",
                   const std::string& i_strFirstRx = kRxA)
{
    // The first kind places w1 in pixels, 3840 x 1080, across both receivers; the second places it
    // in cells, 2 x 1.
    const std::string strWindow =
        i_bSecondKind ? "\"windows\":[{\"name\":\"w1\",\"layerseq\":1,\"hstart\":0,\"vstart\":0,\"hsize\":2,"
                        "\"vsize\":1,\"tx\":\"" +
                            kTx + "\"}]"
                      : "\"visualscreens\":[{\"name\":\"w1\",\"layerseq\":1,\"hstart\":0,\"vstart\":0,"
                        "\"hsize\":3840,\"vsize\":1080,\"tx\":\"" +
                            kTx + "\"}]";
    // i_strExtra follows "m":2, so ",\"n\":0" adds a second n key; the log line the W2B case
    // expects, "n=0, m=2", shows that the later n is the one used.
    return "{\"name\":\"" + i_strName + "\",\"n\":1,\"m\":2" + i_strExtra + "," + RxRow(i_strFirstRx) + "," +
           strWindow + "}";
}

// The size is passed whole so a case can give a bad row count, such as ",\"n\":-1,\"m\":2".
std::string WallScene(const std::string& i_strName, const std::string& i_strSize = ",\"n\":1,\"m\":2",
                      const std::string& i_strFirstRx = kRxA)
{
    return "{\"name\":\"" + i_strName + "\"" + i_strSize + "," + RxRow(i_strFirstRx) +
           ",\"txListArray\":[[{\"devices\":[" + Dev(kTx) + "]},{\"devices\":[" + Dev(kTx) + "]}]]}";
}

// An mscene of kMrx with one layout L holding one 960 x 540 window showing kTx.
const std::string kMScene =
    "{\"devname\":\"" + kMrx +
    "\",\"layouts\":[{\"name\":\"L\",\"mode\":\"tile\",\"audio\":{\"mode\":\"follow\","
    "\"source\":\"\"},\"windows\":[{\"name\":\"1\",\"layerseq\":1,\"hstart\":0,"
    "\"vstart\":0,\"hsize\":960,\"vsize\":540,\"tx\":\"" +
    kTx + "\",\"mode\":\"fit\"}]}]}";

// The log text of a record made for a receiver of that name.
std::string CreatedLine(const std::string& i_strName)
{
    // DevType[1] is the type the log shows for each receiver created this way.
    return "SetDevName TrueName[" + i_strName + "], AliasName[] DevName[" + i_strName + "] DevType[1]";
}

class PlannedCommandsE2ETest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        // Only the JSON written next is left for the server to start from.
        unlink((kxtest::WebRoot() + "SystemConfig.qzo").c_str());
        // Only kMrx has a device record; kRxA and kRxB appear in scenes only until the report
        // below.
        kxtest::WriteFile(JsonPath(), "{\"devicelist\":[" + Dev(kMrx) + "],\"vscenelist\":[" + VScene("V") +
                                          "],\"wscenelist\":[" + WScene("W", false) + "],\"wscene2list\":[" +
                                          WScene("W2", true) + "],\"scenelist\":[" + WallScene("S") +
                                          "],\"mscenelist\":[" + kMScene + "]}");
        ASSERT_TRUE(m_objChannel.Start());
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRetrying(m_pClient, Ms(30000)));
        const std::string strReport =
            DeviceListReport("devicelist is " + kTx + "@10.77.0.20@@ " + kRxA + "@10.77.0.21@@ " + kRxB +
                             "@10.77.0.22@@ " + kMrx + "@10.77.0.23@@ \n");
        // kRxB is the last of the four reported names, so setup waits until it is listed.
        ASSERT_TRUE(ReportUntilListed(strReport, *m_pClient, "config get devicelist", kRxB, Ms(10000)))
            << ReadLog();
        Drain(*m_pClient);
    }

    // Commands can run to many kilobytes, so the timeout is long and the failure message shows
    // only their first 200 characters. Every command sent this way must get "2" in item 0x2005.
    std::string Call(const std::string& i_strCmd)
    {
        ApiFrame stFrame;
        std::string strRsp = m_pClient->Call(i_strCmd, Ms(20000), &stFrame);
        EXPECT_EQ("2", stFrame.Item(0x2005)) << i_strCmd.substr(0, 200);
        return strRsp;
    }

    Fake m_objChannel;
    std::unique_ptr<kxtest::Process> m_pServer;
    std::unique_ptr<ApiClient> m_pClient{new ApiClient()};
};

struct T_LoggedCase
{
    std::string strCmd;
    std::string strReply; // the reply without its "\r\n\r\n"
    std::string strLine;  // the log text the command writes once
};

TEST_F(PlannedCommandsE2ETest, EachResolveAndParseLineIsLoggedOncePerCommand)
{
    const std::string kBadSize = ",\"hsize\":0";
    // A reply can read success while the log shows a failed parse, as in the hsize=0 updates. Each
    // case counts only its expected line, not all of the command's lines.
    const std::vector<T_LoggedCase> vecCases = {
        {"vscene active V L", "vscene active V L success",
         "CVSceneCmdHandler process Msg:[vscene active V L]"},
        {"vscene active V X", "unknown command", "ResolveActiveCmd V failed: Layout X does not exist"},
        {"vscene screen changetx V O SC " + kTx, "vscene screen changetx V O SC " + kTx + " success",
         "CVSceneCmdHandler process Msg:[vscene screen changetx V O SC " + kTx + "]"},
        {"vscene screen changetx V X SC " + kTx, "vscene screen changetx V X SC " + kTx + " failure",
         "ResolveVSceneScreenChangetx V failed: X does not exist"},
        {"vscene screen changetx V O SX " + kTx, "vscene screen changetx V O SX " + kTx + " failure",
         "vscene screen changetx V O SX " + kTx + " failed"},
        {"vscene update V L [" + VScene("V") + "]", "vscene update V L success",
         "VScene ParseSystemJson V success"},
        {"vscene update V L [" + VScene("V", kBadSize) + "]", "vscene update V L success",
         "VScene ParseSystemJson V failed: hsize=0, visze=1080"},
        {"vscene update V L [" + VScene("V", "", NewRx(0)) + "]", "vscene update V L success",
         CreatedLine(NewRx(0))},
        {"wscene active W", "wscene active W success", "CWSceneCmdHandler process Msg:[wscene active W]"},
        {"wscene active X", "wscene active X failure: X does not exist",
         "CWSceneCmdHandler process Msg:[wscene active X]"},
        {"wscene vscreen open W w1 0 0 1920 1080 " + kTx,
         "wscene vscreen open W w1 0 0 1920 1080 " + kTx + " failure",
         "ResolveVscreenOpen W failed: w1 already exist"},
        {"wscene vscreen close W w1", "wscene vscreen close W w1 success", "GetOverlayCmdForRxs W : n:0 m:1"},
        {"wscene apply [" + WScene("WA", false) + "]", "wscene apply success",
         "WA InitVWRect: left:0, right:3840, top:0, bottom:1080"},
        {"wscene apply [" + WScene("WB", false, kBadSize) + "]", "wscene apply success",
         "ParseSystemJson WB failed: hsize=0, visze=1080"},
        {"wscene apply [" + WScene("WC", false, "", NewRx(1)) + "]", "wscene apply success",
         CreatedLine(NewRx(1))},
        {"wscene update [" + WScene("W", false) + "]", "wscene update success", "ParseSystemJson W success"},
        {"wscene update [" + WScene("W", false, kBadSize) + "]", "wscene update success",
         "ParseSystemJson W failed: hsize=0, visze=1080"},
        {"wscene2 active W2", "wscene2 active W2 success",
         "CWscene2CmdHandler process Msg:[wscene2 active W2]"},
        {"wscene2 window close W2 w9", "wscene2 window close W2 w9 failure",
         "ResolveVscreenClose W2 failed: w9 does not exist"},
        {"wscene2 apply [" + WScene("W2A", true) + "]", "wscene2 apply success",
         "ParseSystemJson W2A success"},
        {"wscene2 apply [" + WScene("W2B", true, ",\"n\":0") + "]", "wscene2 apply success",
         "ParseSystemJson W2B failed: n=0, m=2"},
        {"wscene2 update [" + WScene("W2", true, "", NewRx(2)) + "]", "wscene2 update success",
         CreatedLine(NewRx(2))},
        {"wscene2 update [" + WScene("W2", true, kBadSize) + "]", "wscene2 update success",
         "ParseSystemJson W2 failed: hsize=0, visze=1080"},
        {"scene apply [" + WallScene("SA", ",\"n\":1,\"m\":2", NewRx(3)) + "]", "scene apply success",
         CreatedLine(NewRx(3))},
        {"scene apply [" + WallScene("SB", ",\"n\":-1,\"m\":2") + "]", "scene apply success",
         "scene [SB] of -1*2 is out of bounds, skipped"},
        {"mscene active " + kMrx + " L", "mscene active " + kMrx + " L success",
         "CMSceneCmdHandler process Msg:[mscene active " + kMrx + " L]"},
        {"mscene active " + kMrx + " X", "unknown command", "mscene <" + kMrx + "> find layout <X> failed"},
        {"mscene change " + kMrx + " Y 1 " + kTx, "unknown command",
         "mscene <" + kMrx + "> find layout <Y> failed"},
        {"mscene changeall " + kMrx + " Z " + kTx, "unknown command",
         "mscene <" + kMrx + "> find layout <Z> failed"},
    };
    for (const T_LoggedCase& stCase : vecCases)
    {
        // The log size before the call marks where this command's lines begin, so earlier cases'
        // lines are not counted.
        const size_t uMark = ReadLog().size();
        EXPECT_EQ(stCase.strReply + "\r\n\r\n", Call(stCase.strCmd)) << stCase.strCmd;
        std::string strLog;
        // Every line of the command is written before its reply; a moment for the file.
        kxtest::WaitFor(
            [&]
            {
                strLog = ReadLog().substr(uMark);
                return kxtest::CountOf(strLog, stCase.strLine + " --[") > 0;
            },
            Ms(3000));
        // Exactly once: a line written both when the command is measured and when it runs would
        // count 2.
        EXPECT_EQ(1u, kxtest::CountOf(strLog, stCase.strLine + " --[")) << stCase.strCmd << "\n" << strLog;
    }
}

// An update that names an unknown device writes its refusal line once: when it runs, after the handler's
// own line, not also while it is measured.
TEST_F(PlannedCommandsE2ETest, UpdateOfAnUnknownDeviceLogsItsLineOnce)
{
    const size_t uMark = ReadLog().size();
    ApiFrame stFrame;
    // This reply carries "0" in item 0x2005, so the fixture's Call, which expects "2", is not used
    // here.
    EXPECT_EQ("update fw NOSUCH fail\r\n\r\n", m_pClient->Call("update fw NOSUCH", Ms(20000), &stFrame));
    EXPECT_EQ("0", stFrame.Item(0x2005));
    const std::string strLine = "######ResolveUpdateCmd got error device [NOSUCH] --[";
    std::string strLog;
    kxtest::WaitFor(
        [&]
        {
            strLog = ReadLog().substr(uMark);
            return kxtest::CountOf(strLog, strLine) > 0;
        },
        Ms(3000));
    EXPECT_EQ(1u, kxtest::CountOf(strLog, strLine)) << strLog;
    // The refusal line comes after the handler's own line, showing it is written when the command
    // runs.
    EXPECT_LT(strLog.find("CUpdateCmdHandler process Msg:[update fw NOSUCH] --["), strLog.find(strLine))
        << strLog;
}

// A scene of i_nRows x i_nCols receivers, none of which has a record, with a layout L of no screen (the
// vscene form) or a window over all of them (the wscene form).
std::string ManyNewReceivers(int i_nRows, int i_nCols, std::vector<std::string>& o_vecNames)
{
    // Each cell gets the name "RQ38-00AD" followed by its index as 8 hex digits. In a 32 x 40
    // grid, row 1 column 2 has index 42, giving "RQ38-00AD0000002A". Names are appended to
    // o_vecNames, so repeated calls add to the same list.
    std::string strRows;
    for (int r = 0; r < i_nRows; ++r)
    {
        strRows += std::string(r == 0 ? "" : ",") + "[";
        for (int c = 0; c < i_nCols; ++c)
        {
            char szName[32];
            snprintf(szName, sizeof(szName), "RQ38-00AD%08X", unsigned(r * i_nCols + c));
            o_vecNames.push_back(szName);
            strRows += std::string(c == 0 ? "" : ",") + Dev(szName);
        }
        strRows += "]";
    }
    return "\"n\":" + std::to_string(i_nRows) + ",\"m\":" + std::to_string(i_nCols) + ",\"rxArray\":[" +
           strRows + "]";
}

TEST_F(PlannedCommandsE2ETest, CommandRefusedForItsLengthLeavesTheRecordsAsTheyWere)
{
    std::vector<std::string> vecNames;
    // 32 x 40 gives 1280 receivers, none of them reported or saved.
    const std::string strGrid = ManyNewReceivers(32, 40, vecNames);
    const std::vector<std::string> vecCmds = {
        "vscene update V L [{\"name\":\"V\"," + strGrid + ",\"layouts\":[{\"name\":\"L\"}]}]",
        "wscene apply [{\"name\":\"WN\"," + strGrid +
            ",\"visualscreens\":[{\"name\":\"w1\",\"layerseq\":1,\"hstart\":0,\"vstart\":0,\"hsize\":76800,"
            "\"vsize\":34560,\"tx\":\"" +
            kTx + "\"}]}]",
        // One text of some 32 bytes per receiver: more of them.
        "scene apply [{\"name\":\"SN\"," + ManyNewReceivers(40, 64, vecNames) + "}]",
    };
    // A save of the records as they are, before the refused commands: the file holds the receivers'
    // records as the server writes them (the one it starts from names them in a scene only) and stays
    // as it is for longer than the writer's delay, so no save is still pending.
    EXPECT_EQ("vscene active V L success\r\n\r\n", Call("vscene active V L"));
    // A record as the server writes it has deviceType right after devName; a scene entry holds
    // devName alone.
    const std::string strRecord = "\"devName\":\"" + kRxB + "\",\"deviceType\"";
    std::string strLast;
    // The time is reset whenever the file's content changes; the wait ends only after the file
    // holds kRxB's record and has stayed the same for 4 s scaled.
    auto tChanged = std::chrono::steady_clock::now();
    ASSERT_TRUE(kxtest::WaitFor(
        [&]
        {
            const std::string strFile = kxtest::ReadFile(JsonPath());
            if (strFile != strLast)
            {
                strLast = strFile;
                tChanged = std::chrono::steady_clock::now();
            }
            return strFile.find(strRecord) != std::string::npos &&
                   std::chrono::steady_clock::now() - tChanged >= kxtest::Scaled(Ms(4000));
        },
        kxtest::Scaled(Ms(30000))))
        << strLast;
    // Snapshots taken before the refused commands, so each refusal can be checked against them.
    const std::string strDevices = Call("config get devicelist");
    const std::string strRecords = Call("config get devicejsonstring");
    ASSERT_NE(std::string::npos, strDevices.find(kRxB)) << strDevices;
    for (const std::string& strCmd : vecCmds)
    {
        const std::string strSaved = kxtest::ReadFile(JsonPath());
        // The command's size is reported with any failure, since its length is what gets it
        // refused.
        EXPECT_EQ("unknown command\r\n\r\n", Call(strCmd)) << strCmd.substr(0, 40) << " of " << strCmd.size();
        EXPECT_EQ(strDevices, Call("config get devicelist")) << strCmd.substr(0, 40);
        EXPECT_EQ(strRecords, Call("config get devicejsonstring")) << strCmd.substr(0, 40);
        // After half a second, an unchanged file shows the refusal did not start a save.
        std::this_thread::sleep_for(Ms(500));
        EXPECT_EQ(strSaved, kxtest::ReadFile(JsonPath())) << strCmd.substr(0, 40);
    }
    // The next save writes the records as they are: none of the refused commands' receivers.
    const std::string strBefore = kxtest::ReadFile(JsonPath());
    // changetx is accepted and starts a save, so the next file shows the records as the server now
    // holds them.
    EXPECT_EQ("vscene changetx V L " + kRxA + " success\r\n\r\n", Call("vscene changetx V L " + kRxA));
    std::string strSaved;
    EXPECT_TRUE(kxtest::WaitFor(
        [&]
        {
            strSaved = kxtest::ReadFile(JsonPath());
            return strSaved != strBefore;
        },
        Ms(20000)));
    // vecNames.front() comes from the first grid and vecNames.back() from the 40 x 64 one; neither
    // may appear in the file.
    for (const std::string& strName : {vecNames.front(), vecNames.back()})
    {
        EXPECT_EQ(std::string::npos, strSaved.find(strName)) << strName;
    }
    // No record was ever created for the first grid's first receiver, not even for a moment before
    // the refusal.
    EXPECT_EQ(std::string::npos, ReadLog().find(CreatedLine(vecNames.front())));
}
} // namespace
