// Control API frames: BE32 type 0x1001, BE32 total length, then items of BE32 tag, BE32 length
// (with the 8-byte item head) and text.
#include "apiwire.h"

namespace telnetfront
{
namespace
{
// Most significant byte first, so 0x1001 is written as 00 00 10 01.
void PutBE32(std::string* io_pstr, uint32_t i_u32)
{
    for (int nShift = 24; nShift >= 0; nShift -= 8)
        io_pstr->push_back(static_cast<char>((i_u32 >> nShift) & 0xFF));
}

// Big-endian read of the 4 bytes at i_nPos; callers must make sure i_nPos + 4 is inside the
// string.
uint32_t GetBE32(const std::string& i_str, size_t i_nPos)
{
    uint32_t u32 = 0;
    for (size_t i = 0; i < 4; ++i)
        u32 = (u32 << 8) | static_cast<unsigned char>(i_str[i_nPos + i]);
    return u32;
}

void PutItem(std::string* io_pstr, uint32_t i_u32Tag, const std::string& i_strText)
{
    PutBE32(io_pstr, i_u32Tag);
    // The item length counts its own 8-byte head, so the text "0" is written with length 9.
    PutBE32(io_pstr, static_cast<uint32_t>(i_strText.size() + 8));
    *io_pstr += i_strText;
}
} // namespace

// Four items in fixed order: command, "0", the sequence number in decimal, "0". The frame length
// adds the frame's own 8-byte head to the items.
std::string EncodeApiRequest(const std::string& i_strCmd, int64_t i_s64Seq)
{
    std::string strItems;
    PutItem(&strItems, 0x2001, i_strCmd);
    PutItem(&strItems, 0x2002, "0");
    PutItem(&strItems, 0x2003, std::to_string(i_s64Seq));
    PutItem(&strItems, 0x2004, "0");
    std::string strFrame;
    PutBE32(&strFrame, 0x1001);
    PutBE32(&strFrame, static_cast<uint32_t>(strItems.size() + 8));
    return strFrame + strItems;
}

FrameCut CutApiFrame(std::string* io_pstrBuffer, ApiReply* o_pReply)
{
    std::string& buf = *io_pstrBuffer;
    if (buf.size() < 8)
        return FrameCut::Partial;
    uint32_t u32Type = GetBE32(buf, 0), u32Len = GetBE32(buf, 4);
    // Only types 0x1001 and 0x1011 are accepted, and a length under 8 could not cover the head
    // itself.
    if ((u32Type != 0x1001 && u32Type != 0x1011) || u32Len < 8)
        return FrameCut::Broken;
    if (buf.size() < u32Len)
        return FrameCut::Partial;
    *o_pReply = ApiReply();
    bool bText = false, bSeq = false;
    for (size_t nPos = 8; nPos + 8 <= u32Len;)
    {
        uint32_t u32Tag = GetBE32(buf, nPos), u32ItemLen = GetBE32(buf, nPos + 4);
        // An item shorter than its head, or one that reaches past the frame, ends the walk; the
        // items read so far are kept.
        if (u32ItemLen < 8 || u32ItemLen > u32Len - nPos)
            break;
        // The first item of each tag counts, as in the reply layout.
        if (u32Tag == 0x2001 && !bText)
        {
            o_pReply->strText = buf.substr(nPos + 8, u32ItemLen - 8);
            bText = true;
        }
        else if (u32Tag == 0x2003 && !bSeq)
        {
            o_pReply->strSeq = buf.substr(nPos + 8, u32ItemLen - 8);
            bSeq = true;
        }
        nPos += u32ItemLen;
    }
    // The whole frame is removed even when its items stopped early, so the next frame starts at
    // the front of the buffer.
    buf.erase(0, u32Len);
    return FrameCut::Whole;
}
} // namespace telnetfront
