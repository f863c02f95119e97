// Whole-file replacement through a flushed temporary file and a rename.
#include "atomicfile.h"

#include "kxlog.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <vector>

// The open lambda is needed because open takes a variable argument list and cannot be stored in a
// two-argument function pointer; the other members take the library functions as they are.
T_AtomicFileCalls SystemFileCalls()
{
    T_AtomicFileCalls stCalls;
    stCalls.pfnMakeTemp = mkostemp;
    stCalls.pfnOpen = [](const char* i_pszPath, int i_nFlags) { return open(i_pszPath, i_nFlags); };
    stCalls.pfnWrite = write;
    stCalls.pfnFsync = fsync;
    stCalls.pfnClose = close;
    stCalls.pfnRename = rename;
    stCalls.pfnUnlink = unlink;
    return stCalls;
}

T_AtomicFileCalls& AtomicFileCalls()
{
    // Built from the system calls on the first call only; later calls return the same object, so a
    // member a test assigns stays in force until it is assigned again.
    static T_AtomicFileCalls s_stCalls = SystemFileCalls();
    return s_stCalls;
}

namespace
{
bool WriteAll(int i_nFd, const std::string& i_strText)
{
    const char* p = i_strText.data();
    size_t nLeft = i_strText.size();
    // Loops because one write may take fewer bytes than asked; a call interrupted by a signal is
    // retried, and any other error stops with errno left set for the caller.
    while (nLeft > 0)
    {
        ssize_t n = AtomicFileCalls().pfnWrite(i_nFd, p, nLeft);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return false;
        }
        p += n;
        nLeft -= size_t(n);
    }
    return true;
}

std::string FolderOf(const std::string& i_strPath)
{
    // "/data/a.cfg" gives "/data", "/a.cfg" gives "/" and a bare "a.cfg" gives ".", so the result
    // can be opened as the folder.
    size_t nSlash = i_strPath.rfind('/');
    if (nSlash == std::string::npos)
    {
        return ".";
    }
    return nSlash == 0 ? "/" : i_strPath.substr(0, nSlash);
}

mode_t ResultMode(const std::string& i_strPath, int i_nMode)
{
    if (i_nMode != ATOMICFILE_KEEP_MODE)
    {
        return mode_t(i_nMode);
    }
    struct stat st;
    // With ATOMICFILE_KEEP_MODE an existing file keeps its permission, set-id and sticky bits
    // (mask 07777 drops the file-type bits); when stat fails, as for a file not yet there, the
    // result is 0644.
    if (stat(i_strPath.c_str(), &st) == 0)
    {
        return st.st_mode & 07777;
    }
    return 0644;
}
} // namespace

