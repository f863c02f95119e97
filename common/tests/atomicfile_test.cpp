// Files written together, seen through their file-system calls: both temporary files written and
// flushed before the first rename, the renames one right after the other, and what a failed call of
// either file leaves behind.
#include "atomicfile.h"

#include "kxtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// The calls made, as "write json", "fsync qzo", "fsync folder", ...; and the one to fail.
std::vector<std::string> g_vecCalls;
// Maps each open descriptor to its file's label, so that write, fsync and close can be recorded
// against the right file.
std::map<int, std::string> g_mapFdFile;
// Only a call whose text matches this one exactly fails; each recorded call's text is a step name
// followed by a label.
std::string g_strFailCall;

std::string FileOf(const std::string& i_strPath)
{
    if (i_strPath.find("SystemConfig.json") != std::string::npos)
    {
        return "json";
    }
    // Temporary names contain their file's name, so they get that file's label; any other path,
    // such as the folder opened for its fsync, is "folder".
    return i_strPath.find("SystemConfig.qzo") != std::string::npos ? "qzo" : "folder";
}

// Notes the call; true (errno set) when it is the one to fail.
bool Note(const std::string& i_strCall)
{
    g_vecCalls.push_back(i_strCall);
    if (i_strCall != g_strFailCall)
    {
        return false;
    }
    // ENOSPC makes the failed call look like a full disk to the code under test.
    errno = ENOSPC;
    return true;
}

std::string OfFd(int i_nFd)
{
    auto it = g_mapFdFile.find(i_nFd);
    return it == g_mapFdFile.end() ? "?" : it->second;
}

int RecordedMakeTemp(char* io_pszTemplate, int i_nFlags)
{
    std::string strFile = FileOf(io_pszTemplate);
    // Failing before the real call means no temporary file exists for that failure.
    if (Note("create " + strFile))
    {
        return -1;
    }
    int nFd = SystemFileCalls().pfnMakeTemp(io_pszTemplate, i_nFlags);
    g_mapFdFile[nFd] = strFile;
    return nFd;
}

int RecordedOpen(const char* i_pszPath, int i_nFlags)
{
    // Opens are not noted, so they can neither fail nor appear in the call list.
    int nFd = SystemFileCalls().pfnOpen(i_pszPath, i_nFlags);
    g_mapFdFile[nFd] = FileOf(i_pszPath);
    return nFd;
}

ssize_t RecordedWrite(int i_nFd, const void* i_pData, size_t i_nLen)
{
    return Note("write " + OfFd(i_nFd)) ? -1 : SystemFileCalls().pfnWrite(i_nFd, i_pData, i_nLen);
}

int RecordedFsync(int i_nFd)
{
    return Note("fsync " + OfFd(i_nFd)) ? -1 : SystemFileCalls().pfnFsync(i_nFd);
}

int RecordedClose(int i_nFd)
{
    std::string strCall = "close " + OfFd(i_nFd);
    // The label is dropped before closing, because a later open may reuse the same number; the
    // real close always runs, even when the call is reported as failing.
    g_mapFdFile.erase(i_nFd);
    int nResult = SystemFileCalls().pfnClose(i_nFd);
    return Note(strCall) ? -1 : nResult;
}

int RecordedRename(const char* i_pszFrom, const char* i_pszTo)
{
    return Note("rename " + FileOf(i_pszTo)) ? -1 : SystemFileCalls().pfnRename(i_pszFrom, i_pszTo);
}

int RecordedUnlink(const char* i_pszPath)
{
    // Unlinks are recorded but never failed.
    Note("unlink " + FileOf(i_pszPath));
    return SystemFileCalls().pfnUnlink(i_pszPath);
}

class AtomicFileCallsTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_strDir = kxtest::MakeTempDir("kx_atomicfile_");
        ASSERT_FALSE(m_strDir.empty());
        m_strJson = m_strDir + "/SystemConfig.json";
        m_strXml = m_strDir + "/SystemConfig.qzo";
        kxtest::WriteFile(m_strJson, kOldJson);
        kxtest::WriteFile(m_strXml, kOldXml);
        // Both files start with their old content, and recording starts with no call set to fail.
        Record("");
    }
    // The real calls are restored so that later tests are not recorded.
    void TearDown() override { AtomicFileCalls() = SystemFileCalls(); }

    // The writes' calls recorded from now on, the one named failing.
    static void Record(const std::string& i_strFailCall)
    {
        T_AtomicFileCalls& stCalls = AtomicFileCalls();
        stCalls.pfnMakeTemp = RecordedMakeTemp;
        stCalls.pfnOpen = RecordedOpen;
        stCalls.pfnWrite = RecordedWrite;
        stCalls.pfnFsync = RecordedFsync;
        stCalls.pfnClose = RecordedClose;
        stCalls.pfnRename = RecordedRename;
        stCalls.pfnUnlink = RecordedUnlink;
        g_vecCalls.clear();
        g_strFailCall = i_strFailCall;
    }

    // Writes the JSON file first and then the qzo file.
    bool WriteBoth() { return WriteFilesAtomic({{m_strJson, kNewJson}, {m_strXml, kNewXml}}); }
    // Where the call was made first, -1 when never.
    static int At(const std::string& i_strCall)
    {
        auto it = std::find(g_vecCalls.begin(), g_vecCalls.end(), i_strCall);
        return it == g_vecCalls.end() ? -1 : int(it - g_vecCalls.begin());
    }
    static int LastAt(const std::string& i_strCall)
    {
        // Converts the reverse position to an index: with 5 calls and a match at index 3, rend() -
        // it is 4, and 4 - 1 gives 3.
        auto it = std::find(g_vecCalls.rbegin(), g_vecCalls.rend(), i_strCall);
        return it == g_vecCalls.rend() ? -1 : int(g_vecCalls.rend() - it) - 1;
    }
    // Lists every call in order, for the failure messages.
    static std::string Calls()
    {
        std::string strText;
        for (const std::string& strCall : g_vecCalls)
        {
            strText += strCall + "; ";
        }
        return strText;
    }

    const std::string kOldJson = "{\"old\":1}\n", kNewJson = "{\"new\":2}\n";
    const std::string kOldXml = "<qzo old=\"1\"/>\n", kNewXml = "<qzo new=\"2\"/>\n";
    std::string m_strDir, m_strJson, m_strXml;
};
} // namespace

TEST_F(AtomicFileCallsTest, BothTemporariesAreFlushedBeforeTheRenamesThatFollowOneAnother)
{
    ASSERT_TRUE(WriteBoth());
    EXPECT_EQ(kxtest::ReadFile(m_strJson), kNewJson);
    EXPECT_EQ(kxtest::ReadFile(m_strXml), kNewXml);
    int nFirstRename = std::min(At("rename json"), At("rename qzo"));
    ASSERT_GE(nFirstRename, 0) << Calls();
    for (const std::string strFile : {"json", "qzo"})
    {
        // The last write is used because one file's text may take more than one write; its first
        // fsync must still come after that last write.
        int nWrite = LastAt("write " + strFile), nFsync = At("fsync " + strFile);
        EXPECT_GE(nWrite, 0) << strFile << ": " << Calls();
        EXPECT_GT(nFsync, nWrite) << strFile << " flushed after its text: " << Calls();
        EXPECT_LT(nFsync, nFirstRename) << strFile << " flushed before the first rename: " << Calls();
        EXPECT_LT(At("close " + strFile), nFirstRename) << Calls();
    }
    EXPECT_EQ(At("rename json"), nFirstRename) << Calls();
    EXPECT_EQ(At("rename qzo"), nFirstRename + 1) << "the renames one right after the other: " << Calls();
    // LastAt is used because the folder may be flushed more than once; the last flush must come
    // after both renames.
    EXPECT_GT(LastAt("fsync folder"), At("rename qzo")) << "the folder flushed after them: " << Calls();
}

// A failed call of either file: that file keeps its old content, whole; no temporary file is left; the
// other file is still replaced, whole (the saved state is not lost to its companion's failure).
TEST_F(AtomicFileCallsTest, FailedCallOfEitherFileLeavesNoTemporaryAndNoTornFile)
{
    // Ten cases in all: each of the five steps failing, for each of the two files.
    for (const std::string strFile : {"json", "qzo"})
    {
        for (const std::string strStep : {"create", "write", "fsync", "close", "rename"})
        {
            std::string strCall = strStep + " " + strFile;
            // The old contents are written again because the previous case may have replaced one
            // of the files.
            kxtest::WriteFile(m_strJson, kOldJson);
            kxtest::WriteFile(m_strXml, kOldXml);
            Record(strCall);
            EXPECT_FALSE(WriteBoth()) << strCall;
            // The failing call must actually have been reached, or the case proves nothing.
            ASSERT_GE(At(strCall), 0) << strCall << ": " << Calls();
            bool bJsonFailed = strFile == "json";
            EXPECT_EQ(kxtest::ReadFile(m_strJson), bJsonFailed ? kOldJson : kNewJson) << strCall;
            EXPECT_EQ(kxtest::ReadFile(m_strXml), bJsonFailed ? kNewXml : kOldXml) << strCall;
            // The real calls are restored before cleanup, so RemoveTempLeftovers is neither
            // recorded nor failed; a count of 0 means no temporary file was left.
            AtomicFileCalls() = SystemFileCalls();
            EXPECT_EQ(RemoveTempLeftovers(m_strJson) + RemoveTempLeftovers(m_strXml), 0)
                << strCall << ": a temporary file is left: " << Calls();
        }
    }
}
