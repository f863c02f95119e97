// Control API frames for tests (encoder and decoder of the wire layout) and the API client that
// talks to castorserver on 127.0.0.1:37000.
#include "kxtest.h"
#include "reportmsg.h"

#include <atomic>

namespace kxtest
{
namespace
{
const uint16_t kApiPort = 37000;
// Shared by every ApiClient in the process; Call pre-increments it, so the first sequence number
// sent is 1001.
std::atomic<int64_t> g_s64Seq{1000};

// Reads four bytes at i_nPos as a big-endian number, e.g. bytes 00 00 01 02 give 258; the caller
// must keep i_nPos + 4 within the string.
uint32_t GetBE32(const std::string& i_str, size_t i_nPos)
{
    uint32_t u32 = 0;
    for (size_t i = 0; i < 4; ++i)
        u32 = (u32 << 8) | static_cast<unsigned char>(i_str[i_nPos + i]);
    return u32;
}

using Clock = std::chrono::steady_clock;

// Time left until the deadline, clamped at zero once it has passed, so it can be handed on as a
// timeout.
Ms Left(Clock::time_point i_deadline)
{
    auto left = std::chrono::duration_cast<Ms>(i_deadline - Clock::now());
    return left.count() > 0 ? left : Ms(0);
}
} // namespace

// First value with the tag, or an empty string when the tag is absent, so an absent item and an
// empty one look the same.
std::string ApiFrame::Item(uint32_t i_u32Tag) const
{
    for (const auto& item : items)
        if (item.first == i_u32Tag)
            return item.second;
    return "";
}

// The frame and each item carry a length that counts their own 8-byte head: one item tagged 0x2001
// with value "ab" becomes 10 bytes, and the whole frame 18.
std::string EncodeFrame(const ApiFrame& i_frame)
{
    std::string strBody;
    for (const auto& item : i_frame.items)
        strBody += PutBe32(item.first) + PutBe32(static_cast<uint32_t>(item.second.size() + 8)) + item.second;
    return PutBe32(i_frame.u32Type) + PutBe32(static_cast<uint32_t>(strBody.size() + 8)) + strBody;
}

std::string EncodeRequest(const std::string& i_strCmd, int32_t i_s32Param, int64_t i_s64Param1,
                          int64_t i_s64Param2)
{
    ApiFrame frame;
    frame.items = {{0x2001, i_strCmd},
                   {0x2002, std::to_string(i_s32Param)},
                   {0x2003, std::to_string(i_s64Param1)},
                   {0x2004, std::to_string(i_s64Param2)}};
    return EncodeFrame(frame);
}

bool PeekFrameHead(const std::string& i_strBuffer, uint32_t* o_pu32Type, uint32_t* o_pu32Length)
{
    if (i_strBuffer.size() < 8)
        return false;
    *o_pu32Type = GetBE32(i_strBuffer, 0);
    *o_pu32Length = GetBE32(i_strBuffer, 4);
    return true;
}

bool DecodeFrame(std::string* io_pstrBuffer, ApiFrame* o_pFrame)
{
    std::string& buf = *io_pstrBuffer;
    uint32_t u32Type = 0, u32Len = 0;
    if (!PeekFrameHead(buf, &u32Type, &u32Len))
        return false;
    // A length below 8 cannot be a frame and gives no way to find the next boundary, so the whole
    // buffer is dropped.
    if (u32Len < 8)
    {
        buf.clear();
        return false;
    }
    // Incomplete frame: the bytes stay in the buffer for the next call.
    if (buf.size() < u32Len)
        return false;
    ApiFrame frame;
    frame.u32Type = u32Type;
    size_t nPos = 8;
    while (nPos + 8 <= u32Len)
    {
        uint32_t u32Tag = GetBE32(buf, nPos), u32ItemLen = GetBE32(buf, nPos + 4);
        // A malformed item ends the item list; the rest of the frame is skipped, yet the frame
        // still counts as decoded and is erased.
        if (u32ItemLen < 8 || u32ItemLen > u32Len - nPos)
            break;
        frame.items.emplace_back(u32Tag, buf.substr(nPos + 8, u32ItemLen - 8));
        nPos += u32ItemLen;
    }
    buf.erase(0, u32Len);
    if (o_pFrame)
        *o_pFrame = std::move(frame);
    return true;
}

bool ApiClient::Connect(Ms i_Timeout)
{
    // Bytes and kept frames of an earlier connection must not be taken as replies on the new one.
    m_strBuffer.clear();
    m_vecKept.clear();
    return m_tcp.ConnectRetry("127.0.0.1", kApiPort, i_Timeout);
}

bool ApiClient::SendRaw(const std::string& i_strBytes)
{
    return m_tcp.Send(i_strBytes);
}

bool ApiClient::Send(const std::string& i_strCmd, int32_t i_s32Param, int64_t i_s64Param1,
                     int64_t i_s64Param2)
{
    return SendRaw(EncodeRequest(i_strCmd, i_s32Param, i_s64Param1, i_s64Param2));
}

bool ApiClient::ReadFrame(ApiFrame* o_pFrame, Ms i_Timeout)
{
    KitWait wait(i_Timeout);
    auto deadline = wait.Deadline();
    for (;;)
    {
        if (DecodeFrame(&m_strBuffer, o_pFrame))
            return true;
        // Partial frames stay in m_strBuffer across calls; an empty read within the time left ends
        // the wait with false.
        std::string strMore = m_tcp.ReadSome(Left(deadline));
        if (strMore.empty())
            return false;
        m_strBuffer += strMore;
    }
}

bool ApiClient::Next(ApiFrame* o_pFrame, Ms i_Timeout)
{
    // Frames that Call skipped while waiting for its reply come first, in arrival order.
    if (!m_vecKept.empty())
    {
        *o_pFrame = std::move(m_vecKept.front());
        m_vecKept.erase(m_vecKept.begin());
        return true;
    }
    return ReadFrame(o_pFrame, i_Timeout);
}

std::string ApiClient::Call(const std::string& i_strCmd, Ms i_Timeout, ApiFrame* o_pFrame)
{
    // Numbers unique in the whole test process, so replies to other clients never match.
    const int64_t s64Seq = ++g_s64Seq;
    const std::string strSeq = std::to_string(s64Seq);
    ApiFrame frame;
    if (Send(i_strCmd, 0, s64Seq, 0))
    {
        KitWait wait(i_Timeout);
        auto deadline = wait.Deadline();
        // One deadline covers every read, so frames that are not the reply do not extend the wait.
        while (ReadFrame(&frame, Left(deadline)))
        {
            // The reply echoes this call's sequence number in 0x2003 with 0 in 0x2002 and 0x2004;
            // anything else, events included, is kept for Next.
            if (frame.Item(0x2002) == "0" && frame.Item(0x2003) == strSeq && frame.Item(0x2004) == "0")
            {
                if (o_pFrame)
                    *o_pFrame = frame;
                return frame.Item(0x2001);
            }
            m_vecKept.push_back(std::move(frame));
            frame = ApiFrame();
        }
    }
    if (o_pFrame)
        *o_pFrame = ApiFrame();
    // An empty string means no reply in time or a failed send, and cannot be told apart from a
    // reply whose 0x2001 is empty.
    return "";
}

bool ApiClient::WaitEvent(const std::string& i_strPrefix, ApiFrame* o_pFrame, Ms i_Timeout)
{
    KitWait wait(i_Timeout);
    auto deadline = wait.Deadline();
    ApiFrame frame;
    while (Next(&frame, Left(deadline)))
    {
        // Prefix match on 0x2001; frames that do not match are consumed and not kept, including
        // those taken from m_vecKept.
        if (frame.Item(0x2001).rfind(i_strPrefix, 0) == 0)
        {
            if (o_pFrame)
                *o_pFrame = std::move(frame);
            return true;
        }
    }
    return false;
}
} // namespace kxtest
