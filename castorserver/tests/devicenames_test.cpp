// Device names: aliases, rewriting of names in command texts, group words and quoted payloads.
#include <algorithm>

#include "devicenames.h"
#include "registry_fixture.h"

namespace
{
// Adds nothing to RegistryTest, so these tests run against the same registry fixture under their
// own suite name.
class DeviceNamesTest : public RegistryTest
{
};

// A plain TEST with no registry: alias checking depends only on the text itself.
TEST(AliasCheckTest, ForbiddenCharactersAndPrefix)
{
    // Each row pairs an alias text with whether CheckAliasName must accept it. This covers
    // forbidden punctuation, the group prefix, control bytes, malformed byte sequences and
    // well-formed multi-byte text.
    const struct
    {
        std::string strAlias;
        Bool16 bAccepted;
    } aCases[] = {{"a,b", false},
                  {"a;b", false},
                  {"a_b", false},
                  {"a@b", false},
                  {"a*b", false},
                  {"a&b", false},
                  {"ALL_X", false},
                  {"ALLX", true},
                  {"my tv", true},
                  {"Hall-2", true},
                  // Texts the stored files cannot carry as typed.
                  {std::string("a\x01") + "b", false},
                  {"\x1b[1m", false},
                  {"tab\there", false},
                  {"a\x7f", false},
                  {"a\xc2\x85", false},
                  {"a\xef\xbf\xbe", false},
                  {"a\xef\xbf\xbf", false},
                  {std::string("\xff\xfe\x80") + "ab", false},
                  {std::string("a\x80") + "b", false},
                  {"ab\xe5\x8c", false},
                  {"\xc0\xaf", false},
                  {"\xed\xa0\x80", false},
                  {std::string("a\0b", 3), false},
                  {"B\xc3\xbcro-\xe5\x8c\x97\xe4\xba\xac", true},
                  {"\xf0\x9f\x93\xba \xef\xbf\xbd", true}};
    for (const auto& stCase : aCases)
    {
        // Seeded so the test can tell whether CheckAliasName wrote the error text; an accepted
        // alias must leave it alone.
        std::string strError = "untouched";
        EXPECT_EQ(stCase.bAccepted, CheckAliasName(stCase.strAlias, strError)) << stCase.strAlias;
        // Every rejection, control or byte-sequence cases included, yields this one fixed message
        // naming the forbidden characters and prefix.
        EXPECT_EQ(stCase.bAccepted ? "untouched" : "',' ';' '_' '@' '*' '&' 'ALL_'", strError)
            << stCase.strAlias;
    }
}

TEST_F(DeviceNamesTest, AliasTexts)
{
    std::string strMacA = NewMac();
    std::string strMacB = NewMac();
    // Online with alias "Stage". The next device is offline with no alias, and the third is
    // removed so it drops out of the lists.
    MakeDevice("TQ31-" + strMacA, true, "Stage");
    MakeDevice("TQ31-" + strMacB, false);
    CDevice* pGone = MakeDevice(NewName("TQ31"), true, "Gone");
    pGone->FlagRemoved();

    // A lookup by alias answers with the true name, where the TQ31 prefix is replaced by ENC
    // through the fixture's replacement rule.
    EXPECT_EQ("ENC-" + strMacA + "'s alias is Stage", GetDeviceAlias("Stage"));
    // A device without an alias reports the word "null" rather than an empty text.
    EXPECT_EQ("ENC-" + strMacB + "'s alias is null", GetDeviceAlias("TQ31-" + strMacB));
    EXPECT_EQ("Nobody does not exist.", GetDeviceAlias("Nobody"));
    // The list holds each device that is not removed, offline ones included, with each line ended
    // by CR LF. "Gone" is absent.
    EXPECT_EQ("ENC-" + strMacA + "'s alias is Stage\r\nENC-" + strMacB + "'s alias is null\r\n",
              GetAliasList());
}

TEST_F(DeviceNamesTest, RewriteNamesInRange)
{
    std::string strTx = NewName("TQ31");
    std::string strRx = NewName("RQ38");
    CDevice* pTx = MakeDevice(strTx, true, "Cam");
    CDevice* pRx = MakeDevice(strRx, true);
    // Words are counted from 0, so "Cam" is word 2 and the true name is word 3. The double space
    // tests word splitting.
    std::string strCmd = "matrix  set Cam " + pRx->GetTrueName() + " other";

    // With range 2 to -1, every word from index 2 to the end is rewritten. The alias and the true
    // name both become device names, "other" stays, and the double space collapses to one.
    EXPECT_EQ("matrix set " + strTx + " " + strRx + " other", ToDevNames(strCmd, 2, -1));
    // The end index is inclusive: with 2 to 2, only "Cam" is rewritten and the true name at index
    // 3 stays.
    EXPECT_EQ("matrix set " + strTx + " " + pRx->GetTrueName() + " other", ToDevNames(strCmd, 2, 2));
    // Converting back gives the alias where one exists and the true name otherwise, as for the
    // receiver here.
    EXPECT_EQ("matrix set Cam " + pRx->GetTrueName() + " other",
              ToDisplayNames(ToDevNames(strCmd, 2, -1), 2, -1));
    // Words that name no device ("matrix", "set", "other") pass through unchanged in true-name
    // mode from index 0.
    EXPECT_EQ("matrix set " + pTx->GetTrueName() + " " + pRx->GetTrueName() + " other",
              RewriteDeviceNames(strCmd, NAME_MODE_TRUE, 0, -1));
}

TEST_F(DeviceNamesTest, GroupWordExpansion)
{
    std::string strTxA = NewName("TQ31");
    std::string strTxB = NewName("TQ38");
    std::string strRx = NewName("RQ38");
    MakeDevice(strTxA, true, "CamA");
    MakeDevice(strTxB, true);
    MakeDevice(NewName("TQ31"), false);                     // offline
    MakeDevice(strRx, true, "Screen");                      // plain receiver
    MakeDevice(NewName("NV52"), true);                      // multiview-switched receiver
    MakeDevice(NewName("MQ31M"), true);                     // multiview receiver
    // An RQ66 receiver given two source names separated by ';'.
    MakeDevice(NewName("RQ66"), true)->SetTxName("a;b", 0); // several sources

    // Only online TQ31 and TQ38 transmitters appear, and each expanded name carries its own
    // leading space. That space plus the one kept before the group word gives the double space.
    EXPECT_EQ("word  " + strTxA + " " + strTxB, ToDevNamesExpandGroups("word ALL_TX", 0, -1));
    // Of the four online receivers, only the plain RQ38 one counts for ALL_RX.
    EXPECT_EQ(" " + strRx, ExpandGroupWord("ALL_RX", NAME_MODE_DEV));
    EXPECT_EQ(" Screen", ExpandGroupWord("ALL_RX", NAME_MODE_DISPLAY));
    // ALL_ENC keeps only devices whose true-name prefix is ENC, so the TQ38 transmitter without
    // that rule is left out.
    EXPECT_EQ(" " + strTxA, ExpandGroupWord("ALL_ENC", NAME_MODE_DEV));
    // "ALL_" with nothing after it, or a word without the prefix, expands to nothing.
    EXPECT_EQ("", ExpandGroupWord("ALL_", NAME_MODE_DEV));
    EXPECT_EQ("", ExpandGroupWord("TX", NAME_MODE_DEV));
    EXPECT_TRUE(IsGroupWord("ALL_X"));
    EXPECT_FALSE(IsGroupWord("ALL_"));

    std::string strAll = ExpandGroupWord("ALL_DEV", NAME_MODE_DEV);
    // ALL_DEV lists the six online devices made above, one leading space each. The offline
    // transmitter is not among them.
    EXPECT_EQ(6u, std::count(strAll.begin(), strAll.end(), ' ')) << strAll;

    // The word at index 3 is expanded only when it ends the command; the next line shows a
    // trailing word blocks the expansion.
    EXPECT_EQ("matrix set CamA " + strRx, ExpandAllRx("matrix set CamA ALL_RX", 3));
    EXPECT_EQ("matrix set CamA ALL_RX x", ExpandAllRx("matrix set CamA ALL_RX x", 3));
    // The expansion is appended in place of the group word, which is why the expected text has no
    // space of its own before strAll.
    EXPECT_EQ("config set device engineering on" + strAll,
              ExpandAllRx("config set device engineering on ALL_DEV", 5));
}

TEST_F(DeviceNamesTest, DeviceModelOfName)
{
    std::string strMac = NewMac();
    CDevice* pDevice = MakeDevice("TQ31-" + strMac);
    // In device mode the model is the part before the hyphen. In true mode it is the replaced
    // prefix, and in display mode it is empty.
    EXPECT_EQ("TQ31", GetDeviceModel(pDevice, NAME_MODE_DEV));
    EXPECT_EQ("ENC", GetDeviceModel(pDevice, NAME_MODE_TRUE));
    EXPECT_EQ("", GetDeviceModel(pDevice, NAME_MODE_DISPLAY));
    CDevice* pShort = MakeDevice("TQ31-0A1B2C");
    // With only six digits after the hyphen, even device mode gives no model.
    EXPECT_EQ("", GetDeviceModel(pShort, NAME_MODE_DEV));
}

// No registry is needed: each quoted piece is replaced by its encoded form with the quotes kept.
// An empty pair stays empty, and a lone unmatched quote leaves the whole text as it was.
TEST(QuotedPayloadTest, ExactlyTheQuotedPiecesAreEncoded)
{
    const struct
    {
        const char* pszText;
        const char* pszExpected;
    } aCases[] = {
        {"config set device info \"hello world\" x", "config set device info \"aGVsbG8gd29ybGQ=\" x"},
        {"a \"b c\"", "a \"YiBj\""},               // quoted part ends the text
        {"\"x y\" z", "\"eCB5\" z"},               // text begins with a quote
        {"a \"\" b \"c d\"", "a \"\" b \"YyBk\""}, // an empty quoted part stays empty
        {"a \"b\" c \"d\" e", "a \"Yg==\" c \"ZA==\" e"},
        {"no quotes", "no quotes"},
        {"one \"quote", "one \"quote"},
    };
    for (const auto& stCase : aCases)
    {
        EXPECT_EQ(stCase.pszExpected, EncodeQuotedPayload(stCase.pszText)) << stCase.pszText;
    }
}
} // namespace
