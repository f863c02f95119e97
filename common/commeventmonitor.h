// Listener for the devices' status reports on a UDP group and port (legacy work mode): opens, binds
// and joins step by step, retrying every second, hands each datagram to a callback and sends its own
// IGMP membership reports for the group.
#ifndef COMMEVENTMONITOR_H
#define COMMEVENTMONITOR_H

#include "OSHeaders.h"
#include "Task.h"
#include "TimeoutTask.h"
#include "UDPSocket.h"
#include "igmpreporter.h"

#include <string>

// Receives each datagram, zero-terminated after its length.
typedef void (*CommEventCallback)(char* i_pData, int i_s32Len);

class CCommEventMonitorTask : public Task
{
  public:
    enum E_SocketState
    {
        SOCKET_STATE_INIT = 0,
        SOCKET_STATE_OPENED = 1,
        SOCKET_STATE_BOUND = 2,
        SOCKET_STATE_RECEIVING = 3,
        SOCKET_STATE_KILLED = 4,
    };
    enum : UInt32
    {
        kMaxDatagram = 4096,
        kRetryMs = 1000,
    };

    // Starts itself: the task runs on the library's task threads from now on.
    CCommEventMonitorTask(CommEventCallback i_pfnCallback, const char* i_pszGroup, UInt16 i_u16Port);
    ~CCommEventMonitorTask() override;

    // Ends the task (it is deleted by the library).
    void Kill() { Signal(kKillEvent); }
    SInt64 Run() override;

  private:
    void SetUp();
    void ReadDatagram();

    UDPSocket m_objSocket;
    CIgmpReporter m_objIgmpReporter;
    TimeoutTask m_objTimeout;
    CommEventCallback m_pfnCallback;
    std::string m_strGroup;
    UInt16 m_u16Port;
    E_SocketState m_eSocketState;
};

#endif
