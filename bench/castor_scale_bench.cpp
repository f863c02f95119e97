// castorserver at installation scale: three real castorservers, each in a lab of its own with a scripted
// legacy command channel, holding 2 (the baseline), 1,000 and 1,500 stored devices. Back-to-back "matrix
// set" of 1 pair and of 100 pairs alternate between them in short chunks (configuration saves included,
// as every set changes the configuration); the median of the per-chunk ratios to the baseline is
// reported with the load average. Then each server's resident memory after its device list and after
// 1,000 more requests (and the save that follows them); "config get version" round trips back to back
// while a change makes the writer build the configuration files in every chunk; and the intake of a
// device list of all the devices, online, by fresh servers that learn them from their device query (from
// the channel's answer to the last "notify endpoint +" at a client). Goals: ratios <= 2, RSS at 1,500
// devices <= 16 MiB, version round trips p99 <= 2x and median <= 1.2x, intake of 1,000 devices <= 20 ms
// and 1,500 over 1,000 devices <= 1.7x.
#include "../castorserver/tests/fakekxcmdchannel.h"
#include "benchlab.h"
#include "kxtest.h"
#include "reportmsg.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Fake = CFakeKxCmdChannel;

enum Op : char
{
    kSetOne = '1',
    kSetHundred = 'h',
    kRequests = 'm',
    kVersion = 'v',
    kIntake = 'i',
    kQuit = 'q',
};

const int kRounds = 21;
const int kVersionRounds = 7;
const int kIntakeRounds = 11;
// A change, then the writer's delay and its pass: every chunk holds one configuration build.
const double kVersionChunkSeconds = 4.0;
const double kChunkSeconds = 0.2;
const int kOnline = 200; // devices of the device list report, the first 100 pairs

std::string DevName(const char* i_pszModel, int i_nIndex)
{
    char szName[32];
    snprintf(szName, sizeof(szName), "%s-00BE%08X", i_pszModel, unsigned(i_nIndex));
    return szName;
}

std::string Tx(int i_nPair)
{
    return DevName("TQ31", 2 * i_nPair);
}

std::string Rx(int i_nPair)
{
    return DevName("RQ38", 2 * i_nPair + 1);
}

// The stored devices: transmitters and receivers in turn, each with an alias.
std::string StoredConfiguration(int i_nDevices)
{
    std::string strText = "{\"devicelist\":[";
    for (int i = 0; i < i_nDevices; ++i)
    {
        strText += std::string(i ? "," : "") + "{\"devName\":\"" + DevName(i % 2 ? "RQ38" : "TQ31", i) +
                   "\",\"aliasName\":\"al" + std::to_string(i) + "\"}";
    }
    return strText + "]}\n";
}

std::string DeviceList(int i_nDevices, int i_nOnline = kOnline)
{
    std::string strText = "devicelist is";
    for (int i = 0; i < std::min(i_nDevices, i_nOnline); ++i)
    {
        strText += " " + DevName(i % 2 ? "RQ38" : "TQ31", i) + "@10.77." + std::to_string(i / 250 + 1) + "." +
                   std::to_string(i % 250 + 1) + "@@";
    }
    return strText + " \n";
}

// 100 pairs over the online devices (with 2 devices, the same pair 100 times).
std::string HundredPairs(int i_nDevices)
{
    std::string strText = "matrix set";
    for (int i = 0; i < 100; ++i)
    {
        int nPair = i % std::max(1, std::min(i_nDevices, kOnline) / 2);
        strText += std::string(i ? "," : "") + " " + Tx(nPair) + " " + Rx(nPair);
    }
    return strText;
}

size_t CountNames(const std::string& i_strEvent, const std::string& i_strPrefix)
{
    size_t nNames = 0;
    bool bInName = false;
    for (size_t i = i_strPrefix.size(); i < i_strEvent.size(); ++i)
    {
        bool bNameChar = !isspace((unsigned char)i_strEvent[i]);
        nNames += bNameChar && !bInName ? 1 : 0;
        bInName = bNameChar;
    }
    return nNames;
}

