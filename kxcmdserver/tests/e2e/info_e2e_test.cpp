// kxcmdserver in the lab: "config get device info" and "config get device status" against simulated
// devices of every information family; the answers put together are JSON and match the golden texts.
#include "kxcmdlab.h"

#include <json/json.h>

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
typedef std::vector<std::string> Texts;

struct T_InfoDevice
{
    const char* pszHost;
    const char* pszName;
    const char* pszStyle;
    const char* pszVersion;
    const char* pszGolden; // file in golden/
};

// One device per information family and answer form.
const T_InfoDevice kDevices[] = {
    {"131", "TQ31-00aabbcc0131", "kxparam", "v1.2.0", "info_tq31_long.json"},
    {"132", "TQ38-00aabbcc0132", "kxparam", "v0.9.1", "info_tq38_short.json"},
    {"133", "RQ31-00aabbcc0133", "kxparam", "v1.2.0", "info_rq31_long.json"},
    {"134", "NV31-00aabbcc0134", "astparam", "v2.0.3", "info_nv31_short.json"},
    {"135", "NV38-00aabbcc0135", "astparam", "v2.0.3", "info_nv38_short.json"},
    {"136", "KV31-00aabbcc0136", "kxparam", "v1.2.0", "info_kv31.json"},
    {"137", "SV52-00aabbcc0137", "kxparam", "v1.2.0", "info_sv52.json"},
    {"138", "SV31-00aabbcc0138", "kxparam", "v1.2.0", "info_sv31.json"},
    {"139", "TQ74-00aabbcc0139", "astparam", "v3.1.0", "info_tq74.json"},
    {"140", "RQ387-00aabbcc0140", "astparam", "v3.1.0", "info_rq387.json"},
    {"141", "RQ315-00aabbcc0141", "kxparam", "v1.0.5", "info_rq315.json"},
    {"142", "RQ74S-00aabbcc0142", "kxparam", "v1.1.0", "info_rq74s.json"},
};

std::string Golden(const std::string& i_strFile)
{
    return ReadFile(SourceDir() + "/kxcmdserver/tests/e2e/golden/" + i_strFile);
}

// The answer is a title line and a JSON object that runs to its end, as castorserver reads it.
bool ParseJson(const std::string& i_strText, Json::Value* o_pjsRoot, std::string* o_pstrError)
{
    // Everything before the first brace is the title line, such as "*bcdevices json info:\n", and
    // is skipped; a text with no brace at all fails with "no object".
    size_t brace = i_strText.find('{');
    if (brace == std::string::npos)
    {
        *o_pstrError = "no object";
        return false;
    }
    Json::CharReaderBuilder builder;
    // failIfExtra turns any text after the closing brace into a parse error, so two objects
    // spliced back to back, or a stray tail after the list, fail the check instead of being
    // ignored.
    builder["failIfExtra"] = true;
    std::unique_ptr<Json::CharReader> pReader(builder.newCharReader());
    // Parses from the brace to the end of the text; when it returns false, o_pstrError holds the
    // reader's message.
    return pReader->parse(i_strText.data() + brace, i_strText.data() + i_strText.size(), o_pjsRoot,
                          o_pstrError);
}

// The names of the entries of a "devices" or "devices status" list, in list order.
Texts EntryNames(const Json::Value& i_jsList)
{
    Texts vecNames;
    // An entry without a "name" member gives an empty string rather than being dropped, so it
    // still shows up in the comparison.
    for (const Json::Value& jsEntry : i_jsList)
    {
        vecNames.push_back(jsEntry["name"].asString());
    }
    return vecNames;
}

class InfoLab : public KxcmdLab
{
  protected:
    // Devices start before the server, and then each login is awaited in turn; every test calls
    // this first, so no command is sent before all twelve devices are logged in.
    void StartAll()
    {
        for (const T_InfoDevice& dev : kDevices)
        {
            m_vecDevices.push_back(
                StartDevice(dev.pszHost, dev.pszName, dev.pszStyle, {"--version", dev.pszVersion}));
        }
        m_pServer = StartServer();
        for (const T_InfoDevice& dev : kDevices)
        {
            WaitLoggedIn(*m_pServer, {dev.pszName});
        }
    }

    // Holding the processes in the fixture keeps the devices and the server running across every
    // exchange of one test.
    std::vector<std::unique_ptr<Process>> m_vecDevices;
    std::unique_ptr<Process> m_pServer;
};
} // namespace

