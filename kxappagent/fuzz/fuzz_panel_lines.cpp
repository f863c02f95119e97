// Fuzz target: the panel line cutter over random pieces of random bytes (NULs included), as the
// serial and Telnet channels feed it.
#include "dynamicbuffer.h"
#include "kxlog.h"
#include "msghandler.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_uSize)
{
    static bool s_bQuiet = (kxlog::ConfigureConsole(log4cpp::Priority::FATAL), true);
    (void)s_bQuiet;
    CDynamicBuffer buf(131072, "UartRecvBuf");
    size_t pos = 0;
    while (pos < i_uSize)
    {
        // The first byte of each piece gives its length.
        size_t uLen = 1 + i_pData[pos] % 16;
        ++pos;
        if (uLen > i_uSize - pos)
            uLen = i_uSize - pos;
        buf.Append(reinterpret_cast<const char*>(i_pData + pos), (UInt32)uLen);
        pos += uLen;
        for (SInt32 n; (n = CMsgHandler::ParseMsg(buf.GetBuffer(), buf.GetLength())) > 0;)
        {
            if ((UInt32)n > buf.GetLength())
                __builtin_trap();
            buf.Consume((UInt32)n);
        }
    }
    return 0;
}
