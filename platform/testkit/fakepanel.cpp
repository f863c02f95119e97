// The front panel stand-in and its socat serial line.
#include "fakepanel.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <termios.h>
#include <unistd.h>

namespace kxtest
{
int64_t SteadyMs()
{
    return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

PtyLink::PtyLink(const std::string& i_strAgentEnd, const std::string& i_strPanelEnd)
    : m_strAgentEnd(i_strAgentEnd), m_strPanelEnd(i_strPanelEnd)
{
    // socat joins two raw pseudo-terminals and makes each path a link to one of them; the link is
    // ready only once both paths exist.
    m_proc = Start({"socat", "pty,raw,echo=0,link=" + i_strAgentEnd, "pty,raw,echo=0,link=" + i_strPanelEnd});
    m_bOk =
        m_proc && WaitFor([&] { return FileExists(i_strAgentEnd) && FileExists(i_strPanelEnd); }, Ms(5000));
}

FakePanel::FakePanel(const std::string& i_strPath)
{
    // O_NOCTTY keeps the terminal from becoming the controlling one; on failure m_nFd stays
    // negative and no reader thread starts.
    m_nFd = open(i_strPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_nFd < 0)
        return;
    struct termios t;
    if (tcgetattr(m_nFd, &t) == 0)
    {
        cfmakeraw(&t);
        tcsetattr(m_nFd, TCSANOW, &t);
    }
    m_reader = std::thread([this] { Read(); });
}

FakePanel::~FakePanel()
{
    // The reader checks m_bStop at least every 50 ms; the fd is closed only after the join, so the
    // reader never reads a closed descriptor.
    m_bStop = true;
    if (m_reader.joinable())
        m_reader.join();
    if (m_nFd >= 0)
        close(m_nFd);
}

bool FakePanel::SendRaw(const std::string& i_strBytes)
{
    // m_mtxWrite keeps Press lines and the "P" answers of the reader thread from interleaving on
    // the line.
    std::lock_guard<std::mutex> lock(m_mtxWrite);
    size_t uDone = 0;
    // Up to 500 tries with 2 ms pauses on EAGAIN, EINTR or a zero write, about one second; false
    // when not all bytes went out.
    for (int nTries = 0; uDone < i_strBytes.size() && nTries < 500; ++nTries)
    {
        ssize_t n = write(m_nFd, i_strBytes.data() + uDone, i_strBytes.size() - uDone);
        if (n > 0)
            uDone += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else
            usleep(2000);
    }
    return uDone == i_strBytes.size();
}

void FakePanel::Press(const std::string& i_strCode, Ms i_Hold, Ms i_Every, char i_chKeypad)
{
    const std::string strLine = std::string(1, i_chKeypad) + " " + i_strCode + "\r\n";
    const int64_t s64End = SteadyMs() + i_Hold.count();
    for (;;)
    {
        SendRaw(strLine);
        // The line is re-sent every i_Every while the next send would still fall within i_Hold:
        // hold 1000 ms and every 300 ms send at 0, 300, 600 and 900 ms; hold 0 sends once.
        if (SteadyMs() + i_Every.count() > s64End)
            return;
        std::this_thread::sleep_for(i_Every);
    }
}

std::vector<FakePanel::Line> FakePanel::Lines()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_vecLines;
}

size_t FakePanel::LineCount()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_vecLines.size();
}

long FakePanel::WaitLine(const std::string& i_strText, Ms i_Timeout, size_t i_uFrom)
{
    std::unique_lock<std::mutex> lock(m_mtx);
    long nFound = -1;
    m_cv.wait_for(lock, KitWait(i_Timeout).Timeout(),
                  [&]
                  {
                      // The search starts at i_uFrom, so passing LineCount() taken earlier waits
                      // only for lines that arrive later; the result is the first matching index,
                      // or -1 on timeout.
                      for (size_t i = i_uFrom; i < m_vecLines.size(); ++i)
                          if (m_vecLines[i].strText == i_strText)
                          {
                              nFound = static_cast<long>(i);
                              return true;
                          }
                      return false;
                  });
    return nFound;
}

std::map<std::string, FakePanel::Light> FakePanel::Lights()
{
    std::lock_guard<std::mutex> lock(m_mtx);
    return m_mapLights;
}

std::string FakePanel::LightsText()
{
    std::ostringstream out;
    for (const auto& light : Lights())
        out << (out.tellp() > 0 ? " " : "") << light.first << ":" << (light.second.chMode == 'B' ? "B" : "")
            << light.second.chChar;
    return out.str();
}

void FakePanel::Read()
{
    std::string strBuf;
    while (!m_bStop)
    {
        pollfd pfd{m_nFd, POLLIN, 0};
        if (poll(&pfd, 1, 50) <= 0)
            continue;
        char buf[4096];
        ssize_t n = read(m_nFd, buf, sizeof(buf));
        if (n <= 0)
        {
            // The other end is gone (socat stopped): nothing more will come.
            if (n == 0 || (errno != EAGAIN && errno != EINTR))
                std::this_thread::sleep_for(Ms(20));
            continue;
        }
        strBuf.append(buf, static_cast<size_t>(n));
        // A line without its "\r\n" yet stays in strBuf until a later read completes it.
        for (size_t pos; (pos = strBuf.find("\r\n")) != std::string::npos;)
        {
            std::string strLine = strBuf.substr(0, pos);
            strBuf.erase(0, pos + 2);
            HandleLine(strLine);
        }
    }
}

void FakePanel::HandleLine(const std::string& i_strLine)
{
    std::istringstream in(i_strLine);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    // m_mtxAnswer is held over both recording the line and sending its answer.
    std::lock_guard<std::mutex> objAnswer(m_mtxAnswer);
    {
        std::lock_guard<std::mutex> lock(m_mtx);
        m_vecLines.push_back({SteadyMs(), i_strLine});
        // Only three words with "L" or "B" first and a single-character third update a light;
        // every line is recorded either way.
        if (words.size() == 3 && (words[0] == "L" || words[0] == "B") && words[2].size() == 1)
            m_mapLights[words[1]] = Light{words[0][0], words[2][0]};
        m_cv.notify_all();
    }
    if (!words.empty() && words[0] == "P" && m_bAnswer)
        SendRaw("P\r\n");
}
} // namespace kxtest