// One side: a castorserver with its devices in this process's lab, answering each operation byte with
// doubles (one, three for the version chunk).
class Side
{
  public:
    bool Start(int i_nDevices)
    {
        m_nDevices = i_nDevices;
        kxtest::InstallDefaultConfig();
        kxtest::WriteFile(kxtest::WebRoot() + "device.properties", "TX=TQ31\nRX=RQ38\n");
        kxtest::WriteFile(kxtest::WebRoot() + "SystemConfig.json", StoredConfiguration(i_nDevices));
        m_objChannel.SetDefault({Fake::Seq(), Fake::Send("0bc")});
        m_objChannel.On("matrix set", {Fake::Seq(), Fake::Send("zuk" + Rx(0)), Fake::Send("0bcreconnect")});
        if (!m_objChannel.Start())
        {
            return false;
        }
        const char* pszBin = getenv("CASTORSERVER_UNDER_TEST");
        m_pServer = benchlab::StartListening({pszBin != nullptr ? pszBin : CASTORSERVER_BIN}, {}, 37000);
        if (!m_pServer || !m_objClient.Connect(kxtest::Ms(10000)))
        {
            return false;
        }
        kxtest::Udp objReporter("127.0.0.1", 0);
        std::string strReport = kxtest::DeviceListReport(DeviceList(i_nDevices));
        return kxtest::WaitFor(
            [&]
            {
                objReporter.SendTo("127.0.0.1", 7070, strReport);
                return Set(1) && m_objClient.Call("matrix get").find(Rx(0).substr(5)) != std::string::npos;
            },
            kxtest::Ms(10000));
    }

    double Serve(char i_cOp)
    {
        if (i_cOp == kRequests)
        {
            for (int i = 0; i < 1000; ++i)
            {
                if (!Set(i % 10 == 9 ? 100 : 1))
                {
                    return -1;
                }
            }
            // The save that follows the requests is built and written.
            std::this_thread::sleep_for(std::chrono::milliseconds(5000));
            return benchlab::StatusMiB(m_pServer->Pid(), "VmRSS");
        }
        return Chunk(i_cOp == kSetOne ? 1 : 100);
    }

    double Rss() const { return benchlab::StatusMiB(m_pServer->Pid(), "VmRSS"); }

