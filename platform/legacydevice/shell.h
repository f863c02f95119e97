// The simulated device's Telnet shell: login ("login:" / optional "Password:"), then the "/ # " prompt,
// one script line at a time answered from the canned table. Pure byte logic; the caller owns the socket.
#ifndef LEGACYDEVICE_SHELL_H
#define LEGACYDEVICE_SHELL_H

#include "canned.h"

#include <cstdint>
#include <functional>
#include <string>

namespace legacydevice
{
struct ShellConfig
{
    bool bNoLogin = false;        // RQ74S style: 12 negotiation bytes, then the prompt at once
    std::string strUser = "root"; // the login name the shell accepts
    std::string strPassword;      // asked for only when not empty
    std::string strLoginPrompt = "login: ";
};

class ShellSession
{
  public:
    using Recorder = std::function<void(const std::string&)>;

    ShellSession(const ShellConfig& i_config, CannedTable& io_table, const DeviceFacts& i_facts,
                 Recorder i_fnRecord);

    // Bytes the device sends as soon as the connection is up.
    std::string Greeting() const;
    // Takes received bytes; returns the bytes to send now.
    std::string Feed(const std::string& i_strData, int64_t i_s64NowMs);
    // Returns the held answer once its delay has passed (and answers lines that waited behind it).
    std::string Poll(int64_t i_s64NowMs);
    // When a held answer is due, or -1.
    int64_t NextDueMs() const { return m_s64DueMs; }
    bool WantsClose() const { return m_eState == State::Closed; }

  private:
    enum class State
    {
        User,
        Password,
        Shell,
        Hung,
        Closed
    };

    std::string ProcessLines(int64_t i_s64NowMs);
    std::string RunScript(const std::string& i_strLine, int64_t i_s64NowMs);

    ShellConfig m_config;
    CannedTable& m_table;
    DeviceFacts m_facts;
    Recorder m_fnRecord;
    State m_eState;
    std::string m_strInput;
    std::string m_strHeld; // answer waiting for its delay
    int64_t m_s64DueMs = -1;
};

// "\n" -> "\r\n", as the device's terminal does.
std::string ToCrLf(const std::string& i_str);
} // namespace legacydevice

#endif
