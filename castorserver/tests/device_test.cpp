// Device records and the registry: defaults, lookup precedence, online and removed states, virtual
// devices, purge, and which names may become records.
#include "registry_fixture.h"

namespace
{
class DeviceTest : public RegistryTest
{
};

// A record made through the registry with flag 0 starts offline and not removed, and the test
// expects an RQ38 name to give the receiver type.
TEST_F(DeviceTest, NewRecordDefaults)
{
    CDevice* pDevice = FindOrCreateDevice(NewName("RQ38"), 0);
    ASSERT_NE(nullptr, pDevice);
    EXPECT_FALSE(pDevice->IsOnline());
    EXPECT_FALSE(pDevice->IsRemoved());
    EXPECT_EQ(DEV_TYPE_RX, pDevice->GetDevType());
    // The default group list holds exactly one entry, "ungrouped" with sequence 0. The JSON tests
    // expect this same default when a group member cannot be read.
    std::vector<CGroup> vecGroups = pDevice->GetGroups();
    ASSERT_EQ(1u, vecGroups.size());
    EXPECT_EQ("ungrouped", vecGroups[0].GetName());
    EXPECT_EQ(0, vecGroups[0].GetSequence());
    EXPECT_EQ(1, pDevice->GetRxStatus());
    EXPECT_EQ("follow", pDevice->GetAudioMode());
    EXPECT_EQ("null", pDevice->GetInfrared2Mode());
    EXPECT_EQ("null", pDevice->GetSerial2Mode());
    EXPECT_TRUE(pDevice->GetPreviewEnable());
    // Each of the four wall coordinates defaults to 1, yet the position reports itself unset. A
    // reader has to ask IsSet and cannot tell "unset" from the values alone.
    CWallPos objPos = pDevice->GetWallPos();
    EXPECT_EQ(1, objPos.GetX());
    EXPECT_EQ(1, objPos.GetY());
    EXPECT_EQ(1, objPos.GetN());
    EXPECT_EQ(1, objPos.GetM());
    EXPECT_FALSE(objPos.IsSet());
    EXPECT_FALSE(pDevice->GetSRenable());

    // A CDevice built directly, outside the registry, has no name, and its type is unknown. This
    // differs from the registry-made record above, which the test expects to be a receiver.
    CDevice objLoose;
    EXPECT_EQ(DEV_TYPE_UNKNOWN, objLoose.GetDevType());
}

TEST_F(DeviceTest, NameWithoutDashHasNoTrueName)
{
    // Without a dash there is nothing to derive a true name from, so the display name stays empty
    // until an alias is set. After that, both the display lookup and the alias-or-device lookup
    // return the alias.
    CDevice objDevice;
    objDevice.SetDevName("NOHYPHEN");
    EXPECT_EQ("", objDevice.GetTrueName());
    EXPECT_EQ("", objDevice.GetDisplayName());
    objDevice.SetAliasName("Hall");
    EXPECT_EQ("Hall", objDevice.GetDisplayName());
    EXPECT_EQ("Hall", objDevice.GetAliasOrDevName());
}

TEST_F(DeviceTest, NameByMode)
{
    std::string strMac = NewMac();
    // The name mode picks the form. DEV gives the stored name, DISPLAY gives the alias, and TRUE
    // gives the derived name, where "TQ31-" becomes "ENC-" and the mac is kept. A mode the code
    // does not know, such as 3, gives an empty string.
    CDevice* pDevice = MakeDevice("TQ31-" + strMac, true, "Camera");
    EXPECT_EQ("TQ31-" + strMac, GetDeviceName(pDevice, NAME_MODE_DEV));
    EXPECT_EQ("Camera", GetDeviceName(pDevice, NAME_MODE_DISPLAY));
    EXPECT_EQ("ENC-" + strMac, GetDeviceName(pDevice, NAME_MODE_TRUE));
    EXPECT_EQ("", GetDeviceName(pDevice, 3));
    // With the alias cleared, DISPLAY falls back to the true name ("ENC-" plus the same mac), not
    // to the device name.
    pDevice->SetAliasName("");
    EXPECT_EQ("ENC-" + strMac, GetDeviceName(pDevice, NAME_MODE_DISPLAY));
}

TEST_F(DeviceTest, OnlineClearsRemovedButOfflineKeepsIt)
{
    CDevice* pDevice = MakeDevice(NewName("TQ31"), false, "Cam");
    // FlagRemoved also empties the alias. Going offline afterwards keeps the removed flag; only
    // going online clears it, so a removed record returns when its device reappears.
    pDevice->FlagRemoved();
    EXPECT_TRUE(pDevice->IsRemoved());
    EXPECT_EQ("", pDevice->GetAliasName());
    pDevice->SetOnline(false);
    EXPECT_TRUE(pDevice->IsRemoved());
    pDevice->SetOnline(true);
    EXPECT_FALSE(pDevice->IsRemoved());
}

TEST_F(DeviceTest, FindDevicePrecedence)
{
    // Keys in order: RQ38-... < TQ31-...
    std::string strRx = NewName("RQ38");
    std::string strTx = NewName("TQ31");
    CDevice* pRx = MakeDevice(strRx);
    CDevice* pTx = MakeDevice(strTx);

    // An empty name and an unknown name both give nullptr rather than any record.
    EXPECT_EQ(nullptr, FindDevice(""));
    EXPECT_EQ(nullptr, FindDevice("nobody"));
    EXPECT_EQ(pTx, FindDevice(strTx));
    // The derived true name ("ENC-" plus the mac) reaches the same record as the device name does.
    EXPECT_EQ(pTx, FindDevice(pTx->GetTrueName()));

    // The record stored under the name wins over an earlier record whose alias is that name.
    pRx->SetAliasName(strTx);
    EXPECT_EQ(pTx, FindDevice(strTx));

    // Otherwise the first record in key order that carries the name, whatever kind of name it is.
    pRx->SetAliasName(pTx->GetTrueName());
    EXPECT_EQ(pRx, FindDevice(pTx->GetTrueName()));
    pRx->SetAliasName("Lobby");
    EXPECT_EQ(pRx, FindDevice("Lobby"));
}

TEST_F(DeviceTest, FindDeviceFollowsRenamedAndRemovedRecords)
{
    // Two RQ38 names are made one after the other. The alias checks below rely on strFirst sorting
    // before strSecond in key order.
    std::string strFirst = NewName("RQ38");
    std::string strSecond = NewName("RQ38");
    CDevice* pFirst = MakeDevice(strFirst);
    CDevice* pSecond = MakeDevice(strSecond);
    pSecond->SetAliasName("Hall");
    EXPECT_EQ(pSecond, FindDevice("Hall"));
    // Two records with one alias: the first in key order.
    pFirst->SetAliasName("Hall");
    EXPECT_EQ(pFirst, FindDevice("Hall"));
    // Once pFirst's alias moves to "Stage", "Hall" resolves to pSecond. The alias lookup follows
    // renames and does not keep the old entry.
    pFirst->SetAliasName("Stage");
    EXPECT_EQ(pSecond, FindDevice("Hall"));
    EXPECT_EQ(pFirst, FindDevice("Stage"));
    pSecond->SetAliasName("");
    // With its last holder cleared, "Hall" matches nothing at all.
    EXPECT_EQ(nullptr, FindDevice("Hall"));
    // A removed (deleted) record is found by none of its names.
    std::string strVirtual = NewName("TQ31");
    CDevice* pVirtual = MakeDevice(strVirtual);
    pVirtual->SetAliasName("Gone");
    // The true name is read before the purge, and pVirtual is not used after it, because the purge
    // deletes virtual records rather than flagging them.
    std::string strTrue = pVirtual->GetTrueName();
    SetParent(pVirtual, strFirst);
    PurgeOfflineDevices();
    EXPECT_EQ(nullptr, FindDevice("Gone"));
    EXPECT_EQ(nullptr, FindDevice(strTrue));
    EXPECT_EQ(nullptr, FindDevice(strVirtual));
}

TEST_F(DeviceTest, FindDeviceByMac)
{
    std::string strMac = NewMac();
    // The mac lookup ignores case: the lowercase form finds the record. A mac missing its first
    // character, or with an extra digit, finds nothing, so the whole mac must match, not a part of
    // it.
    CDevice* pDevice = MakeDevice("TQ31-" + strMac);
    std::string strLower = strMac;
    for (char& cChar : strLower)
    {
        cChar = (char)tolower((unsigned char)cChar);
    }
    EXPECT_EQ(pDevice, FindDeviceByMac(strLower));
    EXPECT_EQ(nullptr, FindDeviceByMac(strMac.substr(1)));
    EXPECT_EQ(nullptr, FindDeviceByMac(strMac + "0"));
}

TEST_F(DeviceTest, FlagDeviceRemovedByAnyName)
{
    CDevice* pDevice = MakeDevice(NewName("TQ31"), true, "Stage");
    // FlagDeviceRemoved accepts any name that FindDevice resolves, here the alias. It returns
    // false when nothing matches and, like FlagRemoved, empties the alias.
    EXPECT_FALSE(FlagDeviceRemoved("nobody"));
    EXPECT_TRUE(FlagDeviceRemoved("Stage"));
    EXPECT_TRUE(pDevice->IsRemoved());
    EXPECT_EQ("", pDevice->GetAliasName());
}

TEST_F(DeviceTest, VirtualDeviceFollowsParent)
{
    std::string strParent = NewName("TQ31");
    // The virtual record's own flag is online, yet it reports offline while its parent is offline.
    // It reports online once the parent is online, so its state comes from the parent.
    CDevice* pParent = MakeDevice(strParent, false);
    CDevice* pVirtual = MakeDevice(NewName("TQ31"), true);
    SetParent(pVirtual, strParent);
    EXPECT_TRUE(pVirtual->HasParentDevice());
    EXPECT_FALSE(pVirtual->IsOnline());
    pParent->SetOnline(true);
    EXPECT_TRUE(pVirtual->IsOnline());

    // A parent name that has no record counts as offline, whatever the child's own flag says.
    CDevice* pOrphan = MakeDevice(NewName("TQ31"), true);
    SetParent(pOrphan, NewName("TQ31"));
    EXPECT_FALSE(pOrphan->IsOnline());
}

TEST_F(DeviceTest, LoopingParentChainIsOffline)
{
    std::string strA = NewName("TQ31");
    std::string strB = NewName("TQ31");
    CDevice* pA = MakeDevice(strA);
    CDevice* pB = MakeDevice(strB);
    // A two-record cycle and a self-parent both report offline. Each IsOnline call still returns,
    // so the parent walk stops when it meets a loop.
    SetParent(pA, strB);
    SetParent(pB, strA);
    EXPECT_FALSE(pA->IsOnline());
    EXPECT_FALSE(pB->IsOnline());

    CDevice* pSelf = MakeDevice(NewName("TQ31"));
    SetParent(pSelf, pSelf->GetDevName());
    EXPECT_FALSE(pSelf->IsOnline());
}

TEST_F(DeviceTest, PurgeFlagsOfflineAndDeletesVirtual)
{
    std::string strOnline = NewName("TQ31");
    std::string strOffline = NewName("TQ31");
    std::string strVirtual = NewName("TQ31");
    // The purge keeps online records and their aliases, flags offline ones removed and empties
    // their aliases. It deletes the virtual record even though its parent is online, and so the
    // virtual record is online as well.
    CDevice* pOnline = MakeDevice(strOnline, true, "Up");
    CDevice* pOffline = MakeDevice(strOffline, false, "Down");
    SetParent(MakeDevice(strVirtual), strOnline);

    PurgeOfflineDevices();
    EXPECT_FALSE(pOnline->IsRemoved());
    EXPECT_EQ("Up", pOnline->GetAliasName());
    EXPECT_TRUE(pOffline->IsRemoved());
    EXPECT_EQ("", pOffline->GetAliasName());
    EXPECT_EQ(nullptr, FindDevice(strVirtual));
}

TEST_F(DeviceTest, OnlyPlainNamesBecomeRecords)
{
    // Each name has a character outside the plain set (semicolon, dollar, backtick, backslash,
    // quote, at sign, space, newline), nothing after the dash, or a second dash. For every one,
    // IsPlainDeviceName and FindOrCreateDevice agree that it is rejected.
    const char* const aBad[] = {"TQ31-00;reboot", "TQ31-00$(id)", "TQ31-00`id`", "TQ31-00\\x", "TQ31-00\"x",
                                "TQ31-00@x",      "TQ31-00 x",    "TQ31-00\nx",  "TQ31-",      "TQ31-00-11"};
    for (const char* pszName : aBad)
    {
        EXPECT_EQ(nullptr, FindOrCreateDevice(pszName, 0)) << pszName;
        EXPECT_FALSE(IsPlainDeviceName(pszName)) << pszName;
    }
    // An underscore, a dot and mixed case after the mac are all accepted.
    std::string strGood = "TQ31-" + NewMac() + "_a.B";
    EXPECT_TRUE(IsPlainDeviceName(strGood));
    EXPECT_NE(nullptr, FindOrCreateDevice(strGood, 0));
    // A well-formed name with the ZZ90 prefix is still not plain, so the check covers the prefix,
    // not only the characters.
    EXPECT_FALSE(IsPlainDeviceName("ZZ90-001122334455"));
}

TEST_F(DeviceTest, ClearAllAliases)
{
    CDevice* pA = MakeDevice(NewName("TQ31"), true, "A");
    CDevice* pB = MakeDevice(NewName("TQ31"), false, "B");
    // The alias is given back after FlagRemoved cleared it, so ClearAllAliases is shown to reach
    // removed records as well.
    pB->FlagRemoved();
    pB->SetAliasName("B");
    ClearAllAliases();
    EXPECT_EQ("", pA->GetAliasName());
    EXPECT_EQ("", pB->GetAliasName());
}
} // namespace
