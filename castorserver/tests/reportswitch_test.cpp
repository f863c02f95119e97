// Device report switches: status and CEC notify commands, kind switches and the "devsrenable" object.
#include "reportswitch.h"
#include "registry_fixture.h"

namespace
{
// Loads the fixture properties and resets the registry before each test.
class ReportSwitchTest : public RegistryTest
{
};

TEST(KindGroupNameTest, NamesByKind)
{
    const char* const aNames[] = {"ALL_TX", "ALL_RX", "ALL_MRX", "ALL_WP", "ALL_GW", "", "unknown"};
    // Kinds 0 to 4 map to the group words, kind 5 maps to an empty name, and kind 6 and -1 both
    // give "unknown".
    for (SInt32 s32Kind = 0; s32Kind <= 6; ++s32Kind)
    {
        EXPECT_EQ(aNames[s32Kind], KindGroupName(s32Kind)) << s32Kind;
    }
    EXPECT_EQ("unknown", KindGroupName(-1));
}

TEST_F(ReportSwitchTest, MultiviewWordSwitchesMviewNamedReceivers)
{
    CDevice* pNv = MakeDevice(NewName("NV52"));
    CDevice* pMrx = MakeDevice(NewName("MQ31"));
    CDevice* pRx = MakeDevice(NewName("RQ38"));
    // The ALL_MRX word reaches both the NV52 and the MQ31 records but not the RQ38 one, and it
    // sets only the MRX kind switch.
    EXPECT_TRUE(SetDeviceStatusNotify("config set device status notify on ALL_MRX"));
    EXPECT_TRUE(pNv->GetSRenable());
    EXPECT_TRUE(pMrx->GetSRenable());
    EXPECT_FALSE(pRx->GetSRenable());
    EXPECT_TRUE(GetKindStatusNotify(DEV_TYPE_MRX));
    EXPECT_FALSE(GetKindStatusNotify(DEV_TYPE_RX));
}

TEST_F(ReportSwitchTest, GroupWordIgnoresTheWordsAfterIt)
{
    CDevice* pTx = MakeDevice(NewName("TQ31"));
    CDevice* pRx = MakeDevice(NewName("RQ38"), true, "Lobby");
    // After a group word, the rest is ignored: "Lobby" names the receiver, yet it stays off.
    EXPECT_TRUE(SetDeviceStatusNotify("config set device status notify on ALL_TX Lobby"));
    EXPECT_TRUE(pTx->GetSRenable());
    EXPECT_FALSE(pRx->GetSRenable());

    // "nobody" matches no record and does not make the command fail. The upper-case "ON" and a
    // command with no state are both refused.
    EXPECT_TRUE(SetDeviceStatusNotify("config set device status notify on Lobby nobody"));
    EXPECT_TRUE(pRx->GetSRenable());
    EXPECT_FALSE(SetDeviceStatusNotify("config set device status notify ON Lobby"));
    EXPECT_FALSE(SetDeviceStatusNotify("config set device status notify"));
}

TEST_F(ReportSwitchTest, NewRecordTakesItsKindSwitch)
{
    // The kind switch set before the records exist is taken on by new records. ALL_RX covers the
    // MQ31 receiver as well as the RQ38, but not the TQ31 transmitter. An unknown group word is
    // refused.
    SetKindStatusNotify("ALL_RX", 1);
    EXPECT_TRUE(MakeDevice(NewName("RQ38"))->GetSRenable());
    EXPECT_TRUE(MakeDevice(NewName("MQ31"))->GetSRenable());
    EXPECT_FALSE(MakeDevice(NewName("TQ31"))->GetSRenable());
    EXPECT_FALSE(SetKindStatusNotify("ALL_HTX", 1));
}

TEST_F(ReportSwitchTest, CecNotify)
{
    CDevice* pRx = MakeDevice(NewName("RQ38"), true, "Lobby");
    // A receiver can be switched by its alias or by its device name. Any state other than on or
    // off is refused.
    EXPECT_TRUE(SetDeviceCecNotify("config set device cec notify on Lobby"));
    EXPECT_TRUE(pRx->GetCRenable());
    EXPECT_TRUE(SetDeviceCecNotify("config set device cec notify off " + pRx->GetDevName()));
    EXPECT_FALSE(pRx->GetCRenable());
    EXPECT_FALSE(SetDeviceCecNotify("config set device cec notify maybe Lobby"));
}

TEST_F(ReportSwitchTest, DevSrEnableRoundTrip)
{
    // ALL_RX off also turns the MRX kind off. In the written object, kind 5 appears under the
    // empty key, and the keys come out in sorted order.
    SetKindStatusNotify("ALL_DEV", 1);
    SetKindStatusNotify("ALL_RX", 0);
    Json::Value objSaved;
    WriteDevSrEnable(objSaved);
    Json::FastWriter objWriter;
    EXPECT_EQ(R"({"":"on","ALL_GW":"on","ALL_MRX":"off","ALL_RX":"off","ALL_TX":"on","ALL_WP":"on"})"
              "\n",
              objWriter.write(objSaved));

    SetKindStatusNotify("ALL_DEV", 0);
    // Reading the saved object back restores each kind (TX 1, RX 0, MRX 0, WP 1, GW 1, kind 5 1)
    // after ALL_DEV turned all of them off.
    ParseDevSrEnable(objSaved);
    const Bool16 aExpected[] = {1, 0, 0, 1, 1, 1};
    for (SInt32 s32Kind = 0; s32Kind < 6; ++s32Kind)
    {
        EXPECT_EQ(aExpected[s32Kind], GetKindStatusNotify(s32Kind)) << s32Kind;
    }
}

TEST_F(ReportSwitchTest, AllDevThenPerKind)
{
    // ALL_DEV is applied first, then the per-kind words override it, so only TX ends off.
    ParseDevSrEnable(ParseJsonText(R"({"ALL_DEV":"on","ALL_TX":"off"})"));
    for (SInt32 s32Kind = 0; s32Kind < 6; ++s32Kind)
    {
        EXPECT_EQ(s32Kind != DEV_TYPE_TX, GetKindStatusNotify(s32Kind) != 0) << s32Kind;
    }
    // A null value or a value that is not an object leaves the switches as they were; RX stays on.
    ParseDevSrEnable(Json::Value());
    EXPECT_TRUE(GetKindStatusNotify(DEV_TYPE_RX));
    ParseDevSrEnable(Json::Value("on"));
    EXPECT_TRUE(GetKindStatusNotify(DEV_TYPE_RX));
}
} // namespace
