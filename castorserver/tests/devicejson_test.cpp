// Device JSON and XML forms: SystemConfig.json round trips, project import, the SystemConfig.qzo items
// and the web form text, byte for byte.
#include <tinyxml2.h>

#include "device_json.h"
#include "devicelist.h"
#include "devicenames.h"
#include "registry_fixture.h"

namespace
{
// Frame-rate source for SetDevicePreviewSource. With 0, the TQ79 web form gives a still image
// under Eth1's address; FpsFive switches it to StreamUrl's address.
SInt32 FpsZero()
{
    return 0;
}
SInt32 FpsFive()
{
    return 5;
}
std::string Eth1()
{
    return "10.1.1.1";
}
// Stream address for a device name, which the web form uses once the frame rate is above zero.
std::string StreamUrl(const std::string& i_strDevName)
{
    return "http://10.1.1.1:8088/preview/" + i_strDevName;
}

// Adds CRLF after every line, the last one included, to match the line ends of the web-form text.
// For example, {"[", "]"} gives "[\r\n]\r\n".
std::string Lines(std::initializer_list<const char*> i_listLines)
{
    std::string strText;
    for (const char* pszLine : i_listLines)
    {
        strText += pszLine;
        strText += "\r\n";
    }
    return strText;
}

class DeviceJsonTest : public RegistryTest
{
  protected:
    // The base setup runs first, and then every test starts with the FpsZero source.
    void SetUp() override
    {
        RegistryTest::SetUp();
        SetDevicePreviewSource({FpsZero, Eth1, StreamUrl});
    }
    // Clears all three callbacks so that no later test sees these functions.
    void TearDown() override { SetDevicePreviewSource({nullptr, nullptr, nullptr}); }

