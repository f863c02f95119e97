// Chip-family link benchmark, in a lab of its own: request/answer pairs per second through the proxy
// against the scripted fake server (which answers at once), beside a bare loopback line-echo client;
// and cutting a 4 MiB read of 200-byte lines into answers, beside a plain memchr scan of the same
// bytes. The echo client writes 50 lines and reads their echo, as a pass of the proxy writes at most
// 50 lines; a pipelined echo (every write first) is reported beside it. Baseline and subject alternate
// in short chunks (which one goes first alternates too); the median ratios and the load average before
// and after are reported. Arguments: "pairs" or "cut" runs one half, then the number of rounds (21).
#include "benchlab.h"
#include "fakequillon.h"
#include "kxlog.h"
#include "kxtest.h"
#include "qlntclient.h"
#include "qlntcmd.h"
#include "qlntcmdhandler.h"
#include "qlntproxy.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
const uint16_t kEchoPort = 6998;
const int kPairs = 2000;
const int kBatch = 50;
int s_nRounds = 21;

std::mutex s_mtxAnswered;
std::condition_variable s_condAnswered;
int s_nAnswered = 0;

// A request that only counts its answer; the last one of a chunk wakes the measuring thread.
class CCountingCmd : public CQlntCmdHandler
{
  public:
    CCountingCmd() { Init("mode async"); }
    bool ProcessRsp(const std::string&, std::string&) override
    {
        std::lock_guard<std::mutex> lock(s_mtxAnswered);
        if (++s_nAnswered == kPairs)
        {
            s_condAnswered.notify_one();
        }
        return true;
    }
};

double Seconds(Clock::time_point i_start)
{
    return std::chrono::duration<double>(Clock::now() - i_start).count();
}

// Pairs per second of a line-echo client that writes 50 lines at a time and reads them back.
double EchoPairsPerSecond(benchlab::Conn& io_conn)
{
    std::string strBatch;
    for (int i = 0; i < kBatch; ++i)
    {
        strBatch += "mode async\r\n";
    }
    Clock::time_point start = Clock::now();
    for (int n = 0; n < kPairs; n += kBatch)
    {
        if (!io_conn.SendAll(strBatch) || !io_conn.ReadLines(kBatch))
        {
            return 0;
        }
    }
    return kPairs / Seconds(start);
}

// The same, pipelined: all 40 writes of 50 lines go out first, then the echo of all is read.
double PipelinedEchoPairsPerSecond(benchlab::Conn& io_conn)
{
    std::string strBatch;
    for (int i = 0; i < kBatch; ++i)
    {
        strBatch += "mode async\r\n";
    }
    Clock::time_point start = Clock::now();
    for (int n = 0; n < kPairs; n += kBatch)
    {
        if (!io_conn.SendAll(strBatch))
        {
            return 0;
        }
    }
    if (!io_conn.ReadLines(kPairs))
    {
        return 0;
    }
    return kPairs / Seconds(start);
}

// Pairs per second through AddCmd, the proxy, the link client and the fake.
double ProxyPairsPerSecond()
{
    {
        std::lock_guard<std::mutex> lock(s_mtxAnswered);
        s_nAnswered = 0;
    }
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kPairs; ++i)
    {
        AddCmd(new CCountingCmd());
    }
    std::unique_lock<std::mutex> lock(s_mtxAnswered);
    if (!s_condAnswered.wait_for(lock, std::chrono::seconds(30), [] { return s_nAnswered >= kPairs; }))
    {
        return 0;
    }
    return kPairs / Seconds(start);
}

// 200-byte answer lines filling as much of the 4 MiB read buffer as whole lines can.
std::string MakeRead()
{
    std::string strLine = "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":\"";
    strLine += std::string(200 - 2 - strLine.size() - 15, 'x');
    strLine += "\",\"error\":null}\r\n";
    std::string strRead;
    while (strRead.size() + strLine.size() <= CQlntClientAgent::kReadBufSize)
    {
        strRead += strLine;
    }
    return strRead;
}

// The baseline: the bytes are copied into a buffer as a read would (not timed), then scanned for line
// ends with memchr.
double ScanSeconds(const std::string& i_strRead, std::vector<char>& io_vecBuf, size_t& o_uLines)
{
    io_vecBuf.resize(i_strRead.size() + 1);
    memcpy(io_vecBuf.data(), i_strRead.data(), i_strRead.size());
    Clock::time_point start = Clock::now();
    const char* p = io_vecBuf.data();
    const char* pEnd = p + i_strRead.size();
    size_t uLines = 0;
    while (const void* pNl = memchr(p, '\n', size_t(pEnd - p)))
    {
        ++uLines;
        p = static_cast<const char*>(pNl) + 1;
    }
    double d = Seconds(start);
    o_uLines = uLines;
    return d;
}

