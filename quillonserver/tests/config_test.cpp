// Configuration file, log writer and debug cookie: accepted and refused lines with their exact
// messages, the log line layout and size cap, and the cookie check.
#include "config.h"
#include "ipv4.h"
#include "log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace
{
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream creates or truncates the file and closes at the end of the statement, so
// the text is on disk before it is read.
void write_file(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class ConfigFile : public testing::Test
{
  protected:
    // mkdtemp gives each test its own directory, and config_reset puts every option back to its
    // default before the test body runs.
    void SetUp() override
    {
        char pattern[] = "/tmp/quillon_config_XXXXXX";
        dir = mkdtemp(pattern);
        path = dir + "/quillon.conf";
        config_reset();
    }
    void TearDown() override
    {
        // The log is closed before the options are reset and the directory is removed, so no open
        // file is left in the removed directory.
        log_close_file();
        config_reset();
        std::string command = "rm -rf " + dir;
        EXPECT_EQ(system(command.c_str()), 0);
    }
    // Reads the text as a configuration file; returns the bad line count and the log output.
    int read(const std::string& text, std::string* output)
    {
        write_file(path, text);
        // Standard error is captured only around config_read_path, so the output holds just that
        // read's messages.
        testing::internal::CaptureStderr();
        int bad = config_read_path(path.c_str());
        *output = testing::internal::GetCapturedStderr();
        return bad;
    }
    std::string dir;
    std::string path;
};

struct LineCase
{
    const char* line;
    int bad;
    const char* message; // "" when nothing is logged
    // Null when a row checks only the bad count and the message.
    std::function<bool()> check;
};

std::string ipv4_text(uint32_t address)
{
    char text[16];
    return ipv4_to_string(text, address);
}
} // namespace

TEST_F(ConfigFile, LineTable)
{
    // Integers are decimal from 0 to 4294967295, with no leading zero. A "#" ends a string value
    // only after a tab, and trailing spaces stay while "\r" goes. Empty and non-ASCII strings are
    // refused. Names and level words ignore case, and "Warn" gives WARNING. An unknown name only
    // warns and is not counted as bad. A refused line leaves the option at its default, and a
    // later line wins over an earlier one.
    const LineCase cases[] = {
        {"client_port = 6970 # api\n", 0, "", [] { return config_client_port == 6970; }},
        {"client_port=7000\n", 0, "", [] { return config_client_port == 7000; }},
        {"client_port = 0\n", 0, "", [] { return config_client_port == 0; }},
        {"client_port = 4294967295\n", 0, "", [] { return config_client_port == 4294967295u; }},
        {"client_port = 4294967296\n", 1,
         "Invalid integer value for option 'client_port' on configuration file line 1",
         [] { return config_client_port == 6970; }},
        {"client_port = 06970\n", 1,
         "Invalid integer value for option 'client_port' on configuration file line 1",
         [] { return config_client_port == 6970; }},
        {"client_port = 12x\n", 1,
         "Invalid integer value for option 'client_port' on configuration file line 1", nullptr},
        {"logfile_path = /tmp/server.log # log\n", 0, "",
         [] { return std::string(config_logfile_path) == "/tmp/server.log # log"; }},
        {"logfile_path = /tmp/server.log\t# log\n", 0, "",
         [] { return std::string(config_logfile_path) == "/tmp/server.log"; }},
        {"logfile_path = /tmp/a b  \r\n", 0, "",
         [] { return std::string(config_logfile_path) == "/tmp/a b  "; }},
        {"logfile_path = \n", 1,
         "Invalid string value for option 'logfile_path' on configuration file line 1: \n",
         [] { return config_logfile_path == nullptr; }},
        {"firmware_path = /fw/caf\xc3\xa9\n", 1,
         "Invalid string value for option 'firmware_path' on configuration file line 1: \n", nullptr},
        {"STDERR_LOG_LEVEL = debug\n", 0, "", [] { return config_stderr_log_level == LOG_LEVEL_DEBUG; }},
        {"logfile_log_level = Warn\n", 0, "", [] { return config_logfile_log_level == LOG_LEVEL_WARNING; }},
        {"stdout_log_level = loud\n", 1,
         "Invalid value for option 'stdout_log_level' on configuration file line 1", nullptr},
        {"dont_bind_rs232_2 = yes\n", 0, "", [] { return config_dont_bind_rs232[2] == 1; }},
        {"dont_bind_rs232_2 = 1\n", 1,
         "Invalid value for option 'dont_bind_rs232_2' on configuration file line 1", nullptr},
        {"device_address = 10.0.0.5\n", 0, "", [] { return ipv4_text(config_device_address) == "10.0.0.5"; }},
        {"device_address = 192.168.1.256\n", 1,
         "Invalid IP address value for option 'device_address' on configuration file line 1", nullptr},
        {"device_address = 192.168.1\n", 1,
         "Invalid IP address value for option 'device_address' on configuration file line 1", nullptr},
        {"device_address = 192.168.01.1\n", 1,
         "Invalid IP address value for option 'device_address' on configuration file line 1", nullptr},
        {"client_address = 0.0.0.0\n", 0, "", [] { return config_client_address == 0; }},
        {"frobnicate = 3\n", 0, "WARNING: Unknown option name 'frobnicate' on configuration file line 1",
         nullptr},
        {"1client_port = 3\n", 1, "Expected option name on configuration file line 1", nullptr},
        {"client-port = 3\n", 1, "Expected option name on configuration file line 1", nullptr},
        {"client_port 3\n", 1, "Expected '=' on configuration file line 1", nullptr},
        {"client_port # = 3\n", 1, "Expected '=' on configuration file line 1", nullptr},
        {"stderr_log_level = debug = 3\n", 1, "Expected end of line on configuration file line 1",
         [] { return config_stderr_log_level == LOG_LEVEL_MESSAGE; }},
        {"client_port = 5 6\n", 1, "Expected end of line on configuration file line 1",
         [] { return config_client_port == 6970; }},
        {"   # comment\n\n\t\r\n", 0, "", nullptr},
        {"client_port = 1\nclient_port = 2\n", 0, "", [] { return config_client_port == 2; }},
        {"debug_access = open sesame\n", 0, "",
         [] { return std::string(config_debug_access) == "open sesame"; }},
        {"max_devices = 64\n", 0, "", [] { return config_max_devices == 64; }},
        {"max_devices = 0\n", 0, "", [] { return config_max_devices == 0; }},
        {"max_devices = many\n", 1,
         "Invalid integer value for option 'max_devices' on configuration file line 1",
         [] { return config_max_devices == 2048; }},
    };
    for (const LineCase& c : cases)
    {
        // Each row starts from the defaults, so its check sees the effect of that one line only.
        config_reset();
        std::string output;
        EXPECT_EQ(read(c.line, &output), c.bad) << c.line;
        // An empty expected message means stderr must stay fully empty.
        if (c.message[0] == '\0')
        {
            EXPECT_EQ(output, "") << c.line;
        }
        else
        {
            EXPECT_NE(output.find(c.message), std::string::npos) << c.line << " logged: " << output;
        }
        if (c.check)
        {
            EXPECT_TRUE(c.check()) << c.line;
        }
    }
}

TEST_F(ConfigFile, EveryBadLineIsReportedWithItsNumber)
{
    std::string output;
    int bad = read("client_port = 070\n"
                   "# fine\n"
                   "9x = 1\n"
                   "device_address = 1.2.3\n"
                   "unknown_thing = 5\n",
                   &output);
    EXPECT_EQ(bad, 3);
    EXPECT_NE(output.find("line 1\n"), std::string::npos);
    EXPECT_NE(output.find("Expected option name on configuration file line 3\n"), std::string::npos);
    EXPECT_NE(output.find("'device_address' on configuration file line 4\n"), std::string::npos);
    EXPECT_NE(output.find("Unknown option name 'unknown_thing' on configuration file line 5\n"),
              std::string::npos);
}

TEST_F(ConfigFile, ThresholdsSetByEarlierLinesApplyToLaterMessages)
{
    std::string output;
    read("stderr_log_level = error\nnot_an_option = 1\n", &output);
    EXPECT_EQ(output, "");
}

TEST_F(ConfigFile, MissingFileIsReported)
{
    // A missing file gives -1, kept apart from any count of bad lines.
    EXPECT_EQ(config_read_path((dir + "/absent.conf").c_str()), -1);
}

TEST_F(ConfigFile, DefaultsKeepTheApiOnLoopback)
{
    EXPECT_EQ(ipv4_text(config_client_address), "127.0.0.1");
    EXPECT_EQ(config_client_port, 6970u);
    EXPECT_EQ(config_device_address, 0u);
    EXPECT_EQ(config_logfile_maxsize, 10000000u);
    EXPECT_EQ(config_debug_access, nullptr);
    EXPECT_EQ(config_max_devices, 2048u);
}

TEST_F(ConfigFile, LogLineLayoutAndThresholds)
{
    config_logfile_path = strdup((dir + "/server.log").c_str());
    config_logfile_log_level = LOG_LEVEL_DEBUG;
    // The file takes DEBUG and above while stderr takes nothing, so the trace line is left out and
    // exactly four lines are written.
    config_stderr_log_level = LOG_LEVEL_NONE;
    log_open_file();
    log_error("port %d", 6969);
    log_warning("w");
    log_verbose("v");
    log_debug("d");
    log_trace("hidden");
    std::string text = read_file(config_logfile_path);
    // Each line: "YYYY-MM-DD hh:mm:ss.uuuuuu", the level right-aligned in 10, ": ", the message.
    const std::string form = "dddd-dd-dd dd:dd:dd.dddddd";
    const char* rests[] = {"     ERROR: port 6969", "   WARNING: w", "   VERBOSE: v", "     DEBUG: d"};
    std::istringstream lines(text);
    std::string line;
    size_t count = 0;
    while (std::getline(lines, line))
    {
        ASSERT_LT(count, 4u) << text;
        // Each line is the 26-character timestamp followed by the expected rest.
        ASSERT_EQ(line.size(), form.size() + strlen(rests[count])) << line;
        for (size_t i = 0; i < form.size(); i++)
        {
            EXPECT_TRUE(form[i] == 'd' ? isdigit((unsigned char)line[i]) != 0 : line[i] == form[i]) << line;
        }
        EXPECT_EQ(line.substr(form.size()), rests[count]);
        count++;
    }
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(text.back(), '\n');
}

TEST_F(ConfigFile, LongMessagesAreCutTo1023Characters)
{
    config_logfile_path = strdup((dir + "/server.log").c_str());
    config_stderr_log_level = LOG_LEVEL_NONE;
    log_open_file();
    log_message("%s", std::string(2000, 'x').c_str());
    std::string text = read_file(config_logfile_path);
    // This is the 26-character timestamp, 10 for the level, 2 for ": ", the message cut to 1023
    // characters, and the newline: 1062 bytes.
    EXPECT_EQ(text.size(), 26u + 10u + 2u + 1023u + 1u);
}

TEST_F(ConfigFile, LogFileStartsAnewAtItsSizeCap)
{
    config_logfile_path = strdup((dir + "/server.log").c_str());
    config_logfile_maxsize = 1000;
    config_stderr_log_level = LOG_LEVEL_NONE;
    log_open_file();
    // The size is checked before each write, so ten lines reach 990 bytes.
    std::string line(60, 'a'); // 26 + 10 + 2 + 60 + 1 = 99 bytes per line
    for (int i = 0; i < 10; i++)
    {
        log_message("%s", line.c_str());
    }
    EXPECT_EQ(read_file(config_logfile_path).size(), 990u);
    log_message("%s", line.c_str()); // 990 < 1000: still appended
    EXPECT_EQ(read_file(config_logfile_path).size(), 1089u);
    // At 1089 bytes, at or over the cap of 1000, the file starts anew and holds only this 46-byte
    // line.
    log_message("trigger");
    std::string text = read_file(config_logfile_path);
    EXPECT_EQ(text.size(), 26u + 10u + 2u + 7u + 1u);
    EXPECT_NE(text.find("MESSAGE: trigger\n"), std::string::npos);
}

TEST_F(ConfigFile, LogFileWithoutPathIsReportedOnStandardError)
{
    testing::internal::CaptureStderr();
    log_open_file();
    std::string output = testing::internal::GetCapturedStderr();
    // With no log path set, the error goes to stderr instead.
    EXPECT_NE(
        output.find("     ERROR: Couldn't open log file: no file name specified in configuration file\n"),
        std::string::npos);
}

TEST_F(ConfigFile, TraceAndAssertionLinesAreIndentedByDepth)
{
    config_stderr_log_level = LOG_LEVEL_TRACE;
    testing::internal::CaptureStderr();
    // Each enter adds one space after "TRACE: ", and an assertion is indented one step deeper than
    // the current depth. Each return goes back a step, ending at depth 0.
    log_trace_enter("outer");
    log_trace_enter("inner");
    log_assert_failed("inner", "List_p");
    log_trace_return("inner");
    log_trace_return("outer");
    std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("TRACE: outer()\n"), std::string::npos);
    EXPECT_NE(output.find("TRACE:  inner()\n"), std::string::npos);
    EXPECT_NE(output.find("ERROR:   inner(): ASSERT \"List_p\" FAILED\n"), std::string::npos);
    EXPECT_NE(output.find("TRACE:  inner() returned\n"), std::string::npos);
    EXPECT_NE(output.find("TRACE: outer() returned\n"), std::string::npos);
    EXPECT_EQ(log_trace_depth, 0);
}

