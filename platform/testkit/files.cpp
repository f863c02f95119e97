// Files inside the lab: small read and write helpers and the installation of the delivered default
// configuration.
#include "kxtest.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace kxtest
{
namespace
{
// Copies the contents of a source folder into a target folder, replacing files of the same name.
void CopyContents(const fs::path& i_src, const fs::path& i_dst)
{
    std::error_code ec;
    if (!fs::is_directory(i_src, ec))
        return;
    fs::create_directories(i_dst, ec);
    fs::copy(i_src, i_dst, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (ec)
        std::fprintf(stderr, "kxtest: copy %s -> %s: %s\n", i_src.c_str(), i_dst.c_str(),
                     ec.message().c_str());
}
} // namespace

void WriteFile(const std::string& i_strPath, const std::string& i_strText, int i_nMode)
{
    std::error_code ec;
    fs::path parent = fs::path(i_strPath).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, ec);
    std::ofstream out(i_strPath, std::ios::binary | std::ios::trunc);
    out << i_strText;
    out.close();
    chmod(i_strPath.c_str(), static_cast<mode_t>(i_nMode));
}

std::string ReadFile(const std::string& i_strPath)
{
    std::ifstream in(i_strPath, std::ios::binary);
    if (!in)
        return "";
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool FileExists(const std::string& i_strPath)
{
    struct stat st;
    return stat(i_strPath.c_str(), &st) == 0;
}

size_t CountOf(const std::string& i_strText, const std::string& i_strPart)
{
    size_t uCount = 0;
    if (i_strPart.empty())
    {
        return 0;
    }
    for (size_t uPos = i_strText.find(i_strPart); uPos != std::string::npos;
         uPos = i_strText.find(i_strPart, uPos + i_strPart.size()))
    {
        ++uCount;
    }
    return uCount;
}

namespace
{
std::mutex s_mtxTempDirs;
std::vector<std::string> s_vecTempDirs;
pid_t s_pidTempDirs = 0; // the process that made them: a forked child that exits leaves them

void RemoveTempDirs()
{
    std::lock_guard<std::mutex> lock(s_mtxTempDirs);
    if (getpid() != s_pidTempDirs)
        return;
    std::error_code ec;
    for (const std::string& strDir : s_vecTempDirs)
        fs::remove_all(strDir, ec);
    s_vecTempDirs.clear();
}
} // namespace

std::string MakeTempDir(const std::string& i_strPrefix)
{
    std::string strTemplate = "/tmp/" + i_strPrefix + "XXXXXX";
    if (mkdtemp(&strTemplate[0]) == nullptr)
    {
        std::fprintf(stderr, "kxtest: cannot make %s\n", strTemplate.c_str());
        return "";
    }
    std::lock_guard<std::mutex> lock(s_mtxTempDirs);
    if (s_pidTempDirs == 0)
    {
        s_pidTempDirs = getpid();
        std::atexit(RemoveTempDirs);
    }
    s_vecTempDirs.push_back(strTemplate);
    return strTemplate;
}

void InstallDefaultConfig()
{
    const fs::path config = fs::path(SourceDir()) / "config";
    CopyContents(config / "usr" / "local" / "etc", "/usr/local/etc");
    CopyContents(config / "webroot", WebRoot());
    // It holds passwords: readable by its owner only, as the server writes it.
    chmod((WebRoot() + "server.properties").c_str(), 0600);
    std::error_code ec;
    if (fs::is_regular_file(config / "etc" / "kxinterface", ec))
        fs::copy_file(config / "etc" / "kxinterface", "/etc/kxinterface",
                      fs::copy_options::overwrite_existing, ec);
}
} // namespace kxtest
