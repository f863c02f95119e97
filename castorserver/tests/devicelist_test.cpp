// Device lists: new, changed and vanished devices, family filter, hybrid transmitter pairing, virtual
// devices following their parents, and the device-list texts of the server.
#include <thread>
#include <vector>

#include "device_json.h"
#include "devicenames.h"
#include "device_matrix.h"
#include "prescene.h"
#include "registry_fixture.h"

namespace
{
class DeviceListTest : public RegistryTest
{
  protected:
    // Keeps the added and removed texts in members so each test can read them after every call.
    // The family is legacy unless one is given.
    void Apply(const std::string& i_strList, SInt32 i_s32Family = DEVLIST_FAMILY_LEGACY)
    {
        ParseDeviceList(i_strList, m_strAdded, m_strRemoved, i_s32Family);
    }

    std::string m_strAdded;
    std::string m_strRemoved;
};

TEST_F(DeviceListTest, NewChangedAndVanishedDevices)
{
    std::string strMacA = NewMac();
    std::string strMacB = NewMac();
    std::string strMacC = NewMac();
    std::string strA = "TQ31-" + strMacA;
    std::string strB = "RQ38-" + strMacB;
    std::string strC = "RQ387-" + strMacC;

    // Items are name@ip@alias. The ZZ99 item and the word "junk" are skipped. Added lists the true
    // names of new devices in list order, separated by spaces.
    Apply("devicelist is " + strA + "@10.0.0.1@Stage " + strB + "@10.0.0.2 ZZ99-001122334455@10.0.0.9 junk");
    EXPECT_EQ("ENC-" + strMacA + " DEC-" + strMacB, m_strAdded);
    EXPECT_EQ("", m_strRemoved);
    CDevice* pA = FindDevice(strA);
    ASSERT_NE(nullptr, pA);
    EXPECT_TRUE(pA->IsOnline());
    EXPECT_EQ("10.0.0.1", pA->GetIp());
    EXPECT_EQ("Stage", pA->GetAliasName());
    EXPECT_EQ(nullptr, FindDevice("ZZ99-001122334455"));

    // An empty alias piece keeps "Stage" while the new ip is taken. The RQ387 item is reported
    // under its device name. strB is missing, so it is reported by true name, goes offline and
    // loses its ip.
    Apply("devicelist is " + strA + "@10.0.0.7@@ " + strC + "@10.0.0.3");
    EXPECT_EQ(strC, m_strAdded);
    EXPECT_EQ("DEC-" + strMacB, m_strRemoved);
    EXPECT_EQ("10.0.0.7", pA->GetIp());
    EXPECT_EQ("Stage", pA->GetAliasName());
    CDevice* pB = FindDevice(strB);
    EXPECT_FALSE(pB->IsOnline());
    EXPECT_EQ("", pB->GetIp());

    // The same list again reports nothing, so both texts hold only changes.
    Apply("devicelist is " + strA + "@10.0.0.7@@ " + strC + "@10.0.0.3");
    EXPECT_EQ("", m_strAdded);
    EXPECT_EQ("", m_strRemoved);
}

TEST_F(DeviceListTest, ItemWithEmptyPiecesKeepsAlias)
{
    std::string strA = NewName("TQ31");
    MakeDevice(strA, false, "Keep");
    // All pieces are empty: the record goes online with no ip and keeps its alias.
    Apply("devicelist is " + strA + "@@@");
    CDevice* pA = FindDevice(strA);
    EXPECT_TRUE(pA->IsOnline());
    EXPECT_EQ("", pA->GetIp());
    EXPECT_EQ("Keep", pA->GetAliasName());
}

TEST_F(DeviceListTest, OtherTextChangesNothing)
{
    std::string strA = NewName("TQ31");
    MakeDevice(strA, true);
    // m_strAdded starts as "x". Text that does not begin with "devicelist is" empties both outputs
    // and changes no record.
    m_strAdded = "x";
    Apply("device list " + NewName("TQ31"));
    EXPECT_EQ("", m_strAdded);
    EXPECT_EQ("", m_strRemoved);
    EXPECT_TRUE(FindDevice(strA)->IsOnline());
}

TEST_F(DeviceListTest, FamiliesLeaveEachOtherAlone)
{
    std::string strLegacy = NewName("TQ31");
    std::string strQlnt = NewName("TQ79");
    Apply("devicelist is " + strLegacy);
    // In the QLNT family only the TQ79 item is taken. The TQ31 item is neither added nor used to
    // take the legacy record offline.
    Apply("devicelist is " + strQlnt + " " + NewName("TQ31"), DEVLIST_FAMILY_QLNT);
    EXPECT_EQ(TrueNameFromDevName(strQlnt), m_strAdded);
    EXPECT_EQ("", m_strRemoved);
    EXPECT_TRUE(FindDevice(strLegacy)->IsOnline());

    // An empty legacy list takes only legacy records offline; the QLNT family needs its own empty
    // list.
    Apply("devicelist is");
    EXPECT_TRUE(FindDevice(strQlnt)->IsOnline());
    EXPECT_FALSE(FindDevice(strLegacy)->IsOnline());
    Apply("devicelist is", DEVLIST_FAMILY_QLNT);
    EXPECT_FALSE(FindDevice(strQlnt)->IsOnline());
}

TEST_F(DeviceListTest, HybridTransmitterPairing)
{
    std::string strMacM = NewMac();
    std::string strM = "TQ527M-" + strMacM;
    std::string strY = NewName("TQ527Y");
    std::string strH = "TQ527-" + strMacM;
    // The M part's name maps to "TQ527-" plus its mac, and an empty name gives an empty result.
    EXPECT_EQ(strH, HybridTxNameOfSubTx(strM));
    EXPECT_EQ("", HybridTxNameOfSubTx(""));

    // Added lists M, then the pair record created from it, then Y. The pair record takes its own
    // name as alias, and the M record also stores Y as its partner.
    Apply("devicelist is " + strM + "@10.0.0.5@@" + strY + " " + strY + "@10.0.0.6");
    EXPECT_EQ(strM + " " + strH + " " + strY, m_strAdded);
    CDevice* pH = FindDevice(strH);
    ASSERT_NE(nullptr, pH);
    EXPECT_EQ(DEV_TYPE_HTX, pH->GetDevType());
    EXPECT_TRUE(pH->IsOnline());
    EXPECT_EQ(strH, pH->GetAliasName());
    EXPECT_EQ(strM, pH->GetPrimarySubTxName());
    EXPECT_EQ(strY, pH->GetSecondarySubTxName());
    EXPECT_EQ(strY, FindDevice(strM)->GetSecondarySubTxName());
    EXPECT_EQ(pH, FindHybridTxBySubTx(strY));

    Apply("devicelist is " + strM + "@10.0.0.5@@" + strY + " " + strY + "@10.0.0.6");
    EXPECT_EQ("", m_strAdded);
    EXPECT_EQ("", m_strRemoved);

    // The hybrid transmitter goes with its primary part; records are walked in key order.
    Apply("devicelist is " + strY + "@10.0.0.6");
    // strH ("TQ527-") sorts before strM ("TQ527M-"), so it is reported first. Y stays online.
    EXPECT_EQ(strH + " " + strM, m_strRemoved);
    EXPECT_FALSE(pH->IsOnline());
}

TEST_F(DeviceListTest, PartnerThatIsNotAPlainNameIsIgnored)
{
    std::string strMacM = NewMac();
    std::string strM = "TQ527M-" + strMacM;
    // The partner name is not plain, so M is added alone, with no partner and no pair record.
    Apply("devicelist is " + strM + "@10.0.0.5@@TQ527Y-00;reboot");
    EXPECT_EQ(strM, m_strAdded);
    EXPECT_EQ("", FindDevice(strM)->GetSecondarySubTxName());
    EXPECT_EQ(nullptr, FindDevice("TQ527-" + strMacM));
}

TEST_F(DeviceListTest, NamesThatAreNotPlainAreSkipped)
{
    std::string strGood = NewName("TQ31");
    // Only strGood is reported, by its true name, and the two names that are not plain make no
    // record.
    Apply("devicelist is TQ31-00;reboot@10.0.0.1 TQ31-$(id)@10.0.0.2 " + strGood + "@10.0.0.3");
    EXPECT_EQ(TrueNameFromDevName(strGood), m_strAdded);
    EXPECT_EQ(nullptr, FindDevice("TQ31-00;reboot"));
    EXPECT_EQ(nullptr, FindDevice("TQ31-$(id)"));
}

TEST_F(DeviceListTest, AliasesThatAreNotPlainAreDropped)
{
    std::string strPlain = NewName("TQ31");
    std::string strSplit = NewName("TQ31");
    std::string strBlank = NewName("TQ31");
    // Letters, digits, underscore, dot and dash are kept in an alias. "x;matrix" and "a,b" are not
    // plain.
    Apply("devicelist is " + strPlain + "@10.0.0.1@Cam_1.a-b " + strSplit + "@10.0.0.2@x;matrix " + strBlank +
          "@10.0.0.3@a,b");
    ASSERT_NE(nullptr, FindDevice(strPlain));
    EXPECT_EQ("Cam_1.a-b", FindDevice(strPlain)->GetAliasName());
    // The device itself is taken in; only its alias is left out.
    ASSERT_NE(nullptr, FindDevice(strSplit));
    EXPECT_EQ("", FindDevice(strSplit)->GetAliasName());
    ASSERT_NE(nullptr, FindDevice(strBlank));
    EXPECT_EQ("", FindDevice(strBlank)->GetAliasName());
}

TEST_F(DeviceListTest, VirtualDevicesFollowTheirParents)
{
    std::string strParent = NewName("TQ31");
    CDevice* pVirtual = MakeDevice(NewName("TQ31"), false);
    // The virtual record exists before its parent does. A list that names the parent creates it
    // and reports the parent first, then the virtual record; an empty list reports both as
    // removed.
    SetParent(pVirtual, strParent);
    ASSERT_EQ(nullptr, FindDevice(strParent));

    Apply("devicelist is " + strParent);
    EXPECT_EQ(TrueNameFromDevName(strParent) + " " + pVirtual->GetTrueName(), m_strAdded);
    EXPECT_TRUE(pVirtual->IsOnline());

    Apply("devicelist is");
    EXPECT_EQ(TrueNameFromDevName(strParent) + " " + pVirtual->GetTrueName(), m_strRemoved);
    EXPECT_FALSE(pVirtual->IsOnline());
}

TEST_F(DeviceListTest, AddOnlineDevice)
{
    EXPECT_FALSE(AddOnlineDevice("ZZ99-001122334455"));
    EXPECT_TRUE(AddOnlineDevice("TQ31-00;x")); // known model, but no record is made
    EXPECT_EQ(nullptr, FindDevice("TQ31-00;x"));

    std::string strRx = NewName("RQ38");
    EXPECT_TRUE(AddOnlineDevice(strRx));
    CDevice* pRx = FindDevice(strRx);
    ASSERT_NE(nullptr, pRx);
    EXPECT_TRUE(pRx->IsOnline());
    // AddOnlineDevice also feeds the prescene JSON, which gains an "rx" entry with the receiver's
    // true name.
    EXPECT_NE(std::string::npos, GetPreScenesJson().find("\"rx\" : \"" + pRx->GetTrueName() + "\""));
}

TEST_F(DeviceListTest, ServerDeviceListTexts)
{
    // The empty case is checked only when the registry lists nothing at this point. The one-pass
    // form then gives "devicelist is" and an empty display text.
    if (GetDeviceListText() == "devicelist is")
    {
        std::string strNone = "x";
        EXPECT_EQ("devicelist is", GetDeviceListTexts(strNone));
        EXPECT_EQ("", strNone);
    }
    std::string strTx = NewName("TQ31");
    std::string strRx = NewName("RQ38");
    std::string strHtx = NewName("TQ527");
    std::string strVirtual = NewName("TQ31");
    MakeDevice(strTx, true, "Cam");
    MakeDevice(strRx, true);
    MakeDevice(strHtx, true);
    MakeDevice(NewName("TQ31"), false);
    SetParent(MakeDevice(strVirtual, true), strTx);

    // Key order puts RQ38 first, then the two TQ31 names, then TQ527, and the offline TQ31 record
    // is left out. The virtual record is listed because its parent is online, but
    // GetOnlineDeviceNames holds only strRx and strTx.
    EXPECT_EQ("devicelist is " + strRx + " " + strTx + " " + strVirtual + " " + strHtx, GetDeviceListText());
    EXPECT_EQ(strRx + " " + strTx, GetOnlineDeviceNames());
    // Each known name becomes its display name: the alias "Cam", or the true name when there is no
    // alias. The unknown "nobody" is dropped, and text without "devicelist is" gives "".
    EXPECT_EQ("devicelist is Cam " + TrueNameFromDevName(strRx),
              ToDisplayDeviceList("devicelist is " + strTx + " nobody " + strRx));
    EXPECT_EQ("", ToDisplayDeviceList("devicelist"));
    // The one-pass form gives the same two texts.
    std::string strDisplay;
    EXPECT_EQ(GetDeviceListText(), GetDeviceListTexts(strDisplay));
    EXPECT_EQ(ToDisplayDeviceList(GetDeviceListText()), strDisplay);
}
// The listing as each record's accessors give it, one record after the other.
std::string ListingByRecords(std::string& o_strDisplay)
{
    std::string strText = "devicelist is";
    std::string strDisplay = "devicelist is";
    ForEachDevice(
        [&](CDevice* i_pDevice)
        {
            if (i_pDevice->IsOnline() && !i_pDevice->IsRemoved())
            {
                strText += " " + i_pDevice->GetDevName();
                strDisplay += " " + i_pDevice->GetDisplayName();
            }
        });
    // The display text is empty when no record is listed, which matches the empty case of
    // GetDeviceListTexts.
    o_strDisplay = strText == "devicelist is" ? "" : strDisplay;
    return strText;
}

void ExpectListingAsRecords(const char* i_pszStep)
{
    std::string strDisplay;
    std::string strExpectedDisplay;
    std::string strExpected = ListingByRecords(strExpectedDisplay);
    // The step label goes into any failure message so the failing stage can be seen.
    EXPECT_EQ(strExpected, GetDeviceListTexts(strDisplay)) << i_pszStep;
    EXPECT_EQ(strExpectedDisplay, strDisplay) << i_pszStep;
}

TEST_F(DeviceListTest, ListingOfVariedRegistryMatchesItsRecords)
{
    ExpectListingAsRecords("empty registry");
    std::vector<std::string> vecNames;
    const char* const apszModels[] = {"TQ31", "RQ38", "RQ66", "TQ79", "TQ527"};
    // Forty records over five models. For example, i=0 is offline with "Alias0", i=4 is online
    // with "Alias4", and i=1 is online with no alias.
    for (int i = 0; i < 40; ++i)
    {
        vecNames.push_back(NewName(apszModels[i % 5]));
        // Every third one offline, every fourth one with an alias.
        MakeDevice(vecNames.back(), i % 3 != 0, i % 4 == 0 ? "Alias" + std::to_string(i) : "");
    }
    ExpectListingAsRecords("plain records");

    // Virtual devices: online and offline parent, a parent named by its alias, a missing parent, a loop.
    SetParent(MakeDevice(NewName("TQ31"), false), vecNames[1]);
    SetParent(MakeDevice(NewName("TQ31"), true), vecNames[3]);
    // "Alias4" is the alias of vecNames[4], so this parent is reached through an alias.
    SetParent(MakeDevice(NewName("RQ38"), false), "Alias4");
    SetParent(MakeDevice(NewName("RQ38"), true), NewName("TQ31"));
    std::string strLoopA = NewName("TQ31");
    std::string strLoopB = NewName("TQ31");
    SetParent(MakeDevice(strLoopA, true), strLoopB);
    SetParent(MakeDevice(strLoopB, true), strLoopA);
    ExpectListingAsRecords("virtual devices");

    // Removed, renamed, re-aliased and switched records.
    FlagDeviceRemoved(vecNames[2]);
    FindDevice(vecNames[5])->SetDevName(NewName("TQ31"));
    FindDevice(vecNames[7])->SetAliasName("Renamed");
    FindDevice(vecNames[8])->SetAliasName("");
    FindDevice(vecNames[1])->SetOnline(true);
    FindDevice(vecNames[4])->SetOnline(false);
    ExpectListingAsRecords("changed records");

    // A device list takes the legacy records it does not name offline.
    Apply("devicelist is " + vecNames[0] + " " + vecNames[10] + " " + NewName("RQ38") + "@10.0.0.1@Fresh");
    ExpectListingAsRecords("after a device list");
}

TEST_F(DeviceListTest, ListsAndReadersOnSeveralThreads)
{
    std::string strTx = NewName("TQ31");
    std::string strRx = NewName("RQ38");
    std::string strQlnt = NewName("RQ66");
    // Two threads feed alternating lists of each family while the main thread reads and writes the
    // registry. The last round, i=199, is odd, so each final list names strTx and strRx, or
    // strQlnt, and all three end online.
    std::thread objLegacy(
        [&]
        {
            std::string strAdded;
            std::string strRemoved;
            for (int i = 0; i < 200; ++i)
            {
                ParseDeviceList(i % 2 ? "devicelist is " + strTx + " " + strRx : "devicelist is " + strTx,
                                strAdded, strRemoved, DEVLIST_FAMILY_LEGACY);
            }
        });
    std::thread objQlnt(
        [&]
        {
            std::string strAdded;
            std::string strRemoved;
            for (int i = 0; i < 200; ++i)
            {
                ParseDeviceList(i % 2 ? "devicelist is " + strQlnt : "devicelist is", strAdded, strRemoved,
                                DEVLIST_FAMILY_QLNT);
            }
        });
    for (int i = 0; i < 200; ++i)
    {
        std::string strDisplay;
        GetDevicesJsonString();
        ExpandGroupWord("ALL_DEV", NAME_MODE_DISPLAY);
        GetMatrixInfo("matrix get", strDisplay, SIGNAL_KIND_ALL);
        UpdateMatrixRecords("matrix set " + strTx + " " + strRx, SIGNAL_KIND_ALL);
    }
    objLegacy.join();
    objQlnt.join();
    EXPECT_TRUE(FindDevice(strTx)->IsOnline());
    EXPECT_TRUE(FindDevice(strRx)->IsOnline());
    EXPECT_TRUE(FindDevice(strQlnt)->IsOnline());
}
} // namespace

