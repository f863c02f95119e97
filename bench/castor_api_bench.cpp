// Control API benchmark: castorserver runs in a lab of its own with the delivered configuration; round
// trips of a request through its API (1 and 16 clients) are measured side by side with a bare loopback
// TCP echo of the same bytes in the same run, and castorserver's resident memory after start-up is
// reported, and so are its wake-ups and CPU share while idle (10 s before the round trips); last, one
// client's round trip beside 15 connections that only read is set against the same client alone. Goals:
// 1-client median within 3x the echo's, 16-client rate at least 1/4 of the echo's, beside 15 passive
// clients within 1.5x of alone, RSS under 16 MiB, idle at most 20 wake-ups a second and under 1 % of a
// CPU. CASTORSERVER_UNDER_TEST measures another build; "--alternating_only" runs only the alternating
// chunks.
#include "benchlab.h"
#include "kxtest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <unistd.h>
#include <thread>
#include <vector>

namespace
{
using benchlab::Conn;
using Clock = std::chrono::steady_clock;

const uint16_t kApiPort = 37000;
const uint16_t kEchoPort = 37099;
// Answered by the handler factory and the request controller like any command.
const char* const kCommand = "config get version";

std::unique_ptr<kxtest::Process> g_pServer;
double g_dRssMiB = 0;
double g_dIdleWakeups = 0; // per second
double g_dIdleCpu = 0;     // percent of one CPU
benchlab::EchoServer g_echo;

// The same request frame goes to both servers; each thread tags its requests with its own number.
void RoundTrips(benchmark::State& io_state, bool i_bApi)
{
    Conn objConn;
    if (!objConn.Connect(i_bApi ? kApiPort : kEchoPort))
    {
        io_state.SkipWithError("connect failed");
        return;
    }
    int32_t s32Tag = (io_state.thread_index() + 1) * 1000000;
    std::vector<double> vecUs;
    vecUs.reserve(1 << 16);
    for (auto _ : io_state)
    {
        ++s32Tag;
        std::string strFrame = kxtest::EncodeRequest(kCommand, s32Tag, 0, 0);
        Clock::time_point tStart = Clock::now();
        bool bOk = objConn.SendAll(strFrame) &&
                   (i_bApi ? objConn.ReadReply(std::to_string(s32Tag)) : objConn.ReadBytes(strFrame.size()));
        if (!bOk)
        {
            io_state.SkipWithError("connection lost");
            break;
        }
        vecUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - tStart).count());
    }
    io_state.SetItemsProcessed(io_state.iterations());
    io_state.counters["median_us"] =
        benchmark::Counter(benchlab::MedianUs(vecUs), benchmark::Counter::kAvgThreads);
}

void BM_EchoRoundTrip(benchmark::State& io_state)
{
    RoundTrips(io_state, false);
}
void BM_ApiRoundTrip(benchmark::State& io_state)
{
    RoundTrips(io_state, true);
}
// Echo and API alternate so that both see the same state of the machine.
BENCHMARK(BM_EchoRoundTrip)->Threads(1)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_ApiRoundTrip)->Threads(1)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_EchoRoundTrip)->Threads(16)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_ApiRoundTrip)->Threads(16)->UseRealTime()->MinTime(2.0)->Repetitions(3);

void BM_CastorServerRssAfterStartup(benchmark::State& io_state)
{
    for (auto _ : io_state)
    {
        benchmark::DoNotOptimize(g_dRssMiB);
    }
    io_state.counters["rss_MiB"] = g_dRssMiB;
}
BENCHMARK(BM_CastorServerRssAfterStartup)->Iterations(1);

// Echo and API alternate in short chunks on the same connections: each chunk gives the API's median
// round trip over the echo's (1 client) or the API's request rate over the echo's (16 clients).
struct T_ChunkRun
{
    std::vector<double> vecUs;
    long long llCount = 0;
    double dSeconds = 0;
};

T_ChunkRun RunChunk(std::vector<std::unique_ptr<Conn>>& io_vecConns, bool i_bApi, double i_dSeconds)
{
    std::vector<std::vector<double>> vecPerThread(io_vecConns.size());
    std::vector<std::thread> vecThreads;
    Clock::time_point tStart = Clock::now();
    Clock::time_point tEnd = tStart + std::chrono::microseconds(long(i_dSeconds * 1e6));
    for (size_t i = 0; i < io_vecConns.size(); ++i)
    {
        vecThreads.emplace_back(
            [&, i]()
            {
                static std::atomic<int32_t> s_s32Tag{500000000};
                while (Clock::now() < tEnd)
                {
                    int32_t s32Tag = ++s_s32Tag;
                    std::string strFrame = kxtest::EncodeRequest(kCommand, s32Tag, 0, 0);
                    Clock::time_point t0 = Clock::now();
                    bool bOk = io_vecConns[i]->SendAll(strFrame) &&
                               (i_bApi ? io_vecConns[i]->ReadReply(std::to_string(s32Tag))
                                       : io_vecConns[i]->ReadBytes(strFrame.size()));
                    if (!bOk)
                    {
                        fprintf(stderr, "connection lost\n");
                        exit(1);
                    }
                    vecPerThread[i].push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                }
            });
    }
    T_ChunkRun stRun;
    for (size_t i = 0; i < vecThreads.size(); ++i)
    {
        vecThreads[i].join();
        stRun.vecUs.insert(stRun.vecUs.end(), vecPerThread[i].begin(), vecPerThread[i].end());
    }
    stRun.llCount = (long long)stRun.vecUs.size();
    stRun.dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
    return stRun;
}

