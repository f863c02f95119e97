// quillonserver's infrared, RS-232 and CEC data as an API client and simulated chip devices meet them:
// the datagrams the device got (bytes, ports, pacing), the answers, the events of data sent back, and
// the routing of data streams written into the device's settings.
#include "quillon_lab.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace kxtest;

namespace
{
using namespace quillonlab;
class QuillonPassthrough : public QuillonLab
{
};

// Repeats the alphabet. For example, Letters(28) is "a" through "z" followed by "ab".
std::string Letters(int i_n)
{
    std::string out;
    for (int i = 0; i < i_n; i++)
    {
        out += (char)('a' + i % 26);
    }
    return out;
}

// Lower-case hex of each byte, so "hi\r" becomes "68690d". This matches the case of strHex in the
// record file.
std::string HexOf(const std::string& i_str)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : i_str)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
} // namespace

TEST_F(QuillonPassthrough, Rs232IsPacedToTheUartRate)
{
    StartTx();
    std::string strAnswer = Final("set " + kTx + " property nodes[UART:0].configuration.baud_rate 9600");
    ASSERT_NE(std::string::npos, strAnswer.find("\"error\":[]}")) << strAnswer;
    size_t mark = Mark(m_tx);
    // 1000 bytes, so the split across datagrams is uneven.
    std::string strData = Letters(1000);
    EXPECT_EQ(Result("send_rs232", "{\"device_id\":\"" + kTx + "\"}"),
              Final("send " + kTx + " RS232 " + strData));
    std::vector<Recorded> sent = Received(m_tx, 11, mark);
    // 62 datagrams carry 16 bytes each (992 bytes), and the last carries the remaining 8. Each has
    // a 10-byte header, so the sizes are 26 and 18 bytes.
    ASSERT_EQ(63u, sent.size());
    std::string strCarried;
    std::vector<long long> gaps;
    for (size_t i = 0; i < sent.size(); i++)
    {
        // Every datagram arrives on local port 10001 from the server's port 6969.
        EXPECT_EQ(10001, sent[i].nLocalPort);
        EXPECT_EQ(ProgramAddr() + ":6969", sent[i].strFrom);
        EXPECT_EQ("0700000000000000"
                  "0b00",
                  sent[i].strHex.substr(0, 20));
        EXPECT_EQ(i + 1 < sent.size() ? 2u * 26u : 2u * 18u, sent[i].strHex.size()) << i;
        // The header is the first 20 hex characters. The rest, joined in order, must give back the
        // 1000 letters exactly.
        strCarried += sent[i].strHex.substr(20);
        if (i >= 1)
        {
            gaps.push_back(sent[i].nMs - sent[i - 1].nMs);
        }
    }
    EXPECT_EQ(HexOf(strData), strCarried);
    // Every second 20-ms tick: the record's millisecond stamps allow for the timer's jitter.
    std::sort(gaps.begin(), gaps.end());
    // The median is used so that a few short gaps caused by timer jitter do not fail the test.
    EXPECT_GE(gaps[gaps.size() / 2], 38) << "median gap";
    // Counting from the second datagram leaves out the first gap. From index 1 to index 62 there
    // are 61 gaps, each at least 38 ms, so at least 2318 ms in all.
    EXPECT_GE(sent.back().nMs - sent[1].nMs, 61 * 38);

    EXPECT_EQ(
        Result("send_rs232", "",
               DeviceError(kTx, "DEVICE_TYPE", "This RS-232 port number does not exist on this device")),
        Final("send " + kTx + " RS232:1 hello"));
}

