// telnetfront: stands in for the outside Telnet front end. It greets each client with "welcome to use
// vemo system", forwards every command line to the control API (127.0.0.1:37000) over a connection of
// its own, and writes back the reply text ended by "\r\n\r\n"; "notify" events are passed on too.
#include "kxtest.h"
#include "sigtermcheck.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{
const char* const kGreeting = "welcome to use vemo system\r\n";
const char* const kReplyEnd = "\r\n\r\n";
const uint16_t kApiPort = 37000;
const size_t kMaxLine = 65536;
const size_t kMaxPendingOut = 4 << 20;
const size_t kMaxClients = 256;

int64_t g_s64Seq = 0;

enum class FrameCut
{
    Whole,   // one frame cut off the buffer
    Partial, // more bytes needed
    Broken   // the head cannot be a frame: the stream cannot be resynchronised
};

// One reply or event frame off the front of the buffer, in the test kit's frame layout; a head of
// another type than 0x1001 or 0x1011, or with a length below 8, is broken.
FrameCut CutApiFrame(std::string* io_pstrBuffer, kxtest::ApiFrame* o_pFrame)
{
    uint32_t u32Type = 0, u32Len = 0;
    if (!kxtest::PeekFrameHead(*io_pstrBuffer, &u32Type, &u32Len))
        return FrameCut::Partial;
    if ((u32Type != 0x1001 && u32Type != 0x1011) || u32Len < 8)
        return FrameCut::Broken;
    return kxtest::DecodeFrame(io_pstrBuffer, o_pFrame) ? FrameCut::Whole : FrameCut::Partial;
}

void Log(const char* i_pszFormat, const std::string& i_strArg = "")
{
    std::fprintf(stderr, "telnetfront: ");
    std::fprintf(stderr, i_pszFormat, i_strArg.c_str());
    std::fprintf(stderr, "\n");
}

int Listen(const char* i_pszAddr, uint16_t i_u16Port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int nOne = 1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(i_u16Port);
    inet_pton(AF_INET, i_pszAddr, &addr.sin_addr);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne)) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 16) != 0)
    {
        std::fprintf(stderr, "telnetfront: cannot listen on %s:%u: %s\n", i_pszAddr, i_u16Port,
                     std::strerror(errno));
        std::exit(1);
    }
    std::fprintf(stderr, "telnetfront: listening on %s:%u\n", i_pszAddr, i_u16Port);
    return fd;
}

// The API server is local: the connect completes or fails at once.
int ConnectApi()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kApiPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // While the server is down a local port equal to its port would connect the socket to itself and
    // keep the server from binding: the local port is taken first and checked.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t len = sizeof(local);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 || local.sin_port == addr.sin_port ||
        connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Removes Telnet option negotiation (IAC sequences) from the byte stream, across reads.
class TelnetFilter
{
  public:
    std::string Feed(const char* i_pData, size_t i_nLen)
    {
        std::string strOut;
        for (size_t i = 0; i < i_nLen; ++i)
        {
            unsigned char c = static_cast<unsigned char>(i_pData[i]);
            switch (m_state)
            {
            case State::Data:
                if (c == 255)
                    m_state = State::Command;
                else
                    strOut.push_back(static_cast<char>(c));
                break;
            case State::Command:
                if (c == 255)
                {
                    strOut.push_back(static_cast<char>(c));
                    m_state = State::Data;
                }
                else if (c >= 251 && c <= 254) // WILL, WONT, DO, DONT take one option byte
                    m_state = State::Option;
                else if (c == 250) // SB ... IAC SE
                    m_state = State::Sub;
                else
                    m_state = State::Data;
                break;
            case State::Option:
                m_state = State::Data;
                break;
            case State::Sub:
                if (c == 255)
                    m_state = State::SubIac;
                break;
            case State::SubIac:
                m_state = c == 240 ? State::Data : State::Sub;
                break;
            }
        }
        return strOut;
    }

  private:
    enum class State
    {
        Data,
        Command,
        Option,
        Sub,
        SubIac
    };
    State m_state = State::Data;
};

