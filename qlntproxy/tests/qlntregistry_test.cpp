// Chip-family settings types, the device registry and its lists, RS-232 data escaping, the action-set
// flush, and the settings file.
#include "base64.h"
#include "filewritetimer.h"
#include "logcapture.h"
#include "qlntconf.h"
#include "qlntregistry.h"
#include "qlntsettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Reads the whole file as bytes; a missing file gives an empty string.
std::string ReadFile(const std::string& i_strPath)
{
    std::ifstream objIn(i_strPath, std::ios::binary);
    std::stringstream ss;
    ss << objIn.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& i_strPath, const std::string& i_strText)
{
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the next read.
    std::ofstream(i_strPath, std::ios::binary) << i_strText;
}

std::string TempDir()
{
    // mkdtemp rewrites the six X characters in place, which is why the template is a writable
    // array; on failure the result is empty, and on success it ends in a slash so callers can
    // append file names.
    char szDir[] = "/tmp/qlntregXXXXXX";
    return mkdtemp(szDir) ? std::string(szDir) + "/" : std::string();
}

// A listed, described record of the type.
CQlntDevice* Listed(const std::string& i_strId, const std::string& i_strType, bool i_bTx = false)
{
    CQlntDevice* pDevice = AddQlntDevice(i_strId);
    pDevice->SetDeviceType(i_strType);
    // The receiver role is the inverse of the transmitter flag, so each record is exactly one of
    // the two.
    pDevice->SetRoles(i_bTx, !i_bTx);
    pDevice->SetListed(true);
    return pDevice;
}
} // namespace

TEST(QlntUartConf, ParseAndText)
{
    T_QlntUartConf st;
    EXPECT_EQ(st.ToText(), "115200-8n1");
    EXPECT_EQ(st.Parse("9600-7e2"), 1);
    EXPECT_EQ(st.m_u32BaudRate, 9600u);
    EXPECT_EQ(st.m_u32DataBits, 7u);
    EXPECT_EQ(st.m_strParity, "EVEN");
    EXPECT_EQ(st.m_u32StopBits, 2u);

    T_QlntUartConf stBad;
    // A failed parse is not rolled back: the baud rate and data bits read before the bad parity
    // letter stay, and the parity keeps "none".
    EXPECT_EQ(stBad.Parse("9600-8x1"), 0);
    EXPECT_EQ(stBad.m_u32BaudRate, 9600u);
    EXPECT_EQ(stBad.m_u32DataBits, 8u);
    EXPECT_EQ(stBad.m_strParity, "none");
    EXPECT_EQ(stBad.Parse("9600"), 0);
    EXPECT_EQ(stBad.m_u32BaudRate, 9600u);
    T_QlntUartConf stNoDash;
    // Text with no dash fails and leaves even the valid baud untouched (115200 stays), yet
    // "4800-8n12" fails after applying 4800.
    EXPECT_EQ(stNoDash.Parse("4800"), 0);
    EXPECT_EQ(stNoDash.m_u32BaudRate, 115200u);
    EXPECT_EQ(stNoDash.Parse("4800-8n12"), 0);
    EXPECT_EQ(stNoDash.m_u32BaudRate, 4800u);

    T_QlntUartConf stOdd;
    stOdd.m_strParity = "ODD";
    // ODD writes 'o'; an unrecognised parity such as MARK writes no letter at all, giving
    // "115200-81".
    EXPECT_EQ(stOdd.ToText(), "115200-8o1");
    stOdd.m_strParity = "MARK";
    EXPECT_EQ(stOdd.ToText(), "115200-81");
    // After Reset, the text parses back successfully.
    stOdd.Reset();
    T_QlntUartConf stBack;
    EXPECT_EQ(stBack.Parse(stOdd.ToText()), 1);

    // Each builder takes a device id and a UART index and emits one property set from the values
    // parsed above.
    EXPECT_EQ(st.GetBaudRateCmd("0a1b2c3d4e5f", "1"),
              "set 0a1b2c3d4e5f property nodes[UART:1].configuration.baud_rate 9600");
    EXPECT_EQ(st.GetDataBitsCmd("0a1b2c3d4e5f", "1"),
              "set 0a1b2c3d4e5f property nodes[UART:1].configuration.data_bits 7");
    EXPECT_EQ(st.GetStopBitsCmd("0a1b2c3d4e5f", "1"),
              "set 0a1b2c3d4e5f property nodes[UART:1].configuration.stop_bits 2");
    EXPECT_EQ(st.GetParityCmd("0a1b2c3d4e5f", "1"),
              "set 0a1b2c3d4e5f property nodes[UART:1].configuration.parity EVEN");
}

