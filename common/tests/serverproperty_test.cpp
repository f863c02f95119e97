// Server settings: defaults, what the two files set, the stored file, and passwords kept out of logs.
#include "serverproperty.h"

#include "kxlog.h"
#include "kxtest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Each test gets its own folder for the two files. Console logging at INFO lets tests capture log
// lines from stderr.
class ServerPropertyFiles : public testing::Test
{
  protected:
    void SetUp() override
    {
        char szFolder[] = "/tmp/serverproperty_testXXXXXX";
        ASSERT_NE(mkdtemp(szFolder), nullptr);
        m_strFolder = szFolder;
        m_strServer = m_strFolder + "/server.properties";
        m_strVersion = m_strFolder + "/version.properties";
        kxlog::ConfigureConsole(log4cpp::Priority::INFO);
    }
    void TearDown() override
    {
        // Both files are unlinked even when a test never created one; the errors are ignored.
        unlink(m_strServer.c_str());
        unlink(m_strVersion.c_str());
        rmdir(m_strFolder.c_str());
    }
    std::string m_strFolder, m_strServer, m_strVersion;
};
} // namespace

TEST_F(ServerPropertyFiles, DefaultsWithoutFiles)
{
    CServerProperty objProp;
    // Empty paths count as success, and every getter returns its built-in default.
    EXPECT_TRUE(objProp.Init("", ""));
    EXPECT_EQ(objProp.GetWorkMode(), "1");
    EXPECT_EQ(objProp.GetSystemVersion(), "v3.1.6");
    EXPECT_EQ(objProp.GetHtmlLog(), "true");
    EXPECT_EQ(objProp.GetUserSceneNote(), "null");
    EXPECT_EQ(objProp.GetTelnetAliasStatus(), "on");
    EXPECT_EQ(objProp.GetUartAliasStatus(), "on");
    EXPECT_EQ(objProp.GetSshServiceStatus(), "on");
    // Five user slots, each name followed by one blank, including a trailing blank; an unset slot
    // reads "null".
    EXPECT_EQ(objProp.GetUserNames(), "null null null null null ");
}

TEST_F(ServerPropertyFiles, MissingFileKeepsDefaults)
{
    // Only the version file exists. Its v9 is not applied, because Init fails on the missing
    // server file first.
    kxtest::WriteFile(m_strVersion, "system_version=v9\n");
    CServerProperty objProp;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(objProp.Init(m_strServer, m_strVersion));
    std::string strLog = testing::internal::GetCapturedStderr();
    // The failure log names the server file path in brackets.
    EXPECT_NE(strLog.find("m_objTextParser parse [" + m_strServer + "] failed"), std::string::npos) << strLog;
    EXPECT_EQ(objProp.GetSystemVersion(), "v3.1.6");
    EXPECT_EQ(objProp.GetWorkMode(), "1");
}

