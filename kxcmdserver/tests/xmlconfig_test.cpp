// The XML configuration store and the device-search settings of param.xml.
#include "configopt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Each test gets its own directory under /tmp with a param.xml path in it. The three search
// globals that ReadSearchSettings writes are set again before each test, since they are shared by
// all tests.
class XmlConfigTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // mkdtemp writes the directory name it made into szDir in place of the X's.
        char szDir[] = "/tmp/kxcmd_xml_XXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        m_strDir = szDir;
        m_strPath = m_strDir + "/param.xml";
        g_strSearchEth = "eth1";
        g_strSearchMulti = "true";
        g_strSearchBroadcast = "true";
    }
    void TearDown() override
    {
        // Removes the config file, its lock file and its kept-aside copy. rmdir then fails if the
        // code under test left any other file behind.
        for (const char* pszSuffix : {"", ".lock", ".bad"})
        {
            std::remove((m_strPath + pszSuffix).c_str());
        }
        EXPECT_EQ(rmdir(m_strDir.c_str()), 0) << "files left in " << m_strDir;
    }
    // The temporary stream is flushed and closed at the end of the statement, before any store
    // opens the file.
    void Write(const std::string& i_strText) { std::ofstream(m_strPath) << i_strText; }
    std::string Read()
    {
        std::ifstream in(m_strPath);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string Get(const char* i_pszSection, const char* i_pszName, UInt32 i_u32Size = 64)
    {
        CXmlConfig config(m_strPath.c_str());
        config.Load();
        char szBuf[256] = {0};
        return config.GetParam(i_pszSection, i_pszName, szBuf, i_u32Size) == 1 ? szBuf : "<none>";
    }
    std::string m_strDir;
    std::string m_strPath;
};
} // namespace

