// An acknowledged change reaches the disk whatever the request load, the disk's refusals or the way the
// server is stopped: the real castorserver's alias, parameter and server-property changes under a full
// request queue, a read-only configuration folder or companion file, and SIGTERM (also under "-D").
#include "../fakekxcmdchannel.h"
#include "castorlab.h"
#include "reportmsg.h"
#include "storedalias.h"

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;
using kxtest::DeviceListReport;

namespace
{
const std::string kTx = "TQ31-00AABBCC0601";
const std::string kRx = "RQ38-00AABBCC0602";
// The writer's delay and its passes, one file each: the configuration pair and the chip-family files
// handed in at start-up may be due together.
const Ms kWriteWindow = Ms(3000 + 4 * 500);
// README: a change is written at the latest 10 s after the first one not yet written, then within the
// writer's next pass (500 ms).
const Ms kSaveBound = Ms(10000 + 500);

// The log with the files it rolled over into, oldest first (cstserverlog.conf keeps two).
std::string WholeLog()
{
    const std::string strLog = kLogFile;
    return kxtest::ReadFile(strLog + ".2") + kxtest::ReadFile(strLog + ".1") + ReadLog();
}

// The stamp of the log line that holds the position, as milliseconds since the epoch (cstserverlog.conf
// starts each line with the local time, "%Y-%m-%d %H:%M:%S.%l"); -1 for no position or no stamp.
long long StampOfLineAt(const std::string& i_strLog, size_t i_uHit)
{
    if (i_uHit == std::string::npos)
    {
        return -1;
    }
    const size_t uLine = i_strLog.rfind('\n', i_uHit);
    std::tm stTime{};
    int nMs = 0;
    if (sscanf(i_strLog.c_str() + (uLine == std::string::npos ? 0 : uLine + 1), "%4d-%2d-%2d %2d:%2d:%2d.%3d",
               &stTime.tm_year, &stTime.tm_mon, &stTime.tm_mday, &stTime.tm_hour, &stTime.tm_min,
               &stTime.tm_sec, &nMs) != 7)
    {
        return -1;
    }
    stTime.tm_year -= 1900;
    stTime.tm_mon -= 1;
    stTime.tm_isdst = -1;
    return (long long)mktime(&stTime) * 1000 + nMs;
}

// A connection of the test's own that reads every frame it is sent (replies go to every client) and keeps
// none, for clients that would otherwise hold thousands of other clients' replies.
class CRawClient
{
  public:
    ~CRawClient()
    {
        if (m_nFd >= 0)
        {
            close(m_nFd);
        }
    }
    bool Connect()
    {
        m_nFd = ConnectBlocking(10);
        if (m_nFd < 0)
        {
            return false;
        }
        timeval stTimeout{0, 100 * 1000};
        return setsockopt(m_nFd, SOL_SOCKET, SO_RCVTIMEO, &stTimeout, sizeof(stTimeout)) == 0;
    }
    bool Send(const std::string& i_strCmd, int32_t i_s32Param)
    {
        return SendAll(m_nFd, kxtest::EncodeRequest(i_strCmd, i_s32Param));
    }
    // Reads what has come within about 100 ms and hands each whole frame to the function; false once the
    // server has closed the connection.
    bool Read(const std::function<void(const ApiFrame&)>& i_fnFrame)
    {
        char achBuf[65536];
        ssize_t n = recv(m_nFd, achBuf, sizeof(achBuf), 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        {
            return false;
        }
        if (n > 0)
        {
            m_strBuffer.append(achBuf, size_t(n));
        }
        ApiFrame stFrame;
        while (kxtest::DecodeFrame(&m_strBuffer, &stFrame))
        {
            i_fnFrame(stFrame);
        }
        return true;
    }
    // Sends the command and returns the text of the reply that echoes the number ("" after the time).
    std::string Call(const std::string& i_strCmd, int32_t i_s32Param, Ms i_Timeout)
    {
        if (!Send(i_strCmd, i_s32Param))
        {
            return "";
        }
        std::string strReply;
        bool bDone = false;
        auto tmEnd = std::chrono::steady_clock::now() + kxtest::Scaled(i_Timeout);
        while (!bDone && std::chrono::steady_clock::now() < tmEnd &&
               Read(
                   [&](const ApiFrame& i_stFrame)
                   {
                       if (!bDone && atoi(i_stFrame.Item(0x2002).c_str()) == i_s32Param)
                       {
                           strReply = i_stFrame.Item(0x2001);
                           bDone = true;
                       }
                   }))
        {
        }
        return strReply;
    }

  private:
    int m_nFd = -1;
    std::string m_strBuffer;
};

// Clients that each keep several long batches in flight: a new one is sent for each of their replies, so
// the request controller's queue never runs empty while they last.
class CRequestStream
{
  public:
    CRequestStream(int i_nClients, int i_nInFlight, int i_nCommands)
    {
        for (int i = 0; i < i_nCommands; ++i)
        {
            m_strBatch += i > 0 ? ";config get version" : "config get version";
        }
        for (int c = 0; c < i_nClients; ++c)
        {
            m_vecThreads.emplace_back([this, c, i_nInFlight] { RunClient(c, i_nInFlight); });
        }
    }
    ~CRequestStream() { Stop(); }
    void Stop()
    {
        m_bStop = true;
        for (std::thread& objThread : m_vecThreads)
        {
            objThread.join();
        }
        m_vecThreads.clear();
    }
    int Answered() const { return m_nAnswered.load(); }
    bool Failed() const { return m_bFailed.load(); }

