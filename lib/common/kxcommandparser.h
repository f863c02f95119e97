// Device report messages of the report channel: a 24-byte big-endian header (Length, Id, Sequence,
// Version, SrcNo1, SrcNo2) and a body of length-prefixed strings and byte fields, parsed into one
// typed report record per message.
#ifndef KXCOMMANDPARSER_H
#define KXCOMMANDPARSER_H

#include "OSHeaders.h"

#include <string>

// The report kind: the header's Id.
typedef UInt32 CommandID;
enum : UInt32
{
    CMDID_VIDEO_STATUS = 0x1002,
    CMDID_SINK_STATUS = 0x1003,
    CMDID_DEVICE_LIST = 0x1A01,
    CMDID_SERIAL_INFO = 0x2001,
    CMDID_IR_INFO = 0x2003,
    CMDID_CEC_INFO = 0x2005,
};

// Result of the parser.
typedef SInt32 Cmd_Error;
enum : SInt32
{
    CMD_ERR_NONE = 0,
    CMD_ERR_SHORT = 1,          // the message ends before a field that must follow
    CMD_ERR_BAD_STRING_LEN = 7, // a string's length word is below 4
    CMD_ERR_NO_HEADER = 8,      // 23 bytes or fewer
    CMD_ERR_UNKNOWN_ID = 10,    // none of the known report kinds
};

enum : UInt32
{
    CMD_HEADER_LEN = 24,
};

struct T_CommandHeader
{
    UInt32 Length = 0;
    UInt32 Id = 0;
    UInt32 Sequence = 0;
    UInt32 Version = 0;
    SInt32 SrcNo1 = -1;
    SInt32 SrcNo2 = -1;
};

// Text members hold exactly the bytes of their string fields (zero bytes included).
struct T_SerialInfo
{
    T_CommandHeader Header;
    std::string DeviceName;
    SInt8 ContentType = 0; // 0 ascii, 1 hex
    std::string Content;
};

struct T_DeviceListReport
{
    T_CommandHeader Header;
    std::string Content;
};

struct T_VideoStatusReport
{
    T_CommandHeader Header;
    std::string DeviceName;
    SInt8 Status = 0; // 0 video lost, 1 video found
    std::string PeerName;
};

struct T_SinkStatusReport
{
    T_CommandHeader Header;
    std::string DeviceName;
    SInt8 Status = 0; // 0 sink lost, 1 sink found
};

struct T_IRInfo
{
    T_CommandHeader Header;
    std::string DeviceName;
    std::string Content;
};

struct T_CECInfo
{
    T_CommandHeader Header;
    std::string DeviceName;
    std::string Content;
};

// The parsed record of one message: after a successful Parse exactly the pointer of the message's Id
// is set, and the caller owns (and deletes) that record. Destroying this frees nothing.
struct T_CommandParams
{
    T_SerialInfo* pSerialInfo = nullptr;
    T_DeviceListReport* pDeviceListReport = nullptr;
    T_VideoStatusReport* pVideoStatusReport = nullptr;
    T_SinkStatusReport* pSinkStatusReport = nullptr;
    T_IRInfo* pIRInfo = nullptr;
    T_CECInfo* pCECInfo = nullptr;
};

class CKxCommandParser
{
  public:
    // Parses one whole datagram. Sets *o_pCommandID to the header's Id whenever the datagram holds more
    // than 23 bytes; on success sets the one record pointer of that Id. On failure no record is left.
    static Cmd_Error Parse(const char* i_pCommandBuffPtr, SInt32 i_s32CommandLen, CommandID* o_pCommandID,
                           T_CommandParams* o_pCommandStruct);

    // Reads the six header words at io_pPos; moves io_pPos past them only when i_bAdvance is true.
    static Cmd_Error ParseCommandHeader(const char*& io_pPos, SInt32 i_s32Len, T_CommandHeader* o_pHeader,
                                        Bool16 i_bAdvance);

    // Each parses a whole message, header included, into the record.
    static Cmd_Error ParseSerialInfo(const char* i_pBuff, SInt32 i_s32Len, T_SerialInfo* o_pInfo);
    static Cmd_Error ParseDeviceListReport(const char* i_pBuff, SInt32 i_s32Len,
                                           T_DeviceListReport* o_pReport);
    static Cmd_Error ParseVideoStatusReport(const char* i_pBuff, SInt32 i_s32Len,
                                            T_VideoStatusReport* o_pReport);
    static Cmd_Error ParseSinkStatusReport(const char* i_pBuff, SInt32 i_s32Len,
                                           T_SinkStatusReport* o_pReport);
    static Cmd_Error ParseIRInfo(const char* i_pBuff, SInt32 i_s32Len, T_IRInfo* o_pInfo);
    static Cmd_Error ParseCECInfo(const char* i_pBuff, SInt32 i_s32Len, T_CECInfo* o_pInfo);
};

#endif
