// The small members of the chip-family records: defaults, what each returns after the record was
// filled from a device description, and the copies of the value types.
#include "previewstream.h"
#include "qlntdevicetestutil.h"
#include "qlntregistry.h"
#include "qlntsettings.h"
#include "qlntvideo.h"

#include <gtest/gtest.h>

#include <string>

// Each value type's default state is checked through its getters, then again after fields are set
// directly, so a change to a default shows up here.
TEST(QlntRecordMembers, ValueTypesStartFromTheirDefaults)
{
    T_PreviewStream stPreview;
    EXPECT_EQ("", stPreview.GetLocalAddr());
    EXPECT_EQ(0u, stPreview.GetPort());
    stPreview.strLocalAddr = "10.77.0.1";
    stPreview.u16Port = 40000; // above the signed 16-bit range: widened unchanged
    EXPECT_EQ("10.77.0.1", stPreview.GetLocalAddr());
    EXPECT_EQ(40000u, stPreview.GetPort());

    T_QlntStream stStream;
    // IsUsed returns a number rather than a bool, so the flag is compared as 0u and 1u.
    EXPECT_EQ(0u, stStream.IsUsed());
    EXPECT_EQ("", stStream.GetAddress());
    stStream.SetUsed(true);
    EXPECT_EQ(1u, stStream.IsUsed());

    T_QlntVidInfo stVid;
    EXPECT_EQ(0, stVid.m_s32VendorId);
    EXPECT_EQ(0, stVid.m_s32ProductId);
    EXPECT_EQ("", stVid.m_strDeviceType);
    // Without any table data the RS-232 stream id is "1", not empty.
    EXPECT_EQ("1", stVid.GetRs232StreamId());

    T_QlntIpInfo stIp;
    EXPECT_EQ("", stIp.m_strAddrMode);
    EXPECT_EQ("", stIp.m_strAddr);
    EXPECT_EQ("", stIp.m_strMask);
    EXPECT_EQ("", stIp.m_strGateway);

    T_QlntUartConf stUart;
    // The default port is "0" and ToText gives "115200-8n1"; joining the two checks both in one
    // assertion.
    EXPECT_EQ("0115200-8n1", stUart.m_strPort + stUart.ToText());
    // The default parity is spelled "none" in lower case, while Parse produces upper-case names
    // such as "EVEN".
    EXPECT_EQ("none", stUart.m_strParity);
}

// Copy construction and copy assignment must each carry every field; ToText joins type, vendor,
// product and stream id into one string, so one comparison covers all four.
TEST(QlntRecordMembers, CopiesCarryEveryField)
{
    T_QlntVidInfo stVid;
    stVid.m_s32VendorId = 103;
    stVid.m_s32ProductId = 13;
    stVid.m_strDeviceType = "TQ79";
    stVid.m_strRs232StreamId = "0";
    T_QlntVidInfo stCopy(stVid);
    T_QlntVidInfo stAssigned;
    stAssigned = stVid;
    for (const T_QlntVidInfo* p : {&stCopy, &stAssigned})
    {
        EXPECT_EQ(stVid.ToText(), p->ToText());
    }

    T_QlntUartConf stUart;
    // Parse returns 1 on success; "9600-7e2" gives 9600 baud, 7 data bits, even parity and 2 stop
    // bits.
    ASSERT_EQ(1, stUart.Parse("9600-7e2"));
    stUart.SetPort("3");
    T_QlntUartConf stUartAssigned;
    stUartAssigned = stUart;
    EXPECT_EQ("3", stUartAssigned.m_strPort);
    EXPECT_EQ(9600u, stUartAssigned.m_u32BaudRate);
    EXPECT_EQ(7u, stUartAssigned.m_u32DataBits);
    EXPECT_EQ(2u, stUartAssigned.m_u32StopBits);
    EXPECT_EQ(stUart.m_strParity, stUartAssigned.m_strParity);
}

// A four-field row sets the UART index from its last field ("0"), while a pair with no row gets an
// empty type and the default "1".
TEST(QlntRecordMembers, AModelWithoutATableRowKeepsItsBuiltInUartIndex)
{
    CVid::InitFromText("1:2:TQ79S:0\n");
    EXPECT_EQ("0", CVid::GetVidInfo(1, 2).GetRs232StreamId());
    EXPECT_EQ("TQ79S", CVid::GetVidInfo(1, 2).m_strDeviceType);
    const T_QlntVidInfo stNoRow = CVid::GetVidInfo(0, 0);
    EXPECT_EQ("", stNoRow.m_strDeviceType);
    EXPECT_EQ("1", stNoRow.GetRs232StreamId());
}

// Each case pairs a getter with its expected described value, so one loop checks the bare record
// (all empty) and the described receiver together.
TEST(QlntRecordMembers, DeviceGettersBeforeAndAfterADescription)
{
    struct Case
    {
        const char* pszName;
        // Captureless lambdas convert to this plain function pointer.
        std::string (*pfnGet)(const CQlntDevice&);
        std::string strDescribed;
    };
    const Case cases[] = {
        {"usb source", [](const CQlntDevice& d) { return d.GetUsbSource(); }, ""},
        {"ip address", [](const CQlntDevice& d) { return d.GetIpAddr(); }, "10.77.0.40"},
        {"infrared stream", [](const CQlntDevice& d) { return d.GetIrStreamAddr(); }, "239.1.1.7:5004"},
        {"rs232 stream", [](const CQlntDevice& d) { return d.GetRS232StreamAddr(); }, "239.1.1.8:5006"},
        {"usb mac", [](const CQlntDevice& d) { return d.GetUsbMac(); }, ""},
    };
    CQlntRegistryLock objLock;
    CQlntDevice* pBare = AddQlntDevice("0c0c0c0c0c0c");
    ASSERT_NE(nullptr, pBare);
    // Infrared at index 0 and RS-232 at index 1, each with its address; the getters must return
    // these addresses unchanged.
    const std::string strExtra =
        R"(,"streams":[{"type":"INFRARED","index":0,"configuration":{"address":"239.1.1.7:5004","enable":true}},)"
        R"({"type":"RS232","index":1,"configuration":{"address":"239.1.1.8:5006","enable":true}}])";
    std::string strDesc = QlntRxDesc("0d0d0d0d0d0d", strExtra);
    // The network interface joins the receiver's nodes.
    const std::string strNode = R"({"type":"HDMI_ENCODER"})";
    // The node is found by text search, so the receiver description must contain that exact
    // substring; otherwise find yields npos and replace throws std::out_of_range.
    strDesc.replace(strDesc.find(strNode), strNode.size(),
                    strNode + R"(,{"type":"NETWORK_INTERFACE","configuration":{"ip":{"mode":"STATIC",)"
                              R"("address":"10.77.0.40","mask":"255.255.255.0","gateway":"10.77.0.1"}}})");
    CQlntDevice* pDescribed = QlntDescribed(strDesc);
    ASSERT_NE(nullptr, pDescribed);
    for (const Case& c : cases)
    {
        // USB source and USB MAC stay empty even when described, because the description has no
        // USB node.
        EXPECT_EQ("", c.pfnGet(*pBare)) << c.pszName;
        EXPECT_EQ(c.strDescribed, c.pfnGet(*pDescribed)) << c.pszName;
    }
    EXPECT_EQ(nullptr, pBare->GetUsbDevice());
    EXPECT_EQ(nullptr, pDescribed->GetUsbDevice()) << "no extender in the description";
    pDescribed->SetUsbSource("0a1b2c3d4e5f");
    EXPECT_EQ("0a1b2c3d4e5f", pDescribed->GetUsbSource());
}