  private:
    void RunClient(int i_nClient, int i_nInFlight)
    {
        CRawClient objClient;
        if (!objClient.Connect())
        {
            m_bFailed = true;
            return;
        }
        // This client's numbers: one million of them from its own base.
        const int32_t s32Base = (i_nClient + 1) * 1000000;
        int32_t s32Next = s32Base;
        bool bOk = true;
        for (int i = 0; i < i_nInFlight && bOk; ++i)
        {
            bOk = objClient.Send(m_strBatch, s32Next++);
        }
        while (bOk && !m_bStop)
        {
            bOk = objClient.Read(
                [&](const ApiFrame& i_stFrame)
                {
                    int32_t s32Param = atoi(i_stFrame.Item(0x2002).c_str());
                    if (s32Param >= s32Base && s32Param < s32Base + 1000000 && !m_bStop)
                    {
                        ++m_nAnswered;
                        bOk = bOk && objClient.Send(m_strBatch, s32Next++);
                    }
                });
        }
        if (!bOk && !m_bStop)
        {
            m_bFailed = true;
        }
    }

    std::string m_strBatch;
    std::vector<std::thread> m_vecThreads;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bFailed{false};
    std::atomic<int> m_nAnswered{0};
};

// A folder or a file read-only in the lab's own mount namespace (a read-only bind mount over it) while it
// lives; a file under such a mount cannot be replaced either (a rename over it fails with EBUSY).
class CReadOnlyMount
{
  public:
    explicit CReadOnlyMount(const std::string& i_strDir) : m_strDir(i_strDir)
    {
        m_bMounted = mount(m_strDir.c_str(), m_strDir.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (m_bMounted &&
            mount(nullptr, m_strDir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        {
            ADD_FAILURE() << "remount read-only: " << strerror(errno);
        }
    }
    ~CReadOnlyMount() { Release(); }
    bool Mounted() const { return m_bMounted; }
    // The folder or file takes writes again.
    void Release()
    {
        if (m_bMounted)
        {
            umount2(m_strDir.c_str(), MNT_DETACH);
            m_bMounted = false;
        }
    }

  private:
    std::string m_strDir;
    bool m_bMounted = false;
};

class SavedChangesTest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        kxtest::WriteFile(kxtest::WebRoot() + "device.properties", "TX=TQ31\nRX=RQ38\n");
        kxtest::WriteFile(JsonPath(),
                          "{\"devicelist\":[{\"devName\":\"" + kTx + "\",\"aliasName\":\"stored\"}]}\n");
        ASSERT_TRUE(m_objChannel.Start());
    }

    static std::string ParamPath() { return kxtest::WebRoot() + "param.properties"; }
    static std::string PropertiesPath() { return kxtest::WebRoot() + "server.properties"; }

    // The server started (directly, or under the watchdog of "-D") with the transmitter listed.
    void Start(bool i_bDaemon = false)
    {
        m_pClient.reset(new ApiClient());
        if (i_bDaemon)
        {
            ASSERT_EQ(kxtest::RunToEnd({CASTORSERVER_BIN, "-D"}, Ms(10000)), 0);
            ASSERT_TRUE(m_pClient->Connect(Ms(10000)));
        }
        else
        {
            m_pServer = StartServer();
            ASSERT_TRUE(m_pServer);
        }
        ASSERT_TRUE(ConnectRetrying(m_pClient, Ms(10000)));
        ASSERT_TRUE(WaitReportPortBound()) << ReadLog();
        ASSERT_TRUE(ReportPairListed(*m_pClient, kTx, kRx)) << ReadLog();
        Drain(*m_pClient);
    }

    static std::string AliasCmd(const std::string& i_strAlias)
    {
        return "config set device alias " + kTx + " " + i_strAlias;
    }

    // The transmitter's alias in SystemConfig.json; "" when the file is not whole JSON or lacks it.
    static std::string JsonAlias() { return StoredAlias(kxtest::ReadFile(JsonPath()), kTx); }

    static bool XmlHasAlias(const std::string& i_strAlias)
    {
        return kxtest::ReadFile(XmlPath()).find("name=\"" + i_strAlias + "\"") != std::string::npos;
    }

    CFakeKxCmdChannel m_objChannel;
    std::unique_ptr<kxtest::Process> m_pServer;
    std::unique_ptr<ApiClient> m_pClient;
};
} // namespace

// Six clients keep eight batches of 50 commands each in flight, so the queue never runs empty, while a
// seventh changes the alias every second: the first change is in SystemConfig.json within the bound.
TEST_F(SavedChangesTest, ChangeUnderAStreamOfRequestsReachesTheDiskWithinTheBound)
{
    Start();
    CRequestStream objStream(6, 8, 50);
    // The stream runs before the first change: every client has had replies.
    ASSERT_TRUE(
        kxtest::WaitFor([&] { return objStream.Answered() >= 6 * 8 * 4 || objStream.Failed(); }, Ms(10000)));
    ASSERT_FALSE(objStream.Failed());
    CRawClient objChanger;
    ASSERT_TRUE(objChanger.Connect());
    using Clock = std::chrono::steady_clock;
    const Ms kBound = kSaveBound + kxtest::Scaled(Ms(3000)); // the request under way, the poll of the file
    Clock::time_point tFirst, tOnDisk;
    long long s64FirstChanged = -1; // on the log's clock
    bool bOnDisk = false;
    for (int i = 0; !bOnDisk && (i == 0 || Clock::now() < tFirst + kBound); ++i)
    {
        std::string strAlias = "load" + std::to_string(i);
        ASSERT_EQ(objChanger.Call(AliasCmd(strAlias), 7000 + i, Ms(10000)).find(kTx), 0u) << i << ReadLog();
        Clock::time_point tChanged = Clock::now();
        if (i == 0)
        {
            tFirst = tChanged;
            // Read at once: the stream's lines roll the log over within seconds.
            const std::string strLog = WholeLog();
            s64FirstChanged = StampOfLineAt(strLog, strLog.rfind("ReqMsg:[" + AliasCmd(strAlias) + "]"));
        }
        // Meanwhile the changer reads what it is sent, as the stream's clients do.
        Clock::time_point tPoll = tChanged;
        while (!bOnDisk && Clock::now() < tChanged + Ms(1000) && objChanger.Read([](const ApiFrame&) {}))
        {
            if (Clock::now() >= tPoll)
            {
                tPoll = Clock::now() + Ms(50);
                bOnDisk = JsonAlias().compare(0, 4, "load") == 0;
                tOnDisk = Clock::now();
            }
        }
    }
    int nAnswered = objStream.Answered();
    objStream.Stop();
    EXPECT_FALSE(objStream.Failed());
    ASSERT_TRUE(bOnDisk) << "no change reached the disk while the requests kept coming; " << nAnswered
                         << " batches answered";
    EXPECT_LE(tOnDisk - tFirst, kBound)
        << std::chrono::duration_cast<Ms>(tOnDisk - tFirst).count() << " ms after the first change";
    // On the log's own clock: the save is handed over with the age of its first change, so the writer takes
    // it on its next pass (500 ms) once that change is 10 s old, instead of waiting its own delay (3 s)
    // after the hand-over.
    const std::string strLog = WholeLog();
    const long long s64Written =
        StampOfLineAt(strLog, strLog.find("write file [" + JsonPath() + "] after ["));
    ASSERT_GE(s64FirstChanged, 0);
    ASSERT_GE(s64Written, 0) << ReadLog().substr(0, 4096);
    EXPECT_LE(s64Written - s64FirstChanged, kSaveBound.count() + kxtest::Scaled(Ms(1900)).count())
        << "ms from the first change to its write";
}

// The configuration folder read-only while an alias and a parameter change: both are answered, each file
// logs one ERROR and no "write file" line, and once the folder is writable again both reach the disk.
TEST_F(SavedChangesTest, ChangesWhileTheFolderIsReadOnlyReachTheDiskOnceItIsWritable)
{
    Start();
    // The companion that start-up regenerates is written, so that only the changes below are pending.
    ASSERT_TRUE(kxtest::WaitFor([]
                                { return kxtest::CountOf(ReadLog(), "write file [" + XmlPath() + "]") > 0; },
                                kxtest::Scaled(kWriteWindow)))
        << ReadLog();
    const std::vector<std::string> vecFiles = {JsonPath(), XmlPath(), ParamPath()};
    std::vector<int> vecWrites;
    for (const std::string& strFile : vecFiles)
    {
        vecWrites.push_back(kxtest::CountOf(ReadLog(), "write file [" + strFile + "] after ["));
    }

    CReadOnlyMount objReadOnly(kxtest::WebRoot());
    ASSERT_TRUE(objReadOnly.Mounted()) << strerror(errno);
    ASSERT_LT(open((kxtest::WebRoot() + "probe").c_str(), O_CREAT | O_WRONLY, 0644), 0);
    ASSERT_EQ(errno, EROFS);
    EXPECT_EQ(m_pClient->Call(AliasCmd("whileRO")).find(kTx), 0u);
    EXPECT_EQ(m_pClient->Call("param set k1 whileRO"), "param set k1 whileRO success\r\n\r\n");
    auto NotWritten = [](const std::string& i_strFile)
    {
        return kxtest::CountOf(ReadLog(), "file [" + i_strFile + "] not written: temporary file: " +
                                              strerror(EROFS) + "; its text is kept and tried again");
    };
    ASSERT_TRUE(kxtest::WaitFor([&] { return NotWritten(JsonPath()) > 0 && NotWritten(ParamPath()) > 0; },
                                kxtest::Scaled(kWriteWindow)))
        << ReadLog();
    // A window in which the writer tries again (each second): it reports nothing more.
    std::this_thread::sleep_for(Ms(2500));

    objReadOnly.Release();
    ASSERT_TRUE(kxtest::WaitFor(
        [&]
        {
            return JsonAlias() == "whileRO" && XmlHasAlias("whileRO") &&
                   kxtest::ReadFile(ParamPath()).find("k1=whileRO\n") != std::string::npos;
        },
        kxtest::Scaled(Ms(5000)))) // a pass each for the files that failed, a second for each
        << ReadLog();
    std::string strLog = ReadLog();
    for (size_t i = 0; i < vecFiles.size(); ++i)
    {
        const std::string& strFile = vecFiles[i];
        EXPECT_EQ(NotWritten(strFile), 1) << strFile << "\n" << strLog;
        EXPECT_EQ(kxtest::CountOf(strLog, "write file [" + strFile + "] failed"), 0) << strFile << "\n"
                                                                                     << strLog;
        // One "write file" line: the write that happened once the folder took files again.
        EXPECT_EQ(kxtest::CountOf(strLog, "write file [" + strFile + "] after ["), vecWrites[i] + 1)
            << strFile << "\n"
            << strLog;
        EXPECT_EQ(kxtest::CountOf(strLog, "file [" + strFile + "] written again after ["), 1)
            << strFile << "\n"
            << strLog;
    }
}

// The configuration folder read-only while the web password and a user change: both are answered, the
// file logs one ERROR for the outage, and once the folder is writable again server.properties holds both,
// readable by its owner only; no password reaches the log.
TEST_F(SavedChangesTest, ServerPropertiesChangedWhileTheFolderIsReadOnlyReachTheDiskOnceItIsWritable)
{
    // A file others may read, as an older installation left it: the first store makes it the owner's only.
    ASSERT_EQ(chmod(PropertiesPath().c_str(), 0644), 0);
    Start();
    CReadOnlyMount objReadOnly(kxtest::WebRoot());
    ASSERT_TRUE(objReadOnly.Mounted()) << strerror(errno);
    EXPECT_EQ(m_pClient->Call("config set webloginpasswd Wq7secret"), "password for web modified\r\n\r\n");
    EXPECT_EQ(m_pClient->Call("config set userList 1 uq7name Uq7secret"),
              "User save successfully\r\n\r\n\r\n");
    const std::string strNotWritten = "file [" + PropertiesPath() +
                                      "] not written: temporary file: " + strerror(EROFS) +
                                      "; its text is kept and tried again";
    ASSERT_TRUE(kxtest::WaitFor([&] { return kxtest::CountOf(ReadLog(), strNotWritten) > 0; },
                                kxtest::Scaled(Ms(5000))))
        << ReadLog();
    // A window in which the writer tries again (each second): it reports nothing more.
    std::this_thread::sleep_for(Ms(2500));

    objReadOnly.Release();
    auto Stored = []
    {
        std::string strFile = kxtest::ReadFile(PropertiesPath());
        return strFile.find("\nadminPassWord=Wq7secret\n") != std::string::npos &&
               strFile.find("\nuserName1=uq7name\nuserPassWord1=Uq7secret\n") != std::string::npos;
    };
    ASSERT_TRUE(kxtest::WaitFor(Stored, kxtest::Scaled(Ms(5000)))) << ReadLog();
    struct stat stInfo;
    ASSERT_EQ(stat(PropertiesPath().c_str(), &stInfo), 0);
    EXPECT_EQ(stInfo.st_mode & 0777, 0600u);
    std::string strLog = ReadLog();
    EXPECT_EQ(kxtest::CountOf(strLog, strNotWritten), 1) << strLog;
    int nErrors = 0;
    std::istringstream objLines(strLog);
    for (std::string strLine; std::getline(objLines, strLine);)
    {
        nErrors += strLine.find("ERROR") != std::string::npos &&
                   strLine.find("server.properties") != std::string::npos;
    }
    EXPECT_EQ(nErrors, 1) << strLog;
    EXPECT_EQ(kxtest::CountOf(strLog, "file [" + PropertiesPath() + "] written again after ["), 1) << strLog;
    EXPECT_EQ(kxtest::CountOf(strLog, "write serverproperty[" + PropertiesPath() + "]"), 2) << strLog;
    for (const char* pszSecret : {"Wq7secret", "Uq7secret"})
    {
        EXPECT_EQ(strLog.find(pszSecret), std::string::npos) << pszSecret;
    }
}

// SystemConfig.qzo refused alone (a read-only bind mount over the file: a rename over it fails) while
// SystemConfig.json takes every write, and an alias changed each second for 10 s: SystemConfig.json is
// written at most once per change, and not again while nothing changes though the companion is tried
// again each second; one ERROR for the companion, which gets the last state once it can be replaced.
TEST_F(SavedChangesTest, CompanionRefusedAloneLeavesTheConfigurationFileUnwrittenUntilAChange)
{
    Start();
    ASSERT_TRUE(kxtest::WaitFor([]
                                { return kxtest::CountOf(ReadLog(), "write file [" + XmlPath() + "]") > 0; },
                                kxtest::Scaled(kWriteWindow)))
        << ReadLog();
    CReadOnlyMount objRefused(XmlPath());
    ASSERT_TRUE(objRefused.Mounted()) << strerror(errno);
    const size_t nLogFrom = ReadLog().size();
    auto LogSince = [nLogFrom]
    {
        std::string strLog = ReadLog();
        return strLog.substr(std::min(nLogFrom, strLog.size()));
    };
    const std::string strJsonWrite = "write file [" + JsonPath() + "] after [";
    const int kChanges = 10;
    for (int i = 0; i < kChanges; ++i)
    {
        if (i > 0)
        {
            std::this_thread::sleep_for(Ms(1000));
        }
        ASSERT_EQ(m_pClient->Call(AliasCmd("qzo" + std::to_string(i))).find(kTx), 0u) << i;
    }
    const std::string strLast = "qzo" + std::to_string(kChanges - 1);
    ASSERT_TRUE(kxtest::WaitFor([&] { return JsonAlias() == strLast; }, kxtest::Scaled(kSaveBound)))
        << ReadLog();
    const size_t nWritesAtLast = kxtest::CountOf(LogSince(), strJsonWrite);
    // Nothing changes: the companion is tried again each second meanwhile.
    std::this_thread::sleep_for(Ms(3500));
    std::string strLog = LogSince();
    const size_t nWrites = kxtest::CountOf(strLog, strJsonWrite);
    EXPECT_GE(nWrites, 1u) << strLog;
    EXPECT_LE(nWrites, size_t(kChanges)) << strLog;
    EXPECT_LE(nWrites, kxtest::CountOf(strLog, "CSystemConfig WriteToFile")) << "a write per save at most\n"
                                                                             << strLog;
    // The line of the last change's write may have followed its file by a moment.
    EXPECT_LE(nWrites - nWritesAtLast, 1u) << "written again with no change\n" << strLog;
    const std::string strNotWritten = "file [" + XmlPath() + "] not written: rename: " + strerror(EBUSY) +
                                      "; its text is kept and tried again";
    EXPECT_EQ(kxtest::CountOf(strLog, strNotWritten), 1u) << strLog;
    EXPECT_FALSE(XmlHasAlias(strLast));

    objRefused.Release();
    ASSERT_TRUE(kxtest::WaitFor([&] { return XmlHasAlias(strLast); }, kxtest::Scaled(Ms(5000)))) << ReadLog();
    strLog = LogSince();
    EXPECT_EQ(kxtest::CountOf(strLog, "file [" + XmlPath() + "] written again after ["), 1u) << strLog;
    EXPECT_EQ(kxtest::CountOf(strLog, strJsonWrite), nWrites) << strLog;
    EXPECT_EQ(JsonAlias(), strLast);
}

// A change, then SIGTERM at once: the change is in both files after the stop, and the server ended by
// SIGTERM, as it always did. Under a stream of requests the change is still held by the request
// controller (the queue is never empty) when the signal comes.
TEST_F(SavedChangesTest, SigtermRightAfterAChangeWritesItThenEndsBySigterm)
{
    for (bool bUnderStream : {false, true})
    {
        SCOPED_TRACE(bUnderStream ? "under a stream of requests" : "quiet");
        Start();
        std::unique_ptr<CRequestStream> pStream;
        if (bUnderStream)
        {
            pStream.reset(new CRequestStream(6, 8, 50));
            ASSERT_TRUE(kxtest::WaitFor([&] { return pStream->Answered() >= 6 * 8 * 4 || pStream->Failed(); },
                                        Ms(10000)));
        }
        CRawClient objChanger;
        ASSERT_TRUE(objChanger.Connect());
        const std::string strAlias = bUnderStream ? "stopunderload" : "beforestop";
        ASSERT_EQ(objChanger.Call(AliasCmd(strAlias), 7000, Ms(10000)).find(kTx), 0u);
        m_pServer->Signal(SIGTERM);
        EXPECT_EQ(m_pServer->Wait(Ms(10000)), 128 + SIGTERM);
        EXPECT_EQ(m_pServer->TermSignal(), SIGTERM);
        pStream.reset();
        EXPECT_EQ(JsonAlias(), strAlias) << ReadLog();
        EXPECT_TRUE(XmlHasAlias(strAlias)) << ReadLog();
        EXPECT_EQ(kxtest::CountOf(ReadLog(), "SIGTERM: pending files written, the server ends"),
                  bUnderStream ? 2 : 1)
            << ReadLog();
    }
}

// Clients that each change one key (an alias or a parameter) as fast as they are answered; SIGTERM in the
// middle of the stream. Whatever was answered is on disk after the end: each key holds its last answered
// value, or the value sent after it, whose request may have been carried out without its answer reaching
// the client. A request the stop left unanswered (its client sees the connection end) holds no more.
// The stop takes a few milliseconds: a few rounds, each a stop of its own.
TEST_F(SavedChangesTest, SigtermInAStreamOfChangesKeepsEveryAnsweredChange)
{
    struct T_Key
    {
        std::string strCmd; // the command without its value
        std::string strOk;  // the start of the reply that acknowledges it
        int nSent = 0;      // the values sent and answered: 1, 2, ...
        std::atomic<int> nAnswered{0};
    };
    for (int nRound = 0; nRound < 4; ++nRound)
    {
        SCOPED_TRACE("round " + std::to_string(nRound));
        Start();
        T_Key aKeys[4];
        aKeys[0].strCmd = AliasCmd("");
        aKeys[0].strOk = kTx;
        aKeys[1].strCmd = "config set device alias " + kRx + " ";
        aKeys[1].strOk = kRx;
        aKeys[2].strCmd = aKeys[2].strOk = "param set k0 ";
        aKeys[3].strCmd = aKeys[3].strOk = "param set k1 ";
        auto Value = [nRound](size_t i_nKey, int i_nValue) {
            return "r" + std::to_string(nRound) + "k" + std::to_string(i_nKey) + "v" +
                   std::to_string(i_nValue);
        };
        std::vector<std::thread> vecClients;
        for (size_t k = 0; k < 4; ++k)
        {
            vecClients.emplace_back(
                [&, k]
                {
                    T_Key& stKey = aKeys[k];
                    CRawClient objClient;
                    ASSERT_TRUE(objClient.Connect());
                    for (;;)
                    {
                        int nValue = ++stKey.nSent;
                        std::string strReply = objClient.Call(stKey.strCmd + Value(k, nValue),
                                                              int32_t(1000000 * (k + 1) + nValue), Ms(5000));
                        if (strReply.empty())
                        {
                            return; // the end: the connection is gone
                        }
                        ASSERT_EQ(strReply.find(stKey.strOk), 0u) << strReply;
                        stKey.nAnswered = nValue;
                    }
                });
        }
        bool bStreaming = kxtest::WaitFor(
            [&]
            {
                return std::all_of(std::begin(aKeys), std::end(aKeys),
                                   [](const T_Key& i_stKey) { return i_stKey.nAnswered >= 20; });
            },
            Ms(10000));
        m_pServer->Signal(SIGTERM);
        int nStatus = m_pServer->Wait(Ms(10000));
        if (nStatus == -1)
        {
            m_pServer->Stop(); // a server that never ends would keep its clients going
        }
        for (std::thread& objClient : vecClients)
        {
            objClient.join();
        }
        ASSERT_TRUE(bStreaming) << ReadLog();
        EXPECT_EQ(nStatus, 128 + SIGTERM);
        EXPECT_EQ(m_pServer->TermSignal(), SIGTERM);
        EXPECT_EQ(kxtest::CountOf(ReadLog(), "SIGTERM: pending files written, the server ends"), nRound + 1)
            << ReadLog();

        std::string strParams = kxtest::ReadFile(ParamPath());
        Json::Value objRoot;
        ASSERT_TRUE(Json::Reader().parse(kxtest::ReadFile(JsonPath()), objRoot)) << ReadLog();
        for (size_t k = 0; k < 4; ++k)
        {
            const T_Key& stKey = aKeys[k];
            std::string strOnDisk;
            if (k < 2)
            {
                const std::string strDevice = k == 0 ? kTx : kRx;
                for (const Json::Value& objDevice : objRoot["devicelist"])
                {
                    if (objDevice["devName"].asString() == strDevice)
                    {
                        strOnDisk = objDevice["aliasName"].asString();
                    }
                }
                EXPECT_TRUE(XmlHasAlias(strOnDisk)) << strOnDisk;
            }
            else
            {
                const std::string strLine = "\n" + stKey.strCmd.substr(strlen("param set "), 2) + "=";
                size_t nAt = ("\n" + strParams).find(strLine);
                if (nAt != std::string::npos)
                {
                    strOnDisk = strParams.substr(nAt + strLine.size() - 1);
                    strOnDisk = strOnDisk.substr(0, strOnDisk.find('\n'));
                }
            }
            EXPECT_TRUE(strOnDisk == Value(k, stKey.nAnswered) || strOnDisk == Value(k, stKey.nSent))
                << stKey.strCmd << ": on disk [" << strOnDisk << "], last answered ["
                << Value(k, stKey.nAnswered) << "], last sent [" << Value(k, stKey.nSent) << "]\n"
                << ReadLog();
        }
    }
}

// Under the watchdog of "-D": SIGTERM to the server writes the change, and the watchdog ends with it
// instead of starting the server again.
TEST_F(SavedChangesTest, SigtermToTheServerUnderTheWatchdogWritesTheChangeAndEndsBoth)
{
    Start(true);
    std::vector<int> vecPids = LabServerPids();
    ASSERT_EQ(vecPids.size(), 2u) << "the watchdog and the server";
    int nServer = atoi(kxtest::ReadFile(kPidFile).c_str());
    ASSERT_NE(std::find(vecPids.begin(), vecPids.end(), nServer), vecPids.end());
    ASSERT_EQ(m_pClient->Call(AliasCmd("daemonstop")).find(kTx), 0u);
    ASSERT_EQ(kill(nServer, SIGTERM), 0);
    // A watchdog that went on would start a new server a second later; once it is gone, none can come.
    EXPECT_TRUE(kxtest::WaitFor([] { return LabServerPids().empty(); }, Ms(10000)));
    EXPECT_EQ(JsonAlias(), "daemonstop") << ReadLog();
    EXPECT_TRUE(XmlHasAlias("daemonstop")) << ReadLog();
}
