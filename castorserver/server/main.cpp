// castorserver: the main control server of the controller. Parses the options, makes sure only one
// instance runs, starts the task library and pools, loads the configuration, serves the control API on
// 127.0.0.1:37000, opens the device path and then keeps the process alive.
#include "EventContext.h"
#include "KXIHIdleTask.h"
#include "KXIHSecTimeoutTask.h"
#include "KXIHSocket.h"
#include "KXIHTask.h"
#include "KXIHev.h"
#include "OS.h"
#include "OSThread.h"
#include "Socket.h"
#include "SocketUtils.h"
#include "Task.h"
#include "TimeoutTask.h"
#include "atomicfile.h"
#include "castorserver.h"
#include "commeventmonitor.h"
#include "commservertask.h"
#include "devicequery.h"
#include "deviceproperties.h"
#include "devicereportmsghandler.h"
#include "filewritetimer.h"
#include "kxlog.h"
#include "mykxcmdlib.h"
#include "paramcmdhandler.h"
#include "prescene.h"
#include "preset.h"
#include "qlntcmd.h"
#include "qlntproxy.h"
#include "tasklibrary.h"
#include "serverproperty.h"
#include "sigtermcheck.h"
#include "sysinfomgr.h"
#include "systemconfig.h"
#include "systemmanager.h"
#include "watchdog.h"
#include "zoneinfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <getopt.h>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const kServerVersion = "v8.6.2.1";
const char* const kPidFile = "/var/run/castorserver.pid";
const char* const kLogConf = "/usr/local/etc/cstserverlog.conf";
const char* const kVersionFile = "/usr/local/etc/version";
const char* const kDefaultWebRoot = "/home/ubuntu/apache-tomcat-7.0.42/webapps/ROOT/WEB-INF/classes/";
const char* const kZoneFile = "/home/ubuntu/zone/zone.json";
const char* const kPreviewConf = "/usr/local/etc/qlnt_preview.conf"; // saved by the chip-family link

bool s_bDaemon = false;

// Under the watchdog a fatal start-up error exits with -1, which stops the watchdog instead of having
// it start the server again every second.
[[noreturn]] void ExitFatal()
{
    fflush(stdout);
    exit(s_bDaemon ? -1 : 1);
}

void PrintUsage(const char* i_pszProgram)
{
    printf("%s [options]\n", i_pszProgram);
    printf("    -h --help           show this help\n");
    printf("    -D --daemonize      Daemonize after startup\n");
    printf("    -w --webrootdir     web root dir\n");
    fflush(stdout);
}

void Daemonize(const char* i_pszProgram)
{
    if (s_bDaemon)
    {
        return;
    }
    if (daemon(0, 0) != 0)
    {
        fprintf(stderr, "daemon failed: %s\n", strerror(errno));
    }
    s_bDaemon = true;
    CreateWatchdog(i_pszProgram);
}

// Options take effect in the order given; returns the configuration directory ("" when not given).
std::string ParseOptions(int i_nArgc, char** i_ppArgv)
{
    static const struct option s_aOptions[] = {{"help", no_argument, nullptr, 'h'},
                                               {"daemonize", no_argument, nullptr, 'D'},
                                               {"webrootdir", required_argument, nullptr, 'w'},
                                               {nullptr, 0, nullptr, 0}};
    std::string strWebRoot;
    int nOption;
    while ((nOption = getopt_long(i_nArgc, i_ppArgv, "w:hD", s_aOptions, nullptr)) != -1)
    {
        switch (nOption)
        {
        case 'h':
            PrintUsage(i_ppArgv[0]);
            break;
        case 'D':
            Daemonize(i_ppArgv[0]);
            break;
        case 'w':
            strWebRoot = optarg;
            break;
        default:
            PrintUsage(i_ppArgv[0]);
            ExitFatal();
        }
    }
    return strWebRoot;
}