TEST(QlntSinkPower, KeysModesAndCec)
{
    CLogCapture objLog;
    T_QlntSinkPower st;
    EXPECT_EQ(st.SetByKey("sinkpower.mode", "ALL"), 1);
    EXPECT_EQ(st.m_strMode, "ALL");
    // RS-232 values arrive base64-encoded inside quotes and are stored decoded; an unknown key
    // returns 0.
    EXPECT_EQ(st.SetByKey("sinkpower.rs232.standby", "\"" + EncodeBase64("PWR OFF\r") + "\""), 1);
    EXPECT_EQ(st.m_strRs232Standby, "PWR OFF\r");
    EXPECT_EQ(st.SetByKey("sinkpower.other", "x"), 0);

    struct Case
    {
        const char* pszMode;
        size_t uCec; // requests for "ff36"
    } kCases[] = {{"", 1}, {"cec", 1}, {"X", 0}, {"rs", 0}};
    for (const Case& c : kCases)
    {
        objLog.Clear();
        T_QlntSinkPower stMode;
        stMode.m_strMode = c.pszMode;
        // Of this list only "ff36" leads to a request; with mode "" or "cec" one request is sent,
        // and with "X" or "rs" none.
        stMode.m_strCecStandby = "ff36, 0x36,12";
        stMode.PowerOff("0a0000000010");
        std::vector<std::string> vec = objLog.Requests();
        EXPECT_EQ(vec.size(), c.uCec) << c.pszMode;
        if (!vec.empty())
        {
            EXPECT_EQ(vec[0], "send 0a0000000010 cec ff36");
        }
    }

    // RS-232 power on a known device: port settings, then the escaped data on its port (without a VID
    // row, the default port of its vendor and product).
    CQlntDevice* pDevice = Listed("0a0000000011", "RQ66");
    (void)pDevice;
    objLog.Clear();
    T_QlntSinkPower stRs;
    stRs.m_strMode = "rs";
    stRs.m_strRs232Param = "9600-8n1";
    stRs.m_strRs232OneTouchPlay = "PWR ON\r";
    stRs.PowerOn("0a0000000011");
    std::vector<std::string> vec = objLog.Requests();
    // Four UART property sets, then the send; only the first and last are checked here.
    ASSERT_EQ(vec.size(), 5u);
    EXPECT_EQ(vec[0], "set 0a0000000011 property nodes[UART:1].configuration.baud_rate 9600");
    // A space is escaped with a backslash and CR becomes \x0d; the data goes to rs232 stream 1,
    // the default for this record.
    EXPECT_EQ(vec[4], "send 0a0000000011 rs232:1 PWR\\ ON\\x0d");
    objLog.Clear();
    // A parameter that fails to parse stops PowerOn entirely: no port settings and no data.
    stRs.m_strRs232Param = "9600";
    stRs.PowerOn("0a0000000011");
    EXPECT_TRUE(objLog.Requests().empty());

    Json::Value json;
    stRs.ToJson(json);
    T_QlntSinkPower stCopy;
    stCopy.FromJson(json);
    EXPECT_EQ(stCopy.m_strRs232OneTouchPlay, "PWR ON\r");
    // The JSON round trip keeps the decoded data; the command mode was never set, so "ascii" is
    // its default.
    EXPECT_EQ(stCopy.m_strRs232CmdMode, "ascii");
}

