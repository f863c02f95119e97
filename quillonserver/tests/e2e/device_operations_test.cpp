// quillonserver's register, flash, MDIO, management and settings-write requests as an API client and a
// simulated chip device meet them: the answers, the request results, and the datagrams the device got.
#include "quillon_lab.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kxtest;

namespace
{
// Device id given to the simulated device; every per-device answer and error entry below names it.
const std::string kId = "0a1b2c3d4e5f";
// 64-character debug access value; Start writes it both to the cookie file and to the server's
// debug_access setting, so the two always match.
const std::string kAccess(64, 'k');
// UDP port on which the simulated device takes control lines; Control sends there and reads the
// device's one-line reply.
const uint16_t kControl = 7001;

using quillonlab::Recorded;
using quillonlab::Success;

// Builds the answer the server gives at once to a malformed command: status ERROR with null
// request_id and result, so tests compare it with Ask, never wait for a request.
std::string Illegal(const std::string& i_strMessage)
{
    return "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"ILLEGAL_"
           "ARGUMENT\","
           "\"message\":\"" +
           i_strMessage + "\"}}";
}

// Builds one entry of a result's "error" array: the failing device, a reason such as
// DEVICE_TIMEOUT or DEVICE_TYPE, and its text; the surrounding answer is still SUCCESS.
std::string DeviceError(const std::string& i_strReason, const std::string& i_strMessage)
{
    return "{\"device_id\":\"" + kId + "\",\"reason\":\"" + i_strReason + "\",\"message\":\"" + i_strMessage +
           "\"}";
}

// Each test calls Start first, because Ask, Final, Control and Mark use m_client, m_control,
// m_server and m_sim, which Start fills in.
class QuillonDeviceOperations : public ::testing::Test
{
  protected:
    // Starts the server (trace output, debug access) and one simulated device with the profile text
    // (a profile name, or extra lines after the NT transmitter's), then waits until it is described.
    void Start(const std::string& i_strExtraProfile = "", const std::string& i_strProfile = "nt-tx")
    {
        // One fixed directory for every test; the cookie, the server log and the device's record
        // file live under it.
        m_strDir = "/usr/local/etc/quillon_e2e/device_operations";
        // The cookie is written before the server starts so its content matches the debug_access
        // line passed in the configuration.
        WriteFile(m_strDir + "/quillon_debug.cookie", kAccess + "\n");
        quillonlab::StartQuillon(&m_server, m_strDir,
                                 "stdout_log_level = trace\nstderr_log_level = none\n"
                                 "logfile_path = " +
                                     m_strDir +
                                     "/server.log\nlogfile_log_level = trace\n"
                                     "debug_access = " +
                                     kAccess + "\n");
        // A fatal assertion inside a helper only leaves that helper, so the fixture checks
        // HasFatalFailure and stops before starting the device on a server that never came up.
        if (HasFatalFailure())
        {
            return;
        }
        // The device gets the subnet address ending in 41, the profile name and the extra profile
        // lines, and listens for control lines on kControl.
        quillonlab::StartChipDevice(&m_sim, m_strDir, "device", kId, i_strProfile, i_strExtraProfile,
                                    SubnetPrefix() + "41", kControl);
        if (HasFatalFailure())
        {
            return;
        }
        DeviceSide::Run([&] { m_control = std::make_unique<Udp>(m_sim.strAddr, 0); });
        // DEVICE_INFO_AVAILABLE in the server output means the device has been described;
        // connecting the client only after it keeps the first commands from naming a device the
        // server does not yet know.
        ASSERT_TRUE(m_server->WaitOutput("DEVICE_INFO_AVAILABLE", Ms(10000))) << m_server->Output();

        quillonlab::ConnectClient(&m_client, 3000);
        if (HasFatalFailure())
        {
            return;
        }
        // Every test's client declares quillon_debug 2.4.0 before anything else; the answer is a
        // plain success with a null result.
        ASSERT_EQ(Success("null"), Ask("require quillon_debug 2.4.0"));
        // The new client's own round of asks ends before the tests' requests queue up.
        ASSERT_TRUE(WaitFor(
            [&]
            { return m_server->Output().find("DEVICE_INFO_AVAILABLE on connection #") != std::string::npos; },
            Ms(10000)));
    }

    // Sends one line and returns the first answer within 3 s; used where the server answers at
    // once, including refusals.
    std::string Ask(const std::string& i_strLine) { return quillonlab::AskLine(*m_client, i_strLine, 3000); }

    // The final answer of a command: at once, or the request's once it has completed.
    std::string Final(const std::string& i_strLine)
    {
        // Waits 3 s for the first answer and 8 s for completion; 8 s leaves room beyond the 5 s
        // device time-out that the resend tests expect.
        return quillonlab::FinalAnswer(*m_client, i_strLine, 3000, 8000);
    }

    std::string Control(const std::string& i_strLine)
    {
        // A failed send or receive is only a non-fatal failure: the test goes on and the reply is
        // empty, which then fails the caller's comparison with "ok" or with dumped hex.
        EXPECT_TRUE(m_control->SendTo(m_sim.strAddr, kControl, i_strLine));
        std::string strReply;
        EXPECT_TRUE(m_control->Recv(&strReply, Ms(2000)));
        return strReply;
    }

    // Datagrams of the type that the device received since the mark.
    std::vector<Recorded> Received(int i_nType, size_t i_nMark = 0)
    {
        // Reads the device's record file and keeps datagrams of the type recorded after byte
        // offset i_nMark; the default 0 also takes the device's setup traffic.
        return quillonlab::RecordedOfType(m_sim.strRecord, i_nType, i_nMark);
    }
    // Length of the record file in bytes; taken just before a command, so Received and
    // substr(mark) see only the datagrams that command caused.
    size_t Mark() { return ReadFile(m_sim.strRecord).size(); }

    std::string m_strDir;
    // Simulated device: its address strAddr and record file strRecord are used by Control,
    // Received and Mark.
    quillonlab::Sim m_sim;
    std::unique_ptr<Process> m_server;
    // Control channel socket to the device, created by Start once the device runs.
    std::unique_ptr<Udp> m_control;
    std::unique_ptr<Tcp> m_client;
};

// Concatenates i_n copies of i_str; zero or a negative count gives an empty string.
std::string Repeat(const std::string& i_str, int i_n)
{
    std::string out;
    for (int i = 0; i < i_n; i++)
    {
        out += i_str;
    }
    return out;
}
} // namespace

