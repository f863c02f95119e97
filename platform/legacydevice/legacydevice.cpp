// Simulated legacy device for the lab: answers the device search (multicast 225.1.0.0:3333 and broadcast
// port 3335) with a 296-byte reply, and serves a Telnet shell on port 24 whose answers come from a canned
// table per model style. Every script it runs is appended to a record file for the tests.
#include "canned.h"
#include "shell.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <getopt.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#ifndef LEGACYDEVICE_MODELS_DIR
#define LEGACYDEVICE_MODELS_DIR "models"
#endif

using namespace legacydevice;

namespace
{
// Set only by the SIGTERM and SIGINT handlers and read once per loop round, so a stop takes effect
// after the current poll returns, within about 200 ms.
volatile sig_atomic_t g_bStop = 0;

// Command line settings; the defaults here apply when an option is absent.
struct Options
{
    std::string strAddr;
    std::string strName;
    std::string strStyle = "kxparam";
    std::string strCanned;
    std::string strVersion = "v1.0.0";
    std::string strRecord;
    std::string strExtra1;
    std::string strExtra2;
    int nExtras = 0;
    int nReplySize = 296;
    bool bSearch = true;
    // Resolved in main: 1 from --no-login, 0 from --login, and otherwise a name starting with
    // "RQ74S-" means no login.
    int nNoLogin = -1; // -1: from the name (RQ74S- devices log in without a user)
    std::string strUser = "root";
    std::string strPassword;
    std::string strLoginPrompt = "login: ";
    std::vector<std::pair<std::string, std::string>> vecParams;
};

void Usage(const char* i_pszProg)
{
    std::fprintf(stderr,
                 "%s --addr A --name NAME [options]\n"
                 "  --addr A            device address (search replies and Telnet port 24)\n"
                 "  --name NAME         host name, e.g. TQ31-001122334455\n"
                 "  --style S           canned answers models/S.txt: kxparam (default) or astparam\n"
                 "  --canned FILE       canned answer table (instead of --style)\n"
                 "  --version V         firmware version text (search reply, ${version})\n"
                 "  --record FILE       append every script run to FILE, one line each\n"
                 "  --param K=V         initial parameter (repeatable)\n"
                 "  --extra1 T, --extra2 T  extra texts; the reply then carries the magic form\n"
                 "  --reply-size N      search reply size in bytes (296)\n"
                 "  --no-search         do not answer the device search\n"
                 "  --no-login, --login no login (RQ74S style) or a login (default: by the name)\n"
                 "  --user U, --password P  login the shell accepts (root, no password)\n"
                 "  --login-prompt T    text of the login prompt (\"login: \")\n",
                 i_pszProg);
}

// Returns false on an unknown option, on a --param without '=', when --addr or --name is missing,
// or when the reply size is outside 1..1024.
bool ParseOptions(int argc, char** argv, Options* o_pOpt)
{
    enum
    {
        // Long-only option codes start at 1000 so they never clash with the '?' that getopt_long
        // returns for an unknown option, which falls to the default case.
        kAddr = 1000,
        kName,
        kStyle,
        kCanned,
        kVersion,
        kRecord,
        kParam,
        kExtra1,
        kExtra2,
        kReplySize,
        kNoSearch,
        kNoLogin,
        kLogin,
        kUser,
        kPassword,
        kLoginPrompt
    };
    static const option aLong[] = {{"addr", required_argument, nullptr, kAddr},
                                   {"name", required_argument, nullptr, kName},
                                   {"style", required_argument, nullptr, kStyle},
                                   {"canned", required_argument, nullptr, kCanned},
                                   {"version", required_argument, nullptr, kVersion},
                                   {"record", required_argument, nullptr, kRecord},
                                   {"param", required_argument, nullptr, kParam},
                                   {"extra1", required_argument, nullptr, kExtra1},
                                   {"extra2", required_argument, nullptr, kExtra2},
                                   {"reply-size", required_argument, nullptr, kReplySize},
                                   {"no-search", no_argument, nullptr, kNoSearch},
                                   {"no-login", no_argument, nullptr, kNoLogin},
                                   {"login", no_argument, nullptr, kLogin},
                                   {"user", required_argument, nullptr, kUser},
                                   {"password", required_argument, nullptr, kPassword},
                                   {"login-prompt", required_argument, nullptr, kLoginPrompt},
                                   {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "", aLong, nullptr)) != -1)
    {
        // Options declared no_argument leave optarg null, so they get an empty string.
        std::string strArg = optarg ? optarg : "";
        switch (c)
        {
        case kAddr:
            o_pOpt->strAddr = strArg;
            break;
        case kName:
            o_pOpt->strName = strArg;
            break;
        case kStyle:
            o_pOpt->strStyle = strArg;
            break;
        case kCanned:
            o_pOpt->strCanned = strArg;
            break;
        case kVersion:
            o_pOpt->strVersion = strArg;
            break;
        case kRecord:
            o_pOpt->strRecord = strArg;
            break;
        case kParam:
        {
            // Splits at the first '=', so "a=b=c" gives key "a" and value "b=c", and "k=" gives an
            // empty value.
            size_t eq = strArg.find('=');
            if (eq == std::string::npos)
            {
                return false;
            }
            o_pOpt->vecParams.emplace_back(strArg.substr(0, eq), strArg.substr(eq + 1));
            break;
        }
        case kExtra1:
            o_pOpt->strExtra1 = strArg;
            // std::max keeps a count of 2 when --extra2 came first.
            o_pOpt->nExtras = std::max(o_pOpt->nExtras, 1);
            break;
        case kExtra2:
            o_pOpt->strExtra2 = strArg;
            // The count becomes 2 even without --extra1, whose slot then stays zero bytes.
            o_pOpt->nExtras = 2;
            break;
        case kReplySize:
            // A non-numeric size gives 0 from atoi and is rejected by the range check below.
            o_pOpt->nReplySize = std::atoi(strArg.c_str());
            break;
        case kNoSearch:
            o_pOpt->bSearch = false;
            break;
        case kNoLogin:
            o_pOpt->nNoLogin = 1;
            break;
        case kLogin:
            o_pOpt->nNoLogin = 0;
            break;
        case kUser:
            o_pOpt->strUser = strArg;
            break;
        case kPassword:
            o_pOpt->strPassword = strArg;
            break;
        case kLoginPrompt:
            o_pOpt->strLoginPrompt = strArg;
            break;
        default:
            return false;
        }
    }
    return !o_pOpt->strAddr.empty() && !o_pOpt->strName.empty() && o_pOpt->nReplySize > 0 &&
           o_pOpt->nReplySize <= 1024;
}