    // FastWriter puts the whole value on one line and ends it with a newline, which is why the
    // expected text ends in "\n".
    static std::string WriteSystemText()
    {
        Json::Value objRoot;
        WriteDevicesJson(objRoot["devicelist"]);
        Json::FastWriter objWriter;
        return objWriter.write(objRoot);
    }
};

// SystemConfig.json as the fast writer writes it: keys sorted, records in key order.
const char* const s_pszSystemText =
    R"({"devicelist":[)"
    R"({"CRenable":false,"SRenable":false,"aliasName":"Lobby","audio2TxName":"","audioTxName":"TQ31-0000000A0001",)"
    R"("devName":"RQ38-0000000A0002","deviceType":"Receiver","group":[{"name":"ungrouped","sequence":0}],)"
    R"("infrared2mode":"api","infraredTxName":"","online":false,"pos":{"m":2,"n":2,"x":2,"y":1},)"
    R"("preview_enable":"y","rxstatus":1,"sequence":0,"serial2mode":"null","serialTxName":"",)"
    R"("trueName":"DEC-0000000A0002","txName":"TQ31-0000000A0001","usbTxName":"",)"
    R"("videoTxName":"TQ31-0000000A0001"},)"
    R"({"CRenable":false,"SRenable":true,"aliasName":"Camera 1","devName":"TQ31-0000000A0001",)"
    R"("deviceType":"Transmitter","group":[{"name":"stage","sequence":3}],"infrared2mode":"null","online":false,)"
    R"("preview_enable":"n","rxstatus":1,"sequence":7,"serial2mode":"null","trueName":"ENC-0000000A0001"},)"
    R"({"CRenable":true,"SRenable":false,"aliasName":"","devName":"TQ31-0000000A0007","deviceType":"Transmitter",)"
    R"("group":[{"name":"stage","sequence":3},{"name":"hall","sequence":1}],"infrared2mode":"null",)"
    R"("nameoverlap":true,"online":false,"parentdevice":"TQ31-0000000A0001","preview_enable":"y",)"
    R"("previewurl":"http://0.0.0.0/logo.jpg","rxstatus":1,"sequence":2,"serial2mode":"single TQ31-0000000A0001",)"
    R"("trueName":"ENC-0000000A0007"},)"
    R"({"CRenable":false,"SRenable":false,"aliasName":"TQ527-0000000A0003","devName":"TQ527-0000000A0003",)"
    R"("deviceType":"HTX","group":[{"name":"ungrouped","sequence":0}],"infrared2mode":"null","online":false,)"
    R"("preview_enable":"y","rxstatus":1,"sequence":0,"serial2mode":"null","trueName":"TQ527-0000000A0003",)"
    R"("txinfo":[{"name":"TQ527Y-0000000A0005"},{"name":"TQ527M-0000000A0004"}]}]})"
    "\n";

TEST_F(DeviceJsonTest, SystemJsonRoundTrip)
{
    // Reading and then writing gives the same bytes, so every field survives. This includes the
    // two-group list, the parent, the source fields that only the receiver record writes, and the
    // txinfo order of the TQ527 record, with the Y part before the M part.
    ParseSystemDevsJson(ParseJsonText(s_pszSystemText)["devicelist"]);
    EXPECT_EQ(s_pszSystemText, WriteSystemText());
    // The same bytes from the copies, written one record at a time.
    std::string strStreamed = "{\"devicelist\":";
    // AppendDevicesJson writes only the array, so the test supplies the key, the closing brace and
    // the newline that FastWriter adds.
    AppendDevicesJson(CopyDeviceForms(), strStreamed);
    EXPECT_EQ(s_pszSystemText, strStreamed + "}\n");

    // Changed records are restored by reading the text again.
    CDevice* pRx = FindDevice("RQ38-0000000A0002");
    ASSERT_NE(nullptr, pRx);
    // Alias, sources, wall position and SRenable are all changed. Parsing the same text again
    // restores every one of them, so a parse overwrites the fields of a record that already
    // exists.
    pRx->SetAliasName("");
    pRx->SetTxName("", 4);
    pRx->ResetWallPos();
    FindDevice("TQ31-0000000A0001")->SetSRenable(false);
    ParseSystemDevsJson(ParseJsonText(s_pszSystemText)["devicelist"]);
    EXPECT_EQ(s_pszSystemText, WriteSystemText());
}

TEST_F(DeviceJsonTest, SystemObjectNamesKindAndSources)
{
    // Entry by entry: a wrong stored trueName; a record named only by a DEC true name; a source
    // that is not a plain name, without and then with rxstatus; an MQ31 name claiming to be a
    // transmitter; a bare number, which makes no record; and members of the wrong JSON type.
    std::string strText =
        R"([{"devName":"TQ31-0000000A0101","trueName":"WRONG-0000000A0101"},)"
        R"({"trueName":"DEC-0000000A0102","txName":"TQ31-0000000A0101"},)"
        R"({"trueName":"DEC-0000000A0103","txName":"a;b"},)"
        R"({"trueName":"DEC-0000000A0104","txName":"a;b","rxstatus":1},)"
        R"({"devName":"MQ31-0000000A0105","deviceType":"Transmitter"},)"
        R"(7,{"devName":"TQ31-0000000A0106","pos":"x","sequence":"abc","group":5,"txinfo":3}])";
    ParseSystemDevsJson(ParseJsonText(strText));

    // The stored "WRONG-" true name is ignored. The true name is derived from devName, "ENC-" plus
    // the mac.
    EXPECT_EQ("ENC-0000000A0101", FindDevice("TQ31-0000000A0101")->GetTrueName());
    // With no devName, the record is keyed under the name derived back from its DEC true name,
    // "RQ38-" plus the mac.
    CDevice* pRx = FindDevice("RQ38-0000000A0102");
    ASSERT_NE(nullptr, pRx);
    EXPECT_EQ("DEC-0000000A0102", pRx->GetTrueName());
    // A single txName fills all six sources.
    for (const std::string& strSource :
         {pRx->GetVideoTxName(), pRx->GetAudioTxName(), pRx->GetAudio2TxName(), pRx->GetUsbTxName(),
          pRx->GetInfraredTxName(), pRx->GetSerialTxName()})
    {
        EXPECT_EQ("TQ31-0000000A0101", strSource);
    }
    // "a;b" is not a plain name. Without an rxstatus member the record gets status 3, while an
    // explicit 1 is kept even though the txName is the same.
    EXPECT_EQ(3, FindDevice("RQ38-0000000A0103")->GetRxStatus());
    EXPECT_EQ(1, FindDevice("RQ38-0000000A0104")->GetRxStatus());
    // The kind follows the MQ31 prefix, not the "Transmitter" deviceType member.
    EXPECT_EQ(DEV_TYPE_MRX, FindDevice("MQ31-0000000A0105")->GetDevType());

    // Members of the wrong JSON type read as absent.
    CDevice* pOdd = FindDevice("TQ31-0000000A0106");
    ASSERT_NE(nullptr, pOdd);
    EXPECT_FALSE(pOdd->GetWallPos().IsSet());
    // The sequence "abc" reads as 0, the pos "x" leaves the wall position unset, and the group 5
    // leaves the default group.
    EXPECT_EQ(0u, pOdd->GetSequence());
    ASSERT_EQ(1u, pOdd->GetGroups().size());
    EXPECT_EQ("ungrouped", pOdd->GetGroups()[0].GetName());
    // The record's default "ungrouped" group does not create an entry that LookupGroup finds.
    CGroup objGroup;
    EXPECT_FALSE(LookupGroup("ungrouped", objGroup));
}

TEST_F(DeviceJsonTest, StoredDeviceKeepsItsRecordWhenAnotherRecordsAliasIsItsName)
{
    // The first device's alias is the second's device name: each is read into a record of its own.
    const std::string strFirst = NewName("RQ38");
    const std::string strSecond = NewName("RQ38");
    ParseSystemDevsJson(ParseJsonText(R"([{"devName":")" + strFirst + R"(","aliasName":")" + strSecond +
                                      R"("},{"devName":")" + strSecond + R"(","aliasName":"wall1"}])"));

    // The records are fetched by key and compared, so a parse that merged the two into one record
    // would fail the ASSERT_NE.
    CDevice* pFirst = FindDeviceByKey(strFirst);
    CDevice* pSecond = FindDeviceByKey(strSecond);
    ASSERT_NE(nullptr, pFirst);
    ASSERT_NE(nullptr, pSecond);
    ASSERT_NE(pFirst, pSecond);
    EXPECT_EQ(strFirst, pFirst->GetDevName());
    EXPECT_EQ(strSecond, pFirst->GetAliasName());
    EXPECT_EQ(strSecond, pSecond->GetDevName());
    EXPECT_EQ("wall1", pSecond->GetAliasName());
    // A name is first the device name of the record stored under it.
    for (const std::string& strName : {strFirst, TrueNameFromDevName(strFirst)})
    {
        EXPECT_EQ(pFirst, FindDevice(strName)) << strName;
    }
    // strSecond is also pFirst's alias, and pFirst comes earlier in key order, yet the name
    // resolves to pSecond.
    for (const std::string& strName : {strSecond, TrueNameFromDevName(strSecond), std::string("wall1")})
    {
        EXPECT_EQ(pSecond, FindDevice(strName)) << strName;
    }

    // A device list of the second device brings its own record online and makes no other.
    const size_t uRecords = DeviceCount();
    EXPECT_TRUE(AddOnlineDevice(strSecond));
    EXPECT_EQ(uRecords, DeviceCount());
    EXPECT_TRUE(pSecond->IsOnline());
    EXPECT_FALSE(pFirst->IsOnline());
}

