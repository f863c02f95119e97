// The chip control API as a client meets it on 127.0.0.1:6970: one JSON answer line per command line,
// the core commands, module requirement, Telnet option refusal, line splitting across reads, the
// human output form, and the limits on overlong lines and clients that stop reading.
#include "kxtest.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace kxtest;

namespace
{
// Path of the server binary, taken from a macro the build must define; every test starts this same
// program.
const std::string kBin = QUILLONSERVER_BIN;
// Port the server listens on for API clients; StartServer waits on it and every client connects to
// it.
const uint16_t kPort = 6970;
// Every answer line ends with this pair, so the readers stop on it; sends also use it as the usual
// line end.
const std::string kCrLf = "\r\n";

// Builds the exact compact answer line expected for a successful command. The result is inserted
// as raw JSON, so "null" gives a null result and an object string gives that object. request_id is
// always null here because no test sends one.
std::string Success(const std::string& i_strResult = "null")
{
    return "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":" + i_strResult + ",\"error\":null}\r\n";
}

// Builds the exact compact error line. Reason and message are pasted in without escaping, so they
// must not contain double quotes or backslashes. For example, Error("VERSION", "Incompatible
// version") gives an error object with those two strings and a null result.
std::string Error(const std::string& i_strReason, const std::string& i_strMessage)
{
    return "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"" +
           i_strReason + "\",\"message\":\"" + i_strMessage + "\"}}\r\n";
}

// The answer to any word the server does not take as a command in the current state, including
// empty lines and commands of modules not yet required.
const std::string kInvalidCommand = Error("INVALID_COMMAND", "Invalid command");
// Module list a default server reports; the debug test expects quillon_debug to appear between
// these two entries when access is granted.
const std::string kModules = "[{\"name\":\"quillon_api\",\"version\":\"2.18.0.0\"},"
                             "{\"name\":\"multiview\",\"version\":\"1.1.0\"}]";
// Full compact answer to "version" on a server started without debug access, reused by most tests
// as a check that the connection still works.
const std::string kVersion = Success("{\"server\":\"Quillon Control Server\",\"vendor\":\"Varnell\","
                                     "\"version\":\"2.18.0.0\",\"modules\":" +
                                     kModules + "}");

// The real server in the lab, started from a folder holding its quillon.conf.
class QuillonApi : public ::testing::Test
{
  protected:
    // Writes quillon.conf and an optional cookie file into a fixed folder, then starts the binary
    // with that folder as its working directory. The extra config text is appended after the
    // client_address line, so each option needs its own trailing newline. It returns only after a
    // probe connection succeeds, which stops the tests from racing the server's startup.
    void StartServer(const std::string& i_strConfig = "", const std::string& i_strCookie = "")
    {
        // Every test uses this same folder, so each start overwrites quillon.conf from the
        // previous test.
        m_strDir = "/usr/local/etc/quillon_e2e/api";
        WriteFile(m_strDir + "/quillon.conf", "client_address = 127.0.0.1\n" + i_strConfig);
        // The cookie file is written only when a cookie is given;
        // DebugModuleOfferedWithTheAccessCookie passes the same value here and in debug_access.
        if (!i_strCookie.empty())
        {
            WriteFile(m_strDir + "/quillon_debug.cookie", i_strCookie);
        }
        // The first argument list holds only the binary, so the server reads its configuration
        // from m_strDir.
        m_proc = Start({kBin}, {}, m_strDir);
        ASSERT_TRUE(m_proc != nullptr);
        // The probe only checks that the port accepts connections, and it is dropped once
        // connected. If the server never listens within 5 seconds, its captured output is printed
        // to show why.
        Tcp probe;
        ASSERT_TRUE(probe.ConnectRetry("127.0.0.1", kPort, Ms(5000))) << m_proc->Output();
    }

