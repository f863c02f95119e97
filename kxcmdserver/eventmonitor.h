// Event monitor: listens on UDP 127.0.0.1:7844 for "restartmulticast", which makes the feedback relay
// leave its group and join again with the current configuration; it also creates the feedback relay.
#ifndef KXCMD_EVENTMONITOR_H
#define KXCMD_EVENTMONITOR_H

#include "OSHeaders.h"
#include "Task.h"
#include "TimeoutTask.h"
#include "UDPSocket.h"

#include <string>

#define KXCMD_MONITOR_ADDR "127.0.0.1"
#define KXCMD_MONITOR_PORT 7844

class CFeedBackTask;

class CEventMonitorTask : public Task
{
  public:
    enum E_SocketState
    {
        SOCKET_STATE_INIT = 0,
        SOCKET_STATE_OPENED = 1,
        SOCKET_STATE_BOUND = 3,
        SOCKET_STATE_STOPPED = 4,
    };
    enum : UInt32
    {
        kMaxDatagram = 4096,
        kRetryMs = 1000,
    };
    CEventMonitorTask(const std::string& i_strAddr, UInt16 i_u16Port);
    ~CEventMonitorTask() override;
    SInt64 Run() override;

  private:
    void BindSocket();
    void ProcessRead();

    UDPSocket m_socket;
    TimeoutTask m_timeoutTask; // retries the bind
    std::string m_strAddr;
    UInt16 m_u16Port;
    E_SocketState m_eSocketState;
    CFeedBackTask* m_pFeedBackTask; // lives as long as the process
};

#endif
