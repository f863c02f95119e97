// Report handling: the event texts of every report kind (true names in the reply text, display names in
// the message text, result 2), the CEC and status-report gates, the device query's device-list pass and
// the legacy status reports.
#include "commandmsghandler.h"
#include "devicequery.h"
#include "devicereportmsghandler.h"
#include "registry_fixture.h"

#include <vector>

namespace
{
struct T_Event
{
    std::string strRsp;
    std::string strMsg;
    UInt32 u32Result;
};

std::vector<T_Event>& Events()
{
    static std::vector<T_Event> s_vecEvents;
    return s_vecEvents;
}

void CaptureEvent(T_RspMsg& io_stEvent)
{
    Events().push_back(T_Event{io_stEvent.strRsp, io_stEvent.strMsg, io_stEvent.u32Result});
}

class CommandMsgHandlerTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        Events().clear();
        CCommandMsgHandler::SetEventSender(CaptureEvent);
        m_strTx = NewName("TQ31");
        m_strRx = NewName("RQ38");
        // The expected true names keep everything after the first four characters of each
        // generated name and put ENC or DEC in front; every reply text below is checked against
        // these.
        m_strTxTrue = "ENC" + m_strTx.substr(4);
        m_strRxTrue = "DEC" + m_strRx.substr(4);
        // The transmitter gets the alias "lobby", which is what message texts show for it; the
        // receiver has no alias, so its message texts carry its true name, as the CEC case shows.
        MakeDevice(m_strTx, true, "lobby");
        MakeDevice(m_strRx, true);
    }
    // Resetting the sender to null keeps events raised after this fixture out of the shared
    // capture list.
    void TearDown() override { CCommandMsgHandler::SetEventSender(nullptr); }

    // The one event expected, as reply and message text.
    static void ExpectOneEvent(const std::string& i_strRsp, const std::string& i_strMsg,
                               const char* i_pszCase = "")
    {
        // ASSERT here returns from this helper only, not from the test; on a count mismatch the
        // list is left uncleared, so later checks in the same test still see those events.
        ASSERT_EQ(1u, Events().size()) << i_pszCase;
        EXPECT_EQ(i_strRsp, Events()[0].strRsp) << i_pszCase;
        EXPECT_EQ(i_strMsg, Events()[0].strMsg) << i_pszCase;
        // Every report event these tests expect carries result 2, whatever its kind.
        EXPECT_EQ(2u, Events()[0].u32Result) << i_pszCase;
        Events().clear();
    }

    std::string m_strTx;
    std::string m_strRx;
    std::string m_strTxTrue;
    std::string m_strRxTrue;
};

// Builds params that carry a newly allocated video status report. The params are returned by
// value, so the pointer travels with them into the caller's ProcessCommandMsg call.
T_CommandParams VideoReport(const std::string& i_strName, SInt8 i_s8Status, const std::string& i_strPeer)
{
    T_CommandParams stParams;
    stParams.pVideoStatusReport = new T_VideoStatusReport();
    stParams.pVideoStatusReport->DeviceName = i_strName;
    stParams.pVideoStatusReport->Status = i_s8Status;
    stParams.pVideoStatusReport->PeerName = i_strPeer;
    return stParams;
}
} // namespace

// The list names the existing transmitter and two new devices, and leaves out the existing
// receiver. So one "+" event for the two new devices comes first, then one "-" event for the
// receiver.
TEST_F(CommandMsgHandlerTest, DeviceListAddedBeforeRemoved)
{
    std::string strNew1 = NewName("TQ31");
    std::string strNew2 = NewName("RQ38");
    T_CommandParams stParams;
    stParams.pDeviceListReport = new T_DeviceListReport();
    stParams.pDeviceListReport->Content = "devicelist is " + m_strTx + "@10.0.0.5@lobby@ " + strNew1 +
                                          "@10.0.0.7@hall@ " + strNew2 + "@10.0.0.8@@ \n";
    CCommandMsgHandler::ProcessCommandMsg(CMDID_DEVICE_LIST, &stParams);
    // The handler takes the report and nulls the pointer; the second call below relies on that
    // null.
    EXPECT_EQ(nullptr, stParams.pDeviceListReport);
    ASSERT_EQ(2u, Events().size());
    EXPECT_EQ("notify endpoint + ENC" + strNew1.substr(4) + " DEC" + strNew2.substr(4), Events()[0].strRsp);
    // In the message text, strNew1 shows as its alias "hall". strNew2 has an empty alias field and
    // shows as its true name.
    EXPECT_EQ("notify endpoint + hall DEC" + strNew2.substr(4), Events()[0].strMsg);
    EXPECT_EQ("notify endpoint - " + m_strRxTrue, Events()[1].strRsp);
    EXPECT_EQ("notify endpoint - " + m_strRxTrue, Events()[1].strMsg);
    Events().clear();

    CCommandMsgHandler::ProcessCommandMsg(CMDID_DEVICE_LIST, &stParams); // null record: nothing
    T_CommandParams stAgain;
    stAgain.pDeviceListReport = new T_DeviceListReport();
    stAgain.pDeviceListReport->Content = "devicelist is " + m_strTx + "@10.0.0.5@lobby@ " + strNew1 +
                                         "@10.0.0.7@hall@ " + strNew2 + "@10.0.0.8@@ \n";
    // The same list again matches the registry as it now stands, so neither additions nor removals
    // are reported.
    CCommandMsgHandler::ProcessCommandMsg(CMDID_DEVICE_LIST, &stAgain);
    EXPECT_TRUE(Events().empty()) << "nothing changed";
}

