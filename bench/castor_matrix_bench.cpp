// Switching benchmark: castorserver runs in a lab of its own with two known devices and a scripted legacy
// command channel on 127.0.0.1:7441 that answers like kxcmdserver ("seq", "zuk", "0bcreconnect");
// round trips of "matrix set" through the API, the router, the channel and the switching messages are
// measured beside the bare API round trip of "config get version" and a bare UDP round trip to the same
// channel, all in the same run, also alternating in short chunks, where the tail (p99) of each kind is
// set beside its median. CASTORSERVER_UNDER_TEST names another castorserver binary to measure (an older
// build, for before-and-after figures); "--alternating_only" runs only the alternating chunks.
#include "../castorserver/tests/fakekxcmdchannel.h"
#include "benchlab.h"
#include "kxtest.h"
#include "reportmsg.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Fake = CFakeKxCmdChannel;

const std::string kTx = "TQ31-00AABBCC0201";
const std::string kRx = "RQ38-00AABBCC0202";
const std::string kMatrixSet = "matrix set Cam " + kRx;
const char* const kBareCommand = "config get version";

std::unique_ptr<kxtest::Process> g_pServer;
Fake g_objChannel;

template <typename F> void Measure(benchmark::State& io_state, F i_fnOnce)
{
    std::vector<double> vecUs;
    for (auto _ : io_state)
    {
        Clock::time_point tStart = Clock::now();
        if (!i_fnOnce())
        {
            io_state.SkipWithError("no answer");
            break;
        }
        vecUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - tStart).count());
    }
    io_state.SetItemsProcessed(io_state.iterations());
    io_state.counters["median_us"] = benchlab::MedianUs(vecUs);
}

// Round trips of one API command whose reply must begin with the given text.
void ApiCalls(benchmark::State& io_state, const std::string& i_strCmd, const std::string& i_strReply,
              kxtest::Ms i_Timeout)
{
    kxtest::ApiClient objClient;
    if (!objClient.Connect())
    {
        io_state.SkipWithError("connect failed");
        return;
    }
    Measure(io_state, [&]
            { return objClient.Call(i_strCmd, i_Timeout).compare(0, i_strReply.size(), i_strReply) == 0; });
}

void BM_ApiRoundTrip(benchmark::State& io_state)
{
    ApiCalls(io_state, kBareCommand, "API version", kxtest::Ms(5000));
}

void BM_ChannelRoundTrip(benchmark::State& io_state)
{
    kxtest::Udp objClient("127.0.0.1", 0);
    std::string strCmd = "matrix set " + kTx + " " + kRx;
    Measure(io_state,
            [&]
            {
                std::string strData;
                if (!objClient.SendTo("127.0.0.1", 7441, strCmd))
                {
                    return false;
                }
                do
                {
                    if (!objClient.Recv(&strData, kxtest::Ms(5000)))
                    {
                        return false;
                    }
                } while (strData.compare(0, 3, "0bc") != 0);
                return true;
            });
}

void BM_MatrixSetRoundTrip(benchmark::State& io_state)
{
    ApiCalls(io_state, kMatrixSet, kMatrixSet + "\r\n\r\n", kxtest::Ms(15000));
}

BENCHMARK(BM_ApiRoundTrip)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_ChannelRoundTrip)->UseRealTime()->MinTime(2.0)->Repetitions(3);
BENCHMARK(BM_MatrixSetRoundTrip)->UseRealTime()->MinTime(2.0)->Repetitions(3);

