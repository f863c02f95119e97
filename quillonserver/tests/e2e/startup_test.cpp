// The quillonserver program as an operator meets it: command line, configuration errors at start-up,
// its sockets, its log and how signals end it. Each test runs the real binary in the lab.
#include "kxtest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>
#include <string>

using namespace kxtest;

namespace
{
// The server binary's path is supplied at build time.
const std::string kBin = QUILLONSERVER_BIN;
// The usage text has no trailing newline, since whole standard-error outputs are compared with it.
const std::string kUsage =
    "USAGE: " + kBin +
    " [--version]\tWhen the --version option is specified, the server prints the version "
    "and exits.";

// A working folder holding quillon.conf with the given text.
std::string ConfigFolder(const std::string& i_strName, const std::string& i_strConfig)
{
    // Every folder lies under one shared root, and the tests give each run its own name so no
    // config is reused by mistake.
    std::string strDir = "/usr/local/etc/quillon_e2e/" + i_strName;
    WriteFile(strDir + "/quillon.conf", i_strConfig);
    return strDir;
}

// Runs the program with its standard output or standard error alone captured.
int RunStream(const std::vector<std::string>& i_args, bool i_bStderr, std::string* o_pstrText)
{
    // The order matters: 2>&1 first points standard error at the captured stream, then 1>/dev/null
    // drops standard output. Only standard error reaches the capture.
    std::string strRedirect = i_bStderr ? " 2>&1 1>/dev/null" : " 2>/dev/null";
    // With sh -c, "$0" is the server's path and "$@" its arguments. exec replaces the shell, so
    // the exit status is the program's own.
    std::string strCmd = "exec \"$0\" \"$@\"" + strRedirect;
    std::vector<std::string> argv = {"/bin/sh", "-c", strCmd, kBin};
    argv.insert(argv.end(), i_args.begin(), i_args.end());
    return RunToEnd(argv, Ms(5000), o_pstrText);
}

std::vector<std::string> Lines(const std::string& i_strText)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    size_t end;
    // Empty text gives no lines, and "a\n\nb" gives "a", "" and "b".
    while ((end = i_strText.find('\n', pos)) != std::string::npos)
    {
        lines.push_back(i_strText.substr(pos, end - pos));
        pos = end + 1;
    }
    if (pos < i_strText.size())
    {
        lines.push_back(i_strText.substr(pos)); // an unfinished last line
    }
    return lines;
}

// "YYYY-MM-DD hh:mm:ss.uuuuuu", then the level right-aligned in 10, ": " and the text.
bool IsLogLine(const std::string& i_strLine, const std::string& i_strLevel, const std::string& i_strText)
{
    // Each 'd' must be a digit and every other character must match literally, so the time's
    // digits are checked only as digits.
    const std::string strForm = "dddd-dd-dd dd:dd:dd.dddddd";
    if (i_strLine.size() < strForm.size())
    {
        return false;
    }
    for (size_t i = 0; i < strForm.size(); i++)
    {
        bool bDigit = i_strLine[i] >= '0' && i_strLine[i] <= '9';
        if (strForm[i] == 'd' ? !bDigit : i_strLine[i] != strForm[i])
        {
            return false;
        }
    }
    // A level is padded on the left to 10 characters; for example, "ERROR" gets five spaces and
    // "VERBOSE" gets three. The rest of the line must equal the text exactly, not just contain it.
    std::string strPadded = std::string(10 - i_strLevel.size(), ' ') + i_strLevel;
    return i_strLine.substr(strForm.size()) == strPadded + ": " + i_strText;
}

bool HasLine(const std::string& i_strOutput, const std::string& i_strLevel, const std::string& i_strText)
{
    for (const std::string& line : Lines(i_strOutput))
    {
        if (IsLogLine(line, i_strLevel, i_strText))
        {
            return true;
        }
    }
    return false;
}

// With standard-error logging at verbose, the socket creation lines appear in the captured output
// that the tests wait on.
const char* kVerboseConfig = "stderr_log_level = verbose\n";
} // namespace

TEST(Quillonserver, VersionPrintsOneLineAndExitsWithoutConfiguration)
{
    std::string strOut;
    // No configuration folder is given, so --version must work without one.
    EXPECT_EQ(RunStream({"--version"}, false, &strOut), 0);
    EXPECT_EQ(strOut, "Quillon Control Server version 2.18.0.0\n");
    std::string strErr;
    EXPECT_EQ(RunStream({"--version"}, true, &strErr), 0);
    EXPECT_EQ(strErr, "");
}

