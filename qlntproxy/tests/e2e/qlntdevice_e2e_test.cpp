// Chip-family devices end to end: the real castorserver in the lab, the scripted fake Quillon Control
// Server on 127.0.0.1:6970 describing one transmitter and one receiver, and an API client that sees
// the endpoint, serial, update and CEC events those devices bring and the transmitter's preview address.
#include "fakequillon.h"
#include "kxtest.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <thread>

namespace
{
using kxtest::ApiClient;
using kxtest::ApiFrame;
using kxtest::FakeQuillon;
using kxtest::Ms;
using Clock = std::chrono::steady_clock;

// Each name is the model prefix followed by the upper-case device ID.
const std::string kTx = "0a1b2c3d4e5f";
const std::string kRx = "0b1b2c3d4e5f";
const std::string kTxName = "TQ79-0A1B2C3D4E5F";
const std::string kRxName = "RQ66-0B1B2C3D4E5F";

// Vendor and product IDs default to 0. The HDMI decoder reports a stable 1920x1080 progressive
// source at 60 frames per second.
std::string TxDesc(int i_nVendor = 0, int i_nProduct = 0)
{
    return R"({"device_id":"0a1b2c3d4e5f","identity":{"vendor_id":)" + std::to_string(i_nVendor) +
           R"(,"product_id":)" + std::to_string(i_nProduct) +
           R"(,"is_transmitter":true,"is_receiver":false},"status":{"active":true,"temperature":40},)"
           R"("nodes":[{"type":"HDMI_DECODER","status":{"video":{"width":1920,"height":1080,"frames_per_second":60,)"
           R"("scan_mode":"PROGRESSIVE","color_space":"RGB","bits_per_pixel":8},"source_stable":true}}]})";
}

const std::string kRxDesc =
    R"({"device_id":"0b1b2c3d4e5f","identity":{"vendor_id":0,"product_id":0,"is_transmitter":false,)"
    R"("is_receiver":true},"status":{"active":true,"temperature":40},"nodes":[{"type":"HDMI_ENCODER"}]})";

std::string ListOf(const std::vector<std::string>& i_vecIds)
{
    std::string strDevices;
    for (const std::string& strId : i_vecIds)
    {
        // A comma separates entries only after the first, so an empty list gives "devices":[].
        strDevices += (strDevices.empty() ? "" : ",") + std::string(R"({"device_id":")") + strId +
                      R"(","status":{"active":true,"temperature":40}})";
    }
    return FakeQuillon::Success(R"({"devices":[)" + strDevices + "]}");
}

class QlntDeviceE2eTest : public ::testing::Test
{
  protected:
    void SetUp() override { kxtest::InstallDefaultConfig(); }
    void TearDown() override
    {
        if (m_pServer)
        {
            m_pServer->Stop();
        }
    }

    // castorserver against the fake, which lists the devices and describes them through request 5.
    void StartDescribed(const std::string& i_strTxDesc = TxDesc())
    {
        m_pFake.reset(new FakeQuillon());
        ASSERT_TRUE(m_pFake->Start());
        // The server's first device requests are scripted: the list holds both IDs, and "get ALL
        // device" answers PROCESSING with request 5. Request 5's answer carries the full
        // descriptions.
        m_pFake->Answer("get ALL list", ListOf({kTx, kRx}), Ms(0), false, 1);
        m_pFake->Answer("get ALL device", FakeQuillon::Envelope("PROCESSING", "5"), Ms(0), false, 1);
        m_pFake->Answer("request 5",
                        FakeQuillon::Success(R"({"devices":[)" + i_strTxDesc + "," + kRxDesc + "]}"));
        m_pServer = kxtest::Start({CASTORSERVER_BIN});
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(m_objClient.Connect(Ms(10000))) << m_pServer->Output();
        // Waits for castorserver to ask for the devices. The REQUEST_COMPLETE notification then
        // names request 5, and the last wait confirms the server fetched it.
        ASSERT_TRUE(m_pFake->WaitLine("get ALL device", Ms(7000))) << m_pServer->Output();
        std::this_thread::sleep_for(Ms(200));
        ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event("", 1, "REQUEST_COMPLETE", 0, 5)}));
        ASSERT_TRUE(m_pFake->WaitLine("request 5", Ms(3000)));
    }

    bool Event(const std::string& i_strText, Ms i_Timeout = Ms(5000))
    {
        ApiFrame stFrame;
        if (!m_objClient.WaitEvent(i_strText, &stFrame, i_Timeout))
        {
            return false;
        }
        m_strLastEvent = stFrame.Item(0x2001); // the event text and the "\r\n\r\n" every reply ends with
        return true;
    }

    std::unique_ptr<kxtest::Process> m_pServer;
    std::unique_ptr<FakeQuillon> m_pFake;
    ApiClient m_objClient;
    std::string m_strLastEvent;
};

