// Feedback relay: joins the multicast group on which legacy devices send their feedback (serial,
// infrared, CEC, video and sink reports) and relays every datagram unchanged to castorserver's report
// channel, 127.0.0.1:7070, keeping the membership alive with IGMP reports.
#ifndef KXCMD_FEEDBACKTASK_H
#define KXCMD_FEEDBACKTASK_H

#include "OSHeaders.h"
#include "Task.h"
#include "TimeoutTask.h"
#include "UDPSocket.h"
#include "igmpreporter.h"

#include <string>

#define KXCMD_FEEDBACK_GROUP "226.2.0.0"
#define KXCMD_FEEDBACK_PORT "10000"

// The feedback group and port of kxcmdserver.xml (IPADDR/ip, IPADDR/port): 0, or the XML error / -1
// when the file cannot be read or a key is missing.
SInt32 GetMulticastAddr(std::string* o_pstrIp, std::string* o_pstrPort);
// The first dotted number lies in 224..239.
bool IsMulticastIp(const std::string& i_strIp);
// At most 15 characters, four dot-separated decimal fields of 0..255 (runs of dots count as one).
bool IsValidIp(const std::string& i_strIp);
// One or more decimal digits and nothing else.
bool IsDigits(const std::string& i_strText);

class CFeedBackTask : public Task
{
  public:
    enum : UInt32
    {
        kRejoinEvent = 0x100, // leave the group and join it again with the current configuration
        kMaxDatagram = 5120,
    };
    CFeedBackTask();
    ~CFeedBackTask() override;
    SInt64 Run() override;

    // Rejoins on the task's own thread, so no other thread touches its socket.
    void Restart() { Signal(kRejoinEvent); }

  private:
    Bool16 GetLocalIp(const std::string& i_strIf);
    void JoinGroup();
    void LeaveGroup();
    void ProcessRead();
    void Forward(const char* i_pData, UInt32 i_u32Len);
    void ReleaseSocket();

    UDPSocket* m_pSocket;
    std::string m_strLocalIp;
    CIgmpReporter m_igmpReporter;
    TimeoutTask m_timeoutTask; // the IGMP report interval
};

#endif