TEST(Quillonserver, OtherArgumentsGiveUsageOnStandardError)
{
    const std::vector<std::vector<std::string>> argLists = {
        {"--help"}, {"--version", "extra"}, {"-v"}, {"version"}, {"--VERSION"}};
    for (const auto& args : argLists)
    {
        std::string strErr, strOut;
        EXPECT_EQ(RunStream(args, true, &strErr), 1) << args[0];
        EXPECT_EQ(strErr, kUsage) << args[0];
        EXPECT_EQ(RunStream(args, false, &strOut), 1) << args[0];
        EXPECT_EQ(strOut, "") << args[0];
    }
}

TEST(Quillonserver, MissingConfigurationFileIsFatal)
{
    std::string strOut;
    // Run with no configuration folder, the server finds no configuration file.
    EXPECT_EQ(RunToEnd({kBin}, Ms(5000), &strOut), 1);
    EXPECT_TRUE(HasLine(strOut, "ERROR", "Can't open configuration file")) << strOut;
}

TEST(Quillonserver, ClientPortAbove65535StopsStartUp)
{
    // 70000 is above the highest TCP port, 65535.
    std::string strDir = ConfigFolder("port", "client_port = 70000\n");
    auto proc = Start({kBin}, {}, strDir);
    ASSERT_EQ(proc->Wait(Ms(5000)), 1);
    std::string strOut = proc->Output();
    EXPECT_TRUE(HasLine(strOut, "ERROR",
                        "Local client TCP port number (70000) is invalid. Please check configuration file."))
        << strOut;
}

TEST(Quillonserver, MulticastListenerAddressStopsStartUp)
{
    std::string strDir = ConfigFolder("mcast", "client_address = 239.1.1.1\n");
    auto proc = Start({kBin}, {}, strDir);
    ASSERT_EQ(proc->Wait(Ms(5000)), 1);
    EXPECT_TRUE(HasLine(proc->Output(), "ERROR",
                        "Local client IP address is invalid. Please check configuration file."))
        << proc->Output();
}

TEST(Quillonserver, EveryBadLineIsReportedThenOneFatalError)
{
    std::string strConfig = "# bad lines\n"
                            "client_port = 06970\n"
                            "3rd_option = 1\n"
                            "device_address = 192.168.1.256\n"
                            "no_such_option = 1\n"
                            "stderr_log_level = debug = 3\n";
    WriteFile("/usr/local/etc/quillon_e2e/named/server.conf", strConfig);
    std::string strOut;
    // The environment variable points the server at a file that is not named quillon.conf. The
    // final error names that file.
    int nStatus = RunToEnd({kBin}, Ms(5000), &strOut,
                           {{"QUILLON_CONFIG_FILE", "/usr/local/etc/quillon_e2e/named/server.conf"}});
    EXPECT_EQ(nStatus, 1);
    // The unknown option is only a warning; every other bad line is an error, and one fatal line
    // naming the file ends the list. The texts are matched exactly as the program prints them.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"ERROR", "Invalid integer value for option 'client_port' on configuration file line 2"},
        {"ERROR", "Expected option name on configuration file line 3"},
        {"ERROR", "Invalid IP address value for option 'device_address' on configuration file line 4"},
        {"WARNING", "Unknown option name 'no_such_option' on configuration file line 5"},
        {"ERROR", "Expected end of line on configuration file line 6"},
        {"ERROR",
         "There were errors in configuration file /usr/local/etc/quillon_e2e/named/server.conf. Exitting."},
    };
    std::vector<std::string> lines = Lines(strOut);
    ASSERT_EQ(lines.size(), expected.size()) << strOut;
    // The output must end in a newline, so the last entry in lines is a complete line.
    EXPECT_EQ(strOut.back(), '\n');
    for (size_t i = 0; i < lines.size(); i++)
    {
        EXPECT_TRUE(IsLogLine(lines[i], expected[i].first, expected[i].second)) << lines[i];
    }
}

TEST(Quillonserver, ApiListenerIsOnLoopbackByDefault)
{
    std::string strDir = ConfigFolder("loopback", kVerboseConfig);
    auto proc = Start({kBin}, {}, strDir);
    // The API listener is the sixth connection created, after the five UDP ports below.
    ASSERT_TRUE(proc->WaitOutput("Creating TCP server connection #6 on port 6970", Ms(5000)))
        << proc->Output();
    Tcp local;
    EXPECT_TRUE(local.Connect("127.0.0.1", 6970, Ms(2000)));
    Tcp outside;
    // With no client_address set, the listener is not reachable on the lab address, and the
    // refused attempt does not stop the server.
    EXPECT_FALSE(outside.Connect(ProgramAddr(), 6970, Ms(1000)));
    EXPECT_TRUE(proc->Running());
    std::string strOut = proc->Output();
    for (int nPort : {6969, 10001, 10002, 10003, 10004})
    {
        // Port 6969 is connection #1, and 10001 to 10004 become #2 to #5. For example, 10003 -
        // 9999 = 4.
        int nNumber = nPort == 6969 ? 1 : nPort - 9999; // created in this order, numbered from 1
        EXPECT_TRUE(HasLine(strOut, "VERBOSE",
                            "Creating UDP server connection #" + std::to_string(nNumber) + " on port " +
                                std::to_string(nPort)))
            << nPort;
    }
}

