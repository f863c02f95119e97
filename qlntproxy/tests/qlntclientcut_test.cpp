// The link client's line cutter fed directly: the same lines however the bytes are split.
#include "kxlog.h"
#include "qlntclient.h"

#include <gtest/gtest.h>

namespace
{
std::vector<std::string> Feed(const std::vector<std::string>& i_vecReads)
{
    CQlntClientAgent objAgent;
    for (const std::string& strRead : i_vecReads)
    {
        EXPECT_TRUE(objAgent.FeedForTest(strRead.data(), UInt32(strRead.size())));
    }
    std::vector<std::string> vecLines;
    std::string strLine;
    while (objAgent.RecvRsp(strLine, 0))
    {
        vecLines.push_back(strLine);
    }
    return vecLines;
}

TEST(QlntClientCutTest, SameLinesHoweverTheBytesAreSplit)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    struct Case
    {
        std::vector<std::string> vecReads;
        std::vector<std::string> vecLines;
    };
    const std::vector<Case> vecCases = {
        {{"a\r\nb\r\n"}, {"a", "b"}},
        {{"a\r", "\nb\r\n"}, {"a", "b"}},
        {{"a\r\n\r", "\nb\r\n"}, {"a", "b"}},
        {{"a\r\n", "\r\n", "\n\rb\r\n"}, {"a", "b"}},
        {{"ab\ncd\r\n"}, {"ab\ncd"}},
        {{"ab\n", "cd\r", "\n"}, {"ab\ncd"}},
        {{"a\r\r\n"}, {"a\r"}},
        {{"partial"}, {}},
        {{std::string("x\0y\r\nz\r\n", 8)}, {std::string("x\0y", 3), "z"}},
    };
    for (const Case& c : vecCases)
    {
        EXPECT_EQ(c.vecLines, Feed(c.vecReads)) << ::testing::PrintToString(c.vecReads);
    }
}

TEST(QlntClientCutTest, AFullBufferWithoutALineIsRefusedBeyondItsSize)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    CQlntClientAgent objAgent;
    std::string strBig(CQlntClientAgent::kReadBufSize, 'x');
    EXPECT_TRUE(objAgent.FeedForTest(strBig.data(), UInt32(strBig.size())));
    EXPECT_FALSE(objAgent.FeedForTest("\r\n", 2));
}
} // namespace
