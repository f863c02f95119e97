// Aliases of every kind of bytes as the stored files carry them: the real castorserver in the lab, alias
// texts from the API, from a device list and from a loaded SystemConfig.json, both files read back by
// Python's JSON and XML parsers after the save and again after a restart.
#include "../fakekxcmdchannel.h"
#include "castorlab.h"
#include "reportmsg.h"

#include <json/json.h>

#include <iterator>
#include <map>
#include <sstream>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;
using kxtest::DeviceListReport;

namespace
{
const std::string kFffd = "\xEF\xBF\xBD";
const std::string kRefused = "Alias name can't contains ',' ';' '_' '@' '*' '&' 'ALL_'";
const std::string kAccepted = "B\xC3\xBCro-\xE5\x8C\x97\xE4\xBA\xAC";
const std::string kLoadedValid = "Zimmer-\xC3\xA4-\xE6\x9D\xB1";
// The writer's delay and its passes, one file each.
const Ms kWriteWindow = Ms(3000 + 4 * 500);

// An alias given to `config set device alias`: refused, or stored as typed.
struct T_ApiCase
{
    const char* pszWhat;
    std::string strAlias;
    bool bAccepted;
};
const T_ApiCase kApiCases[] = {
    {"control byte 01", std::string("a\x01") + "b", false},
    {"escape 1b", "\x1B[31mred", false},
    {"delete", "a\x7F", false},
    {"a C1 control", "a\xC2\x85", false},
    {"U+FFFE", "a\xEF\xBF\xBE", false},
    {"U+FFFF", "\xEF\xBF\xBFz", false},
    {"ff fe 80 before ab", std::string("\xFF\xFE\x80") + "ab", false},
    {"a lone continuation byte", std::string("a\x80") + "b", false},
    {"a truncated sequence", "ab\xE5\x8C", false},
    {"an overlong form", "\xC0\xAFx", false},
    {"a surrogate in UTF-8", "x\xED\xA0\x80", false},
    {"two, three and four bytes", kAccepted, true},
    {"four bytes", "tv-\xF0\x9F\x93\xBA", true},
};

// An alias in the SystemConfig.json the server starts from (the bytes between the quotes), what the
// server holds and SystemConfig.json keeps of it, and what SystemConfig.qzo shows.
struct T_LoadedCase
{
    const char* pszWhat;
    std::string strInFile;
    std::string strHeld;
    std::string strInXml;
};
const T_LoadedCase kLoadedCases[] = {
    {"ff fe 80 before ab", std::string("\xFF\xFE\x80") + "ab", kFffd + "ab", kFffd + "ab"},
    {"a truncated sequence", "Caf\xC3", "Caf" + kFffd, "Caf" + kFffd},
    {"a surrogate in UTF-8", "x\xED\xA0\x80y", "x" + kFffd + "y", "x" + kFffd + "y"},
    {"a lone surrogate escape", "\\udc00z", kFffd + "z", kFffd + "z"},
    {"an escaped control character", "a\\u0001b", std::string("a\x01") + "b", "a" + kFffd + "b"},
    {"an escaped escape", "\\u001b[1m", "\x1B[1m", kFffd + "[1m"},
    {"U+FFFE escaped", "\\ufffe!", "\xEF\xBF\xBE!", kFffd + "!"},
    {"U+FFFF as bytes", "\xEF\xBF\xBF", "\xEF\xBF\xBF", kFffd},
    {"line break and tab", "two\\nlines\\tand", "two\nlines\tand", "two\nlines\tand"},
    {"an escaped zero byte", "a\\u0000b", std::string("a\0b", 3), "a" + kFffd + "b"},
    {"two and three bytes", kLoadedValid, kLoadedValid, kLoadedValid},
};

// An alias a device list reports: only plain words become aliases, others leave the one held.
struct T_ListCase
{
    const char* pszWhat;
    std::string strReported;
    bool bTaken;
};
const T_ListCase kListCases[] = {
    {"ff fe 80 before ab", std::string("\xFF\xFE\x80") + "ab", false},
    {"control byte 01", std::string("a\x01") + "b", false},
    {"U+FFFE", "a\xEF\xBF\xBE", false},
    {"two, three and four bytes", kAccepted, false},
    {"a plain word", "plain-1", true},
};

std::string Hex(const std::string& i_strBytes)
{
    std::string strHex;
    char szByte[3];
    for (unsigned char ch : i_strBytes)
    {
        snprintf(szByte, sizeof(szByte), "%02x", ch);
        strHex += szByte;
    }
    return strHex;
}

std::string Name(int i_nGroup, size_t i_uIndex)
{
    char szName[32];
    snprintf(szName, sizeof(szName), "TQ31-00AABBCC%02d%02u", i_nGroup, unsigned(i_uIndex));
    return szName;
}
std::string ApiName(size_t i)
{
    return Name(10, i);
}
std::string LoadedName(size_t i)
{
    return Name(20, i);
}
std::string ListName(size_t i)
{
    return Name(30, i);
}
std::string OldAlias(const char* i_pszKind, size_t i)
{
    return std::string(i_pszKind) + std::to_string(i);
}

class StoredTextsTest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        kxtest::WriteFile(kxtest::WebRoot() + "device.properties", "TX=TQ31\nRX=RQ38\n");
        kxtest::WriteFile(JsonPath(), StoredConfiguration());
        ASSERT_TRUE(m_objChannel.Start());
    }

    static std::string Device(const std::string& i_strName, const std::string& i_strAliasBytes,
                              const std::string& i_strGroup = "ungrouped")
    {
        return "{\"devName\":\"" + i_strName + "\",\"aliasName\":\"" + i_strAliasBytes +
               "\",\"group\":[{\"name\":\"" + i_strGroup + "\",\"sequence\":0}]}";
    }

    // The API's and the device list's devices with plain aliases, the loaded cases with theirs; one
    // group name holds what neither file format takes as it stands.
    static std::string StoredConfiguration()
    {
        std::string strText = "{\"devicelist\":[";
        for (size_t i = 0; i < std::size(kApiCases); ++i)
        {
            strText += Device(ApiName(i), OldAlias("api", i)) + ",";
        }
        for (size_t i = 0; i < std::size(kListCases); ++i)
        {
            strText += Device(ListName(i), OldAlias("list", i)) + ",";
        }
        for (size_t i = 0; i < std::size(kLoadedCases); ++i)
        {
            strText +=
                Device(LoadedName(i), kLoadedCases[i].strInFile, i == 0 ? "g\\u0001\xFF" : "ungrouped");
            strText += i + 1 < std::size(kLoadedCases) ? "," : "";
        }
        return strText + "]}\n";
    }

    // What each device's alias must be in SystemConfig.json and in SystemConfig.qzo ("json NAME" and
    // "xml NAME" to the hexadecimal bytes), as the reader prints them.
    static std::map<std::string, std::string> Expected()
    {
        std::map<std::string, std::string> mapExpected;
        auto Add =
            [&](const std::string& i_strName, const std::string& i_strJson, const std::string& i_strXml)
        {
            mapExpected["json " + i_strName] = Hex(i_strJson);
            mapExpected["xml " + i_strName] = Hex(i_strXml);
        };
        for (size_t i = 0; i < std::size(kApiCases); ++i)
        {
            std::string strAlias = kApiCases[i].bAccepted ? kApiCases[i].strAlias : OldAlias("api", i);
            Add(ApiName(i), strAlias, strAlias);
        }
        for (size_t i = 0; i < std::size(kListCases); ++i)
        {
            std::string strAlias = kListCases[i].bTaken ? kListCases[i].strReported : OldAlias("list", i);
            Add(ListName(i), strAlias, strAlias);
        }
        for (size_t i = 0; i < std::size(kLoadedCases); ++i)
        {
            Add(LoadedName(i), kLoadedCases[i].strHeld, kLoadedCases[i].strInXml);
        }
        return mapExpected;
    }

    // The aliases as Python's parsers read them from the two files; an empty map (with the reason in
    // o_strOutput) when a file does not parse.
    static std::map<std::string, std::string> ReadBack(std::string& o_strOutput)
    {
        std::map<std::string, std::string> mapRead;
        int nStatus = kxtest::RunToEnd({"/usr/bin/python3",
                                        kxtest::SourceDir() + "/castorserver/tests/e2e/read_stored_texts.py",
                                        JsonPath(), XmlPath()},
                                       Ms(20000), &o_strOutput);
        if (nStatus != 0)
        {
            return mapRead;
        }
        std::istringstream objLines(o_strOutput);
        std::string strFile, strName, strHex;
        while (objLines >> strFile >> strName)
        {
            // An empty alias leaves the hexadecimal column empty.
            std::string strRest;
            std::getline(objLines, strRest);
            strHex = strRest.empty() ? "" : strRest.substr(1);
            mapRead[strFile + " " + strName] = strHex;
        }
        return mapRead;
    }

    static void ExpectFilesHoldTheCases(const char* i_pszWhen)
    {
        std::string strOutput;
        std::map<std::string, std::string> mapRead = ReadBack(strOutput);
        ASSERT_FALSE(mapRead.empty()) << i_pszWhen << ": the files do not parse: " << strOutput;
        for (const auto& stEntry : Expected())
        {
            EXPECT_EQ(mapRead[stEntry.first], stEntry.second) << i_pszWhen << ": " << stEntry.first;
        }
    }

    // The transmitter's alias in SystemConfig.json; "" when the file is not whole JSON or lacks it.
    static std::string JsonAlias(const std::string& i_strName)
    {
        Json::Value objRoot;
        if (!Json::Reader().parse(kxtest::ReadFile(JsonPath()), objRoot) || !objRoot["devicelist"].isArray())
        {
            return "";
        }
        for (const Json::Value& objDevice : objRoot["devicelist"])
        {
            if (objDevice["devName"].asString() == i_strName)
            {
                return objDevice["aliasName"].asString();
            }
        }
        return "";
    }

    static int Writes(const std::string& i_strPath)
    {
        std::string strLog = ReadLog(), strLine = "write file [" + i_strPath + "]";
        int nCount = 0;
        for (size_t nPos = strLog.find(strLine); nPos != std::string::npos;
             nPos = strLog.find(strLine, nPos + 1))
        {
            ++nCount;
        }
        return nCount;
    }

    // Each device's alias as the server answers it: the API's cases as loaded or, once they were given,
    // as refused or stored; the loaded cases as held.
    void ExpectHeldAliases(const char* i_pszWhen, bool i_bApiGiven)
    {
        for (size_t i = 0; i < std::size(kApiCases); ++i)
        {
            const T_ApiCase& c = kApiCases[i];
            std::string strAlias = i_bApiGiven && c.bAccepted ? c.strAlias : OldAlias("api", i);
            EXPECT_EQ(m_pClient->Call("config get name " + ApiName(i)),
                      ApiName(i) + "'s alias is " + strAlias + "\r\n\r\n")
                << i_pszWhen << ": " << c.pszWhat;
        }
        for (size_t i = 0; i < std::size(kLoadedCases); ++i)
        {
            // A reply frame's item holds its text up to the first zero byte, the rest of its slot zeros.
            std::string strReply = LoadedName(i) + "'s alias is " + kLoadedCases[i].strHeld + "\r\n\r\n";
            const size_t uZero = strReply.find('\0');
            if (uZero != std::string::npos)
            {
                strReply.replace(uZero, std::string::npos, strReply.size() - uZero, '\0');
            }
            EXPECT_EQ(m_pClient->Call("config get name " + LoadedName(i)), strReply)
                << i_pszWhen << ": " << kLoadedCases[i].pszWhat;
        }
    }

    void Start()
    {
        m_pClient.reset(new ApiClient());
        unlink(kPidFile);
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRegistered(*m_pClient));
    }

    CFakeKxCmdChannel m_objChannel;
    std::unique_ptr<kxtest::Process> m_pServer;
    std::unique_ptr<ApiClient> m_pClient;
};
} // namespace