TEST(QlntVid, TableIdentityAndHdcp)
{
    // Rows are vendor:product:type with an optional UART field; CRLF endings are accepted,
    // two-field and empty lines are skipped, and a fifth field is ignored (113:2 still gets "3").
    CVid::InitFromText("103:1:TQ79\r\n103:13:TQ79\r\n200:1:TQ79:-5\n103:13\n\n113:2:RQ66:3:x\n");
    // Rows without a UART field keep a built-in index that depends on the pair: "0" for 103:1 but
    // "1" for 103:13.
    EXPECT_EQ(CVid::GetVidInfo(103, 1).GetRs232StreamId(), "0");
    EXPECT_EQ(CVid::GetVidInfo(103, 13).GetRs232StreamId(), "1");
    // A negative UART field leaves the default "1".
    EXPECT_EQ(CVid::GetVidInfo(200, 1).GetRs232StreamId(), "1");
    EXPECT_EQ(CVid::GetVidInfo(113, 2).GetRs232StreamId(), "3");
    EXPECT_EQ(CVid::GetDeviceTypeName(113, 2), "RQ66");
    EXPECT_EQ(CVid::GetDeviceTypeName(9, 9), "");
    EXPECT_EQ(CVid::GetVidInfo(103, 1).ToText(),
              "DeviceType[TQ79]:VendorID[103]-ProductID[1]-RS232StreamID[0]");
    // Empty text leaves the loaded table in place, and a missing file makes Init return false.
    CVid::InitFromText(""); // unchanged
    EXPECT_EQ(CVid::GetDeviceTypeName(103, 1), "TQ79");
    EXPECT_FALSE(CVid::Init("/nonexistent/qlntvid.conf"));

    Json::Value json;
    json["vendor_id"] = 0;
    json["product_id"] = 0;
    json["is_transmitter"] = true;
    T_QlntIdentity stTx;
    stTx.FromJson(json);
    // With vendor and product 0 the name follows the role (transmitter TQ79, receiver RQ66); with
    // 103:13 the table row gives TQ79 despite the receiver role.
    EXPECT_EQ(stTx.GetDeviceTypeName(), "TQ79");
    json["is_transmitter"] = false;
    json["is_receiver"] = true;
    T_QlntIdentity stRx;
    stRx.FromJson(json);
    EXPECT_EQ(stRx.GetDeviceTypeName(), "RQ66");
    json["vendor_id"] = 103;
    json["product_id"] = 13;
    stRx.FromJson(json);
    EXPECT_EQ(stRx.GetDeviceTypeName(), "TQ79");
    EXPECT_TRUE(stRx.HasProductId11Or13());
    EXPECT_TRUE(stRx.IsVendor103Product13());
    EXPECT_EQ(stRx.GetRs232StreamId(), "1");

    T_QlntHdcpInfo stHdcp;
    Json::Value jsonHdcp;
    jsonHdcp["hdcp_version"] = "HDCP_2_2";
    jsonHdcp["source_stable"] = true;
    stHdcp.FromJson(jsonHdcp);
    // "HDCP_2_2" maps to "hdcp22", and an unrecognised version maps to "none".
    EXPECT_EQ(stHdcp.GetHdcpText(), "hdcp22");
    EXPECT_TRUE(stHdcp.IsSourceStable());
    jsonHdcp["hdcp_version"] = "HDCP_X";
    stHdcp.FromJson(jsonHdcp);
    EXPECT_EQ(stHdcp.GetHdcpText(), "none");
    // IsHexText needs an even count of hex digits and no prefix.
    EXPECT_TRUE(IsHexText("ff36"));
    EXPECT_FALSE(IsHexText("f36"));
    EXPECT_FALSE(IsHexText("0x36"));
}

