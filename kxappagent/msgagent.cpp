// The panel's outgoing lines and the heartbeat.
#include "msgagent.h"

#include "OS.h"
#include "kxlog.h"
#include "telnetlistener.h"
#include "uartchannel.h"

#include <cstdarg>
#include <cstdio>

void CMsgAgent::SendMsg(const std::string& i_strText)
{
    LOG_INFO("CMsgAgent send msg <%s>.", i_strText.c_str());
    // The serial channel may not exist yet; the line still goes to every Telnet client.
    CUartChannel* pChannel = g_pUartChannel.load();
    if (pChannel != nullptr)
    {
        pChannel->Send(i_strText.data(), (UInt32)i_strText.size());
    }
    BroadcastPanelMsg(i_strText);
}

std::string FormatPanelLine(const char* i_pszFormat, ...)
{
    // Longer lines are cut to 63 characters plus the terminating NUL.
    char szLine[64];
    va_list va;
    va_start(va, i_pszFormat);
    vsnprintf(szLine, sizeof(szLine), i_pszFormat, va);
    va_end(va);
    return szLine;
}

std::string T_PanelHeartbeat::BuildMsg()
{
    return FormatPanelLine("%s %u%s", "P", m_u32Counter++, "\r\n");
}

void T_PanelHeartbeat::Tick()
{
    SInt64 s64Now = OS::Milliseconds();
    // A heartbeat goes out only once at least 1000 ms have passed. Because the last-sent time
    // starts at 0, the first tick sends at once.
    if (s64Now - m_s64LastSent <= 999)
    {
        return;
    }
    m_s64LastSent = OS::Milliseconds();
    CMsgAgent::SendMsg(BuildMsg());
}