// A monotonic clock, so answer delays are not disturbed when the wall clock is set.
int64_t NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Copies at most i_size - 1 bytes, so the zero-filled buffer keeps a terminating zero in each
// field; a 70-character name at 40 with size 64 keeps 63 characters.
void PutText(std::vector<char>& io_buf, size_t i_offset, size_t i_size, const std::string& i_str)
{
    std::memcpy(io_buf.data() + i_offset, i_str.data(), std::min(i_str.size(), i_size - 1));
}

// Least significant byte first: 1 becomes the bytes 01 00 00 00.
void PutLe32(std::vector<char>& io_buf, size_t i_offset, uint32_t i_u32)
{
    for (int i = 0; i < 4; ++i)
    {
        io_buf[i_offset + i] = char((i_u32 >> (8 * i)) & 0xff);
    }
}

// The 296-byte search reply: name at 40; magic 0x00112233 at 104 with the count of extra texts at
// 108 and the texts at 112 and 144; without extra texts the version text lies at 136.
std::string BuildSearchReply(const Options& i_opt)
{
    // The buffer is always at least 296 bytes so every field write stays in bounds; a smaller
    // --reply-size only trims what is returned.
    std::vector<char> buf(std::max(i_opt.nReplySize, 296), 0);
    PutLe32(buf, 0, 1);
    PutText(buf, 8, 32, "legacydevice");
    PutText(buf, 40, 64, i_opt.strName);
    if (i_opt.nExtras > 0)
    {
        PutLe32(buf, 104, 0x00112233);
        PutLe32(buf, 108, uint32_t(i_opt.nExtras));
        PutText(buf, 112, 32, i_opt.strExtra1);
        PutText(buf, 144, 32, i_opt.strExtra2);
    }
    else
    {
        PutText(buf, 136, 16, i_opt.strVersion);
    }
    // Sends exactly nReplySize bytes: with 100, the name field (40..103) loses its last 4 bytes
    // and everything from 104 is dropped, while 400 adds zero bytes after 296.
    return std::string(buf.data(), size_t(i_opt.nReplySize));
}