TEST(QlntRegistry, IdsAndNames)
{
    CLogCapture objLog;
    CQlntDevice* pDevice = AddQlntDevice("0a1b2c3d4e5f");
    ASSERT_NE(pDevice, nullptr);
    // Adding an existing id returns the same record, and the add is logged only once.
    EXPECT_EQ(AddQlntDevice("0a1b2c3d4e5f"), pDevice);
    EXPECT_EQ(objLog.Matching("@@@@@@Add new Qlnt device ID [0a1b2c3d4e5f]").size(), 1u);
    // Names are TYPE-ID; the lookup ignores the type text and the case of the id, but needs a dash
    // followed by exactly 12 hex digits.
    EXPECT_EQ(FindQlntDeviceByName("TQ79-0A1B2C3D4E5F"), pDevice);
    EXPECT_EQ(FindQlntDeviceByName("RQ66-0a1b2c3d4e5f"), pDevice);
    EXPECT_EQ(FindQlntDeviceByName("X-0A1B2C3D4E5F"), pDevice);
    for (const char* psz :
         {"TQ790A1B", "X-all", "ALL", "TQ79-", "", "TQ79-0A1B2C3D4E5F0", "TQ79-0A1B2C3D4E5G"})
    {
        EXPECT_EQ(FindQlntDeviceByName(psz), nullptr) << psz;
        EXPECT_EQ(AddQlntDeviceByName(psz), nullptr) << psz;
    }
    // AddQlntDevice itself takes only 12 lower-case hex digits: upper case, short, long or other
    // characters give nullptr.
    for (const char* psz : {"", "0A1B2C3D4E5F", "0a1b2c3d4e5", "0a1b2c3d4e5f0", "../etc/passw"})
        EXPECT_EQ(AddQlntDevice(psz), nullptr) << psz;
    EXPECT_EQ(FindQlntDevice("0A1B2C3D4E5F"), nullptr);
    // Through a name, an upper-case id is accepted and stored in lower case.
    EXPECT_NE(AddQlntDeviceByName("RQ66-00000000AB01"), nullptr);
    EXPECT_NE(FindQlntDevice("00000000ab01"), nullptr);

    // A model name must start with TQ79 and have more characters after it.
    EXPECT_TRUE(IsQlntModelName("TQ79SG12"));
    EXPECT_TRUE(IsQlntModelName("TQ79N8PB-1"));
    EXPECT_FALSE(IsQlntModelName("xTQ79-1"));
    EXPECT_FALSE(IsQlntModelName("TQ79"));
}

TEST(QlntRegistry, EscapeData)
{
    struct Case
    {
        std::string strIn;
        bool bHex, bCR, bLF;
        std::string strOut;
    } kCases[] = {
        {"01 2 0304", true, false, false, "\\x01\\x02\\x03\\x04"},
        {"12345", true, false, false, "\\x01\\x23\\x45"},
        {"zz 01", true, true, true, ""},
        {"0g", true, false, false, ""},
        {"a b\\c", false, true, true, "a\\ b\\\\c\\r\\n"},
        {"a\rb", false, false, false, "a\\x0db"},
        {std::string("\t\n\x7f\xff", 4), false, false, false, "\\x09\\x0a\\x7f\\xff"},
        {"", false, true, false, "\\r"},
    };
    // In hex mode the groups are split on spaces and an odd-length run gets a leading zero
    // ("12345" becomes 01 23 45); any non-hex character empties the whole result, even with the
    // CR/LF flags set. In text mode a space or a backslash is escaped with a backslash, other
    // control and high bytes become lower-case \xNN, and the flags append a literal \r and \n.
    for (const Case& c : kCases)
        EXPECT_EQ(EscapeQlntDataText(c.strIn, c.bHex, c.bCR, c.bLF), c.strOut) << c.strIn;
}

TEST(QlntRegistry, DeviceListText)
{
    // Only this test's records are listed.
    ClearQlntListedFlags();
    // With nothing listed the text is just the prefix, with no trailing space.
    EXPECT_EQ(GetQlntDeviceListText(), "devicelist is");
    Listed("0b0000000003", "TQ79")->SetConfiguredName("lobby");
    Listed("0b0000000001", "RQ66")->SetConfiguredName("0B0000000001-room");
    Listed("0b0000000002", "RQ66")->SetConfiguredName("Meeting Room");
    Listed("0b0000000004", "RQ66")->SetConfiguredName("a@b");
    Listed("0b0000000005", "RQ66")->SetConfiguredName(std::string(200, 'n'));
    // The undescribed listed record and the unlisted one (0007) must not appear in the list.
    AddQlntDevice("0b0000000006")->SetListed(true); // listed, not described
    Listed("0b0000000007", "RQ66")->SetListed(false);
    // The item for 0005 is cut to 127 characters.
    std::string strItem5 = ("RQ66-0B0000000005@@" + std::string(200, 'n')).substr(0, 127);
    // Items are sorted by id, and each is TYPE-ID@@ followed by the configured name; of these
    // names only "lobby" and the long one are shown, and the others leave the item ending in @@.
    EXPECT_EQ(GetQlntDeviceListText(),
              "devicelist is RQ66-0B0000000001@@ RQ66-0B0000000002@@ TQ79-0B0000000003@@lobby "
              "RQ66-0B0000000004@@ " +
                  strItem5);
    ClearQlntListedFlags();
    EXPECT_EQ(GetQlntDeviceListText(), "devicelist is");
}

