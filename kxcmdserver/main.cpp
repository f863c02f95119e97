// kxcmdserver: the legacy-device command server. Parses the options, starts the task library and the
// long-lived tasks (event monitor, command channel, device search), then keeps the main thread asleep.
#include "OS.h"
#include "OSThread.h"
#include "Socket.h"
#include "SocketUtils.h"
#include "Task.h"
#include "TimeoutTask.h"
#include "atomicfile.h"
#include "configopt.h"
#include "ev.h"
#include "eventmonitor.h"
#include "kxlog.h"
#include "node.h"
#include "sigtermcheck.h"
#include "udpworktask.h"
#include "watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <unistd.h>

namespace
{
void Usage(const char* i_pszProgram)
{
    std::printf("%s [options]\n", i_pszProgram);
    std::printf("    -h --help           show this help\n");
    std::printf("    -D --daemonize      Daemonize after startup\n");
}

void ParseOptions(int argc, char** argv)
{
    static const option s_aLong[] = {{"help", no_argument, nullptr, 'h'},
                                     {"daemonize", no_argument, nullptr, 'D'},
                                     {nullptr, 0, nullptr, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "hD", s_aLong, nullptr)) != -1)
    {
        if (c != 'D')
        {
            Usage(argv[0]);
            std::exit(1);
        }
        if (daemon(0, 0) != 0)
        {
            std::perror("daemon");
            std::exit(1);
        }
        // Returns in the supervised child; the watchdog stays behind and restarts it after a crash.
        CreateWatchdog(argv[0]);
    }
}
} // namespace

int main(int argc, char** argv)
{
    ParseOptions(argc, argv);
    LeakCheckOnSigterm();

    OS::Initialize();
    select_startevents();
    OSThread::Initialize(0x200000);
    TaskThreadPool::AddThreads(4);
    TimeoutTask::Initialize();
    Socket::Initialize();
    Socket::StartThread();
    SocketUtils::Initialize(0);

    kxlog::Configure(KXCMD_LOG_CONF);
    // Temporary files of saves cut short by a crash.
    RemoveTempLeftovers(KXCMD_PARAM_XML);
    ReadSearchSettings(KXCMD_PARAM_XML);
    LOG_INFO("\n\n\nStrat kxcmdserver version: <%s>", KXCMD_VERSION);
    RemoveTempLeftovers(KXCMD_SERVER_XML);
    CreateConfigIfMissing(KXCMD_SERVER_XML);
    ReadLoginSettings(KXCMD_SERVER_XML);

    // The monitor also starts the feedback relay.
    CEventMonitorTask* pMonitor = new CEventMonitorTask(KXCMD_MONITOR_ADDR, KXCMD_MONITOR_PORT);
    pMonitor->Signal(Task::kStartEvent);

    g_pUDPWorkTask = new CUDPWorkTask();
    g_pUDPWorkTask->Signal(Task::kStartEvent);

    // Lives as long as the process; it is never stopped.
    CDeviceSearchTask* pSearchTask =
        new CDeviceSearchTask(g_strSearchEth, g_strSearchMulti, g_strSearchBroadcast);
    pSearchTask->Signal(Task::kStartEvent);

    for (;;)
    {
        sleep(1000);
    }
}
