// The front panel stand-in: a keypad with six character lights on a serial line, written from the
// panel's line protocol ("K"/"I" key reports and "P" ready answers out; "P n" heartbeats and
// "L name c" / "B name c" / "L name #" light lines in, every line ended by "\r\n"). A socat pty pair
// is the serial line: the agent opens one end, the panel the other.
#ifndef KXTEST_FAKEPANEL_H
#define KXTEST_FAKEPANEL_H

#include "kxtest.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kxtest
{
// A linked pair of pseudo-terminals made by socat; the two paths are links to the ends.
class PtyLink
{
  public:
    PtyLink(const std::string& i_strAgentEnd, const std::string& i_strPanelEnd);
    bool Ok() const { return m_bOk; }
    const std::string& AgentEnd() const { return m_strAgentEnd; }
    const std::string& PanelEnd() const { return m_strPanelEnd; }
    void Stop() { m_proc.reset(); }

  private:
    std::string m_strAgentEnd, m_strPanelEnd;
    std::unique_ptr<Process> m_proc;
    bool m_bOk = false;
};

class FakePanel
{
  public:
    struct Line
    {
        int64_t s64Ms;       // steady clock, milliseconds
        std::string strText; // without "\r\n"
    };
    struct Light
    {
        char chMode = 'L'; // 'L' on or off, 'B' blinking
        char chChar = '#'; // '#' off
    };

    // Opens the panel's end in raw mode and starts reading.
    explicit FakePanel(const std::string& i_strPath);
    ~FakePanel();
    FakePanel(const FakePanel&) = delete;
    FakePanel& operator=(const FakePanel&) = delete;
    bool Ok() const { return m_nFd >= 0; }

    // Answers each heartbeat with "P\r\n" (the default) or stays silent.
    // Once it returns, no answer to a line read before is still to be written.
    void AnswerHeartbeats(bool i_bAnswer)
    {
        std::lock_guard<std::mutex> lock(m_mtxAnswer);
        m_bAnswer = i_bAnswer;
    }
    bool SendRaw(const std::string& i_strBytes);
    // One key report ("K code" for keypad 1, "I code" for keypad 2), or, with a hold time, one every
    // interval until the hold time has passed (returns when done).
    void Press(const std::string& i_strCode, Ms i_Hold = Ms(0), Ms i_Every = Ms(50), char i_chKeypad = 'K');

    std::vector<Line> Lines();
    size_t LineCount();
    // Waits for a line equal to the text among the lines from index i_uFrom on; its index or -1.
    long WaitLine(const std::string& i_strText, Ms i_Timeout, size_t i_uFrom = 0);
    // The lights by name, as the light lines left them.
    std::map<std::string, Light> Lights();
    // "a:8 b:# c:B1 ..." in name order: the character, "B" in front when blinking.
    std::string LightsText();

  private:
    void Read();
    void HandleLine(const std::string& i_strLine);

    int m_nFd = -1;
    std::atomic<bool> m_bAnswer{true};
    std::atomic<bool> m_bStop{false};
    std::mutex m_mtx;
    std::mutex m_mtxWrite;
    std::mutex m_mtxAnswer; // a line is recorded and answered under it
    std::condition_variable m_cv;
    std::vector<Line> m_vecLines;
    std::map<std::string, Light> m_mapLights;
    std::thread m_reader;
};

int64_t SteadyMs();
} // namespace kxtest

#endif
