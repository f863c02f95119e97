// Parser of the device report messages: header words, length-prefixed strings and byte fields, every
// length checked against the bytes received.
#include "kxcommandparser.h"

#include "MyAssert.h"
#include "byteorder.h"

#include <initializer_list>
#include <memory>

namespace
{
// The unread part of a message body.
struct T_BodyReader
{
    // pPos is the next unread byte and u32Left the bytes from there to the end of the datagram;
    // each read moves pPos by exactly what it takes from u32Left.
    const char* pPos;
    UInt32 u32Left;

    // A string is a big-endian length word that counts its own four bytes, then the text: a word
    // of 9 gives 5 text bytes and consumes 9 bytes in all.
    Cmd_Error ReadString(std::string& o_strText)
    {
        // Four bytes are needed for the length word itself.
        if (u32Left <= 3)
        {
            return CMD_ERR_SHORT;
        }
        UInt32 u32Len = GetBE32(pPos);
        pPos += 4;
        u32Left -= 4;
        // A word below 4 cannot even cover itself, so the parse ends here; pPos has already moved,
        // but the reader is not used again.
        if (u32Len <= 3)
        {
            return CMD_ERR_BAD_STRING_LEN;
        }
        UInt32 u32Text = u32Len - 4;
        // Compares against the text alone, as the four word bytes are already taken from u32Left.
        if (u32Left < u32Text)
        {
            return CMD_ERR_SHORT;
        }
        // Copies by count, so zero bytes inside the text are kept.
        o_strText.assign(pPos, u32Text);
        pPos += u32Text;
        u32Left -= u32Text;
        return CMD_ERR_NONE;
    }

    Cmd_Error ReadByte(SInt8& o_s8Value)
    {
        if (u32Left == 0)
        {
            return CMD_ERR_SHORT;
        }
        o_s8Value = SInt8(*pPos);
        ++pPos;
        --u32Left;
        return CMD_ERR_NONE;
    }
};

// One field of a body: a length-prefixed string or a single byte.
struct T_Field
{
    // Exactly one pointer is set, by the Field overloads; ParseBody reads a string when pstrText
    // is set and a byte otherwise.
    std::string* pstrText;
    SInt8* ps8Byte;
};
// The overload is chosen by the member's type, so a record's field list reads in wire order.
T_Field Field(std::string& o_strText)
{
    return T_Field{&o_strText, nullptr};
}
T_Field Field(SInt8& o_s8Value)
{
    return T_Field{nullptr, &o_s8Value};
}

// Reads the header of a whole message into the record's header, then the body's fields in order; the
// first field that does not fit ends the parse with its error.
Cmd_Error ParseBody(const char* i_pBuff, SInt32 i_s32Len, T_CommandHeader* o_pHeader,
                    std::initializer_list<T_Field> i_lstFields)
{
    const char* pPos = i_pBuff;
    // Advancing moves pPos to the first body byte.
    Cmd_Error eErr = CKxCommandParser::ParseCommandHeader(pPos, i_s32Len, o_pHeader, true);
    // The body's bounds come from the bytes received, not from the header's Length word. When the
    // header is short, the loop stops before any read, so this value is never used.
    T_BodyReader stBody{pPos, UInt32(i_s32Len) - CMD_HEADER_LEN};
    // Fields are read in list order; bytes left after the last field are ignored.
    for (const T_Field& stField : i_lstFields)
    {
        // With no fields, the header's result is returned as it is.
        if (eErr != CMD_ERR_NONE)
        {
            break;
        }
        eErr = stField.pstrText != nullptr ? stBody.ReadString(*stField.pstrText)
                                           : stBody.ReadByte(*stField.ps8Byte);
    }
    return eErr;
}

// Creates the record of the Id, parses the datagram into it and hands it to the caller's slot only on
// success.
template <typename T_Record>
Cmd_Error ParseInto(Cmd_Error (*i_pfnParse)(const char*, SInt32, T_Record*), const char* i_pBuff,
                    SInt32 i_s32Len, T_Record** o_ppRecord)
{
    // If parsing fails, unique_ptr deletes the partly filled record and the caller's slot is left
    // untouched.
    std::unique_ptr<T_Record> pRecord(new T_Record());
    Cmd_Error eErr = i_pfnParse(i_pBuff, i_s32Len, pRecord.get());
    if (eErr == CMD_ERR_NONE)
    {
        *o_ppRecord = pRecord.release();
    }
    return eErr;
}
} // namespace