TEST_F(QlntDeviceE2eTest, DescribedDevicesComeAndGoAsEndpoints)
{
    StartDescribed();
    ASSERT_TRUE(Event("notify endpoint + ")) << m_pServer->Output();
    // Both devices arrive in one event, transmitter first.
    EXPECT_EQ("notify endpoint + " + kTxName + " " + kRxName,
              m_strLastEvent.substr(0, m_strLastEvent.find("\r")));

    m_pFake->Answer("get ALL list", ListOf({kRx}));
    // Once the fake's list no longer holds the transmitter, the receiver's DEVICE_CONNECTED
    // notification is followed by the transmitter being reported gone.
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kRx, 2, "DEVICE_CONNECTED")}));
    ASSERT_TRUE(Event("notify endpoint - "));
    EXPECT_EQ("notify endpoint - " + kTxName, m_strLastEvent.substr(0, m_strLastEvent.find("\r")));

    const size_t uBefore = m_pFake->Lines().size();
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kRx, 3, "DEVICE_DISCONNECTED")}));
    ASSERT_TRUE(Event("notify endpoint - "));
    EXPECT_EQ("notify endpoint - " + kRxName, m_strLastEvent.substr(0, m_strLastEvent.find("\r")));
    // The mark limits the search to lines after the disconnect, so this checks that a new list
    // request was made.
    EXPECT_TRUE(m_pFake->WaitLine("get ALL list", Ms(3000), uBefore));
}

TEST_F(QlntDeviceE2eTest, SerialDataAndFirmwareProgressReachTheClients)
{
    StartDescribed();
    ASSERT_TRUE(Event("notify endpoint + ")) << m_pServer->Output();
    m_pFake->Answer(
        "request 7",
        FakeQuillon::Success(
            R"({"rs232":[{"device_id":"0a1b2c3d4e5f","rs232_data":"A\\r\\x01","stream_idx":1}]})"));
    m_pFake->Answer("request 8",
                    FakeQuillon::Success(
                        R"({"rs232":[{"device_id":"0a1b2c3d4e5f","rs232_data":"hello","stream_idx":1}]})"));
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kTx, 4, "RS232_RECEIVED", 0, 7)}));
    ASSERT_TRUE(Event("notify serialinfo "));
    // "A\r\x01" becomes the bytes 41 0D 01 and is reported as hex. The 8 is the length of the text
    // "41 0D 01"; plain "hello" is reported as ascii with 5.
    EXPECT_EQ("notify serialinfo " + kTxName + " hex 8:\r\n41 0D 01\r\n\r\n\r\n", m_strLastEvent);
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kTx, 5, "RS232_RECEIVED", 0, 8)}));
    ASSERT_TRUE(Event("notify serialinfo "));
    EXPECT_EQ("notify serialinfo " + kTxName + " ascii 5:\r\nhello\r\n\r\n\r\n", m_strLastEvent);

    m_pFake->Answer("request 9",
                    FakeQuillon::Success(
                        R"({"update_progress":[{"device_id":"0a1b2c3d4e5f","progress":50,"total":200}]})"));
    m_pFake->Answer("request 10",
                    FakeQuillon::Success(
                        R"({"update_progress":[{"device_id":"0a1b2c3d4e5f","progress":200,"total":200}]})"));
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kTx, 6, "FIRMWARE_UPDATE_PROGRESS", 0, 9)}));
    ASSERT_TRUE(Event("notify update "));
    // Progress 50 of a total of 200 is reported as 25 percent.
    EXPECT_EQ("notify update " + kTxName + " processing 25",
              m_strLastEvent.substr(0, m_strLastEvent.find("\r")));
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kTx, 7, "FIRMWARE_UPDATE_PROGRESS", 0, 10)}));
    ASSERT_TRUE(Event("notify update "));
    EXPECT_EQ("notify update " + kTxName + " processing 100",
              m_strLastEvent.substr(0, m_strLastEvent.find("\r")));
    // At 200 of 200 the transmitter is rebooted, and success is reported after that.
    EXPECT_TRUE(m_pFake->WaitLine("reboot " + kTx, Ms(3000)));
    ASSERT_TRUE(Event("notify update "));
    EXPECT_EQ("notify update " + kTxName + " success", m_strLastEvent.substr(0, m_strLastEvent.find("\r")));
}

