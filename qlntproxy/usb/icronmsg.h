// Messages of the Icron USB extenders (UDP port 6137): the 10-byte big-endian header, the message
// table, the message classes with their encoders and decoders, and the datagram decoder.
#ifndef ICRONMSG_H
#define ICRONMSG_H

#include "OSHeaders.h"

#include <string>

enum : UInt32
{
    kIcronMagic = 0x2F03F4A2,
    kIcronHeaderLen = 10,
    kIcronMsgTypeCount = 13,
    kIcronSeqWrap = 999999999, // never sent: the sequence after 999999998 is 1
};

enum : UInt16
{
    kIcronPort = 6137,
};

// The message types: rows of the message table.
enum E_IcronMsgType
{
    kIcronMsgNone = -1,
    kIcronMsgSearch = 0,
    kIcronMsgSearchReply = 1,
    kIcronMsgReset = 2,
    kIcronMsgPair = 3,
    kIcronMsgPairRemove = 4,
    kIcronMsgGetPairInfo = 5,
    kIcronMsgPairInfoReply = 6,
    kIcronMsgStaticIP = 7,
    kIcronMsgStaticIPReply = 8,
    kIcronMsgDHCPIP = 9,
    kIcronMsgGetUSBInfo = 10,
    kIcronMsgUSBInfoReply = 11,
    kIcronMsgPairRemoveAll = 12,
};

// One row of the message table: category, command and the message's size in bytes.
struct T_IcronMsgRow
{
    UInt8 u8Category;
    UInt8 u8Command;
    UInt32 u32Size;
};

// The row of a type; null outside 0..12.
const T_IcronMsgRow* GetIcronMsgRow(int i_eType);

class CIcronMsg
{
  public:
    CIcronMsg() : m_eType(kIcronMsgNone), m_eRspType(kIcronMsgNone), m_pBuf(nullptr), m_u32Len(0) {}
    virtual ~CIcronMsg() { delete[] m_pBuf; }
    CIcronMsg(const CIcronMsg&) = delete;
    CIcronMsg& operator=(const CIcronMsg&) = delete;

    // Reads a received datagram from its first byte into the fields. The replies return false for a
    // datagram shorter than their size; the base and the requests read nothing and return true.
    virtual bool Decode(const UInt8* i_pBuf, UInt32 i_u32Len);
    // Writes the message into m_pBuf (made on the first call, reused after), m_u32Len bytes.
    virtual void Encode() {}

    int m_eType;
    int m_eRspType;
    UInt8* m_pBuf;
    UInt32 m_u32Len;

  protected:
    // Makes the buffer when needed and writes the header of m_eType; returns the body's start.
    UInt8* EncodeHeader();
};

class CIcronMsgSearchReplay : public CIcronMsg
{
  public:
    CIcronMsgSearchReplay() { m_eType = kIcronMsgSearchReply; }
    bool Decode(const UInt8* i_pBuf, UInt32 i_u32Len) override;

    std::string m_strMac;
    UInt32 m_u32Ip = 0; // host order
    int m_s32Mode = 0;
    int m_s32Status = 0;
};

class CIcronMsgReset : public CIcronMsg
{
  public:
    CIcronMsgReset()
    {
        m_eType = kIcronMsgReset;
        m_u32Len = 10;
    }
    void Encode() override { EncodeHeader(); }
};

class CIcronMsgPair : public CIcronMsg
{
  public:
    CIcronMsgPair()
    {
        m_eType = kIcronMsgPair;
        m_u32Len = 16;
    }
    void Encode() override;

    std::string m_strPairMac;
};

class CIcronMsgPairRemove : public CIcronMsg
{
  public:
    CIcronMsgPairRemove()
    {
        m_eType = kIcronMsgPairRemove;
        m_u32Len = 16;
    }
    void Encode() override;

    std::string m_strPairMac;
};

