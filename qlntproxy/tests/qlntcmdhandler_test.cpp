// Request handlers without a link: the answer envelope, the request texts and the refusal of outside
// words, RS-232 data conversion, update progress, and notification events.
#include "commandmsghandler.h"
#include "kxlog.h"
#include "qlntcmdget.h"
#include "qlntcmdmode.h"
#include "qlntcmdnotify.h"
#include "qlntcmdreboot.h"
#include "qlntcmdrequest.h"
#include "qlntcmdrequire.h"
#include "qlntcmdsetip.h"
#include "qlntcmdupdate.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
class QlntHandlerTest : public ::testing::Test
{
  protected:
    void SetUp() override { kxlog::ConfigureConsole(log4cpp::Priority::FATAL); }
};

TEST_F(QlntHandlerTest, ParseRspReadsTheEnvelope)
{
    struct Case
    {
        std::string strLine;
        bool bParsed;
        int eStatus;
        SInt32 s32ReqId;
        std::string strResult;
        std::string strReason;
        std::string strMessage;
    };
    // A numeric request_id is kept, but null, a string, or a value beyond the SInt32 range gives
    // 0. An object result is stored compact with a trailing newline, and an unknown status still
    // parses, as e_status_UNKNOWN. Input that is not valid JSON, or not a JSON object, fails to
    // parse.
    const std::vector<Case> vecCases = {
        {R"({"status":"PROCESSING","request_id":17,"result":null,"error":null})", true, e_status_PROCESSING,
         17, "", "", ""},
        {R"({"status":"ERROR","request_id":null,"result":null,"error":{"reason":"ILLEGAL_ARGUMENT","message":"End of command expected"}})",
         true, e_status_ERROR, 0, "", "ILLEGAL_ARGUMENT", "End of command expected"},
        {R"({"status":"SUCCESS","request_id":null,"result":{"devices":[ ]},"error":null})", true,
         e_status_SUCCESS, 0, "{\"devices\":[]}\n", "", ""},
        {R"({"status":"NOTIFICATION","request_id":null,"result":{"events":[]},"error":null})", true,
         e_status_NOTIFICATION, 0, "{\"events\":[]}\n", "", ""},
        {R"({"status":"WHATEVER","request_id":"x","result":null,"error":"y"})", true, e_status_UNKNOWN, 0, "",
         "", ""},
        {R"({"status":"SUCCESS","request_id":99999999999,"result":null,"error":null})", true,
         e_status_SUCCESS, 0, "", "", ""},
        {"not json", false, 0, 0, "", "", ""},
        {"[1,2]", false, 0, 0, "", "", ""},
        {"", false, 0, 0, "", "", ""},
        // Nested deeper than the parser goes: refused, not thrown.
        {R"({"status":"NOTIFICATION","result":)" + std::string(5000, '['), false, 0, 0, "", "", ""},
    };
    for (const Case& c : vecCases)
    {
        // A fresh T_QlntRsp for each case, so a failed parse is checked against the default field
        // values.
        T_QlntRsp stRsp;
        EXPECT_EQ(c.bParsed, ParseRsp(c.strLine, stRsp)) << c.strLine;
        EXPECT_EQ(c.eStatus, stRsp.eStatus) << c.strLine;
        EXPECT_EQ(c.s32ReqId, stRsp.s32ReqID) << c.strLine;
        EXPECT_EQ(c.strResult, stRsp.strResult) << c.strLine;
        EXPECT_EQ(c.strReason, stRsp.strErrReason) << c.strLine;
        EXPECT_EQ(c.strMessage, stRsp.strErrMsg) << c.strLine;
    }
}

TEST_F(QlntHandlerTest, BaseProcessRspAcceptsSuccessAndProcessingOnly)
{
    struct Case
    {
        const char* pszLine;
        bool bResult;
    };
    // Only SUCCESS and PROCESSING are accepted; ERROR and unparsable text fail, and in every case
    // the reply string stays empty.
    const Case aCases[] = {
        {R"({"status":"SUCCESS","request_id":null,"result":null,"error":null})", true},
        {R"({"status":"PROCESSING","request_id":17,"result":null,"error":null})", true},
        {R"({"status":"ERROR","request_id":null,"result":null,"error":{"reason":"ILLEGAL_ARGUMENT","message":"End of command expected"}})",
         false},
        {"not json", false},
    };
    for (const Case& c : aCases)
    {
        // New handlers for each case, so no state left by one line can change the result for the
        // next.
        CQlntCmdHandler objBase;
        CQlntCmdModeHandler objMode("off");
        CQlntCmdUpdateHandler objUpdate("0a1b2c3d4e5f", "fw.bin");
        std::string strReply;
        EXPECT_EQ(c.bResult, objBase.ProcessRsp(c.pszLine, strReply)) << c.pszLine;
        EXPECT_EQ(c.bResult, objMode.ProcessRsp(c.pszLine, strReply)) << c.pszLine;
        EXPECT_EQ(c.bResult, objUpdate.ProcessRsp(c.pszLine, strReply)) << c.pszLine;
        EXPECT_EQ("", strReply);
    }
}