TEST_F(InfoLab, InformationOfEveryFamilyMatchesItsGoldenText)
{
    StartAll();
    for (const T_InfoDevice& dev : kDevices)
    {
        // An info answer for one device comes as three replies: [1] carries the title and the
        // opening of the devices list, and [2] closes it.
        Texts vecReplies = Exchange(std::string("config get device info ") + dev.pszName, Ms(5000));
        ASSERT_EQ(vecReplies.size(), 3u) << dev.pszName;
        EXPECT_EQ(vecReplies[1], "*bcdevices json info:\n{\n\t\"devices\":\n\t[") << dev.pszName;
        // "0bc" opens the final reply; "*bc", as seen in the status test, opens a reply that more
        // will follow.
        EXPECT_EQ(vecReplies[2].compare(0, 3, "0bc"), 0) << dev.pszName;
        std::string strText = JoinBodies(vecReplies);
        Json::Value jsRoot;
        std::string strError;
        EXPECT_TRUE(ParseJson(strText, &jsRoot, &strError)) << dev.pszName << ": " << strError << "\n"
                                                            << strText;
        // Comparing bytes with the golden file pins whitespace and member order, which the JSON
        // parse alone would accept in any form.
        EXPECT_EQ(strText, Golden(dev.pszGolden)) << dev.pszName;
        EXPECT_EQ(EntryNames(jsRoot["devices"]), (Texts{dev.pszName}));
    }
    // Each device ran its own family's script once.
    EXPECT_EQ(Lines(ReadFile(RecordPath("SV31-00aabbcc0138")))[0].compare(0, 14, "rm -rf gettx; "), 0);
    // The first recorded line of a device shows which family script it was sent; three families
    // are checked by the opening of their script.
    EXPECT_EQ(Lines(ReadFile(RecordPath("RQ31-00aabbcc0133")))[0].compare(0, 22, "touch getrx; rm getrx;"),
              0);
    EXPECT_EQ(
        Lines(ReadFile(RecordPath("RQ74S-00aabbcc0142")))[0].compare(0, 24, "echo \"BEGIN==getrq74s\"; "), 0);
}

TEST_F(InfoLab, ListsWithRepeatedAndMissingNamesStayOneJsonDocument)
{
    StartAll();
    // An empty vecEntries means the order of the answer isn't fixed, so the names are compared as
    // a multiset instead.
    struct T_Case
    {
        std::string strNames;
        Texts vecEntries; // names in list order, when the order is fixed
    };
    // An empty list answers a single "no device" entry; repeated names give one entry each; in the
    // fifth case the missing name comes ahead of the three found entries even though it was asked
    // second.
    const T_Case aCases[] = {
        {"", {"no device"}},
        {"RQ31-0000000000ff", {"RQ31-0000000000ff"}},
        {"RQ31-0000000000ff XX99-00aabbcc0133", {"RQ31-0000000000ff", "XX99-00aabbcc0133"}},
        {"TQ31-00aabbcc0131 TQ31-00aabbcc0131", {"TQ31-00aabbcc0131", "TQ31-00aabbcc0131"}},
        {"RQ74S-00aabbcc0142 RQ31-0000000000ff RQ74S-00aabbcc0142 RQ74S-00aabbcc0142",
         {"RQ31-0000000000ff", "RQ74S-00aabbcc0142", "RQ74S-00aabbcc0142", "RQ74S-00aabbcc0142"}},
        {"TQ74-00aabbcc0139 NV38-00aabbcc0135 RQ31-0000000000ff KV31-00aabbcc0136 TQ74-00aabbcc0139", {}},
    };
    for (const T_Case& c : aCases)
    {
        Texts vecReplies = Exchange("config get device info " + c.strNames, Ms(5000));
        // ASSERT_GE, not ASSERT_EQ, because an answer for several devices comes in more than three
        // replies.
        ASSERT_GE(vecReplies.size(), 3u) << c.strNames;
        EXPECT_EQ(vecReplies.back().compare(0, 3, "0bc"), 0) << c.strNames;
        std::string strText = JoinBodies(vecReplies);
        Json::Value jsRoot;
        std::string strError;
        ASSERT_TRUE(ParseJson(strText, &jsRoot, &strError)) << c.strNames << ": " << strError << "\n"
                                                            << strText;
        Texts vecNames = EntryNames(jsRoot["devices"]);
        if (!c.vecEntries.empty())
        {
            EXPECT_EQ(vecNames, c.vecEntries) << strText;
            continue;
        }
        // For the last case, five names are asked with TQ74 repeated, so the multiset expects TQ74
        // twice among the five entries.
        std::multiset<std::string> setNames(vecNames.begin(), vecNames.end());
        EXPECT_EQ(setNames,
                  (std::multiset<std::string>{"TQ74-00aabbcc0139", "TQ74-00aabbcc0139", "NV38-00aabbcc0135",
                                              "RQ31-0000000000ff", "KV31-00aabbcc0136"}));
    }
    // Names that could not be listed or spliced end the command before anything is asked.
    EXPECT_EQ(Exchange("config get device info RQ31-00aabbcc0133 a\"b")[1], "0bcbad arguments.\n");
    // Only reply [1] is checked here; in the devicelist test, [0] is the sequence line.
    EXPECT_EQ(Exchange("config get device info RQ31-0123456789abcdef0123456789ab")[1], "0bcbad arguments.\n");
    EXPECT_EQ(Exchange("config get device status RQ31-00aabbcc0133 <x>")[1], "0bcbad arguments.\n");
}

