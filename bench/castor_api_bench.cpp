// Control API benchmark: castorserver runs in a lab of its own with the delivered configuration; round
// trips of a request through its API (1 and 16 clients) are measured side by side with a bare loopback
// TCP echo of the same bytes in the same run, and castorserver's resident memory after start-up is
// reported. Goals: 1-client median within 3x the echo's, 16-client rate at least 1/4 of the echo's,
// RSS under 16 MiB.
#include "benchlab.h"
#include "kxtest.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// Resident set of a process in MiB, from /proc/<pid>/status.
double RssMiB(int i_nPid)
{
    std::string strStatus = kxtest::ReadFile("/proc/" + std::to_string(i_nPid) + "/status");
    size_t nPos = strStatus.find("VmRSS:");
    if (nPos == std::string::npos)
    {
        return -1;
    }
    return std::strtod(strStatus.c_str() + nPos + 6, nullptr) / 1024.0;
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
}

bool StartCastorServer()
{
    kxtest::InstallDefaultConfig();
    g_pServer = benchlab::StartListening({CASTORSERVER_BIN}, {}, kApiPort);
    if (!g_pServer)
    {
        return false;
    }
    // Start-up is over once its threads have settled.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    g_dRssMiB = RssMiB(g_pServer->Pid());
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
    benchmark::Initialize(&argc, argv);
    benchlab::FigureReporter objReporter;
    benchmark::RunSpecifiedBenchmarks(&objReporter);
    PrintGoals(objReporter);
    benchmark::Shutdown();
    g_echo.Stop();
    g_pServer.reset();
    return 0;
}
