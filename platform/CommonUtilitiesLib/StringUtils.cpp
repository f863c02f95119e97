// Text helpers of the library.
#include "StringUtils.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool WriteAll(int i_s32Fd, const std::string& i_strText)
{
    // write may take fewer bytes than asked, so the loop resumes after what was written; EINTR
    // retries, any other error gives false. Empty text writes nothing and succeeds.
    size_t uDone = 0;
    while (uDone < i_strText.size())
    {
        ssize_t n = write(i_s32Fd, i_strText.data() + uDone, i_strText.size() - uDone);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        uDone += (size_t)n;
    }
    return true;
}

bool WriteInPlace(const std::string& i_strText, const std::string& i_strPath)
{
    int fd = open(i_strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        return false;
    }
    bool bOk = WriteAll(fd, i_strText);
    // close is checked too, since a write error can first show at close; the descriptor is closed
    // even when writing failed.
    return close(fd) == 0 && bOk;
}
} // namespace

std::string StringUtils::Inet_ntoa(UInt32 i_u32Addr)
{
    char szText[16];
    snprintf(szText, sizeof(szText), "%u.%u.%u.%u", (i_u32Addr >> 24) & 0xFF, (i_u32Addr >> 16) & 0xFF,
             (i_u32Addr >> 8) & 0xFF, i_u32Addr & 0xFF);
    return szText;
}

Bool16 StringUtils::StringToFile(const std::string& i_strText, const std::string& i_strPath)
{
    struct stat st;
    // An existing file's permission bits, set-id and sticky included, are kept; a new file gets
    // 0644. mkostemp makes the temporary with 0600, hence the fchmod below.
    mode_t mode = stat(i_strPath.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    std::string strTemp = i_strPath + ".tmpXXXXXX";
    int fd = mkostemp(&strTemp[0], O_CLOEXEC);
    if (fd < 0)
    {
        return WriteInPlace(i_strText, i_strPath);
    }
    // fsync comes before rename, so the data is on disk before the path names the new file.
    bool bOk = WriteAll(fd, i_strText) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
    bOk = (close(fd) == 0) && bOk;
    if (bOk && rename(strTemp.c_str(), i_strPath.c_str()) == 0)
    {
        return true;
    }
    unlink(strTemp.c_str());
    return WriteInPlace(i_strText, i_strPath);
}

Bool16 StringUtils::FileToString(const std::string& i_strPath, std::string& o_strText)
{
    o_strText.clear();
    FILE* pFile = fopen(i_strPath.c_str(), "rb");
    if (pFile == nullptr)
    {
        return false;
    }
    char buf[8192];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), pFile)) > 0)
    {
        o_strText.append(buf, n);
    }
    // fread returns 0 at end of file and on error alike; ferror tells them apart, and on error any
    // partial text is dropped.
    bool bOk = ferror(pFile) == 0;
    fclose(pFile);
    if (!bOk)
    {
        o_strText.clear();
    }
    return bOk;
}
