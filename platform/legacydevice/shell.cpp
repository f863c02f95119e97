// The simulated device's Telnet shell: login, prompt and script answers.
#include "shell.h"

namespace legacydevice
{
namespace
{
// Printed after the banner, after every answer, and right after the greeting when no login is
// asked.
const char kPrompt[] = "/ # ";
// IAC WILL ECHO, IAC WILL SGA, IAC DO TTYPE, IAC DO NAWS: 12 bytes, as the devices open a session.
const char kNegotiation[] = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18\xff\xfd\x1f";
// Sent once a login succeeds; sessions without login never print it.
const char kBanner[] = "\r\n\r\nBusyBox v1.22.1 built-in shell (ash)\r\n\r\n";
} // namespace

// Example: "a\nb\n" becomes "a\r\nb\r\n".
std::string ToCrLf(const std::string& i_str)
{
    std::string strOut;
    for (char c : i_str)
    {
        if (c == '\n')
        {
            strOut += '\r';
        }
        strOut += c;
    }
    return strOut;
}

// A no-login session starts directly in the Shell state.
ShellSession::ShellSession(const ShellConfig& i_config, CannedTable& io_table, const DeviceFacts& i_facts,
                           Recorder i_fnRecord)
    : m_config(i_config), m_table(io_table), m_facts(i_facts), m_fnRecord(std::move(i_fnRecord)),
      m_eState(i_config.bNoLogin ? State::Shell : State::User)
{
}

std::string ShellSession::Greeting() const
{
    // The explicit length leaves out the literal's terminating zero byte.
    std::string strOut(kNegotiation, sizeof(kNegotiation) - 1);
    if (m_config.bNoLogin)
    {
        return strOut + "\r\n" + kPrompt;
    }
    // The prompt is preceded by the host name, e.g. "TQ31-001122334455 login: ".
    return strOut + "\r\n" + m_facts.strName + " " + m_config.strLoginPrompt;
}

// Bytes are buffered until a '\n' arrives, so a line split across several receives is answered
// only once complete.
std::string ShellSession::Feed(const std::string& i_strData, int64_t i_s64NowMs)
{
    m_strInput += i_strData;
    return ProcessLines(i_s64NowMs);
}

std::string ShellSession::Poll(int64_t i_s64NowMs)
{
    // Nothing is sent before the due time, nor when no answer is held.
    if (m_s64DueMs < 0 || i_s64NowMs < m_s64DueMs)
    {
        return "";
    }
    std::string strOut = m_strHeld;
    m_strHeld.clear();
    m_s64DueMs = -1;
    // Lines that arrived during the delay are answered now, and may hold a new delayed answer.
    return strOut + ProcessLines(i_s64NowMs);
}

std::string ShellSession::ProcessLines(int64_t i_s64NowMs)
{
    std::string strOut;
    size_t nl;
    // Stops while an answer is held, leaving later lines buffered in m_strInput so answers keep
    // their order; also stops once the session is Closed.
    while (m_s64DueMs < 0 && m_eState != State::Closed && (nl = m_strInput.find('\n')) != std::string::npos)
    {
        std::string strLine = m_strInput.substr(0, nl);
        m_strInput.erase(0, nl + 1);
        // Drops the '\r' of a CRLF line end so the text matches the login names and the table.
        if (!strLine.empty() && strLine.back() == '\r')
        {
            strLine.pop_back();
        }
        switch (m_eState)
        {
        case State::User:
            strOut += strLine + "\r\n";
            // When a password is configured, the name typed is not compared and any name leads to
            // the password question.
            if (!m_config.strPassword.empty())
            {
                m_eState = State::Password;
                strOut += "Password: ";
            }
            else if (strLine == m_config.strUser)
            {
                m_eState = State::Shell;
                strOut += std::string(kBanner) + kPrompt;
            }
            else
            {
                strOut += "\r\nLogin incorrect\r\n" + m_facts.strName + " " + m_config.strLoginPrompt;
            }
            break;
        case State::Password:
            // The password is not echoed, as on a terminal.
            strOut += "\r\n";
            if (strLine == m_config.strPassword)
            {
                m_eState = State::Shell;
                strOut += std::string(kBanner) + kPrompt;
            }
            else
            {
                // A wrong password returns to the name question, not to the password.
                m_eState = State::User;
                strOut += "\r\nLogin incorrect\r\n" + m_facts.strName + " " + m_config.strLoginPrompt;
            }
            break;
        case State::Shell:
            strOut += RunScript(strLine, i_s64NowMs);
            break;
        // A Hung session consumes and discards every further line without answering.
        case State::Hung:
        case State::Closed:
            break;
        }
    }
    return strOut;
}

std::string ShellSession::RunScript(const std::string& i_strLine, int64_t i_s64NowMs)
{
    // The line is recorded before it is run, so scripts that hang or close are recorded too.
    if (m_fnRecord)
    {
        m_fnRecord(i_strLine);
    }
    std::string strEcho = i_strLine + "\r\n";
    Answer answer = m_table.Run(i_strLine, m_facts);
    // The echo is still returned, and the caller closes the connection after sending it through
    // WantsClose.
    if (answer.bClose)
    {
        m_eState = State::Closed;
        return strEcho;
    }
    if (answer.bHang)
    {
        m_eState = State::Hung;
        return strEcho;
    }
    std::string strRest = ToCrLf(answer.strOutput) + kPrompt;
    // A delayed answer is held together with its prompt, and NextDueMs then makes the main loop
    // wake up in time to send it.
    if (answer.nDelayMs > 0)
    {
        m_strHeld = strRest;
        m_s64DueMs = i_s64NowMs + answer.nDelayMs;
        return strEcho;
    }
    return strEcho + strRest;
}
} // namespace legacydevice