TEST_F(DeviceJsonTest, RenamedRecordIsFoundByEachOfItsNames)
{
    const std::string strSecond = NewName("RQ38");
    CDevice* pRecord = MakeDevice(strSecond, true, "wall1");
    ASSERT_NE(nullptr, pRecord);
    for (const std::string& strName : {strSecond, pRecord->GetTrueName(), std::string("wall1")})
    {
        EXPECT_EQ(pRecord, FindDevice(strName)) << strName;
    }

    // Later renames keep the indexes with it.
    pRecord->SetAliasName("wall2");
    EXPECT_EQ(nullptr, FindDevice("wall1"));
    EXPECT_EQ(pRecord, FindDevice("wall2"));
    const std::string strThird = NewName("RQ38");
    // SetDevName re-keys the record under the new name and under the true name derived from it.
    pRecord->SetDevName(strThird);
    EXPECT_EQ(pRecord, FindDevice(strThird));
    EXPECT_EQ(pRecord, FindDevice(TrueNameFromDevName(strThird)));
    // The names it no longer carries find nothing.
    EXPECT_EQ(nullptr, FindDevice(strSecond));
    EXPECT_EQ(nullptr, FindDevice(TrueNameFromDevName(strSecond)));
}

TEST_F(DeviceJsonTest, MultiviewWindowListIsWrittenAsEmptySource)
{
    CDevice* pMrx = MakeDevice(NewName("MQ31"));
    CDevice* pTx = MakeDevice(NewName("TQ31"));
    // A multiview source can carry a window layout after a colon. With mode 1, such a source is
    // written as an empty txName. With mode 0, a plain source is written as the transmitter's true
    // name, and devName and rxstatus are left out.
    pMrx->SetTxName(pTx->GetDevName() + ":0_0_960_540:fit", 4);
    Json::Value objFull;
    pMrx->ToJson(objFull, 1);
    EXPECT_EQ("", objFull["txName"].asString());
    pMrx->SetTxName(pTx->GetDevName(), 1);
    Json::Value objShort;
    pMrx->ToJson(objShort, 0);
    EXPECT_EQ(pTx->GetTrueName(), objShort["txName"].asString());
    EXPECT_FALSE(objShort.isMember("devName"));
    EXPECT_FALSE(objShort.isMember("rxstatus"));
}