TEST_F(QlntHandlerTest, RequestTextsAndRefusedOutsideWords)
{
    // Builds a set-ip handler, applies one setter to it and returns it as a base pointer. The
    // setter's bool is dropped, and GetReqMsg alone shows whether the values were taken.
    auto fnSetIp = [](std::function<bool(CQlntCmdSetIpHandler&)> i_fn)
    {
        auto p = std::make_shared<CQlntCmdSetIpHandler>();
        i_fn(*p);
        return std::shared_ptr<CQlntCmdHandler>(p);
    };
    struct Case
    {
        std::shared_ptr<CQlntCmdHandler> pHandler;
        std::string strText;
    };
    // Device ids are twelve lower-case hex digits. ALL is taken only by the get handlers and
    // refused by reboot, set-ip and update. File names may hold letters, digits, dots, dashes and
    // underscores, but not a leading dot, "..", a space or a line break.
    const std::vector<Case> vecCases = {
        {std::make_shared<CQlntCmdGetDevHandler>("0a1b2c3d4e5f"), "get 0a1b2c3d4e5f device"},
        {std::make_shared<CQlntCmdGetDevHandler>("ALL"), "get ALL device"},
        {std::make_shared<CQlntCmdGetListHandler>(), "get ALL list"},
        {std::make_shared<CQlntCmdGetTemperatureHandler>(), "get ALL temperature"},
        {std::make_shared<CQlntCmdModeHandler>("off"), "mode human off"},
        {std::make_shared<CQlntCmdRequireHandler>("2.18.0"), "require quillon_api 2.18.0"},
        {std::make_shared<CQlntCmdRebootHandler>("0a1b2c3d4e5f"), "reboot 0a1b2c3d4e5f"},
        {fnSetIp([](CQlntCmdSetIpHandler& h) { return h.SetDhcp("0a1b2c3d4e5f"); }),
         "set 0a1b2c3d4e5f ip mode dhcp"},
        {fnSetIp([](CQlntCmdSetIpHandler& h)
                 { return h.SetManual("0a1b2c3d4e5f", "192.168.1.20", "255.255.255.0", "192.168.1.1"); }),
         "set 0a1b2c3d4e5f ip mode manual address 192.168.1.20 mask 255.255.255.0 gateway 192.168.1.1"},
        {std::make_shared<CQlntCmdUpdateHandler>("0a1b2c3d4e5f", "fw_1.2-3.bin"),
         "update 0a1b2c3d4e5f fw_1.2-3.bin"},
        // Refused: no request text, so the proxy never sends them.
        {std::make_shared<CQlntCmdGetDevHandler>("X-all"), ""},
        {std::make_shared<CQlntCmdGetDevHandler>("0A1B2C3D4E5F"), ""},
        {std::make_shared<CQlntCmdGetDevHandler>("0a1b2c3d4e5f device\r\nreboot"), ""},
        {std::make_shared<CQlntCmdRebootHandler>("all"), ""},
        {std::make_shared<CQlntCmdRebootHandler>("X-all"), ""},
        {std::make_shared<CQlntCmdRebootHandler>("0a1b2c3d4e5"), ""},
        {fnSetIp([](CQlntCmdSetIpHandler& h) { return h.SetDhcp("ALL"); }), ""},
        {fnSetIp(
             [](CQlntCmdSetIpHandler& h) {
                 return h.SetManual("0a1b2c3d4e5f", "192.168.1.20 gateway 1.1.1.1", "255.255.255.0",
                                    "192.168.1.1");
             }),
         ""},
        {fnSetIp([](CQlntCmdSetIpHandler& h)
                 { return h.SetManual("0a1b2c3d4e5f", "192.168.1.20", "255.255.255.0", "192.168.1"); }),
         ""},
        {std::make_shared<CQlntCmdUpdateHandler>("0a1b2c3d4e5f", "../fw.bin"), ""},
        {std::make_shared<CQlntCmdUpdateHandler>("0a1b2c3d4e5f", ".hidden"), ""},
        {std::make_shared<CQlntCmdUpdateHandler>("0a1b2c3d4e5f", "fw.bin\nreboot ALL"), ""},
        {std::make_shared<CQlntCmdUpdateHandler>("0a1b2c3d4e5f", "fw bin"), ""},
        {std::make_shared<CQlntCmdUpdateHandler>("ALL", "fw.bin"), ""},
    };
    for (size_t i = 0; i < vecCases.size(); ++i)
    {
        // An empty request text means the handler refused its input.
        EXPECT_EQ(vecCases[i].strText, vecCases[i].pHandler->GetReqMsg()) << "case " << i;
    }
}

