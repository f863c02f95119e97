// Chip control API benchmark: the Quillon Control Server runs in a lab of its own with the delivered
// quillon.conf; "version" round trips on 127.0.0.1:6970 (one at a time, and 64 lines per write) are
// measured side by side with a bare loopback TCP echo of the same request bytes in the same run.
#include "benchlab.h"
#include "kxtest.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
const uint16_t kApiPort = 6970;
const uint16_t kEchoPort = 6999;
const std::string kRequest = "version\r\n";
const int kBatch = 64;

std::unique_ptr<kxtest::Process> g_pServer;
benchlab::EchoServer g_echo;

// Each iteration sends `i_nLines` request lines in one write and waits for as many answer lines.
void RoundTrips(benchmark::State& io_state, uint16_t i_u16Port, int i_nLines)
{
    benchlab::Conn objConn;
    if (!objConn.Connect(i_u16Port))
    {
        io_state.SkipWithError("connect failed");
        return;
    }
    std::string strSend;
    for (int i = 0; i < i_nLines; i++)
    {
        strSend += kRequest;
    }
    for (auto _ : io_state)
    {
        if (!objConn.SendAll(strSend) || !objConn.ReadLines(i_nLines))
        {
            io_state.SkipWithError("connection lost");
            break;
        }
    }
    io_state.SetItemsProcessed(io_state.iterations() * i_nLines);
}

void BM_EchoRoundTrip(benchmark::State& io_state)
{
    RoundTrips(io_state, kEchoPort, 1);
}
void BM_VersionRoundTrip(benchmark::State& io_state)
{
    RoundTrips(io_state, kApiPort, 1);
}
void BM_EchoPipelined64(benchmark::State& io_state)
{
    RoundTrips(io_state, kEchoPort, kBatch);
}
void BM_VersionPipelined64(benchmark::State& io_state)
{
    RoundTrips(io_state, kApiPort, kBatch);
}
// Echo and server alternate so that both see the same state of the machine.
BENCHMARK(BM_EchoRoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VersionRoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_EchoPipelined64)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_VersionPipelined64)->UseRealTime()->MinTime(2.0);

bool StartQuillonServer()
{
    kxtest::InstallDefaultConfig();
    g_pServer = benchlab::StartListening({QUILLONSERVER_BIN},
                                         {{"QUILLON_CONFIG_FILE", "/usr/local/etc/quillon.conf"}}, kApiPort);
    return g_pServer != nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    // The lab must be entered before any thread starts.
    if (!kxtest::EnterLab())
    {
        return 1;
    }
    if (!StartQuillonServer() || !g_echo.Start(kEchoPort))
    {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_echo.Stop();
    g_pServer.reset();
    return 0;
}