// With no file, ReadSearchSettings keeps the three values and writes them into a new file under
// CONFIGURATION/CHANNEL_1, with mode 0600.
TEST_F(XmlConfigTest, MissingParamXmlGetsTheThreeDefaults)
{
    ReadSearchSettings(m_strPath.c_str());
    EXPECT_EQ(g_strSearchEth, "eth1");
    EXPECT_EQ(g_strSearchMulti, "true");
    EXPECT_EQ(g_strSearchBroadcast, "true");
    std::string strText = Read();
    EXPECT_NE(strText.find("<CONFIGURATION>"), std::string::npos) << strText;
    EXPECT_NE(strText.find("<CHANNEL_1>"), std::string::npos) << strText;
    EXPECT_NE(strText.find("<PARAM NAME=\"device_search_eth\" TYPE=\"string\">eth1</PARAM>"),
              std::string::npos)
        << strText;
    EXPECT_NE(strText.find("<PARAM NAME=\"device_search_multi\" TYPE=\"string\">true</PARAM>"),
              std::string::npos);
    EXPECT_NE(strText.find("<PARAM NAME=\"device_search_broadcast\" TYPE=\"string\">true</PARAM>"),
              std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(m_strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A value present in the file wins over the global. Only the missing keys are added, with the
// values set in SetUp.
TEST_F(XmlConfigTest, PresentKeyKeptOthersAdded)
{
    Write("<CONFIGURATION><CHANNEL_1><PARAM NAME=\"device_search_multi\" TYPE=\"string\">false</PARAM>"
          "</CHANNEL_1></CONFIGURATION>");
    ReadSearchSettings(m_strPath.c_str());
    EXPECT_EQ(g_strSearchMulti, "false");
    EXPECT_EQ(g_strSearchEth, "eth1");
    EXPECT_EQ(Get("CHANNEL_1", "device_search_multi"), "false");
    EXPECT_EQ(Get("CHANNEL_1", "device_search_eth"), "eth1");
    EXPECT_EQ(Get("CHANNEL_1", "device_search_broadcast"), "true");
}

// A 63-character value is treated as missing: the global keeps "eth1", and the file is rewritten
// with "eth1".
TEST_F(XmlConfigTest, ValueTooLongCountsAsMissing)
{
    std::string strLong(63, 'e');
    Write("<CONFIGURATION><CHANNEL_1><PARAM NAME=\"device_search_eth\" TYPE=\"string\">" + strLong +
          "</PARAM></CHANNEL_1></CONFIGURATION>");
    ReadSearchSettings(m_strPath.c_str());
    EXPECT_EQ(g_strSearchEth, "eth1");
    EXPECT_EQ(Get("CHANNEL_1", "device_search_eth"), "eth1");
}

// Load reports the parse error, but the store goes on as an empty document: reads find nothing,
// and SetParam and Save still succeed.
TEST_F(XmlConfigTest, BrokenFileBehavesAsEmpty)
{
    Write("<CONFIGURATION><CHANNEL_1>");
    {
        CXmlConfig config(m_strPath.c_str());
        SInt32 s32Err = config.Load();
        EXPECT_NE(s32Err, 0);
        char szBuf[8];
        EXPECT_EQ(config.GetParam("CHANNEL_1", "x", szBuf, sizeof(szBuf)), 0);
        EXPECT_EQ(config.SetParam("VAR", "devlistmsgtime", "string", "5"), 1);
        EXPECT_EQ(config.Save(), 0);
    } // the lock is held until the store goes
    EXPECT_EQ(Get("VAR", "devlistmsgtime"), "5");
    // The text that did not parse is kept aside, not overwritten.
    std::ifstream in(m_strPath + ".bad");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "<CONFIGURATION><CHANNEL_1>");
}

// Save puts a new file in place of the old one, so the inode changes while the 0640 mode is
// carried over.
TEST_F(XmlConfigTest, SaveReplacesTheFileAndKeepsTheLockOnALockFile)
{
    Write("<CONFIGURATION><VAR><PARAM NAME=\"a\" TYPE=\"string\">1</PARAM></VAR></CONFIGURATION>");
    chmod(m_strPath.c_str(), 0640);
    struct stat before;
    ASSERT_EQ(stat(m_strPath.c_str(), &before), 0);
    {
        CXmlConfig config(m_strPath.c_str());
        ASSERT_EQ(config.Load(), 0);
        EXPECT_EQ(config.SetParam("VAR", "a", "string", "2"), 1);
        EXPECT_EQ(config.Save(), 0);
        // Another store waits for the lock, which is on the lock file and survives the rename.
        int nFd = open((m_strPath + ".lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(nFd, 0);
        // LOCK_NB makes the attempt fail at once while the store still holds the lock, instead of
        // blocking the test.
        EXPECT_NE(flock(nFd, LOCK_EX | LOCK_NB), 0);
        close(nFd);
    }
    struct stat after;
    ASSERT_EQ(stat(m_strPath.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino); // a new file took the old one's place
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    EXPECT_EQ(Get("VAR", "a"), "2");
    // Since this file parsed, no ".bad" copy may exist after the store is gone.
    EXPECT_FALSE(std::ifstream(m_strPath + ".bad").good()); // a file that parsed is never kept aside
}

TEST_F(XmlConfigTest, GetAndSetParams)
{
    Write("<CONFIGURATION>\n <IPADDR>\n  <PARAM NAME=\"ip\" TYPE=\"string\">226.2.0.9</PARAM>\n"
          "  <OTHER NAME=\"port\">10001</OTHER>\n </IPADDR>\n</CONFIGURATION>\n");
    EXPECT_EQ(Get("IPADDR", "ip"), "226.2.0.9");
    EXPECT_EQ(Get("IPADDR", "port"), "10001");   // any element after the first PARAM is searched
    EXPECT_EQ(Get("IPADDR", "ip", 9), "<none>"); // 9 characters do not fit in 9
    EXPECT_EQ(Get("IPADDR", "ip", 10), "226.2.0.9");
    EXPECT_EQ(Get("IPADDR", "missing"), "<none>");
    EXPECT_EQ(Get("NOSECTION", "ip"), "<none>");
    {
        CXmlConfig config(m_strPath.c_str());
        EXPECT_EQ(config.Load(), 0);
        EXPECT_EQ(config.SetParam("IPADDR", "ip", "string", "226.2.0.1"), 1);
        // SetParam both replaces an existing value and adds a name the section lacks.
        EXPECT_EQ(config.SetParam("IPADDR", "new", "string", "x"), 1);
        EXPECT_EQ(config.Save(), 0);
    }
    EXPECT_EQ(Get("IPADDR", "ip"), "226.2.0.1");
    EXPECT_EQ(Get("IPADDR", "new"), "x");
}

// ErrorName gives a fixed text per tinyxml2 code, and "XML unknown error" for any other number,
// negative or large.
TEST(XmlConfigErrorNames, TableOfNames)
{
    EXPECT_STREQ(CXmlConfig::ErrorName(tinyxml2::XML_SUCCESS), "XML ok");
    EXPECT_STREQ(CXmlConfig::ErrorName(tinyxml2::XML_ERROR_FILE_NOT_FOUND), "XML file not found");
    EXPECT_STREQ(CXmlConfig::ErrorName(tinyxml2::XML_ERROR_EMPTY_DOCUMENT), "XML empty document");
    EXPECT_STREQ(CXmlConfig::ErrorName(tinyxml2::XML_ERROR_MISMATCHED_ELEMENT), "XML mismatched element");
    EXPECT_STREQ(CXmlConfig::ErrorName(tinyxml2::XML_NO_TEXT_NODE), "XML no text node");
    EXPECT_STREQ(CXmlConfig::ErrorName(-7), "XML unknown error");
    EXPECT_STREQ(CXmlConfig::ErrorName(999), "XML unknown error");
}
