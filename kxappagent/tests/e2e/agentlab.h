// The agent's lab: the delivered configuration, a socat serial line with the simulated panel on
// its far end, the front-end stand-in on 127.0.0.1:23000 and the real kxappagent.
#ifndef AGENTLAB_H
#define AGENTLAB_H

#include "fakefrontend.h"
#include "fakepanel.h"
#include "kxtest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace agentlab
{
using namespace kxtest;

const char* const kAgentEnd = "/tmp/panel-agent";
const char* const kPanelEnd = "/tmp/panel-sim";
const char* const kLogFile = "/tmp/kxappagent.log";
const uint16_t kPanelPort = 23023;
const char* const kLights = "abcdef";
// An empty entry: every light blinks '-'.
const char* const kClear = "a:B- b:B- c:B- d:B- e:B- f:B-";

// Lines every light shows in order: "B a -", "B b -", ...
inline std::vector<std::string> AllLights(const std::string& i_strMode, char i_ch)
{
    std::vector<std::string> vec;
    for (const char* p = kLights; *p; ++p)
        vec.push_back(i_strMode + " " + std::string(1, *p) + " " + std::string(1, i_ch));
    return vec;
}

// Raises this process's descriptor limit (the agent inherits it) for the wanted connections and
// returns how many the limit allows.
inline int ConnectionsAllowed(int i_nWanted)
{
    const rlim_t kSpare = 200;
    rlimit stLimit{};
    if (getrlimit(RLIMIT_NOFILE, &stLimit) != 0)
        return 0;
    const rlim_t want = rlim_t(i_nWanted) + kSpare;
    if (stLimit.rlim_cur < want)
    {
        stLimit.rlim_cur = want;
        // The tests run as root, which may raise the hard limit too.
        stLimit.rlim_max = std::max(stLimit.rlim_max, want);
        if (setrlimit(RLIMIT_NOFILE, &stLimit) != 0)
        {
            getrlimit(RLIMIT_NOFILE, &stLimit);
            stLimit.rlim_cur = std::min(want, stLimit.rlim_max);
            setrlimit(RLIMIT_NOFILE, &stLimit);
        }
        getrlimit(RLIMIT_NOFILE, &stLimit);
    }
    return stLimit.rlim_cur > kSpare ? int(std::min<rlim_t>(rlim_t(i_nWanted), stLimit.rlim_cur - kSpare))
                                     : 0;
}

// A non-blocking connection to the agent's port on 127.0.0.1 from the given loopback address (any
// of 127.0.0.0/8: the agent tells clients apart by address); -1 when it could not be made within 5 s.
inline int ConnectPanelPort(const char* i_pszFrom = "127.0.0.1")
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kPanelPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool bOk = inet_pton(AF_INET, i_pszFrom, &from.sin_addr) == 1 &&
               bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) == 0;
    if (bOk && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
    {
        pollfd pfd{fd, POLLOUT, 0};
        int nErr = errno;
        socklen_t len = sizeof(nErr);
        bOk = nErr == EINPROGRESS && poll(&pfd, 1, int(Scaled(Ms(5000)).count())) == 1 &&
              getsockopt(fd, SOL_SOCKET, SO_ERROR, &nErr, &len) == 0 && nErr == 0;
    }
    if (!bOk)
    {
        close(fd);
        return -1;
    }
    return fd;
}