struct Client
{
    int nTelnetFd = -1;
    int nApiFd = -1;
    std::string strPeer;
    TelnetFilter filter;
    std::string strLineBuf, strToTelnet, strFromApi, strToApi;
    std::set<std::string> setPending; // numbers of requests that await their reply
    bool bDiscarding = false;         // the rest of an overlong line is dropped up to its end
    bool bClosing = false;
};

void SendReply(Client& io_client, std::string i_strText)
{
    if (i_strText.size() < 4 || i_strText.compare(i_strText.size() - 4, 4, kReplyEnd) != 0)
        i_strText += kReplyEnd;
    io_client.strToTelnet += i_strText;
}

void CloseApi(Client& io_client)
{
    if (io_client.nApiFd < 0)
        return;
    close(io_client.nApiFd);
    io_client.nApiFd = -1;
    io_client.strFromApi.clear();
    io_client.strToApi.clear();
    for (size_t i = 0; i < io_client.setPending.size(); ++i)
        SendReply(io_client, "control api connection lost");
    io_client.setPending.clear();
}

void ForwardLine(Client& io_client, const std::string& i_strLine)
{
    if (io_client.nApiFd < 0)
        io_client.nApiFd = ConnectApi();
    if (io_client.nApiFd < 0)
    {
        Log("control api not reachable for [%s]", i_strLine);
        SendReply(io_client, "control api not reachable");
        return;
    }
    std::string strSeq = std::to_string(++g_s64Seq);
    io_client.setPending.insert(strSeq);
    io_client.strToApi += kxtest::EncodeRequest(i_strLine, 0, g_s64Seq, 0);
}

void RefuseLongLine(Client& io_client)
{
    Log("line over 65536 bytes from %s dropped", io_client.strPeer);
    SendReply(io_client, "line too long");
}

// Command lines end with "\n"; carriage returns and NULs are dropped, empty lines ignored. A line over
// kMaxLine bytes is answered "line too long" once and the rest of it, up to its end, is dropped.
void ReadTelnet(Client& io_client)
{
    char buf[4096];
    ssize_t n = recv(io_client.nTelnetFd, buf, sizeof(buf), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0)
    {
        io_client.bClosing = true;
        return;
    }
    io_client.strLineBuf += io_client.filter.Feed(buf, static_cast<size_t>(n));
    size_t nEnd;
    while ((nEnd = io_client.strLineBuf.find('\n')) != std::string::npos)
    {
        std::string strLine;
        for (char c : io_client.strLineBuf.substr(0, nEnd))
            if (c != '\r' && c != '\0')
                strLine.push_back(c);
        io_client.strLineBuf.erase(0, nEnd + 1);
        if (io_client.bDiscarding)
            io_client.bDiscarding = false;
        else if (strLine.size() > kMaxLine)
            RefuseLongLine(io_client);
        else if (!strLine.empty())
            ForwardLine(io_client, strLine);
    }
    if (io_client.bDiscarding)
        io_client.strLineBuf.clear();
    else if (io_client.strLineBuf.size() > kMaxLine)
    {
        RefuseLongLine(io_client);
        io_client.strLineBuf.clear();
        io_client.bDiscarding = true;
    }
}

// Replies to this client's requests and events go to the client; replies to other API clients
// (the API server sends every reply to every connection) are dropped.
void ReadApi(Client& io_client)
{
    char buf[65536];
    ssize_t n = recv(io_client.nApiFd, buf, sizeof(buf), 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0)
    {
        Log("control api closed the connection of %s", io_client.strPeer);
        CloseApi(io_client);
        return;
    }
    io_client.strFromApi.append(buf, static_cast<size_t>(n));
    kxtest::ApiFrame reply;
    for (;;)
    {
        FrameCut cut = CutApiFrame(&io_client.strFromApi, &reply);
        if (cut == FrameCut::Partial)
            return;
        if (cut == FrameCut::Broken)
        {
            Log("unframed bytes from the control api, reconnecting for %s", io_client.strPeer);
            CloseApi(io_client);
            return;
        }
        // The first item of each tag counts, as in the reply layout.
        std::string strText = reply.Item(0x2001);
        if (io_client.setPending.erase(reply.Item(0x2003)) || strText.rfind("notify", 0) == 0)
            SendReply(io_client, strText);
    }
}

