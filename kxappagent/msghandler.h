// The panel's incoming line protocol: cuts the byte stream of the serial line or of a Telnet client
// into "\r\n" lines and dispatches them ("K"/"I" key reports, "P" ready answer).
#ifndef MSGHANDLER_H
#define MSGHANDLER_H

#include "OSHeaders.h"

#include <string>

// Receive callback of the byte channels: the number of bytes consumed (0: more bytes are needed,
// negative: drop the buffer).
typedef SInt32 (*RecvCallback)(const char* i_pData, UInt32 i_u32Length);

class CMsgHandler
{
  public:
    // One line per call: 0 while the bytes hold no "\r\n", else the line's length + 2. NUL bytes
    // of the line are dropped.
    static SInt32 ParseMsg(const char* i_pData, UInt32 i_u32Length);
    static void ProcessMsg(const std::string& i_strLine);
};

#endif
