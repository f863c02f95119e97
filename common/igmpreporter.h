// IGMPv2 membership reports for one multicast group, built by hand (IPv4 header included) and sent
// on a raw socket, so that switches keep forwarding the group to this host.
#ifndef IGMPREPORTER_H
#define IGMPREPORTER_H

#include "OSHeaders.h"

enum : UInt32
{
    IGMP_REPORT_LEN = 28,
};

class CIgmpReporter
{
  public:
    CIgmpReporter() = default;
    ~CIgmpReporter();
    CIgmpReporter(const CIgmpReporter&) = delete;
    CIgmpReporter& operator=(const CIgmpReporter&) = delete;

    // Closes any open socket; for a multicast group opens the raw socket and builds the report from
    // the source address (host order) to the group (host order). Nothing is prepared otherwise, or
    // when the raw socket cannot be opened.
    void Init(UInt32 i_u32SrcAddr, UInt32 i_u32GroupAddr);
    // Sends the report to the group; nothing without a socket.
    void Send();
    void Close();
    bool IsOpen() const { return m_s32Socket >= 0; }

    // Milliseconds until the next report, from the environment variable KX_IGMP_INTERVAL (seconds):
    // unset, 1 to 29 or negative give 60000; 0 or a value that is not a number gives 0 (no reports);
    // 30 or more gives the value minus 0 to 9 seconds, drawn anew on each call.
    static SInt64 GetReportInterval();

  private:
    SInt32 m_s32Socket = -1;
    UInt32 m_u32GroupAddr = 0;
    unsigned char m_au8Packet[64] = {0};
};

#endif