TEST(Quillonserver, SkippedRs232PortIsLeftFreeWithAWarning)
{
    std::string strDir = ConfigFolder("rs232", std::string(kVerboseConfig) + "dont_bind_rs232_2 = true\n");
    auto proc = Start({kBin}, {}, strDir);
    ASSERT_TRUE(proc->WaitOutput("Creating TCP server connection", Ms(5000))) << proc->Output();
    EXPECT_TRUE(HasLine(proc->Output(), "WARNING",
                        "Not binding UDP port 10003 because of configuration option dont_bind_rs232_2."));
    // The test binds port 10003 itself. A valid socket on that port shows that the server left it
    // free.
    Udp free10003("0.0.0.0", 10003, false);
    EXPECT_GE(free10003.Fd(), 0);
    EXPECT_EQ(free10003.LocalPort(), 10003);
}

TEST(Quillonserver, SecondInstanceFailsOnTheDeviceControlPort)
{
    std::string strDir = ConfigFolder("second", kVerboseConfig);
    auto first = Start({kBin}, {}, strDir);
    ASSERT_TRUE(first->WaitOutput("Creating TCP server connection", Ms(5000))) << first->Output();
    // The second server uses the same folder and configuration, so it collides with the first
    // one's device port, exits with 1 and leaves the first running.
    auto second = Start({kBin}, {}, strDir);
    EXPECT_EQ(second->Wait(Ms(5000)), 1);
    EXPECT_TRUE(HasLine(second->Output(), "ERROR",
                        "Cannot open device control UDP port. Is the server already running?"))
        << second->Output();
    EXPECT_TRUE(first->Running());
}

TEST(Quillonserver, SignalsEndTheServerWithStatusOne)
{
    struct Row
    {
        int nSignal;
        std::string strGot;
        std::string strLast;
    } rows[] = {{SIGTERM, "Got signal SIGTERM", "Terminated."}, {SIGINT, "Got signal SIGINT", "Exiting."}};
    for (const Row& row : rows)
    {
        // Each signal gets its own folder and server.
        std::string strDir = ConfigFolder("signal" + std::to_string(row.nSignal), kVerboseConfig);
        auto proc = Start({kBin}, {}, strDir);
        ASSERT_TRUE(proc->WaitOutput("Creating TCP server connection", Ms(5000))) << proc->Output();
        // The server must survive these two signals, since the last two log lines must belong to
        // the signal that follows.
        proc->Signal(SIGPIPE); // ignored
        proc->Signal(SIGUSR1); // ignored
        proc->Signal(row.nSignal);
        EXPECT_EQ(proc->Wait(Ms(5000)), 1);
        std::string strOut = proc->Output();
        std::vector<std::string> lines = Lines(strOut);
        ASSERT_GE(lines.size(), 2u) << strOut;
        EXPECT_TRUE(IsLogLine(lines[lines.size() - 2], "MESSAGE", row.strGot)) << strOut;
        EXPECT_TRUE(IsLogLine(lines.back(), "MESSAGE", row.strLast)) << strOut;
        EXPECT_EQ(strOut.back(), '\n');
    }
}

TEST(Quillonserver, LogFileReceivesStartUpLines)
{
    std::string strDir =
        ConfigFolder("logfile", "logfile_path = /usr/local/etc/quillon_e2e/logfile/server.log\n"
                                "logfile_log_level = verbose\n"
                                "stderr_log_level = none\n");
    auto proc = Start({kBin}, {}, strDir);
    const std::string strLog = "/usr/local/etc/quillon_e2e/logfile/server.log";
    // The log file is polled until the TCP listener's creation line appears, which shows that
    // start-up logging has reached the file.
    ASSERT_TRUE(
        WaitFor([&] { return ReadFile(strLog).find("Creating TCP server connection") != std::string::npos; },
                Ms(5000)))
        << ReadFile(strLog);
    std::string strText = ReadFile(strLog);
    EXPECT_TRUE(HasLine(strText, "MESSAGE", "Starting Quillon Control Server version 2.18.0.0")) << strText;
    // The level is followed by ": ", so "DEBUG:" appears only on debug lines, which the verbose
    // level leaves out.
    EXPECT_EQ(strText.find("DEBUG:"), std::string::npos);
    EXPECT_EQ(proc->Output(), "");
}