TEST_F(QuillonDeviceOperations, RegistersFlashAndMdio)
{
    Start();
    // Taken after Start, so the register checks below ignore the packets exchanged while the
    // device was described.
    size_t mark = Mark();
    EXPECT_EQ(Success("{\"register_write\":[{\"device_id\":\"" + kId +
                      "\",\"address\":\"00000100\"}],\"error\":[]}"),
              Final("write_reg " + kId + " 0x100:0x108 1122334455667788"));
    EXPECT_EQ(Success("{\"register_read\":[{\"device_id\":\"" + kId +
                      "\",\"address\":\"00000100\",\"values\":[\"11223344\",\"55667788\"]}],\"error\":[]}"),
              Final("read_reg " + kId + " 0x100:0x108"));
    // The write and the read both travel as type-5 datagrams and are recorded in command order,
    // write first.
    std::vector<Recorded> reads = Received(5, mark);
    ASSERT_EQ(2u, reads.size());
    // Each expected packet begins with the same ten bytes except the pair that equals the Received
    // type in hex, 05 here. The command's data 1122334455667788 is carried word by word with each
    // word's bytes reversed: 11223344 becomes 44332211.
    EXPECT_EQ("07000000000000000500"
              "02000000"
              "00010000"
              "07010000"
              "4433221188776655",
              reads[0].strHex);
    // The read carries no data words; it differs from the write's header fields only in 01000000
    // where the write has 02000000.
    EXPECT_EQ("07000000000000000500"
              "01000000"
              "00010000"
              "07010000",
              reads[1].strHex);

    // 0x102 leaves a remainder of 2 when divided by 4, so it is refused before any datagram.
    EXPECT_EQ(Illegal("Address must be aligned on a 4-byte boundary"), Ask("read_reg " + kId + " 0x102"));
    // The range 0x100 to 0x504 spans 0x404 = 1028 bytes, four more than 1 kB.
    EXPECT_EQ(Illegal("Cannot read or write more than 1kB at a time"),
              Ask("read_reg " + kId + " 0x100:0x504"));
    mark = Mark();
    // The reg form also answers as a register_write at 0x100; its two numbers 5 and 0xff appear in
    // the packet as the words 05000000 and ff000000.
    EXPECT_EQ(Success("{\"register_write\":[{\"device_id\":\"" + kId +
                      "\",\"address\":\"00000100\"}],\"error\":[]}"),
              Final("reg " + kId + " 0x100 5 0xff"));
    ASSERT_EQ(1u, Received(5, mark).size());
    EXPECT_EQ("07000000000000000500"
              "0a000000"
              "00010000"
              "03010000"
              "05000000"
              "ff000000",
              Received(5, mark)[0].strHex);

    // Flash: a page written and read back, the alignment texts, an erase.
    std::string strPage;
    // Builds the 256 bytes 00 to ff as 512 hex characters, exactly the 0x100 to 0x200 range
    // written next.
    for (int i = 0; i < 256; i++)
    {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", i);
        strPage += hex;
    }
    EXPECT_EQ(
        Success("{\"flash_write\":[{\"device_id\":\"" + kId + "\",\"address\":\"00000100\"}],\"error\":[]}"),
        Final("write_flash " + kId + " 0x100:0x200 " + strPage));
    // A read at 0x100 with no end returns the whole 256-byte page written above.
    EXPECT_EQ(Success("{\"flash_read\":[{\"device_id\":\"" + kId + "\",\"address\":\"00000100\",\"data\":\"" +
                      strPage + "\"}],\"error\":[]}"),
              Final("read_flash " + kId + " 0x100"));
    // 0x180 = 384 lies halfway into a 256-byte page.
    EXPECT_EQ(Illegal("Address must be aligned on a 256-byte boundary"), Ask("read_flash " + kId + " 0x180"));
    // 0x11000 = 65536 + 4096, aligned for a 4 kB block but not for a 64 kB one; the upper-case
    // block name reaches the alignment check, and the lower-case name is accepted below.
    EXPECT_EQ(Illegal("Address must be aligned on a 65536-byte boundary"),
              Ask("erase_flash " + kId + " BLOCK64KB 0x11000"));
    mark = Mark();
    EXPECT_EQ(
        Success("{\"flash_erase\":[{\"device_id\":\"" + kId + "\",\"address\":\"00000000\"}],\"error\":[]}"),
        Final("erase_flash " + kId + " block4kb 0"));
    // The erase goes out as type 8 and completes on the device's answer.
    ASSERT_EQ(1u, Received(8, mark).size());
    EXPECT_EQ("07000000000000000800"
              "09000000"
              "00000000"
              "00000000",
              Received(8, mark)[0].strHex);
    // The 4 kB block at 0 covers bytes 256 to 271 of the page written above, so they now read back
    // as ff from the device's flash image.
    EXPECT_EQ(Repeat("ff", 16), Control("dump flash 256 16"));

    // MDIO: the address as the server prints it, and the short form, send the same packet.
    const std::string strMdioWritten =
        "{\"mdio_write\":[{\"device_id\":\"" + kId + "\",\"address\":\"1.0010\"}],\"error\":[]}";
    // Both address spellings below must produce exactly this type-25 packet.
    const std::string strMdioPacket = "07000000000000001900"
                                      "02000000"
                                      "10000100"
                                      "00000000"
                                      "34120000";
    mark = Mark();
    // Ask, then Completed: the first answer carries the request id, and the completion is checked
    // in full with that id.
    std::string strAnswer = Ask("mdio " + kId + " write 1.0010 0x1234");
    int nId = quillonlab::RequestId(strAnswer);
    // A positive id shows the command was queued as a request rather than answered at once.
    ASSERT_GT(nId, 0) << strAnswer;
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":" + std::to_string(nId) +
                  ",\"result\":" + strMdioWritten + ",\"error\":null}",
              quillonlab::Completed(*m_client, strAnswer, 3000, 8000));
    ASSERT_EQ(1u, Received(25, mark).size());
    EXPECT_EQ(strMdioPacket, Received(25, mark)[0].strHex);
    EXPECT_EQ(Success("{\"mdio_read\":[{\"device_id\":\"" + kId +
                      "\",\"address\":\"1.0010\",\"value\":\"00001234\"}],\"error\":[]}"),
              Final("mdio " + kId + " read 1.0010"));
    mark = Mark();
    // "1.10" is the short form of 1.0010; the answer still prints the padded address and the
    // packet is byte-for-byte the same.
    EXPECT_EQ(Success(strMdioWritten), Final("mdio " + kId + " write 1.10 0x1234"));
    ASSERT_EQ(1u, Received(25, mark).size());
    EXPECT_EQ(strMdioPacket, Received(25, mark)[0].strHex);
    EXPECT_EQ(Success("{\"mdio_read\":[{\"device_id\":\"" + kId +
                      "\",\"address\":\"1.0010\",\"value\":\"00001234\"}],\"error\":[]}"),
              Final("mdio " + kId + " read 1.10"));
    // The value is checked after the address; a PHY above 31 is an address error.
    EXPECT_EQ(Illegal("Invalid value argument in command 'mdio write'"), Ask("mdio ALL write 1.0010 65536"));
    // PHY 32 is one past the highest accepted PHY, 31, so the address check fails first.
    EXPECT_EQ(Illegal("Invalid MDIO address argument in command 'mdio write'"), Ask("mdio ALL write 32.0 1"));
}

