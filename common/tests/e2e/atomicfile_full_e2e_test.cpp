// In the lab's own mount namespace: files written together on a full file system (a small tmpfs) leave
// no temporary file and no torn file behind.
#include "atomicfile.h"

#include "kxtest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/mount.h>
#include <vector>

namespace
{
// Every name in the folder but the two files.
std::vector<std::string> OtherNames(const std::string& i_strDir)
{
    std::vector<std::string> vecNames;
    DIR* pDir = opendir(i_strDir.c_str());
    for (dirent* pEntry = pDir ? readdir(pDir) : nullptr; pEntry != nullptr; pEntry = readdir(pDir))
    {
        std::string strName = pEntry->d_name;
        if (strName != "." && strName != ".." && strName != "SystemConfig.json" &&
            strName != "SystemConfig.qzo")
        {
            vecNames.push_back(strName);
        }
    }
    if (pDir != nullptr)
    {
        closedir(pDir);
    }
    return vecNames;
}

struct T_Unmount
{
    std::string strDir;
    ~T_Unmount() { umount2(strDir.c_str(), MNT_DETACH); }
};
} // namespace

TEST(AtomicFilesFull, FileSystemFullDuringEitherFileLeavesNoTemporaryAndNoTornFile)
{
    std::string strDir = kxtest::MakeTempDir("kx_full_");
    ASSERT_FALSE(strDir.empty());
    ASSERT_EQ(mount("tmpfs", strDir.c_str(), "tmpfs", 0, "size=256k"), 0)
        << "a tmpfs in the lab's mount namespace: " << strerror(errno);
    T_Unmount objUnmount{strDir};
    std::string strJson = strDir + "/SystemConfig.json", strXml = strDir + "/SystemConfig.qzo";
    const std::string strOldJson = "{\"old\":1}\n", strOldXml = "<qzo old=\"1\"/>\n";
    struct T_Case
    {
        size_t nJsonBytes, nXmlBytes;
        bool bJsonFails; // else the XML file's write fails
    };
    const T_Case astCases[] = {
        {16 * 1024, 300 * 1024, false},  // the second file is larger than the file system
        {300 * 1024, 16 * 1024, true},   // the first one is
        {160 * 1024, 160 * 1024, false}, // each fits, both do not: the second fails half written
    };
    for (const T_Case& stCase : astCases)
    {
        SCOPED_TRACE(std::to_string(stCase.nJsonBytes) + " + " + std::to_string(stCase.nXmlBytes) + " bytes");
        ASSERT_TRUE(WriteFilesAtomic({{strJson, strOldJson}, {strXml, strOldXml}}));
        std::string strNewJson(stCase.nJsonBytes, 'j'), strNewXml(stCase.nXmlBytes, 'x');
        EXPECT_FALSE(WriteFilesAtomic({{strJson, strNewJson}, {strXml, strNewXml}}));
        EXPECT_EQ(OtherNames(strDir), std::vector<std::string>()) << "a temporary file is left";
        // The file that failed is whole and old; the other is whole and new.
        EXPECT_TRUE(kxtest::ReadFile(strJson) == (stCase.bJsonFails ? strOldJson : strNewJson));
        EXPECT_TRUE(kxtest::ReadFile(strXml) == (stCase.bJsonFails ? strNewXml : strOldXml));
    }
}