TEST_F(QuillonPassthrough, InfraredAndCecPackets)
{
    StartTx("features = 0x00029001\nuart_baud = 1200\n");
    // A UART at 1200 baud is refused at its first tick.
    EXPECT_EQ(
        Result("send_rs232", "",
               DeviceError(kTx, "INTERNAL_ERROR",
                           "Please set UART baud rate, data bits and stop bits configuration on device")),
        Final("send " + kTx + " RS232 hello"));
    size_t mark = Mark(m_tx);
    std::string strIr;
    // 512 bytes of 0xa5, written as 1024 hex characters.
    for (int i = 0; i < 512; i++)
    {
        strIr += "a5";
    }
    // Ask, not Final, because the answer comes at once. The datagram is then awaited separately,
    // for up to 3 s.
    EXPECT_EQ(Result("send_infrared", "{\"device_id\":\"" + kTx + "\"}"),
              Ask("send " + kTx + " INFRARED " + strIr));
    ASSERT_TRUE(WaitFor([&] { return Received(m_tx, 16, mark).size() == 1; }, Ms(3000)));
    Recorded ir = Received(m_tx, 16, mark)[0];
    // The 512 given bytes are followed by 520 zero bytes, 1032 bytes after the field 80000000.
    EXPECT_EQ("07000000000000001000"
              "80000000" +
                  strIr + std::string(2 * 520, '0'),
              ir.strHex);
    EXPECT_EQ(6969, ir.nLocalPort);
    // 512 + 8 = 520 bytes is over this device's limit, while 512 passes.
    EXPECT_EQ(
        Result("send_infrared", "",
               DeviceError(kTx, "DEVICE_TYPE",
                           "Length of infrared data exceeds the maximum length allowed for this device.")),
        Final("send " + kTx + " INFRARED " + strIr + strIr.substr(0, 16)));

    // CEC: acknowledged, refused, unanswered.
    mark = Mark(m_tx);
    EXPECT_EQ(Result("send_cec", "{\"device_id\":\"" + kTx + "\"}"), Final("send " + kTx + " CEC 0f36"));
    std::vector<Recorded> cec = Received(m_tx, 37, mark);
    ASSERT_EQ(1u, cec.size());
    // The byte 02 comes before the two data bytes 0f36, as in the device's own CEC datagram in
    // DataFromTheDeviceBecomesEvents. The rest is padded with 15 zero bytes.
    EXPECT_EQ("07000000000000002500020f36" + std::string(30, '0'), cec[0].strHex);
    // Makes the device refuse the next CEC acknowledgement, which turns the second send into
    // IO_ERROR.
    EXPECT_EQ("ok", Control(m_tx, "cecack 0"));
    EXPECT_EQ(Result("send_cec", "",
                     DeviceError(kTx, "IO_ERROR", "The destination did not acknowledge the command")),
              Final("send " + kTx + " CEC 0f36"));
    // The device now drops type-37 datagrams. The server sends again at least 10 times, with at
    // least 350 ms between repeats, before it reports DEVICE_TIMEOUT.
    EXPECT_EQ("ok", Control(m_tx, "ignore 37"));
    mark = Mark(m_tx);
    EXPECT_EQ(Result("send_cec", "", DeviceError(kTx, "DEVICE_TIMEOUT", "Request timed out")),
              Final("send " + kTx + " CEC 0f36", 10000));
    std::vector<Recorded> resent = Received(m_tx, 37, mark);
    ASSERT_GE(resent.size(), 10u);
    EXPECT_GE(resent[2].nMs - resent[1].nMs, 350);
    EXPECT_EQ(Result("send_cec", "",
                     DeviceError(kTx, "DEVICE_TYPE", "This CEC port does not exist on this device")),
              Final("send " + kTx + " CEC:1 0f36"));
}