TEST_F(DeviceJsonTest, RemovedRecordsAreNotWritten)
{
    MakeDevice(NewName("TQ31"));
    // The middle of three records is removed, and the array holds only the other two. The return
    // value is 1 here.
    MakeDevice(NewName("TQ31"))->FlagRemoved();
    MakeDevice(NewName("TQ31"));
    Json::Value objArray;
    EXPECT_EQ(1, WriteDevicesJson(objArray));
    EXPECT_EQ(2u, objArray.size());
}

TEST_F(DeviceJsonTest, ProjectImport)
{
    // The project form uses members prefixed with @. The second record is virtual with its preview
    // disabled, and the TX list ends in a name that is not plain. The last hostname is not plain
    // and makes no record.
    std::string strText = R"([{"@hostname":"TQ31-0000000A0201","@name":"Stage","@sequence":" 12abc",)"
                          R"("group":[{"@name":"front","@sequence":"5"}]},)"
                          R"({"@hostname":"TQ31-0000000A0202","@parentdevice":"TQ31-0000000A0201",)"
                          R"("@preview_enable":"n","@nameoverlap":"false"},)"
                          R"({"@hostname":"TQ527-0000000A0203","TX":[{"@name":"TQ527Y-0000000A0205"},)"
                          R"({"@name":"TQ527M-0000000A0204"},{"@name":"TQ527M-00;reboot"}]},)"
                          R"({"@hostname":"TQ31-00;reboot"}])";
    ParseProjectDevsJson(ParseJsonText(strText));

    CDevice* pStage = FindDevice("Stage");
    ASSERT_NE(nullptr, pStage);
    // The sequence " 12abc" reads as 12: the leading space is skipped and the trailing letters are
    // ignored.
    EXPECT_EQ(12u, pStage->GetSequence());
    EXPECT_TRUE(pStage->GetPreviewEnable());
    EXPECT_EQ("front", pStage->GetGroups()[0].GetName());
    EXPECT_EQ(5, pStage->GetGroups()[0].GetSequence());

    CDevice* pVirtual = FindDevice("TQ31-0000000A0202");
    EXPECT_EQ("http://0.0.0.0/logo.jpg", pVirtual->GetPreviewUrl());
    EXPECT_FALSE(pVirtual->GetNameOverlap());
    EXPECT_FALSE(pVirtual->GetPreviewEnable());

    CDevice* pHtx = FindDevice("TQ527-0000000A0203");
    // The TX list gives Y before M, yet M becomes the primary part and Y the secondary part. The
    // roles follow the names, not the order, and the third entry takes neither role.
    EXPECT_EQ("TQ527M-0000000A0204", pHtx->GetPrimarySubTxName());
    EXPECT_EQ("TQ527Y-0000000A0205", pHtx->GetSecondarySubTxName());
    EXPECT_EQ(nullptr, FindDevice("TQ31-00;reboot"));

    // Importing the hostname of a removed record again clears its removed flag.
    pStage->FlagRemoved();
    ParseProjectDevsJson(ParseJsonText(R"([{"@hostname":"TQ31-0000000A0201"}])"));
    EXPECT_FALSE(pStage->IsRemoved());
}

