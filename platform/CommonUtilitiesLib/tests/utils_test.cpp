// Address and file helpers of the library.
#include "SocketUtils.h"
#include "StringUtils.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// Checks the address helpers and file helpers of SocketUtils and StringUtils. Dotted text converts
// to host-order UInt32 values, with 0xFFFFFFFF returned for text that is not an address and for
// null. Multicast is recognised as the 0xE0000000 to 0xEFFFFFFF range. Initialize is expected to
// list local addresses and leave SIGPIPE ignored. The StringUtilsFile fixture gives each file test
// its own fresh directory under /tmp and removes the file and directory afterwards.
TEST(SocketUtils, ConvertsDottedTextToHostOrderAddresses)
{
    struct Case
    {
        const char* pszText;
        UInt32 u32Addr;
    } cases[] = {
        {"127.0.0.1", 0x7F000001},       {"226.2.0.0", 0xE2020000},      {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFF}, {"not an address", 0xFFFFFFFF}, {"", 0xFFFFFFFF},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.u32Addr, SocketUtils::ConvertStringToAddr(c.pszText)) << c.pszText;
    }
    EXPECT_EQ(0xFFFFFFFFu, SocketUtils::ConvertStringToAddr(nullptr));
}

TEST(SocketUtils, TellsMulticastAddresses)
{
    EXPECT_TRUE(SocketUtils::IsMulticastIPAddr(0xE0000000));
    EXPECT_TRUE(SocketUtils::IsMulticastIPAddr(0xE2020000));
    EXPECT_TRUE(SocketUtils::IsMulticastIPAddr(0xEFFFFFFF));
    EXPECT_FALSE(SocketUtils::IsMulticastIPAddr(0xDFFFFFFF));
    EXPECT_FALSE(SocketUtils::IsMulticastIPAddr(0xF0000000));
    EXPECT_FALSE(SocketUtils::IsMulticastIPAddr(0x7F000001));
}

TEST(SocketUtils, InitializeListsLocalAddressesAndIgnoresSigPipe)
{
    SocketUtils::Initialize(0);
    EXPECT_TRUE(SocketUtils::IsLocalIPAddr(0x7F000001));
    EXPECT_GE(SocketUtils::GetNumIPAddrs(), 1u);
    // Asking for the index equal to the count, one past the last address, is expected to yield 0.
    EXPECT_EQ(0u, SocketUtils::GetIPAddr(SocketUtils::GetNumIPAddrs()));
    struct sigaction sa;
    // With a null new action, sigaction only reads the current SIGPIPE disposition into sa.
    sigaction(SIGPIPE, nullptr, &sa);
    EXPECT_EQ(SIG_IGN, sa.sa_handler);
}

TEST(StringUtils, WritesAddressesAsDottedText)
{
    EXPECT_EQ("127.0.0.1", StringUtils::Inet_ntoa(0x7F000001));
    EXPECT_EQ("226.2.0.0", StringUtils::Inet_ntoa(0xE2020000));
    EXPECT_EQ("255.255.255.255", StringUtils::Inet_ntoa(0xFFFFFFFF));
    EXPECT_EQ("0.0.0.0", StringUtils::Inet_ntoa(0));
}

class StringUtilsFile : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // pointer to a literal.
        char szTemplate[] = "/tmp/cul_test_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szTemplate));
        m_strDir = szTemplate;
        m_strPath = m_strDir + "/file.txt";
    }
    void TearDown() override
    {
        // Return values are ignored here because a test may already have removed the file or the
        // directory.
        unlink(m_strPath.c_str());
        rmdir(m_strDir.c_str());
    }
    std::string m_strDir;
    std::string m_strPath;
};

TEST_F(StringUtilsFile, TextBecomesTheWholeContentAndReadsBack)
{
    std::string strText;
    // A missing file must report failure and leave the output string empty.
    EXPECT_FALSE(StringUtils::FileToString(m_strPath, strText));
    EXPECT_EQ("", strText);

    // The length is given explicitly so the embedded NUL and the text after it are kept (32
    // bytes). The later, shorter write must then replace the whole content rather than overwrite
    // only its start.
    ASSERT_TRUE(StringUtils::StringToFile(std::string("a longer first text\n\0with a zero", 32), m_strPath));
    chmod(m_strPath.c_str(), 0600);
    ASSERT_TRUE(StringUtils::StringToFile("short", m_strPath));
    ASSERT_TRUE(StringUtils::FileToString(m_strPath, strText));
    EXPECT_EQ("short", strText);

    struct stat st;
    ASSERT_EQ(0, stat(m_strPath.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777); // the file keeps its mode
    // Nothing else is left in the folder (no temporary files).
    ASSERT_EQ(0, unlink(m_strPath.c_str()));
    // rmdir succeeds only on an empty directory, which proves the writes left no other files
    // behind. mkdir recreates the directory so that TearDown finds it.
    EXPECT_EQ(0, rmdir(m_strDir.c_str()));
    ASSERT_EQ(0, mkdir(m_strDir.c_str(), 0700));
}

TEST_F(StringUtilsFile, WritingIntoAMissingFolderFails)
{
    // A path whose parent directory does not exist must make StringToFile return false.
    EXPECT_FALSE(StringUtils::StringToFile("x", m_strDir + "/missing/file.txt"));
}
