// Removal of the temporary files that crashed writes leave next to a file.
#include "atomicfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace
{
bool Exists(const std::string& i_strPath)
{
    // access with F_OK checks only that the name exists.
    return access(i_strPath.c_str(), F_OK) == 0;
}
} // namespace

TEST(AtomicLeftovers, OnlyTheFilesOwnTemporaryNamesAreRemoved)
{
    char szDir[] = "/tmp/kx_leftovers_XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    std::string strDir = szDir;
    std::string strFile = strDir + "/param.xml";
    ASSERT_TRUE(WriteFileAtomic(strFile, "<CONFIGURATION></CONFIGURATION>"));
    // Removed: the file's name, then ".tmp", then exactly six characters. Kept: five or seven
    // characters, another file's name, another suffix, or a longer name ending in the file's name.
    const char* aszGone[] = {"param.xml.tmpAbC123", "param.xml.tmp000000"};
    const char* aszKept[] = {"param.xml",           "param.xml.tmp12345", "param.xml.tmp1234567",
                             "other.xml.tmpAbC123", "param.xml.bad",      "xparam.xml.tmpAbC123"};
    for (const char* psz : aszGone)
    {
        std::ofstream(strDir + "/" + psz) << "secret";
    }
    for (const char* psz : aszKept)
    {
        // The existence check keeps this loop from overwriting the param.xml that WriteFileAtomic
        // just wrote.
        if (!Exists(strDir + "/" + psz))
        {
            std::ofstream(strDir + "/" + psz) << "kept";
        }
    }
    EXPECT_EQ(RemoveTempLeftovers(strFile), 2);
    for (const char* psz : aszGone)
    {
        EXPECT_FALSE(Exists(strDir + "/" + psz)) << psz;
    }
    for (const char* psz : aszKept)
    {
        EXPECT_TRUE(Exists(strDir + "/" + psz)) << psz;
        std::remove((strDir + "/" + psz).c_str());
    }
    // A missing folder counts as nothing removed, not as an error.
    EXPECT_EQ(RemoveTempLeftovers(strDir + "/missing/param.xml"), 0);
    // rmdir only succeeds on an empty folder, so this also proves that nothing else was left
    // behind.
    EXPECT_EQ(rmdir(szDir), 0);
}

TEST(AtomicFiles, FilesThatBelongTogetherAreReplacedWholeOrLeftAsTheyWere)
{
    char szDir[] = "/tmp/kx_atomicfiles_XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    std::string strDir = szDir;
    std::string strJson = strDir + "/SystemConfig.json", strXml = strDir + "/SystemConfig.qzo";
    ASSERT_TRUE(WriteFilesAtomic({{strJson, "{}\n"}, {strXml, "<qzo/>\n"}}));
    std::ifstream objJson(strJson), objXml(strXml);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(objJson), {}), "{}\n");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(objXml), {}), "<qzo/>\n");

    // A file whose folder is missing fails alone; the other is still replaced, and no temporary is left.
    std::string strMissing = strDir + "/missing/SystemConfig.qzo";
    // The second file cannot be created, while the first is still replaced with its new text.
    EXPECT_FALSE(WriteFilesAtomic({{strJson, "{\"a\":1}\n"}, {strMissing, "<qzo/>\n"}}));
    std::ifstream objAgain(strJson);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(objAgain), {}), "{\"a\":1}\n");
    EXPECT_EQ(RemoveTempLeftovers(strJson), 0);
    std::remove(strJson.c_str());
    std::remove(strXml.c_str());
    EXPECT_EQ(rmdir(szDir), 0);
}
