// Report channel task (pool 3): receives device report messages on a UDP address and port, one datagram
// per read event, and hands each one that parses to the report handler.
#ifndef COMMSERVERTASK_H
#define COMMSERVERTASK_H

#include "KXIHSecTimeoutTask.h"
#include "KXIHTask.h"
#include "KXIHUDPSocket.h"
#include "OSHeaders.h"

#include <string>

class CCommServerTask : public KXIHTask<3>
{
  public:
    enum : UInt32
    {
        kRecvBufLen = 0x8000,
        kRetrySec = 2,
    };

    CCommServerTask();
    ~CCommServerTask() override;

    // Binds the address and port and starts receiving; a failed bind is retried every 2 seconds (and
    // true returned). False only when the receive buffer size cannot be set.
    bool Initialize(const std::string& i_strAddr, UInt16 i_u16Port);
    // Ends the task; the framework deletes it.
    void Stop() { Signal(kKillEvent); }
    SInt64 Run() override;

  private:
    bool TryBind();
    bool StartRecv();
    void RecvMsg();
    // Device lists come only from kxcmdserver: on the loopback channel, from 127.0.0.1.
    bool AcceptsDeviceList(UInt32 i_u32SrcAddr) const;

    KXIHUDPSocket<3> m_objSocket;
    KXIHSecTimeoutTask<3>* m_pRetryTimer;
    std::string m_strAddr;
    UInt16 m_u16Port;
    char m_achRecvBuf[kRecvBufLen];
};

#endif
