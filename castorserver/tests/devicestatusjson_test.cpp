// Device information and status JSON texts: merging both paths' answers, true names and aliases, the
// "unknown" gateway, and the indented text with CR LF and tabs.
#include "devicestatusjson.h"
#include "registry_fixture.h"

namespace
{
// Gives each test one online transmitter with alias "lobby" and one online receiver without an
// alias.
class DeviceStatusJsonTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        // The base setup runs first so the registry exists before MakeDevice adds the two devices.
        RegistryTest::SetUp();
        m_strTx = NewName("TQ31");
        m_strRx = NewName("RQ38");
        // Builds the expected true name by the TQ31:ENC rule: "TQ31" is four characters, so
        // substr(4) keeps the hyphen and MAC, and "ENC" is put in front.
        m_strTxTrue = "ENC" + m_strTx.substr(4);
        MakeDevice(m_strTx, true, "lobby");
        MakeDevice(m_strRx, true);
    }

    std::string m_strTx;
    std::string m_strRx;
    std::string m_strTxTrue;
};
} // namespace

// The "0bc" before the legacy JSON is skipped. Legacy entries come before the other answer's,
// names become true names with their aliases added, and a gateway of "unknown" becomes empty in
// this path. Keys come out sorted, indented by tabs with CR LF, right after the prefix.
TEST_F(DeviceStatusJsonTest, MergesLegacyFirstWithTrueNamesAndAliases)
{
    std::string strLegacy =
        "0bc{\"devices\":[{\"name\":\"lobby\",\"gateway\":\"unknown\"},{\"name\":\"NOSUCH-1\","
        "\"gateway\":\"10.0.0.1\"}]}";
    std::string strChip = "{\"devices\":[{\"name\":\"" + m_strRx + "\",\"ip\":\"10.0.0.6\"}]}";
    std::string strReply = "unchanged";
    // The alias "lobby" resolves to the transmitter. NOSUCH-1 matches no device, so it keeps its
    // name and gets an empty alias.
    ASSERT_TRUE(GetDevicesJsonInfo(strLegacy, strChip, strReply, "device info:", "devices"));
    std::string strExpected = "device info:{\r\n"
                              "\t\"devices\" : [\r\n"
                              "\t\t{\r\n"
                              "\t\t\t\"aliasname\" : \"lobby\",\r\n"
                              "\t\t\t\"gateway\" : \"\",\r\n"
                              "\t\t\t\"name\" : \"" +
                              m_strTxTrue +
                              "\"\r\n"
                              "\t\t},\r\n"
                              "\t\t{\r\n"
                              "\t\t\t\"aliasname\" : \"\",\r\n"
                              "\t\t\t\"gateway\" : \"10.0.0.1\",\r\n"
                              "\t\t\t\"name\" : \"NOSUCH-1\"\r\n"
                              "\t\t},\r\n"
                              "\t\t{\r\n"
                              "\t\t\t\"aliasname\" : \"\",\r\n"
                              "\t\t\t\"ip\" : \"10.0.0.6\",\r\n"
                              "\t\t\t\"name\" : \"DEC" +
                              m_strRx.substr(4) +
                              "\"\r\n"
                              "\t\t}\r\n"
                              "\t]\r\n"
                              "}\r\n";
    EXPECT_EQ(strExpected, strReply);
}

// When neither answer parses, the call fails and the reply keeps its earlier text.
TEST_F(DeviceStatusJsonTest, AnswersWithoutUsableJson)
{
    std::string strReply = "unchanged";
    EXPECT_FALSE(GetDevicesJsonInfo("no json here", "", strReply, "p:", "devices"));
    EXPECT_FALSE(GetDevicesJsonInfo("{\"devices\":[", "{broken", strReply, "p:", "devices"));
    EXPECT_EQ("unchanged", strReply);

    // A parsable answer without the array still counts: the key shows null.
    ASSERT_TRUE(GetDevicesJsonInfo("{\"other\":1}", "", strReply, "p:", "devices"));
    // A parsable answer without the array still yields a reply, with the requested key set to
    // null.
    EXPECT_EQ("p:{\r\n\t\"devices\" : null\r\n}\r\n", strReply);
}

