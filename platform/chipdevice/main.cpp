// chipdevice: one simulated chip-family device. Binds its address on UDP 6969 and 10001-10004, sends a
// hello to the server every second, answers the device protocol and records every datagram received.
#include "chipdevice.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <getopt.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef CHIPDEVICE_PROFILES_DIR
// Profile names without a slash are looked up in this directory; the build can define it to point
// elsewhere.
#define CHIPDEVICE_PROFILES_DIR "profiles"
#endif

using namespace chipdevice;

namespace
{
// Set only by the signal handler; the main loop tests it once per pass, and each pass waits at
// most 50 ms in poll, so a stop request is seen soon after it arrives.
volatile sig_atomic_t g_bStop = 0;

void OnSignal(int)
{
    g_bStop = 1;
}

// Uses the steady clock, so hello timing, answer delays and silence windows don't jump when the
// wall clock is changed.
int64_t NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Returns a bound IPv4 UDP socket, or -1 when the socket can't be made, the address isn't a dotted
// quad or bind fails; on the last two the socket is closed first.
int BindUdp(const std::string& i_strAddr, uint16_t i_u16Port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
    {
        return -1;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(i_u16Port);
    if (inet_pton(AF_INET, i_strAddr.c_str(), &sa.sin_addr) != 1 || bind(fd, (sockaddr*)&sa, sizeof sa) < 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}

void Usage()
{
    fprintf(stderr, "usage: chipdevice --addr A --server S --id 12HEX [--profile NAME|FILE] "
                    "[--settings-version 7|8|9] [--record FILE] [--control PORT]\n");
}

// An answer held back until nDueMs, a time on the NowMs clock, so the device's configured delay
// can be applied.
struct Pending
{
    int64_t nDueMs;
    Datagram d;
};
} // namespace

int main(int argc, char** argv)
{
    // nVersion stays 0 unless --settings-version is given and is then passed on unchanged to the
    // ChipDevice constructor.
    std::string strAddr, strServer, strId, strProfile = "nt-tx", strRecord;
    int nVersion = 0;
    int nControl = 0;
    static const option opts[] = {{"addr", required_argument, nullptr, 'a'},
                                  {"server", required_argument, nullptr, 's'},
                                  {"id", required_argument, nullptr, 'i'},
                                  {"profile", required_argument, nullptr, 'p'},
                                  {"settings-version", required_argument, nullptr, 'v'},
                                  {"record", required_argument, nullptr, 'r'},
                                  {"control", required_argument, nullptr, 'c'},
                                  {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "", opts, nullptr)) != -1)
    {
        switch (c)
        {
        case 'a':
            strAddr = optarg;
            break;
        case 's':
            strServer = optarg;
            break;
        case 'i':
            strId = optarg;
            break;
        case 'p':
            strProfile = optarg;
            break;
        case 'v':
            nVersion = atoi(optarg);
            break;
        case 'r':
            strRecord = optarg;
            break;
        case 'c':
            nControl = atoi(optarg);
            break;
        default:
            Usage();
            return 2;
        }
    }
    // The id must decode to exactly 6 bytes, i.e. 12 hex digits, and a given settings version must
    // lie in 7 to 9.
    Bytes id;
    if (strAddr.empty() || strServer.empty() || !FromHex(strId, &id) || id.size() != 6 ||
        (nVersion != 0 && (nVersion < 7 || nVersion > 9)))
    {
        Usage();
        return 2;
    }
    // A profile argument containing a slash is used as a path; otherwise "tol-rx", for example,
    // becomes CHIPDEVICE_PROFILES_DIR/tol-rx.txt.
    std::string strPath = strProfile.find('/') != std::string::npos
                              ? strProfile
                              : std::string(CHIPDEVICE_PROFILES_DIR) + "/" + strProfile + ".txt";
    Profile profile;
    std::string strError;
    if (!profile.Load(strPath, &strError))
    {
        fprintf(stderr, "chipdevice: %s\n", strError.c_str());
        return 2;
    }
    ChipDevice device(profile, id.data(), strAddr, nVersion);
    device.Server() = strServer;

    // Keyed by local port so an answer goes out through the socket bound to the port named in its
    // Datagram.
    std::map<uint16_t, int> fds; // local port -> socket
    for (uint16_t port : {6969, 10001, 10002, 10003, 10004})
    {
        int fd = BindUdp(strAddr, port);
        if (fd < 0)
        {
            fprintf(stderr, "chipdevice: cannot bind %s:%u\n", strAddr.c_str(), port);
            return 1;
        }
        fds[port] = fd;
    }
    // The control socket is optional; a control port of 0 or below leaves controlFd at -1 and it
    // is never polled.
    int controlFd = nControl > 0 ? BindUdp(strAddr, (uint16_t)nControl) : -1;
    if (nControl > 0 && controlFd < 0)
    {
        fprintf(stderr, "chipdevice: cannot bind control port %d\n", nControl);
        return 1;
    }
    // Sockets for answers whose strLocal names another local address; they are bound on first use
    // and kept.
    std::map<std::string, int> otherFds; // other local addresses answered from
    // Opened in append mode, so records from several runs accumulate in one file.
    FILE* record = strRecord.empty() ? nullptr : fopen(strRecord.c_str(), "a");
    if (!strRecord.empty() && record == nullptr)
    {
        fprintf(stderr, "chipdevice: cannot open %s\n", strRecord.c_str());
        return 1;
    }
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);