TEST_F(QlntDeviceE2eTest, CecDataOnlyWhenTheDeviceFileAsksForIt)
{
    StartDescribed();
    ASSERT_TRUE(Event("notify endpoint + ")) << m_pServer->Output();
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kTx, 4, "CEC_RECEIVED", 0, 11)}));
    // Without the device file, the CEC notification's request is not fetched within 2 s.
    EXPECT_FALSE(m_pFake->WaitLine("request 11", Ms(2000)));
    // The server is stopped before the fake is destroyed. The device file is written before
    // StartDescribed restarts the server.
    m_pServer->Stop();
    m_pServer.reset();
    m_pFake.reset();

    kxtest::WriteFile(
        kxtest::WebRoot() + "QlntDevice.json",
        R"({"qlntdevices":[{"device_id":"0a1b2c3d4e5f","device_type":"TQ79","is_transmitter":true,)"
        R"("is_receiver":false,"cec_notify":true}]})");
    StartDescribed();
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kTx, 4, "CEC_RECEIVED", 0, 11)}));
    EXPECT_TRUE(m_pFake->WaitLine("request 11", Ms(3000)));
}

TEST_F(QlntDeviceE2eTest, SerialSwitchModelIsSetUpOnItsFirstDescription)
{
    // This maps vendor 200 and product 11 to TQ79, matching the description passed below.
    kxtest::WriteFile("/usr/local/etc/qlntvid.conf", "200:11:TQ79\n");
    StartDescribed(TxDesc(200, 11));
    const Clock::time_point described = Clock::now();
    const std::string strBaud = "set " + kTx + " property nodes[UART:0].configuration.baud_rate 115200";
    const std::string strSwitch = "switch " + kTx + ":rs232:0 api";
    const std::string strFirst = "send " + kTx + " rs232:0 \\x7F\\x7F\\x7F\\x7F\\xFF";
    const std::string strSecond = "send " + kTx + " rs232:0 \\x00\\x01\\x00\\x00\\xFE";
    size_t uBaud = 0, uSwitch = 0, uFirst = 0, uSecond = 0;
    ASSERT_TRUE(m_pFake->WaitLine(strBaud, Ms(1000), 0, &uBaud));
    ASSERT_TRUE(m_pFake->WaitLine(strSwitch, Ms(1000), 0, &uSwitch));
    // The switch command must be the very next line after the baud-rate setting.
    EXPECT_EQ(uBaud + 1, uSwitch);
    ASSERT_TRUE(m_pFake->WaitLine(strFirst, Ms(2500), 0, &uFirst));
    const Ms first = std::chrono::duration_cast<Ms>(Clock::now() - described);
    ASSERT_TRUE(m_pFake->WaitLine(strSecond, Ms(1000), 0, &uSecond));
    const Ms second = std::chrono::duration_cast<Ms>(Clock::now() - described);
    // The description arrived shortly before "described" was taken; each line within 150 ms.
    EXPECT_GE(first, Ms(1500 - 150));
    EXPECT_LE(first, Ms(1500 + 150));
    EXPECT_GE(second, Ms(1800 - 150));
    // The first send comes about 1.5 s after the description, and the second about 300 ms after
    // that.
    EXPECT_LE(second, Ms(1800 + 150));

    // The switch's answer on port 0 is not reported; data on port 1 is.
    ASSERT_TRUE(Event("notify endpoint + "));
    m_pFake->Answer(
        "request 7",
        FakeQuillon::Success(
            R"({"rs232":[{"device_id":"0a1b2c3d4e5f","rs232_data":"\\x04\\xfby","stream_idx":0}]})"));
    m_pFake->Answer("request 8",
                    FakeQuillon::Success(
                        R"({"rs232":[{"device_id":"0a1b2c3d4e5f","rs232_data":"hello","stream_idx":1}]})"));
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kTx, 4, "RS232_RECEIVED", 0, 7)}));
    // The port-0 answer is fetched before the port-1 data is pushed. If port 0 were reported, its
    // event would be the first serialinfo, and the hello check would fail.
    ASSERT_TRUE(m_pFake->WaitLine("request 7", Ms(3000)));
    ASSERT_TRUE(m_pFake->PushNotification({FakeQuillon::Event(kTx, 5, "RS232_RECEIVED", 0, 8)}));
    ASSERT_TRUE(Event("notify serialinfo "));
    EXPECT_EQ("notify serialinfo " + kTxName + " ascii 5:\r\nhello\r\n\r\n\r\n", m_strLastEvent);
}