// Binds a UDP socket or exits the process with status 2; i_bShared sets SO_REUSEADDR so the search
// ports can be bound even when another socket on the host already holds them with the same option.
int UdpSocket(const std::string& i_strAddr, uint16_t i_u16Port, bool i_bShared)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int one = 1;
    if (i_bShared)
    {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    }
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(i_u16Port);
    // A port of 0 lets the system choose an ephemeral port, as used for the reply socket.
    inet_pton(AF_INET, i_strAddr.c_str(), &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
    {
        std::fprintf(stderr, "legacydevice: bind %s:%u: %s\n", i_strAddr.c_str(), i_u16Port,
                     std::strerror(errno));
        std::exit(2);
    }
    return fd;
}

// Exits with status 2 when bind or listen fails; the backlog is 8 pending connections.
int TcpListener(const std::string& i_strAddr, uint16_t i_u16Port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(i_u16Port);
    inet_pton(AF_INET, i_strAddr.c_str(), &sa.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 || listen(fd, 8) != 0)
    {
        std::fprintf(stderr, "legacydevice: listen %s:%u: %s\n", i_strAddr.c_str(), i_u16Port,
                     std::strerror(errno));
        std::exit(2);
    }
    return fd;
}

// Answers one search request that arrived on a socket, to the sender's address and the reply port.
void AnswerSearch(int i_fdIn, int i_fdReply, uint16_t i_u16ReplyPort, const std::string& i_strReply)
{
    // Requests longer than 512 bytes are cut, and only their length is checked.
    char buf[512];
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    ssize_t n = recvfrom(i_fdIn, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
    // Datagrams shorter than 8 bytes (or a failed receive) get no reply.
    if (n < 8)
    {
        return;
    }
    // The reply goes to the sender's IP but on the fixed reply port, not the port the request came
    // from.
    from.sin_port = htons(i_u16ReplyPort);
    sendto(i_fdReply, i_strReply.data(), i_strReply.size(), 0, reinterpret_cast<sockaddr*>(&from),
           sizeof(from));
}

// Loops because send may accept only part of the data; false on any error or zero return, which
// the caller treats as a dead connection.
bool SendAll(int i_fd, const std::string& i_strData)
{
    size_t off = 0;
    while (off < i_strData.size())
    {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
        ssize_t n = send(i_fd, i_strData.data() + off, i_strData.size() - off, MSG_NOSIGNAL);
        if (n <= 0)
        {
            return false;
        }
        off += size_t(n);
    }
    return true;
}

// fd becomes -1 once closed, which marks the entry for removal at the end of the loop round.
struct Connection
{
    int fd;
    std::unique_ptr<ShellSession> pShell;
};
} // namespace