// Sends what the socket takes now; false on a broken connection.
bool Flush(int i_nFd, std::string& io_strOut)
{
    while (!io_strOut.empty())
    {
        ssize_t n = send(i_nFd, io_strOut.data(), io_strOut.size(), MSG_NOSIGNAL);
        if (n > 0)
            io_strOut.erase(0, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return n < 0 && errno == EAGAIN;
    }
    return true;
}

void Accept(int i_nListenFd, std::list<Client>& io_clients)
{
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    int fd = accept4(i_nListenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    char sz[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, sz, sizeof(sz));
    std::string strPeer = std::string(sz) + ":" + std::to_string(ntohs(addr.sin_port));
    if (io_clients.size() >= kMaxClients)
    {
        Log("too many clients, refusing %s", strPeer);
        close(fd);
        return;
    }
    int nOne = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne));
    Client client;
    client.nTelnetFd = fd;
    client.strPeer = strPeer;
    client.strToTelnet = kGreeting;
    client.nApiFd = ConnectApi();
    io_clients.push_back(std::move(client));
    Log("client %s connected", strPeer);
}

void Serve(const std::vector<int>& i_vecListeners)
{
    std::list<Client> clients;
    for (;;)
    {
        std::vector<pollfd> fds;
        for (int fd : i_vecListeners)
            fds.push_back({fd, POLLIN, 0});
        for (Client& c : clients)
        {
            fds.push_back(
                {c.nTelnetFd, static_cast<short>(POLLIN | (c.strToTelnet.empty() ? 0 : POLLOUT)), 0});
            fds.push_back({c.nApiFd, static_cast<short>(POLLIN | (c.strToApi.empty() ? 0 : POLLOUT)), 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
        {
            Log("poll: %s", std::strerror(errno));
            return;
        }
        size_t i = 0;
        for (; i < i_vecListeners.size(); ++i)
            if (fds[i].revents & POLLIN)
                Accept(fds[i].fd, clients);
        for (auto it = clients.begin(); it != clients.end() && i + 1 < fds.size(); i += 2)
        {
            Client& c = *it;
            // Entries past the clients of this round belong to clients accepted just now.
            if (fds[i].fd != c.nTelnetFd)
                break;
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
                ReadTelnet(c);
            if (c.nApiFd >= 0 && fds[i + 1].fd == c.nApiFd &&
                (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                ReadApi(c);
            if (c.nApiFd >= 0 && !Flush(c.nApiFd, c.strToApi))
                CloseApi(c);
            if (!Flush(c.nTelnetFd, c.strToTelnet) || c.strToTelnet.size() > kMaxPendingOut)
                c.bClosing = true;
            if (c.bClosing)
            {
                Log("client %s closed", c.strPeer);
                CloseApi(c);
                close(c.nTelnetFd);
                it = clients.erase(it);
            }
            else
                ++it;
        }
    }
}

void Usage(const char* i_pszProgram)
{
    std::printf("%s [options]\n", i_pszProgram);
    std::puts("    -p port   Telnet port on all interfaces, default 23 (0: none)");
    std::puts("    -l port   Telnet port on 127.0.0.1, default 23000 (0: none)");
    std::puts("    -h        show this help");
}
} // namespace

int main(int argc, char** argv)
{
    long lPublic = 23, lLocal = 23000;
    int nOpt;
    while ((nOpt = getopt(argc, argv, "hp:l:")) != -1)
    {
        if (nOpt == 'p')
            lPublic = std::strtol(optarg, nullptr, 10);
        else if (nOpt == 'l')
            lLocal = std::strtol(optarg, nullptr, 10);
        else
        {
            Usage(argv[0]);
            return nOpt == 'h' ? 0 : 1;
        }
    }
    if (lPublic < 0 || lPublic > 65535 || lLocal < 0 || lLocal > 65535 || optind != argc)
    {
        Usage(argv[0]);
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    LeakCheckOnSigterm();
    std::vector<int> vecListeners;
    if (lPublic > 0)
        vecListeners.push_back(Listen("0.0.0.0", static_cast<uint16_t>(lPublic)));
    if (lLocal > 0)
        vecListeners.push_back(Listen("127.0.0.1", static_cast<uint16_t>(lLocal)));
    if (vecListeners.empty())
    {
        Usage(argv[0]);
        return 1;
    }
    Serve(vecListeners);
    return 1;
}