TEST_F(DeviceListTest, RegistryHoldsAtMostItsBoundOfRecords)
{
    const std::string strKept = NewName("RQ38");
    CDevice* pKept = MakeDevice(strKept, true, "Lobby");
    std::string strAdded;
    std::string strRemoved;
    // Five rounds of 1000 new names each push the registry past its bound.
    for (int nRound = 0; nRound < 5; ++nRound)
    {
        std::string strList = "devicelist is";
        for (int i = 0; i < 1000; ++i)
        {
            strList += " " + NewName(i % 2 ? "TQ31" : "RQ38");
        }
        ParseDeviceList(strList, strAdded, strRemoved, DEVLIST_FAMILY_LEGACY);
    }
    size_t nRecords = 0;
    // The records are counted through ForEachDevice, one call per record.
    ForEachDevice([&nRecords](CDevice*) { ++nRecords; });
    EXPECT_EQ(nRecords, kMaxDeviceRecords);
    // Known devices still come and go at the bound; the configured one is kept.
    EXPECT_EQ(FindDevice(strKept), pKept);
    // At the bound, a known record still goes online, and the configured one is still found by its
    // name.
    ParseDeviceList("devicelist is " + strKept, strAdded, strRemoved, DEVLIST_FAMILY_LEGACY);
    EXPECT_TRUE(pKept->IsOnline());
    EXPECT_EQ(nullptr, FindDevice(NewName("RQ38")));
    // A new name at the bound makes no record, so nothing is reported as added.
    ParseDeviceList("devicelist is " + NewName("RQ38"), strAdded, strRemoved, DEVLIST_FAMILY_LEGACY);
    EXPECT_TRUE(strAdded.empty()) << strAdded;
}
