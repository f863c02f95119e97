// The panel's outgoing lines: one line to the serial line and to every client of the Telnet port,
// and the heartbeat that calls the panel after start-up.
#ifndef MSGAGENT_H
#define MSGAGENT_H

#include "OSHeaders.h"

#include <string>

class CMsgAgent
{
  public:
    // The text goes out unchanged; callers include the "\r\n".
    static void SendMsg(const std::string& i_strText);
};

// Every light and heartbeat line is built in a 64-byte area.
std::string FormatPanelLine(const char* i_pszFormat, ...) __attribute__((format(printf, 1, 2)));

struct T_PanelHeartbeat
{
    SInt64 m_s64LastSent = 0;
    UInt32 m_u32Counter = 0;

    // "P <counter>\r\n"; the counter then goes up by one.
    std::string BuildMsg();
    // Sends a heartbeat when more than 999 ms passed since the last one.
    void Tick();
};

#endif
