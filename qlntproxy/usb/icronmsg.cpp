// Icron USB-extender messages: message table, encoders, decoders, datagram decoder and sequence.
#include "icronmsg.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace
{
// Rows are indexed by E_IcronMsgType. Each row gives the category and command bytes written at
// header offsets 8 and 9, and the full message size. Encoders use that size as the buffer length,
// and IsWhole uses it as the minimum datagram length. Sizes are the 10-byte header plus the body;
// for example, the search reply is 22 = 10 + 6 MAC + 4 IP + 1 mode + 1 status.
const T_IcronMsgRow kIcronMsgTable[kIcronMsgTypeCount] = {
    {0, 0, 10},  // 0 search request
    {0, 1, 22},  // 1 search reply
    {3, 12, 10}, // 2 reset
    {3, 2, 16},  // 3 pair
    {3, 3, 16},  // 4 pair remove
    {3, 0, 10},  // 5 get pair information
    {3, 1, 17},  // 6 pair information
    {3, 7, 28},  // 7 static address
    {3, 8, 10},  // 8 static address acknowledged
    {3, 6, 16},  // 9 DHCP
    {3, 13, 10}, // 10 get USB information
    {3, 14, 80}, // 11 USB information
    {3, 17, 10}, // 12 remove all pairings
};

// Holds the last sequence handed out. It starts at 1, so the first NextIcronSeq call returns 2. It
// is atomic so that any thread may encode.
std::atomic<UInt32> s_u32IcronSeq{1};

// Returns the value of one hex digit in either case; -1 tells IcronMacToBytes to stop.
int HexDigit(char i_c)
{
    if (i_c >= '0' && i_c <= '9')
    {
        return i_c - '0';
    }
    if (i_c >= 'a' && i_c <= 'f')
    {
        return i_c - 'a' + 10;
    }
    if (i_c >= 'A' && i_c <= 'F')
    {
        return i_c - 'A' + 10;
    }
    return -1;
}

void WriteMac(UInt8*& io_pPos, const std::string& i_strMac)
{
    UInt8 au8Mac[6];
    IcronMacToBytes(i_strMac, au8Mac);
    memcpy(io_pPos, au8Mac, sizeof(au8Mac));
    io_pPos += sizeof(au8Mac);
}

std::string ReadMac(const UInt8*& io_pPos)
{
    UInt8 au8Mac[6];
    // Copies six bytes and moves past them; the caller must already have checked the datagram
    // length.
    ReadBytes(io_pPos, au8Mac, sizeof(au8Mac));
    return IcronMacToText(au8Mac);
}

// True when the datagram holds the whole message of the type.
bool IsWhole(int i_eType, UInt32 i_u32Len)
{
    // A type outside the table has a null row and counts as not whole.
    const T_IcronMsgRow* pRow = GetIcronMsgRow(i_eType);
    return pRow != nullptr && i_u32Len >= pRow->u32Size;
}
} // namespace

const T_IcronMsgRow* GetIcronMsgRow(int i_eType)
{
    if (i_eType < 0 || i_eType >= (int)kIcronMsgTypeCount)
    {
        return nullptr;
    }
    return &kIcronMsgTable[i_eType];
}

// ---- Byte functions --------------------------------------------------------------------------------

void WriteUInt32(UInt8*& io_pPos, UInt32 i_u32Value)
{
    // Writes the most significant byte first, so kIcronMagic goes out as 2F 03 F4 A2.
    io_pPos[0] = UInt8(i_u32Value >> 24);
    io_pPos[1] = UInt8(i_u32Value >> 16);
    io_pPos[2] = UInt8(i_u32Value >> 8);
    io_pPos[3] = UInt8(i_u32Value);
    io_pPos += 4;
}

void WriteUInt8(UInt8*& io_pPos, UInt8 i_u8Value)
{
    *io_pPos++ = i_u8Value;
}

UInt32 ReadUInt32(const UInt8*& io_pPos)
{
    // Uses the same byte order as WriteUInt32. There is no bounds check; callers check the length
    // first.
    UInt32 u32Value = (UInt32(io_pPos[0]) << 24) | (UInt32(io_pPos[1]) << 16) | (UInt32(io_pPos[2]) << 8) |
                      UInt32(io_pPos[3]);
    io_pPos += 4;
    return u32Value;
}

UInt16 ReadUInt16(const UInt8*& io_pPos)
{
    UInt16 u16Value = UInt16((UInt16(io_pPos[0]) << 8) | UInt16(io_pPos[1]));
    io_pPos += 2;
    return u16Value;
}

UInt8 ReadUInt8(const UInt8*& io_pPos)
{
    return *io_pPos++;
}

