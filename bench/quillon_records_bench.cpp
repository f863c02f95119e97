// Quillon device table at scale: two Quillon Control Servers in one lab, a baseline holding 2 device
// records and a subject holding 2,000, each device saying hello once a second from an address of its
// own; "version" round trips on each server's API alternate in short chunks, and the median of the
// per-chunk ratios (subject over baseline) is reported beside the load average. Goal: ratio <= 1.2.
#include "benchlab.h"
#include "kxtest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

const int kChunks = 21;
const int kPerChunk = 200;
const int kSubjectDevices = 2000;
const int kBaseDevices = 2;

// One server: its API port, the address of its device socket and the first octets of its devices'
// addresses (127.<net>.x.y).
struct T_Server
{
    uint16_t u16ApiPort;
    const char* pszDeviceAddr;
    int nNet;
    int nDevices;
    std::unique_ptr<kxtest::Process> pProcess;
};

// Records the server made, by its log.
int Records(const T_Server& i_server)
{
    std::string strLog = kxtest::ReadFile("/usr/local/etc/quillon_bench_" +
                                          std::to_string(i_server.u16ApiPort) + "/server.log");
    int n = 0;
    for (size_t at = strLog.find("Found new device"); at != std::string::npos;
         at = strLog.find("Found new device", at + 1))
    {
        ++n;
    }
    return n;
}

bool StartServer(T_Server& io_server)
{
    std::string strDir = "/usr/local/etc/quillon_bench_" + std::to_string(io_server.u16ApiPort);
    kxtest::WriteFile(strDir + "/quillon.conf",
                      "client_address = 127.0.0.1\nclient_port = " + std::to_string(io_server.u16ApiPort) +
                          "\ndevice_address = " + io_server.pszDeviceAddr +
                          "\nstdout_log_level = none\nstderr_log_level = error\n"
                          "logfile_path = " +
                          strDir +
                          "/server.log\n"
                          "logfile_log_level = verbose\n"
                          "dont_bind_rs232_0 = yes\ndont_bind_rs232_1 = yes\n"
                          "dont_bind_rs232_2 = yes\ndont_bind_rs232_3 = yes\n");
    io_server.pProcess = benchlab::StartListening(
        {QUILLONSERVER_BIN}, {{"QUILLON_CONFIG_FILE", strDir + "/quillon.conf"}}, io_server.u16ApiPort);
    return io_server.pProcess != nullptr;
}

std::string Hello(int i_nNet, int i_nDevice)
{
    std::string b(26, '\0');
    b[0] = 7;
    b[2] = 3;
    b[3] = 5;
    b[4] = 2;
    b[8] = 1; // hello
    b[10] = 0x02;
    b[11] = (char)i_nNet;
    b[14] = (char)(i_nDevice >> 8);
    b[15] = (char)i_nDevice;
    b[16] = (char)(i_nDevice % 2); // half transmitters, half receivers
    return b;
}

// Sends a datagram to the server's device port from 127.<net>.<hi>.<lo + 1>, a local address of its own.
bool SendFrom(int i_nFd, const T_Server& i_server, int i_nDevice, const std::string& i_strData)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(6969);
    inet_pton(AF_INET, i_server.pszDeviceAddr, &to.sin_addr);
    char aControl[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    iovec iov{const_cast<char*>(i_strData.data()), i_strData.size()};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = aControl;
    msg.msg_controllen = sizeof aControl;
    cmsghdr* pCmsg = CMSG_FIRSTHDR(&msg);
    pCmsg->cmsg_level = IPPROTO_IP;
    pCmsg->cmsg_type = IP_PKTINFO;
    pCmsg->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl((127u << 24) | (uint32_t(i_server.nNet) << 16) |
                                     (uint32_t(i_nDevice / 250) << 8) | uint32_t(i_nDevice % 250 + 1));
    std::memcpy(CMSG_DATA(pCmsg), &info, sizeof info);
    return sendmsg(i_nFd, &msg, 0) == ssize_t(i_strData.size());
}

// Every device of both servers says hello once a second, spread over the second.
void HelloLoop(std::vector<T_Server*> i_vecServers, std::atomic<bool>* i_pbRun)
{
    int nFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int nTotal = 0;
    for (T_Server* pServer : i_vecServers)
    {
        nTotal += pServer->nDevices;
    }
    const int kSlices = 50;
    while (*i_pbRun)
    {
        auto sliceStart = Clock::now();
        for (int nSlice = 0; nSlice < kSlices && *i_pbRun; ++nSlice)
        {
            for (T_Server* pServer : i_vecServers)
            {
                for (int i = nSlice; i < pServer->nDevices; i += kSlices)
                {
                    SendFrom(nFd, *pServer, i, Hello(pServer->nNet, i));
                }
            }
            std::this_thread::sleep_until(sliceStart +
                                          std::chrono::milliseconds(1000 * (nSlice + 1) / kSlices));
        }
    }
    close(nFd);
}

// Median round trip of a chunk of "version" requests, in microseconds.
double Chunk(benchlab::Conn& io_conn)
{
    std::vector<double> vecUs;
    for (int i = 0; i < kPerChunk; ++i)
    {
        auto t0 = Clock::now();
        if (!io_conn.SendAll("version\r\n") || !io_conn.ReadLines(1))
        {
            return -1;
        }
        vecUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    return benchlab::MedianUs(vecUs);
}
} // namespace

int main()
{
    // The lab must be entered before any thread starts.
    if (!kxtest::EnterLab())
    {
        return 1;
    }
    T_Server base{6970, "127.0.0.1", 1, kBaseDevices, nullptr};
    T_Server subject{6971, "127.0.0.2", 2, kSubjectDevices, nullptr};
    if (!StartServer(base) || !StartServer(subject))
    {
        return 1;
    }
    std::atomic<bool> bRun{true};
    std::thread hellos(HelloLoop, std::vector<T_Server*>{&base, &subject}, &bRun);
    // The first round of hellos makes the records; they stay active while the hellos go on.
    std::this_thread::sleep_for(std::chrono::seconds(3));

    benchlab::Conn connBase, connSubject;
    if (!connBase.Connect(base.u16ApiPort) || !connSubject.Connect(subject.u16ApiPort))
    {
        bRun = false;
        hellos.join();
        return 1;
    }
    std::vector<double> vecBase, vecSubject, vecRatio;
    for (int i = 0; i < kChunks; ++i)
    {
        double dBase = Chunk(connBase);
        double dSubject = Chunk(connSubject);
        vecBase.push_back(dBase);
        vecSubject.push_back(dSubject);
        vecRatio.push_back(dBase > 0 ? dSubject / dBase : 0);
    }
    bRun = false;
    hellos.join();
    double dRatio = benchlab::MedianUs(vecRatio);
    printf("Quillon device table (%d chunks of %d \"version\" round trips, baseline and subject alternating, "
           "every device saying hello once a second):\n",
           kChunks, kPerChunk);
    printf("  version round trip  %d records %8.1f us, %d records %8.1f us, median ratio %.2f (goal <= 1.2) "
           "%s\n",
           Records(base), benchlab::MedianUs(vecBase), Records(subject), benchlab::MedianUs(vecSubject),
           dRatio, dRatio <= 1.2 ? "met" : "NOT met");
    printf("  %s\n", benchlab::LoadAverage().c_str());
    return 0;
}
