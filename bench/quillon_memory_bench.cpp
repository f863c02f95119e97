// quillonserver's memory under chip-family switching: castorserver, quillonserver and two simulated chip
// devices (a TQ79 transmitter and an RQ66 receiver) in a lab of their own; "matrix set TX RX" alternating
// with "matrix set NULL RX", each waited for until the receiver holds the matching write settings. The
// resident size of quillonserver right after start-up, once the devices are online (the baseline), and
// after every 250 switches up to 1,000. Goal: at most 6 MiB after 1,000 switches. With --after-expiry it
// then waits until the events of those switches have expired (600 s) and switches 1,000 times more, to show
// where the size settles.
#include "benchlab.h"
#include "kxtest.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using kxtest::Ms;

const std::string kDir = "/usr/local/etc/quillon_memory_bench";
const std::string kT = "0a1b2c3d4e5f";
const std::string kR = "001122334455";
const std::string kTName = "TQ79-0A1B2C3D4E5F";
const std::string kRName = "RQ66-001122334455";
const std::string kSet = "matrix set " + kTName + " " + kRName;
const std::string kSetNull = "matrix set NULL " + kRName;
const int kSwitches = 1000;
const int kReportEvery = 250;

std::unique_ptr<kxtest::Process> g_pQuillon;
std::vector<std::unique_ptr<kxtest::Process>> g_vecDevices;
std::unique_ptr<kxtest::Process> g_pServer;

std::string Record(const std::string& i_strId)
{
    return kDir + "/" + i_strId + ".rec";
}

// A kB figure of /proc/PID/status ("VmRSS:", "RssAnon:") in MiB; 0 when unknown.
double StatusMiB(int i_nPid, const std::string& i_strKey)
{
    const std::string strStatus = kxtest::ReadFile("/proc/" + std::to_string(i_nPid) + "/status");
    const size_t nPos = strStatus.find(i_strKey);
    return nPos == std::string::npos ? 0 : atof(strStatus.c_str() + nPos + i_strKey.size()) / 1024.0;
}

// Reads what the device recorded past the mark.
class CRecordTail
{
  public:
    bool Open(const std::string& i_strPath)
    {
        m_nFd = open(i_strPath.c_str(), O_RDONLY | O_CLOEXEC);
        return m_nFd >= 0;
    }
    ~CRecordTail()
    {
        if (m_nFd >= 0)
        {
            close(m_nFd);
        }
    }
    void Mark()
    {
        m_strPending.clear();
        m_uPos = size_t(lseek(m_nFd, 0, SEEK_END));
    }
    std::vector<std::string> NewLines()
    {
        char szBuf[65536];
        ssize_t n;
        while ((n = pread(m_nFd, szBuf, sizeof(szBuf), off_t(m_uPos))) > 0)
        {
            m_strPending.append(szBuf, size_t(n));
            m_uPos += size_t(n);
        }
        std::vector<std::string> vecLines;
        size_t uEnd;
        while ((uEnd = m_strPending.find('\n')) != std::string::npos)
        {
            vecLines.push_back(m_strPending.substr(0, uEnd));
            m_strPending.erase(0, uEnd + 1);
        }
        return vecLines;
    }

  private:
    int m_nFd = -1;
    size_t m_uPos = 0;
    std::string m_strPending;
};

// The receiver's HDMI subscription 0 of a write settings record line (16 bytes, state at byte 14), or "".
std::string Subscription0(const std::string& i_strLine)
{
    std::istringstream objWords(i_strLine);
    std::string strMs, strPort, strFrom, strHex;
    int nType = -1;
    objWords >> strMs >> strPort >> strFrom >> nType >> strHex;
    const size_t uAt = 2 * (10 + 52);
    return nType == 19 && strHex.size() >= uAt + 32 ? strHex.substr(uAt, 32) : std::string();
}

bool StartDevice(const std::string& i_strSuffix, const std::string& i_strId, const std::string& i_strProfile,
                 const std::string& i_strExtra)
{
    const std::string strAddr = kxtest::SubnetPrefix() + i_strSuffix;
    if (!kxtest::DeviceSide::AddAddress(strAddr))
    {
        return false;
    }
    const std::string strProfile = kDir + "/" + i_strId + ".txt";
    kxtest::WriteFile(strProfile, kxtest::ReadFile(kxtest::SourceDir() + "/platform/chipdevice/profiles/" +
                                                   i_strProfile + ".txt") +
                                      "\n" + i_strExtra);
    kxtest::WriteFile(Record(i_strId), "");
    auto pDevice = kxtest::DeviceSide::Start({kxtest::ProgramPath("chipdevice"), "--addr", strAddr,
                                              "--server", kxtest::ProgramAddr(), "--id", i_strId, "--profile",
                                              strProfile, "--record", Record(i_strId)});
    if (!pDevice)
    {
        return false;
    }
    g_vecDevices.push_back(std::move(pDevice));
    return true;
}