TEST(QlntRegistry, DevicesJsonAnswers)
{
    ClearQlntListedFlags();
    std::string strJson;
    // A request whose names match nothing still returns 1, with an empty "devices" array.
    EXPECT_EQ(GetQlntDevicesJson("devices TQ79-0C0000000001", strJson), 1);
    Json::Value json;
    ASSERT_TRUE(Json::Reader().parse(strJson, json));
    EXPECT_TRUE(json["devices"].isArray());
    EXPECT_EQ(json["devices"].size(), 0u);

    Listed("0c0000000001", "TQ79", true);
    Listed("0c0000000002", "RQ66");
    AddQlntDevice("0c0000000003")->SetListed(true); // not described: status only
    // The third name has an empty type; "devices" holds only the two described records, while
    // "devices status" holds all three.
    std::string strReq = "devices TQ79-0C0000000001 RQ66-0C0000000002 -0C0000000003";
    GetQlntDevicesJson(strReq, strJson);
    ASSERT_TRUE(Json::Reader().parse(strJson, json));
    ASSERT_EQ(json["devices"].size(), 2u);
    EXPECT_EQ(json["devices"][0]["name"].asString(), "TQ79-0C0000000001");
    EXPECT_NE(strJson.find("\n   "), std::string::npos); // styled
    GetQlntDevicesStatusJson(strReq, strJson);
    ASSERT_TRUE(Json::Reader().parse(strJson, json));
    EXPECT_EQ(json["devices status"].size(), 3u);
    ClearQlntListedFlags();
}

TEST(QlntRegistry, DeviceFileOfAnEmptyRegistry)
{
    // ctest runs every test in a process of its own; a whole-binary run has records by now.
    std::string strText = QlntDevicesToJsonText();
    // A "null" entry also shows that undescribed records exist.
    if (strText.find("\"device_id\"") != std::string::npos || strText.find("null") != std::string::npos)
        GTEST_SKIP() << "registry already holds records in this process";
    // An empty registry gives an empty array followed by one newline.
    EXPECT_EQ(strText, "{\"qlntdevices\":[]}\n");
}

TEST(QlntRegistry, DeviceFileKeepsTrailingNullsForUndescribedRecords)
{
    Listed("0d0000000001", "TQ79", true);
    AddQlntDevice("0d0000000002");
    Listed("0d0000000003", "RQ66");
    std::string strText = QlntDevicesToJsonText();
    // The text holds exactly one newline, at its end.
    EXPECT_EQ(strText.find('\n'), strText.size() - 1);
    Json::Value json;
    ASSERT_TRUE(Json::Reader().parse(strText, json));
    const Json::Value& jsonList = json["qlntdevices"];
    // Described records first, in id order, then one null per undescribed record.
    std::vector<std::string> vecIds;
    Json::ArrayIndex uNulls = 0;
    for (const Json::Value& jsonElem : jsonList)
    {
        if (jsonElem.isNull())
        {
            ++uNulls;
            continue;
        }
        EXPECT_EQ(uNulls, 0u) << "an object after a null";
        vecIds.push_back(jsonElem["device_id"].asString());
    }
    EXPECT_GE(uNulls, 1u);
    auto it1 = std::find(vecIds.begin(), vecIds.end(), "0d0000000001");
    auto it3 = std::find(vecIds.begin(), vecIds.end(), "0d0000000003");
    ASSERT_NE(it1, vecIds.end());
    // 0001 and 0003 must be adjacent objects: the undescribed 0002 between them in id order is
    // written only as a null.
    ASSERT_EQ(it3, it1 + 1);
    EXPECT_EQ(std::find(vecIds.begin(), vecIds.end(), "0d0000000002"), vecIds.end());
    EXPECT_TRUE(std::is_sorted(vecIds.begin(), vecIds.end()));
}

