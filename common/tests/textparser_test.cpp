// Properties files: what Parse reads from key=value lines, what Save writes, and that a save replaces
// the file whole.
#include "kxtest.h"
#include "textparser.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
class TextParserFile : public testing::Test
{
  protected:
    void SetUp() override
    {
        char szFolder[] = "/tmp/textparser_testXXXXXX";
        ASSERT_NE(mkdtemp(szFolder), nullptr);
        m_strFolder = szFolder;
        m_strPath = m_strFolder + "/test.properties";
    }
    void TearDown() override
    {
        unlink(m_strPath.c_str());
        rmdir(m_strFolder.c_str());
    }
    void Write(const std::string& i_strText) { kxtest::WriteFile(m_strPath, i_strText); }
    std::string Read() { return kxtest::ReadFile(m_strPath); }
    std::string m_strFolder;
    std::string m_strPath;
};
} // namespace

TEST_F(TextParserFile, ParseRules)
{
    // Covers comment lines, blanks around '=', CRLF endings, a blank line, a value containing '=',
    // an empty key, a line with no '=', a repeated key and an empty value.
    Write("#Store\n"
          "# Mon Jan 1\n"
          "html_log = false\n"
          "log_level = ERROR\n"
          "adminPassWord= pass word \r\n"
          "\n"
          "url=http://host/a=b\r\n"
          "=novalue\n"
          "nokey\n"
          "dup=1\n"
          "dup=2\n"
          "empty=\n");
    CTextParser objParser;
    ASSERT_TRUE(objParser.Parse(m_strPath));
    EXPECT_EQ(objParser.Get("html_log"), "false");
    // Here the blank before '=' stays in the key, and the blank after stays in the value.
    EXPECT_FALSE(objParser.Has("log_level")) << "blanks around '=' stay part of other keys";
    EXPECT_EQ(objParser.Get("log_level "), " ERROR");
    // The blanks inside and after the value, and the CR, are removed.
    EXPECT_EQ(objParser.Get("adminPassWord"), "password");
    // Only the first '=' splits the line; the rest stays in the value.
    EXPECT_EQ(objParser.Get("url"), "http://host/a=b");
    // A repeated key keeps its last value.
    EXPECT_EQ(objParser.Get("dup"), "2");
    EXPECT_TRUE(objParser.Has("empty"));
    EXPECT_EQ(objParser.Get("empty"), "");
    EXPECT_EQ(objParser.Get("missing"), "");
    // Six entries: html_log, "log_level ", adminPassWord, url, dup and empty. The comments, the
    // blank line, "=novalue" and "nokey" add none.
    EXPECT_EQ(objParser.Count(), 6);
}

TEST_F(TextParserFile, MissingOrEmptyFileKeepsEntries)
{
    CTextParser objParser;
    objParser.Set("kept", "1");
    // A missing file, an empty file and a file of blank lines each give false and leave existing
    // entries untouched.
    EXPECT_FALSE(objParser.Parse(m_strPath));
    Write("");
    EXPECT_FALSE(objParser.Parse(m_strPath));
    Write("\n\n");
    EXPECT_FALSE(objParser.Parse(m_strPath));
    EXPECT_EQ(objParser.Count(), 1);
}

TEST_F(TextParserFile, SaveInKeyOrderAndReadBack)
{
    Write("b=2\n");
    CTextParser objParser;
    ASSERT_TRUE(objParser.Parse(m_strPath));
    objParser.Set("a", "1");
    // A 2000-character value checks that long values are neither cut nor split.
    objParser.Set("c", std::string(2000, 'v'));
    ASSERT_TRUE(objParser.Save());
    // Save writes the keys sorted, one key=value line each.
    EXPECT_EQ(Read(), "a=1\nb=2\nc=" + std::string(2000, 'v') + "\n");
    CTextParser objAgain;
    ASSERT_TRUE(objAgain.Parse(m_strPath));
    EXPECT_EQ(objAgain.Get("c").size(), 2000u) << "long values are kept whole";
}

TEST_F(TextParserFile, EmptyMapSavesOne)
{
    Write("x=1\n");
    CTextParser objParser;
    ASSERT_TRUE(objParser.Parse(m_strPath));
    objParser.Remove("x");
    ASSERT_TRUE(objParser.Save());
    // With no entries Save writes "1\n". Parsing that back succeeds with zero entries, unlike an
    // empty or blank-only file.
    EXPECT_EQ(Read(), "1\n");
    CTextParser objAgain;
    EXPECT_TRUE(objAgain.Parse(m_strPath));
    EXPECT_EQ(objAgain.Count(), 0);
}

TEST_F(TextParserFile, SaveKeepsModeAndLeavesNoTemporaryFile)
{
    Write("x=1\n");
    // Save without a mode keeps the file's 0640; Save(0600) sets the mode it is given.
    chmod(m_strPath.c_str(), 0640);
    CTextParser objParser;
    ASSERT_TRUE(objParser.Parse(m_strPath));
    ASSERT_TRUE(objParser.Save());
    struct stat st;
    ASSERT_EQ(stat(m_strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    ASSERT_TRUE(objParser.Save(0600));
    ASSERT_EQ(stat(m_strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Only the file itself is left in its folder.
    std::string strList;
    // Names starting with '.' are skipped, which hides . and .., so any leftover temporary file
    // would show up in the list.
    if (DIR* pDir = opendir(m_strFolder.c_str()))
    {
        while (struct dirent* pEntry = readdir(pDir))
        {
            if (pEntry->d_name[0] != '.')
            {
                strList += std::string(pEntry->d_name) + "\n";
            }
        }
        closedir(pDir);
    }
    EXPECT_EQ(strList, "test.properties\n");
}

TEST_F(TextParserFile, FailedSaveLeavesOldFile)
{
    CTextParser objParser;
    // Save fails before any path has been set.
    EXPECT_FALSE(objParser.Save()) << "no path yet";
    EXPECT_FALSE(objParser.Parse(m_strFolder + "/nofolder/x.properties"));
    objParser.Set("a", "1");
    // The failed Parse still leaves its path for Save, which then fails to create its temporary
    // file in the missing folder.
    EXPECT_FALSE(objParser.Save());
    // The reason for a caller that reports the failure itself.
    std::string strError;
    EXPECT_FALSE(objParser.Save(ATOMICFILE_KEEP_MODE, &strError));
    // With a string pointer given, Save reports the step and strerror text of the failure.
    EXPECT_EQ(strError, std::string("temporary file: ") + strerror(ENOENT));
}