// castorserver's log from the byte offset on ("" when it is shorter).
std::string LogFrom(size_t i_uOffset)
{
    const std::string strLog = kxtest::ReadFile("/tmp/castorserver.log"); // the delivered cstserverlog.conf
    // An offset at or past the end gives an empty string.
    return i_uOffset < strLog.size() ? strLog.substr(i_uOffset) : std::string();
}

TEST_F(QlntDeviceE2eTest, SerialDataIsConvertedBeforeItsDeviceIsLookedUp)
{
    kxtest::WriteFile("/usr/local/etc/qlntvid.conf", "200:11:TQ79\n");
    StartDescribed(TxDesc(200, 11));
    ASSERT_TRUE(Event("notify endpoint + ")) << m_pServer->Output();
    const struct
    {
        const char* pszName;
        std::string strDevice;
        int nStream;
        const char* pszJsonData; // as the result carries it
        const char* pszConverted;
        const char* pszLast;     // the element's last log line; nullptr when the conversion is its only one
        const char* pszReported; // the event, nullptr when the data is not reported
    } aCases[] = {
        // The unreported cases come first: any event of theirs would be the first "notify serialinfo".
        {"unknown device", "0c1b2c3d4e5f", 1, "hello",
         "RS232 ConvertRS232Data [hello] to Type[0] Content[hello]", nullptr, nullptr},
        {"port 0 of a product-11 device", kTx, 0, R"(\\x04\\xfby)",
         R"(RS232 ConvertRS232Data [\x04\xfby] to Type[1] Content[04 fb 79])",
         R"(@@@@@@device[TQ79-0A1B2C3D4E5F] ID [0a1b2c3d4e5f] Recv RS232:0 data [\x04\xfby] Type[0])",
         nullptr},
        {"known device", kRx, 1, R"(A\\r\\x01)",
         R"(RS232 ConvertRS232Data [A\r\x01] to Type[1] Content[41 0D 01])", "@@@@@@Recv RS232:1",
         "notify serialinfo RQ66-0B1B2C3D4E5F hex 8:\r\n41 0D 01\r\n\r\n\r\n"},
    };
    // Requests are numbered from 21, one per case.
    int nRequest = 20;
    for (const auto& c : aCases)
    {
        SCOPED_TRACE(c.pszName);
        ++nRequest;
        m_pFake->Answer("request " + std::to_string(nRequest),
                        FakeQuillon::Success(R"({"rs232":[{"device_id":")" + c.strDevice +
                                             R"(","rs232_data":")" + c.pszJsonData + R"(","stream_idx":)" +
                                             std::to_string(c.nStream) + "}]}"));
        // The log size before the push marks where this case's lines begin.
        const size_t uFrom = kxtest::ReadFile("/tmp/castorserver.log").size();
        ASSERT_TRUE(m_pFake->PushNotification(
            {FakeQuillon::Event(c.strDevice, nRequest, "RS232_RECEIVED", 0, nRequest)}));
        // Cases with no log line of their own after the conversion wait for the conversion line
        // instead.
        const std::string strLast = c.pszLast != nullptr ? c.pszLast : c.pszConverted;
        ASSERT_TRUE(
            kxtest::WaitFor([&] { return LogFrom(uFrom).find(strLast) != std::string::npos; }, Ms(5000)))
            << LogFrom(uFrom);
        const std::string strLog = LogFrom(uFrom);
        const size_t uConverted = strLog.find(c.pszConverted);
        ASSERT_NE(std::string::npos, uConverted) << strLog;
        // For the unknown device there is no "Recv RS232" line, so find returns npos and the check
        // still holds.
        EXPECT_LT(uConverted, strLog.find("Recv RS232")) << strLog;
        // Only the known receiver's port-1 data is awaited as an event.
        if (c.pszReported != nullptr)
        {
            ASSERT_TRUE(Event("notify serialinfo "));
            EXPECT_EQ(c.pszReported, m_strLastEvent);
        }
    }
}

