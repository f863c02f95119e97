// The API server's broadcast under clients that never read while another asks for large replies: new
// clients are accepted and answered at once, the server's memory stays bounded, and the stalled
// clients are closed once their send buffers have stayed full for the bound.
#include "castorlab.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;

namespace
{
const int kStalledClients = 100;
const int kBatchParts = 6000; // "unknown command" per part, twice in the reply: about 190 kB
// The server's resident memory may grow by at most this much while the stalled clients hold frames
// (about 4 MiB are seen; copies per client took over 200 MiB). AddressSanitizer keeps freed memory in
// quarantine, so a sanitizer build measures nothing useful.
const long kRssGrowthBoundKiB = 48 * 1024;

// A connection that never reads, with a small receive buffer so that it fills at once.
int ConnectStalled()
{
    int nFd = socket(AF_INET, SOCK_STREAM, 0);
    int nSize = 4096;
    setsockopt(nFd, SOL_SOCKET, SO_RCVBUF, &nSize, sizeof(nSize));
    sockaddr_in stAddr{};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(kApiPort);
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(nFd, reinterpret_cast<sockaddr*>(&stAddr), sizeof(stAddr)) != 0)
    {
        close(nFd);
        return -1;
    }
    return nFd;
}

// Lines with a text seen so far in the log and its two rotated copies: long reply lines rotate the file
// every few seconds, so a line may be gone from the current file by the next look. Equal lines count as
// often as one look saw them.
class LogLineTally
{
  public:
    explicit LogLineTally(const std::string& i_strWhat) : m_strWhat(i_strWhat) {}

    size_t Look()
    {
        std::map<std::string, size_t> mapNow;
        for (const char* pszSuffix : {"", ".1", ".2"})
        {
            std::istringstream objText(kxtest::ReadFile(std::string(kLogFile) + pszSuffix));
            std::string strLine;
            while (std::getline(objText, strLine))
            {
                if (strLine.find(m_strWhat) != std::string::npos)
                {
                    ++mapNow[strLine];
                }
            }
        }
        size_t nTotal = 0;
        for (const auto& itLine : mapNow)
        {
            m_mapSeen[itLine.first] = std::max(m_mapSeen[itLine.first], itLine.second);
        }
        for (const auto& itLine : m_mapSeen)
        {
            nTotal += itLine.second;
        }
        return nTotal;
    }

  private:
    std::string m_strWhat;
    std::map<std::string, size_t> m_mapSeen;
};

class BroadcastTest : public CastorLabTest
{
};

TEST_F(BroadcastTest, ClientsThatNeverReadDelayNobodyAndAreClosed)
{
    std::unique_ptr<kxtest::Process> pServer = StartServer();
    ASSERT_TRUE(pServer);
    ApiClient objLoad;
    ASSERT_TRUE(ConnectRegistered(objLoad));
    std::string strBatch = "a";
    for (int i = 1; i < kBatchParts; ++i)
    {
        strBatch += ";a";
    }
    ApiFrame stReply;
    ASSERT_FALSE(objLoad.Call(strBatch, Ms(30000), &stReply).empty());
    size_t nReplyBytes = kxtest::EncodeFrame(stReply).size();
    ASSERT_GT(nReplyBytes, 180000u);
    long lRssStart = kxtest::StatusKiB(pServer->Pid(), "VmRSS");

    std::vector<int> vecStalled;
    for (int i = 0; i < kStalledClients; ++i)
    {
        int nFd = ConnectStalled();
        ASSERT_GE(nFd, 0) << i;
        vecStalled.push_back(nFd);
    }

    // Large replies, one after the other, for as long as the newcomers come.
    std::atomic<bool> bStop{false};
    std::atomic<int> nLoadReplies{0};
    std::thread objLoader(
        [&]
        {
            while (!bStop)
            {
                if (!objLoad.Call(strBatch, Ms(30000)).empty())
                {
                    ++nLoadReplies;
                }
            }
        });
    std::vector<double> vecMs;
    long lRssPeak = lRssStart;
    for (int i = 0; i < 20; ++i)
    {
        std::this_thread::sleep_for(Ms(300));
        auto tmStart = std::chrono::steady_clock::now();
        ApiClient objNew;
        bool bAnswered = objNew.Connect(Ms(5000)) && !objNew.Call("Config get version", Ms(5000)).empty();
        vecMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tmStart).count());
        EXPECT_TRUE(bAnswered) << "newcomer " << i;
        lRssPeak = std::max(lRssPeak, kxtest::StatusKiB(pServer->Pid(), "VmRSS"));
    }
    // The load goes on until every stalled client has lost frames (the kernel's socket buffers take the
    // first megabytes) and has been closed once its buffer stayed full for 10 s.
    const std::string strClosed = "has read nothing for 10 s with its send buffer full";
    LogLineTally objClosed(strClosed);
    bool bAllClosed = kxtest::WaitFor([&] { return objClosed.Look() >= size_t(kStalledClients); }, Ms(90000));
    lRssPeak = std::max(lRssPeak, kxtest::StatusKiB(pServer->Pid(), "VmRSS"));
    bStop = true;
    objLoader.join();
    EXPECT_TRUE(bAllClosed) << objClosed.Look() << " closed";

    std::vector<double> vecSorted = vecMs;
    std::sort(vecSorted.begin(), vecSorted.end());
    RecordProperty("reply_bytes", std::to_string(nReplyBytes));
    RecordProperty("load_replies", std::to_string(nLoadReplies.load()));
    RecordProperty("newcomer_median_ms", std::to_string(int(vecSorted[vecSorted.size() / 2])));
    RecordProperty("newcomer_max_ms", std::to_string(int(vecSorted.back())));
    RecordProperty("rss_start_kib", std::to_string(lRssStart));
    RecordProperty("rss_peak_kib", std::to_string(lRssPeak));
    printf("reply %zu bytes, %d load replies, newcomers median %.1f ms max %.1f ms, rss %ld -> %ld KiB\n",
           nReplyBytes, nLoadReplies.load(), vecSorted[vecSorted.size() / 2], vecSorted.back(), lRssStart,
           lRssPeak);
    // The goal is 100 ms for each (about 30 ms is seen on a quiet machine); the margins are for a loaded
    // one. Before, the event thread waited for the copies to every client, for seconds.
    EXPECT_LT(vecSorted[vecSorted.size() / 2], double(kxtest::Scaled(Ms(1000)).count()));
    EXPECT_LT(vecSorted.back(), double(kxtest::Scaled(Ms(5000)).count()));
    if (!kxtest::Sanitized())
    {
        EXPECT_LT(lRssPeak - lRssStart, kRssGrowthBoundKiB);
    }

    for (int nFd : vecStalled)
    {
        close(nFd);
    }
    ApiClient objAfter;
    ASSERT_TRUE(objAfter.Connect(Ms(5000)));
    EXPECT_FALSE(objAfter.Call("Config get version", Ms(5000)).empty());
}
} // namespace
