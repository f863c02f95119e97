// Request queue fairness benchmark: castorserver runs in a lab of its own; one client asks "config get
// devicelist" every 20 ms and its waits are measured in short chunks that alternate between the client
// alone and the client beside a second one that floods 64 KiB requests as fast as the server reads them
// (reading its own replies only to know when its backlog is gone). Reported: the asker's median and p99
// wait in each condition, the median over chunks of the flooded/alone ratio of medians, and the load
// average. CASTORSERVER_UNDER_TEST measures another build.
#include "benchlab.h"
#include "kxtest.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using benchlab::Conn;
using Clock = std::chrono::steady_clock;

const uint16_t kApiPort = 37000;
const char* const kAsk = "config get devicelist";
const int kChunks = 10;
const double kChunkSeconds = 1.0;

std::unique_ptr<kxtest::Process> g_pServer;

// The p-th percentile (0..100) of the samples (reorders them); 0 when there are none.
double Percentile(std::vector<double>& io_vecUs, double i_dP)
{
    if (io_vecUs.empty())
    {
        return 0;
    }
    std::sort(io_vecUs.begin(), io_vecUs.end());
    size_t nIndex = std::min(io_vecUs.size() - 1, size_t(i_dP / 100.0 * double(io_vecUs.size())));
    return io_vecUs[nIndex];
}

// A 64 KiB "matrix get" of unknown receivers: work for the controller, a short reply.
std::string FloodCommand()
{
    std::string strCmd = "matrix get";
    for (int i = 0; strCmd.size() < 64 * 1024 - 64; ++i)
    {
        strCmd += " nx" + std::to_string(i % 10000);
    }
    return strCmd;
}

// Waits of the asker over the chunk, in microseconds.
std::vector<double> Ask(Conn& io_conn, double i_dSeconds, int32_t& io_s32Tag)
{
    std::vector<double> vecUs;
    Clock::time_point tEnd = Clock::now() + std::chrono::microseconds(long(i_dSeconds * 1e6));
    while (Clock::now() < tEnd)
    {
        ++io_s32Tag;
        Clock::time_point t0 = Clock::now();
        if (!io_conn.SendAll(kxtest::EncodeRequest(kAsk, io_s32Tag, 0, 0)) ||
            !io_conn.ReadReply(std::to_string(io_s32Tag)))
        {
            fprintf(stderr, "asker: connection lost\n");
            exit(1);
        }
        vecUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return vecUs;
}

// One chunk beside a flooder on a connection of its own; returns once the flood's backlog is answered.
std::vector<double> AskWhileFlooded(Conn& io_asker, double i_dSeconds, int32_t& io_s32Tag)
{
    static const std::string s_strFlood = FloodCommand();
    Conn objFlood;
    if (!objFlood.Connect(kApiPort))
    {
        fprintf(stderr, "flooder: connect failed\n");
        exit(1);
    }
    std::atomic<bool> bStop{false};
    std::atomic<int32_t> s32Last{0};
    std::thread objWriter(
        [&]()
        {
            for (int32_t s32Tag = 900000001; !bStop; ++s32Tag)
            {
                if (!objFlood.SendAll(kxtest::EncodeRequest(s_strFlood, s32Tag, 0, 0)))
                {
                    break;
                }
                s32Last = s32Tag;
            }
        });
    // The flood fills the queue before the asker starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<double> vecUs = Ask(io_asker, i_dSeconds, io_s32Tag);
    bStop = true;
    // A writer blocked on a full socket goes on once the replies below are read.
    std::thread objReader(
        [&]()
        {
            objWriter.join();
            if (s32Last != 0 && !objFlood.ReadReply(std::to_string(s32Last.load())))
            {
                fprintf(stderr, "flooder: backlog not answered\n");
                exit(1);
            }
        });
    objReader.join();
    return vecUs;
}

bool StartCastorServer()
{
    kxtest::InstallDefaultConfig();
    // Warnings only: the flood's request lines would measure the log, not the queue.
    const char* const kLogConf = "/usr/local/etc/cstserverlog.conf";
    std::string strConf = kxtest::ReadFile(kLogConf);
    size_t nInfo = strConf.find("CATEGORY=INFO");
    if (nInfo != std::string::npos)
    {
        kxtest::WriteFile(kLogConf, strConf.replace(nInfo, 13, "CATEGORY=WARN"));
    }
    const char* pszBin = getenv("CASTORSERVER_UNDER_TEST");
    g_pServer = benchlab::StartListening({pszBin != nullptr ? pszBin : CASTORSERVER_BIN}, {}, kApiPort);
    if (!g_pServer)
    {
        return false;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return true;
}
} // namespace

int main()
{
    // The lab must be entered before any thread starts.
    if (!kxtest::EnterLab() || !StartCastorServer())
    {
        return 1;
    }
    Conn objAsker;
    if (!objAsker.Connect(kApiPort))
    {
        fprintf(stderr, "asker: connect failed\n");
        return 1;
    }
    int32_t s32Tag = 1000;
    std::vector<double> vecAloneAll, vecFloodAll, vecRatio;
    for (int c = 0; c < kChunks; ++c)
    {
        std::vector<double> vecAlone = Ask(objAsker, kChunkSeconds, s32Tag);
        std::vector<double> vecFlood = AskWhileFlooded(objAsker, kChunkSeconds, s32Tag);
        vecAloneAll.insert(vecAloneAll.end(), vecAlone.begin(), vecAlone.end());
        vecFloodAll.insert(vecFloodAll.end(), vecFlood.begin(), vecFlood.end());
        double dAlone = benchlab::MedianUs(vecAlone);
        vecRatio.push_back(dAlone > 0 ? benchlab::MedianUs(vecFlood) / dAlone : 0);
    }
    printf("Asker's wait for \"%s\", %d alternating chunks of %.1f s:\n", kAsk, kChunks, kChunkSeconds);
    printf("  alone:        median %.0f us, p99 %.0f us (%zu requests)\n", benchlab::MedianUs(vecAloneAll),
           Percentile(vecAloneAll, 99), vecAloneAll.size());
    printf("  beside flood: median %.0f us, p99 %.0f us (%zu requests)\n", benchlab::MedianUs(vecFloodAll),
           Percentile(vecFloodAll, 99), vecFloodAll.size());
    printf("  median over chunks of flooded/alone median: %.2f\n", benchlab::MedianUs(vecRatio));
    printf("  %s\n", benchlab::LoadAverage().c_str());
    g_pServer.reset();
    return 0;
}