TEST_F(DeviceJsonTest, ProjectDeviceKeepsItsRecordWhenAnotherRecordsAliasIsItsName)
{
    // The first record's alias is the name of a device the project brings: that device gets a record of
    // its own, and the first record keeps its names and fields.
    const std::string strFirst = NewName("RQ38");
    const std::string strSecond = NewName("RQ38");
    CDevice* pFirst = MakeDevice(strFirst, true, strSecond);
    ASSERT_NE(nullptr, pFirst);
    ParseProjectDevsJson(
        ParseJsonText(R"([{"@hostname":")" + strSecond + R"(","@name":"wall1","@sequence":"4"}])"));

    CDevice* pSecond = FindDeviceByKey(strSecond);
    ASSERT_NE(nullptr, pSecond);
    ASSERT_NE(pFirst, pSecond);
    EXPECT_EQ(strSecond, pSecond->GetDevName());
    EXPECT_EQ("wall1", pSecond->GetAliasName());
    EXPECT_EQ(4u, pSecond->GetSequence());
    EXPECT_EQ(pFirst, FindDeviceByKey(strFirst));
    EXPECT_EQ(strFirst, pFirst->GetDevName());
    EXPECT_EQ(strSecond, pFirst->GetAliasName());
    // pFirst's sequence stays 0, so the project's "@sequence" of 4 went only to the record for
    // strSecond.
    EXPECT_EQ(0u, pFirst->GetSequence());
    // Each name reaches its own device first.
    EXPECT_EQ(pSecond, FindDevice(strSecond));
    EXPECT_EQ(pSecond, FindDevice("wall1"));
    EXPECT_EQ(pFirst, FindDevice(strFirst));
}

TEST_F(DeviceJsonTest, EmptyWebFormText)
{
    // With no records, the web text is CRLF followed by "{}", not an empty array.
    EXPECT_EQ("\r\n{}", GetDevicesJsonString());
}

TEST_F(DeviceJsonTest, WebFormTextByteForByte)
{
    // The RQ38 key sorts before the TQ31 key, so the receiver is written first, and the removed
    // record is left out. Members come in sorted order without devName. The receiver's txName is
    // written as the source's true name.
    CDevice* pTx = MakeDevice("TQ31-0000000B0002", true, "Cam");
    pTx->SetIp("192.168.1.10");
    CDevice* pRx = MakeDevice("RQ38-0000000B0001", true);
    pRx->SetIp("192.168.1.20");
    pRx->SetTxName("TQ31-0000000B0002", 1);
    MakeDevice(NewName("TQ31"))->FlagRemoved();

    std::string strExpected = Lines({
        "[",
        "\t{",
        "\t\t\"aliasName\" : \"\",",
        "\t\t\"deviceType\" : \"Receiver\",",
        "\t\t\"group\" : [",
        "\t\t\t{",
        "\t\t\t\t\"name\" : \"ungrouped\",",
        "\t\t\t\t\"sequence\" : 0",
        "\t\t\t}",
        "\t\t],",
        "\t\t\"ip\" : \"192.168.1.20\",",
        "\t\t\"online\" : true,",
        "\t\t\"sequence\" : 0,",
        "\t\t\"trueName\" : \"DEC-0000000B0001\",",
        "\t\t\"txName\" : \"ENC-0000000B0002\"",
        "\t},",
        "\t{",
        "\t\t\"aliasName\" : \"Cam\",",
        "\t\t\"deviceType\" : \"Transmitter\",",
        "\t\t\"group\" : [",
        "\t\t\t{",
        "\t\t\t\t\"name\" : \"ungrouped\",",
        "\t\t\t\t\"sequence\" : 0",
        "\t\t\t}",
        "\t\t],",
        "\t\t\"ip\" : \"192.168.1.10\",",
        "\t\t\"online\" : true,",
        "\t\t\"sequence\" : 0,",
        "\t\t\"trueName\" : \"ENC-0000000B0002\"",
        "\t}",
        "]",
    });
    EXPECT_EQ(strExpected, GetDevicesJsonString());
}