bool StartLab(kxtest::ApiClient& io_client, double* o_pdStartMiB)
{
    kxtest::InstallDefaultConfig();
    kxtest::WriteFile(kDir + "/quillon.conf",
                      "client_address = 127.0.0.1\ndevice_address = " + kxtest::ProgramAddr() +
                          "\nstdout_log_level = none\nstderr_log_level = none\n"
                          "logfile_log_level = none\n");
    g_pQuillon = kxtest::Start({kxtest::ProgramPath("quillonserver")}, {}, kDir);
    kxtest::Tcp objProbe;
    if (!g_pQuillon || !objProbe.ConnectRetry("127.0.0.1", 6970, Ms(5000)))
    {
        fprintf(stderr, "quillonserver did not start\n");
        return false;
    }
    objProbe.Close();
    *o_pdStartMiB = StatusMiB(g_pQuillon->Pid(), "VmRSS:");
    if (!StartDevice("41", kT, "nt-tx", "stream_state = 0\n") || !StartDevice("42", kR, "nt-rx", ""))
    {
        fprintf(stderr, "the devices did not start\n");
        return false;
    }
    g_pServer = benchlab::StartListening({CASTORSERVER_BIN}, {}, 37000);
    if (!g_pServer || !io_client.Connect(Ms(10000)))
    {
        return false;
    }
    if (!kxtest::WaitFor(
            [&]
            {
                const std::string strList = io_client.Call("config get devicelist", Ms(5000));
                return strList.find(kTName) != std::string::npos && strList.find(kRName) != std::string::npos;
            },
            Ms(40000)))
    {
        fprintf(stderr, "devices not listed:\n%s\n", g_pServer->Output().c_str());
        return false;
    }
    return true;
}

// One switch: the command, then the receiver's matching write settings (streaming, or zeroed); false on a
// wrong answer; a write not seen within 3 s is counted.
bool Switch(kxtest::ApiClient& io_client, CRecordTail& io_tail, bool i_bSet, int* io_pnMissed)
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
            const std::string strSub = Subscription0(strLine);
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
bool SwitchMany(kxtest::ApiClient& io_client, CRecordTail& io_tail, int i_nPid, double i_dBaseMiB,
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
            const double dMiB = StatusMiB(i_nPid, "VmRSS:");
            printf("  after %4d switches (%5.1f s):     %6.2f MiB (anonymous %.2f MiB), %.2f x base\n", i,
                   std::chrono::duration<double>(Clock::now() - t0).count(), dMiB,
                   StatusMiB(i_nPid, "RssAnon:"), i_dBaseMiB > 0 ? dMiB / i_dBaseMiB : 0);
        }
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const bool bAfterExpiry = argc > 1 && std::string(argv[1]) == "--after-expiry";
    // The lab must be entered before any thread starts.
    if (!kxtest::EnterLab())
    {
        return 1;
    }
    kxtest::ApiClient objClient;
    CRecordTail objTail;
    double dStartMiB = 0;
    if (!StartLab(objClient, &dStartMiB) || !objTail.Open(Record(kR)))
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
    const double dBaseMiB = StatusMiB(nPid, "VmRSS:");
    printf(
        "\nquillonserver resident size under chip-family switching (castorserver, 2 simulated devices):\n");
    printf("  right after start-up:              %6.2f MiB\n", dStartMiB);
    printf("  devices online, 2 switches (base): %6.2f MiB (anonymous %.2f MiB)\n", dBaseMiB,
           StatusMiB(nPid, "RssAnon:"));
    if (!SwitchMany(objClient, objTail, nPid, dBaseMiB, &nMissed))
    {
        return 1;
    }
    const double dEndMiB = StatusMiB(nPid, "VmRSS:");
    printf("  after %d switches: %.2f MiB (goal: at most 6 MiB) %s; receiver writes not seen: %d\n",
           kSwitches, dEndMiB, dEndMiB <= 6.0 ? "met" : "NOT met", nMissed);
    if (bAfterExpiry)
    {
        std::this_thread::sleep_for(std::chrono::seconds(610));
        printf("  600 s later, the events expired:   %6.2f MiB (anonymous %.2f MiB)\n",
               StatusMiB(nPid, "VmRSS:"), StatusMiB(nPid, "RssAnon:"));
        if (!SwitchMany(objClient, objTail, nPid, dBaseMiB, &nMissed))
        {
            return 1;
        }
    }
    printf("  %s\n", benchlab::LoadAverage().c_str());
    g_pServer.reset();
    g_vecDevices.clear();
    g_pQuillon.reset();
    return 0;
}
