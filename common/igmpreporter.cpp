// IGMPv2 membership report: IPv4 header (TTL 1, protocol 2, no options) and report, both checksummed,
// sent on a raw socket whose IP header this code supplies.
#include "igmpreporter.h"

#include "SocketUtils.h"
#include "kxlog.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Internet checksum (RFC 1071) over an even number of bytes.
UInt16 InetChecksum(const unsigned char* i_pData, size_t i_nLen)
{
    // Each byte pair is added as one big-endian 16-bit word into a 32-bit sum; carries above bit
    // 15 are folded back in afterwards.
    UInt32 u32Sum = 0;
    for (size_t i = 0; i + 1 < i_nLen; i += 2)
    {
        u32Sum += UInt32(i_pData[i] << 8 | i_pData[i + 1]);
    }
    // Folding repeats because one fold can carry again: 0x1FFFF becomes 0xFFFF + 1 = 0x10000, then
    // 0x0000 + 1 = 0x0001.
    while (u32Sum >> 16)
    {
        u32Sum = (u32Sum & 0xFFFF) + (u32Sum >> 16);
    }
    return UInt16(~u32Sum);
}

void Put16(unsigned char* o_p, UInt16 i_u16)
{
    o_p[0] = UInt8(i_u16 >> 8);
    o_p[1] = UInt8(i_u16);
}

void Put32(unsigned char* o_p, UInt32 i_u32)
{
    Put16(o_p, UInt16(i_u32 >> 16));
    Put16(o_p + 2, UInt16(i_u32));
}

void BuildReport(UInt32 i_u32Src, UInt32 i_u32Group, unsigned char* o_pPacket)
{
    // Zeroing leaves the type of service, flags, fragment offset, maximum response time and both
    // checksum fields at 0, and each checksum below is computed while its own field is still 0.
    memset(o_pPacket, 0, IGMP_REPORT_LEN);
    o_pPacket[0] = 0x45; // IPv4, 5 words, no options
    Put16(o_pPacket + 2, IGMP_REPORT_LEN);
    // The identification is drawn once per Init, so every Send repeats the same packet with the
    // same id.
    Put16(o_pPacket + 4, UInt16(random()));
    o_pPacket[8] = 1; // stays on the local link
    o_pPacket[9] = IPPROTO_IGMP;
    Put32(o_pPacket + 12, i_u32Src);
    Put32(o_pPacket + 16, i_u32Group);
    o_pPacket[20] = 0x16; // IGMPv2 membership report
    // Group address field of the report (bytes 24 to 27), after type, maximum response time and
    // checksum.
    Put32(o_pPacket + 24, i_u32Group);
    // The two checksums cover separate ranges (report bytes 20 to 27, header bytes 0 to 19), so
    // neither includes the other.
    Put16(o_pPacket + 22, InetChecksum(o_pPacket + 20, 8));
    Put16(o_pPacket + 10, InetChecksum(o_pPacket, 20));
}
} // namespace

CIgmpReporter::~CIgmpReporter()
{
    Close();
}

void CIgmpReporter::Close()
{
    if (m_s32Socket >= 0)
    {
        close(m_s32Socket);
        m_s32Socket = -1;
    }
}

void CIgmpReporter::Init(UInt32 i_u32SrcAddr, UInt32 i_u32GroupAddr)
{
    // Closing first means a later Init with a non-multicast group, or a failed socket, leaves
    // nothing to send rather than the old report.
    Close();
    if (!SocketUtils::IsMulticastIPAddr(i_u32GroupAddr))
    {
        return;
    }
    // With IPPROTO_RAW the kernel expects the IP header in the data, which is why BuildReport
    // writes one.
    m_s32Socket = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (m_s32Socket < 0)
    {
        LOG_WARN("igmp raw socket failed: %s", strerror(errno));
        return;
    }
    // The group is kept only once the socket is open; Send uses it as the destination.
    m_u32GroupAddr = i_u32GroupAddr;
    BuildReport(i_u32SrcAddr, i_u32GroupAddr, m_au8Packet);
}

void CIgmpReporter::Send()
{
    if (m_s32Socket < 0)
    {
        return;
    }
    struct sockaddr_in stTo;
    memset(&stTo, 0, sizeof(stTo));
    stTo.sin_family = AF_INET;
    // The stored group is in host order and is converted for the socket address; raw IP has no
    // port.
    stTo.sin_addr.s_addr = htonl(m_u32GroupAddr);
    stTo.sin_port = 0;
    (void)sendto(m_s32Socket, m_au8Packet, IGMP_REPORT_LEN, 0, reinterpret_cast<struct sockaddr*>(&stTo),
                 sizeof(stTo));
}

SInt64 CIgmpReporter::GetReportInterval()
{
    const char* pszValue = getenv("KX_IGMP_INTERVAL");
    if (pszValue == nullptr)
    {
        return 60000;
    }
    // No end pointer is checked: "45s" reads as 45 and "abc" as 0.
    long lValue = strtol(pszValue, nullptr, 10); // read like atoi, without its overflow
    if (lValue == 0)
    {
        return 0;
    }
    if (lValue >= 30)
    {
        // Clamped before the jitter is taken: 60 gives (60 - 0..9) * 1000, so 51000 to 60000 ms.
        SInt64 s64Secs = lValue > INT_MAX ? INT_MAX : lValue;
        return (s64Secs - random() % 10) * 1000;
    }
    return 60000;
}