TEST_F(DeviceJsonTest, WebFormPreviewAddresses)
{
    // With frame rate 0, this TQ79 record gets a still image under Eth1's address and a
    // nameoverlap of true, and both are checked as JSON values.
    CDevice* pQlnt = MakeDevice(NewName("TQ79"));
    Json::Value objWeb;
    pQlnt->ToWebJson(objWeb);
    EXPECT_EQ("http://10.1.1.1/customization/previewImage.jpg", objWeb["previewurl"].asString());
    EXPECT_EQ(Json::Value(true), objWeb["nameoverlap"]); // a JSON boolean, not a number

    // At frame rate 5, the preview address is the stream address for the device name, and
    // nameoverlap turns false.
    SetDevicePreviewSource({FpsFive, Eth1, StreamUrl});
    objWeb = Json::Value();
    pQlnt->ToWebJson(objWeb);
    EXPECT_EQ(StreamUrl(pQlnt->GetDevName()), objWeb["previewurl"].asString());
    EXPECT_EQ(Json::Value(false), objWeb["nameoverlap"]);

    // A stored address takes the device's ip; a disabled preview shows the shared picture.
    CDevice* pTx = MakeDevice(NewName("TQ31"));
    pTx->SetIp("192.168.1.30");
    Json::Value objProject;
    objProject["@previewurl"] = "http://0.0.0.0/stream.jpg";
    objProject["@nameoverlap"] = "true";
    pTx->ParseProjectJson(objProject);
    objWeb = Json::Value();
    pTx->ToWebJson(objWeb);
    EXPECT_EQ("http://192.168.1.30/stream.jpg", objWeb["previewurl"].asString());
    EXPECT_TRUE(objWeb["nameoverlap"].asBool());

    // Parsing again with preview disabled swaps the stored address for the shared picture under
    // Eth1's address, while nameoverlap stays true.
    objProject["@preview_enable"] = "n";
    pTx->ParseProjectJson(objProject);
    objWeb = Json::Value();
    pTx->ToWebJson(objWeb);
    EXPECT_EQ("http://10.1.1.1/publictx.jpg", objWeb["previewurl"].asString());
    EXPECT_TRUE(objWeb["nameoverlap"].asBool());
}

TEST_F(DeviceJsonTest, WebFormOfVirtualDeviceLeavesRecordAlone)
{
    std::string strParent = NewName("TQ31");
    MakeDevice(strParent)->SetIp("192.168.1.40");
    CDevice* pVirtual = MakeDevice(NewName("TQ31"), false);
    SetParent(pVirtual, strParent);

    Json::Value objWeb;
    // The web form takes the parent's ip and online state and marks the record virtual. It only
    // fills objWeb: the record's own ip stays empty and its own flag stays false.
    pVirtual->ToWebJson(objWeb);
    EXPECT_EQ("192.168.1.40", objWeb["ip"].asString());
    EXPECT_TRUE(objWeb["online"].asBool());
    EXPECT_TRUE(objWeb["virtual"].asBool());
    EXPECT_EQ("", pVirtual->GetIp());
    EXPECT_FALSE(pVirtual->GetOnlineFlag());
}