int main(int argc, char** argv)
{
    Options opt;
    if (!ParseOptions(argc, argv, &opt))
    {
        Usage(argv[0]);
        return 1;
    }
    // Line buffering makes each printed line appear at once even when stdout is a pipe or a file.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGTERM, [](int) { g_bStop = 1; });
    std::signal(SIGINT, [](int) { g_bStop = 1; });
    std::signal(SIGPIPE, SIG_IGN);

    CannedTable table;
    std::string strError;
    // Without --canned the table path comes from the style, e.g. --style astparam reads
    // models/astparam.txt under the default directory.
    std::string strCanned = opt.strCanned.empty()
                                ? std::string(LEGACYDEVICE_MODELS_DIR) + "/" + opt.strStyle + ".txt"
                                : opt.strCanned;
    if (!table.Load(strCanned, &strError))
    {
        std::fprintf(stderr, "legacydevice: %s: %s\n", strCanned.c_str(), strError.c_str());
        return 1;
    }
    // Assigned after loading, so a --param replaces any value the table already holds for that
    // key.
    for (const auto& kv : opt.vecParams)
    {
        table.Params()[kv.first] = kv.second;
    }
    int fdRecord = -1;
    if (!opt.strRecord.empty())
    {
        // If the record file cannot be opened, fdRecord stays -1 and scripts are only printed.
        fdRecord = open(opt.strRecord.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }

    ShellConfig shellConfig;
    // rfind with position 0 tests only for the prefix, so "RQ74S-0011" matches and "XRQ74S-" does
    // not.
    shellConfig.bNoLogin = opt.nNoLogin < 0 ? opt.strName.rfind("RQ74S-", 0) == 0 : opt.nNoLogin == 1;
    shellConfig.strUser = opt.strUser;
    shellConfig.strPassword = opt.strPassword;
    shellConfig.strLoginPrompt = opt.strLoginPrompt;
    DeviceFacts facts{opt.strName, opt.strAddr, opt.strVersion};

    int fdMulti = -1, fdBroad = -1, fdReply = -1;
    if (opt.bSearch)
    {
        // The multicast and broadcast sockets bind the wildcard address, since group and broadcast
        // datagrams are not addressed to the device address itself.
        fdMulti = UdpSocket("0.0.0.0", 3333, true);
        ip_mreq mreq{};
        inet_pton(AF_INET, "225.1.0.0", &mreq.imr_multiaddr);
        // Joins the group on the interface holding the device address; a failure is only reported,
        // and the broadcast search still works.
        inet_pton(AF_INET, opt.strAddr.c_str(), &mreq.imr_interface);
        if (setsockopt(fdMulti, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof(mreq)) != 0)
        {
            std::fprintf(stderr, "legacydevice: join 225.1.0.0: %s\n", std::strerror(errno));
        }
        fdBroad = UdpSocket("0.0.0.0", 3335, true);
        // Replies leave from the device address, so the searcher sees them coming from this
        // device.
        fdReply = UdpSocket(opt.strAddr, 0, false);
    }
    int fdListen = TcpListener(opt.strAddr, 24);
    // Built once, since the options do not change while running.
    std::string strReply = BuildSearchReply(opt);
    std::vector<Connection> vecConns;
    std::printf("legacydevice %s ready on %s\n", opt.strName.c_str(), opt.strAddr.c_str());

    // Captures opt by reference; opt lives until main returns, which outlasts every session
    // holding this recorder.
    auto record = [fdRecord, &opt](const std::string& i_strLine)
    {
        // Shown in the lab's program log too, so a person sees what each command made the device run.
        std::printf("legacydevice %s ran: %s\n", opt.strName.c_str(), i_strLine.c_str());
        if (fdRecord >= 0)
        {
            std::string strLine = i_strLine + "\n";
            if (write(fdRecord, strLine.data(), strLine.size()) < 0)
            {
                std::perror("legacydevice: record");
            }
        }
    };

    while (!g_bStop)
    {
        // Rebuilt every round because connections come and go; the order is listener, then the two
        // search sockets when enabled, then one entry per connection.
        std::vector<pollfd> fds;
        fds.push_back({fdListen, POLLIN, 0});
        if (opt.bSearch)
        {
            fds.push_back({fdMulti, POLLIN, 0});
            fds.push_back({fdBroad, POLLIN, 0});
        }
        int64_t s64Now = NowMs();
        // At most 200 ms, shortened to the earliest held answer; e.g. a due time 50 ms away gives
        // 50, and one already past gives 0.
        int nWait = 200;
        for (const Connection& conn : vecConns)
        {
            fds.push_back({conn.fd, POLLIN, 0});
            int64_t due = conn.pShell->NextDueMs();
            if (due >= 0)
            {
                nWait = int(std::max<int64_t>(0, std::min<int64_t>(nWait, due - s64Now)));
            }
        }
        // EINTR, e.g. from SIGTERM, only ends this round so the stop flag is checked; other errors
        // leave the loop.
        if (poll(fds.data(), fds.size(), nWait) < 0 && errno != EINTR)
        {
            break;
        }
        if (fds[0].revents & POLLIN)
        {
            int fd = accept4(fdListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
            {
                // Each session gets its own copy of the facts and config but all share the one
                // table, so parameters set by a script are seen on every connection.
                auto pShell = std::make_unique<ShellSession>(shellConfig, table, facts, record);
                SendAll(fd, pShell->Greeting());
                vecConns.push_back(Connection{fd, std::move(pShell)});
                std::printf("legacydevice %s: telnet connection\n", opt.strName.c_str());
            }
        }
        if (opt.bSearch && (fds[1].revents & POLLIN))
        {
            // Multicast requests are answered on port 3334, broadcast ones on port 3336.
            AnswerSearch(fdMulti, fdReply, 3334, strReply);
        }
        if (opt.bSearch && (fds[2].revents & POLLIN))
        {
            AnswerSearch(fdBroad, fdReply, 3336, strReply);
        }
        // Index of the first connection entry in fds, matching the order in which fds was built.
        size_t nFirstConn = opt.bSearch ? 3 : 1;
        s64Now = NowMs();
        for (size_t i = 0; i < vecConns.size(); ++i)
        {
            Connection& conn = vecConns[i];
            bool bAlive = true;
            // Polled before reading so a held answer goes out ahead of anything produced by newly
            // received bytes.
            std::string strOut = conn.pShell->Poll(s64Now);
            // Connections accepted in this round have no poll entry yet.
            if (nFirstConn + i < fds.size() && fds[nFirstConn + i].fd == conn.fd &&
                (fds[nFirstConn + i].revents & (POLLIN | POLLHUP | POLLERR)))
            {
                char buf[4096];
                // POLLHUP or POLLERR also lead here, and a zero or negative recv marks the
                // connection dead.
                ssize_t n = recv(conn.fd, buf, sizeof(buf), 0);
                if (n <= 0)
                {
                    bAlive = false;
                }
                else
                {
                    strOut += conn.pShell->Feed(std::string(buf, size_t(n)), s64Now);
                }
            }
            if (bAlive && !strOut.empty())
            {
                bAlive = SendAll(conn.fd, strOut);
            }
            // Closed in place rather than erased so the indices into fds stay aligned for the rest
            // of the loop.
            if (!bAlive || conn.pShell->WantsClose())
            {
                std::printf("legacydevice %s: telnet connection closed\n", opt.strName.c_str());
                close(conn.fd);
                conn.fd = -1;
            }
        }
        // Drops the closed entries once all connections have been served.
        vecConns.erase(
            std::remove_if(vecConns.begin(), vecConns.end(), [](const Connection& c) { return c.fd < 0; }),
            vecConns.end());
    }
    for (Connection& conn : vecConns)
    {
        close(conn.fd);
    }
    close(fdListen);
    if (fdRecord >= 0)
    {
        close(fdRecord);
    }
    return 0;
}