    // Device times (silence, reset, record timestamps) are all milliseconds since this start, not
    // raw clock values.
    const int64_t nStart = NowMs();
    std::deque<Pending> pending;
    auto sendOne = [&](const Datagram& d)
    {
        int fd = fds[d.u16LocalPort];
        if (!d.strLocal.empty() && d.strLocal != strAddr)
        {
            auto it = otherFds.find(d.strLocal);
            if (it == otherFds.end())
            {
                // A failed bind is stored as -1 and kept, so it isn't retried and sends from that
                // address are skipped by the fd check below.
                it = otherFds.emplace(d.strLocal, BindUdp(d.strLocal, d.u16LocalPort)).first;
            }
            fd = it->second;
        }
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(d.u16PeerPort);
        inet_pton(AF_INET, d.strPeer.c_str(), &sa.sin_addr);
        if (fd >= 0)
        {
            sendto(fd, d.data.data(), d.data.size(), 0, (sockaddr*)&sa, sizeof sa);
        }
    };
    // The delay is read when the answer is queued, so a delay change affects only answers produced
    // after it.
    auto queue = [&](const std::vector<Datagram>& out)
    {
        for (const Datagram& d : out)
        {
            pending.push_back({NowMs() + device.DelayMs(), d});
        }
    };
    // The first hello is due at once.
    int64_t nNextHello = NowMs();
    while (!g_bStop)
    {
        int64_t now = NowMs();
        device.SetNowMs(now - nStart);
        // When a scheduled reset time passes, the reset is cleared and a hello is sent on this
        // same pass instead of waiting out the second.
        if (device.ResetAtMs() >= 0 && now - nStart >= device.ResetAtMs())
        {
            device.ClearReset();
            nNextHello = now;
        }
        if (now >= nNextHello)
        {
            // While silent, hellos and due answers are dropped rather than postponed: the pending
            // entry is popped either way.
            if (now - nStart >= device.SilentUntilMs())
            {
                Datagram h;
                h.strPeer = strServer;
                h.data = device.HelloPacket();
                sendOne(h);
            }
            // The next hello is scheduled one second on whether or not this one was sent.
            nNextHello = now + 1000;
        }
        while (!pending.empty() && pending.front().nDueMs <= now)
        {
            if (now - nStart >= device.SilentUntilMs())
            {
                sendOne(pending.front().d);
            }
            pending.pop_front();
        }
        // Rebuilt on every pass; ports runs parallel to pfds and 0 marks the control socket.
        std::vector<pollfd> pfds;
        std::vector<uint16_t> ports;
        for (auto& kv : fds)
        {
            pfds.push_back({kv.second, POLLIN, 0});
            ports.push_back(kv.first);
        }
        if (controlFd >= 0)
        {
            pfds.push_back({controlFd, POLLIN, 0});
            ports.push_back(0);
        }
        // Bounded by the next hello and by 50 ms so queued answers are sent close to their due
        // time; e.g. a hello 300 ms away gives 50, an overdue one gives 0.
        int wait = (int)std::max<int64_t>(0, std::min<int64_t>(nNextHello - now, 50));
        // A timeout or an interrupted poll simply starts the next pass, which rechecks g_bStop.
        if (poll(pfds.data(), pfds.size(), wait) <= 0)
        {
            continue;
        }
        for (size_t i = 0; i < pfds.size(); i++)
        {
            if (!(pfds[i].revents & POLLIN))
            {
                continue;
            }
            // 65536 bytes holds any UDP datagram, so no datagram is truncated.
            uint8_t buf[65536];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n = recvfrom(pfds[i].fd, buf, sizeof buf, 0, (sockaddr*)&from, &len);
            if (n < 0)
            {
                continue;
            }
            char addr[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &from.sin_addr, addr, sizeof addr);
            // Control lines bypass the answer delay and silence: their datagrams and the reply
            // text are sent immediately, the reply to the sender.
            if (ports[i] == 0)
            {
                std::vector<Datagram> out;
                std::string reply = device.Control(std::string((char*)buf, (size_t)n), &out);
                for (const Datagram& d : out)
                {
                    sendOne(d);
                }
                sendto(controlFd, reply.data(), reply.size(), 0, (sockaddr*)&from, len);
                continue;
            }
            Datagram in;
            in.strPeer = addr;
            in.u16PeerPort = ntohs(from.sin_port);
            in.u16LocalPort = ports[i];
            in.data.assign(buf, buf + n);
            if (record != nullptr)
            {
                // The type is the little-endian word at bytes 8-9, or -1 for datagrams shorter
                // than 10 bytes; a line holds ms since start, local port, peer, type and hex data.
                int type = n >= 10 ? buf[8] | (buf[9] << 8) : -1;
                fprintf(record, "%lld %u %s:%u %d %s\n", (long long)(now - nStart), ports[i], addr,
                        in.u16PeerPort, type, Hex(in.data).c_str());
                // Flushed per datagram so the record can be read while the device keeps running.
                fflush(record);
            }
            // Answers go through the delay queue, unlike control output.
            queue(device.Handle(in));
        }
    }
    if (record != nullptr)
    {
        fclose(record);
    }
    return 0;
}