TEST_F(QuillonPassthrough, DataFromTheDeviceBecomesEvents)
{
    StartTx();
    int nAfter = 0;
    // Stream 2 carries the bytes 68 69 0d, which arrive in the event as "hi\r", escaped inside the
    // JSON text.
    EXPECT_EQ("ok", Control(m_tx, "send rs232 2 68690d"));
    EXPECT_EQ("{\"rs232\":[{\"device_id\":\"" + kTx +
                  "\",\"rs232_data\":\"hi\\\\r\",\"stream_idx\":2}]},\"error\":null}",
              EventResult("RS232_RECEIVED", &nAfter));
    // Only the bytes after the leading 00000040 show up as infrared_data.
    EXPECT_EQ("ok", Control(m_tx, "send infrared 000000400102030405060708"));
    EXPECT_EQ("{\"infrared\":[{\"device_id\":\"" + kTx +
                  "\",\"infrared_data\":\"0102030405060708\"}]},\"error\":null}",
              EventResult("INFRARED_RECEIVED", &nAfter));
    EXPECT_EQ("ok", Control(m_tx, "send cec 020f3600000000000000000000000000"));
    EXPECT_EQ("{\"cec\":[{\"device_id\":\"" + kTx +
                  "\",\"cec_data\":\"0f36\",\"stream_idx\":0}]},\"error\":null}",
              EventResult("CEC_RECEIVED", &nAfter));
    // Filtered RS-232 events are not listed.
    EXPECT_EQ(Success("null"), Ask("mode filter_rs232_event on"));
    EXPECT_EQ("ok", Control(m_tx, "send rs232 0 41"));
    EXPECT_EQ("ok", Control(m_tx, "send infrared 0100000011223344"));
    // The infrared event was sent after the RS-232 data. Waiting for it gives the filtered RS-232
    // data time to have been handled before the list is checked.
    EventResult("INFRARED_RECEIVED", &nAfter);
    // The key includes the text that follows in an event entry, so the mode's own name does not
    // match it.
    EXPECT_EQ(std::string::npos, Ask("event").find("RS232_RECEIVED\",\"timestamp\"")) << "after the mode";
}

TEST_F(QuillonPassthrough, DataStreamRouting)
{
    StartTx("features = 0x00029001\n");
    StartDevice(m_rx, kRx, "nt-rx", "features = 0x00001001\n", 42, 7002);
    // Sends the transmitter's RS-232 port 0 to the receiver's RS-232 stream 2.
    std::string strAnswer = Final("switch " + kTx + ":RS232:0 " + kRx + ":RS232:2");
    EXPECT_NE(std::string::npos, strAnswer.find("\"error\":[]}")) << strAnswer;
    std::string strSettings = Control(m_tx, "dump settings");
    // RS-232 stream 0 at payload offset 212: the receiver's address, then the destination index at 6.
    std::string strRxAddr;
    {
        int a, b, c, d;
        sscanf(m_rx.strAddr.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d);
        char text[9];
        snprintf(text, sizeof text, "%02x%02x%02x%02x", a, b, c, d);
        strRxAddr = text;
    }
    // The checks below read up to byte 219 of the settings.
    ASSERT_GE(strSettings.size(), 2u * 220u);
    EXPECT_EQ(strRxAddr, strSettings.substr(2 * 212, 8)) << strSettings;
    // Byte 218, which is 212 + 6, holds the destination stream 2 from the switch.
    EXPECT_EQ("02", strSettings.substr(2 * 218, 2));
    Final("stop " + kTx + ":RS232:0");
    strSettings = Control(m_tx, "dump settings");
    // Stopping the stream clears the address bytes to zero.
    EXPECT_EQ("00000000", strSettings.substr(2 * 212, 8));

    // The CEC stream may only go to the API, not to another device.
    EXPECT_EQ(Result("devices", "",
                     DeviceError(kTx, "INVALID_OPERATION", "The API is the only allowed destination")),
              Final("switch " + kTx + ":CEC:0 " + kRx + ":CEC:0"));
    EXPECT_EQ(
        Result("devices", "", DeviceError(kTx, "INVALID_OPERATION", "Device cannot send data to itself")),
        Final("switch " + kTx + ":RS232:0 " + m_tx.strAddr));
    // The receiver, with features 0x00001001, cannot route a stream to "api".
    EXPECT_EQ(Result("devices", "",
                     DeviceError(kRx, "DEVICE_TYPE", "This device does not report the API IP address")),
              Final("switch " + kRx + ":RS232:0 api"));
}