// The medians side by side, printed after the console output.
void PrintSummary(const benchlab::FigureReporter& i_objReporter)
{
    const char* const pszRuns = "/min_time:2.000/repeats:3/real_time";
    double dApi = i_objReporter.Figure(std::string("BM_ApiRoundTrip") + pszRuns, "median_us");
    double dChannel = i_objReporter.Figure(std::string("BM_ChannelRoundTrip") + pszRuns, "median_us");
    double dMatrix = i_objReporter.Figure(std::string("BM_MatrixSetRoundTrip") + pszRuns, "median_us");
    if (dApi <= 0 && dMatrix <= 0)
    {
        return;
    }
    printf("\nMedian round trips (1 client), one benchmark after the other:\n");
    printf("  bare API (\"%s\"):              %10.1f us\n", kBareCommand, dApi);
    printf("  bare legacy channel (UDP, seq to 0bc):    %10.1f us\n", dChannel);
    printf("  \"matrix set\" through API and channel:    %10.1f us (%.1fx the bare API)\n", dMatrix,
           dApi > 0 ? dMatrix / dApi : 0.0);
    printf("  %s\n", benchlab::LoadAverage().c_str());
}

// Bare API, bare channel and "matrix set" alternate in short chunks, so that a change of the machine's
// load hits all three alike: each round of three chunks gives "matrix set" over the bare API; the
// median of those ratios is the figure.
void AlternatingChunks(int i_nRounds, double i_dSeconds)
{
    kxtest::ApiClient objApi;
    kxtest::Udp objUdp("127.0.0.1", 0);
    if (!objApi.Connect())
    {
        printf("connect failed\n");
        return;
    }
    std::string strChannelCmd = "matrix set " + kTx + " " + kRx;
    auto fnApi = [&]
    { return objApi.Call(kBareCommand, kxtest::Ms(5000)).compare(0, 11, "API version") == 0; };
    auto fnMatrix = [&]
    {
        std::string strWant = kMatrixSet + "\r\n\r\n";
        return objApi.Call(kMatrixSet, kxtest::Ms(15000)).compare(0, strWant.size(), strWant) == 0;
    };
    auto fnChannel = [&]
    {
        std::string strData;
        if (!objUdp.SendTo("127.0.0.1", 7441, strChannelCmd))
        {
            return false;
        }
        do
        {
            if (!objUdp.Recv(&strData, kxtest::Ms(5000)))
            {
                return false;
            }
        } while (strData.compare(0, 3, "0bc") != 0);
        return true;
    };
    // Every sample of a kind is kept too, for its tail (p99) beside its median.
    auto fnChunk =
        [&](const std::function<bool()>& i_fnOnce, double* o_pdMedian, std::vector<double>* io_pvecAll)
    {
        std::vector<double> vecUs;
        Clock::time_point tEnd = Clock::now() + std::chrono::microseconds(long(i_dSeconds * 1e6));
        while (Clock::now() < tEnd)
        {
            Clock::time_point t0 = Clock::now();
            if (!i_fnOnce())
            {
                return false;
            }
            vecUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        io_pvecAll->insert(io_pvecAll->end(), vecUs.begin(), vecUs.end());
        *o_pdMedian = benchlab::MedianUs(vecUs);
        return true;
    };
    std::vector<double> vecApi, vecChannel, vecMatrix, vecRatio, vecApiAll, vecChannelAll, vecMatrixAll;
    for (int r = 0; r < i_nRounds; ++r)
    {
        double dApi = 0, dChannel = 0, dMatrix = 0;
        if (!fnChunk(fnApi, &dApi, &vecApiAll) || !fnChunk(fnChannel, &dChannel, &vecChannelAll) ||
            !fnChunk(fnMatrix, &dMatrix, &vecMatrixAll))
        {
            printf("no answer\n");
            return;
        }
        vecApi.push_back(dApi);
        vecChannel.push_back(dChannel);
        vecMatrix.push_back(dMatrix);
        vecRatio.push_back(dApi > 0 ? dMatrix / dApi : 0);
    }
    double dRatio = benchlab::MedianUs(vecRatio);
    double dMatrix = benchlab::MedianUs(vecMatrix);
    printf("\nAlternating %d rounds of 3 chunks of %.2f s (1 client), medians of the chunk medians:\n",
           i_nRounds, i_dSeconds);
    printf("  bare API (\"%s\"):              %10.1f us\n", kBareCommand, benchlab::MedianUs(vecApi));
    printf("  bare legacy channel (UDP, seq to 0bc):    %10.1f us\n", benchlab::MedianUs(vecChannel));
    printf("  \"matrix set\" through API and channel:    %10.1f us (goal at most 2000 us: %s)\n", dMatrix,
           dMatrix <= 2000 ? "met" : "NOT met");
    printf("  median ratio \"matrix set\" / bare API:    %10.2f (goal at most 4: %s)\n", dRatio,
           dRatio <= 4 ? "met" : "NOT met");
    // The tail of each kind over all its samples: the bare API's shows the machine's own noise.
    double dMatrixMedian = benchlab::MedianUs(vecMatrixAll);
    double dMatrixP99 = benchlab::QuantileUs(vecMatrixAll, 0.99);
    double dApiMedian = benchlab::MedianUs(vecApiAll);
    double dApiP99 = benchlab::QuantileUs(vecApiAll, 0.99);
    double dChannelMedian = benchlab::MedianUs(vecChannelAll);
    double dChannelP99 = benchlab::QuantileUs(vecChannelAll, 0.99);
    printf("  \"matrix set\" p99 %.1f us, median %.1f us, p99/median %.2f\n", dMatrixP99, dMatrixMedian,
           dMatrixMedian > 0 ? dMatrixP99 / dMatrixMedian : 0.0);
    printf("  bare API p99 %.1f us, median %.1f us, p99/median %.2f; bare channel p99 %.1f us, median "
           "%.1f us, p99/median %.2f\n",
           dApiP99, dApiMedian, dApiMedian > 0 ? dApiP99 / dApiMedian : 0.0, dChannelP99, dChannelMedian,
           dChannelMedian > 0 ? dChannelP99 / dChannelMedian : 0.0);
    printf("  %s\n", benchlab::LoadAverage().c_str());
}

bool StartLab()
{
    kxtest::InstallDefaultConfig();
    kxtest::WriteFile(kxtest::WebRoot() + "device.properties", "TX=TQ31\nRX=RQ38\n");
    g_objChannel.SetDefault({Fake::Seq(), Fake::Send("0bc")});
    g_objChannel.On("matrix set", {Fake::Seq(), Fake::Send("zuk" + kRx), Fake::Send("0bcreconnect")});
    if (!g_objChannel.Start())
    {
        fprintf(stderr, "cannot bind 127.0.0.1:7441\n");
        return false;
    }
    const char* pszBin = getenv("CASTORSERVER_UNDER_TEST");
    g_pServer = benchlab::StartListening({pszBin != nullptr ? pszBin : CASTORSERVER_BIN}, {}, 37000);
    kxtest::ApiClient objClient;
    if (!g_pServer || !objClient.Connect(kxtest::Ms(10000)))
    {
        return false;
    }
    kxtest::Udp objReporter("127.0.0.1", 0);
    // Sent again until the devices are known: the report channel may open after the API port.
    if (!kxtest::WaitFor(
            [&]
            {
                objReporter.SendTo("127.0.0.1", 7070,
                                   kxtest::DeviceListReport("devicelist is " + kTx + "@10.77.0.20@Cam@ " +
                                                            kRx + "@10.77.0.21@@ \n"));
                return objClient.Call("matrix get").find(kRx.substr(5)) != std::string::npos;
            },
            kxtest::Ms(10000)))
    {
        fprintf(stderr, "devices not known:\n%s\n", g_pServer->Output().c_str());
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // The lab must be entered before any thread starts.
    if (!kxtest::EnterLab() || !StartLab())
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
        PrintSummary(objReporter);
    }
    AlternatingChunks(20, 0.2);
    benchmark::Shutdown();
    g_pServer.reset();
    g_objChannel.Stop();
    return 0;
}
