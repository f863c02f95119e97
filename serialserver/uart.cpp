// The serial device class of the front-panel agent.
#include "uart.h"

#include "Socket.h"

// Broken assertions stop the process in every build type.
#undef NDEBUG
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace
{
// Exact match against the listed rates only. Anything else, such as 0, 150 or 460800, falls back
// to B9600.
speed_t SpeedOf(SInt32 i_s32Baud)
{
    static const struct
    {
        SInt32 s32Baud;
        speed_t speed;
    } s_aSpeeds[] = {{300, B300},     {600, B600},     {1200, B1200},     {1800, B1800},
                     {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
                     {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400}};
    for (const auto& entry : s_aSpeeds)
    {
        if (entry.s32Baud == i_s32Baud)
        {
            return entry.speed;
        }
    }
    return B9600;
}
} // namespace

// Starts with no descriptor, attached to the shared socket event thread. The flags are kept for
// Open.
CUart::CUart(Task* i_pTask, UInt32 i_u32Flags)
    : EventContext(kInvalidFileDesc, Socket::sEventThread), m_u32Flags(i_u32Flags)
{
    SetTask(i_pTask);
}

OS_Error CUart::Open(const char* i_pszPath, int i_s32OpenFlags)
{
    // Open is for a closed object only. With NDEBUG undefined above, reopening stops the process
    // in every build.
    assert(EventContext::fFileDesc == EventContext::kInvalidFileDesc);
    int fd = open(i_pszPath, i_s32OpenFlags);
    if (fd < 0)
    {
        // The descriptor is left invalid, so IsOpen stays false after a failed open.
        return errno;
    }
    fFileDesc = fd;
    if (m_u32Flags & kNonBlocking)
    {
        InitNonBlocking(fd);
    }
    return OS_NoErr;
}

void CUart::MakeTermios(SInt32 i_s32Baud, SInt32 i_s32DataBits, char i_chParity, SInt32 i_s32StopBits,
                        struct termios* o_pOpt)
{
    // Starting from zero leaves echo, canonical input, signals and output processing all off,
    // which gives a raw line.
    memset(o_pOpt, 0, sizeof(*o_pOpt));
    // CLOCAL ignores the modem control lines and CREAD turns the receiver on.
    o_pOpt->c_cflag |= CLOCAL | CREAD;
    o_pOpt->c_cflag &= ~CSIZE;
    cfsetispeed(o_pOpt, SpeedOf(i_s32Baud));
    cfsetospeed(o_pOpt, SpeedOf(i_s32Baud));
    // Any data-bit count other than 7 gives 8.
    o_pOpt->c_cflag |= i_s32DataBits == 7 ? CS7 : CS8;
    switch (i_chParity)
    {
    case 'E':
    case 'e':
        // INPCK checks the parity of received bytes and ISTRIP clears their eighth bit.
        o_pOpt->c_iflag |= INPCK | ISTRIP;
        o_pOpt->c_cflag |= PARENB;
        o_pOpt->c_cflag &= ~PARODD;
        break;
    case 'O':
    case 'o':
        o_pOpt->c_iflag |= INPCK | ISTRIP;
        o_pOpt->c_cflag |= PARENB | PARODD;
        break;
    default:
        o_pOpt->c_cflag &= ~PARENB;
        break;
    }
    // Any stop-bit count other than 2 gives one stop bit.
    if (i_s32StopBits == 2)
    {
        o_pOpt->c_cflag |= CSTOPB;
    }
    else
    {
        o_pOpt->c_cflag &= ~CSTOPB;
    }
    o_pOpt->c_cc[VTIME] = 0;
    o_pOpt->c_cc[VMIN] = 0;
}

OS_Error CUart::SetUartOpt(SInt32 i_s32Baud, SInt32 i_s32DataBits, char i_chParity, SInt32 i_s32StopBits)
{
    struct termios current;
    // On a descriptor that is not a terminal this fails with its errno before any settings change.
    if (tcgetattr(fFileDesc, &current) != 0)
    {
        return errno;
    }
    struct termios opt;
    MakeTermios(i_s32Baud, i_s32DataBits, i_chParity, i_s32StopBits, &opt);
    // Drops received but unread input before the new settings take effect at once (TCSANOW).
    tcflush(fFileDesc, TCIFLUSH);
    if (tcsetattr(fFileDesc, TCSANOW, &opt) != 0)
    {
        return errno;
    }
    return OS_NoErr;
}

// Makes a single write, retried only when a signal interrupts it. A partial count is returned as
// success, and on a non-blocking descriptor EAGAIN comes back as the error.
OS_Error CUart::Write(const char* i_pData, UInt32 i_u32Length, UInt32* o_pu32Written)
{
    assert(i_pData != __null);
    ssize_t n;
    do
    {
        n = write(fFileDesc, i_pData, i_u32Length);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
    {
        return errno;
    }
    if (o_pu32Written != nullptr)
    {
        *o_pu32Written = (UInt32)n;
    }
    return OS_NoErr;
}

// A single read, retried only on EINTR. A count of 0 is a success and means nothing was buffered,
// since VMIN and VTIME are 0.
OS_Error CUart::Read(void* io_pBuffer, UInt32 i_u32Size, UInt32* o_pLengthRecv)
{
    assert(o_pLengthRecv != __null);
    assert(io_pBuffer != __null);
    ssize_t n;
    do
    {
        n = read(fFileDesc, io_pBuffer, i_u32Size);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
    {
        return errno;
    }
    *o_pLengthRecv = (UInt32)n;
    return OS_NoErr;
}