TEST_F(StoredTextsTest, AliasesOfAnyBytesLeaveBothFilesReadableAndLoseNoCharacter)
{
    Start();
    // The loaded texts are held as the files will show them.
    ExpectHeldAliases("after the start", false);
    // A device list first: the aliases it brings are saved with the API's changes.
    ASSERT_TRUE(WaitReportPortBound()) << ReadLog();
    std::string strList = "devicelist is";
    for (size_t i = 0; i < std::size(kListCases); ++i)
    {
        strList += " " + ListName(i) + "@10.77.0." + std::to_string(30 + i) + "@" + kListCases[i].strReported;
    }
    ASSERT_TRUE(ReportUntilListed(DeviceListReport(strList + " \n"), *m_pClient, "config get devicelist",
                                  ListName(std::size(kListCases) - 1), Ms(5000)))
        << ReadLog();
    Drain(*m_pClient);

    for (size_t i = 0; i < std::size(kApiCases); ++i)
    {
        const T_ApiCase& c = kApiCases[i];
        ApiFrame stFrame;
        std::string strReply =
            m_pClient->Call("config set device alias " + ApiName(i) + " " + c.strAlias, Ms(10000), &stFrame);
        EXPECT_EQ(strReply, (c.bAccepted ? ApiName(i) + "'s alias is " + c.strAlias : kRefused) + "\r\n\r\n")
            << c.pszWhat;
        EXPECT_EQ(stFrame.Item(0x2005), "2") << c.pszWhat;
    }
    // The last accepted alias is in both files once the save is written.
    const std::string strLastName = ApiName(std::size(kApiCases) - 1);
    const std::string strLastAlias = kApiCases[std::size(kApiCases) - 1].strAlias;
    ASSERT_TRUE(kxtest::WaitFor(
        [&]
        {
            return JsonAlias(strLastName) == strLastAlias &&
                   kxtest::ReadFile(XmlPath()).find("name=\"" + strLastAlias + "\" hostname=\"" +
                                                    strLastName) != std::string::npos;
        },
        kxtest::Scaled(kWriteWindow) + Ms(2000)))
        << ReadLog();
    ExpectFilesHoldTheCases("after the save");

    // A restart gives back what was saved: the server holds the same aliases, and the companion it
    // writes from the loaded state at start-up reads the same.
    m_pServer.reset();
    unlink(kLogFile);
    Start();
    ExpectHeldAliases("after the restart", true);
    ASSERT_TRUE(
        kxtest::WaitFor([] { return Writes(XmlPath()) > 0; }, kxtest::Scaled(kWriteWindow) + Ms(2000)))
        << ReadLog();
    ExpectFilesHoldTheCases("after the restart");
}