namespace
{
// A failed step: logged, or described to a caller that reports it itself.
void Failed(const std::string& i_strPath, const char* i_pszStep, int i_nErr, std::string* o_pstrError)
{
    if (o_pstrError != nullptr)
    {
        *o_pstrError = std::string(i_pszStep) + ": " + strerror(i_nErr);
        return;
    }
    LOG_ERROR("write file [%s] failed: %s: %s", i_strPath.c_str(), i_pszStep, strerror(i_nErr));
}

// Writes the text to a new flushed temporary file beside the path; its name in o_strTemp. A failure is
// reported (see Failed) and leaves nothing behind.
bool WriteTemp(const std::string& i_strPath, const std::string& i_strText, int i_nMode,
               std::string& o_strTemp, std::string* o_pstrError)
{
    std::string strTemplate = i_strPath + ".tmpXXXXXX";
    // mkostemp rewrites the six X's in place, so the template goes into a writable zero-terminated
    // buffer, from which the final name is read back.
    std::vector<char> vecTemp(strTemplate.begin(), strTemplate.end());
    vecTemp.push_back('\0');
    const T_AtomicFileCalls& stCalls = AtomicFileCalls();
    int nFd = stCalls.pfnMakeTemp(vecTemp.data(), O_CLOEXEC);
    if (nFd < 0)
    {
        Failed(i_strPath, "temporary file", errno, o_pstrError);
        return false;
    }
    const char* pszStep = nullptr;
    // The mode is set on the temporary file because the renamed file keeps the temporary file's
    // mode.
    if (fchmod(nFd, ResultMode(i_strPath, i_nMode)) != 0)
    {
        pszStep = "chmod";
    }
    else if (!WriteAll(nFd, i_strText))
    {
        pszStep = "write";
    }
    else if (stCalls.pfnFsync(nFd) != 0)
    {
        pszStep = "fsync";
    }
    // errno is saved before the close so that a close failure cannot replace the reason of the
    // step that failed first; a close error counts only when nothing failed before it.
    int nErr = errno;
    if (stCalls.pfnClose(nFd) != 0 && pszStep == nullptr)
    {
        pszStep = "close";
        nErr = errno;
    }
    if (pszStep != nullptr)
    {
        stCalls.pfnUnlink(vecTemp.data());
        Failed(i_strPath, pszStep, nErr, o_pstrError);
        return false;
    }
    o_strTemp = vecTemp.data();
    return true;
}

bool RenameTemp(const std::string& i_strTemp, const std::string& i_strPath, std::string* o_pstrError)
{
    const T_AtomicFileCalls& stCalls = AtomicFileCalls();
    if (stCalls.pfnRename(i_strTemp.c_str(), i_strPath.c_str()) != 0)
    {
        int nErr = errno;
        // A failed rename leaves the old file untouched; the temporary file is removed and the
        // rename's errno, saved first, is the one reported.
        stCalls.pfnUnlink(i_strTemp.c_str());
        Failed(i_strPath, "rename", nErr, o_pstrError);
        return false;
    }
    return true;
}

// Makes the renames in the folder durable.
void SyncFolder(const std::string& i_strPath)
{
    const T_AtomicFileCalls& stCalls = AtomicFileCalls();
    // The folder is fsynced so that the rename itself reaches the disk; a folder that cannot be
    // opened, or a failed fsync, is ignored and does not fail the write.
    int nDirFd = stCalls.pfnOpen(FolderOf(i_strPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (nDirFd >= 0)
    {
        stCalls.pfnFsync(nDirFd);
        stCalls.pfnClose(nDirFd);
    }
}
} // namespace

bool WriteFileAtomic(const std::string& i_strPath, const std::string& i_strText, int i_nMode,
                     std::string* o_pstrError)
{
    std::string strTemp;
    if (!WriteTemp(i_strPath, i_strText, i_nMode, strTemp, o_pstrError) ||
        !RenameTemp(strTemp, i_strPath, o_pstrError))
    {
        return false;
    }
    SyncFolder(i_strPath);
    return true;
}

bool WriteFilesAtomic(const std::vector<std::pair<std::string, std::string>>& i_vecFiles,
                      std::vector<std::string>* o_pvecErrors)
{
    std::vector<std::string> vecTemps(i_vecFiles.size());
    std::vector<std::string> vecErrors(i_vecFiles.size());
    // Per-file reasons go to vecErrors only when the caller asked for them; with a null pointer
    // each failure is logged instead.
    std::string* pErrors = o_pvecErrors != nullptr ? vecErrors.data() : nullptr;
    bool bAll = true;
    for (size_t i = 0; i < i_vecFiles.size(); ++i)
    {
        // bAll stands last so that one failure does not short-circuit the rest: every file still
        // gets its temporary write.
        bAll = WriteTemp(i_vecFiles[i].first, i_vecFiles[i].second, ATOMICFILE_KEEP_MODE, vecTemps[i],
                         pErrors ? pErrors + i : nullptr) &&
               bAll;
    }
    for (size_t i = 0; i < i_vecFiles.size(); ++i)
    {
        // A file whose temporary write failed has an empty vecTemps entry and counts as failed
        // with no rename attempted; bAll stands last here too, so later renames still run.
        bAll = (!vecTemps[i].empty() &&
                RenameTemp(vecTemps[i], i_vecFiles[i].first, pErrors ? pErrors + i : nullptr)) &&
               bAll;
    }
    if (o_pvecErrors != nullptr)
    {
        o_pvecErrors->swap(vecErrors);
    }
    // Each distinct folder is synced once, after all renames, even when some files failed.
    std::vector<std::string> vecFolders;
    for (const auto& itFile : i_vecFiles)
    {
        std::string strFolder = FolderOf(itFile.first);
        if (std::find(vecFolders.begin(), vecFolders.end(), strFolder) == vecFolders.end())
        {
            vecFolders.push_back(strFolder);
            SyncFolder(itFile.first);
        }
    }
    return bAll;
}

int RemoveTempLeftovers(const std::string& i_strPath)
{
    std::string strFolder = FolderOf(i_strPath);
    size_t nSlash = i_strPath.rfind('/');
    std::string strPrefix = (nSlash == std::string::npos ? i_strPath : i_strPath.substr(nSlash + 1)) + ".tmp";
    DIR* pDir = opendir(strFolder.c_str());
    if (pDir == nullptr)
    {
        return 0;
    }
    int nRemoved = 0;
    for (dirent* pEntry = readdir(pDir); pEntry != nullptr; pEntry = readdir(pDir))
    {
        std::string strName = pEntry->d_name;
        if (strName.size() != strPrefix.size() + 6 || strName.compare(0, strPrefix.size(), strPrefix) != 0)
        {
            continue;
        }
        // The root folder is not doubled, so "x" in "/" becomes "/x".
        std::string strLeft = (strFolder == "/" ? "" : strFolder) + "/" + strName;
        if (unlink(strLeft.c_str()) == 0)
        {
            LOG_WARN("left-over temporary file [%s] removed", strLeft.c_str());
            ++nRemoved;
        }
    }
    closedir(pDir);
    return nRemoved;
}