void AlternatingChunks(size_t i_nClients, int i_nChunks, double i_dSeconds)
{
    std::vector<std::unique_ptr<Conn>> vecEcho, vecApi;
    for (size_t i = 0; i < i_nClients; ++i)
    {
        vecEcho.push_back(std::make_unique<Conn>());
        vecApi.push_back(std::make_unique<Conn>());
        if (!vecEcho.back()->Connect(kEchoPort) || !vecApi.back()->Connect(kApiPort))
        {
            fprintf(stderr, "connect failed\n");
            exit(1);
        }
    }
    std::vector<double> vecRatio, vecEchoFig, vecApiFig;
    for (int c = 0; c < i_nChunks; ++c)
    {
        T_ChunkRun stEcho = RunChunk(vecEcho, false, i_dSeconds);
        T_ChunkRun stApi = RunChunk(vecApi, true, i_dSeconds);
        if (i_nClients == 1)
        {
            double dEcho = benchlab::MedianUs(stEcho.vecUs);
            double dApi = benchlab::MedianUs(stApi.vecUs);
            vecEchoFig.push_back(dEcho);
            vecApiFig.push_back(dApi);
            vecRatio.push_back(dEcho > 0 ? dApi / dEcho : 0);
        }
        else
        {
            double dEcho = double(stEcho.llCount) / stEcho.dSeconds;
            double dApi = double(stApi.llCount) / stApi.dSeconds;
            vecEchoFig.push_back(dEcho);
            vecApiFig.push_back(dApi);
            vecRatio.push_back(dEcho > 0 ? dApi / dEcho : 0);
        }
    }
    double dRatio = benchlab::MedianUs(vecRatio);
    if (i_nClients == 1)
    {
        printf("  alternating %d chunks of %.2f s, 1 client: median round trip API %.1f us, echo %.1f us, "
               "median "
               "ratio %.2f (goal <= 3) %s\n",
               i_nChunks, i_dSeconds, benchlab::MedianUs(vecApiFig), benchlab::MedianUs(vecEchoFig), dRatio,
               dRatio <= 3 ? "met" : "NOT met");
    }
    else
    {
        printf(
            "  alternating %d chunks of %.2f s, %zu clients: rate API %.0f/s, echo %.0f/s, median ratio %.3f "
            "(goal >= 0.25) %s\n",
            i_nChunks, i_dSeconds, i_nClients, benchlab::MedianUs(vecApiFig), benchlab::MedianUs(vecEchoFig),
            dRatio, dRatio >= 0.25 ? "met" : "NOT met");
    }
    printf("  %s\n", benchlab::LoadAverage().c_str());
}

// One active client alone, then beside kPassiveClients connections that only read what is broadcast,
// alternating in short chunks on the same active connection: each pair gives the round trip beside
// them over the round trip alone; the median of those ratios is the figure.
const int kPassiveClients = 15;

void AlternatingPassive(int i_nChunks, double i_dSeconds)
{
    std::vector<std::unique_ptr<Conn>> vecActive;
    vecActive.push_back(std::make_unique<Conn>());
    if (!vecActive.back()->Connect(kApiPort))
    {
        fprintf(stderr, "connect failed\n");
        exit(1);
    }
    // castorserver's context switches per request: a figure the machine's load hardly moves.
    auto fnChunk = [&](double* o_pdMedianUs, double* o_pdSwitches)
    {
        long long llSwitches = benchlab::ContextSwitches(g_pServer->Pid());
        T_ChunkRun stRun = RunChunk(vecActive, true, i_dSeconds);
        *o_pdSwitches = double(benchlab::ContextSwitches(g_pServer->Pid()) - llSwitches) /
                        double(std::max(1LL, stRun.llCount));
        *o_pdMedianUs = benchlab::MedianUs(stRun.vecUs);
    };
    std::vector<double> vecRatio, vecAlone, vecBeside, vecSwitchesAlone, vecSwitchesBeside;
    benchlab::PassiveClients objPassive;
    for (int c = 0; c < i_nChunks; ++c)
    {
        double dAlone = 0, dBeside = 0, dSwitchesAlone = 0, dSwitchesBeside = 0;
        fnChunk(&dAlone, &dSwitchesAlone);
        if (!objPassive.Connect(kApiPort, kPassiveClients))
        {
            fprintf(stderr, "passive connect failed\n");
            exit(1);
        }
        // The server accepts them on its event thread; they take part from their first broadcast on.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fnChunk(&dBeside, &dSwitchesBeside);
        objPassive.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        vecAlone.push_back(dAlone);
        vecBeside.push_back(dBeside);
        vecSwitchesAlone.push_back(dSwitchesAlone);
        vecSwitchesBeside.push_back(dSwitchesBeside);
        vecRatio.push_back(dAlone > 0 ? dBeside / dAlone : 0);
        if (getenv("BENCH_VERBOSE") != nullptr)
        {
            printf("    chunk %d: alone %.1f us %.1f switches, beside %.1f us %.1f switches\n", c, dAlone,
                   dSwitchesAlone, dBeside, dSwitchesBeside);
        }
    }
    double dRatio = benchlab::MedianUs(vecRatio);
    printf("  alternating %d chunk pairs of %.2f s, 1 active client beside %d passive ones vs alone: median "
           "round trip %.1f us beside, %.1f us alone, median ratio %.2f (goal <= 1.5) %s\n",
           i_nChunks, i_dSeconds, kPassiveClients, benchlab::MedianUs(vecBeside),
           benchlab::MedianUs(vecAlone), dRatio, dRatio <= 1.5 ? "met" : "NOT met");
    printf("  castorserver context switches per request: %.1f beside, %.1f alone\n",
           benchlab::MedianUs(vecSwitchesBeside), benchlab::MedianUs(vecSwitchesAlone));
    printf("  %s\n", benchlab::LoadAverage().c_str());
}