TEST_F(QlntHandlerTest, RequestTextChecks)
{
    // Empty text is refused, and so are CR LF, NUL, the 0x7f byte and a tab anywhere in the text.
    EXPECT_TRUE(IsQlntRequestText("get ALL list"));
    EXPECT_FALSE(IsQlntRequestText(""));
    EXPECT_FALSE(IsQlntRequestText("get ALL list\r\nreboot ALL"));
    EXPECT_FALSE(IsQlntRequestText(std::string("a\0b", 3)));
    EXPECT_FALSE(IsQlntRequestText("a\x7f"));
    EXPECT_FALSE(IsQlntRequestText("a\tb"));
}

TEST_F(QlntHandlerTest, ConvertRS232Data)
{
    struct Case
    {
        std::string strData;
        SInt8 s8Type;
        std::string strContent;
    };
    // Text without a backslash keeps type 0 and is returned as is. Any escape gives type 1 and
    // space-separated hex bytes, upper case for converted characters, while \x takes two hex
    // digits as written ("fe" stays lower case). A bad or short \x yields the bytes of its own
    // characters ("\x1" gives 78 31). An unknown escape gives the letter itself, and a trailing
    // lone backslash is dropped.
    const std::vector<Case> vecCases = {
        {"A\\r\\x01", 1, "41 0D 01"},
        {"\\x01\\xfe", 1, "01 fe"},
        {"hello", 0, "hello"},
        {"\\b\\t\\n\\f\\r\\\\\\\"", 1, "08 09 0A 0C 0D 5C 22"},
        {"\\x", 1, "78"},
        {"\\x1", 1, "78 31"},
        {"\\xZZ", 1, "78 5A 5A"},
        {"ab\\", 1, "61 62"},
        {"\\q1", 1, "71 31"},
        {"", 0, ""},
    };
    for (const Case& c : vecCases)
    {
        // Starting values of -1 and "junk" show that both outputs are overwritten in every case,
        // the empty input included.
        SInt8 s8Type = -1;
        std::string strContent = "junk";
        EXPECT_TRUE(ConvertRS232Data(c.strData, s8Type, strContent));
        EXPECT_EQ(c.s8Type, s8Type) << c.strData;
        EXPECT_EQ(c.strContent, strContent) << c.strData;
    }
}

TEST_F(QlntHandlerTest, UpdateProgressSteps)
{
    struct Case
    {
        SInt64 s64Progress;
        SInt64 s64Total;
        std::vector<std::string> vecSteps;
    };
    // The percentage is progress times 100 over total, rounded down: 50/200 gives 25 and
    // 29999999/30000000 gives 99. Reaching or passing the total adds the reboot and success steps.
    // A total of 0 or a negative progress gives no steps.
    const std::vector<Case> vecCases = {
        {50, 200, {"processing 25"}},
        {0, 200, {"processing 0"}},
        {200, 200, {"processing 100", "reboot", "success"}},
        {300, 200, {"processing 100", "reboot", "success"}},
        {30000000, 30000000, {"processing 100", "reboot", "success"}},
        {29999999, 30000000, {"processing 99"}},
        {10, 0, {}},
        {-1, 200, {}},
    };
    for (const Case& c : vecCases)
    {
        EXPECT_EQ(c.vecSteps, QlntUpdateProgressSteps(c.s64Progress, c.s64Total))
            << c.s64Progress << "/" << c.s64Total;
    }
}