TEST_F(CommandMsgHandlerTest, NotifyDeviceListOfTheChipFamily)
{
    std::string strChip = NewName("RQ66");
    // With the chip-family flag set, a list holding only a TQ31-style name returns an empty string
    // and sends nothing. A list holding an RQ66-style name returns that name and announces it
    // unchanged.
    EXPECT_EQ("", CCommandMsgHandler::NotifyDeviceList("devicelist is " + m_strTx + "@1.1.1.1@@ \n", true));
    EXPECT_TRUE(Events().empty()) << "legacy names do not count in a chip-family list";
    EXPECT_EQ(strChip,
              CCommandMsgHandler::NotifyDeviceList("devicelist is " + strChip + "@1.1.1.2@@ \n", true));
    ExpectOneEvent("notify endpoint + " + strChip, "notify endpoint + " + strChip);
}

// Status 0 reads "lost" and 1 reads "found". A known peer appears in parentheses as its true name;
// an unknown peer appears as given. Video reports name the device by alias and sink reports by
// true name, so both lookups are covered.
TEST_F(CommandMsgHandlerTest, VideoAndSinkStatus)
{
    struct T_Case
    {
        const char* pszName;
        CommandID u32Id;
        SInt8 s8Status;
        std::string strPeer;
        std::string strRsp;
        std::string strMsg;
    } aCases[] = {
        {"lost, no peer", CMDID_VIDEO_STATUS, 0, "", "notify video lost " + m_strTxTrue,
         "notify video lost lobby"},
        {"found, known peer", CMDID_VIDEO_STATUS, 1, m_strRx,
         "notify video found " + m_strTxTrue + " (" + m_strRxTrue + ")",
         "notify video found lobby (" + m_strRxTrue + ")"},
        {"lost, unknown peer", CMDID_VIDEO_STATUS, 0, "NOSUCH-1",
         "notify video lost " + m_strTxTrue + " (NOSUCH-1)", "notify video lost lobby (NOSUCH-1)"},
        {"sink lost", CMDID_SINK_STATUS, 0, "", "notify sink lost " + m_strTxTrue, "notify sink lost lobby"},
        {"sink found", CMDID_SINK_STATUS, 1, "", "notify sink found " + m_strTxTrue,
         "notify sink found lobby"},
    };
    for (const T_Case& stCase : aCases)
    {
        T_CommandParams stParams;
        if (stCase.u32Id == CMDID_VIDEO_STATUS)
        {
            stParams = VideoReport("lobby", stCase.s8Status, stCase.strPeer);
        }
        else
        {
            stParams.pSinkStatusReport = new T_SinkStatusReport();
            stParams.pSinkStatusReport->DeviceName = m_strTxTrue;
            stParams.pSinkStatusReport->Status = stCase.s8Status;
        }
        CCommandMsgHandler::ProcessCommandMsg(stCase.u32Id, &stParams);
        ExpectOneEvent(stCase.strRsp, stCase.strMsg, stCase.pszName);
    }
    // Status values other than 0 and 1 raise no event for either kind, yet the sink report is
    // still taken and nulled. Emptiness is checked only at the end, together with the
    // unknown-device case.
    for (SInt8 s8Status : {SInt8(2), SInt8(-1)})
    {
        T_CommandParams stParams = VideoReport(m_strTx, s8Status, "");
        CCommandMsgHandler::ProcessCommandMsg(CMDID_VIDEO_STATUS, &stParams);
        T_CommandParams stSink;
        stSink.pSinkStatusReport = new T_SinkStatusReport();
        stSink.pSinkStatusReport->DeviceName = m_strTx;
        stSink.pSinkStatusReport->Status = s8Status;
        CCommandMsgHandler::ProcessCommandMsg(CMDID_SINK_STATUS, &stSink);
        EXPECT_EQ(nullptr, stSink.pSinkStatusReport);
    }
    // An unknown reporting device drops the report even when the peer is known.
    T_CommandParams stUnknown = VideoReport("NOSUCH-1", 0, m_strTx);
    CCommandMsgHandler::ProcessCommandMsg(CMDID_VIDEO_STATUS, &stUnknown);
    EXPECT_TRUE(Events().empty());
}