TEST_F(QuillonDeviceOperations, UnansweredReadIsResentThenTimesOut)
{
    Start();
    // The device stops answering type-5 datagrams, so the register read below gets no reply.
    ASSERT_EQ("ok", Control("ignore 5"));
    size_t mark = Mark();
    EXPECT_EQ(Success("{\"register_read\":[],\"error\":[" +
                      DeviceError("DEVICE_TIMEOUT", "Request timed out") + "]}"),
              Final("read_reg " + kId + " 0x100"));
    // The server resends while the read stays unanswered; one send every 400 ms over 5 s gives
    // about 12 or 13, and 10 to 14 allows for timing jitter.
    size_t nSent = Received(5, mark).size();
    EXPECT_GE(nSent, 10u); // every 400 ms for 5 s
    EXPECT_LE(nSent, 14u);
}

// The watchdog and the notification tick rest while nothing is pending: a request made after an idle
// spell is still resent every 400 ms, times out at 5 s and is notified to its asynchronous client.
TEST_F(QuillonDeviceOperations, RequestAfterAnIdleSpellTimesOutOnTimeAndIsNotified)
{
    Start();
    // A second client, separate from m_client, switched to asynchronous mode so it receives
    // REQUEST_COMPLETE notifications.
    std::unique_ptr<Tcp> async;
    quillonlab::ConnectClient(&async, 3000);
    ASSERT_EQ(Success("null"), quillonlab::AskLine(*async, "require quillon_debug 2.4.0", 3000));
    ASSERT_EQ(Success("null"), quillonlab::AskLine(*async, "mode async", 3000));
    // The new client's own announcements come first; then the server idles.
    while (!async->ReadSome(Ms(300)).empty())
    {
    }
    ASSERT_EQ("ok", Control("ignore 5"));
    // The mark and t0 are taken only after the drain loop has seen 300 ms of silence, so the
    // request starts from an idle server.
    size_t mark = Mark();
    auto t0 = std::chrono::steady_clock::now();
    std::string answer = quillonlab::AskLine(*async, "read_reg " + kId + " 0x100", 3000);
    int id = quillonlab::RequestId(answer);
    ASSERT_GT(id, 0) << answer;
    // Searching for this text followed by "}" keeps id 1 from matching a notification about
    // request 12.
    const std::string own = "\"request_id\":" + std::to_string(id);
    std::string notification;
    std::string line;
    // Deadline: the 5 s time-out plus a scaled 3 s margin.
    auto limit = t0 + Ms(5000) + Scaled(Ms(3000));
    while (notification.empty() && std::chrono::steady_clock::now() < limit)
    {
        // Each read waits at most 200 ms, so the deadline is rechecked often; lines that are not
        // this request's REQUEST_COMPLETE event are skipped.
        if (async->ReadUntil("\r\n", &line, Ms(200)) &&
            line.find("\"event_type\":\"REQUEST_COMPLETE\"") != std::string::npos &&
            line.find(own + "}") != std::string::npos)
        {
            notification = line;
        }
    }
    auto elapsed = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - t0);
    ASSERT_FALSE(notification.empty()) << "no REQUEST_COMPLETE notification";
    // The notification must start with the NOTIFICATION status, at position 0 of the line.
    EXPECT_EQ(0u, notification.find("{\"status\":\"NOTIFICATION\"")) << notification;
    // 4900 allows 100 ms under the 5000 ms time-out; an earlier notification would mean the
    // time-out was not counted from the request.
    EXPECT_GE(elapsed.count(), 4900) << "250 ticks of 20 ms";
    // After the notification, the stored result is fetched by id and must hold the DEVICE_TIMEOUT
    // entry with an empty read list.
    EXPECT_EQ("{\"status\":\"SUCCESS\"," + own + ",\"result\":{\"register_read\":[],\"error\":[" +
                  DeviceError("DEVICE_TIMEOUT", "Request timed out") + "]},\"error\":null}",
              quillonlab::AskLine(*async, "request " + std::to_string(id), 3000));
    std::vector<Recorded> reads = Received(5, mark);
    ASSERT_GE(reads.size(), 10u); // every 400 ms for 5 s
    EXPECT_LE(reads.size(), 14u);
}