    // One change, then "config get version" back to back for the chunk: median, p99 and the longest.
    bool VersionChunk(double o_adUs[3])
    {
        if (!Set(1))
        {
            return false;
        }
        std::vector<double> vecUs;
        Clock::time_point tEnd = Clock::now() + std::chrono::microseconds(long(kVersionChunkSeconds * 1e6));
        while (Clock::now() < tEnd)
        {
            Clock::time_point t0 = Clock::now();
            if (m_objClient.Call("config get version", kxtest::Ms(15000)).empty())
            {
                return false;
            }
            vecUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        o_adUs[2] = *std::max_element(vecUs.begin(), vecUs.end());
        o_adUs[1] = benchlab::QuantileUs(vecUs, 0.99);
        o_adUs[0] = benchlab::MedianUs(vecUs);
        return true;
    }

    // A fresh server without stored devices takes in the list of all the devices, all online, from the
    // answer to its device query, which the channel holds until the client listens. Milliseconds from
    // the answer's send to the last "notify endpoint +"; the stored server is gone after the first call.
    double Intake()
    {
        if (!m_bIntake)
        {
            m_pServer.reset();
            m_objChannel.On(
                "config get devicelist",
                {Fake::Seq(), Fake::Hold(), Fake::Send("0bc" + DeviceList(m_nDevices, m_nDevices))});
            m_bIntake = true;
        }
        for (const char* pszName : {"SystemConfig.json", "SystemConfig.qzo", "prescene.json"})
        {
            unlink((kxtest::WebRoot() + pszName).c_str());
        }
        unlink("/var/run/castorserver.pid");
        size_t nQueries = m_objChannel.RequestsWith("config get devicelist").size();
        const char* pszBin = getenv("CASTORSERVER_UNDER_TEST");
        std::unique_ptr<kxtest::Process> pServer =
            benchlab::StartListening({pszBin != nullptr ? pszBin : CASTORSERVER_BIN}, {}, 37000);
        kxtest::ApiClient objClient;
        if (!pServer || !objClient.Connect(kxtest::Ms(10000)) ||
            objClient.Call("config get version").empty() ||
            !kxtest::WaitFor([&]
                             { return m_objChannel.RequestsWith("config get devicelist").size() > nQueries; },
                             kxtest::Ms(10000)))
        {
            return -1;
        }
        const std::string strPrefix = "notify endpoint + ";
        m_objChannel.Release();
        size_t nNames = 0;
        while (nNames < size_t(m_nDevices))
        {
            kxtest::ApiFrame stFrame;
            if (!objClient.WaitEvent(strPrefix, &stFrame, kxtest::Ms(30000)))
            {
                return -1;
            }
            nNames += CountNames(stFrame.Item(0x2001), strPrefix);
        }
        Clock::time_point tLast = Clock::now();
        return std::chrono::duration<double, std::milli>(tLast - m_objChannel.LastSendTime()).count();
    }

  private:
    bool Set(int i_nPairs)
    {
        std::string strCmd = i_nPairs == 1 ? "matrix set " + Tx(0) + " " + Rx(0) : HundredPairs(m_nDevices);
        return m_objClient.Call(strCmd, kxtest::Ms(15000)).compare(0, 10, "matrix set") == 0;
    }

    double Chunk(int i_nPairs)
    {
        std::vector<double> vecUs;
        Clock::time_point tEnd = Clock::now() + std::chrono::microseconds(long(kChunkSeconds * 1e6));
        while (Clock::now() < tEnd)
        {
            Clock::time_point t0 = Clock::now();
            if (!Set(i_nPairs))
            {
                return -1;
            }
            vecUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        return benchlab::MedianUs(vecUs);
    }

    int m_nDevices = 0;
    bool m_bIntake = false;
    Fake m_objChannel;
    std::unique_ptr<kxtest::Process> m_pServer;
    kxtest::ApiClient m_objClient;
};

void RunSide(int i_nDevices, int i_nIn, int i_nOut)
{
    if (!kxtest::EnterLab())
    {
        exit(1);
    }
    Side objSide;
    double dRss = objSide.Start(i_nDevices) ? objSide.Rss() : -1;
    if (write(i_nOut, &dRss, sizeof(dRss)) != sizeof(dRss) || dRss < 0)
    {
        exit(1);
    }
    char cOp = 0;
    while (read(i_nIn, &cOp, 1) == 1 && cOp != kQuit)
    {
        double adValue[3] = {-1, -1, -1};
        size_t nValues = 1;
        if (cOp == kVersion)
        {
            nValues = 3;
            objSide.VersionChunk(adValue);
        }
        else
        {
            adValue[0] = cOp == kIntake ? objSide.Intake() : objSide.Serve(cOp);
        }
        if (write(i_nOut, adValue, nValues * sizeof(double)) != ssize_t(nValues * sizeof(double)))
        {
            exit(1);
        }
    }
    exit(0);
}

struct Remote
{
    int nDevices = 0;
    pid_t nPid = -1;
    int nIn = -1;
    int nOut = -1;
    double dStartRss = 0;

    double Ask(char i_cOp)
    {
        double dValue = -1;
        AskMany(i_cOp, &dValue, 1);
        return dValue;
    }

    void AskMany(char i_cOp, double* o_pdValues, size_t i_nCount)
    {
        size_t nBytes = i_nCount * sizeof(double);
        if (write(nOut, &i_cOp, 1) != 1 || read(nIn, o_pdValues, nBytes) != ssize_t(nBytes) ||
            o_pdValues[0] < 0)
        {
            fprintf(stderr, "side of %d devices lost\n", nDevices);
            exit(1);
        }
    }
};

// The program again, as one side in a lab of its own.
bool Spawn(const char* i_pszSelf, Remote& io_remote)
{
    int anTo[2], anFrom[2];
    if (pipe(anTo) != 0 || pipe(anFrom) != 0)
    {
        return false;
    }
    io_remote.nPid = fork();
    if (io_remote.nPid < 0)
    {
        return false;
    }
    if (io_remote.nPid == 0)
    {
        close(anTo[1]);
        close(anFrom[0]);
        std::string strDevices = std::to_string(io_remote.nDevices);
        std::string strIn = std::to_string(anTo[0]), strOut = std::to_string(anFrom[1]);
        execl("/proc/self/exe", i_pszSelf, "--side", strDevices.c_str(), strIn.c_str(), strOut.c_str(),
              (char*)nullptr);
        _exit(1);
    }
    close(anTo[0]);
    close(anFrom[1]);
    io_remote.nIn = anFrom[0];
    io_remote.nOut = anTo[1];
    return read(io_remote.nIn, &io_remote.dStartRss, sizeof(double)) == sizeof(double) &&
           io_remote.dStartRss > 0;
}

void Compare(std::vector<Remote>& io_vecSides, char i_cOp, const char* i_pszName)
{
    std::vector<std::vector<double>> vecUs(io_vecSides.size()), vecRatio(io_vecSides.size());
    for (int r = 0; r < kRounds; ++r)
    {
        std::vector<double> vecChunk;
        for (Remote& objSide : io_vecSides)
        {
            vecChunk.push_back(objSide.Ask(i_cOp));
        }
        for (size_t i = 0; i < io_vecSides.size(); ++i)
        {
            vecUs[i].push_back(vecChunk[i]);
            vecRatio[i].push_back(vecChunk[i] / vecChunk[0]);
        }
    }
    printf("  %s, back to back:\n", i_pszName);
    for (size_t i = 0; i < io_vecSides.size(); ++i)
    {
        double dRatio = benchlab::MedianUs(vecRatio[i]);
        printf("    %4d devices %9.1f us", io_vecSides[i].nDevices, benchlab::MedianUs(vecUs[i]));
        if (i > 0)
        {
            printf("  median ratio %.2f (goal <= 2) %s", dRatio, dRatio <= 2 ? "met" : "NOT met");
        }
        printf("\n");
    }
}
// "config get version" chunks in turn: per side the medians over the rounds of the chunks' median, p99
// and longest round trip, and the median of the per-round ratios to the baseline.
void CompareVersion(std::vector<Remote>& io_vecSides)
{
    size_t nSides = io_vecSides.size();
    std::vector<std::vector<double>> vecMedian(nSides), vecP99(nSides), vecMax(nSides),
        vecMedianRatio(nSides), vecP99Ratio(nSides);
    for (int r = 0; r < kVersionRounds; ++r)
    {
        std::vector<std::array<double, 3>> vecChunk(nSides);
        for (size_t i = 0; i < nSides; ++i)
        {
            io_vecSides[i].AskMany(kVersion, vecChunk[i].data(), 3);
        }
        for (size_t i = 0; i < nSides; ++i)
        {
            vecMedian[i].push_back(vecChunk[i][0]);
            vecP99[i].push_back(vecChunk[i][1]);
            vecMax[i].push_back(vecChunk[i][2]);
            vecMedianRatio[i].push_back(vecChunk[i][0] / vecChunk[0][0]);
            vecP99Ratio[i].push_back(vecChunk[i][1] / vecChunk[0][1]);
        }
    }
    printf("  \"config get version\" back to back, a configuration build in every %.1f s chunk:\n",
           kVersionChunkSeconds);
    for (size_t i = 0; i < nSides; ++i)
    {
        printf("    %4d devices median %7.1f us  p99 %7.1f us  longest %8.1f us", io_vecSides[i].nDevices,
               benchlab::MedianUs(vecMedian[i]), benchlab::MedianUs(vecP99[i]),
               benchlab::MedianUs(vecMax[i]));
        if (i > 0)
        {
            double dMedian = benchlab::MedianUs(vecMedianRatio[i]), dP99 = benchlab::MedianUs(vecP99Ratio[i]);
            printf("  ratios: median %.2f (goal <= 1.2) %s, p99 %.2f (goal <= 2) %s", dMedian,
                   dMedian <= 1.2 ? "met" : "NOT met", dP99, dP99 <= 2 ? "met" : "NOT met");
        }
        printf("\n");
    }
}

// Device-list intakes in turn by fresh servers; the median time of each side and the median per-round
// ratios to the baseline and of 1,500 to 1,000 devices.
void CompareIntake(std::vector<Remote>& io_vecSides)
{
    size_t nSides = io_vecSides.size();
    std::vector<std::vector<double>> vecMs(nSides), vecRatio(nSides);
    std::vector<double> vecGrowth;
    for (int r = 0; r < kIntakeRounds; ++r)
    {
        std::vector<double> vecRound;
        for (Remote& objSide : io_vecSides)
        {
            vecRound.push_back(objSide.Ask(kIntake));
        }
        for (size_t i = 0; i < nSides; ++i)
        {
            vecMs[i].push_back(vecRound[i]);
            vecRatio[i].push_back(vecRound[i] / vecRound[0]);
        }
        vecGrowth.push_back(vecRound[2] / vecRound[1]);
    }
    printf("  device-list intake, all devices online, answer sent to the last \"notify endpoint +\":\n");
    for (size_t i = 0; i < nSides; ++i)
    {
        double dMs = benchlab::MedianUs(vecMs[i]);
        printf("    %4d devices %8.2f ms", io_vecSides[i].nDevices, dMs);
        if (i > 0)
        {
            printf("  median ratio to 2 devices %.2f", benchlab::MedianUs(vecRatio[i]));
        }
        if (io_vecSides[i].nDevices == 1000)
        {
            printf("  (goal <= 20 ms) %s", dMs <= 20 ? "met" : "NOT met");
        }
        printf("\n");
    }
    double dGrowth = benchlab::MedianUs(vecGrowth);
    printf("    1500 over 1000 devices, median ratio %.2f (goal <= 1.7) %s\n", dGrowth,
           dGrowth <= 1.7 ? "met" : "NOT met");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--side")
    {
        RunSide(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]));
    }
    std::vector<Remote> vecSides(3);
    vecSides[0].nDevices = 2;
    vecSides[1].nDevices = 1000;
    vecSides[2].nDevices = 1500;
    for (Remote& objSide : vecSides)
    {
        if (!Spawn(argv[0], objSide))
        {
            fprintf(stderr, "side of %d devices did not start\n", objSide.nDevices);
            return 1;
        }
    }
    // Parts by name ("matrix", "memory", "version", "intake"); all of them without names.
    std::set<std::string> setParts(argv + 1, argv + argc);
    auto Runs = [&](const char* i_pszPart) { return setParts.empty() || setParts.count(i_pszPart) != 0; };
    printf("castorserver at scale (the three servers in turn):\n");
    if (Runs("matrix"))
    {
        printf("  %d rounds of %.1f s chunks:\n", kRounds, kChunkSeconds);
        Compare(vecSides, kSetOne, "\"matrix set\" of 1 pair");
        Compare(vecSides, kSetHundred, "\"matrix set\" of 100 pairs");
        printf("  %s\n", benchlab::LoadAverage().c_str());
    }
    if (Runs("memory"))
    {
        printf("  resident memory:\n");
        for (Remote& objSide : vecSides)
        {
            double dRss = objSide.Ask(kRequests);
            printf("    %4d devices: %.1f MiB after the device list, %.1f MiB after 1,000 requests",
                   objSide.nDevices, objSide.dStartRss, dRss);
            if (objSide.nDevices == 1500)
            {
                printf(" (goal <= 16 MiB) %s", dRss <= 16 ? "met" : "NOT met");
            }
            printf("\n");
        }
        printf("  %s\n", benchlab::LoadAverage().c_str());
    }
    if (Runs("version"))
    {
        CompareVersion(vecSides);
        printf("  %s\n", benchlab::LoadAverage().c_str());
    }
    // Last: the stored servers give way to fresh ones.
    if (Runs("intake"))
    {
        CompareIntake(vecSides);
        printf("  %s\n", benchlab::LoadAverage().c_str());
    }
    for (Remote& objSide : vecSides)
    {
        char cQuit = kQuit;
        if (write(objSide.nOut, &cQuit, 1) == 1)
        {
            waitpid(objSide.nPid, nullptr, 0);
        }
    }
    return 0;
}