TEST_F(ConfigFile, DebugCookieTable)
{
    // Whitespace around the cookie, including \f and \v, is ignored. The rest must equal the
    // expected value exactly, with case counted. A short or empty cookie fails, while a
    // whitespace-only cookie matches an empty value. A missing file gives false.
    struct Row
    {
        const char* content;
        const char* expected;
        bool valid;
    } rows[] = {
        {"s3cret\n", "s3cret", true},
        {" \t\r\n s3cret \r\n\f\v", "s3cret", true},
        {"s3cret!\n", "s3cret", false},
        {"S3cret\n", "s3cret", false},
        {"s3cre", "s3cret", false},
        {"", "s3cret", false},
        {"  \n", "", true},
        {"x", "", false},
    };
    std::string cookie = dir + "/quillon_debug.cookie";
    for (const Row& row : rows)
    {
        write_file(cookie, row.content);
        EXPECT_EQ(debug_cookie_validate(row.expected, cookie.c_str()), row.valid) << row.content;
    }
    EXPECT_FALSE(debug_cookie_validate("s3cret", (dir + "/missing").c_str()));
}

TEST_F(ConfigFile, DebugAccessNeedsAConfiguredValue)
{
    std::string cookie = dir + "/quillon_debug.cookie";
    write_file(cookie, "  \n");
    // Access needs a configured, non-empty value, even though a whitespace-only cookie would pass
    // validation against an empty one. A 64-character value grants access only once the cookie
    // file holds it.
    EXPECT_FALSE(debug_access_granted(cookie.c_str())); // no value configured
    config_debug_access = strdup("");
    EXPECT_FALSE(debug_access_granted(cookie.c_str())); // an empty value opens nothing
    free(config_debug_access);
    config_debug_access = strdup("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_FALSE(debug_access_granted(cookie.c_str()));
    write_file(cookie, std::string(config_debug_access) + "\n");
    EXPECT_TRUE(debug_access_granted(cookie.c_str()));
}