TEST_F(DeviceJsonTest, WebFormOfHybridTransmitterParts)
{
    std::string strMac = NewMac();
    std::string strM = "TQ527M-" + strMac;
    std::string strY = NewName("TQ527Y");
    std::string strAdded;
    std::string strRemoved;
    // The M item names Y as its partner in the fourth piece after the name. This pairs them under
    // a TQ527 record that has M's mac.
    ParseDeviceList("devicelist is " + strM + "@10.0.0.5@@" + strY + " " + strY, strAdded, strRemoved,
                    DEVLIST_FAMILY_LEGACY);
    std::string strLoneY = NewName("TQ527Y");
    // A Y part made outside any pairing, to compare with the paired one.
    MakeDevice(strLoneY);

    Json::Value objHtx;
    FindDevice("TQ527-" + strMac)->ToWebJson(objHtx);
    EXPECT_FALSE(objHtx["nameoverlay"].asBool());
    ASSERT_EQ(2u, objHtx["txinfo"].size());
    // txinfo lists the M part first and the Y part second.
    EXPECT_EQ(strM, objHtx["txinfo"][0].asString());
    EXPECT_EQ(strY, objHtx["txinfo"][1].asString());

    Json::Value objY;
    FindDevice(strY)->ToWebJson(objY);
    EXPECT_EQ("TQ527-" + strMac, objY["htx"].asString());
    // The paired Y part names its TQ527 record under "htx". Both Y parts carry "show" as true, but
    // only the paired one has "htx".
    EXPECT_TRUE(objY["show"].asBool());

    Json::Value objLone;
    FindDevice(strLoneY)->ToWebJson(objLone);
    EXPECT_TRUE(objLone["show"].asBool());
    EXPECT_FALSE(objLone.isMember("htx"));
}

TEST_F(DeviceJsonTest, SystemXmlItems)
{
    MakeDevice("TQ31-0000000C0001", true, "Cam");
    ParseProjectDevsJson(
        ParseJsonText(R"([{"@hostname":"TQ527-0000000C0002","@sequence":"4",)"
                      R"("TX":[{"@name":"TQ527Y-0000000C0004"},{"@name":"TQ527M-0000000C0003"}]}])"));
    MakeDevice(NewName("TQ31"))->FlagRemoved();

    tinyxml2::XMLDocument objDoc;
    tinyxml2::XMLElement* pRoot = objDoc.NewElement("qzo");
    objDoc.InsertEndChild(pRoot);
    WriteDevicesXml(objDoc, pRoot);
    tinyxml2::XMLPrinter objPrinter;
    objDoc.Print(&objPrinter);
    // The removed record is omitted, and items come in key order. On the TQ527 item, TX comes
    // before group, its children keep the imported Y-then-M order, and the empty alias is written
    // as name="".
    std::string strExpected = "<qzo>\n"
                              "    <devices>\n"
                              "        <item name=\"Cam\" hostname=\"TQ31-0000000C0001\" sequence=\"0\" "
                              "preview_enable=\"y\">\n"
                              "            <group>\n"
                              "                <item name=\"ungrouped\" sequence=\"0\"/>\n"
                              "            </group>\n"
                              "        </item>\n"
                              "        <item name=\"\" hostname=\"TQ527-0000000C0002\" sequence=\"4\" "
                              "preview_enable=\"y\">\n"
                              "            <TX>\n"
                              "                <item name=\"TQ527Y-0000000C0004\"/>\n"
                              "                <item name=\"TQ527M-0000000C0003\"/>\n"
                              "            </TX>\n"
                              "            <group>\n"
                              "                <item name=\"ungrouped\" sequence=\"0\"/>\n"
                              "            </group>\n"
                              "        </item>\n"
                              "    </devices>\n"
                              "</qzo>\n";
    EXPECT_EQ(strExpected, std::string(objPrinter.CStr()));
    // The same bytes from the copies, printed one item at a time.
    tinyxml2::XMLPrinter objStreamed;
    // Here the items are printed straight through XMLPrinter, without building a document, and
    // they must give the same text.
    objStreamed.OpenElement("qzo");
    PrintDevicesXml(CopyDeviceForms(), objStreamed);
    objStreamed.CloseElement();
    EXPECT_EQ(strExpected, std::string(objStreamed.CStr()));
}
} // namespace
