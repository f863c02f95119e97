// A serial device (UART) as an event source of the task library: open, line settings, reads and
// writes that ride over interruptions. Errors are errno values.
#ifndef UART_H
#define UART_H

#include "EventContext.h"
#include "OSHeaders.h"
#include "Task.h"

#include <termios.h>

class CUart : public EventContext
{
  public:
    enum : UInt32
    {
        kNonBlocking = 0x1, // the descriptor is switched to non-blocking event mode when opened
    };

    CUart(Task* i_pTask, UInt32 i_u32Flags);
    ~CUart() override = default;

    OS_Error Open(const char* i_pszPath, int i_s32OpenFlags);
    // Raw line with the speed (9600 when not in the table), 7 or 8 data bits, parity 'o'/'e'/none and
    // 1 or 2 stop bits; reads return at once.
    OS_Error SetUartOpt(SInt32 i_s32Baud, SInt32 i_s32DataBits, char i_chParity, SInt32 i_s32StopBits);
    OS_Error Write(const char* i_pData, UInt32 i_u32Length, UInt32* o_pu32Written);
    OS_Error Read(void* io_pBuffer, UInt32 i_u32Size, UInt32* o_pLengthRecv);

    // The line settings SetUartOpt applies, built from an all-zero (raw) structure.
    static void MakeTermios(SInt32 i_s32Baud, SInt32 i_s32DataBits, char i_chParity, SInt32 i_s32StopBits,
                            struct termios* o_pOpt);

    Bool16 IsOpen() const { return fFileDesc != kInvalidFileDesc; }

  private:
    UInt32 m_u32Flags;
};

#endif
