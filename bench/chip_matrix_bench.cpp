// Chip-family switching benchmark: castorserver, quillonserver and two simulated chip devices (a TQ79
// transmitter and an RQ66 receiver) in a lab of their own. API round trips of "matrix set TX RX"
// alternating with "matrix set NULL RX" (so every call changes the receiver), and the time from each
// request until the simulated receiver holds the matching write settings datagram, beside the bare API
// round trip of "config get version" in the same run, in alternating short chunks.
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

const std::string kDir = "/usr/local/etc/chipmatrix_bench";
const std::string& kSet = benchlab::kPairSet;
const std::string& kSetNull = benchlab::kPairSetNull;
const char* const kBare = "config get version";
const int kChunks = 15;
const int kCallsPerChunk = 10;

std::unique_ptr<kxtest::Process> g_pQuillon;
std::vector<std::unique_ptr<kxtest::Process>> g_vecDevices;
std::unique_ptr<kxtest::Process> g_pServer;

bool StartLab(kxtest::ApiClient& io_client)
{
    kxtest::InstallDefaultConfig();
    g_pQuillon = benchlab::StartQuillon(kDir);
    if (!g_pQuillon || !benchlab::StartSwitchPair(g_vecDevices, kDir))
    {
        fprintf(stderr, "quillonserver or the devices did not start\n");
        return false;
    }
    g_pServer = benchlab::StartCastorListing(CASTORSERVER_BIN, io_client,
                                             {benchlab::kPairTxName, benchlab::kPairRxName});
    return g_pServer != nullptr;
}

double Us(Clock::time_point i_t0, Clock::time_point i_t1)
{
    return std::chrono::duration<double, std::micro>(i_t1 - i_t0).count();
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
    if (!StartLab(objClient) || !objTail.Open(benchlab::PairRxRecord(kDir)))
    {
        return 1;
    }
    // Warm-up: one switch and back, so the transmitter's stream runs.
    objClient.Call(kSet, Ms(10000));
    objClient.Call(kSetNull, Ms(10000));
    std::this_thread::sleep_for(Ms(500));

    std::vector<double> vecBareAll, vecMatrixAll, vecToDatagramAll, vecRatio, vecDiff;
    std::string strAddrA; // the transmitter's stream address as the receiver first got it
    bool bSet = true;
    int nMissed = 0;
    for (int c = 0; c < kChunks; ++c)
    {
        std::vector<double> vecBare, vecMatrix;
        for (int i = 0; i < kCallsPerChunk; ++i)
        {
            const Clock::time_point t0 = Clock::now();
            if (objClient.Call(kBare, Ms(5000)).empty())
            {
                fprintf(stderr, "no answer to %s\n", kBare);
                return 1;
            }
            vecBare.push_back(Us(t0, Clock::now()));
        }
        for (int i = 0; i < kCallsPerChunk; ++i, bSet = !bSet)
        {
            const std::string& strCmd = bSet ? kSet : kSetNull;
            objTail.Mark();
            const Clock::time_point t0 = Clock::now();
            if (objClient.Call(strCmd, Ms(10000)) != strCmd + "\r\n\r\n")
            {
                fprintf(stderr, "wrong answer to %s\n", strCmd.c_str());
                return 1;
            }
            const Clock::time_point tReply = Clock::now();
            vecMatrix.push_back(Us(t0, tReply));
            // Until the receiver holds the matching subscription (streaming, or zeroed).
            bool bSeen = false;
            const Clock::time_point tLimit = t0 + Ms(3000);
            while (!bSeen && Clock::now() < tLimit)
            {
                for (const std::string& strLine : objTail.NewLines())
                {
                    const std::string strSub = benchlab::Subscription0(strLine);
                    if (strSub.empty())
                        continue;
                    if (bSet && strSub.substr(28, 2) == "03" && strSub.substr(0, 8) != "00000000")
                        bSeen = true;
                    else if (!bSet && strSub == std::string(32, '0'))
                        bSeen = true;
                    if (bSeen && bSet && strAddrA.empty())
                        strAddrA = strSub.substr(0, 8);
                    if (bSeen)
                        break;
                }
                if (!bSeen)
                {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
            if (bSeen)
            {
                vecToDatagramAll.push_back(Us(t0, Clock::now()));
            }
            else
            {
                ++nMissed;
            }
        }
        const double dBare = benchlab::MedianUs(vecBare);
        const double dMatrix = benchlab::MedianUs(vecMatrix);
        vecRatio.push_back(dBare > 0 ? dMatrix / dBare : 0);
        vecDiff.push_back(dMatrix - dBare);
        vecBareAll.insert(vecBareAll.end(), vecBare.begin(), vecBare.end());
        vecMatrixAll.insert(vecMatrixAll.end(), vecMatrix.begin(), vecMatrix.end());
    }
    const double dBare = benchlab::MedianUs(vecBareAll);
    const double dMatrix = benchlab::MedianUs(vecMatrixAll);
    const double dDiff = benchlab::MedianUs(vecDiff);
    printf("\nChip-family matrix set through castorserver and quillonserver (1 client, %d alternating chunks "
           "of\n"
           "%d bare calls and %d matrix calls):\n",
           kChunks, kCallsPerChunk, kCallsPerChunk);
    printf("  bare API round trip (\"%s\"):          median %10.1f us\n", kBare, dBare);
    printf("  \"matrix set\" / \"matrix set NULL\" round trip: median %10.1f us\n", dMatrix);
    printf(
        "  per-chunk median ratio matrix/bare %.2f, median difference %.1f us (goal: at most 3000 us) %s\n",
        benchlab::MedianUs(vecRatio), dDiff, dDiff <= 3000 ? "met" : "NOT met");
    printf("  request to the receiver's matching write settings: median %.1f us over %zu calls, %d missed\n"
           "  (expected under 250 ms) %s; stream address %s\n",
           benchlab::MedianUs(vecToDatagramAll), vecToDatagramAll.size(), nMissed,
           benchlab::MedianUs(vecToDatagramAll) < 250000 && nMissed == 0 ? "met" : "NOT met",
           strAddrA.c_str());
    printf("  %s\n", benchlab::LoadAverage().c_str());
    g_pServer.reset();
    g_vecDevices.clear();
    g_pQuillon.reset();
    return 0;
}