TEST(Quillonserver, BadMulticastConfigurationStopsStartUp)
{
    const std::string strAll =
        "Parameters 'multicast_range_start', 'multicast_range_end', 'multicast_all_tx' and "
        "'multicast_all_rx' must all be specified in the configuration file";
    const std::string strFull = "multicast_range_end = 224.2.0.255\n";
    const struct
    {
        std::string strConfig;
        std::string strText;
    } rows[] = {
        {"multicast_range_start = 224.2.0.1\n", strAll},
        {"multicast_all_rx = 224.2.0.1\n", strAll},
        {"multicast_range_start = 224.2.0.1\n" + strFull +
             "multicast_all_tx = 224.1.1.254\n"
             "multicast_all_rx = 224.2.1.2\n",
         "Configuration parameter 'multicast_all_tx' cannot be 224.1.1.254 because this address is reserved "
         "for "
         "backward compatibility"},
        {"multicast_range_start = 224.2.0.1\n" + strFull +
             "multicast_all_tx = 224.2.1.1\n"
             "multicast_all_rx = 224.1.1.253\n",
         "Configuration parameter 'multicast_all_rx' cannot be 224.1.1.253 because this address is reserved "
         "for "
         "backward compatibility"},
        {"multicast_range_start = 224.0.1.5\n" + strFull +
             "multicast_all_tx = 224.2.1.1\n"
             "multicast_all_rx = 224.2.1.2\n",
         "Configuration parameter 'multicast_range_start' must be in range 224.0.2.0 to 239.255.255.255"},
        {"multicast_range_start = 224.2.0.1\n" + strFull +
             "multicast_all_tx = 10.0.0.1\n"
             "multicast_all_rx = 224.2.1.2\n",
         "Configuration parameter 'multicast_all_tx' must be in range 224.0.2.0 to 239.255.255.255"},
        {"multicast_range_start = 224.2.1.0\n" + strFull +
             "multicast_all_tx = 224.2.1.1\n"
             "multicast_all_rx = 224.2.1.2\n",
         "Configuration parameter 'multicast_range_start' must not be greater than 'multicast_range_end' "
         "(empty "
         "range)"},
        {"multicast_range_start = 224.2.0.1\n" + strFull +
             "multicast_all_tx = 224.2.1.1\n"
             "multicast_all_rx = 224.2.1.1\n",
         "Configuration parameters 'multicast_all_tx' and 'multicast_all_rx' must not be the same"},
    };
    int n = 0;
    for (const auto& row : rows)
    {
        std::string strDir = ConfigFolder("mcastcfg" + std::to_string(n++), row.strConfig);
        auto proc = Start({kBin}, {}, strDir);
        ASSERT_EQ(proc->Wait(Ms(5000)), 1) << row.strConfig;
        std::vector<std::string> lines = Lines(proc->Output());
        ASSERT_FALSE(lines.empty()) << row.strConfig;
        // For each row, the error must be the last line logged before exit.
        EXPECT_TRUE(IsLogLine(lines.back(), "ERROR", row.strText)) << proc->Output();
    }
}

TEST(Quillonserver, MulticastRangeIsLoggedAtStartUp)
{
    const struct
    {
        std::string strConfig;
        std::string strRange, strReserved;
    } rows[] = {
        {kVerboseConfig, "Using address range 224.1.1.1 to 224.1.3.255 for multicast IP address allocations",
         "All TX and all RX reserved multicast IP addresses are 224.1.1.253 and 224.1.1.254"},
        {std::string(kVerboseConfig) + "multicast_range_start = 239.1.0.0\nmulticast_range_end = 239.1.0.0\n"
                                       "multicast_all_tx = 239.9.9.1\nmulticast_all_rx = 239.9.9.2\n",
         "Using address range 239.1.0.0 to 239.1.0.0 for multicast IP address allocations",
         "All TX and all RX reserved multicast IP addresses are 239.9.9.1 and 239.9.9.2"},
    };
    int n = 0;
    for (const auto& row : rows)
    {
        std::string strDir = ConfigFolder("mcastlog" + std::to_string(n++), row.strConfig);
        auto proc = Start({kBin}, {}, strDir);
        ASSERT_TRUE(WaitFor([&] { return HasLine(proc->Output(), "VERBOSE", row.strReserved); }, Ms(5000)))
            << proc->Output();
        // This is checked only after the reserved-address line appears, so the range line must
        // have been logged by then.
        EXPECT_TRUE(HasLine(proc->Output(), "VERBOSE", row.strRange)) << proc->Output();
    }
}