    // Opens a fresh API connection. TCP_NODELAY sends each small write at once instead of holding
    // it back. The tests that send byte by byte, or split a Telnet command or a CR LF across
    // reads, need each piece to reach the server separately.
    std::unique_ptr<Tcp> Client()
    {
        auto tcp = std::make_unique<Tcp>();
        EXPECT_TRUE(tcp->Connect("127.0.0.1", kPort, Ms(2000)));
        int one = 1;
        setsockopt(tcp->Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return tcp;
    }

    // Sends the bytes and reads `i_nLines` answer lines (each ended by CR LF).
    static std::string Ask(Tcp& io_tcp, const std::string& i_strSend, int i_nLines = 1)
    {
        // An empty send only reads, which lets a test collect answers to bytes it wrote earlier.
        // Zero lines only sends, so the test can read raw bytes afterwards with ReadSome.
        if (!i_strSend.empty())
        {
            EXPECT_TRUE(io_tcp.Send(i_strSend));
        }
        std::string strAll;
        // Answers are joined in arrival order with their CR LF kept, so callers compare against
        // concatenated Success/Error strings. Any bytes that come before a line end, such as
        // Telnet replies, are included as well.
        for (int i = 0; i < i_nLines; i++)
        {
            std::string strLine;
            if (!io_tcp.ReadUntil(kCrLf, &strLine, Ms(3000)))
            {
                // On a time-out it returns what has arrived so far with a marker appended. The
                // expected-versus-actual comparison then fails and still shows the partial answer.
                return strAll + strLine + "<time-out>";
            }
            strAll += strLine;
        }
        return strAll;
    }

    // Folder holding quillon.conf and any cookie file; tests also read server.log from here.
    std::string m_strDir;
    // Handle to the running server; tests read its captured output and check that it is still
    // running.
    std::unique_ptr<Process> m_proc;
};

// One command line without its line end, paired with the exact answer line it must produce.
struct Exchange
{
    std::string strLine;
    std::string strAnswer;
};

// Runs the rows in order on one connection, so each row sees the state left by the rows before it,
// such as required modules and modes. A failed send or read stops the remaining rows. A wrong
// answer is reported and the run goes on, and each failure names the command.
void RunExchanges(Tcp& io_tcp, const std::vector<Exchange>& i_rows)
{
    for (const Exchange& row : i_rows)
    {
        std::string strLine;
        // The CR LF is added here, so rows hold only the command text.
        ASSERT_TRUE(io_tcp.Send(row.strLine + kCrLf));
        ASSERT_TRUE(io_tcp.ReadUntil(kCrLf, &strLine, Ms(3000))) << row.strLine;
        EXPECT_EQ(strLine, row.strAnswer) << row.strLine;
    }
}
} // namespace

// Checks that an unknown word gets the invalid-command answer without closing the connection, and
// that command words match in any letter case.
TEST_F(QuillonApi, UnknownWordAnswersInvalidCommand)
{
    StartServer();
    auto tcp = Client();
    EXPECT_EQ(Ask(*tcp, "foo\r\n"), kInvalidCommand);
    EXPECT_EQ(Ask(*tcp, "version\r\n"), kVersion);
    EXPECT_EQ(Ask(*tcp, "VeRsIoN\r\n"), kVersion);
}

// The order of the rows matters. The first "mode async" and "join" fail as unknown because
// quillon_api has not been required yet. After the require succeeds, the same lines are parsed and
// fail on their arguments instead. Likewise "list layout" fails until multiview is required and
// later succeeds.
TEST_F(QuillonApi, CoreCommandsAndModuleRequirement)
{
    StartServer();
    auto tcp = Client();
    // Also expected for "mode test_multicast" after the require, because that mode needs
    // quillon_debug, which this server does not offer.
    const std::string kBadMode = Error("INVALID_COMMAND", "Invalid mode name in command 'mode'");
    const std::string kEnd = Error("ILLEGAL_ARGUMENT", "End of command expected");
    // Of the require rows, 2.19.0 and 3.0.0 are refused as incompatible, and the two-part "2.18"
    // is refused as a malformed number. "REQUIRE Quillon_API 2.0.0-rc1" succeeds, which shows that
    // the keyword and module name match in any case and that an older pre-release version is
    // accepted. The last rows show that a leading space or a digit before the word makes the line
    // invalid. Extra words after "version" or "quit" get "End of command expected", and the quit
    // does not close the connection, so the final "version" is still answered.
    RunExchanges(
        *tcp,
        {
            {"mode async", kBadMode},
            {"join 0a1b2c3d4e5f:HDMI:0 ALL_RX:0", kInvalidCommand},
            {"require quillon_api 2.19.0", Error("VERSION", "Incompatible version")},
            {"require quillon_api 3.0.0", Error("VERSION", "Incompatible version")},
            {"require quillon_api 2.18",
             Error("ILLEGAL_ARGUMENT", "Invalid version number in command 'require'")},
            {"require foo 1.0.0", Error("UNSUPPORTED_FEATURE", "Unknown module 'foo' in command 'require'")},
            {"require quillon_debug 2.4.0",
             Error("UNSUPPORTED_FEATURE", "Unknown module 'quillon_debug' in command 'require'")},
            {"require 9lives 1.0.0", Error("ILLEGAL_ARGUMENT", "Invalid module name in command 'require'")},
            {"require quillon_api 2.18.0 x", kEnd},
            {"require quillon_api 2.18.0", Success()},
            {"REQUIRE Quillon_API 2.0.0-rc1", Success()},
            {"mode async", Success()},
            {"mode async off", Success()},
            {"mode filter_rs232_event on x", kEnd},
            {"mode human maybe",
             Error("ILLEGAL_ARGUMENT", "Unrecognized argument after mode name in command 'mode'")},
            {"mode test_multicast", kBadMode},
            {"join 0a1b2c3d4e5f:HDMI:0 ALL_RX:0",
             Error("ILLEGAL_ARGUMENT", "Invalid source argument in command 'join'")},
            {"start ALL:HDMI:2", Error("ILLEGAL_ARGUMENT", "Invalid stream index")},
            {"start ALL 239.1.1.1",
             Error("ILLEGAL_ARGUMENT", "When specifying an IP address, stream type and index "
                                       "must also be specified")},
            {"start ALL:RS232:0",
             Error("ILLEGAL_ARGUMENT",
                   "Cannot start a data stream of this type, use command 'switch' instead")},
            {"start ALL", Success("{\"devices\":[],\"error\":[]}")},
            {"switch ALL:RS232:4 api",
             Error("ILLEGAL_ARGUMENT", "Source stream index out of range in command 'switch'")},
            {"switch ALL:CEC:0 127.0.0.1",
             Error("ILLEGAL_ARGUMENT", "Invalid destination IP address 127.0.0.1 "
                                       "(loopback address - RFC 5735 section 3)")},
            {"send ALL INFRARED 001122",
             Error("ILLEGAL_ARGUMENT", "Length of infrared data must be a multiple of 32 bits.")},
            {"send ALL INFRARED:1 00112233",
             Error("ILLEGAL_ARGUMENT", "Command 'send' for infrared data must not specify an index")},
            {"send ALL RS232:4 hello", Error("ILLEGAL_ARGUMENT", "Invalid port index")},
            {"leave ALL_RX:RS232:0",
             Error("ILLEGAL_ARGUMENT", "Command 'leave' not applicable to this stream type")},
            {"list layout", Error("INVALID_COMMAND", "Invalid sub-command name in command 'list'")},
            {"event", Success("{\"events\":[]}")},
            {"event 0", Success("{\"events\":[]}")},
            {"event x", kEnd},
            {"request 99999", Error("ILLEGAL_ARGUMENT", "No such request ID")},
            {"request x", Error("ILLEGAL_ARGUMENT", "Request ID is invalid in command 'request'")},
            {"get ALL foo", Error("INVALID_COMMAND", "Invalid subset/sub-command name in command 'get'")},
            {"get 0a1b2c3d4e5f list", Error("ILLEGAL_ARGUMENT", "Invalid target argument in command 'get'")},
            {"get ALL list", Success("{\"devices\":[],\"error\":[]}")},
            {"list foo", Error("INVALID_COMMAND", "Invalid sub-command name in command 'list'")},
            {"list firmware x", Error("ILLEGAL_ARGUMENT", "End of command expected in command 'list'")},
            {"factory x", Error("ILLEGAL_ARGUMENT", "Invalid device argument in command 'factory'")},
            {"reboot ALL x", kEnd},
            {"update ALL", Error("ILLEGAL_ARGUMENT", "Firmware file must be specified")},
            {"program ALL 1", Error("ILLEGAL_ARGUMENT", "Product ID expected")},
            {"program ALL x", Error("ILLEGAL_ARGUMENT", "Vendor ID expected")},
            {"program ALL 1 2", Error("ILLEGAL_ARGUMENT", "Firmware file must be specified")},
            {"test ALL", Error("ILLEGAL_ARGUMENT", "Invalid argument in command 'test'")},
            {"test x memory", Error("ILLEGAL_ARGUMENT", "Invalid target argument in command 'test'")},
            {"icron x", Error("ILLEGAL_ARGUMENT", "Invalid device id argument in command 'icron'")},
            {"icron ALL flash", Error("ILLEGAL_ARGUMENT", "Invalid subcommand argument in command 'icron'")},
            {"icron ALL program",
             Error("ILLEGAL_ARGUMENT", "Invalid program mode argument in command 'icron program'")},
            {"icron ALL program firmware",
             Error("ILLEGAL_ARGUMENT", "Invalid argument keyword in command 'icron program'")},
            {"icron ALL program eeprom rs232 x",
             Error("ILLEGAL_ARGUMENT", "Invalid RS-232 port number argument in command 'icron program'")},
            {"icron ALL program none", Success("{\"devices\":[],\"error\":[]}")},
            {"set ALL multiview x", Error("INVALID_COMMAND", "Invalid sub-command name in command 'set'")},
            {"set ALL ip mode dhcp",
             Error("ILLEGAL_ARGUMENT", "Command 'set ip' only applies to a single device")},
            {"set ALL property NODES[uart:1].configuration.baud_rate 1200",
             Error("ILLEGAL_ARGUMENT", "Argument value is not in range in command 'set property'")},
            {"set ALL property nodes[BUTTON:1].configuration.action.value 3",
             Error("ILLEGAL_ARGUMENT", "Action not supported for this button")},
            {"set ALL property configuration.device_name x",
             Error("ILLEGAL_ARGUMENT", "This property can only be set for one device at a time")},
            {"set ALL thumbnail fps 0.4 ssrc 1",
             Error("ILLEGAL_ARGUMENT", "Frame rate must be between 0.5 and 200")},
            {"set ALL overlay on invert",
             Error("ILLEGAL_ARGUMENT", "Argument keyword invert only allowed when specifying a bitmap file")},
            {"set ALL overlay on transparency 50 150",
             Error("ILLEGAL_ARGUMENT",
                   "Invalid background transparency argument - must be between 0 and 100")},
            {"set ALL gpio 3 mode output", Error("ILLEGAL_ARGUMENT", ":missing arguments")},
            {"set ALL_RX edid 00",
             Error("ILLEGAL_ARGUMENT", "Command 'set edid' only applies to transmitter devices")},
            {"set ALL_RX secure_av default",
             Error("ILLEGAL_ARGUMENT",
                   "Destination cannot be all receiver devices in command 'set secure_av'")},
            {"set ALL_RX:HDMI:0 video fastswitch",
             Error("ILLEGAL_ARGUMENT", "Invalid target argument in command 'set'")},
            {"set ALL gpio 3 mode input", Success("{\"gpio\":[],\"error\":[]}")},
            {"require multiview 1.0.5", Success()},
            {"layout wall4 describe", Error("RESOURCE_NOT_FOUND", "No multiview layout named 'wall4'")},
            {"list layout", Success("{\"layout\":[{\"name\":\"compatibility_4k_2x2\"}]}")},
            {"list layout x", Error("ILLEGAL_ARGUMENT", "End of command expected in command 'list'")},
            {"layout wall4 create size 3840 2160 position 0 0",
             Error("ILLEGAL_ARGUMENT", "Invalid keyword argument 'position' in command 'layout create'")},
            {"layout wall4 create",
             Error("ILLEGAL_ARGUMENT", "Size must be specified in command 'layout create'")},
            {"layout wall4 create size 3840", Error("ILLEGAL_ARGUMENT", "Height expected")},
            {"layout wall4 create size 1 2 size 3 4",
             Error("ILLEGAL_ARGUMENT", "Keyword 'size' specified twice in command 'layout create'")},
            {"layout wall4 window 32 delete",
             Error("ILLEGAL_ARGUMENT", "Window index must be between 0 and 31")},
            {"layout wall4 window 0 position 0 0",
             Error("ILLEGAL_ARGUMENT",
                   "Window position was specified but size was not in command 'layout window'")},
            {"layout wall4 window 0 size 1 1",
             Error("ILLEGAL_ARGUMENT",
                   "Window size was specified but position was not in command 'layout window'")},
            {"layout wall4 window 0",
             Error("ILLEGAL_ARGUMENT", "No keyword argument specified in command 'layout window'")},
            {"layout wall4 window 0 target x", Error("ILLEGAL_ARGUMENT", "Target surface index expected")},
            {"layout wall4 window 0 DELETE now",
             Error("ILLEGAL_ARGUMENT", "End of command expected in command 'layout window'")},
            {"layout wall4 surface 3 position 0 0 size 64 64 target 2",
             Error("ILLEGAL_ARGUMENT", "Invalid keyword argument 'target' in command 'layout surface'")},
            {"layout wall4 surface 3 size 64 64",
             Error("ILLEGAL_ARGUMENT", "Position must be specified in command 'layout surface'")},
            {"layout wall4 surface x", Error("ILLEGAL_ARGUMENT", "Surface index expected")},
            {"layout wall4 table WINDOW_INDEX 0000",
             Error("ILLEGAL_ARGUMENT", "Invalid data argument in command 'layout table'")},
            {"layout wall4 table COLUMNS 00000000",
             Error("ILLEGAL_ARGUMENT", "Invalid name argument in command 'layout table'")},
            {"layout wall4 fold", Error("ILLEGAL_ARGUMENT", "Invalid sub-command name in command 'layout'")},
            {"layout 4wall describe",
             Error("ILLEGAL_ARGUMENT", "Invalid layout name argument in command 'layout'")},
            {"layout wall4 delete x",
             Error("ILLEGAL_ARGUMENT", "End of command expected in command 'layout delete'")},
            {"set ALL multiview nolayout",
             Error("RESOURCE_NOT_FOUND", "No multiview layout named 'nolayout'")},
            {"set ALL multiview 9",
             Error("ILLEGAL_ARGUMENT", "Invalid layout name argument in command 'set multiview'")},
            {"set ALL array WINDOW_INDEX 00",
             Error("ILLEGAL_ARGUMENT", "Invalid data argument in command 'set array'")},
            // No device selected: an empty result.
            {"set ALL array window_index 00000780", Success("{\"set_array\":[],\"error\":[]}")},
            {"set x array window_index 00000780",
             Error("ILLEGAL_ARGUMENT", "Invalid target argument in command 'set'")},
            {"version x", kEnd},
            {"quit extra", kEnd},
            {" version", kInvalidCommand},
            {"1version", kInvalidCommand},
            {"version", kVersion},
        });
}

// With matching debug_access and cookie values, the server offers quillon_debug, and its commands
// get past the unknown-command stage to their own argument checks.
TEST_F(QuillonApi, DebugModuleOfferedWithTheAccessCookie)
{
    // Any 64-character value works, as long as the config and the cookie file hold the same one.
    // The cookie gets a trailing newline, so the expected answers show the newline does not stop
    // the match.
    const std::string strAccess(64, 'k');
    StartServer("debug_access = " + strAccess + "\n", strAccess + "\n");
    auto tcp = Client();
    // Same list as kModules with quillon_debug inserted second, which is the order the server is
    // expected to report.
    const std::string strModules = "[{\"name\":\"quillon_api\",\"version\":\"2.18.0.0\"},"
                                   "{\"name\":\"quillon_debug\",\"version\":\"2.4.0\"},"
                                   "{\"name\":\"multiview\",\"version\":\"1.1.0\"}]";
    // quillon_debug is required before "mode test_multicast", which the core test saw refused
    // without it. The register rows show that a range whose end equals its start is refused with
    // the "end is before start" message. In the mdio rows, 65536 is refused as a value, 1.0010
    // passes the address check, and 1.00010 and 32.0 fail it.
    RunExchanges(
        *tcp,
        {
            {"version", Success("{\"server\":\"Quillon Control Server\",\"vendor\":\"Varnell\","
                                "\"version\":\"2.18.0.0\",\"modules\":" +
                                strModules + "}")},
            {"require quillon_api 2.18.0", Success()},
            {"require quillon_debug 2.4.0", Success()},
            {"mode test_multicast", Success()},
            {"read_reg 0a1b2c3d4e5f 0x10",
             Error("ILLEGAL_ARGUMENT", "Invalid target argument in command 'read_reg'")},
            {"read_reg ALL 0x80000000", Success("{\"register_read\":[],\"error\":[]}")},
            {"read_reg ALL 0x10:0x10",
             Error("ILLEGAL_ARGUMENT",
                   "Invalid register range: range end is before start in command 'read_reg'")},
            {"write_reg ALL 0x100:0x108 12345678",
             Error("ILLEGAL_ARGUMENT", "Register data length does not match range in command 'write_reg'")},
            {"write_reg ALL 0x100 1234567",
             Error("ILLEGAL_ARGUMENT", "Invalid register data argument in command 'write_reg'")},
            {"reg ALL", Error("ILLEGAL_ARGUMENT", "Invalid register address in command 'reg'")},
            {"reg ALL 0x100 5 x",
             Error("ILLEGAL_ARGUMENT", "Invalid register mask argument in command 'reg'")},
            {"reg ALL 0x100 5 0xff 1", Error("ILLEGAL_ARGUMENT", "End of command expected in command 'reg'")},
            {"read_flash ALL x",
             Error("ILLEGAL_ARGUMENT", "Invalid address range argument in command 'read_flash'")},
            {"write_flash ALL 0x100 0011",
             Error("ILLEGAL_ARGUMENT", "Flash data length does not match range in command "
                                       "'write_flash'")},
            {"mdio ALL write 1.10 65536",
             Error("ILLEGAL_ARGUMENT", "Invalid value argument in command 'mdio write'")},
            // The register may have leading zeros, as the server prints it: the value is checked next.
            {"mdio ALL write 1.0010 65536",
             Error("ILLEGAL_ARGUMENT", "Invalid value argument in command 'mdio write'")},
            {"mdio ALL write 1.00010 1",
             Error("ILLEGAL_ARGUMENT", "Invalid MDIO address argument in command 'mdio write'")},
            {"mdio ALL write 32.0 1",
             Error("ILLEGAL_ARGUMENT", "Invalid MDIO address argument in command 'mdio write'")},
            {"mdio ALL peek 1.0", Error("ILLEGAL_ARGUMENT", "Invalid sub-command name in command 'mdio'")},
            {"mdio ALL read 1.0 2",
             Error("ILLEGAL_ARGUMENT", "End of command expected in command 'mdio read'")},
            {"erase_flash ALL sector 0",
             Error("ILLEGAL_ARGUMENT", "Invalid flash erase command type in command 'erase_flash'")},
            {"erase_flash ALL block4kb x",
             Error("ILLEGAL_ARGUMENT", "Invalid start address in command 'erase_flash'")},
            {"about ALL x", Error("ILLEGAL_ARGUMENT", "End of command expected in command 'about'")},
            {"about", Error("ILLEGAL_ARGUMENT", "Invalid target argument in command 'about'")},
        });
}

// The quit line and the following version line arrive in a single write. The only answer expected
// is quit's success, followed by the close, so the server must drop the rest of that read.
TEST_F(QuillonApi, QuitAnswersThenClosesWithoutRunningTheNextLine)
{
    StartServer();
    auto tcp = Client();
    // Ask reads exactly one line, so an answer to the second line would not appear here. The
    // WaitClosed below then shows that the connection ends after the quit answer.
    EXPECT_EQ(Ask(*tcp, "quit\r\nversion\r\n"), Success());
    EXPECT_TRUE(tcp->WaitClosed(Ms(3000)));
    // A new client is still served, which shows that quit closes only its own connection.
    auto other = Client();
    EXPECT_EQ(Ask(*other, "version\r\n"), kVersion);
}

// Checks Telnet handling as the standard defines its bytes: IAC DO gets IAC WONT, and IAC WILL
// gets IAC DONT, for the same option byte. IAC NOP and IAC WONT are ignored, and IAC IAC stands
// for a single data byte.
TEST_F(QuillonApi, TelnetOptionsAreRefused)
{
    StartServer();
    auto tcp = Client();
    // Zero lines, so Ask only sends; the refusal has no CR LF, which is why it is read raw with
    // ReadSome.
    EXPECT_EQ(Ask(*tcp, "\xff\xfd\x01", 0), "");
    EXPECT_EQ(tcp->ReadSome(Ms(3000)), "\xff\xfc\x01");
    ASSERT_TRUE(tcp->Send("\xff\xfb\x03"));
    EXPECT_EQ(tcp->ReadSome(Ms(3000)), "\xff\xfe\x03");
    // IAC NOP and IAC WONT x are dropped without an answer; IAC DO split across two reads.
    ASSERT_TRUE(tcp->Send("\xff\xf6\xff\xfc\x05"));
    // The 300 ms wait gives the server time to answer before silence is accepted as no reply.
    EXPECT_EQ(tcp->ReadSome(Ms(300)), "");
    // The first two bytes of IAC DO are sent alone, and the 100 ms pause makes the option byte
    // arrive in a later read. The parser must keep the partial command between reads for the
    // refusal to come back.
    ASSERT_TRUE(tcp->Send("\xff\xfd"));
    usleep(100000);
    ASSERT_TRUE(tcp->Send("\x18"));
    EXPECT_EQ(tcp->ReadSome(Ms(3000)), "\xff\xfc\x18");
    // Commands inside the data stream are stripped from the command text.
    EXPECT_EQ(Ask(*tcp, "ver\xff\xf6sion\xff\xfb\x01\r\n", 1), "\xff\xfe\x01" + kVersion);
    // The escaped IAC IAC leaves a single 0xFF byte in place of the 'e'. The text is then not
    // "version" and gets the invalid-command answer.
    EXPECT_EQ(Ask(*tcp, "v\xff\xffrsion\r\n"), kInvalidCommand);
}

// The same eight lines are sent once in a single write and once byte by byte, and both must give
// the same eight answers in the same order. "quit now" is refused for its extra word, so the
// connection stays open for the lines after it.
TEST_F(QuillonApi, EveryLineGetsOneAnswerHoweverTheBytesArrive)
{
    StartServer();
    std::string strSend;
    std::string strExpected;
    const std::vector<Exchange> rows = {
        {"version", kVersion},
        {"foo", kInvalidCommand},
        {"mode human off", Success()},
        {"require multiview 1.1.0", Success()},
        {"quit now", Error("ILLEGAL_ARGUMENT", "End of command expected")},
    };
    // Row i uses rows[i % 5] and ends[i % 5], so each row is paired with one line-end kind. For
    // example, i = 3 sends "require multiview 1.1.0\r\n\r\n", and i = 7 sends "mode human off\r".
    // Only eight answers may come back, so the doubled and reversed endings must not produce extra
    // empty-command answers.
    for (int i = 0; i < 8; i++)
    {
        const Exchange& row = rows[i % rows.size()];
        // Line ends of every kind; a run of them after a line is one line end.
        const char* ends[] = {"\r\n", "\n", "\r", "\r\n\r\n", "\n\r"};
        strSend += row.strLine + ends[i % 5];
        strExpected += row.strAnswer;
    }
    // The last line ends with a lone CR. It must still be answered at once, without waiting to see
    // whether an LF follows.
    auto oneWrite = Client();
    EXPECT_EQ(Ask(*oneWrite, strSend, 8), strExpected);
    auto byteByByte = Client();
    for (char ch : strSend)
    {
        ASSERT_TRUE(byteByByte->Send(std::string(1, ch)));
        // A 2 ms pause between bytes spreads the input over many reads.
        usleep(2000);
    }
    EXPECT_EQ(Ask(*byteByByte, "", 8), strExpected);
    // Silence here shows that the line-end runs produced no late extra answers.
    EXPECT_EQ(byteByByte->ReadSome(Ms(300)), "");
    // A CR LF pair split across two reads is one line end.
    ASSERT_TRUE(byteByByte->Send("version\r"));
    usleep(100000);
    EXPECT_EQ(Ask(*byteByByte, "\nversion\r\n", 2), kVersion + kVersion);
    EXPECT_EQ(byteByByte->ReadSome(Ms(300)), "");
    // A line end at the very start is an empty command.
    auto fresh = Client();
    // A new connection is used so that no earlier line end can absorb this leading CR LF.
    EXPECT_EQ(Ask(*fresh, "\r\nversion\r\n", 2), kInvalidCommand + kVersion);
}

// The answers read here span several CR LF lines, so the reads wait for a closing brace at the
// start of a line. Nesting is shown with three spaces per level and " : " between a key and its
// value.
TEST_F(QuillonApi, HumanModeIndentsAnswers)
{
    StartServer();
    auto tcp = Client();
    // The answer of "mode human" itself comes in the new form.
    ASSERT_TRUE(tcp->Send("mode human\r\n"));
    std::string strModeAnswer;
    // A compact answer never ends with "\r\n}\r\n", so a server that stays compact would show up
    // here as a time-out.
    ASSERT_TRUE(tcp->ReadUntil("\r\n}\r\n", &strModeAnswer, Ms(3000))) << strModeAnswer;
    EXPECT_EQ(strModeAnswer, "{\r\n   \"status\" : \"SUCCESS\",\r\n   \"request_id\" : null,\r\n"
                             "   \"result\" : null,\r\n   \"error\" : null\r\n}\r\n");
    const std::string strHuman = "{\r\n"
                                 "   \"status\" : \"SUCCESS\",\r\n"
                                 "   \"request_id\" : null,\r\n"
                                 "   \"result\" : {\r\n"
                                 "      \"server\" : \"Quillon Control Server\",\r\n"
                                 "      \"vendor\" : \"Varnell\",\r\n"
                                 "      \"version\" : \"2.18.0.0\",\r\n"
                                 "      \"modules\" : [\r\n"
                                 "         {\r\n"
                                 "            \"name\" : \"quillon_api\",\r\n"
                                 "            \"version\" : \"2.18.0.0\"\r\n"
                                 "         },\r\n"
                                 "         {\r\n"
                                 "            \"name\" : \"multiview\",\r\n"
                                 "            \"version\" : \"1.1.0\"\r\n"
                                 "         }\r\n"
                                 "      ]\r\n"
                                 "   },\r\n"
                                 "   \"error\" : null\r\n"
                                 "}\r\n";
    ASSERT_TRUE(tcp->Send("version\r\n"));
    std::string strAnswer;
    ASSERT_TRUE(tcp->ReadUntil("\r\n}\r\n", &strAnswer, Ms(3000))) << strAnswer;
    EXPECT_EQ(strAnswer, strHuman);
    // The answer to "mode human off" is compact already, so the switch takes effect for the
    // command's own answer in both directions.
    EXPECT_EQ(Ask(*tcp, "mode human off\r\nfoo\r\n", 2), Success() + kInvalidCommand);
}

// A 70000-byte line with no line end goes over the 65536-character limit. It must get one error,
// and the rest of that line, up to its end, must be dropped without further answers.
TEST_F(QuillonApi, OverlongLineIsRefusedOnceAndDiscarded)
{
    StartServer();
    auto tcp = Client();
    // No line end is sent, so the error has to come from the length limit alone and not from the
    // end of a line.
    std::string strLong(70000, 'a');
    ASSERT_TRUE(tcp->Send(strLong));
    EXPECT_EQ(Ask(*tcp, "", 1), Error("ILLEGAL_ARGUMENT", "Command line longer than 65536 characters"));
    // These 5000 bytes still belong to the refused line and produce no second error. The version
    // command after the CR LF is the first new line and is answered normally.
    ASSERT_TRUE(tcp->Send(std::string(5000, 'b') + "\r\nversion\r\n"));
    EXPECT_EQ(Ask(*tcp, "", 1), kVersion);
    // Silence shows that the extra bytes of the refused line were not treated as a command.
    EXPECT_EQ(tcp->ReadSome(Ms(300)), "");
}

// One client keeps sending commands and never reads. The server must close it and log "does not
// take its output", while a second client is still served and the process keeps running.
TEST_F(QuillonApi, ClientThatStopsReadingIsClosedAndOthersAreServed)
{
    StartServer();
    auto greedy = Client();
    int nSize = 4096;
    // A small receive buffer on the client makes the server's unsent answers pile up sooner. The
    // buffer is set after connecting, and the kernel may round the value.
    setsockopt(greedy->Fd(), SOL_SOCKET, SO_RCVBUF, &nSize, sizeof nSize);
    std::string strBurst;
    // One burst is 1000 version commands, 9000 bytes, each producing a full version answer the
    // client never reads.
    for (int i = 0; i < 1000; i++)
    {
        strBurst += "version\r\n";
    }
    bool bClosed = false;
    // Bounded to 2000 bursts so the loop ends even if the server neither closes the connection nor
    // logs.
    for (int i = 0; i < 2000 && !bClosed; i++)
    {
        // MSG_NOSIGNAL keeps a send on a reset connection from raising SIGPIPE and killing the
        // test. The failure is returned as an error instead.
        ssize_t n = send(greedy->Fd(), strBurst.data(), strBurst.size(), MSG_NOSIGNAL);
        // Any error other than "would block" is taken as the server having closed the connection.
        bClosed = n < 0 && errno != EAGAIN && errno != EWOULDBLOCK;
        // A full send buffer is not a close by itself. The loop checks whether the server has
        // already logged the message and pauses 5 ms before trying again.
        if (n < 0 && !bClosed)
        {
            bClosed = m_proc->Output().find("does not take its output") != std::string::npos;
            usleep(5000);
        }
    }
    // The message is required even if the loop stopped on a send error, because the log is what
    // tells a server close apart from other failures. Only the first 2000 characters of the output
    // are printed, to keep the failure report short.
    EXPECT_TRUE(WaitFor(
        [&] { return m_proc->Output().find("does not take its output") != std::string::npos; }, Ms(10000)))
        << m_proc->Output().substr(0, 2000);
    auto polite = Client();
    EXPECT_EQ(Ask(*polite, "version\r\n"), kVersion);
    // The server process must still be alive after dropping the client that stopped reading.
    EXPECT_TRUE(m_proc->Running());
}

// Debug logging goes to both stderr and a log file. Neither secure_av key may appear in either
// place, while the log still records each command, with the key replaced by asterisks.
TEST_F(QuillonApi, SecureAvKeyNeverReachesTheLog)
{
    // Each option ends with its own newline because StartServer appends this text directly after
    // the client_address line.
    StartServer("stderr_log_level = debug\n"
                "logfile_path = /usr/local/etc/quillon_e2e/api/server.log\n"
                "logfile_log_level = debug\n");
    auto tcp = Client();
    // Without devices, the 8-character key and "default" both succeed with empty lists. The
    // 32-character key is refused on length, but it must still stay out of the logs.
    RunExchanges(*tcp,
                 {{"require quillon_api 2.18.0", Success()},
                  {"set ALL secure_av 00112233445566778899aabbccddeeff",
                   Error("ILLEGAL_ARGUMENT", "Key must be 8 characters long in command 'set secure_av'")},
                  {"set ALL secure_av 0a1b2c3d", Success("{\"secure_av\":[],\"error\":[]}")},
                  {"set ALL secure_av default", Success("{\"secure_av\":[],\"error\":[]}")}});
    std::string strLog = ReadFile(m_strDir + "/server.log");
    EXPECT_EQ(strLog.find("00112233445566778899aabbccddeeff"), std::string::npos);
    EXPECT_EQ(strLog.find("0a1b2c3d"), std::string::npos);
    EXPECT_EQ(m_proc->Output().find("0a1b2c3d"), std::string::npos);
    EXPECT_EQ(m_proc->Output().find("00112233445566778899aabbccddeeff"), std::string::npos);
    // The expected texts name connection #8 and show "default" unmasked in the log, while a key
    // value appears only as asterisks.
    EXPECT_NE(strLog.find("Processing command 'set ALL secure_av ********' from connection #8"),
              std::string::npos)
        << strLog;
    EXPECT_NE(strLog.find("Command 'set ALL secure_av default' from connection #8 returned SUCCESS"),
              std::string::npos);
    // The log file must be readable and writable by its owner, readable by its group, and closed
    // to everyone else.
    struct stat st;
    ASSERT_EQ(stat((m_strDir + "/server.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// In async mode with no devices, nothing is pushed to the client on its own, and ordinary commands
// are still answered.
TEST_F(QuillonApi, AsyncClientWithoutEventsReceivesNothing)
{
    StartServer();
    auto tcp = Client();
    // Both lines go in one write, and their two answers must come back in order.
    EXPECT_EQ(Ask(*tcp, "require quillon_api 2.18.0\r\nmode async\r\n", 2), Success() + Success());
    // Silence for 300 ms means no unrequested event message arrived after async mode was turned
    // on.
    EXPECT_EQ(tcp->ReadSome(Ms(300)), "");
    EXPECT_EQ(Ask(*tcp, "version\r\n"), kVersion);
}

// The steps depend on each other. wall4 is created, described, edited and deleted, and the list
// output follows that state. The built-in layout stays listed first, and the new layouts follow in
// creation order.
TEST_F(QuillonApi, MultiviewLayoutsAreEditedAndDescribed)
{
    StartServer();
    auto tcp = Client();
    // Reason used by every layout edit that the server refuses.
    const std::string strState = "MULTIVIEW_LAYOUT_STATE";
    const std::string strReadOnly = "Cannot modify read-only multiview layout 'compatibility_4k_2x2'";
    std::string strSurfaces;
    // Each row holds horizontal_position, vertical_position, width and height, in that order, for
    // the surface whose index is the row number. These are the surfaces a fresh 3840 x 2160 layout
    // is expected to describe.
    const int surfaces[21][4] = {
        {0, 0, 4096, 2160},       {4160, 0, 2048, 1080},    {6240, 0, 2048, 1080},
        {8320, 0, 2048, 1080},    {4160, 1080, 2048, 1080}, {6240, 1080, 2048, 1080},
        {8320, 1080, 2048, 1080}, {0, 2160, 2048, 1080},    {2080, 2160, 2048, 1080},
        {4160, 2160, 2048, 1080}, {6240, 2160, 2048, 1080}, {8320, 2160, 2048, 1080},
        {0, 3240, 2048, 856},     {2080, 3240, 2048, 856},  {4160, 3240, 2048, 856},
        {6240, 3240, 2048, 856},  {8320, 3240, 2048, 856},  {0, 0, 2048, 1080},
        {2080, 0, 2048, 1080},    {0, 1080, 2048, 1080},    {2080, 1080, 2048, 1080}};
    // Builds the expected "surfaces" array with a comma before every entry except the first. Row 0
    // gives {"index":0,"horizontal_position":0,"vertical_position":0,"width":4096,"height":2160}.
    for (int i = 0; i < 21; i++)
    {
        strSurfaces += std::string(i > 0 ? "," : "") + "{\"index\":" + std::to_string(i) +
                       ",\"horizontal_position\":" + std::to_string(surfaces[i][0]) +
                       ",\"vertical_position\":" + std::to_string(surfaces[i][1]) +
                       ",\"width\":" + std::to_string(surfaces[i][2]) +
                       ",\"height\":" + std::to_string(surfaces[i][3]) + "}";
    }
    // Surface 3 checks show the limits. 8864 + 2048 = 10912 goes past the 10880 limit, while 8832
    // + 2048 = 10880 fits and 8832 is 276 × 32. 8840 is not a multiple of 32, so it is refused
    // even though it fits. A window placed at x 3840 in the 3840-wide layout is refused as
    // completely outside the viewable area.
    RunExchanges(
        *tcp,
        {
            {"require multiview 1.1.0", (Success())},
            {"list layout", (Success("{\"layout\":[{\"name\":\"compatibility_4k_2x2\"}]}"))},
            {"layout wall4 create size 3840 2160", (Success())},
            {"layout wall4 describe",
             (Success("{\"layout_description\":{\"name\":\"wall4\",\"width\":3840,\"height\":2160,"
                      "\"read_only\":false,\"surfaces\":[" +
                      strSurfaces + "],\"windows\":[]}}"))},
            {"layout wall4 surface 3 position 8864 0 size 2048 1080",
             (Error(strState, "Surface exceeds maximum horizontal limit of 10880"))},
            {"layout wall4 surface 3 position 8832 0 size 2048 1080", (Success())},
            {"layout wall4 surface 3 position 8840 0 size 2048 1080",
             (Error(strState, "Surface width and horizontal position must be multiples of 32 pixels"))},
            {"layout wall4 window 0 position 3840 0 size 100 100 target 0",
             (Error(strState, "Window is completely outside the viewable area"))},
            {"layout wall4 window 0 position 0 0 size 1920 1080 target BLACK", (Success())},
            {"layout compatibility_4k_2x2 window 0 target 1", (Error(strState, strReadOnly))},
            {"layout compatibility_4k_2x2 delete", (Error(strState, strReadOnly))},
            {"layout compatibility_4k_2x2 create size 100 100", (Error(strState, strReadOnly))},
            {"layout b create size 1920 1080", (Success())},
            {"list layout", (Success("{\"layout\":[{\"name\":\"compatibility_4k_2x2\"},{\"name\":\"wall4\"},"
                                     "{\"name\":\"b\"}]}"))},
            {"layout wall4 delete", (Success())},
            {"layout wall4 describe", (Error("RESOURCE_NOT_FOUND", "No multiview layout named 'wall4'"))},
            {"list layout", (Success("{\"layout\":[{\"name\":\"compatibility_4k_2x2\"},{\"name\":\"b\"}]}"))},
        });
}