TEST(QlntRegistry, LoadSkipsNullsAndBadIds)
{
    // The leading // line is tolerated; nulls, non-objects, and ids that are null, empty, upper
    // case, malformed or not strings are skipped. The valid records load unlisted and take their
    // name from device_type.
    LoadQlntDevicesFromJsonText(
        "// saved\n{\"qlntdevices\":[{\"device_id\":\"0e0000000001\",\"device_type\":\"TQ79\"},"
        "null,{\"device_id\":null},{\"device_id\":\"\"},{\"device_id\":\"0E0000000002\"},"
        "{\"device_id\":\"x-all\"},{\"device_id\":{}},7,"
        "{\"device_id\":\"0e0000000003\",\"device_type\":\"RQ66\"}]}");
    ASSERT_NE(FindQlntDevice("0e0000000001"), nullptr);
    EXPECT_EQ(FindQlntDevice("0e0000000001")->GetDeviceName(), "TQ79-0E0000000001");
    EXPECT_FALSE(FindQlntDevice("0e0000000001")->IsListed());
    EXPECT_NE(FindQlntDevice("0e0000000003"), nullptr);
    EXPECT_EQ(FindQlntDevice("0e0000000002"), nullptr);
    // Text that does not parse loads nothing; a top level that is not an object is just ignored.
    LoadQlntDevicesFromJsonText("{\"qlntdevices\":[{\"device_id\":\"0e0000000004\"}"); // does not parse
    EXPECT_EQ(FindQlntDevice("0e0000000004"), nullptr);
    LoadQlntDevicesFromJsonText("[1,2]");
}

TEST(QlntRegistry, FlushRunsTheSetsInOrderEachMemberOnce)
{
    CLogCapture objLog;
    CQlntDevice* pTx = Listed("0f0000000001", "TQ79", true);
    std::vector<CQlntDevice*> vecRx;
    for (const char* psz : {"0f0000000013", "0f0000000012", "0f0000000011"})
    {
        CQlntDevice* pRx = Listed(psz, "RQ66");
        pRx->SetVideoSource("0f0000000001");
        pRx->SetHdmiAudioSource("0f0000000001");
        vecRx.push_back(pRx);
    }
    // A "matrix set" of one transmitter and three receivers, all signals.
    for (CQlntDevice* pRx : vecRx)
    {
        // Each queue call is repeated once per receiver, yet every transmitter start appears once:
        // the sets hold each member a single time.
        QueueQlntVideoStart(pTx);
        QueueQlntHdmiAudioStart(pTx);
        QueueQlntAudioStart(pTx);
        QueueQlntUsbSource(pTx);
        QueueQlntReceiverAllJoins(pRx);
        QueueQlntUsbPair(pRx);
    }
    // A null device is ignored when queued.
    QueueQlntVideoStart(nullptr);
    FlushQlntDeviceActions();
    // All starts come first, then the video joins, then the HDMI audio joins, then AUDIO leaves
    // for receivers with no audio source set; receivers keep their queue order (13, 12, 11), not
    // id order. The USB queues produce no request for these records.
    std::vector<std::string> vecWant = {
        "start 0f0000000001:HDMI:0",
        "start 0f0000000001:HDMI_AUDIO:0",
        "start 0f0000000001:AUDIO:0",
        // A receiver's first join also brings its video settings.
        "set 0f0000000013 video fastswitch size 1920 1080 fps 60",
        "join 0f0000000001:HDMI:0 0f0000000013:HDMI:0",
        "set 0f0000000012 video fastswitch size 1920 1080 fps 60",
        "join 0f0000000001:HDMI:0 0f0000000012:HDMI:0",
        "set 0f0000000011 video fastswitch size 1920 1080 fps 60",
        "join 0f0000000001:HDMI:0 0f0000000011:HDMI:0",
        "join 0f0000000001:HDMI_AUDIO:0 0f0000000013:HDMI_AUDIO:0",
        "join 0f0000000001:HDMI_AUDIO:0 0f0000000012:HDMI_AUDIO:0",
        "join 0f0000000001:HDMI_AUDIO:0 0f0000000011:HDMI_AUDIO:0",
        "leave 0f0000000013:AUDIO:0",
        "leave 0f0000000012:AUDIO:0",
        "leave 0f0000000011:AUDIO:0",
    };
    EXPECT_EQ(objLog.Requests(), vecWant);
    objLog.Clear();
    // Flushing empties the sets, so a second flush sends nothing.
    FlushQlntDeviceActions(); // the sets are empty now
    EXPECT_TRUE(objLog.Requests().empty());
}

