// The Telnet client of the front end (127.0.0.1:23000): a thread that keeps the connection open,
// reconnects every 100 ms while it is down, drains and drops the front end's replies, and sends
// the panel's command lines.
#ifndef PROBECLIENTTHREAD_H
#define PROBECLIENTTHREAD_H

#include "LimitedLine.h"
#include "OSHeaders.h"
#include "OSMutex.h"
#include "OSThread.h"

class CTelCliThread : public OSThread
{
  public:
    enum : SInt32
    {
        kSendFailed = 10000,
        kConnectFailed = 10001,
    };
    enum : UInt32
    {
        kRecvBufSize = 65536,
        kSockRcvBuf = 5242880,
        kMaxSendWaits = 201, // waits of 10 ms for a full socket buffer; the next one gives up
    };

    // The process's one client (never destroyed).
    static CTelCliThread& Instance();

    CTelCliThread();
    ~CTelCliThread() override;

    int Set(const char* i_pszLocalIp, UInt16 i_u16LocalPort, const char* i_pszRemoteIp,
            UInt16 i_u16RemotePort);
    int Connect();
    void Close();
    // 0 when all bytes were sent, 10000 otherwise (the command is then lost).
    int SendMsg(const char* i_pData, UInt32 i_u32Length);
    void Entry() override;

  private:
    // A descriptor select() cannot watch was refused (under m_mtx).
    void LogRefused(int i_s32Fd);

    UInt32 m_u32LocalAddr;
    UInt16 m_u16LocalPort;
    UInt32 m_u32RemoteAddr;
    UInt16 m_u16RemotePort;
    OSMutex m_mtx; // the descriptor, the broken flag and the refusal line
    Bool16 m_bBroken;
    int m_s32Fd;
    char* m_pRecvBuf;
    Bool16 m_bConfigured;
    LimitedLine m_refusedLine; // under m_mtx
};

#endif