// The connection was closed by the agent (reset or end of stream); the panel lines it sent before
// are read past.
inline bool ClosedByPeer(int i_fd)
{
    char aBuf[4096];
    for (;;)
    {
        ssize_t n = recv(i_fd, aBuf, sizeof(aBuf), MSG_DONTWAIT);
        if (n <= 0)
            return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
}

// Sends all of the bytes on a non-blocking connection within the time; false when it was closed or
// the time ran out.
inline bool SendAll(int i_fd, const std::string& i_strData, Ms i_Timeout)
{
    size_t uSent = 0;
    const auto tmEnd = std::chrono::steady_clock::now() + Scaled(i_Timeout);
    while (uSent < i_strData.size() && std::chrono::steady_clock::now() < tmEnd)
    {
        ssize_t n =
            send(i_fd, i_strData.data() + uSent, i_strData.size() - uSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0)
            uSent += size_t(n);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        else
        {
            pollfd pfd{i_fd, POLLOUT, 0};
            poll(&pfd, 1, 100);
        }
    }
    return uSent == i_strData.size();
}

// True when every byte sent to the agent's port has been read by the agent: in this network
// namespace, no client of the port has bytes queued to send and no connection of the agent has bytes
// not yet read.
inline bool PanelPortDrained()
{
    std::istringstream in(ReadFile("/proc/net/tcp"));
    std::string strLine;
    std::getline(in, strLine); // the head
    char szPort[8];
    std::snprintf(szPort, sizeof(szPort), ":%04X", unsigned(kPanelPort));
    while (std::getline(in, strLine))
    {
        // sl local_address rem_address st tx_queue:rx_queue ...
        std::istringstream fields(strLine);
        std::string strSl, strLocal, strRemote, strState, strQueues;
        fields >> strSl >> strLocal >> strRemote >> strState >> strQueues;
        if (strState != "01" || strQueues.size() != 17)
            continue;
        const bool bAgent = strLocal.find(szPort) != std::string::npos;
        const bool bClient = strRemote.find(szPort) != std::string::npos;
        if ((bAgent && strQueues.substr(9) != "00000000") ||
            (bClient && strQueues.substr(0, 8) != "00000000"))
            return false;
    }
    return true;
}

inline FakeFrontEnd::Options FrontOptions()
{
    FakeFrontEnd::Options options;
    options.u16Port = 23000;
    return options;
}

class AgentTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InstallDefaultConfig();
        m_link = std::make_unique<PtyLink>(kAgentEnd, kPanelEnd);
        ASSERT_TRUE(m_link->Ok()) << "socat did not make the serial line";
        m_panel = std::make_unique<FakePanel>(kPanelEnd);
        ASSERT_TRUE(m_panel->Ok());
    }
    void TearDown() override
    {
        if (HasFailure())
        {
            std::string strLog = Log();
            for (char& ch : strLog)
                if (ch == '\0')
                    ch = '@';
            std::string strPanel;
            if (m_panel)
                for (const auto& line : m_panel->Lines())
                    strPanel += line.strText + " | ";
            std::cerr << "agent output:\n"
                      << (m_agent ? m_agent->Output() : "") << "\nagent log (end):\n"
                      << (strLog.size() > 6000 ? strLog.substr(strLog.size() - 6000) : strLog)
                      << "\npanel lines: " << strPanel.substr(0, 4000) << std::endl;
        }
        m_agent.reset();
        m_panel.reset();
        m_link.reset();
    }

    void StartAgent(std::vector<std::string> i_args = {"-d", kAgentEnd})
    {
        i_args.insert(i_args.begin(), KXAPPAGENT_PATH);
        m_agent = Start(i_args);
        ASSERT_TRUE(m_agent != nullptr);
    }

    std::string Log() { return ReadFile(kLogFile); }
    // The six lights as the panel shows them, e.g. kClear.
    bool WaitLights(const std::string& i_strLights, Ms i_Timeout)
    {
        return WaitFor([&] { return m_panel->LightsText() == i_strLights; }, i_Timeout);
    }
    bool WaitLog(const std::string& i_strText, Ms i_Timeout)
    {
        return WaitFor([&] { return Log().find(i_strText) != std::string::npos; }, i_Timeout);
    }
    size_t CountLog(const std::string& i_strText)
    {
        std::string strLog = Log();
        size_t n = 0;
        for (size_t pos = 0; (pos = strLog.find(i_strText, pos)) != std::string::npos;
             pos += i_strText.size())
            ++n;
        return n;
    }

    // Waits for the lines in this order among the panel's lines from index i_uFrom on; returns the
    // index after the last one, or 0 when they did not all come.
    size_t WaitSequence(const std::vector<std::string>& i_vecLines, Ms i_Timeout, size_t i_uFrom = 0)
    {
        size_t uAt = i_uFrom;
        for (const std::string& strLine : i_vecLines)
        {
            long n = m_panel->WaitLine(strLine, i_Timeout, uAt);
            if (n < 0)
            {
                ADD_FAILURE() << "panel never got \"" << strLine << "\"";
                return 0;
            }
            uAt = static_cast<size_t>(n) + 1;
        }
        return uAt;
    }

    // The index of the n-th line (from 1) equal to the text, from index i_uFrom on; -1 on time-out.
    long WaitNth(const std::string& i_strText, int i_nNth, Ms i_Timeout, size_t i_uFrom = 0)
    {
        long nAt = static_cast<long>(i_uFrom) - 1;
        for (int i = 0; i < i_nNth && nAt >= -1; ++i)
            nAt = m_panel->WaitLine(i_strText, i_Timeout, static_cast<size_t>(nAt + 1));
        return nAt;
    }

    // From start-up to the locked panel: heartbeat answered, then the running light's four sweeps;
    // each sweep's end turns f off, and so does the lock step after the last.
    void WaitLocked()
    {
        ASSERT_GE(m_panel->WaitLine("P 0", Ms(10000)), 0);
        ASSERT_GE(WaitNth("L f #", 4, Ms(20000)), 0);
        std::this_thread::sleep_for(Ms(200));
    }

    // Holds a key for 2.5 s, reports every 30 ms, until the lights show the text (at most five
    // times: on a busy machine a late report can end a hold early, which the agent rightly counts
    // as a release).
    bool Hold(const std::string& i_strCode, const std::string& i_strLights)
    {
        for (int i = 0; i < 5; ++i)
        {
            m_panel->Press(i_strCode, Ms(2500), Ms(30));
            // Past the release: a hold broken by a late report ends with a click (an enter on an
            // empty entry, which only clears it again).
            std::this_thread::sleep_for(Ms(400));
            if (WaitLights(i_strLights, Ms(2000)))
                return true;
        }
        return false;
    }

    // A long enter unlocks: all six blink '-'.
    void Unlock() { ASSERT_TRUE(Hold("11", kClear)) << m_panel->LightsText(); }

    // A long P clears the entry.
    void LongReset() { ASSERT_TRUE(Hold("12", kClear)) << m_panel->LightsText(); }

    // Types the code, one report per key, 250 ms apart so that a repeated key is released first.
    void Type(const std::string& i_strCode)
    {
        static const std::map<char, std::string> s_mapCodes = {
            {'0', "20"}, {'1', "21"}, {'2', "22"}, {'3', "23"}, {'4', "24"}, {'5', "25"},
            {'6', "26"}, {'7', "27"}, {'8', "28"}, {'9', "29"}, {'P', "12"}};
        for (char ch : i_strCode)
        {
            m_panel->Press(s_mapCodes.at(ch));
            std::this_thread::sleep_for(Ms(250));
        }
    }

    void Enter()
    {
        m_panel->Press("11");
        std::this_thread::sleep_for(Ms(250)); // past the release of the enter key
    }

    std::unique_ptr<PtyLink> m_link;
    std::unique_ptr<FakePanel> m_panel;
    std::unique_ptr<Process> m_agent;
};
} // namespace agentlab

#endif