// Creates and locks the pid file and writes the process id; the descriptor stays open (and the lock
// held) for the life of the process.
void LockPidFile()
{
    int nFd = open(kPidFile, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (nFd < 0)
    {
        LOG_ERROR("open pid file failed: %s", strerror(errno));
        ExitFatal();
    }
    if (flock(nFd, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno == EWOULDBLOCK)
        {
            printf("process allready started\n");
            ExitFatal();
        }
        LOG_ERROR("lock pid file failed: %s", strerror(errno));
        ExitFatal();
    }
    std::string strPid = std::to_string(getpid());
    if (ftruncate(nFd, 0) != 0 || write(nFd, strPid.data(), strPid.size()) != ssize_t(strPid.size()))
    {
        LOG_ERROR("write pid file failed: %s", strerror(errno));
    }
}

// One numbered pool: its threads, then as asked its idle thread, and its timeout thread, event set
// and event thread.
template <SInt32 N> void StartPool(UInt32 i_u32Threads, bool i_bIdle, bool i_bEvents)
{
    KXIHTaskThreadPool<N>::AddThreads(i_u32Threads, 0);
    if (i_bIdle)
    {
        KXIHIdleTask<N>::Initialize();
    }
    if (i_bEvents)
    {
        KXIHSecTimeoutTask<N>::Initialize();
        KXIHev<N>::StartEvents();
        KXIHSocket<N>::Initialize();
        KXIHSocket<N>::StartThread();
    }
}

void StartPools()
{
    StartPool<1>(1, false, true);  // API server
    StartPool<2>(1, false, false); // request controller
    StartPool<3>(1, false, true);  // report channels
    StartPool<204>(4, true, true); // USB-extender discovery
    StartPool<203>(3, true, true); // USB-extender control
    kxcmdInit();                   // legacy path, pool 100
}

void LogVersionFile()
{
    struct stat st;
    if (stat(kVersionFile, &st) != 0)
    {
        return;
    }
    std::ifstream objFile(kVersionFile, std::ios::binary);
    std::ostringstream objText;
    objText << objFile.rdbuf();
    LOG_INFO("Version: %s\n", objText.str().c_str());
}

// The configuration directory is used as a prefix of the file names, so it must end with "/".
std::string ConfigDir(const std::string& i_strWebRoot)
{
    if (i_strWebRoot.empty())
    {
        return kDefaultWebRoot;
    }
    if (i_strWebRoot.back() != '/')
    {
        return i_strWebRoot + "/";
    }
    return i_strWebRoot;
}

// What a crash left of earlier writes of the files this program saves, before any of them is written.
void RemoveWriteLeftovers(const std::string& i_strDir)
{
    const char* const apszNames[] = {
        "server.properties", "SystemConfig.json", "SystemConfig.qzo", "zonecfg.json",    "param.properties",
        "prescene.json",     "preset.json",       "qlntconf.json",    "QlntDevice.json", "QlntLayout.json"};
    for (const char* pszName : apszNames)
    {
        RemoveTempLeftovers(i_strDir + pszName);
    }
    RemoveTempLeftovers(CSystemManager::GetNetworkFilePath());
    RemoveTempLeftovers(kPreviewConf);
}

// The end by SIGTERM (a service stop or restart), on a thread of its own: the controller stops carrying
// out requests and a factory reset or deletion under way runs to its reboot, then what the controller
// and the chip-family link have not yet saved and every text the writer holds reach the disk.
void WritePendingBeforeEnd()
{
    if (!CSystemManager::StopRequestsAndFlush())
    {
        LOG_ERROR("SIGTERM: pending files not all written, the server ends");
    }
    else if (CSystemManager::FactoryResetRan())
    {
        LOG_INFO("SIGTERM: the server ends (pending files dropped after the factory reset)");
    }
    else
    {
        LOG_INFO("SIGTERM: pending files written, the server ends");
    }
}

void LoadConfiguration(const std::string& i_strDir)
{
    InitServerProperty(i_strDir + "server.properties", i_strDir + "version.properties");
    LoadDeviceProperties(i_strDir + "device.properties");
    LoadDeviceProperties(i_strDir + "userdevice.properties");
    CSystemConfig::Init(i_strDir + "SystemConfig.json", i_strDir + "SystemConfig.qzo");
    InitZoneInfo(i_strDir + "zonecfg.json", kZoneFile);
    InitParamStore(i_strDir + "param.properties");
    LoadPreScenes(i_strDir + "prescene.json");
    LoadPresets(i_strDir + "preset.json");
}

void StartReportChannels()
{
    CDeviceQueryThread* pQuery = new CDeviceQueryThread();
    pQuery->Start();
    CCommServerTask* pLocal = new CCommServerTask();
    pLocal->Initialize("127.0.0.1", 7070);
    CCommServerTask* pGroup = new CCommServerTask();
    pGroup->Initialize("226.2.0.0", 20002);
}

// Work mode "1" runs the chip-family link; any other value listens for legacy status reports.
void OpenDevicePath(const std::string& i_strDir)
{
    if (CServerProperty::GetInstance().GetWorkMode() == "1")
    {
        // The chip-family files are saved by the link: the end and the machine operations reach them too.
        CSystemManager::SetLinkSaveHooks(&SaveQlntFilesNow, &DropQlntSave);
        CQlntCmd::Init("127.0.0.1", 6970, i_strDir);
        CSystemConfig::SyncMScenes();
        return;
    }
    new CCommEventMonitorTask([](char* i_pData, int i_s32Len) { OnDeviceStatusReport(i_pData, i_s32Len); },
                              "226.2.0.0", 10001);
}
} // namespace

int main(int argc, char** argv)
{
    // Lines written before the log configuration is read go to the console.
    kxlog::ConfigureConsole(log4cpp::Priority::INFO);
    std::string strWebRoot = ParseOptions(argc, argv);
    LeakCheckOnSigterm();
    LockPidFile();
    StartTaskLibrary();
    StartPools();

    kxlog::Configure(kLogConf);
    LOG_INFO("\n\n\n");
    LOG_INFO("CastorServer[%s] Start...", kServerVersion);

    CFileWriteTimer::Start();
    CSysInfoMgr::Start();
    LogVersionFile();
    RemoveWriteLeftovers(ConfigDir(strWebRoot));
    LoadConfiguration(ConfigDir(strWebRoot));
    // From here on a change can be acknowledged; before, SIGTERM ends the server at once as ever.
    RunOnSigtermThenEnd(WritePendingBeforeEnd);
    CCastorServer::Init();
    StartReportChannels();
    OpenDevicePath(ConfigDir(strWebRoot));

    for (;;)
    {
        OSThread::Sleep(999);
        OS::UpdateMilSecLowPrecision();
    }
}