TEST_F(QlntHandlerTest, NotificationEventsInArrayOrder)
{
    // Besides the three events, the array holds a null element, a null device_id, null
    // request_ids, and an event missing most of its fields.
    const std::string strLine =
        R"({"status":"NOTIFICATION","request_id":null,"result":{"events":[)"
        R"({"device_id":"0a1b2c3d4e5f","event_id":1,"event_type":"RS232_RECEIVED","timestamp":5,"request_id":7},)"
        R"(null,)"
        R"({"device_id":null,"event_id":2,"event_type":"INFRARED_RECEIVED","timestamp":6,"request_id":null},)"
        R"({"event_type":"REQUEST_COMPLETE","request_id":9}]},"error":null})";
    EXPECT_TRUE(IsQlntNotification(strLine));
    CQlntCmdNotifyHandler objHandler;
    ASSERT_TRUE(objHandler.ParseEvents(strLine));
    std::vector<std::string> vecSeen;
    for (const T_QlntEvent& stEvent : objHandler.GetEvents())
    {
        vecSeen.push_back(stEvent.strDeviceID + "|" + std::to_string(stEvent.s32EventID) + "|" +
                          stEvent.strEventType + "|" + std::to_string(stEvent.s32Timestamp) + "|" +
                          std::to_string(stEvent.s32ReqID));
    }
    // Events come out in array order and the null element is skipped; missing or null strings
    // become empty, and missing or null numbers become 0.
    EXPECT_EQ((std::vector<std::string>{"0a1b2c3d4e5f|1|RS232_RECEIVED|5|7", "|2|INFRARED_RECEIVED|6|0",
                                        "|0|REQUEST_COMPLETE|0|9"}),
              vecSeen);

    CQlntCmdNotifyHandler objNull;
    EXPECT_FALSE(
        objNull.ParseEvents(R"({"status":"NOTIFICATION","request_id":null,"result":null,"error":null})"));
    EXPECT_TRUE(objNull.GetEvents().empty());
    EXPECT_FALSE(
        IsQlntNotification(R"({"status":"SUCCESS","request_id":null,"result":"NOTIFICATION","error":null})"));
    EXPECT_TRUE(
        IsQlntNotification(R"({"status":"NOTIFIC\u0041TION","request_id":null,"result":null,"error":null})"));
}

// Collects the text of every event passed to the event sender installed below.
std::vector<std::string> s_vecEvents;
void CaptureEvent(T_RspMsg& io_stEvent)
{
    s_vecEvents.push_back(io_stEvent.strRsp);
}

TEST_F(QlntHandlerTest, ResultsOfUnknownDevicesReportNothing)
{
    // Routes events into s_vecEvents so the test can see whether any handler reported anything.
    CCommandMsgHandler::SetEventSender(CaptureEvent);
    const char* apszLines[] = {
        R"({"status":"SUCCESS","request_id":null,"result":{"rs232":[{"device_id":"0a1b2c3d4e5f","rs232_data":"hello","stream_idx":0}]},"error":null})",
        R"({"status":"SUCCESS","request_id":null,"result":{"infrared":[{"device_id":"0a1b2c3d4e5f","infrared_data":"00ff"}]},"error":null})",
        R"({"status":"SUCCESS","request_id":null,"result":{"cec":[{"device_id":"0a1b2c3d4e5f","cec_data":"04"}]},"error":null})",
        R"({"status":"SUCCESS","request_id":null,"result":{"update_progress":[{"device_id":"0a1b2c3d4e5f","progress":1,"total":2}]},"error":null})",
    };
    std::unique_ptr<CQlntCmdHandler> apHandlers[] = {
        std::make_unique<CRequestRS232CmdHandler>(), std::make_unique<CRequestIRCmdHandler>(),
        std::make_unique<CRequestCECCmdHandler>(), std::make_unique<CRequestUpdateCmdHandler>()};
    // Each result names a device this test never registered, so the results are accepted but
    // nothing is reported; an ERROR line with an unknown request ID fails.
    for (size_t i = 0; i < 4; ++i)
    {
        std::string strReply;
        EXPECT_TRUE(apHandlers[i]->ProcessRsp(apszLines[i], strReply)) << apszLines[i];
        EXPECT_FALSE(apHandlers[i]->ProcessRsp(
            R"({"status":"ERROR","request_id":null,"result":null,"error":{"reason":"INVALID_STATE","message":"No such request ID"}})",
            strReply));
    }
    CQlntCmdUpdateHandler objUpdate("0a1b2c3d4e5f", "fw.bin");
    std::string strReply;
    // An ERROR status with a null error object still fails the update handler.
    EXPECT_FALSE(
        objUpdate.ProcessRsp(R"({"status":"ERROR","request_id":null,"result":null,"error":null})", strReply));
    EXPECT_TRUE(s_vecEvents.empty());
    // Removes the capture sender so later tests do not write into s_vecEvents.
    CCommandMsgHandler::SetEventSender(nullptr);
}
} // namespace
