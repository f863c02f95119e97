// quillonserver's memory under chip-family switching: castorserver, quillonserver and two simulated chip
// devices (a TQ79 transmitter and an RQ66 receiver) in a lab of their own; "matrix set TX RX" alternating
// with "matrix set NULL RX", each waited for until the receiver holds the matching write settings. The
// resident size of quillonserver right after start-up, once the devices are online (the baseline), and
// after every 250 switches up to 1,000. Each switch's finished requests stay fetchable for the 600 s their
// events live, so the bound is on the size those hold: at most 24 MiB after 1,000 switches; and once those
// events have expired (the bench waits them out: their lifetime is fixed), 1,000 more switches must not
// grow the size (more than 1 MiB above the first 1,000's).
#include "benchlab.h"
#include "chiplab.h"
#include "kxtest.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using kxtest::Ms;

const std::string kDir = "/usr/local/etc/quillon_memory_bench";
const std::string& kSet = benchlab::kPairSet;
const std::string& kSetNull = benchlab::kPairSetNull;
const int kSwitches = 1000;
const int kReportEvery = 250;
const double kBoundMiB = 24;
const double kGrowthMiB = 1; // page-level noise of the allocator, not growth
// The events' lifetime (600 s, counted in clean-up ticks of 2 s) and a few ticks more.
const std::chrono::seconds kEventExpiry(610);

std::unique_ptr<kxtest::Process> g_pQuillon;
std::vector<std::unique_ptr<kxtest::Process>> g_vecDevices;
std::unique_ptr<kxtest::Process> g_pServer;

bool StartLab(kxtest::ApiClient& io_client, double* o_pdStartMiB)
{
    kxtest::InstallDefaultConfig();
    g_pQuillon = benchlab::StartQuillon(kDir);
    if (!g_pQuillon)
    {
        return false;
    }
    *o_pdStartMiB = benchlab::StatusMiB(g_pQuillon->Pid(), "VmRSS");
    if (!benchlab::StartSwitchPair(g_vecDevices, kDir))
    {
        fprintf(stderr, "the devices did not start\n");
        return false;
    }
    g_pServer = benchlab::StartCastorListing(CASTORSERVER_BIN, io_client,
                                             {benchlab::kPairTxName, benchlab::kPairRxName});
    return g_pServer != nullptr;
}

// One switch: the command, then the receiver's matching write settings (streaming, or zeroed); false on a
// wrong answer; a write not seen within 3 s is counted.
bool Switch(kxtest::ApiClient& io_client, benchlab::RecordTail& io_tail, bool i_bSet, int* io_pnMissed)
{
    const std::string& strCmd = i_bSet ? kSet : kSetNull;
    io_tail.Mark();
    if (io_client.Call(strCmd, Ms(10000)) != strCmd + "\r\n\r\n")
    {
        fprintf(stderr, "wrong answer to %s\n", strCmd.c_str());
        return false;
    }
    const Clock::time_point tLimit = Clock::now() + Ms(3000);
    while (Clock::now() < tLimit)
    {
        for (const std::string& strLine : io_tail.NewLines())
        {
            const std::string strSub = benchlab::Subscription0(strLine);
            if (strSub.empty())
            {
                continue;
            }
            if (i_bSet ? strSub.substr(28, 2) == "03" && strSub.substr(0, 8) != "00000000"
                       : strSub == std::string(32, '0'))
            {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ++*io_pnMissed;
    return true;
}
// Runs the switches and reports the size every 250; false on a wrong answer.
bool SwitchMany(kxtest::ApiClient& io_client, benchlab::RecordTail& io_tail, int i_nPid, double i_dBaseMiB,
                int* io_pnMissed)
{
    const Clock::time_point t0 = Clock::now();
    bool bSet = true;
    for (int i = 1; i <= kSwitches; ++i, bSet = !bSet)
    {
        if (!Switch(io_client, io_tail, bSet, io_pnMissed))
        {
            return false;
        }
        if (i % kReportEvery == 0)
        {
            const double dMiB = benchlab::StatusMiB(i_nPid, "VmRSS");
            printf("  after %4d switches (%5.1f s):     %6.2f MiB (anonymous %.2f MiB), %.2f x base\n", i,
                   std::chrono::duration<double>(Clock::now() - t0).count(), dMiB,
                   benchlab::StatusMiB(i_nPid, "RssAnon"), i_dBaseMiB > 0 ? dMiB / i_dBaseMiB : 0);
        }
    }
    return true;
}
} // namespace

int main()
{
    // The lab must be entered before any thread starts.
    if (!kxtest::EnterLab())
    {
        return 1;
    }
    kxtest::ApiClient objClient;
    benchlab::RecordTail objTail;
    double dStartMiB = 0;
    if (!StartLab(objClient, &dStartMiB) || !objTail.Open(benchlab::PairRxRecord(kDir)))
    {
        return 1;
    }
    // Warm-up: one switch and back, so the transmitter's stream runs; then the baseline.
    int nMissed = 0;
    if (!Switch(objClient, objTail, true, &nMissed) || !Switch(objClient, objTail, false, &nMissed))
    {
        return 1;
    }
    std::this_thread::sleep_for(Ms(500));
    const int nPid = g_pQuillon->Pid();
    const double dBaseMiB = benchlab::StatusMiB(nPid, "VmRSS");
    printf(
        "\nquillonserver resident size under chip-family switching (castorserver, 2 simulated devices):\n");
    printf("  right after start-up:              %6.2f MiB\n", dStartMiB);
    printf("  devices online, 2 switches (base): %6.2f MiB (anonymous %.2f MiB)\n", dBaseMiB,
           benchlab::StatusMiB(nPid, "RssAnon"));
    if (!SwitchMany(objClient, objTail, nPid, dBaseMiB, &nMissed))
    {
        return 1;
    }
    const double dFirstMiB = benchlab::StatusMiB(nPid, "VmRSS");
    printf("  after %d switches: %.2f MiB (bound: at most %.0f MiB) %s\n", kSwitches, dFirstMiB, kBoundMiB,
           dFirstMiB <= kBoundMiB ? "met" : "NOT met");
    fflush(stdout);
    printf("  waiting %lld s for the events of those switches to expire\n",
           static_cast<long long>(kEventExpiry.count()));
    fflush(stdout);
    std::this_thread::sleep_for(kEventExpiry);
    printf("  the events expired:                %6.2f MiB (anonymous %.2f MiB)\n",
           benchlab::StatusMiB(nPid, "VmRSS"), benchlab::StatusMiB(nPid, "RssAnon"));
    if (!SwitchMany(objClient, objTail, nPid, dBaseMiB, &nMissed))
    {
        return 1;
    }
    const double dSecondMiB = benchlab::StatusMiB(nPid, "VmRSS");
    printf("  after %d more switches: %.2f MiB, %+.2f MiB beside the first %d (bound: no growth, at most "
           "%+.0f MiB) %s\n",
           kSwitches, dSecondMiB, dSecondMiB - dFirstMiB, kSwitches, kGrowthMiB,
           dSecondMiB - dFirstMiB <= kGrowthMiB ? "met" : "NOT met");
    printf("  receiver writes not seen within 3 s: %d\n", nMissed);
    printf("  %s\n", benchlab::LoadAverage().c_str());
    g_pServer.reset();
    g_vecDevices.clear();
    g_pQuillon.reset();
    return 0;
}
