// The usbextender program on the lab's device side: answers a search and a USB-information request
// from its address, and refuses bad arguments.
#include "kxtest.h"

#include <gtest/gtest.h>

using namespace kxtest;

namespace
{
// Writes each byte as two upper-case hex digits, separated by spaces; "\x2F\x0A" gives "2F 0A" and
// an empty string gives "". Iterating as unsigned char keeps bytes of 0x80 and above from going
// negative.
std::string Hex(const std::string& i_str)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string strOut;
    for (unsigned char c : i_str)
    {
        if (!strOut.empty())
            strOut += ' ';
        strOut += kDigits[c >> 4];
        strOut += kDigits[c & 0xF];
    }
    return strOut;
}
} // namespace

TEST(UsbExtenderProgram, AnswersSearchAndUsbInformationFromItsAddress)
{
    ASSERT_TRUE(InLab());
    // The program is given an address that is first added on the device side.
    const std::string strAddr = SubnetPrefix() + "60";
    ASSERT_TRUE(DeviceSide::AddAddress(strAddr));
    std::unique_ptr<Process> pProc =
        DeviceSide::Start({USBEXTENDER_BIN, "--addr", strAddr, "--mac", "0011AABBCCDD", "--mode", "1"});
    ASSERT_TRUE(pProc);
    // The program prints "ready" only once it listens, so requests sent after this are not lost.
    ASSERT_TRUE(pProc->WaitOutput("ready", Ms(5000))) << pProc->Output();

    // Port 0 lets the system pick a free port, and the reply comes back to this socket.
    Udp objUdp(ProgramAddr(), 0);
    ASSERT_TRUE(objUdp.EnableBroadcast());
    std::string strReply, strFrom;
    // The length 10 is given explicitly because the bytes contain zeros, which would end a C
    // string early.
    ASSERT_TRUE(
        objUdp.SendTo("255.255.255.255", 6137, std::string("\x2F\x03\xF4\xA2\x00\x00\x00\x01\x00\x00", 10)));
    ASSERT_TRUE(objUdp.Recv(&strReply, Ms(5000), &strFrom));
    EXPECT_EQ(Hex(strReply), "2F 03 F4 A2 00 00 00 01 00 01 00 11 AA BB CC DD 0A 4D 00 3C 01 01");
    // The reply must come from the added address, not from another address on the device side.
    EXPECT_EQ(strFrom.substr(0, strFrom.find(':')), strAddr);

    // The second request goes by unicast to the same port.
    ASSERT_TRUE(objUdp.SendTo(strAddr, 6137, std::string("\x2F\x03\xF4\xA2\x00\x00\x00\x07\x03\x0D", 10)));
    ASSERT_TRUE(objUdp.Recv(&strReply, Ms(5000), &strFrom));
    ASSERT_EQ(strReply.size(), 80u);
    EXPECT_EQ(Hex(strReply.substr(0, 10)), "2F 03 F4 A2 00 00 00 07 03 0E");
    EXPECT_EQ(strReply[14], 1);
    EXPECT_EQ(Hex(strReply.substr(68, 4)), "0A 4D 00 3C");

    // SIGTERM must end the program with status 0.
    pProc->Signal(SIGTERM);
    EXPECT_EQ(pProc->Wait(Ms(5000)), 0);
}

TEST(UsbExtenderProgram, RefusesBadArguments)
{
    ASSERT_TRUE(InLab());
    // Each set is incomplete or invalid in one way: no --mac, an 11-digit mac, an octet above 255,
    // mode 2, or an unknown option. Each must make the program exit with status 2.
    for (const std::vector<std::string>& vecArgs : std::vector<std::vector<std::string>>{
             {"--addr", "10.77.0.61"},
             {"--addr", "10.77.0.61", "--mac", "0011aabbccd"},
             {"--addr", "10.77.0.999", "--mac", "0011aabbccdd"},
             {"--addr", "10.77.0.61", "--mac", "0011aabbccdd", "--mode", "2"},
             {"--addr", "10.77.0.61", "--mac", "0011aabbccdd", "--x", "1"}})
    {
        // The program path comes first, as argv[0].
        std::vector<std::string> vecArgv{USBEXTENDER_BIN};
        vecArgv.insert(vecArgv.end(), vecArgs.begin(), vecArgs.end());
        std::string strOut;
        EXPECT_EQ(RunToEnd(vecArgv, Ms(5000), &strOut), 2) << strOut;
    }
}