// Arrays nested 2000 deep must be rejected as unparsable by both functions, with their outputs
// untouched, instead of ending the process.
TEST_F(DeviceStatusJsonTest, DeeplyNestedAnswersFailWithoutEndingTheServer)
{
    std::string strNested = std::string(2000, '[') + std::string(2000, ']');
    std::string strReply = "unchanged";
    EXPECT_FALSE(GetDevicesJsonInfo("{\"devices\":" + strNested + "}", "", strReply, "p:", "devices"));
    EXPECT_EQ("unchanged", strReply);
    std::string strOut = "unchanged";
    EXPECT_FALSE(ConvertDeviceStatusJson("status {\"devices status\":" + strNested + "}", strOut, "p:"));
    EXPECT_EQ("unchanged", strOut);
    // The other answer still counts.
    EXPECT_TRUE(GetDevicesJsonInfo(strNested, "{\"devices\":[]}", strReply, "p:", "devices"));
}

// objMerged accumulates across calls, so the second call's five elements follow the first one's,
// giving six.
TEST_F(DeviceStatusJsonTest, EmptyElementsLeaveNullsAndOddElementsStay)
{
    Json::Value objMerged;
    EXPECT_TRUE(MergeDevicesJson("{\"devices\":[{\"name\":\"" + m_strTx + "\"}]}", "devices", objMerged));
    EXPECT_TRUE(
        MergeDevicesJson("{\"devices\":[null,{},[],\"text\",{\"name\":{\"x\":1}}]}", "devices", objMerged));
    ASSERT_EQ(6u, objMerged["devices"].size());
    EXPECT_EQ(m_strTxTrue, objMerged["devices"][0]["name"].asString());
    // null, an empty object and an empty array all end up as null entries. A plain string stays as
    // it is, and an object whose name is not a string gets an empty alias.
    EXPECT_TRUE(objMerged["devices"][1].isNull());
    EXPECT_TRUE(objMerged["devices"][2].isNull());
    EXPECT_TRUE(objMerged["devices"][3].isNull());
    EXPECT_EQ("text", objMerged["devices"][4].asString());
    EXPECT_EQ("", objMerged["devices"][5]["aliasname"].asString());
    // A key holding an object instead of an array still succeeds but adds nothing, leaving the
    // count at six.
    EXPECT_TRUE(MergeDevicesJson("{\"devices\":{\"name\":1}}", "devices", objMerged))
        << "not an array: nothing";
    EXPECT_EQ(6u, objMerged["devices"].size());
}

// Unlike the info path, the status report keeps "unknown" as the gateway, and a CR LF follows the
// prefix before the JSON.
TEST_F(DeviceStatusJsonTest, StatusReportKeepsUnknownGateway)
{
    std::string strReport = "{\"devices status\":[{\"name\":\"" + m_strTx + "\",\"gateway\":\"unknown\"}]}\n";
    std::string strOut;
    ASSERT_TRUE(ConvertDeviceStatusJson(strReport, strOut, "notify device status:"));
    EXPECT_EQ("notify device status:\r\n{\r\n"
              "\t\"devices status\" : [\r\n"
              "\t\t{\r\n"
              "\t\t\t\"aliasname\" : \"lobby\",\r\n"
              "\t\t\t\"gateway\" : \"unknown\",\r\n"
              "\t\t\t\"name\" : \"" +
                  m_strTxTrue +
                  "\"\r\n"
                  "\t\t}\r\n"
                  "\t]\r\n"
                  "}\r\n",
              strOut);
    std::string strUntouched = "unchanged";
    // Text without JSON, or with truncated JSON, fails and leaves the output as it was.
    EXPECT_FALSE(ConvertDeviceStatusJson("device status report", strUntouched, "p:"));
    EXPECT_FALSE(ConvertDeviceStatusJson("x {\"a\":", strUntouched, "p:"));
    EXPECT_EQ("unchanged", strUntouched);
    // Any parsable object is accepted: its own keys stay and a null "devices status" is added.
    ASSERT_TRUE(ConvertDeviceStatusJson("{\"a\":\"b\"}", strOut, "p:"));
    EXPECT_EQ("p:\r\n{\r\n\t\"a\" : \"b\",\r\n\t\"devices status\" : null\r\n}\r\n", strOut);
}