TEST(QlntRegistry, PreviewCountAndRate)
{
    ClearQlntListedFlags();
    CQlntDevice* pTx1 = Listed("100000000001", "TQ79", true);
    CQlntDevice* pTx2 = Listed("100000000002", "TQ79", true);
    Listed("100000000003", "RQ66");
    pTx2->SetPreviewEnabled(false);
    // Only listed transmitters with preview enabled are counted.
    EXPECT_EQ(CountListedQlntPreviewTransmitters(), 1u);
    SetQlntTransmittersPreviewFps(2.5f);
    EXPECT_EQ(pTx1->GetThumbnailFps(), 2.5f);
    // The rate reaches the transmitters; the receiver keeps 0.
    EXPECT_EQ(FindQlntDevice("100000000003")->GetThumbnailFps(), 0.0f);
    ClearQlntListedFlags();
    EXPECT_EQ(CountListedQlntPreviewTransmitters(), 0u);
}

TEST(QlntConf, LoadSetAndFile)
{
    std::string strDir = TempDir();
    ASSERT_FALSE(strDir.empty());
    // A missing file returns false and leaves preview_fps at 0.
    EXPECT_FALSE(QlntConfLoad(strDir + "qlntconf.json"));
    EXPECT_EQ(GetQlntConf().preview_fps, 0);
    WriteFile(strDir + "qlntconf.json", "{\"preview_fps\":15}");
    EXPECT_TRUE(QlntConfLoad(strDir + "qlntconf.json"));
    EXPECT_EQ(GetQlntConf().preview_fps, 15);
    WriteFile(strDir + "bad.json", "{\"preview_fps\":");
    // A file that fails to parse returns false and keeps the values loaded before.
    EXPECT_FALSE(QlntConfLoad(strDir + "bad.json"));
    EXPECT_EQ(GetQlntConf().preview_fps, 15);

    WriteFile(strDir + "other.json", "{\"other\":1}");
    // This file has no preview_fps key but still loads, and later sets are written back to this
    // last loaded path.
    EXPECT_TRUE(QlntConfLoad(strDir + "other.json"));
    // Writes go through the delayed file-write timer, which must be running for the file to
    // change.
    CFileWriteTimer::Start();
    EXPECT_EQ(QlntConfSet("preview_fps", "10"), 1);
    EXPECT_EQ(GetQlntConf().preview_fps, 10);
    EXPECT_EQ(QlntConfToJson(), "{\"preview_fps\":10}\n");
    // After 1.5 s the file must still be unchanged; it is then polled for up to 10 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(ReadFile(strDir + "other.json"), "{\"other\":1}"); // not before its delay
    bool bWritten = false;
    for (int i = 0; i < 100 && !bWritten; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bWritten = ReadFile(strDir + "other.json") == "{\"preview_fps\":10}\n";
    }
    EXPECT_TRUE(bWritten);
    // A non-numeric value still returns 1 and sets the rate to 0; an unknown key also returns 1
    // and changes nothing.
    EXPECT_EQ(QlntConfSet("preview_fps", "abc"), 1);
    EXPECT_EQ(GetQlntConf().preview_fps, 0);
    EXPECT_EQ(QlntConfSet("other", "5"), 1);
    EXPECT_EQ(GetQlntConf().preview_fps, 0);
    // FlushAll writes the pending file at once; the saved file holds only preview_fps, and the old
    // "other" key is gone.
    CFileWriteTimer::FlushAll();
    EXPECT_EQ(ReadFile(strDir + "other.json"), "{\"preview_fps\":0}\n");
    std::string strCmd = "rm -rf '" + strDir + "'";
    EXPECT_EQ(system(strCmd.c_str()), 0);
}
