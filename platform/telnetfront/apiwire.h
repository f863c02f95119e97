// The control API's binary frames as the Telnet front end needs them: request frames out, reply and
// event frames in.
#ifndef TELNETFRONT_APIWIRE_H
#define TELNETFRONT_APIWIRE_H

#include <cstdint>
#include <string>

namespace telnetfront
{
// A request frame: command text and the three numbers as decimal texts.
std::string EncodeApiRequest(const std::string& i_strCmd, int64_t i_s64Seq);

struct ApiReply
{
    std::string strText; // item 0x2001
    std::string strSeq;  // item 0x2003, the echo of the request's number
};

enum class FrameCut
{
    Whole,   // one frame cut off the buffer into the reply
    Partial, // more bytes needed
    Broken   // the head cannot be a frame: the stream cannot be resynchronised
};
FrameCut CutApiFrame(std::string* io_pstrBuffer, ApiReply* o_pReply);
} // namespace telnetfront

#endif