class CIcronMsgGetUSBPairInfo : public CIcronMsg
{
  public:
    CIcronMsgGetUSBPairInfo()
    {
        m_eType = kIcronMsgGetPairInfo;
        m_eRspType = kIcronMsgPairInfoReply;
        m_u32Len = 10;
    }
    void Encode() override { EncodeHeader(); }
    bool Decode(const UInt8* i_pBuf, UInt32 i_u32Len) override;

    int m_s32PairStatus = 0;
    std::string m_strPairMac; // "" when the extender has no partner
};

class CIcronMsgStaticIP : public CIcronMsg
{
  public:
    CIcronMsgStaticIP()
    {
        m_eType = kIcronMsgStaticIP;
        m_eRspType = kIcronMsgStaticIPReply;
        m_u32Len = 28;
    }
    void Encode() override;
    bool Decode(const UInt8* i_pBuf, UInt32 i_u32Len) override;

    std::string m_strMac;
    UInt32 m_u32Ip = 0; // host order, as the mask and the gateway
    UInt32 m_u32Mask = 0;
    UInt32 m_u32Gateway = 0;
};

class CIcronMsgDHCPIP : public CIcronMsg
{
  public:
    CIcronMsgDHCPIP()
    {
        m_eType = kIcronMsgDHCPIP;
        m_u32Len = 16;
    }
    void Encode() override;

    std::string m_strMac;
};

class CIcronMsgGetUSBInfo : public CIcronMsg
{
  public:
    enum : UInt32
    {
        kMacCount = 8,
    };

    CIcronMsgGetUSBInfo()
    {
        m_eType = kIcronMsgGetUSBInfo;
        m_eRspType = kIcronMsgUSBInfoReply;
        m_u32Len = 10;
    }
    void Encode() override { EncodeHeader(); }
    bool Decode(const UInt8* i_pBuf, UInt32 i_u32Len) override;

    int m_s32Mode = 0;
    std::string m_astrMac[kMacCount];
    UInt32 m_u32Ip = 0; // host order, as the mask and the gateway
    UInt32 m_u32Mask = 0;
    UInt32 m_u32Gateway = 0;
};

class CIcronMsgPairRemoveAll : public CIcronMsg
{
  public:
    CIcronMsgPairRemoveAll()
    {
        m_eType = kIcronMsgPairRemoveAll;
        m_u32Len = 10;
    }
    void Encode() override { EncodeHeader(); }
};

// The first type with the category and command; -1 when there is none.
int GetIcronMsgType(UInt8 i_u8Category, UInt8 i_u8Command);
// A new message for a received reply (types 1, 6, 8, 11); null for any other type.
CIcronMsg* CreateIcronMsg(UInt8 i_u8Category, UInt8 i_u8Command);
// A new decoded message, owned by the caller; null when the datagram is not a known, whole reply.
CIcronMsg* DecodeIcronMsg(const UInt8* i_pBuf, UInt32 i_u32Len);

// Big-endian byte functions on a moving position.
void WriteUInt32(UInt8*& io_pPos, UInt32 i_u32Value);
void WriteUInt8(UInt8*& io_pPos, UInt8 i_u8Value);
UInt32 ReadUInt32(const UInt8*& io_pPos);
UInt16 ReadUInt16(const UInt8*& io_pPos);
UInt8 ReadUInt8(const UInt8*& io_pPos);
void ReadBytes(const UInt8*& io_pPos, UInt8* o_pDest, UInt32 i_u32Count);

// The sequence of the next message: 2 first, then 3, 4, ..., 999999998, 1, 2, ...; any thread.
UInt32 NextIcronSeq();
// Sets the counter (tests: the sequence after it is the next value of the series).
void SetIcronSeq(UInt32 i_u32Value);

// MAC text (12 hex digits) to 6 bytes, stopping at the first pair that is not hex (the rest 0).
void IcronMacToBytes(const std::string& i_strMac, UInt8 o_au8Mac[6]);
// 6 bytes to 12 lower-case hex digits.
std::string IcronMacToText(const UInt8 i_au8Mac[6]);

#endif
