// Delayed file writer: nothing before Start, one write of the newest text after the delay, several
// paths one pass apart in path order, flush and cancel, texts built when they are written, and on a
// clock of the test's, the bound on the wait of a file whose text keeps being renewed, and a write the
// file system refuses: kept with its mode, tried again alone (not the files written with it), replaced
// by a newer text, reported once per outage, forgotten with a cancel.
#include "filewritetimer.h"

#include "OS.h"
#include "atomicfile.h"
#include "kxlog.h"
#include "kxtest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
class FileWriteTimer : public testing::Test
{
  protected:
    void SetUp() override
    {
        char szFolder[] = "/tmp/filewritetimer_testXXXXXX";
        ASSERT_NE(mkdtemp(szFolder), nullptr);
        m_strFolder = szFolder;
    }
    void TearDown() override
    {
        for (const char* pszName : {"/a.json", "/b.json", "/c.json"})
        {
            unlink((m_strFolder + pszName).c_str());
        }
        rmdir(m_strFolder.c_str());
    }
    // The inode of the file, 0 when missing: every write replaces the file, so a new inode is a write.
    static ino_t Inode(const std::string& i_strPath)
    {
        struct stat st;
        return stat(i_strPath.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // Watches the paths until each has been written (bounded); returns the time of each first write.
    static std::vector<SInt64> WaitWritten(const std::vector<std::string>& i_vecPaths, SInt64 i_s64LimitMs,
                                           std::vector<int>* o_pvecWrites)
    {
        std::vector<SInt64> vecFirst(i_vecPaths.size(), 0);
        std::vector<ino_t> vecLast(i_vecPaths.size(), 0);
        o_pvecWrites->assign(i_vecPaths.size(), 0);
        SInt64 s64End = OS::Milliseconds() + i_s64LimitMs;
        while (OS::Milliseconds() < s64End)
        {
            for (size_t i = 0; i < i_vecPaths.size(); ++i)
            {
                ino_t nIno = Inode(i_vecPaths[i]);
                if (nIno != 0 && nIno != vecLast[i])
                {
                    vecLast[i] = nIno;
                    ++(*o_pvecWrites)[i];
                    if (vecFirst[i] == 0)
                    {
                        vecFirst[i] = OS::Milliseconds();
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return vecFirst;
    }
    std::string m_strFolder;
};
} // namespace

// Runs first in its process (ctest runs every test case in a process of its own).
TEST_F(FileWriteTimer, CallBeforeStartIsLost)
{
    std::string strPath = m_strFolder + "/a.json";
    CFileWriteTimer::WriteFile(strPath, "lost", 0);
    CFileWriteTimer::FlushAll();
    CFileWriteTimer::Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(Inode(strPath), 0u);
}

TEST_F(FileWriteTimer, NewestTextWrittenOnceAfterDelay)
{
    CFileWriteTimer::Start();
    std::string strPath = m_strFolder + "/a.json";
    for (const char* pszText : {"one", "two", "three"})
    {
        CFileWriteTimer::WriteFile(strPath, pszText, 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    SInt64 s64Last = OS::Milliseconds() - 300;
    EXPECT_EQ(Inode(strPath), 0u) << "nothing written while texts keep coming";
    std::vector<int> vecWrites;
    std::vector<SInt64> vecAt = WaitWritten({strPath}, 2000, &vecWrites);
    EXPECT_EQ(vecWrites[0], 1);
    EXPECT_EQ(kxtest::ReadFile(strPath), "three");
    EXPECT_GE(vecAt[0] - s64Last, 1000);
    EXPECT_LE(vecAt[0] - s64Last, 1700);
}

TEST_F(FileWriteTimer, PathsDueTogetherOnePassApartInPathOrder)
{
    CFileWriteTimer::Start();
    std::vector<std::string> vecPaths = {m_strFolder + "/a.json", m_strFolder + "/b.json",
                                         m_strFolder + "/c.json"};
    CFileWriteTimer::WriteFile(vecPaths[2], "c", 200);
    CFileWriteTimer::WriteFile(vecPaths[0], "a", 200);
    CFileWriteTimer::WriteFile(vecPaths[1], "b", 200);
    std::vector<int> vecWrites;
    std::vector<SInt64> vecAt = WaitWritten(vecPaths, 2600, &vecWrites);
    EXPECT_EQ(vecWrites, (std::vector<int>{1, 1, 1}));
    ASSERT_TRUE(vecAt[0] && vecAt[1] && vecAt[2]);
    // One write per pass: never two in the same pass; a loaded machine may delay a pass.
    EXPECT_GE(vecAt[1] - vecAt[0], 400);
    EXPECT_LE(vecAt[1] - vecAt[0], 1500);
    EXPECT_GE(vecAt[2] - vecAt[1], 400);
    EXPECT_LE(vecAt[2] - vecAt[1], 1500);
    EXPECT_EQ(kxtest::ReadFile(vecPaths[0]) + kxtest::ReadFile(vecPaths[1]) + kxtest::ReadFile(vecPaths[2]),
              "abc");
}

TEST_F(FileWriteTimer, FlushWritesNowAndCancelDrops)
{
    CFileWriteTimer::Start();
    std::string strA = m_strFolder + "/a.json", strB = m_strFolder + "/b.json";
    CFileWriteTimer::WriteFile(strA, "flushed", 60000);
    CFileWriteTimer::WriteFile(strB, "cancelled", 60000);
    CFileWriteTimer::Cancel(strB);
    CFileWriteTimer::FlushAll();
    EXPECT_EQ(kxtest::ReadFile(strA), "flushed");
    EXPECT_EQ(Inode(strB), 0u);
    CFileWriteTimer::FlushAll();
    EXPECT_EQ(Inode(strB), 0u);
}

TEST_F(FileWriteTimer, CancelAllDropsEveryPendingText)
{
    CFileWriteTimer::Start();
    std::string strA = m_strFolder + "/a.json", strB = m_strFolder + "/b.json";
    CFileWriteTimer::WriteFile(strA, "a", 60000);
    CFileWriteTimer::WriteFile(strB, "b", 60000);
    CFileWriteTimer::CancelAll();
    CFileWriteTimer::FlushAll();
    EXPECT_EQ(Inode(strA), 0u);
    EXPECT_EQ(Inode(strB), 0u);
}

TEST_F(FileWriteTimer, BuiltTextShowsTheStateAtWriteTime)
{
    CFileWriteTimer::Start();
    std::string strPath = m_strFolder + "/a.json";
    std::atomic<int> nBuilds{0};
    std::atomic<int> nState{1};
    auto fnBuild = [&]
    {
        ++nBuilds;
        return "state " + std::to_string(nState.load());
    };
    CFileWriteTimer::WriteFileBuilt(strPath, fnBuild, 600);
    CFileWriteTimer::WriteFileBuilt(strPath, fnBuild, 600);
    nState = 2;
    EXPECT_EQ(nBuilds.load(), 0) << "nothing built when handed over";
    std::vector<int> vecWrites;
    WaitWritten({strPath}, 2000, &vecWrites);
    EXPECT_EQ(vecWrites[0], 1);
    EXPECT_EQ(nBuilds.load(), 1);
    EXPECT_EQ(kxtest::ReadFile(strPath), "state 2");
}

TEST_F(FileWriteTimer, BuiltTextFlushedCancelledOrEmpty)
{
    CFileWriteTimer::Start();
    std::string strA = m_strFolder + "/a.json", strB = m_strFolder + "/b.json",
                strC = m_strFolder + "/c.json";
    std::string strState = "before";
    CFileWriteTimer::WriteFileBuilt(
        strA, [&] { return strState; }, 60000);
    CFileWriteTimer::WriteFileBuilt(
        strB, [] { return std::string("cancelled"); }, 60000);
    kxtest::WriteFile(strC, "kept");
    CFileWriteTimer::WriteFileBuilt(
        strC, [] { return std::string(); }, 60000);
    CFileWriteTimer::Cancel(strB);
    strState = "flushed";
    CFileWriteTimer::FlushAll();
    EXPECT_EQ(kxtest::ReadFile(strA), "flushed");
    EXPECT_EQ(Inode(strB), 0u);
    EXPECT_EQ(kxtest::ReadFile(strC), "kept");
}

TEST_F(FileWriteTimer, FilesBuiltTogetherAreWrittenInOnePassUnderOneKey)
{
    CFileWriteTimer::Start();
    std::string strA = m_strFolder + "/a.json", strC = m_strFolder + "/c.json";
    std::atomic<int> nBuilds{0};
    std::atomic<int> nState{1};
    auto fnBuild = [&]
    {
        ++nBuilds;
        std::string strState = std::to_string(nState.load());
        return std::vector<CFileWriteTimer::T_FileText>{{strA, "a " + strState}, {strC, "c " + strState}};
    };
    // A single text under the key is replaced by the pair.
    CFileWriteTimer::WriteFile(strA, "single", 600);
    CFileWriteTimer::WriteFilesBuilt(strA, fnBuild, 600);
    nState = 2;
    std::vector<int> vecWrites;
    std::vector<SInt64> vecFirst = WaitWritten({strA, strC}, 2000, &vecWrites);
    EXPECT_EQ(vecWrites, (std::vector<int>{1, 1}));
    EXPECT_LT(std::abs(vecFirst[1] - vecFirst[0]), 250) << "one pass, not two";
    EXPECT_EQ(nBuilds.load(), 1);
    EXPECT_EQ(kxtest::ReadFile(strA), "a 2");
    EXPECT_EQ(kxtest::ReadFile(strC), "c 2");

    // Cancelled by the key, flushed with the rest.
    CFileWriteTimer::WriteFilesBuilt(strA, fnBuild, 60000);
    CFileWriteTimer::Cancel(strA);
    nState = 3;
    CFileWriteTimer::FlushAll();
    EXPECT_EQ(kxtest::ReadFile(strC), "c 2");
    CFileWriteTimer::WriteFilesBuilt(strA, fnBuild, 60000);
    CFileWriteTimer::FlushAll();
    EXPECT_EQ(kxtest::ReadFile(strA), "a 3");
    EXPECT_EQ(kxtest::ReadFile(strC), "c 3");
}

namespace
{
// The writer on a clock the test moves: each step sets the time and runs a pass of the writer, so every
// file due by then is written before the step returns (the writer's own passes see the same clock).
class FileWriteTimerClock : public FileWriteTimer
{
  protected:
    void SetUp() override
    {
        FileWriteTimer::SetUp();
        CFileWriteTimer::SetClock([this] { return m_s64NowMs.load(); });
        CFileWriteTimer::Start();
        m_strPath = m_strFolder + "/a.json";
    }
    void TearDown() override
    {
        CFileWriteTimer::SetClock(nullptr);
        FileWriteTimer::TearDown();
    }
    // Moves the clock to the time (ms from the test's start) and notes a write of the file.
    void StepTo(SInt64 i_s64Ms)
    {
        m_s64NowMs = kStartMs + i_s64Ms;
        CFileWriteTimer::RunPass();
        ino_t nIno = Inode(m_strPath);
        if (nIno != 0 && nIno != m_nLastIno)
        {
            m_nLastIno = nIno;
            m_vecWrites.push_back({i_s64Ms, kxtest::ReadFile(m_strPath)});
        }
    }
    struct T_Write
    {
        SInt64 s64AtMs;
        std::string strText;
    };
    static constexpr SInt64 kStartMs = 1000000;
    std::atomic<SInt64> m_s64NowMs{kStartMs};
    std::string m_strPath;
    ino_t m_nLastIno = 0;
    std::vector<T_Write> m_vecWrites;
};
} // namespace

// Texts 1 s apart postpone the write by the delay each time; one write of the newest follows the last.
TEST_F(FileWriteTimerClock, ThreeTextsOneSecondApartGiveOneWriteOfTheThird)
{
    for (SInt64 s64Ms = 0; s64Ms <= 8000; s64Ms += CFileWriteTimer::kPassMs)
    {
        StepTo(s64Ms);
        if (s64Ms <= 2000 && s64Ms % 1000 == 0)
        {
            CFileWriteTimer::WriteFile(m_strPath, "text " + std::to_string(s64Ms / 1000 + 1), 3000);
        }
    }
    ASSERT_EQ(m_vecWrites.size(), 1u);
    EXPECT_EQ(m_vecWrites[0].strText, "text 3");
    EXPECT_EQ(m_vecWrites[0].s64AtMs, 5000) << "the delay after the third text";
}

// Texts at 0, 1, ..., 24 s: each wait ends at the latest kMaxPendingMs after its first text, with the
// newest text; the next text starts a new wait; the last text is written the delay after it.
TEST_F(FileWriteTimerClock, TextRenewedEverySecondIsWrittenWithinTheBound)
{
    ASSERT_EQ(SInt64(CFileWriteTimer::kMaxPendingMs), 10000);
    for (SInt64 s64Ms = 0; s64Ms <= 30000; s64Ms += CFileWriteTimer::kPassMs)
    {
        StepTo(s64Ms);
        if (s64Ms < 25000 && s64Ms % 1000 == 0)
        {
            CFileWriteTimer::WriteFile(m_strPath, "text " + std::to_string(s64Ms / 1000), 3000);
        }
    }
    std::vector<std::string> vecWrites;
    for (const T_Write& stWrite : m_vecWrites)
    {
        vecWrites.push_back(std::to_string(stWrite.s64AtMs) + " ms: " + stWrite.strText);
    }
    EXPECT_EQ(vecWrites,
              (std::vector<std::string>{"10000 ms: text 9", "20000 ms: text 19", "27000 ms: text 24"}));
}

namespace
{
// The file system refuses new files whose name holds this text (as a read-only folder does); "" refuses
// none. The refusals, by the file's name.
std::string g_strRefused;
std::mutex g_mtxRefusals;
std::map<std::string, int> g_mapRefusals;
std::function<void()> g_fnOnNextRefusal; // run once, by the next refusal, while the write is under way

int RefusingMakeTemp(char* io_pszTemplate, int i_nFlags)
{
    if (!g_strRefused.empty() && strstr(io_pszTemplate, g_strRefused.c_str()) != nullptr)
    {
        std::string strName = io_pszTemplate;
        strName = strName.substr(strName.rfind('/') + 1);
        std::function<void()> fnOnRefusal;
        {
            std::lock_guard<std::mutex> objLock(g_mtxRefusals);
            ++g_mapRefusals[strName.substr(0, strName.find(".tmp"))];
            fnOnRefusal.swap(g_fnOnNextRefusal);
        }
        if (fnOnRefusal)
        {
            fnOnRefusal();
        }
        errno = EROFS;
        return -1;
    }
    return SystemFileCalls().pfnMakeTemp(io_pszTemplate, i_nFlags);
}

// The clock fixture with a file system that refuses files on demand and the writer's log lines captured.
class FileWriteTimerRefused : public FileWriteTimerClock
{
  protected:
    void SetUp() override
    {
        FileWriteTimerClock::SetUp();
        kxlog::ConfigureConsole(log4cpp::Priority::INFO);
        AtomicFileCalls().pfnMakeTemp = RefusingMakeTemp;
        g_strRefused.clear();
        testing::internal::CaptureStderr();
    }
    void TearDown() override
    {
        if (!m_bLogTaken)
        {
            testing::internal::GetCapturedStderr();
        }
        AtomicFileCalls() = SystemFileCalls();
        g_strRefused.clear();
        g_fnOnNextRefusal = nullptr;
        FileWriteTimerClock::TearDown();
    }
    std::string TakeLog()
    {
        m_bLogTaken = true;
        return testing::internal::GetCapturedStderr();
    }
    static int Refusals(const std::string& i_strName)
    {
        std::lock_guard<std::mutex> objLock(g_mtxRefusals);
        return g_mapRefusals[i_strName];
    }
    // The writes of m_strPath seen so far, as "<ms> ms: <text>".
    std::vector<std::string> Writes() const
    {
        std::vector<std::string> vecWrites;
        for (const T_Write& stWrite : m_vecWrites)
        {
            vecWrites.push_back(std::to_string(stWrite.s64AtMs) + " ms: " + stWrite.strText);
        }
        return vecWrites;
    }
    bool m_bLogTaken = false;
};
} // namespace

// Refused from its first write on: the text is kept and tried again each kRetryMs, a newer text takes
// its place, and once the file system takes files again the newest is written; one ERROR per outage and
// a "write file" line only for the write that happened.
TEST_F(FileWriteTimerRefused, RefusedWriteIsKeptTriedAgainAndReportedOncePerOutage)
{
    ASSERT_EQ(SInt64(CFileWriteTimer::kRetryMs), 1000);
    g_strRefused = "a.json";
    for (SInt64 s64Ms = 0; s64Ms <= 16000; s64Ms += CFileWriteTimer::kPassMs)
    {
        StepTo(s64Ms);
        if (s64Ms == 0)
        {
            CFileWriteTimer::WriteFile(m_strPath, "first", 3000);
        }
        if (s64Ms == 5000)
        {
            CFileWriteTimer::WriteFile(m_strPath, "second", 3000); // while refused
        }
        if (s64Ms == 9000)
        {
            g_strRefused.clear(); // the folder takes files again
        }
        if (s64Ms == 12000)
        {
            g_strRefused = "a.json"; // a second outage
            CFileWriteTimer::WriteFile(m_strPath, "third", 1000);
        }
        if (s64Ms == 14500)
        {
            g_strRefused.clear();
        }
        bool bPending = s64Ms < 10000 || (s64Ms >= 12000 && s64Ms < 15000);
        EXPECT_EQ(CFileWriteTimer::HasPending(m_strPath), bPending) << s64Ms << " ms";
    }
    std::string strLog = TakeLog();
    std::vector<std::string> vecWrites;
    for (const T_Write& stWrite : m_vecWrites)
    {
        vecWrites.push_back(std::to_string(stWrite.s64AtMs) + " ms: " + stWrite.strText);
    }
    // Tried at 3000 (due), 4000, 5000 (retries), 8000 (the second text's due), 9000, then written at 10000.
    // The third is due at 13000, refused, tried again at 14000, refused; then written at 15000.
    EXPECT_EQ(vecWrites, (std::vector<std::string>{"10000 ms: second", "15000 ms: third"}));
    EXPECT_EQ(kxtest::CountOf(strLog, "ERROR"), 2) << strLog;
    EXPECT_EQ(kxtest::CountOf(strLog, "file [" + m_strPath + "] not written: temporary file: " +
                                          strerror(EROFS) + "; its text is kept and tried again"),
              2)
        << strLog;
    EXPECT_EQ(kxtest::CountOf(strLog, "write file [" + m_strPath + "] after ["), 2) << strLog;
    EXPECT_EQ(kxtest::CountOf(strLog, "file [" + m_strPath + "] written again after ["), 2) << strLog;
    EXPECT_EQ(kxtest::CountOf(strLog, "write file [" + m_strPath + "] failed"), 0) << strLog;
}

// A newer text handed in while the older one is being refused takes its place: once the file system takes
// files again, the newer text is written, and the older one never.
TEST_F(FileWriteTimerRefused, NewerTextHandedInDuringARefusedWriteIsTheOneWritten)
{
    g_strRefused = "a.json";
    CFileWriteTimer::WriteFile(m_strPath, "older", 0);
    g_fnOnNextRefusal = [this] { CFileWriteTimer::WriteFile(m_strPath, "newer", 1000); };
    StepTo(0); // the older one refused while the newer one comes
    g_strRefused.clear();
    for (SInt64 s64Ms = 500; s64Ms <= 3000; s64Ms += CFileWriteTimer::kPassMs)
    {
        StepTo(s64Ms);
    }
    EXPECT_EQ(Writes(), (std::vector<std::string>{"1000 ms: newer"}));
    TakeLog();
}

// Files built together, one of them refused: only that one is tried again, with the text built then; the
// other is not written again and nothing is built again until a new change, which writes both once more.
TEST_F(FileWriteTimerRefused, OnlyTheRefusedFileOfFilesBuiltTogetherIsTriedAgain)
{
    std::string strOther = m_strFolder + "/c.json";
    std::atomic<int> nBuilds{0};
    std::atomic<int> nState{1};
    auto fnBuild = [&]
    {
        ++nBuilds;
        std::string strState = std::to_string(nState.load());
        return std::vector<CFileWriteTimer::T_FileText>{{m_strPath, "a " + strState},
                                                        {strOther, "c " + strState}};
    };
    g_strRefused = "c.json";
    int nRefusals = Refusals("c.json");
    CFileWriteTimer::WriteFilesBuilt(m_strPath, fnBuild, 0);
    for (SInt64 s64Ms = 0; s64Ms <= 6000; s64Ms += CFileWriteTimer::kPassMs)
    {
        StepTo(s64Ms);
    }
    EXPECT_GE(Refusals("c.json") - nRefusals, 6) << "tried again about every second";
    EXPECT_EQ(nBuilds.load(), 1);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"0 ms: a 1"}));

    nState = 2;
    CFileWriteTimer::WriteFilesBuilt(m_strPath, fnBuild, 0);
    for (SInt64 s64Ms = 6500; s64Ms <= 9000; s64Ms += CFileWriteTimer::kPassMs)
    {
        StepTo(s64Ms);
    }
    EXPECT_EQ(nBuilds.load(), 2);
    EXPECT_EQ(Writes(), (std::vector<std::string>{"0 ms: a 1", "6500 ms: a 2"}));

    g_strRefused.clear();
    for (SInt64 s64Ms = 9500; s64Ms <= 11000; s64Ms += CFileWriteTimer::kPassMs)
    {
        StepTo(s64Ms);
    }
    EXPECT_EQ(kxtest::ReadFile(strOther), "c 2");
    EXPECT_FALSE(CFileWriteTimer::HasPending(m_strPath));
    EXPECT_EQ(nBuilds.load(), 2);
    EXPECT_EQ(Writes().size(), 2u);
    std::string strLog = TakeLog();
    EXPECT_EQ(kxtest::CountOf(strLog, "ERROR"), 1) << strLog;
    EXPECT_EQ(kxtest::CountOf(strLog, "write file [" + m_strPath + "] after ["), 2) << strLog;
    EXPECT_EQ(kxtest::CountOf(strLog, "write file [" + strOther + "] after ["), 1) << strLog;
    EXPECT_EQ(kxtest::CountOf(strLog, "file [" + strOther + "] written again after ["), 1) << strLog;
}

// A file the file system refuses holds up no other: a file due at the same pass is written first.
TEST_F(FileWriteTimerRefused, RefusedFileHoldsUpNoOtherFile)
{
    std::string strOther = m_strFolder + "/b.json";
    g_strRefused = "a.json";
    CFileWriteTimer::WriteFile(m_strPath, "refused", 0);
    StepTo(0); // tried, refused
    EXPECT_EQ(Inode(m_strPath), 0u);
    CFileWriteTimer::WriteFile(strOther, "other", 1000);
    StepTo(1000); // both due: the other first, though later in path order
    EXPECT_EQ(kxtest::ReadFile(strOther), "other");
    g_strRefused.clear();
    StepTo(1500);
    StepTo(2000); // tried again by the writer's own pass at 1000 too, it waits until 2000
    EXPECT_EQ(kxtest::ReadFile(m_strPath), "refused");
    TakeLog();
}

// Several files refused: each has its turn to be tried again (the one waiting longest first), and once
// the file system takes files again each is written, one pass apart.
TEST_F(FileWriteTimerRefused, EveryRefusedFileIsTriedAgainInTurn)
{
    const std::vector<std::string> vecNames = {"a.json", "b.json", "c.json"};
    g_strRefused = ".json";
    for (const std::string& strName : vecNames)
    {
        CFileWriteTimer::WriteFile(m_strFolder + "/" + strName, strName, 0);
    }
    for (SInt64 s64Ms = 0; s64Ms <= 6000; s64Ms += CFileWriteTimer::kPassMs)
    {
        StepTo(s64Ms);
    }
    {
        std::lock_guard<std::mutex> objLock(g_mtxRefusals);
        for (const std::string& strName : vecNames)
        {
            EXPECT_GE(g_mapRefusals[strName], 3) << strName;
        }
    }
    g_strRefused.clear();
    for (SInt64 s64Ms = 6500; s64Ms <= 8000; s64Ms += CFileWriteTimer::kPassMs)
    {
        StepTo(s64Ms);
    }
    for (const std::string& strName : vecNames)
    {
        EXPECT_EQ(kxtest::ReadFile(m_strFolder + "/" + strName), strName);
    }
    std::string strLog = TakeLog();
    EXPECT_EQ(kxtest::CountOf(strLog, "ERROR"), 3) << strLog;
}

// FlushAll tries every text at once: one refused stays pending, is reported as not written, and is
// written by a later pass; a text an owner could not write itself is kept the same way.
TEST_F(FileWriteTimerRefused, FlushAndOwnersFailedWriteKeepTheText)
{
    std::string strOther = m_strFolder + "/b.json", strThird = m_strFolder + "/c.json";
    g_strRefused = "a.json";
    CFileWriteTimer::WriteFile(m_strPath, "flushed", 60000);
    CFileWriteTimer::WriteFile(strOther, "other", 60000);
    EXPECT_FALSE(CFileWriteTimer::FlushAll());
    EXPECT_EQ(kxtest::ReadFile(strOther), "other");
    EXPECT_EQ(Inode(m_strPath), 0u);
    EXPECT_TRUE(CFileWriteTimer::HasPending(m_strPath));
    EXPECT_FALSE(CFileWriteTimer::HasPending(strOther));

    g_strRefused = ".json";
    EXPECT_FALSE(CFileWriteTimer::WriteNow(strThird, "owner's"));
    EXPECT_TRUE(CFileWriteTimer::HasPending(strThird));
    EXPECT_FALSE(CFileWriteTimer::WriteNow(strThird, "owner's newer")) << "through the writer";
    g_strRefused.clear();
    StepTo(1000);
    StepTo(1500);
    StepTo(2000);
    EXPECT_EQ(kxtest::ReadFile(m_strPath), "flushed");
    EXPECT_EQ(kxtest::ReadFile(strThird), "owner's newer");
    EXPECT_FALSE(CFileWriteTimer::HasPending(m_strPath));
    EXPECT_FALSE(CFileWriteTimer::HasPending(strThird));
    EXPECT_TRUE(CFileWriteTimer::FlushAll());
    EXPECT_TRUE(CFileWriteTimer::WriteNow(strThird, "owner's at once"));
    EXPECT_EQ(kxtest::ReadFile(strThird), "owner's at once");
    std::string strLog = TakeLog();
    EXPECT_EQ(kxtest::CountOf(strLog, "ERROR"), 2) << strLog;
    EXPECT_EQ(kxtest::CountOf(strLog, "file [" + strThird + "] not written: temporary file: " +
                                          strerror(EROFS) + "; its text is kept and tried again"),
              1)
        << strLog;
}

// A text its owner could not write is tried again with the owner's mode (a new file or an existing one),
// and so is a newer text that follows it through the writer; the owner's "keep the mode" keeps the mode
// of the file there.
TEST_F(FileWriteTimerRefused, AKeptTextIsWrittenWithItsOwnersMode)
{
    struct T_Case
    {
        int nMode;        // the owner's
        mode_t nExisting; // of the file before, 0: no file
        bool bNewer;      // a newer text follows through the writer
        mode_t nExpected;
    };
    const T_Case aCases[] = {
        {0600, 0, false, 0600},   {0600, 0, true, 0600},    {0600, 0644, false, 0600},
        {0600, 0644, true, 0600}, {0644, 0600, true, 0644}, {ATOMICFILE_KEEP_MODE, 0640, false, 0640},
    };
    SInt64 s64Ms = 0;
    for (const T_Case& stCase : aCases)
    {
        auto Octal = [](unsigned i_nMode)
        {
            char szMode[16];
            snprintf(szMode, sizeof(szMode), "%o", i_nMode);
            return std::string(szMode);
        };
        SCOPED_TRACE("mode " +
                     (stCase.nMode == ATOMICFILE_KEEP_MODE ? "kept" : Octal(unsigned(stCase.nMode))) +
                     ", file " + Octal(stCase.nExisting) + (stCase.bNewer ? ", newer text" : ""));
        unlink(m_strPath.c_str());
        if (stCase.nExisting != 0)
        {
            kxtest::WriteFile(m_strPath, "before");
            ASSERT_EQ(chmod(m_strPath.c_str(), stCase.nExisting), 0);
        }
        g_strRefused = "a.json";
        EXPECT_FALSE(CFileWriteTimer::WriteNow(m_strPath, "kept", stCase.nMode));
        if (stCase.bNewer)
        {
            EXPECT_FALSE(CFileWriteTimer::WriteNow(m_strPath, "newer", stCase.nMode));
        }
        StepTo(s64Ms += 1000); // refused again
        g_strRefused.clear();
        StepTo(s64Ms += 1000);
        EXPECT_FALSE(CFileWriteTimer::HasPending(m_strPath));
        EXPECT_EQ(kxtest::ReadFile(m_strPath), stCase.bNewer ? "newer" : "kept");
        struct stat st;
        ASSERT_EQ(stat(m_strPath.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, stCase.nExpected) << std::oct << (st.st_mode & 07777);
    }
    TakeLog();
}

// A cancelled text takes its files' failures with it: after Cancel (by the key of files built together)
// or CancelAll, a new outage of such a file logs its ERROR again, and a write that succeeds is no retry.
TEST_F(FileWriteTimerRefused, CancelForgetsTheFailuresOfTheCancelledFiles)
{
    std::string strOther = m_strFolder + "/c.json";
    auto fnBuild = [&] {
        return std::vector<CFileWriteTimer::T_FileText>{{m_strPath, "a"}, {strOther, "c"}};
    };
    struct T_Case
    {
        bool bCancelAll;
        bool bRefusedAgain;
    };
    const T_Case aCases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    TakeLog(); // each case captures its own
    SInt64 s64Ms = 0;
    for (const T_Case& stCase : aCases)
    {
        SCOPED_TRACE(std::string(stCase.bCancelAll ? "CancelAll" : "Cancel") +
                     (stCase.bRefusedAgain ? ", refused again" : ", then written"));
        testing::internal::CaptureStderr();
        g_strRefused = "c.json";
        CFileWriteTimer::WriteFilesBuilt(m_strPath, fnBuild, 0);
        StepTo(s64Ms += 1000); // c.json refused, a.json written
        if (stCase.bCancelAll)
        {
            CFileWriteTimer::CancelAll();
        }
        else
        {
            CFileWriteTimer::Cancel(m_strPath);
        }
        EXPECT_FALSE(CFileWriteTimer::HasPending(m_strPath));
        if (!stCase.bRefusedAgain)
        {
            g_strRefused.clear();
        }
        CFileWriteTimer::WriteFilesBuilt(m_strPath, fnBuild, 0);
        StepTo(s64Ms += 1000);
        std::string strLog = testing::internal::GetCapturedStderr();
        EXPECT_EQ(kxtest::CountOf(strLog, "file [" + strOther + "] not written: "),
                  stCase.bRefusedAgain ? 2 : 1)
            << strLog;
        EXPECT_EQ(kxtest::CountOf(strLog, "written again after"), 0) << strLog;
        EXPECT_EQ(kxtest::CountOf(strLog, "write file [" + strOther + "] after ["),
                  stCase.bRefusedAgain ? 0 : 1)
            << strLog;
        g_strRefused.clear();
        CFileWriteTimer::CancelAll();
    }
}
