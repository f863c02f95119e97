// Chip-family link benchmark, in a lab of its own: request/answer pairs per second through the proxy
// against the scripted fake server (which answers at once), beside a bare loopback line-echo client;
// and cutting a 4 MiB read of 200-byte lines into answers, beside a plain memchr scan of the same
// bytes. Baseline and subject alternate in short chunks; the median ratios are reported.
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
const uint16_t kEchoPort = 6998;
const int kPairs = 2000;
const int kBatch = 50;
const int kRounds = 11;

std::atomic<int> s_nAnswered{0};

// A request that only counts its answer.
class CCountingCmd : public CQlntCmdHandler
{
  public:
    CCountingCmd() { Init("mode async"); }
    bool ProcessRsp(const std::string&, std::string&) override
    {
        ++s_nAnswered;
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

double ProxyPairsPerSecond()
{
    s_nAnswered = 0;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < kPairs; ++i)
    {
        AddCmd(new CCountingCmd());
    }
    while (s_nAnswered.load() < kPairs)
    {
        if (Seconds(start) > 30)
        {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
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

double ScanSeconds(const std::string& i_strRead, size_t& o_uLines)
{
    Clock::time_point start = Clock::now();
    const char* p = i_strRead.data();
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

double CutSeconds(CQlntClientAgent& io_agent, const std::string& i_strRead, size_t& o_uLines)
{
    Clock::time_point start = Clock::now();
    io_agent.FeedForTest(i_strRead.data(), UInt32(i_strRead.size()));
    double d = Seconds(start);
    std::string strLine;
    size_t uLines = 0;
    while (io_agent.RecvRsp(strLine, 1))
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
} // namespace

int main()
{
    if (!kxtest::EnterLab())
    {
        return 1;
    }
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    kxtest::FakeQuillon::Options options;
    options.u16Port = 0;
    kxtest::FakeQuillon objFake(options);
    benchlab::EchoServer objEcho;
    if (!objFake.Start() || !objEcho.Start(kEchoPort))
    {
        return 1;
    }
    QlntProxyUseTestTicks();
    CQlntCmd::Init("127.0.0.1", objFake.Port(), "/tmp/qlnt-bench-none/");
    if (!objFake.WaitLineCount(7, kxtest::Ms(10000)))
    {
        fprintf(stderr, "the proxy did not connect\n");
        return 1;
    }
    benchlab::Conn objConn;
    if (!objConn.Connect(kEchoPort))
    {
        return 1;
    }

    std::vector<double> vecPairRatios, vecEcho, vecProxy;
    for (int r = 0; r < kRounds; ++r)
    {
        double dEcho = EchoPairsPerSecond(objConn);
        double dProxy = ProxyPairsPerSecond();
        objFake.ClearLines();
        vecEcho.push_back(dEcho);
        vecProxy.push_back(dProxy);
        vecPairRatios.push_back(dEcho > 0 ? dProxy / dEcho : 0);
    }

    const std::string strRead = MakeRead();
    CQlntClientAgent objAgent;
    std::vector<double> vecCutRatios, vecScan, vecCut;
    for (int r = 0; r < kRounds; ++r)
    {
        size_t uScanLines = 0;
        size_t uCutLines = 0;
        double dScan = ScanSeconds(strRead, uScanLines);
        double dCut = CutSeconds(objAgent, strRead, uCutLines);
        if (uScanLines != uCutLines)
        {
            fprintf(stderr, "cut %zu lines, scan found %zu\n", uCutLines, uScanLines);
            return 1;
        }
        vecScan.push_back(dScan);
        vecCut.push_back(dCut);
        vecCutRatios.push_back(dCut / dScan);
    }

    double adLoad[3] = {0, 0, 0};
    getloadavg(adLoad, 3);
    printf("load average: %.2f %.2f %.2f\n", adLoad[0], adLoad[1], adLoad[2]);
    printf("pairs/s: proxy median %.0f, line echo median %.0f, median ratio %.3f (goal >= 0.25)\n",
           Median(vecProxy), Median(vecEcho), Median(vecPairRatios));
    printf("4 MiB read of 200-byte lines: cut median %.3f ms, memchr scan median %.3f ms, median ratio %.2f "
           "(goal <= 3)\n",
           Median(vecCut) * 1000, Median(vecScan) * 1000, Median(vecCutRatios));
    QlntClientExit();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    objEcho.Stop();
    fflush(stdout);
    _exit(0); // the link's pool threads live for the process
}