// The subject: the same bytes land in the agent's read buffer as a read would (not timed), then the
// cutter turns them into answer lines. Taking the lines off the answer list is not timed either.
double CutSeconds(CQlntClientAgent& io_agent, const std::string& i_strRead, size_t& o_uLines)
{
    io_agent.FeedForTest(i_strRead.data(), UInt32(i_strRead.size()), false);
    Clock::time_point start = Clock::now();
    io_agent.ParseMsgInBuf();
    double d = Seconds(start);
    std::string strLine;
    size_t uLines = 0;
    while (io_agent.RecvRsp(strLine, 0))
    {
        ++uLines;
    }
    o_uLines = uLines;
    return d;
}

double Median(std::vector<double> i_vec)
{
    std::sort(i_vec.begin(), i_vec.end());
    return i_vec.empty() ? 0 : i_vec[i_vec.size() / 2];
}

void PrintLoad(const char* i_pszWhen)
{
    double adLoad[3] = {0, 0, 0};
    getloadavg(adLoad, 3);
    printf("load average %s: %.2f %.2f %.2f\n", i_pszWhen, adLoad[0], adLoad[1], adLoad[2]);
}

void BenchPairs()
{
    kxtest::FakeQuillon::Options options;
    options.u16Port = 0;
    options.bRecord = false; // a server only answers: no recording of what it gets
    kxtest::FakeQuillon objFake(options);
    benchlab::EchoServer objEcho;
    if (!objFake.Start() || !objEcho.Start(kEchoPort))
    {
        fprintf(stderr, "the servers did not start\n");
        exit(1);
    }
    QlntProxyUseTestTicks();
    CQlntCmd::Init("127.0.0.1", objFake.Port(), "/tmp/qlnt-bench-none/");
    benchlab::Conn objConn;
    if (!objFake.WaitLineCount(7, kxtest::Ms(10000)) || !objConn.Connect(kEchoPort))
    {
        fprintf(stderr, "the proxy or the echo client did not connect\n");
        exit(1);
    }
    std::vector<double> vecRatios, vecEcho, vecProxy, vecPipeRatios, vecPipe;
    for (int r = 0; r < s_nRounds; ++r)
    {
        double dEcho = 0;
        double dPipe = 0;
        double dProxy = 0;
        if (r % 2 == 0)
        {
            dEcho = EchoPairsPerSecond(objConn);
            dPipe = PipelinedEchoPairsPerSecond(objConn);
            dProxy = ProxyPairsPerSecond();
        }
        else
        {
            dProxy = ProxyPairsPerSecond();
            dPipe = PipelinedEchoPairsPerSecond(objConn);
            dEcho = EchoPairsPerSecond(objConn);
        }
        objFake.ClearLines();
        vecEcho.push_back(dEcho);
        vecPipe.push_back(dPipe);
        vecProxy.push_back(dProxy);
        vecRatios.push_back(dEcho > 0 ? dProxy / dEcho : 0);
        vecPipeRatios.push_back(dPipe > 0 ? dProxy / dPipe : 0);
    }
    printf("pairs/s: proxy median %.0f, line echo median %.0f, median ratio %.3f (goal >= 0.25)\n",
           Median(vecProxy), Median(vecEcho), Median(vecRatios));
    printf("pairs/s: pipelined line echo median %.0f, median ratio of the proxy to it %.3f\n",
           Median(vecPipe), Median(vecPipeRatios));
    QlntClientExit();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    objEcho.Stop();
}

void BenchCut()
{
    const std::string strRead = MakeRead();
    CQlntClientAgent objAgent;
    std::vector<char> vecScanBuf;
    std::vector<double> vecRatios, vecScan, vecCut;
    for (int r = 0; r < s_nRounds; ++r)
    {
        size_t uScanLines = 0;
        size_t uCutLines = 0;
        double dScan = 0;
        double dCut = 0;
        if (r % 2 == 0)
        {
            dScan = ScanSeconds(strRead, vecScanBuf, uScanLines);
            dCut = CutSeconds(objAgent, strRead, uCutLines);
        }
        else
        {
            dCut = CutSeconds(objAgent, strRead, uCutLines);
            dScan = ScanSeconds(strRead, vecScanBuf, uScanLines);
        }
        if (uScanLines != uCutLines)
        {
            fprintf(stderr, "cut %zu lines, scan found %zu\n", uCutLines, uScanLines);
            exit(1);
        }
        vecScan.push_back(dScan);
        vecCut.push_back(dCut);
        vecRatios.push_back(dCut / dScan);
    }
    printf("4 MiB read of 200-byte lines: cut median %.3f ms, memchr scan median %.3f ms, median ratio %.2f "
           "(goal <= 3)\n",
           Median(vecCut) * 1000, Median(vecScan) * 1000, Median(vecRatios));
}
} // namespace

int main(int argc, char** argv)
{
    const std::string strOnly = argc > 1 ? argv[1] : "";
    if (argc > 2)
    {
        s_nRounds = std::max(1, atoi(argv[2])); // longer runs for profiling
    }
    if (!kxtest::EnterLab())
    {
        return 1;
    }
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    PrintLoad("before");
    if (strOnly.empty() || strOnly == "pairs")
    {
        BenchPairs();
    }
    if (strOnly.empty() || strOnly == "cut")
    {
        BenchCut();
    }
    PrintLoad("after");
    fflush(stdout);
    _exit(0); // the link's pool threads live for the process
}
