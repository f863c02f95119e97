// The test-case record and the test-case file: defaults, absent and mistyped members, the CR LF
// replacement, the lookup by fake request, and which files give cases to run.
#include "kxtest.h"
#include "telnettestcase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace
{
// The third argument makes the reader keep comments. EXPECT rather than ASSERT lets a failed parse
// continue with the value as it stands.
Json::Value Parse(const std::string& i_strText)
{
    Json::Reader objReader;
    Json::Value value;
    EXPECT_TRUE(objReader.parse(i_strText, value, true)) << i_strText;
    return value;
}

std::string TempFile(const std::string& i_strText)
{
    // mkstemp replaces the XXXXXX in szPath with a unique name, so the buffer holds the real path
    // afterwards. The caller unlinks it.
    char szPath[] = "/tmp/probecases.XXXXXX";
    int fd = mkstemp(szPath);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, i_strText.data(), i_strText.size()), static_cast<ssize_t>(i_strText.size()));
    close(fd);
    return szPath;
}
} // namespace

TEST(TestCaseRecord, DefaultsBeforeFilling)
{
    T_TestCase objCase;
    EXPECT_EQ(objCase.strCaseName, "");
    EXPECT_EQ(objCase.strRequest, "");
    EXPECT_EQ(objCase.strResponse, "no case");
    EXPECT_EQ(objCase.strFakeKxcmdReq, "");
    EXPECT_EQ(objCase.strFakeKxcmdRsp, "no case");
    EXPECT_EQ(objCase.strReserved, "");
    EXPECT_EQ(objCase.s32MsAfterCase, 0);
}

TEST(TestCaseRecord, FillsFromAnObject)
{
    struct Case
    {
        const char* pszJson;
        T_TestCase expected;
    };
    // Builds an expected record. strReserved is set by nothing and is not compared below.
    auto Make = [](std::string a, std::string b, std::string c, std::string d, std::string e, SInt32 n)
    {
        T_TestCase t;
        t.strCaseName = a;
        t.strRequest = b;
        t.strResponse = c;
        t.strFakeKxcmdReq = d;
        t.strFakeKxcmdRsp = e;
        t.s32MsAfterCase = n;
        return t;
    };
    // An absent key overwrites the "no case" defaults with "". A real CR LF, as the JSON escapes
    // give, turns into the four characters \r\n only in the response texts, so "a\r\nb\r\n"
    // becomes "a\\r\\nb\\r\\n" while the request keeps its CR LF. For msaftercase, -1 is kept,
    // while 1.5 and 99999999999 (past the SInt32 range) give 0.
    const Case cases[] = {
        {R"({"casename":"c","request":"matrix get","response":"r","fakekxcmdreq":"q","fakekxcmdrsp":"p",
             "msaftercase":500})",
         Make("c", "matrix get", "r", "q", "p", 500)},
        {"{}", Make("", "", "", "", "", 0)}, // absent keys: empty texts and 0
        {R"({"response":"a\r\nb\r\n","fakekxcmdrsp":"\r\n\r\n","request":"x\r\n"})",
         Make("", "x\r\n", "a\\r\\nb\\r\\n", "", "\\r\\n\\r\\n", 0)},
        {R"({"response":"a\rb\nc"})", Make("", "", "a\rb\nc", "", "", 0)}, // lone CR or LF stays
        // Members of other types count as absent.
        {R"({"casename":1,"request":["a"],"response":null,"fakekxcmdreq":true,"fakekxcmdrsp":{},
             "msaftercase":"500"})",
         Make("", "", "", "", "", 0)},
        {R"({"msaftercase":-1})", Make("", "", "", "", "", -1)},
        {R"({"msaftercase":1.5})", Make("", "", "", "", "", 0)},
        {R"({"msaftercase":99999999999})", Make("", "", "", "", "", 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pszJson);
        T_TestCase objCase;
        objCase.FillFromJson(Parse(c.pszJson));
        EXPECT_EQ(objCase.strCaseName, c.expected.strCaseName);
        EXPECT_EQ(objCase.strRequest, c.expected.strRequest);
        EXPECT_EQ(objCase.strResponse, c.expected.strResponse);
        EXPECT_EQ(objCase.strFakeKxcmdReq, c.expected.strFakeKxcmdReq);
        EXPECT_EQ(objCase.strFakeKxcmdRsp, c.expected.strFakeKxcmdRsp);
        EXPECT_EQ(objCase.s32MsAfterCase, c.expected.s32MsAfterCase);
    }
}

TEST(TestCaseRecord, LookupTakesTheFirstMatchingFakeRequest)
{
    // The lookup skips the text element and returns the first object whose fakekxcmdreq matches,
    // here "first" rather than "second". The \r\n replacement applies to the record it fills as
    // well.
    Json::Value arrCases = Parse(R"([{"fakekxcmdreq":"other","casename":"0"},
                                     "not an object",
                                     {"fakekxcmdreq":"get a","casename":"first","fakekxcmdrsp":"one\r\n"},
                                     {"fakekxcmdreq":"get a","casename":"second"}])");
    T_TestCase objCase;
    ASSERT_TRUE(objCase.FillByFakeReq(arrCases, "get a"));
    EXPECT_EQ(objCase.strCaseName, "first");
    EXPECT_EQ(objCase.strFakeKxcmdRsp, "one\\r\\n");

    // A failed lookup leaves the record's defaults, such as "no case", untouched. A root that is
    // an object and not an array also finds nothing.
    T_TestCase objNone;
    EXPECT_FALSE(objNone.FillByFakeReq(arrCases, "get b"));
    EXPECT_EQ(objNone.strResponse, "no case");
    EXPECT_FALSE(objNone.FillByFakeReq(Parse(R"({"fakekxcmdreq":"get a"})"), "get a"));
}

TEST(TestCaseFile, OnlyAnArrayOfObjectsGivesCases)
{
    const std::string kDeep = std::string(1001, '[') + std::string(1001, ']');
    struct Case
    {
        std::string strText;
        bool bLoaded;
        size_t nCases;
        std::string strStdout;
    };
    const Case cases[] = {
        {R"([{"request":"a"},{"request":"b"}])", true, 2, ""},
        {"// the cases\n[ /* one */ {\"request\":\"a\"} ]", true, 1, ""},
        {"", false, 0, ""},
        {"[]", false, 0, ""},
        {"[{\"request\":", false, 0, "Error Parse file: [{\"request\":\n"},
        {R"({"request":"a"})", false, 0, ""},
        {R"([{"request":"a"}, 3])", false, 0, ""},
        {R"([{"request":"a"}, null])", false, 0, ""},
        // Past the reader's nesting limit: refused like any text that does not parse.
        {kDeep, false, 0, "Error Parse file: " + kDeep + "\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.strText);
        std::string strPath = TempFile(c.strText);
        // A null client is enough because only Load is called. The captured stdout shows that Load
        // prints only the parse-error line; the "No test case to run" line comes from elsewhere.
        CTelnetTestCase runner(strPath, nullptr, false);
        testing::internal::CaptureStdout();
        bool bLoaded = runner.Load(strPath);
        // Flushing before the capture is read makes buffered stdout text reach it.
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.strStdout);
        EXPECT_EQ(bLoaded, c.bLoaded);
        EXPECT_EQ(runner.Cases().size(), c.nCases);
        unlink(strPath.c_str());
    }
    // For a file that cannot be opened, only the false result and the empty case list are checked.
    CTelnetTestCase runner("/nonexistent/cases.json", nullptr, false);
    EXPECT_FALSE(runner.Load("/nonexistent/cases.json"));
    EXPECT_TRUE(runner.Cases().empty());
}
