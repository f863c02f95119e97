// probeclient: replays the JSON test cases of a file against the Telnet front end and ends with 0 when
// every case got a response, 2 when some got none in time, 1 for usage, connect and test-file errors.
#include "IdleTask.h"
#include "OS.h"
#include "OSThread.h"
#include "Socket.h"
#include "Task.h"
#include "TimeoutTask.h"
#include "ev.h"
#include "kxlog.h"
#include "probeclient.h"
#include "sigtermcheck.h"
#include "telnettestcase.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <unistd.h>

// Tests build a copy of the program with a short wait limit; the delivered program keeps the constant.
#ifndef PROBECLIENT_WAIT_LIMIT_MS
#define PROBECLIENT_WAIT_LIMIT_MS CTelnetTestCase::kWaitLimitMs
#endif

namespace
{
// kxlog::Configure reads this logging setup right after the options are parsed.
const char* const kLogConf = "/usr/local/etc/probeclient.conf";

// The server IP and the test-case path have no default, and ParseOptions ends with a usage exit
// when either stays empty. The port defaults to 23.
struct T_Options
{
    std::string strServerIp;
    UInt16 u16Port = 23;
    std::string strTestCase;
    bool bLoop = false;
};

void Usage(const char* i_pszProgram)
{
    std::printf("%s [options]\n", i_pszProgram);
    puts("    -h --help           show this help");
    puts("    -D --daemonize      Daemonize after startup");
    puts("    -s --serverip       telnet server ip to connect");
    puts("    -p --serverport     telnet server port to connect, default 23");
    puts("    -t --testcase       testcase to run");
    puts("    -l --loopdo         loop do the testcase");
}

// Usage errors exit with kNotRun, the same status that connect and test-file errors use.
[[noreturn]] void UsageExit(const char* i_pszProgram)
{
    Usage(i_pszProgram);
    std::fflush(stdout);
    std::exit(CTelnetTestCase::kNotRun);
}

// A port is a decimal number from 1 to 65535; anything else would reach another port.
bool ParsePort(const char* i_pszText, UInt16* o_pu16Port)
{
    // Only 1 to 5 decimal digits pass; strtol would also accept a sign or leading spaces. For
    // example, "+23" fails the digit test, while "65536" passes it and then fails the range check.
    if (i_pszText == nullptr || *i_pszText == '\0' || std::strlen(i_pszText) > 5 ||
        std::strspn(i_pszText, "0123456789") != std::strlen(i_pszText))
        return false;
    long lPort = std::strtol(i_pszText, nullptr, 10);
    if (lPort < 1 || lPort > 65535)
        return false;
    *o_pu16Port = static_cast<UInt16>(lPort);
    return true;
}

T_Options ParseOptions(int argc, char** argv)
{
    static const option s_aLong[] = {{"help", no_argument, nullptr, 'h'},
                                     {"daemonize", no_argument, nullptr, 'D'},
                                     {"serverip", required_argument, nullptr, 's'},
                                     {"serverport", required_argument, nullptr, 'p'},
                                     {"testcase", required_argument, nullptr, 't'},
                                     {"loopdo", no_argument, nullptr, 'l'},
                                     {nullptr, 0, nullptr, 0}};
    T_Options options;
    int c;
    // Options take effect in the order given, so -D daemonizes as soon as it is met, before the
    // options after it are parsed.
    while ((c = getopt_long(argc, argv, "hDs:p:t:l", s_aLong, nullptr)) != -1)
    {
        switch (c)
        {
        // -h prints usage without exiting. Parsing goes on, and the required-option check below
        // still applies.
        case 'h':
            Usage(argv[0]);
            break;
        case 'D':
            if (daemon(0, 0) != 0)
            {
                std::perror("daemon");
                std::exit(CTelnetTestCase::kNotRun);
            }
            break;
        case 's':
            options.strServerIp = optarg;
            break;
        case 'p':
            if (!ParsePort(optarg, &options.u16Port))
                UsageExit(argv[0]);
            break;
        case 't':
            options.strTestCase = optarg;
            break;
        case 'l':
            options.bLoop = true;
            break;
        // getopt_long returns '?' for an unknown option or a missing argument, which ends the
        // program with usage.
        default:
            UsageExit(argv[0]);
        }
    }
    if (options.strServerIp.empty() || options.strTestCase.empty())
        UsageExit(argv[0]);
    return options;
}

// The library starts in a fixed order. OS comes first, then events, threads, a single pool thread,
// the timeout and idle tasks, and last the socket layer with its event thread.
void StartTaskLibrary()
{
    OS::Initialize();
    select_startevents();
    OSThread::Initialize(2097152);
    TaskThreadPool::AddThreads(1);
    TimeoutTask::Initialize();
    IdleTask::Initialize();
    Socket::Initialize();
    Socket::StartThread();
}

// The pool and event threads still run: leave without destroying what they use.
[[noreturn]] void Finish(int i_nStatus)
{
    // _exit runs no atexit handlers or static destructors, so the log is shut down and stdout
    // flushed here by hand.
    kxlog::Shutdown();
    std::fflush(stdout);
    _exit(i_nStatus);
}
} // namespace

int main(int argc, char** argv)
{
    // Options are parsed before logging is configured, so usage exits happen with logging not yet
    // set up.
    T_Options options = ParseOptions(argc, argv);
    LeakCheckOnSigterm();

    kxlog::Configure(kLogConf);
    LOG_INFO("\n\n\n");
    LOG_INFO("Start ProbeClient");
    StartTaskLibrary();

    // The client is never deleted, because every path out of main leaves through Finish.
    CProbeClient* pClient = new CProbeClient();
    if (!pClient->Connect(options.strServerIp.c_str(), options.u16Port))
    {
        std::printf("Connect to [%s:%u] failed, exit!\n", options.strServerIp.c_str(),
                    static_cast<unsigned>(options.u16Port));
        Finish(CTelnetTestCase::kNotRun);
    }

    CTelnetTestCase runner(options.strTestCase, pClient, options.bLoop, PROBECLIENT_WAIT_LIMIT_MS);
    // The runner's status becomes the exit code: kAllAnswered, kCasesLeft, or kNotRun when the
    // file did not load.
    int nStatus = runner.Run();
    if (nStatus == CTelnetTestCase::kNotRun)
        std::printf("No test case to run in [%s], exit!\n", options.strTestCase.c_str());
    Finish(nStatus);
}