TEST_F(QuillonDeviceOperations, ManagementPackets)
{
    // Secure AV support (feature 0x4000000) beside the NT transmitter's own features.
    Start("features = 0x04009001\n");
    size_t mark = Mark();
    // The gpio set is answered at once, while its type-32 packet arrives later, so WaitFor polls
    // for exactly one.
    EXPECT_EQ(Success("{\"gpio\":[{\"device_id\":\"" + kId + "\"}],\"error\":[]}"),
              Ask("set " + kId + " gpio 3 mode output value 1"));
    ASSERT_TRUE(WaitFor([&] { return Received(32, mark).size() == 1; }, Ms(3000)));
    EXPECT_EQ("07000000000000002000"
              "02000000"
              "00000000"
              "00000000"
              "08000000"
              "00000000"
              "08000000"
              "00000000",
              Received(32, mark)[0].strHex);

    // "default" is accepted as a key without the 8-character rule.
    EXPECT_EQ(Success("{\"secure_av\":[{\"device_id\":\"" + kId + "\"}],\"error\":[]}"),
              Ask("set " + kId + " secure_av default"));
    // "Secret7" has 7 characters, one short of 8.
    EXPECT_EQ(Illegal("Key must be 8 characters long in command 'set secure_av'"),
              Ask("set " + kId + " secure_av Secret7"));
    EXPECT_EQ(Success("{\"secure_av\":[{\"device_id\":\"" + kId + "\"}],\"error\":[]}"),
              Ask("set " + kId + " secure_av Secret42"));
    // Both accepted keys produce type-41 datagrams, the default one first and the Secret42 one
    // second.
    ASSERT_TRUE(WaitFor([&] { return Received(41, mark).size() == 2; }, Ms(3000)));
    std::vector<Recorded> keys = Received(41, mark);
    // The default key's packet is fixed in full, with 16 zero bytes between its two trailing
    // words.
    EXPECT_EQ("07000000000000002900"
              "6a0b0b00"
              "10000000" +
                  Repeat("00", 16) + "7a0b0b00",
              keys[0].strHex);
    // Only the first 36 hex characters, the ten-byte header and two words, are fixed for the
    // Secret42 packet; the rest is only checked not to hold the key's plain hex.
    EXPECT_EQ("07000000000000002900"
              "690b0b00"
              "10000000",
              keys[1].strHex.substr(0, 36));
    // "Secret42" in hexadecimal appears nowhere: not in the packet, the log file or the output.
    const std::string strKeyHex = "5365637265743432";
    EXPECT_EQ(std::string::npos, keys[1].strHex.find(strKeyHex));
    // Start sets the log file to trace level, so a key written at any level would appear here; the
    // log also names this packet type 'unknown'.
    std::string strLog = ReadFile(m_strDir + "/server.log");
    EXPECT_NE(std::string::npos, strLog.find("Sending 'unknown' packet to device " + kId));
    EXPECT_EQ(std::string::npos, strLog.find("Secret42"));
    EXPECT_EQ(std::string::npos, m_server->Output().find("Secret42"));

    // LEDs: the register pair of each LED and function, refusals per device.
    mark = Mark();
    const std::string strLed = "set " + kId + " property nodes[LED:";
    // LED 1 refuses function 2 inside a final answer, per device.
    std::string strAnswer = Final(strLed + "1].configuration.function.value 2");
    EXPECT_NE(
        std::string::npos,
        strAnswer.find("\"error\":[" + DeviceError("DEVICE_TYPE", "Function unsupported by this LED") + "]"))
        << strAnswer;
    // LED 0 accepts function 2; the answer lists the device under "devices".
    strAnswer = Final(strLed + "0].configuration.function.value 2");
    EXPECT_NE(std::string::npos, strAnswer.find("{\"devices\":[{\"device_id\":\"" + kId + "\"")) << strAnswer;
    ASSERT_TRUE(WaitFor([&] { return Received(26, mark).size() == 1; }, Ms(3000)));
    EXPECT_EQ("07000000000000001a00"
              "00000000"
              "00ce0000",
              Received(26, mark)[0].strHex);

    // Reboot: the reset packet, complete at once.
    mark = Mark();
    // Reboot completes at once, so Ask suffices; the packet is checked afterwards.
    EXPECT_EQ(Success("{\"reboot\":[{\"device_id\":\"" + kId + "\"}],\"error\":[]}"), Ask("reboot " + kId));
    ASSERT_TRUE(WaitFor([&] { return Received(9, mark).size() == 1; }, Ms(3000)));
    // The reset packet is the bare ten-byte header.
    EXPECT_EQ("07000000000000000900", Received(9, mark)[0].strHex);
}

TEST_F(QuillonDeviceOperations, SecureAvRefusedWithoutSupport)
{
    Start();
    // Without the 0x4000000 feature, the plain nt-tx profile refuses secure_av per device,
    // answering at once.
    EXPECT_EQ(Success("{\"secure_av\":[],\"error\":[" +
                      DeviceError("DEVICE_TYPE", "Operation cannot be performed on this device type") + "]}"),
              Ask("set " + kId + " secure_av Secret42"));
}