TEST_F(ServerPropertyFiles, ReadsBothFiles)
{
    // "html_log = false" is read as html_log. "log_level = ERROR" lands under the key "log_level
    // ", so log_level keeps ALL. system_version here loses to the version file.
    kxtest::WriteFile(m_strServer, "html_log = false\r\n"
                                   "log_level = ERROR\r\n"
                                   "adminPassWord = se cret\r\n"
                                   "userName2=bob\r\n"
                                   "work_mode=0\r\n"
                                   "system_version=ignored\r\n");
    kxtest::WriteFile(m_strVersion, "system_version=v4.0.1\n");
    CServerProperty objProp;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(objProp.Init(m_strServer, m_strVersion));
    std::string strLog = testing::internal::GetCapturedStderr();
    EXPECT_EQ(objProp.GetHtmlLog(), "false");
    EXPECT_EQ(objProp.GetWorkMode(), "0");
    EXPECT_EQ(objProp.GetSystemVersion(), "v4.0.1");
    // userName2 fills the second slot, index 1.
    EXPECT_EQ(objProp.GetUserNames(), "null bob null null null ");
    EXPECT_NE(strLog.find("log_level<ALL>"), std::string::npos) << "'log_level ' is another key: " << strLog;
    EXPECT_NE(strLog.find("work_mode<0>"), std::string::npos) << strLog;
    // The password "se cret" reaches neither the log in its stored form "secret" nor the other
    // string checked.
    EXPECT_EQ(strLog.find("secret"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("tulpa"), std::string::npos) << strLog;
}

TEST_F(ServerPropertyFiles, StoreWritesFixedKeysOnly)
{
    // "extra" is not one of the fixed keys, so Store drops it. uart_alias_status=off is one of
    // them and is kept.
    kxtest::WriteFile(m_strServer, "extra=1\nadminPassWord=se cret\nuart_alias_status=off\n");
    CServerProperty objProp;
    ASSERT_TRUE(objProp.Init(m_strServer, ""));
    // Slot 0 becomes userName1; index 5 is past the five slots (0 to 4), so that call returns
    // false.
    EXPECT_TRUE(objProp.SetUser(0, "ann", "pw1"));
    EXPECT_FALSE(objProp.SetUser(5, "x", "y"));
    EXPECT_TRUE(objProp.SetUserSceneNote("two words"));
    EXPECT_TRUE(objProp.SetAdminTelnetPassWord("tel"));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(objProp.Store());
    std::string strLog = testing::internal::GetCapturedStderr();
    std::string strFile = kxtest::ReadFile(m_strServer);
    size_t nBody = strFile.find("\napi_version=");
    ASSERT_NE(nBody, std::string::npos) << strFile;
    // The file opens with a "#Store" line and a second "# " comment line, and the body begins at
    // api_version.
    EXPECT_EQ(strFile.substr(0, 9), "#Store\n# ");
    // Fixed keys in a fixed order. api_version is written even though the source file lacked it,
    // and adminPassWord keeps its value with the blank removed.
    EXPECT_EQ(strFile.substr(nBody + 1), "api_version=v1.2\n"
                                         "system_version=v3.1.6\n"
                                         "log_level=ALL\n"
                                         "html_log=true\n"
                                         "userSceneNote=two words\n"
                                         "adminName=admin\n"
                                         "adminPassWord=secret\n"
                                         "adminTelnetPassWord=tel\n"
                                         "userName1=ann\nuserPassWord1=pw1\n"
                                         "userName2=null\nuserPassWord2=null\n"
                                         "userName3=null\nuserPassWord3=null\n"
                                         "userName4=null\nuserPassWord4=null\n"
                                         "userName5=null\nuserPassWord5=null\n"
                                         "telnet_alias_status=on\n"
                                         "uart_alias_status=off\n"
                                         "ssh_service_status=on\n"
                                         "work_mode=1\n");
    struct stat st;
    ASSERT_EQ(stat(m_strServer.c_str(), &st), 0);
    // Mode 0600 is checked because the file holds passwords.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds passwords";
    EXPECT_NE(strLog.find("write serverproperty[" + m_strServer + "]"), std::string::npos) << strLog;
    // The logged copy of the file shows password keys with empty values, so none of the three
    // passwords appears.
    EXPECT_NE(strLog.find("adminPassWord=\n"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("secret"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("pw1"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("=tel"), std::string::npos) << strLog;
}

TEST_F(ServerPropertyFiles, ValueCannotAddLines)
{
    CServerProperty objProp;
    ASSERT_TRUE(objProp.Init("", ""));
    kxtest::WriteFile(m_strServer, "x=1\n");
    ASSERT_TRUE(objProp.Init(m_strServer, ""));
    // The newline is stripped from the note, so the text after it cannot become a separate
    // work_mode line.
    objProp.SetUserSceneNote("note\nwork_mode=0");
    ASSERT_TRUE(objProp.Store());
    CServerProperty objAgain;
    ASSERT_TRUE(objAgain.Init(m_strServer, ""));
    EXPECT_EQ(objAgain.GetWorkMode(), "1");
    // Rereading gives work_mode still 1, and the note joined into one value with no break.
    EXPECT_EQ(objAgain.GetUserSceneNote(), "notework_mode=0");
}

TEST(ServerProperty, UserNames)
{
    CServerProperty objProp;
    objProp.SetUser(1, "bob", "pw");
    // Slot 1 holds bob, so asking on behalf of slot 0 finds the name in use.
    EXPECT_TRUE(objProp.IsUserNameUsed(0, "bob"));
    EXPECT_FALSE(objProp.IsUserNameUsed(1, "bob")) << "its own slot does not count";
    // Names are compared case-sensitively.
    EXPECT_FALSE(objProp.IsUserNameUsed(0, "Bob"));
    EXPECT_EQ(objProp.GetUserNames(), "null bob null null null ");
}