// The tail reads " <format> <length>:\r\n<data>\r\n". The data stops at the first zero byte, so
// "ab\0cd" is sent as "ab" with length 2.
TEST_F(CommandMsgHandlerTest, SerialData)
{
    struct T_Case
    {
        const char* pszName;
        SInt8 s8Format;
        std::string strData;
        std::string strTail;
    } aCases[] = {
        {"ascii", 0, "abc", " ascii 3:\r\nabc\r\n"},
        {"hex", 1, "0a0b", " hex 4:\r\n0a0b\r\n"},
        {"zero byte cuts", 0, std::string("ab\0cd", 5), " ascii 2:\r\nab\r\n"},
        {"empty", 0, "", " ascii 0:\r\n\r\n"},
    };
    for (const T_Case& stCase : aCases)
    {
        T_CommandParams stParams;
        stParams.pSerialInfo = new T_SerialInfo();
        stParams.pSerialInfo->DeviceName = m_strTx;
        stParams.pSerialInfo->ContentType = stCase.s8Format;
        stParams.pSerialInfo->Content = stCase.strData;
        CCommandMsgHandler::ProcessCommandMsg(CMDID_SERIAL_INFO, &stParams);
        EXPECT_EQ(nullptr, stParams.pSerialInfo);
        // The command path looks the device up by generated name, and the direct NotifySerialInfo
        // call looks it up by alias "lobby". Both must give the same texts.
        ExpectOneEvent("notify serialinfo " + m_strTxTrue + stCase.strTail,
                       "notify serialinfo lobby" + stCase.strTail, stCase.pszName);
        CCommandMsgHandler::NotifySerialInfo("lobby", stCase.s8Format, stCase.strData);
        ExpectOneEvent("notify serialinfo " + m_strTxTrue + stCase.strTail,
                       "notify serialinfo lobby" + stCase.strTail, stCase.pszName);
    }
    // Neither ascii nor hex, or an unknown device: dropped.
    CCommandMsgHandler::NotifySerialInfo(m_strTx, 2, "abc");
    // The Send variant drops format -1 just like the Notify variant drops format 2.
    CCommandMsgHandler::SendNotifySerialInfo(m_strTx, -1, "abc");
    CCommandMsgHandler::NotifySerialInfo("NOSUCH-1", 0, "abc");
    EXPECT_TRUE(Events().empty());
}

TEST_F(CommandMsgHandlerTest, InfraredUpdateAndLongTexts)
{
    T_CommandParams stParams;
    stParams.pIRInfo = new T_IRInfo();
    stParams.pIRInfo->DeviceName = m_strTx;
    stParams.pIRInfo->Content = "0000 \"6d\" 0022";
    CCommandMsgHandler::ProcessCommandMsg(CMDID_IR_INFO, &stParams);
    EXPECT_EQ(nullptr, stParams.pIRInfo);
    // The content goes inside one pair of quotes as it is; the quotes it contains are not escaped.
    ExpectOneEvent("notify irinfo " + m_strTxTrue + " \"0000 \"6d\" 0022\"",
                   "notify irinfo lobby \"0000 \"6d\" 0022\"");

    CCommandMsgHandler::NotifyUpdateInfo("lobby", "50%");
    ExpectOneEvent("notify update " + m_strTxTrue + " 50%", "notify update lobby 50%");

    // The event buffer holds at most 8190 characters.
    std::string strLong(9000, 'x');
    CCommandMsgHandler::NotifyIRInfo(m_strRx, strLong);
    ASSERT_EQ(1u, Events().size());
    // Worked number: 9000 x's plus the prefix exceed the buffer, so the reply is cut to 8190
    // characters. The prefix "notify irinfo " is 14 characters, then the name, then ` "` (2) and
    // "xxx" (3), which makes 19 plus the name length.
    EXPECT_EQ(8190u, Events()[0].strRsp.size());
    EXPECT_EQ("notify irinfo " + m_strRxTrue + " \"xxx",
              Events()[0].strRsp.substr(0, 19 + m_strRxTrue.size()));
    Events().clear();

    // Unknown names and an empty name send nothing, for IR and update events alike.
    CCommandMsgHandler::NotifyIRInfo("NOSUCH-1", "x");
    CCommandMsgHandler::SendNotifyIRInfo("", "x");
    CCommandMsgHandler::NotifyUpdateInfo("NOSUCH-1", "x");
    EXPECT_TRUE(Events().empty());
}

