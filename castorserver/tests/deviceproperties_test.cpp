// Device properties files: model kinds, true-name replacement rules and the fixed model tests.
#include "devicenames.h"
#include "reportswitch.h"
#include "registry_fixture.h"

namespace
{
// Adds nothing to RegistryTest; the fixture's properties supply the model kinds and the TQ31:ENC,
// RQ38:DEC and TQ79:QTX rules these tests expect.
class DevicePropertiesTest : public RegistryTest
{
};

struct T_KindCase
{
    const char* pszModel;
    SInt32 s32Kind; // -1: not a known model, no record
};

// FindOrCreateDevice picks the new record's kind from the model before the hyphen. Models it does
// not know, including "TQ31X" which only begins like a known one, get no record at all.
TEST_F(DevicePropertiesTest, KindOfNewRecordFollowsModelPrefix)
{
    const T_KindCase aCases[] = {
        {"TQ31", DEV_TYPE_TX}, {"TQ38", DEV_TYPE_TX},  {"RQ38", DEV_TYPE_RX},
        {"NV52", DEV_TYPE_RX}, {"MQ31", DEV_TYPE_MRX}, {"MQ31M", DEV_TYPE_MRX},
        {"WQ31", DEV_TYPE_WP}, {"GQ31", DEV_TYPE_GW},  {"TQ527", DEV_TYPE_HTX},
        {"ZZ90", -1},          {"ZZ91", -1},           {"TQ31X", -1},
    };
    for (const T_KindCase& stCase : aCases)
    {
        std::string strName = NewName(stCase.pszModel);
        CDevice* pDevice = FindOrCreateDevice(strName, 0);
        // For unknown models, both the lookup and IsKnownModel must refuse, so no fallback kind is
        // ever stored.
        if (stCase.s32Kind < 0)
        {
            EXPECT_EQ(nullptr, pDevice) << strName;
            EXPECT_FALSE(IsKnownModel(strName)) << strName;
            continue;
        }
        ASSERT_NE(nullptr, pDevice) << strName;
        EXPECT_EQ(stCase.s32Kind, pDevice->GetDevType()) << strName;
        // With DEV_TYPE_UNKNOWN as the fallback, KindFromDevName must agree with the kind stored
        // on the new record.
        EXPECT_EQ(stCase.s32Kind, KindFromDevName(strName, DEV_TYPE_UNKNOWN)) << strName;
    }
    // A model name counts only with its "-".
    EXPECT_FALSE(IsKnownModel("TQ31" + NewMac()));
    // TQ31 names count as transmitter models and not receiver models.
    EXPECT_TRUE(IsTxModel("TQ31-" + NewMac()));
    EXPECT_FALSE(IsRxModel("TQ31-" + NewMac()));
}

// TrueNameFromDevName swaps a matching prefix before the hyphen for its replacement. A prefix with
// no rule comes back unchanged, and a name without a hyphen gives an empty text.
TEST_F(DevicePropertiesTest, TrueNamesFollowReplacementRules)
{
    const struct
    {
        const char* pszDevName;
        const char* pszTrueName;
    } aCases[] = {
        {"TQ31-0011AABBCCDD", "ENC-0011AABBCCDD"},  // plain pair
        {"RQ38-0011AABBCCDD", "DEC-0011AABBCCDD"},  // pair written with "\:"
        {"TQ79-0011AABBCCDD", "QTX-0011AABBCCDD"},  // pair of the second file
        {"RQ66-0011AABBCCDD", "RQ66-0011AABBCCDD"}, // no rule
        {"TQ79N8-0011AABBCC", "TQ79N8-0011AABBCC"}, // the whole prefix decides
        {"-0011AABBCCDD", "-0011AABBCCDD"},         // ":BAD" gave no rule
        {"NOHYPHEN", ""},
    };
    for (const auto& stCase : aCases)
    {
        EXPECT_EQ(stCase.pszTrueName, TrueNameFromDevName(stCase.pszDevName)) << stCase.pszDevName;
    }
    // The reverse lookup maps a true-name prefix back to its model. An unknown prefix stays as it
    // is, and a text without a hyphen gives an empty result.
    EXPECT_EQ("TQ31-0011AABBCCDD", DevNameFromTrueName("ENC-0011AABBCCDD"));
    EXPECT_EQ("RQ38-00", DevNameFromTrueName("DEC-00"));
    EXPECT_EQ("BAD-00", DevNameFromTrueName("BAD-00"));
    EXPECT_EQ("", DevNameFromTrueName("ENC"));
    // In a command, only exact prefixes are replaced: TQ310 is not taken for TQ31, and RQ66 has no
    // rule.
    EXPECT_EQ("matrix set ENC-AA DEC-BB TQ310-CC RQ66-DD",
              ReplaceTrueNames("matrix set TQ31-AA RQ38-BB TQ310-CC RQ66-DD"));

    // The loaded rules read back as space-separated "model:truename" pairs. The forward table
    // holds the same three pairs keyed by model.
    EXPECT_EQ("TQ31:ENC RQ38:DEC TQ79:QTX", GetTrueNameReplacement());
    std::map<std::string, std::string> mapExpected = {{"RQ38", "DEC"}, {"TQ31", "ENC"}, {"TQ79", "QTX"}};
    EXPECT_EQ(mapExpected, GetTrueNameForwardTable());
}

TEST_F(DevicePropertiesTest, NewRecordGetsTrueNameOfItsRule)
{
    std::string strMac = NewMac();
    CDevice* pDevice = FindOrCreateDevice("RQ38-" + strMac, 0);
    ASSERT_NE(nullptr, pDevice);
    EXPECT_EQ("DEC-" + strMac, pDevice->GetTrueName());
    // The new record is also found through its true name, not only the device name it was created
    // with.
    EXPECT_EQ(pDevice, FindDevice("DEC-" + strMac));
}

TEST_F(DevicePropertiesTest, MissingOrEmptyFileChangesNothing)
{
    // A missing file and an empty file both report failure. The rules loaded by the fixture stay
    // in place, all three pairs intact.
    EXPECT_FALSE(LoadDeviceProperties(FixturePath("no_such.properties")));
    EXPECT_FALSE(LoadDeviceProperties(FixturePath("registry_empty.properties")));
    EXPECT_EQ("TQ31:ENC RQ38:DEC TQ79:QTX", GetTrueNameReplacement());
    EXPECT_EQ(3u, GetTrueNameForwardTable().size());
}

TEST_F(DevicePropertiesTest, LoadingSetsKindSwitchesOff)
{
    // ALL_DEV switches status notification on for every kind, so the RX check below confirms the
    // switch took effect before loading.
    SetKindStatusNotify("ALL_DEV", 1);
    EXPECT_TRUE(GetKindStatusNotify(DEV_TYPE_RX));
    LoadFixtureProperties();
    // Loading properties must turn notification off for each kind from 0 through DEV_TYPE_UNKNOWN.
    for (SInt32 s32Kind = 0; s32Kind <= DEV_TYPE_UNKNOWN; ++s32Kind)
    {
        EXPECT_FALSE(GetKindStatusNotify(s32Kind)) << s32Kind;
    }
}

// Each row runs one name test on one name. IsRQ387Name matches a name inside a longer command,
// while IsQlntFamily needs its prefix at the very start and exact up to the hyphen.
TEST(DeviceModelTest, FixedModelTests)
{
    const struct
    {
        Bool16 (*pfnTest)(const std::string&);
        const char* pszName;
        Bool16 bExpected;
    } aCases[] = {
        {IsMrxName, "MQ31-001122334455", true},     {IsMrxName, "MQ31M-001122334455", true},
        {IsMrxName, "MQ3-001122334455", false},     {IsMviewName, "NV52-001122334455", true},
        {IsMviewName, "MQ3X-001122334455", true},   {IsMviewName, "RQ38-001122334455", false},
        {IsMQ31Name, "MQ31-001122334455", true},    {IsMQ31Name, "MQ31M-001122334455", false},
        {IsMQ31MName, "MQ31M-001122334455", true},  {IsRQ387Name, "matrix set RQ387-0011", true},
        {IsRQ387Name, "RQ387S-001122334455", true}, {IsRQ387Name, "RQ38-001122334455", false},
        {IsQlntFamily, "TQ79N8PB-0011", true},      {IsQlntFamily, "TQ79X-0011", false},
        {IsQlntFamily, "xTQ79-0011", false},        {IsHtxPrimaryName, "TQ527M-0011", true},
        {IsHtxSecondaryName, "TQ527Y-0011", true},  {IsHtxSecondaryName, "TQ527-0011", false},
    };
    for (const auto& stCase : aCases)
    {
        EXPECT_EQ(stCase.bExpected, stCase.pfnTest(stCase.pszName)) << stCase.pszName;
    }
    // Every listed prefix joined to a twelve-digit suffix must count as one of the family.
    for (const char* pszPrefix : {"TQ79-", "RQ66-", "TQ79S-", "RQ66S-", "TQ79SG-", "RQ66SG-", "TQ79N8-",
                                  "RQ66N8-", "TQ79N8B-", "TQ79N8P-", "RQ66N8P-", "TQ79N8PB-"})
    {
        EXPECT_TRUE(IsQlntFamily(std::string(pszPrefix) + "001122334455")) << pszPrefix;
    }
}
} // namespace
