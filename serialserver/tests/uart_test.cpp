// CUart on a pseudo-terminal: the line settings of the speed, size, parity and stop-bit table, and
// bytes both ways.
#include "uart.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace
{
// One row of the line-settings table: the arguments passed to CUart and the termios speed
// constant, character size and parity and stop-bit flags expected from them.
struct LineCase
{
    SInt32 s32Baud;
    SInt32 s32DataBits;
    char chParity;
    SInt32 s32StopBits;
    speed_t speed;
    tcflag_t size;
    bool bParity;
    bool bOdd;
    bool bTwoStops;
};

class UartLine : public ::testing::TestWithParam<LineCase>
{
};

// Checks MakeTermios alone, without a device, so that character size and parity can be verified
// even though a pty drops them.
TEST_P(UartLine, TermiosOfTheTable)
{
    const LineCase& c = GetParam();
    struct termios t;
    CUart::MakeTermios(c.s32Baud, c.s32DataBits, c.chParity, c.s32StopBits, &t);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.bParity);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.bOdd);
    // The structure starts zeroed, so c_iflag must be exactly the parity-check flags when parity
    // is on and 0 otherwise.
    EXPECT_EQ(t.c_iflag, c.bParity ? tcflag_t(INPCK | ISTRIP) : tcflag_t(0));
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.bTwoStops);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), tcflag_t(CLOCAL | CREAD));
    EXPECT_EQ(t.c_lflag, 0u);
    EXPECT_EQ(t.c_oflag, 0u);
    // VMIN and VTIME of 0 make reads return at once with whatever is buffered.
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

// A pseudo-terminal keeps the speed, the stop bits and the raw mode (Linux ignores size and parity
// on a pty, so those are checked on the structure above).
TEST_P(UartLine, SettingsReachAPty)
{
    const LineCase& c = GetParam();
    int nMaster = -1, nSlave = -1;
    ASSERT_EQ(openpty(&nMaster, &nSlave, nullptr, nullptr, nullptr), 0);
    // Flags 0 leave out the non-blocking event mode. O_NONBLOCK in the open flags still makes the
    // descriptor itself non-blocking.
    CUart uart(nullptr, 0);
    ASSERT_EQ(uart.Open(ttyname(nSlave), O_RDWR | O_NONBLOCK), 0);
    ASSERT_EQ(uart.SetUartOpt(c.s32Baud, c.s32DataBits, c.chParity, c.s32StopBits), 0);
    struct termios t;
    ASSERT_EQ(tcgetattr(uart.GetSocketFD(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.bTwoStops);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    close(nSlave);
    close(nMaster);
}

// The later rows cover fallbacks: an unlisted baud such as 150 or 0 gives B9600, 5 or 6 data bits
// give CS8, an unknown parity letter such as 'x' gives none, 3 stop bits give one, and uppercase
// 'E' and 'O' are accepted.
INSTANTIATE_TEST_SUITE_P(Table, UartLine,
                         ::testing::Values(LineCase{9600, 8, 'n', 1, B9600, CS8, false, false, false},
                                           LineCase{115200, 7, 'e', 2, B115200, CS7, true, false, true},
                                           LineCase{57600, 8, 'o', 1, B57600, CS8, true, true, false},
                                           LineCase{150, 5, 'x', 3, B9600, CS8, false, false, false},
                                           LineCase{0, 6, 'E', 2, B9600, CS8, true, false, true},
                                           LineCase{230400, 8, 'O', 1, B230400, CS8, true, true, false}));

TEST(Uart, MissingDeviceGivesItsErrorAndStaysClosed)
{
    CUart uart(nullptr, CUart::kNonBlocking);
    // Open returns the errno of the failed open rather than OS_NoErr, and the descriptor stays
    // invalid.
    EXPECT_EQ(uart.Open("/nonexistent/tty", O_RDWR | O_NONBLOCK), ENOENT);
    EXPECT_FALSE(uart.IsOpen());
}

TEST(Uart, BytesBothWays)
{
    int nMaster = -1, nSlave = -1;
    ASSERT_EQ(openpty(&nMaster, &nSlave, nullptr, nullptr, nullptr), 0);
    CUart uart(nullptr, 0);
    ASSERT_EQ(uart.Open(ttyname(nSlave), O_RDWR | O_NONBLOCK), 0);
    ASSERT_EQ(uart.SetUartOpt(9600, 8, 'n', 1), 0);
    UInt32 u32Written = 0;
    ASSERT_EQ(uart.Write("P 0\r\n", 5, &u32Written), 0);
    EXPECT_EQ(u32Written, 5u);
    char buf[16] = {};
    ssize_t n = 0;
    // Polls the master side up to 100 times at 10 ms, about a second, since the bytes may not have
    // crossed the pty yet.
    for (int i = 0; i < 100 && n <= 0; ++i, usleep(10000))
        n = read(nMaster, buf, sizeof(buf));
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "P 0\r\n");

    // Preset to 1 so that the 0 checked afterwards proves Read stored the count.
    UInt32 u32Read = 1;
    EXPECT_EQ(uart.Read(buf, sizeof(buf), &u32Read), 0); // nothing there yet: reads return at once
    EXPECT_EQ(u32Read, 0u);
    ASSERT_EQ(write(nMaster, "K 11\r\n", 6), 6);
    u32Read = 0;
    // Read is polled the same way until the bytes written on the master side arrive.
    for (int i = 0; i < 100 && u32Read == 0; ++i, usleep(10000))
        uart.Read(buf, sizeof(buf), &u32Read);
    EXPECT_EQ(std::string(buf, u32Read), "K 11\r\n");
    close(nSlave);
    close(nMaster);
}
} // namespace