Cmd_Error CKxCommandParser::Parse(const char* i_pCommandBuffPtr, SInt32 i_s32CommandLen,
                                  CommandID* o_pCommandID, T_CommandParams* o_pCommandStruct)
{
    KX_ASSERT(i_pCommandBuffPtr != nullptr && o_pCommandID != nullptr && o_pCommandStruct != nullptr);
    // At most 23 bytes: no whole header.
    if (i_s32CommandLen <= SInt32(CMD_HEADER_LEN) - 1)
    {
        return CMD_ERR_NO_HEADER;
    }
    T_CommandHeader stHeader;
    const char* pPos = i_pCommandBuffPtr;
    // Reads the header only to learn the Id. It cannot fail, since it is given exactly 24 bytes,
    // and pPos stays put. Each typed parser below reads the header again from the start into its
    // record.
    ParseCommandHeader(pPos, CMD_HEADER_LEN, &stHeader, false);
    *o_pCommandID = stHeader.Id;
    // *o_pCommandID is already set, so an unknown Id is still reported to the caller.
    switch (stHeader.Id)
    {
    case CMDID_SERIAL_INFO:
        return ParseInto(&ParseSerialInfo, i_pCommandBuffPtr, i_s32CommandLen,
                         &o_pCommandStruct->pSerialInfo);
    case CMDID_DEVICE_LIST:
        return ParseInto(&ParseDeviceListReport, i_pCommandBuffPtr, i_s32CommandLen,
                         &o_pCommandStruct->pDeviceListReport);
    case CMDID_VIDEO_STATUS:
        return ParseInto(&ParseVideoStatusReport, i_pCommandBuffPtr, i_s32CommandLen,
                         &o_pCommandStruct->pVideoStatusReport);
    case CMDID_SINK_STATUS:
        return ParseInto(&ParseSinkStatusReport, i_pCommandBuffPtr, i_s32CommandLen,
                         &o_pCommandStruct->pSinkStatusReport);
    case CMDID_IR_INFO:
        return ParseInto(&ParseIRInfo, i_pCommandBuffPtr, i_s32CommandLen, &o_pCommandStruct->pIRInfo);
    case CMDID_CEC_INFO:
        return ParseInto(&ParseCECInfo, i_pCommandBuffPtr, i_s32CommandLen, &o_pCommandStruct->pCECInfo);
    default:
        return CMD_ERR_UNKNOWN_ID;
    }
}

Cmd_Error CKxCommandParser::ParseCommandHeader(const char*& io_pPos, SInt32 i_s32Len,
                                               T_CommandHeader* o_pHeader, Bool16 i_bAdvance)
{
    KX_ASSERT(io_pPos != nullptr && i_s32Len >= 0 && o_pHeader != nullptr);
    if (UInt32(i_s32Len) < CMD_HEADER_LEN)
    {
        return CMD_ERR_SHORT;
    }
    // Six words at offsets 0, 4, 8, 12, 16 and 20.
    o_pHeader->Length = GetBE32(io_pPos);
    o_pHeader->Id = GetBE32(io_pPos + 4);
    o_pHeader->Sequence = GetBE32(io_pPos + 8);
    o_pHeader->Version = GetBE32(io_pPos + 12);
    // The two source numbers keep the word's bits, read as signed.
    o_pHeader->SrcNo1 = SInt32(GetBE32(io_pPos + 16));
    o_pHeader->SrcNo2 = SInt32(GetBE32(io_pPos + 20));
    if (i_bAdvance)
    {
        io_pPos += CMD_HEADER_LEN;
    }
    return CMD_ERR_NONE;
}

Cmd_Error CKxCommandParser::ParseSerialInfo(const char* i_pBuff, SInt32 i_s32Len, T_SerialInfo* o_pInfo)
{
    KX_ASSERT(i_pBuff != nullptr && i_s32Len >= 0 && o_pInfo != nullptr);
    // Wire order is name, type byte, content. With both strings empty the shortest such message is
    // 24 + 4 + 1 + 4 = 33 bytes.
    return ParseBody(i_pBuff, i_s32Len, &o_pInfo->Header,
                     {Field(o_pInfo->DeviceName), Field(o_pInfo->ContentType), Field(o_pInfo->Content)});
}

Cmd_Error CKxCommandParser::ParseDeviceListReport(const char* i_pBuff, SInt32 i_s32Len,
                                                  T_DeviceListReport* o_pReport)
{
    KX_ASSERT(i_pBuff != nullptr && i_s32Len >= 0 && o_pReport != nullptr);
    return ParseBody(i_pBuff, i_s32Len, &o_pReport->Header, {Field(o_pReport->Content)});
}

Cmd_Error CKxCommandParser::ParseVideoStatusReport(const char* i_pBuff, SInt32 i_s32Len,
                                                   T_VideoStatusReport* o_pReport)
{
    KX_ASSERT(i_pBuff != nullptr && i_s32Len >= 0 && o_pReport != nullptr);
    // Name, status byte, then peer name.
    return ParseBody(i_pBuff, i_s32Len, &o_pReport->Header,
                     {Field(o_pReport->DeviceName), Field(o_pReport->Status), Field(o_pReport->PeerName)});
}

Cmd_Error CKxCommandParser::ParseSinkStatusReport(const char* i_pBuff, SInt32 i_s32Len,
                                                  T_SinkStatusReport* o_pReport)
{
    KX_ASSERT(i_pBuff != nullptr && i_s32Len >= 0 && o_pReport != nullptr);
    // A datagram ending right after the status byte is complete.
    return ParseBody(i_pBuff, i_s32Len, &o_pReport->Header,
                     {Field(o_pReport->DeviceName), Field(o_pReport->Status)});
}

Cmd_Error CKxCommandParser::ParseIRInfo(const char* i_pBuff, SInt32 i_s32Len, T_IRInfo* o_pInfo)
{
    KX_ASSERT(i_pBuff != nullptr && i_s32Len >= 0 && o_pInfo != nullptr);
    // Two strings; the CEC parser below uses the same layout.
    return ParseBody(i_pBuff, i_s32Len, &o_pInfo->Header,
                     {Field(o_pInfo->DeviceName), Field(o_pInfo->Content)});
}

Cmd_Error CKxCommandParser::ParseCECInfo(const char* i_pBuff, SInt32 i_s32Len, T_CECInfo* o_pInfo)
{
    KX_ASSERT(i_pBuff != nullptr && i_s32Len >= 0 && o_pInfo != nullptr);
    return ParseBody(i_pBuff, i_s32Len, &o_pInfo->Header,
                     {Field(o_pInfo->DeviceName), Field(o_pInfo->Content)});
}