void ReadBytes(const UInt8*& io_pPos, UInt8* o_pDest, UInt32 i_u32Count)
{
    memcpy(o_pDest, io_pPos, i_u32Count);
    io_pPos += i_u32Count;
}

// ---- Sequence and MAC texts ------------------------------------------------------------------------

UInt32 NextIcronSeq()
{
    // If another thread changed the counter, compare_exchange_weak reloads u32Old with the current
    // value and the loop recomputes, so concurrent callers each get a distinct number. Wrap
    // example: from 999999998 the candidate 999999999 reaches kIcronSeqWrap and becomes 1.
    UInt32 u32Old = s_u32IcronSeq.load();
    UInt32 u32New;
    do
    {
        u32New = u32Old + 1;
        if (u32New >= kIcronSeqWrap)
        {
            u32New = 1;
        }
    } while (!s_u32IcronSeq.compare_exchange_weak(u32Old, u32New));
    return u32New;
}

void SetIcronSeq(UInt32 i_u32Value)
{
    s_u32IcronSeq.store(i_u32Value);
}

void IcronMacToBytes(const std::string& i_strMac, UInt8 o_au8Mac[6])
{
    memset(o_au8Mac, 0, 6);
    // Stops after six bytes or when fewer than two digits remain. For example, "ab12" fills 0xab
    // and 0x12 and leaves four bytes at the 0 set by the memset.
    for (size_t i = 0; i < 6 && 2 * i + 1 < i_strMac.size(); ++i)
    {
        int s32High = HexDigit(i_strMac[2 * i]);
        int s32Low = HexDigit(i_strMac[2 * i + 1]);
        if (s32High < 0 || s32Low < 0)
        {
            // A non-hex pair ends the conversion; this byte and all later ones stay 0.
            return;
        }
        o_au8Mac[i] = UInt8(s32High << 4 | s32Low);
    }
}

std::string IcronMacToText(const UInt8 i_au8Mac[6])
{
    // Twelve digits plus the terminating NUL.
    char szMac[13];
    snprintf(szMac, sizeof(szMac), "%02x%02x%02x%02x%02x%02x", i_au8Mac[0], i_au8Mac[1], i_au8Mac[2],
             i_au8Mac[3], i_au8Mac[4], i_au8Mac[5]);
    return szMac;
}

// ---- Messages --------------------------------------------------------------------------------------

bool CIcronMsg::Decode(const UInt8* /*i_pBuf*/, UInt32 /*i_u32Len*/)
{
    return true;
}

UInt8* CIcronMsg::EncodeHeader()
{
    // The buffer is made once with the size set by the subclass constructor and reused on later
    // calls; the destructor frees it.
    if (m_pBuf == nullptr)
    {
        m_pBuf = new UInt8[m_u32Len];
    }
    // Zeroing means any body bytes the subclass does not write go out as 0.
    memset(m_pBuf, 0, m_u32Len);
    // pRow is not checked, so m_eType must be a table type, as each constructor sets.
    const T_IcronMsgRow* pRow = GetIcronMsgRow(m_eType);
    UInt8* pPos = m_pBuf;
    WriteUInt32(pPos, kIcronMagic);
    // Each Encode call takes a fresh sequence, so encoding the same message twice sends two
    // different numbers.
    WriteUInt32(pPos, NextIcronSeq());
    WriteUInt8(pPos, pRow->u8Category);
    WriteUInt8(pPos, pRow->u8Command);
    return pPos;
}

bool CIcronMsgSearchReplay::Decode(const UInt8* i_pBuf, UInt32 i_u32Len)
{
    if (!IsWhole(kIcronMsgSearchReply, i_u32Len))
    {
        return false;
    }
    // The body starts after the 10-byte header: MAC at offset 10, IP at 16, mode at 20, status at
    // 21.
    const UInt8* pPos = i_pBuf + kIcronHeaderLen;
    m_strMac = ReadMac(pPos);
    m_u32Ip = ReadUInt32(pPos);
    m_s32Mode = ReadUInt8(pPos);
    m_s32Status = ReadUInt8(pPos);
    return true;
}

void CIcronMsgPair::Encode()
{
    UInt8* pPos = EncodeHeader();
    WriteMac(pPos, m_strPairMac);
}

void CIcronMsgPairRemove::Encode()
{
    UInt8* pPos = EncodeHeader();
    WriteMac(pPos, m_strPairMac);
}

bool CIcronMsgGetUSBPairInfo::Decode(const UInt8* i_pBuf, UInt32 i_u32Len)
{
    if (!IsWhole(kIcronMsgPairInfoReply, i_u32Len))
    {
        return false;
    }
    const UInt8* pPos = i_pBuf + kIcronHeaderLen;
    m_s32PairStatus = ReadUInt8(pPos);
    m_strPairMac = ReadMac(pPos);
    // An all-zero partner MAC is stored as empty text, which the header describes as an extender
    // without a partner.
    if (m_strPairMac == "000000000000")
    {
        m_strPairMac.clear();
    }
    return true;
}