TEST_F(CommandMsgHandlerTest, CecOnlyWhileTheDeviceSwitchIsOn)
{
    T_CommandParams stOff;
    stOff.pCECInfo = new T_CECInfo();
    stOff.pCECInfo->DeviceName = m_strRx;
    stOff.pCECInfo->Content = "40 04";
    // With the CR switch off, the CEC report is still taken and nulled, but no event goes out.
    CCommandMsgHandler::ProcessCommandMsg(CMDID_CEC_INFO, &stOff);
    EXPECT_EQ(nullptr, stOff.pCECInfo);
    EXPECT_TRUE(Events().empty());

    FindDevice(m_strRx)->SetCRenable(true);
    // The receiver has no alias, so both texts carry the true name that was passed in.
    CCommandMsgHandler::NotifyCECInfo(m_strRxTrue, "40 04");
    ExpectOneEvent("notify cecinfo " + m_strRxTrue + " \"40 04\"",
                   "notify cecinfo " + m_strRxTrue + " \"40 04\"");
}

TEST_F(CommandMsgHandlerTest, DeviceQueryPassSendsAddedThenRemoved)
{
    std::string strNew = NewName("RQ38");
    // The device query pass applies the same added-then-removed order as the handler. Its list may
    // end in "\r\n".
    CDeviceQueryThread::ApplyDeviceList("devicelist is " + m_strTx + "@10.0.0.5@@ " + strNew +
                                        "@10.0.0.9@@ \r\n");
    ASSERT_EQ(2u, Events().size());
    EXPECT_EQ("notify endpoint + DEC" + strNew.substr(4), Events()[0].strRsp);
    EXPECT_EQ("notify endpoint - " + m_strRxTrue, Events()[1].strRsp);
    Events().clear();
    CDeviceQueryThread::ApplyDeviceList("devicelist is " + m_strTx + "@10.0.0.5@@ " + strNew +
                                        "@10.0.0.9@@ \r\n");
    // An empty answer or a failure text is not read as an empty list, so no devices are reported
    // removed.
    CDeviceQueryThread::ApplyDeviceList("");
    CDeviceQueryThread::ApplyDeviceList("Recv Fail.\r\n");
    EXPECT_TRUE(Events().empty()) << "an unchanged list or an answer without a list changes nothing";
}

TEST_F(CommandMsgHandlerTest, LegacyStatusReports)
{
    // The device id in a status report is the generated name from its sixth character on; the
    // report is matched back to the device through it.
    std::string strMac = m_strTx.substr(5);
    // Only lines holding exactly one ": " pair become fields. "bad line" and "a: b: c" are
    // skipped, so only "video" reaches the event.
    std::string strReport =
        "device status report\ndevice id: " + strMac + "\r\nvideo: on\r\nbad line\na: b: c\n";
    // Status reports are gated per device by its SR switch.
    FindDevice(m_strTx)->SetSRenable(false);
    OnDeviceStatusReport(strReport.data(), SInt32(strReport.size()));
    EXPECT_TRUE(Events().empty()) << "status reports switched off";

    FindDevice(m_strTx)->SetSRenable(true);
    OnDeviceStatusReport(strReport.data(), SInt32(strReport.size()));
    // The event wraps the report in tab-indented JSON-like text with CRLF line ends: alias, then
    // true name, then the reported pairs.
    std::string strEvent = "notify device status:\r\n{\r\n"
                           "\t\"devices status\" : [\r\n"
                           "\t\t{\r\n"
                           "\t\t\t\"aliasname\" : \"lobby\",\r\n"
                           "\t\t\t\"name\" : \"" +
                           m_strTxTrue +
                           "\",\r\n"
                           "\t\t\t\"video\" : \"on\"\r\n"
                           "\t\t}\r\n"
                           "\t]\r\n"
                           "}\r\n";
    ExpectOneEvent(strEvent, strEvent);

    // Each text here is ignored: a leading space before the header, an id missing its first
    // character, an id with no line after it, an unknown id, no usable pair, and a header alone.
    const std::string aIgnored[] = {
        " device status report\ndevice id: " + strMac + "\nvideo: on\n",
        "device status report\ndevice id: " + strMac.substr(1) + "\nvideo: on\n",
        "device status report\ndevice id: " + strMac,
        "device status report\ndevice id: 00000000FFFF\nvideo: on\n",
        "device status report\ndevice id: " + strMac + "\nno pairs here\na: b: c\n",
        "device status report",
    };
    for (const std::string& strText : aIgnored)
    {
        OnDeviceStatusReport(strText.data(), SInt32(strText.size()));
    }
    // A null buffer and a zero length are both ignored.
    OnDeviceStatusReport(nullptr, 10);
    OnDeviceStatusReport(strReport.data(), 0);
    EXPECT_TRUE(Events().empty());
}
