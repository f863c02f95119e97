// kxappagent: the front-panel agent. Parses the options, starts logging and the task library, the
// serial channel and the Telnet port, the key managers, the light panel and the command
// interpreter, then keeps the main thread asleep.
#include "KXIHSecTimeoutTask.h"
#include "KXIHTask.h"
#include "OS.h"
#include "OSThread.h"
#include "IdleTask.h"
#include "Socket.h"
#include "SocketUtils.h"
#include "Task.h"
#include "TimeoutTask.h"
#include "cmdinterpreter.h"
#include "ev.h"
#include "keymsghandler.h"
#include "kxlog.h"
#include "lightpanel.h"
#include "sigtermcheck.h"
#include "telnetlistener.h"
#include "uartchannel.h"
#include "watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <malloc.h>
#include <string>
#include <unistd.h>

namespace
{
const char* const kLogConf = "/usr/local/etc/kxappagent.conf";
const char* const kMacroFile = "/usr/local/etc/appcmd.conf";

struct Settings
{
    std::string strDevice = "/dev/ttyO3";
    SInt32 s32Baud = 9600;
    char chParity = 'n';
    SInt32 s32DataBits = 8;
    SInt32 s32StopBits = 1;
};

void Usage(const char* i_pszProgram)
{
    printf("%s [options]\n", i_pszProgram);
    puts("    -h --help           show this help");
    puts("    -D --daemonize      Daemonize after startup");
    puts("    -d --device         local serial device(default:/dev/ttyO3)");
    puts("    -b --baudrate       baud rate setting(default:9600)");
    puts("    -p --paritybit      Parity bit eg:0=NONE 1:ODD 2:EVEN (default:0)");
    puts("    -a --databit        Data bit eg:8 7 6 5(default:8)");
    puts("    -s --stopbit        Stop bit eg:1=1(default:1)");
    fflush(stdout);
}

void ParseOptions(int argc, char** argv, Settings* io_pSettings)
{
    static const option s_aLong[] = {{"help", no_argument, nullptr, 'h'},
                                     {"daemonize", no_argument, nullptr, 'D'},
                                     {"device", required_argument, nullptr, 'd'},
                                     {"baudrate", required_argument, nullptr, 'b'},
                                     {"paritybit", required_argument, nullptr, 'p'},
                                     {"databit", required_argument, nullptr, 'a'},
                                     {"stopbit", required_argument, nullptr, 's'},
                                     {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "hDd:b:p:a:s:", s_aLong, nullptr)) != -1)
    {
        switch (c)
        {
        case 'h':
            Usage(argv[0]); // the agent still starts
            break;
        case 'D':
            if (daemon(0, 0) != 0)
            {
                perror("daemon");
                exit(1);
            }
            // Returns in the supervised child; the watchdog stays behind and restarts it after a crash.
            CreateWatchdog(argv[0]);
            break;
        case 'd':
            io_pSettings->strDevice = optarg;
            break;
        case 'b':
            io_pSettings->s32Baud = atoi(optarg);
            break;
        case 'p':
        {
            int n = atoi(optarg);
            io_pSettings->chParity = n == 1 ? 'o' : n == 2 ? 'e' : 'n';
            break;
        }
        case 'a':
            io_pSettings->s32DataBits = atoi(optarg);
            break;
        case 's':
            io_pSettings->s32StopBits = atoi(optarg);
            break;
        default:
            Usage(argv[0]);
            exit(1);
        }
    }
}
} // namespace

int main(int argc, char** argv)
{
    // Buffers of 64 KiB and more are mapped on their own, so a closed connection's buffers go back to
    // the system at once: with the threshold left to move, glibc raises it after the first large buffer
    // is freed and keeps later ones in its heaps.
    mallopt(M_MMAP_THRESHOLD, 65536);
    Settings settings;
    ParseOptions(argc, argv, &settings);
    LeakCheckOnSigterm();

    kxlog::Configure(kLogConf);
    std::string strTelnetAddr = ReadTelnetAddress(kLogConf);

    OS::Initialize();
    select_startevents();
    OSThread::Initialize(0x200000);
    TaskThreadPool::AddThreads(2);
    TimeoutTask::Initialize();
    IdleTask::Initialize();
    Socket::Initialize();
    Socket::StartThread();
    SocketUtils::Initialize(0);

    KXIHTaskThreadPool<1>::AddThreads(1, 0);
    KXIHSecTimeoutTask<1>::Initialize();

    // What a panel line reaches (key managers, macros) is in place before the channels deliver lines;
    // the panel, whose heartbeat goes out through the channels, comes after them and takes lines once
    // it exists.
    CreateKeyMgrs();
    CCmdInterpreter::Init(kMacroFile);
    StartMsgChannels(settings.strDevice.c_str(), settings.s32Baud, settings.s32DataBits, settings.chParity,
                     settings.s32StopBits, strTelnetAddr.c_str());
    CLightPanel::Create();

    for (;;)
    {
        OSThread::Sleep(100);
    }
}