void CIcronMsgStaticIP::Encode()
{
    UInt8* pPos = EncodeHeader();
    WriteMac(pPos, m_strMac);
    WriteUInt32(pPos, m_u32Ip);
    WriteUInt32(pPos, m_u32Mask);
    WriteUInt32(pPos, m_u32Gateway);
}

bool CIcronMsgStaticIP::Decode(const UInt8* /*i_pBuf*/, UInt32 i_u32Len)
{
    // Nothing is read from the acknowledgement; only its length is checked against the table size
    // 10.
    return IsWhole(kIcronMsgStaticIPReply, i_u32Len);
}

void CIcronMsgDHCPIP::Encode()
{
    UInt8* pPos = EncodeHeader();
    WriteMac(pPos, m_strMac);
}

bool CIcronMsgGetUSBInfo::Decode(const UInt8* i_pBuf, UInt32 i_u32Len)
{
    if (!IsWhole(kIcronMsgUSBInfoReply, i_u32Len))
    {
        return false;
    }
    // Layout traced: mode at 14, one byte skipped at 15, first MAC at 16, two bytes skipped at 22,
    // seven MACs from 24 to 65, two bytes skipped at 66, then IP at 68, mask at 72 and gateway at
    // 76. This ends at 80, the table size.
    const UInt8* pPos = i_pBuf + kIcronHeaderLen + 4; // four single bytes not used
    m_s32Mode = ReadUInt8(pPos);                      // offset 14
    ReadUInt8(pPos);
    m_astrMac[0] = ReadMac(pPos); // offset 16
    ReadUInt16(pPos);
    for (UInt32 i = 1; i < kMacCount; ++i)
    {
        m_astrMac[i] = ReadMac(pPos); // offsets 24 to 60
    }
    ReadUInt16(pPos);
    m_u32Ip = ReadUInt32(pPos); // offset 68
    m_u32Mask = ReadUInt32(pPos);
    m_u32Gateway = ReadUInt32(pPos);
    return true;
}

// ---- Factory and datagram decoder ------------------------------------------------------------------

int GetIcronMsgType(UInt8 i_u8Category, UInt8 i_u8Command)
{
    // Linear search where the first matching row wins; returns -1 when no row matches.
    for (UInt32 i = 0; i < kIcronMsgTypeCount; ++i)
    {
        if (kIcronMsgTable[i].u8Category == i_u8Category && kIcronMsgTable[i].u8Command == i_u8Command)
        {
            return (int)i;
        }
    }
    return kIcronMsgNone;
}

CIcronMsg* CreateIcronMsg(UInt8 i_u8Category, UInt8 i_u8Command)
{
    // Only the four reply types get an object. A received search (category 0, command 0) or any
    // request yields null. Except for the search reply, the created objects keep their request
    // type in m_eType, so replies are told apart by m_eRspType.
    switch (GetIcronMsgType(i_u8Category, i_u8Command))
    {
    case kIcronMsgSearchReply:
        return new CIcronMsgSearchReplay();
    case kIcronMsgPairInfoReply:
        return new CIcronMsgGetUSBPairInfo();
    case kIcronMsgStaticIPReply:
        return new CIcronMsgStaticIP();
    case kIcronMsgUSBInfoReply:
        return new CIcronMsgGetUSBInfo();
    default:
        return nullptr;
    }
}

CIcronMsg* DecodeIcronMsg(const UInt8* i_pBuf, UInt32 i_u32Len)
{
    // The whole header must be present before any field is read.
    if (i_pBuf == nullptr || i_u32Len < kIcronHeaderLen)
    {
        return nullptr;
    }
    const UInt8* pPos = i_pBuf;
    if (ReadUInt32(pPos) != kIcronMagic)
    {
        return nullptr;
    }
    // The sequence is skipped and not compared with any sent message.
    ReadUInt32(pPos); // sequence
    UInt8 u8Category = ReadUInt8(pPos);
    UInt8 u8Command = ReadUInt8(pPos);
    CIcronMsg* pMsg = CreateIcronMsg(u8Category, u8Command);
    if (pMsg == nullptr)
    {
        return nullptr;
    }
    // The length is checked before Decode reads the body. On failure the message is deleted, so
    // the caller gets null and owns nothing.
    if (!IsWhole(GetIcronMsgType(u8Category, u8Command), i_u32Len) || !pMsg->Decode(i_pBuf, i_u32Len))
    {
        delete pMsg;
        return nullptr;
    }
    return pMsg;
}