// The transmitter's entry of "config get devicejsonstring" (null when it is not there).
Json::Value TxWebForm(ApiClient& io_client)
{
    const std::string strRsp = io_client.Call("config get devicejsonstring", Ms(10000));
    const std::string strHead = "device json string:";
    Json::Value objRoot;
    // The reply must start with the header, and the rest must parse as JSON. Otherwise the failure
    // is recorded without stopping the test, and null is returned.
    if (strRsp.compare(0, strHead.size(), strHead) != 0 ||
        !Json::Reader().parse(strRsp.substr(strHead.size()), objRoot))
    {
        ADD_FAILURE() << strRsp;
        return Json::Value();
    }
    // The transmitter's entry is picked by its name in "trueName".
    for (const Json::Value& objDevice : objRoot)
    {
        if (objDevice["trueName"] == kTxName)
        {
            return objDevice;
        }
    }
    ADD_FAILURE() << strRsp;
    return Json::Value();
}

TEST_F(QlntDeviceE2eTest, TransmitterPreviewAddressFollowsThePreviewFrameRate)
{
    kxtest::WriteFile(kxtest::WebRoot() + "qlntconf.json", "{\"preview_fps\":10}\n");
    StartDescribed();
    ASSERT_TRUE(Event("notify endpoint + ")) << m_pServer->Output();
    // With a nonzero frame rate the preview is a stream on port 8088 under the upper-case device
    // ID. Otherwise it is a fixed picture.
    const Json::Value objStream("http://" + kxtest::ProgramAddr() + ":8088/preview/0A1B2C3D4E5F/pic.raw");
    const Json::Value objPicture("http://" + kxtest::ProgramAddr() + "/customization/previewImage.jpg");

    Json::Value objTx = TxWebForm(m_objClient);
    EXPECT_EQ(objStream, objTx["previewurl"]) << objTx;
    EXPECT_EQ(Json::Value(false), objTx["nameoverlap"]) << objTx; // JSON booleans, not numbers

    const struct
    {
        const char* pszFps;
        const Json::Value& objUrl;
        bool bNameOverlap;
    } aSteps[] = {{"0", objPicture, true}, {"10", objStream, false}};
    for (const auto& stStep : aSteps)
    {
        m_objClient.Call(std::string("config set system preview fps ") + stStep.pszFps, Ms(10000));
        objTx = TxWebForm(m_objClient);
        EXPECT_EQ(stStep.objUrl, objTx["previewurl"]) << stStep.pszFps << "\n" << objTx;
        EXPECT_EQ(Json::Value(stStep.bNameOverlap), objTx["nameoverlap"]) << stStep.pszFps << "\n" << objTx;
    }
}
} // namespace