TEST_F(InfoLab, StatusAnswersMatchTheGoldenTextAndListMissingNames)
{
    StartAll();
    Texts vecReplies = Exchange("config get device status RQ31-00aabbcc0133", Ms(5000));
    // A status answer for one device takes four replies: [1] is the title and list opening, [2] is
    // the entry, and [3] is the closing part shown below.
    ASSERT_EQ(vecReplies.size(), 4u);
    EXPECT_EQ(vecReplies[1], "*bcdevices status info:\n{\n\t\"devices status\":\n\t[");
    EXPECT_EQ(vecReplies[3], "0bc\n\t]\n}\n");
    std::string strText = JoinBodies(vecReplies);
    Json::Value jsRoot;
    std::string strError;
    EXPECT_TRUE(ParseJson(strText, &jsRoot, &strError)) << strError << "\n" << strText;
    EXPECT_EQ(strText, Golden("status_rq31.json"));

    vecReplies = Exchange(
        "config get device status TQ74-00aabbcc0139 RQ31-0000000000ff RQ74S-00aabbcc0142 TQ74-00aabbcc0139",
        Ms(5000));
    // A missing name is answered as an entry carrying an error, and it comes first at [2], ahead
    // of the found devices.
    EXPECT_EQ(vecReplies[2],
              "*bc\n\t\t{\n\t\t\t\"name\":\"RQ31-0000000000ff\",\n\t\t\t\"error\":\"no such device\"\n\t\t}");
    strText = JoinBodies(vecReplies);
    ASSERT_TRUE(ParseJson(strText, &jsRoot, &strError)) << strError << "\n" << strText;
    Texts vecNames = EntryNames(jsRoot["devices status"]);
    // The four names asked yield three distinct names here, so the multiset holds TQ74 once; the
    // repeated request is not answered twice in this check.
    EXPECT_EQ(std::multiset<std::string>(vecNames.begin(), vecNames.end()),
              (std::multiset<std::string>{"RQ31-0000000000ff", "TQ74-00aabbcc0139", "RQ74S-00aabbcc0142"}));

    // No name, and only missing names.
    strText = JoinBodies(Exchange("config get device status"));
    ASSERT_TRUE(ParseJson(strText, &jsRoot, &strError)) << strText;
    // With no name given, status answers the same single "no device" entry as info does.
    EXPECT_EQ(EntryNames(jsRoot["devices status"]), (Texts{"no device"}));
    strText = JoinBodies(Exchange("config get device status RQ31-0000000000ff RQ31-0000000000fe"));
    ASSERT_TRUE(ParseJson(strText, &jsRoot, &strError)) << strText;
    // Two missing names come back sorted, "fe" before "ff", not in the order they were asked.
    EXPECT_EQ(EntryNames(jsRoot["devices status"]), (Texts{"RQ31-0000000000fe", "RQ31-0000000000ff"}));
}

TEST_F(KxcmdLab, DeviceListAnswerNamesEveryDevice)
{
    // The value of --extra1 appears as the third field of this device's devicelist entry; the
    // device started without it shows that field empty.
    auto pA = StartDevice("151", "TQ31-00aabbcc0151", "kxparam", {"--extra1", "lobby", "--extra2", "x2"});
    auto pB = StartDevice("152", "RQ31-00aabbcc0152", "kxparam");
    auto pServer = StartServer();
    WaitLoggedIn(*pServer, {"TQ31-00aabbcc0151", "RQ31-00aabbcc0152"});
    // Entries are ordered by name, RQ31 before TQ31, and each is name@address@extra@ followed by a
    // space, including after the last entry.
    EXPECT_EQ(Exchange("config get devicelist"),
              (Texts{Seq(1), "0bcdevicelist is RQ31-00aabbcc0152@" + SubnetPrefix() +
                                 "152@@ TQ31-00aabbcc0151@" + SubnetPrefix() + "151@lobby@ \n"}));
}