// The figures the goals compare, printed after the console output.
void PrintGoals(const benchlab::FigureReporter& i_objReporter)
{
    const std::string strEcho1 = "BM_EchoRoundTrip/min_time:2.000/repeats:3/real_time/threads:1";
    const std::string strApi1 = "BM_ApiRoundTrip/min_time:2.000/repeats:3/real_time/threads:1";
    const std::string strEcho16 = "BM_EchoRoundTrip/min_time:2.000/repeats:3/real_time/threads:16";
    const std::string strApi16 = "BM_ApiRoundTrip/min_time:2.000/repeats:3/real_time/threads:16";
    double dApi1 = i_objReporter.Figure(strApi1, "median_us");
    double dEcho1 = i_objReporter.Figure(strEcho1, "median_us");
    double dApiRate = i_objReporter.Figure(strApi16, "items_per_second");
    double dEchoRate = i_objReporter.Figure(strEcho16, "items_per_second");
    printf("\nGoals (command \"%s\"):\n", kCommand);
    printf("  1 client median round trip: API %.1f us, echo %.1f us, ratio %.2f (goal <= 3)\n", dApi1, dEcho1,
           dEcho1 > 0 ? dApi1 / dEcho1 : 0.0);
    printf("  16 clients request rate: API %.0f/s, echo %.0f/s, ratio %.3f (goal >= 0.25)\n", dApiRate,
           dEchoRate, dEchoRate > 0 ? dApiRate / dEchoRate : 0.0);
    printf("  16 clients median round trip: API %.1f us, echo %.1f us\n",
           i_objReporter.Figure(strApi16, "median_us"), i_objReporter.Figure(strEcho16, "median_us"));
    printf("  castorserver RSS after start-up: %.2f MiB (goal < 16)\n", g_dRssMiB);
    printf("  castorserver idle over 10 s: %.1f wake-ups/s (goal <= 20), %.2f %% of a CPU (goal < 1)\n",
           g_dIdleWakeups, g_dIdleCpu);
    double adLoad[3] = {0, 0, 0};
    if (getloadavg(adLoad, 3) == 3)
    {
        printf("  load average: %.2f %.2f %.2f\n", adLoad[0], adLoad[1], adLoad[2]);
    }
}

bool StartCastorServer()
{
    kxtest::InstallDefaultConfig();
    const char* pszBin = getenv("CASTORSERVER_UNDER_TEST");
    g_pServer = benchlab::StartListening({pszBin != nullptr ? pszBin : CASTORSERVER_BIN}, {}, kApiPort);
    if (!g_pServer)
    {
        return false;
    }
    // Start-up is over once its threads have settled.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    g_dRssMiB = benchlab::StatusMiB(g_pServer->Pid(), "VmRSS");
    benchlab::MeasureIdle(g_pServer->Pid(), 10, &g_dIdleWakeups, &g_dIdleCpu);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // The lab must be entered before any thread starts.
    if (!kxtest::EnterLab())
    {
        return 1;
    }
    if (!StartCastorServer() || !g_echo.Start(kEchoPort))
    {
        return 1;
    }
    bool bAlternatingOnly = argc > 1 && strcmp(argv[argc - 1], "--alternating_only") == 0;
    argc -= bAlternatingOnly ? 1 : 0;
    benchmark::Initialize(&argc, argv);
    if (!bAlternatingOnly)
    {
        benchlab::FigureReporter objReporter;
        benchmark::RunSpecifiedBenchmarks(&objReporter);
        PrintGoals(objReporter);
    }
    printf("\nAlternating in short chunks:\n");
    AlternatingChunks(1, 20, 0.25);
    AlternatingChunks(16, 20, 0.25);
    AlternatingPassive(40, 0.2);
    benchmark::Shutdown();
    g_echo.Stop();
    g_pServer.reset();
    return 0;
}