TEST_F(QuillonDeviceOperations, SettingsWritesCompleteOnTheConfirmation)
{
    Start();
    // The device name: written with one terminating zero, complete once the device confirms.
    EXPECT_EQ(Illegal("Device name too long, must be 19 characters at most"),
              Ask("set " + kId + " property configuration.device_name ABCDEFGHIJ0123456789"));
    // The refused name above has 20 characters; this one has 19, the limit.
    std::string strAnswer = Final("set " + kId + " property configuration.device_name Lobby-transmitter-1");
    EXPECT_NE(std::string::npos, strAnswer.find("\"SUCCESS\"")) << strAnswer;
    EXPECT_NE(std::string::npos, strAnswer.find("Lobby-transmitter-1")) << strAnswer;
    std::string strSettings = Control("dump settings");
    // 40 hex characters from offset 64 are payload bytes 32 to 51: the 19 name bytes and one zero
    // byte.
    EXPECT_EQ("4c6f6262792d7472616e736d69747465722d3100", strSettings.substr(64, 40)); // payload 32-51

    // An "answer settings" does not complete a write; the "confirm settings" does.
    ASSERT_EQ("ok", Control("ignore 19"));
    // With type 19 ignored, the device neither stores nor confirms the write, so the request stays
    // PROCESSING.
    std::string strProcessing = Ask("set " + kId + " property configuration.locate_mode true");
    ASSERT_NE(std::string::npos, strProcessing.find("\"PROCESSING\"")) << strProcessing;
    // 13 is the length of "request_id": with both quotes and the colon, so atoi starts on the
    // first digit.
    int nId = atoi(strProcessing.c_str() + strProcessing.find("\"request_id\":") + 13);
    // A type-20 datagram, an answer settings, must leave the request processing; the 500 ms sleep
    // gives the server time to handle it before the check.
    ASSERT_EQ("ok", Control("send settings 20"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_NE(std::string::npos, Ask("request " + std::to_string(nId)).find("\"PROCESSING\""));
    // A type-21 datagram, the confirm settings, completes the request; it is polled because
    // completion is asynchronous.
    ASSERT_EQ("ok", Control("send settings 21"));
    EXPECT_TRUE(WaitFor(
        [&] { return Ask("request " + std::to_string(nId)).find("\"SUCCESS\"") != std::string::npos; },
        Ms(3000)));
    // Undone so the later writes in this test are answered again.
    ASSERT_EQ("ok", Control("unignore 19"));

    // Set IP: the manual configuration in the settings the device stores.
    strAnswer = Final("set " + kId + " ip mode manual address 10.0.0.9 mask 255.255.255.0 gateway 10.0.0.1");
    EXPECT_NE(std::string::npos, strAnswer.find("\"SUCCESS\"")) << strAnswer;
    // Characters 38 to 63 are payload bytes 19 to 31; 0a000009, ffffff00 and 0a000001 are the
    // command's address, mask and gateway in their written byte order.
    EXPECT_EQ("020a000009ffffff000a000001", Control("dump settings").substr(38, 26)); // payload 19-31

    // Factory reset: the device restores its profile's settings.
    strAnswer = Final("factory " + kId);
    EXPECT_NE(std::string::npos, strAnswer.find("\"SUCCESS\"")) << strAnswer;
    // 4c6f626279 is the start of the stored name's hex from above; after the reset it is gone from
    // the dump.
    EXPECT_EQ(std::string::npos, Control("dump settings").find("4c6f626279"));
}

TEST_F(QuillonDeviceOperations, PropertySetters)
{
    Start();
    const std::string strSet = "set " + kId + " property ";
    const std::string strNotType =
        "\"error\":[" + DeviceError("DEVICE_TYPE", "Operation cannot be performed on this device type") + "]";
    // Offsets are payload bytes: 296 + 24 + 28 + 4 + 5 = 357 for locate_mode, and + 12 = 364 for
    // mute_msec, where 1000 = 0x03e8 leaves e8; baud 9600 = 0x2580 leaves 80 at byte 8.
    struct Row
    {
        std::string strProperty;
        std::string strExpect; // a part of the final answer
        int nOffset;           // payload byte that changes, -1 for none
        std::string strByte;   // its new value in hexadecimal
    } rows[] = {
        {"nodes[VIDEO_COMPRESSOR:0].configuration.version 3",
         Illegal("Invalid or unsupported compression format version"), -1, ""},
        {"nodes[ANALOG_AUDIO_OUTPUT:0].inputs[main:0].configuration.source.value 4",
         Illegal("Invalid property value"), -1, ""},
        {"nodes[HDMI_ENCODER:0].inputs[audio:0].configuration.source.value 3", strNotType, -1, ""},
        {"nodes[NETWORK_PORT:0].configuration.speed SPEED_5G", strNotType, -1, ""},
        {"configuration.locate_mode true", "\"SUCCESS\"", 296 + 24 + 28 + 4 + 5, "80"},
        {"nodes[HDMI_DECODER:0].configuration.hdcp_support_enable false", "\"SUCCESS\"", 261, "20"},
        // The rows run in order on one device: the settings flags keep the HDCP bit from here on.
        {"nodes[HDMI_DECODER:0].inputs[main:0].configuration.source.value 0", "\"SUCCESS\"", 260, "00"},
        {"nodes[UART:0].configuration.baud_rate 9600", "\"SUCCESS\"", 8, "80"},
        {"nodes[UART:0].configuration.pins alternate", strNotType, -1, ""},
        {"nodes[COLOR_GENERATOR:0].configuration.enable true", strNotType, -1, ""},
        {"streams[HDMI:0].configuration.remove_audio true", strNotType, -1, ""},
        {"streams[HDMI:1].configuration.auto_stop true", strNotType, -1, ""},
        {"subscriptions[HDMI_AUDIO:0].configuration.mute_msec 1000", "\"SUCCESS\"", 296 + 24 + 28 + 4 + 12,
         "e8"},
        {"nodes[NETWORK_SWITCH:0].configuration.gigabit_port_1_enable false", "\"SUCCESS\"", 261, "23"},
        {"nodes[NETWORK_PORT:1].configuration.speed SPEED_5G", strNotType, -1, ""},
        {"nodes[ANALOG_AUDIO_INPUT_OUTPUT:0].configuration.direction input", strNotType, -1, ""},
        {"nodes[ANALOG_AUDIO_INPUT_OUTPUT:0].inputs[main:0].configuration.source.value 12", strNotType, -1,
         ""},
        {"nodes[I2S_AUDIO_OUTPUT:0].inputs[main:0].configuration.source.value 3", strNotType, -1, ""},
        {"nodes[VIDEO_COMPRESSOR:0].configuration.version 2", strNotType, -1, ""},
        {"nodes[VIDEO_COMPRESSOR:0].configuration.always_compress true", strNotType, -1, ""},
        {"nodes[VIDEO_DECOMPRESSOR:0].configuration.version 1", strNotType, -1, ""},
        {"nodes[HDMI_DECODER:0].inputs[main:0].configuration.source.value 32", strNotType, -1, ""},
        {"nodes[UART:0].configuration.data_bits 7", "\"SUCCESS\"", 12, "07"},
        {"nodes[UART:0].configuration.stop_bits 2", "\"SUCCESS\"", 13, "02"},
        {"nodes[UART:0].configuration.parity even", "\"SUCCESS\"", 14, "01"},
        {"nodes[UART:1].configuration.parity even", strNotType, -1, ""},
        {"nodes[USB_ICRON_CHIP_LOCAL:0].configuration.extender_type remote", strNotType, -1, ""},
        {"nodes[ANALOG_AUDIO_OUTPUT:0].inputs[main:0].configuration.source.value 3", strNotType, -1, ""},
    };
    // Rows share one device and run in order, so byte 261 builds up: the HDCP row leaves 20, and
    // the network-switch row then reads 23, the 20 kept with 03 added.
    for (const Row& row : rows)
    {
        // Final is used for every row, so both the ILLEGAL_ARGUMENT answers given at once and
        // completed requests are matched by substring.
        std::string strAnswer = Final(strSet + row.strProperty);
        EXPECT_NE(std::string::npos, strAnswer.find(row.strExpect)) << row.strProperty << ": " << strAnswer;
        if (row.nOffset >= 0)
        {
            // The dump is hex text, so payload byte n sits at characters 2n and 2n+1.
            EXPECT_EQ(row.strByte, Control("dump settings").substr(2 * row.nOffset, 2)) << row.strProperty;
        }
    }
}

TEST_F(QuillonDeviceOperations, TolverinLedAndHdcp22)
{
    Start("", "tol-tx");
    const std::string strLed = "set " + kId + " property nodes[LED:";
    // This profile has no LED 1; the refusal comes at once, with an empty devices list.
    EXPECT_EQ(Success("{\"devices\":[],\"error\":[" +
                      DeviceError("DEVICE_TYPE", "Invalid LED index for this device") + "]}"),
              Ask(strLed + "1].configuration.function.value 8"));
    // LED 0 refuses function 6 but accepts function 1 below.
    std::string strAnswer = Final(strLed + "0].configuration.function.value 6");
    EXPECT_NE(
        std::string::npos,
        strAnswer.find("\"error\":[" + DeviceError("DEVICE_TYPE", "Function unsupported by this LED") + "]"))
        << strAnswer;
    size_t mark = Mark();
    strAnswer = Final(strLed + "0].configuration.function.value 1");
    EXPECT_NE(std::string::npos, strAnswer.find("{\"devices\":[{\"device_id\":\"" + kId + "\"")) << strAnswer;
    ASSERT_TRUE(WaitFor([&] { return Received(26, mark).size() == 1; }, Ms(3000)));
    // The accepted function writes the same word, 04fe0300, twice in the type-26 packet.
    EXPECT_EQ("07000000000000001a00"
              "04fe0300"
              "04fe0300",
              Received(26, mark)[0].strHex);

    strAnswer =
        Final("set " + kId + " property nodes[HDMI_DECODER:0].configuration.hdcp_22_support_disable true");
    EXPECT_NE(std::string::npos, strAnswer.find("\"SUCCESS\"")) << strAnswer;
    // hdcp_22_support_disable sets 40 at byte 261, a different value from the 20 the HDCP row
    // leaves on nt-tx.
    EXPECT_EQ("40", Control("dump settings").substr(2 * 261, 2));
}

TEST_F(QuillonDeviceOperations, NetworkPortZeroKeepsItsOneSpeed)
{
    Start();
    size_t mark = Mark();
    // Complete at once, without a write.
    std::string strAnswer =
        Ask("set " + kId + " property nodes[NETWORK_PORT:0].configuration.speed SPEED_10G");
    // rfind from position 0 only matches at the start, so this checks a prefix; the null
    // request_id shows that no request was queued.
    EXPECT_EQ(0u,
              strAnswer.rfind(
                  "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":{\"devices\":[{\"device_id\":\"" +
                      kId + "\"",
                  0))
        << strAnswer;
    // 300 ms gives any type-19 settings write time to be recorded; none may arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(Received(19, mark).empty());
}

TEST_F(QuillonDeviceOperations, RegisterPacketFeatureUsesTheRegisterType)
{
    // The nt-tx base features 0x9001 plus 0x00800000.
    Start("features = 0x00809001\n");
    size_t mark = Mark();
    EXPECT_EQ(Success("{\"register_read\":[{\"device_id\":\"" + kId +
                      "\",\"address\":\"00000100\",\"values\":[\"00000000\",\"00000000\"]}],\"error\":[]}"),
              Final("read_reg " + kId + " 0x100:0x108"));
    // With that feature the read goes out as type 6 and nothing as type 5; the device's reply
    // holds zero words.
    EXPECT_TRUE(Received(5, mark).empty());
    ASSERT_EQ(1u, Received(6, mark).size());
    EXPECT_EQ("07000000000000000600"
              "01000000"
              "00010000"
              "07010000",
              Received(6, mark)[0].strHex);
}

TEST_F(QuillonDeviceOperations, IcronProgramAndExtenderType)
{
    // A transmitter with a local USB extender chip, four UARTs and the extender configuration block.
    Start("hardware = 0 96 97 98 101 102 103 120\nblock = 0c010200 0000\n");
    // Port 4 is refused per device while the request as a whole succeeds.
    std::string strAnswer = Final("icron " + kId + " program firmware rs232 4");
    EXPECT_NE(std::string::npos,
              strAnswer.find(
                  "\"error\":[" +
                  DeviceError("DEVICE_TYPE", "This RS-232 port number does not exist on this device") + "]"))
        << strAnswer;
    // Programming the eeprom over port 1 succeeds and updates the extender block in the stored
    // settings.
    strAnswer = Final("icron " + kId + " program eeprom rs232 1");
    EXPECT_NE(std::string::npos, strAnswer.find("\"SUCCESS\"")) << strAnswer;
    std::string strSettings = Control("dump settings");
    // The profile's block 0c010200 0000 now ends in 0101: its header, then the two data bytes.
    EXPECT_EQ("0c0102000101", strSettings.substr(strSettings.size() - 12)); // program mode 1, port 1
    strAnswer =
        Final("set " + kId + " property nodes[USB_ICRON_CHIP_LOCAL:0].configuration.extender_type remote");
    EXPECT_NE(std::string::npos, strAnswer.find("\"SUCCESS\"")) << strAnswer;
    // extender_type remote on the local chip sets 10 at byte 261.
    EXPECT_EQ("10", Control("dump settings").substr(2 * 261, 2));
    strAnswer =
        Final("set " + kId + " property nodes[USB_ICRON_CHIP_REMOTE:0].configuration.extender_type local");
    // The hardware list gives the device no remote chip node, so the answer carries a per-device
    // error.
    EXPECT_NE(std::string::npos, strAnswer.find("\"error\":[{\"device_id\"")) << strAnswer;
}

TEST_F(QuillonDeviceOperations, ListMulticastFollowsTheReportedStreams)
{
    // stream_state 3 is listed as STREAMING in the first row below.
    Start("stream_state = 3\n"); // a transmitter that comes up streaming
    // The profile's stream lies outside the allocation range: not tracked.
    EXPECT_EQ(Success("{\"multicast\":[]}"), Ask("list multicast"));
    // Each row holds a control command that changes stream 0 on the device and the multicast list
    // expected once the device reports it.
    const struct
    {
        std::string strCommand;
        std::string strList;
    } rows[] = {
        {"stream 0 address 224.1.1.9",
         "[{\"address\":\"224.1.1.9\",\"state\":\"STREAMING\",\"device_id\":\"" + kId +
             "\",\"stream_type\":\"HDMI\",\"stream_index\":0}]"},
        {"stream 0 state 0", "[{\"address\":\"224.1.1.9\",\"state\":\"STOPPED\",\"device_id\":\"" + kId +
                                 "\",\"stream_type\":\"HDMI\",\"stream_index\":0}]"},
        // Moved: the old address is FREE and left out.
        {"stream 0 address 224.1.2.1", "[{\"address\":\"224.1.2.1\",\"state\":\"STOPPED\",\"device_id\":\"" +
                                           kId + "\",\"stream_type\":\"HDMI\",\"stream_index\":0}]"},
        {"stream 0 address 224.1.1.253", "[]"},
    };
    // Each row changes the device's stream, then "send settings 20" pushes its settings
    // unprompted; the list is polled because the server updates it asynchronously.
    for (const auto& row : rows)
    {
        ASSERT_EQ("ok", Control(row.strCommand));
        ASSERT_EQ("ok", Control("send settings 20"));
        std::string strExpected = Success("{\"multicast\":" + row.strList + "}");
        std::string strGot;
        EXPECT_TRUE(WaitFor(
            [&]
            {
                // strGot keeps the last answer so a failure shows what the server listed.
                strGot = Ask("list multicast");
                return strGot == strExpected;
            },
            Ms(3000)))
            << row.strCommand << ": " << strGot;
    }
    EXPECT_TRUE(m_server->WaitOutput(
        "device " + kId + " trying to use invalid multicast IP address 224.1.1.253 - stream stopped",
        Ms(3000)));
}

TEST_F(QuillonDeviceOperations, AboutAnswersFromHeldDataWithoutSending)
{
    Start();
    size_t mark = Mark();
    EXPECT_EQ(Success("{\"about\":[{\"device_id\":\"" + kId +
                      "\",\"vendor_id\":0,\"product_id\":0,\"fpga_id\":12,\"board_id\":3,\"fpga_revision\":3,"
                      "\"fpga_branch\":\"nt-fpga-main\",\"fpga_build\":2000,\"fpga_modified\":false,"
                      "\"fpga_mixed_revision\":false,\"cpu_revision\":2,\"cpu_branch\":\"nt-cpu-main\","
                      "\"cpu_build\":1000,\"firmware_comment\":\"simulated NT transmitter\"}],\"error\":[]}"),
              Final("about " + kId));
    // The record file has gained nothing since the mark: the about answer comes from data the
    // server already holds.
    EXPECT_EQ("", ReadFile(m_sim.strRecord).substr(mark));
}

TEST_F(QuillonDeviceOperations, MemoryTestPassesAndFails)
{
    Start("hardware = 0 39 96 97 98 101 102\n", "nt-rx");
    const std::string strRxId = kId;
    size_t mark = Mark();
    // Before any testresult command the device reports FAIL.
    EXPECT_EQ(Success("{\"device_test\":[{\"device_id\":\"" + kId + "\",\"memory\":\"FAIL\"}],\"error\":[]}"),
              Final("test " + kId + " memory"));
    std::vector<Recorded> tests = Received(27, mark);
    ASSERT_EQ(1u, tests.size());
    EXPECT_EQ("07000000000000001b000100000000000000", tests[0].strHex);
    // testresult 1 makes the device's next reply a pass.
    ASSERT_EQ("ok", Control("testresult 1"));
    EXPECT_EQ(Success("{\"device_test\":[{\"device_id\":\"" + kId + "\",\"memory\":\"PASS\"}],\"error\":[]}"),
              Final("test " + kId + " memory"));
    // Unanswered: resent about every 400 ms until the time-out.
    ASSERT_EQ("ok", Control("ignore 27"));
    mark = Mark();
    EXPECT_EQ(Success("{\"device_test\":[],\"error\":[" + DeviceError("DEVICE_TIMEOUT", "Request timed out") +
                      "]}"),
              Final("test " + kId + " memory"));
    // The same bounds as the register read: one send every 400 ms for 5 s.
    size_t sent = Received(27, mark).size();
    EXPECT_GE(sent, 10u);
    EXPECT_LE(sent, 14u);
}

TEST_F(QuillonDeviceOperations, MemoryTestRefusedOnATransmitter)
{
    Start();
    EXPECT_EQ(Success("{\"device_test\":[],\"error\":[" +
                      DeviceError("DEVICE_TYPE", "Operation cannot be performed on this device type") + "]}"),
              Final("test " + kId + " memory"));
}

TEST_F(QuillonDeviceOperations, ArrayWritesUntilTheDeviceAnswers)
{
    Start("", "tol-rx");
    // multiview 1.1.0 is required before the array write.
    ASSERT_EQ(Success("null"), Ask("require multiview 1.1.0"));
    size_t mark = Mark();
    EXPECT_EQ(Success("{\"set_array\":[{\"device_id\":\"" + kId + "\"}],\"error\":[]}"),
              Final("set " + kId + " array horiz_read_pointer 00000780"));
    std::vector<Recorded> arrays = Received(29, mark);
    ASSERT_EQ(1u, arrays.size());
    // The value 00000780 is carried in the last word as 80070000, its bytes reversed.
    EXPECT_EQ("07000000000000001d00"
              "02000000"
              "05000000"
              "04000000"
              "00000000"
              "80070000",
              arrays[0].strHex);
    // Type 29 is ignored, so the second array write is resent until it times out.
    ASSERT_EQ("ok", Control("ignore 29"));
    mark = Mark();
    EXPECT_EQ(
        Success("{\"set_array\":[],\"error\":[" + DeviceError("DEVICE_TIMEOUT", "Request timed out") + "]}"),
        Final("set " + kId + " array window_index 01020304"));
    size_t sent = Received(29, mark).size();
    EXPECT_GE(sent, 10u);
    EXPECT_LE(sent, 14u);
}

TEST_F(QuillonDeviceOperations, ArrayRefusedWithoutMultiview)
{
    Start("", "nt-rx");
    // Even with multiview required, the nt-rx profile refuses the array write per device.
    ASSERT_EQ(Success("null"), Ask("require multiview 1.1.0"));
    EXPECT_EQ(Success("{\"set_array\":[],\"error\":[" +
                      DeviceError("DEVICE_TYPE", "Operation cannot be performed on this device type") + "]}"),
              Final("set " + kId + " array horiz_transition 00000780"));
}

TEST_F(QuillonDeviceOperations, ButtonActionFlags)
{
    Start("", "nt-rx");
    const std::string strSet = "set " + kId + " property nodes[BUTTON:0].configuration.action.value ";
    // Byte 261 starts at 00 on nt-rx, so each row's flag value below is its own effect.
    ASSERT_EQ("00", Control("dump settings").substr(2 * 261, 2));
    const struct
    {
        std::string strAction, strExpect, strFlags;
    } rows[] = {
        {"0", "\"SUCCESS\"", "04"}, // the send-EDID action off
        {"1", "\"SUCCESS\"", "00"},
        {"3", "\"DEVICE_TYPE\"", "00"}, // only on TOLVERIN transmitters
    };
    // Rows run in order: action 0 sets 04, action 1 clears it back to 00, and refused action 3
    // leaves 00.
    for (const auto& row : rows)
    {
        std::string strAnswer = Final(strSet + row.strAction);
        EXPECT_NE(std::string::npos, strAnswer.find(row.strExpect)) << row.strAction << ": " << strAnswer;
        EXPECT_EQ(row.strFlags, Control("dump settings").substr(2 * 261, 2)) << row.strAction;
    }
    // The second button's action changes no flag.
    std::string strAnswer = Final("set " + kId + " property nodes[BUTTON:1].configuration.action.value 0");
    // Button 1's action 0 succeeds yet byte 261 stays 00, unlike button 0's row above.
    EXPECT_NE(std::string::npos, strAnswer.find("\"SUCCESS\"")) << strAnswer;
    EXPECT_EQ("00", Control("dump settings").substr(2 * 261, 2));
}
TEST_F(QuillonDeviceOperations, ButtonActionOneRefusedOnATransmitter)
{
    Start();
    std::string strAnswer = Final("set " + kId + " property nodes[BUTTON:0].configuration.action.value 1");
    // On nt-tx, button 0 refuses action 1 per device.
    EXPECT_NE(std::string::npos, strAnswer.find("\"DEVICE_TYPE\"")) << strAnswer;
}

TEST_F(QuillonDeviceOperations, AudioCrosspointsAndNodesOfAnAudioBridge)
{
    Start("", "audio-bridge");
    // Two-character hex of the settings payload at the element bytes of a block.
    auto bytes = [&](const std::string& i_strHeader, int i_nOffset, int i_nCount)
    {
        // Finds the block's 4-byte header in the dump hex and skips its 8 characters; offset and
        // count are bytes, so both are doubled. A missing header records a failure and gives an
        // empty string.
        std::string strDump = Control("dump settings");
        size_t at = strDump.find(i_strHeader);
        EXPECT_NE(std::string::npos, at) << strDump;
        return at == std::string::npos ? "" : strDump.substr(at + 8 + 2 * i_nOffset, 2 * i_nCount);
    };
    // Output crosspoint 1, at bytes 2 and 3 of the block, starts as 0110.
    ASSERT_EQ("0110", bytes("16020200", 2, 2));
    size_t mark = Mark();
    std::string strAnswer = Final("set " + kId + " audio_xpt_out 1 channels 3:1");
    EXPECT_NE(std::string::npos, strAnswer.find("\"SUCCESS\"")) << strAnswer;
    // One write settings: the second output crosspoint as input 3, channel 1 and a muted channel.
    std::vector<Recorded> writes = Received(19, mark);
    ASSERT_EQ(1u, writes.size());
    // The whole block travels in the one settings write: element 0 keeps 0010 and element 1
    // becomes 03f1.
    EXPECT_NE(std::string::npos, writes[0].strHex.find("16020200"
                                                       "0010"
                                                       "03f1"))
        << writes[0].strHex;
    EXPECT_EQ("03f1", bytes("16020200", 2, 2));
    EXPECT_NE(std::string::npos,
              Final("set " + kId + " audio_xpt_out 1 channels mute,mute").find("\"SUCCESS\""));
    // Muting both channels gives 00ff.
    EXPECT_EQ("00ff", bytes("16020200", 2, 2));

    // Input crosspoint 0 with the 5.1 allocation: node 0's InfoFrame gets the count code 5 too.
    EXPECT_NE(
        std::string::npos,
        Final("set " + kId + " audio_xpt_in 0 channels 1:0,1:1 channel_allocation 11").find("\"SUCCESS\""));
    // In the 12-byte input crosspoint block only the first 3-byte entry changes, to 010110; the
    // other three stay 0000ff.
    EXPECT_EQ("010110"
              "0000ff"
              "0000ff"
              "0000ff",
              bytes("17020c00", 0, 12));
    // Byte 6 of the AUDIO_CFG block holds the count code 05; byte 9 holds 0b, the channel
    // allocation 11 in hex.
    EXPECT_EQ("05", bytes("15021000", 6, 1));
    EXPECT_EQ("0b", bytes("15021000", 9, 1));
    EXPECT_NE(std::string::npos,
              Final("set " + kId + " property nodes[AUDIO_CFG:0].configuration.number_of_channels.value 8")
                  .find("\"SUCCESS\""));
    // Setting number_of_channels to 8 stores 07 in that same byte.
    EXPECT_EQ("07", bytes("15021000", 6, 1));

    // Refusals: argument texts at once, devices that lack the element per device.
    const struct
    {
        // Refusals given at once, with their full texts.
        std::string strCommand, strExpect;
    } rows[] = {
        {"audio_xpt_out 0 channels 1:0,1:1,1:2",
         Illegal("Channels specification must specify at most 2 channels")},
        {"audio_xpt_out 0 channels 1:0,2:1",
         Illegal("For the audio output crosspoint, each pair of channels must specify the same source.")},
        {"audio_xpt_in 0 channels 1:0,1:1,1:2,1:3,1:4,1:5,1:6,1:7,1:8",
         Illegal("Channels specification must specify at most 8 channels")},
    };
    for (const auto& row : rows)
    {
        // The answers are compared whole with Ask because no request is made.
        EXPECT_EQ(row.strExpect, Ask("set " + kId + " " + row.strCommand)) << row.strCommand;
    }
    // Index 2 of each crosspoint, AUDIO_CFG:1 and the I2S input do not exist on this profile; each
    // is refused per device as DEVICE_TYPE.
    for (const char* pszCommand :
         {"audio_xpt_out 2 channels 1:0", "audio_xpt_in 2 channels 1:0",
          "property nodes[AUDIO_CFG:1].configuration.number_of_channels.value 2",
          "property nodes[I2S_AUDIO_INPUT:0].configuration.sampling_frequency.value 48000"})
    {
        std::string strAnswer = Final("set " + kId + " " + pszCommand);
        EXPECT_NE(std::string::npos, strAnswer.find("\"DEVICE_TYPE\"")) << pszCommand << ": " << strAnswer;
    }
}

TEST_F(QuillonDeviceOperations, I2sInputConfiguration)
{
    // A TOLVERIN transmitter with an I2S input and its configuration block (48 kHz, two channels).
    Start("hardware = 0 3 39 61 96 97 98 101 103 104\nfeatures = 0x0104924b\nblock = 08010400 04010000\n",
          "tol-tx");
    const std::string strKey = "set " + kId + " property nodes[I2S_AUDIO_INPUT:0].configuration.";
    // Each row holds a property and the 8-byte block that must appear both in the write packet and
    // in the stored settings.
    const struct
    {
        std::string strProperty, strBlock;
    } rows[] = {
        {"sampling_frequency.value 44100", "08010400"
                                           "00010000"},
        {"number_of_channels.value 6", "08010400"
                                       "00050000"},
    };
    // The profile starts the block at 04010000; 44100 gives 00010000 and 6 channels 00050000, one
    // changed byte each, and each row's mark limits it to its own single type-19 write.
    for (const auto& row : rows)
    {
        size_t mark = Mark();
        std::string strAnswer = Final(strKey + row.strProperty);
        EXPECT_NE(std::string::npos, strAnswer.find("\"SUCCESS\"")) << row.strProperty << ": " << strAnswer;
        std::vector<Recorded> writes = Received(19, mark);
        ASSERT_EQ(1u, writes.size()) << row.strProperty;
        EXPECT_NE(std::string::npos, writes[0].strHex.find(row.strBlock)) << writes[0].strHex;
        EXPECT_NE(std::string::npos, Control("dump settings").find(row.strBlock));
    }
}
TEST_F(QuillonDeviceOperations, I2sInputFixedWithoutItsConfiguration)
{
    // Without the configuration block only the fixed values are accepted: 48000 and 8 channels
    // succeed, while 44100 and 2 are refused.
    Start("hardware = 0 3 39 61 96 97 98 101 103 104\nfeatures = 0x0104924b\n", "tol-tx");
    const std::string strKey = "set " + kId + " property nodes[I2S_AUDIO_INPUT:0].configuration.";
    EXPECT_NE(std::string::npos, Final(strKey + "sampling_frequency.value 44100").find("\"DEVICE_TYPE\""));
    EXPECT_NE(std::string::npos, Final(strKey + "number_of_channels.value 2").find("\"DEVICE_TYPE\""));
    EXPECT_NE(std::string::npos, Final(strKey + "sampling_frequency.value 48000").find("\"SUCCESS\""));
    EXPECT_NE(std::string::npos, Final(strKey + "number_of_channels.value 8").find("\"SUCCESS\""));
}
