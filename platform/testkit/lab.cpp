// The lab: private network and mount namespaces for one test process, the veth link between the
// program side ("eth1") and the device side, the private folders, and the guard that stops every
// program left in the lab when the test process ends.
#include "kxtest.h"
#include "labinternal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <net/if.h>
#include <sched.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace kxtest
{
namespace
{
const char* const kSubnet = "10.77.0.";
const char* const kWebRoot = "/home/ubuntu/apache-tomcat-7.0.42/webapps/ROOT/WEB-INF/classes/";
const char* const kScratch = "/tmp/kxlab";
const char* const kPeerName = "kxpeer0"; // exists only inside the program side before it moves
const char* const kSysClass = "/sys/class";

bool g_bInLab = false;
int g_nProgNs = -1;
int g_nDevNs = -1;
std::set<std::string> g_setOverlaid;
std::atomic<unsigned> g_u32Names{0};

void Complain(const std::string& i_strWhat)
{
    std::fprintf(stderr, "kxtest lab: %s\n", i_strWhat.c_str());
}

bool SysFail(const std::string& i_strWhat)
{
    Complain(i_strWhat + ": " + std::strerror(errno));
    return false;
}

bool Mount(const char* i_pszSource, const std::string& i_strTarget, const char* i_pszType,
           unsigned long i_ulFlags, const std::string& i_strData = "")
{
    if (mount(i_pszSource, i_strTarget.c_str(), i_pszType, i_ulFlags,
              i_strData.empty() ? nullptr : i_strData.c_str()) == 0)
        return true;
    return SysFail(std::string("mount ") + (i_pszType ? i_pszType : "bind") + " on " + i_strTarget);
}

bool UnderTmp(const std::string& i_strPath)
{
    return i_strPath == "/tmp" || i_strPath.rfind("/tmp/", 0) == 0;
}

// Runs "ip" with the arguments in the current namespaces, bounded to 10 s.
bool Ip(const std::vector<std::string>& i_args)
{
    std::vector<std::string> argv{"ip"};
    argv.insert(argv.end(), i_args.begin(), i_args.end());
    std::string strOut;
    int nStatus = RunToEnd(argv, Ms(10000), &strOut);
    if (nStatus == 0)
        return true;
    std::string strCmd;
    for (const std::string& a : argv)
        strCmd += a + " ";
    // -1: it did not start or did not end in time.
    Complain("failed (status " + std::to_string(nStatus) + "): " + strCmd + "-> " + strOut);
    return false;
}

bool WriteSysctl(const std::string& i_strPath, const std::string& i_strValue)
{
    int fd = open(i_strPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool bOk = write(fd, i_strValue.data(), i_strValue.size()) == static_cast<ssize_t>(i_strValue.size());
    close(fd);
    return bOk;
}

// Makes a folder's contents private: an overlay whose writes land in the lab's scratch tmpfs.
bool PrivateCopy(const std::string& i_strDir)
{
    if (g_setOverlaid.count(i_strDir))
        return true;
    if (i_strDir == "/")
    {
        Complain("refusing to overlay /");
        return false;
    }
    std::string strBase = lab::NewScratchName("ovl");
    std::error_code ec;
    fs::create_directories(strBase + "/up", ec);
    fs::create_directories(strBase + "/work", ec);
    if (!Mount("kxlab", i_strDir, "overlay", 0,
               "lowerdir=" + i_strDir + ",upperdir=" + strBase + "/up,workdir=" + strBase + "/work"))
        return false;
    g_setOverlaid.insert(i_strDir);
    return true;
}

// Puts a tmpfs over a folder and binds each of its entries back, all but those left out: new entries
// can then be made there without an overlay. sysfs cannot be overlaid (the kernel refuses it as too
// deep a stack), nor can some other folders; their entries stay what they were.
bool ShadowFolder(const std::string& i_strDir, const std::set<std::string>& i_setLeftOut)
{
    struct Entry
    {
        std::string strName;
        int fdTree = -1;       // a clone of a folder or file, put back over the new one
        std::string strTarget; // a symbolic link, made again
        bool bFolder = false;
    };
    std::vector<Entry> vecEntries;
    auto closeAll = [&]
    {
        for (Entry& e : vecEntries)
            if (e.fdTree >= 0)
                close(e.fdTree);
    };
    DIR* pDir = opendir(i_strDir.c_str());
    if (!pDir)
        return SysFail("open " + i_strDir);
    while (dirent* p = readdir(pDir))
    {
        std::string strName = p->d_name;
        if (strName == "." || strName == ".." || i_setLeftOut.count(strName))
            continue;
        std::string strPath = i_strDir + "/" + strName;
        struct stat st;
        if (lstat(strPath.c_str(), &st) != 0)
            continue;
        Entry e;
        e.strName = strName;
        if (S_ISLNK(st.st_mode))
        {
            std::error_code ec;
            e.strTarget = fs::read_symlink(strPath, ec).string();
            if (ec)
                continue;
        }
        else
        {
            e.bFolder = S_ISDIR(st.st_mode);
            e.fdTree =
                open_tree(AT_FDCWD, strPath.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE);
            if (e.fdTree < 0)
            {
                closedir(pDir);
                closeAll();
                return SysFail("clone " + strPath);
            }
        }
        vecEntries.push_back(e);
    }
    closedir(pDir);
    bool bOk = Mount("kxlab", i_strDir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=755");
    for (Entry& e : vecEntries)
    {
        if (!bOk)
            break;
        std::string strPath = i_strDir + "/" + e.strName;
        if (!e.strTarget.empty())
        {
            if (symlink(e.strTarget.c_str(), strPath.c_str()) != 0)
                bOk = SysFail("symlink " + strPath);
            continue;
        }
        int fd = e.bFolder ? mkdir(strPath.c_str(), 0755)
                           : open(strPath.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            bOk = SysFail("make " + strPath);
            break;
        }
        if (!e.bFolder)
            close(fd);
        if (move_mount(e.fdTree, "", AT_FDCWD, strPath.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0)
            bOk = SysFail("put back " + strPath);
    }
    closeAll();
    return bOk;
}

// Puts an empty private tmpfs on a folder. A missing folder is made inside a private copy of its
// nearest existing parent (an overlay; where the kernel refuses it, a tmpfs with the parent's entries
// bound back), so the host's tree is never written.
bool EmptyFolder(const std::string& i_strDir)
{
    struct stat st;
    if (stat(i_strDir.c_str(), &st) != 0)
    {
        fs::path parent = fs::path(i_strDir).parent_path();
        while (!parent.empty() && stat(parent.c_str(), &st) != 0)
            parent = parent.parent_path();
        if (parent.empty() || parent == "/")
        {
            Complain("no parent folder to make " + i_strDir + " in");
            return false;
        }
        if (!PrivateCopy(parent.string()))
        {
            Complain("the lab gives " + parent.string() + " a tmpfs with its entries bound back instead");
            if (!ShadowFolder(parent.string(), {}))
                return false;
            g_setOverlaid.insert(parent.string());
        }
        std::error_code ec;
        fs::create_directories(i_strDir, ec);
        if (ec)
        {
            Complain("mkdir " + i_strDir + ": " + ec.message());
            return false;
        }
    }
    return Mount("kxlab", i_strDir, "tmpfs", MS_NOSUID | MS_NODEV, "mode=755");
}

// The programs' GPIO folder, private, empty and writable on every kernel, whether or not it has a GPIO
// class: the host's /sys/class/gpio is never used. /sys/class gets a tmpfs with its other entries bound
// back, since sysfs cannot be overlaid.
bool PrivateGpioFolder()
{
    if (!ShadowFolder(kSysClass, {"gpio"}))
        return false;
    const std::string strGpio = std::string(kSysClass) + "/gpio";
    if (mkdir(strGpio.c_str(), 0755) != 0)
        return SysFail("mkdir " + strGpio);
    return true;
}

int ThreadCount()
{
    int n = 0;
    DIR* pDir = opendir("/proc/self/task");
    if (!pDir)
        return 1;
    while (dirent* p = readdir(pDir))
        if (p->d_name[0] != '.')
            ++n;
    closedir(pDir);
    return n;
}

bool EnterNamespaces()
{
    if (unshare(CLONE_NEWNS | CLONE_NEWNET) != 0)
        return SysFail("unshare");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return SysFail("make mounts private");
    g_nProgNs = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (g_nProgNs < 0)
        return SysFail("open program namespace");
    if (unshare(CLONE_NEWNET) != 0)
        return SysFail("unshare device namespace");
    g_nDevNs = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (g_nDevNs < 0)
        return SysFail("open device namespace");
    if (setns(g_nProgNs, CLONE_NEWNET) != 0)
        return SysFail("setns program namespace");
    return true;
}

// The trees the tests run from (source, build, working folder) may lie under /tmp, which the lab
// replaces: they are cloned before the tmpfs goes over /tmp and put back at their old paths.
std::vector<std::string> TreesUnderTmp()
{
    char szCwd[4096] = {};
    std::vector<std::string> vecAll;
    if (getcwd(szCwd, sizeof(szCwd)))
        vecAll.push_back(szCwd);
    vecAll.push_back(SourceDir());
    vecAll.push_back(BuildDir());
    std::vector<std::string> vecTrees;
    for (const std::string& strPath : vecAll)
    {
        std::error_code ec;
        std::string strReal = fs::canonical(strPath, ec).string();
        if (ec || !UnderTmp(strReal) || strReal == "/tmp")
            continue;
        // Keep only outermost folders: /tmp/x covers /tmp/x/build.
        std::string strTop = strReal.substr(0, strReal.find('/', 5));
        if (std::find(vecTrees.begin(), vecTrees.end(), strTop) == vecTrees.end())
            vecTrees.push_back(strTop);
    }
    return vecTrees;
}

bool MountFolders()
{
    std::vector<std::string> vecTrees = TreesUnderTmp();
    std::vector<int> vecClones;
    for (const std::string& strTree : vecTrees)
    {
        int fd = open_tree(AT_FDCWD, strTree.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE);
        if (fd < 0)
            return SysFail("clone " + strTree);
        vecClones.push_back(fd);
    }
    char szCwd[4096] = {};
    bool bCwd = getcwd(szCwd, sizeof(szCwd)) != nullptr;
    if (!Mount("kxlab", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777"))
        return false;
    for (size_t i = 0; i < vecTrees.size(); ++i)
    {
        std::error_code ec;
        fs::create_directories(vecTrees[i], ec);
        if (move_mount(vecClones[i], "", AT_FDCWD, vecTrees[i].c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0)
            return SysFail("put back " + vecTrees[i]);
        close(vecClones[i]);
    }
    if (bCwd && UnderTmp(szCwd) && chdir(szCwd) != 0)
        return SysFail(std::string("chdir ") + szCwd);
    std::error_code ec;
    fs::create_directories(kScratch, ec);
    // A fresh sysfs shows the lab's own network devices; keep the host's one if that is refused.
    if (mount("sysfs", "/sys", "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        Complain(std::string("fresh /sys refused, keeping the host's: ") + std::strerror(errno));
    for (const char* pszDir : {"/var/run", "/usr/local/etc", "/home/ubuntu"})
        if (!EmptyFolder(pszDir))
            return false;
    if (!PrivateGpioFolder())
        return false;
    if (!PrivateCopy("/etc"))
        return false;
    unlink("/etc/kxinterface");
    fs::create_directories(kWebRoot, ec);
    return !ec;
}

// The machine operations programs run through the shell (reboot, shutdown, factory reset, ssh
// service, sync) must never reach the host: inside the lab they are stubs that only record the call in
// MachineLog(). sudo runs its command (so "sudo reboot" records "reboot"). The host's sync would flush
// every disk of the machine, for as long as its other work makes it take.
bool InstallMachineStubs()
{
    const std::string strBin = std::string(kScratch) + "/bin";
    const std::string strRecord =
        "#!/bin/sh\necho \"${0##*/} $*\" | sed 's/ $//' >> " + lab::MachineLogPath() + "\n";
    WriteFile(strBin + "/stub", strRecord, 0755);
    WriteFile(strBin + "/sudo", "#!/bin/sh\nexec \"$@\"\n", 0755);
    for (const char* pszName : {"reboot", "shutdown", "poweroff", "halt", "reset_to_default.sh", "sync"})
        WriteFile(strBin + "/" + pszName, strRecord, 0755);
    // Covers callers that use full paths or a PATH of their own.
    std::set<std::string> setDone;
    for (const char* pszPath :
         {"/usr/sbin/reboot", "/usr/sbin/shutdown", "/usr/sbin/poweroff", "/usr/sbin/halt", "/sbin/reboot",
          "/sbin/shutdown", "/sbin/poweroff", "/sbin/halt", "/usr/bin/sync", "/bin/sync"})
    {
        std::error_code ec;
        fs::path real = fs::canonical(pszPath, ec);
        if (ec || !setDone.insert(real.string()).second)
            continue;
        if (!Mount((strBin + "/stub").c_str(), real.string(), nullptr, MS_BIND))
            return false;
    }
    for (const char* pszPath : {"/usr/bin/sudo", "/bin/sudo"})
    {
        std::error_code ec;
        fs::path real = fs::canonical(pszPath, ec);
        if (!ec && setDone.insert(real.string()).second &&
            !Mount((strBin + "/sudo").c_str(), real.string(), nullptr, MS_BIND))
            return false;
    }
    if (!PrivateCopy("/usr/local/bin"))
        return false;
    WriteFile("/usr/local/bin/reset_to_default.sh", strRecord, 0755);
    WriteFile("/etc/init.d/ssh", strRecord, 0755);
    const char* pszPath = std::getenv("PATH");
    setenv("PATH", (strBin + ":" + (pszPath ? pszPath : "/usr/sbin:/usr/bin:/sbin:/bin")).c_str(), 1);
    return true;
}

bool LinkRunning(const char* i_pszName)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "%s", i_pszName);
    bool bUp = ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_RUNNING);
    close(fd);
    return bUp;
}

bool SetUpNetwork()
{
    const std::string strNet = kSubnet;
    // The pair is made inside the program side and its peer moved away: the host never sees either.
    if (!Ip({"link", "set", "lo", "up"}) ||
        !Ip({"link", "add", "eth1", "type", "veth", "peer", "name", kPeerName}) ||
        !Ip({"link", "set", kPeerName, "netns",
             "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(g_nDevNs)}) ||
        !Ip({"addr", "add", ProgramAddr() + "/24", "broadcast", strNet + "255", "dev", "eth1"}) ||
        !Ip({"link", "set", "eth1", "up"}) || !Ip({"route", "add", "224.0.0.0/4", "dev", "eth1"}))
        return false;
    WriteSysctl("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1");
    if (setns(g_nDevNs, CLONE_NEWNET) != 0)
        return SysFail("setns device namespace");
    bool bOk = Ip({"link", "set", kPeerName, "name", "eth0"}) && Ip({"link", "set", "lo", "up"}) &&
               Ip({"addr", "add", DeviceAddr() + "/24", "broadcast", strNet + "255", "dev", "eth0"}) &&
               Ip({"link", "set", "eth0", "up"}) && Ip({"route", "add", "224.0.0.0/4", "dev", "eth0"});
    WriteSysctl("/proc/sys/net/ipv6/conf/all/disable_ipv6", "1");
    if (setns(g_nProgNs, CLONE_NEWNET) != 0)
        return SysFail("setns program namespace");
    return bOk && WaitFor([] { return LinkRunning("eth1"); }, Ms(3000));
}

std::string NsIdentity(int i_nFd)
{
    struct stat st;
    if (fstat(i_nFd, &st) != 0)
        return "";
    return "net:[" + std::to_string(st.st_ino) + "]";
}

// Kills every process (but itself) in the given network namespaces; repeats until none is left.
void KillLabProcesses(const std::string& i_strProg, const std::string& i_strDev)
{
    for (int nRound = 0; nRound < 100; ++nRound)
    {
        int nFound = 0;
        DIR* pDir = opendir("/proc");
        if (!pDir)
            return;
        while (dirent* p = readdir(pDir))
        {
            pid_t pid = static_cast<pid_t>(std::atoi(p->d_name));
            if (pid <= 1 || pid == getpid())
                continue;
            char szLink[64] = {};
            std::string strPath = std::string("/proc/") + p->d_name + "/ns/net";
            ssize_t n = readlink(strPath.c_str(), szLink, sizeof(szLink) - 1);
            if (n <= 0)
                continue;
            if (i_strProg == szLink || i_strDev == szLink)
            {
                kill(pid, SIGKILL);
                ++nFound;
            }
        }
        closedir(pDir);
        if (nFound == 0)
            return;
        usleep(20000);
    }
}

// The guard waits, in a session of its own, for the end of the test process (its pipe closes) and
// then clears the lab of every program still running there.
bool StartGuard()
{
    std::string strProg = NsIdentity(g_nProgNs), strDev = NsIdentity(g_nDevNs);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return SysFail("pipe");
    pid_t pid = fork();
    if (pid < 0)
        return SysFail("fork guard");
    if (pid == 0)
    {
        setsid();
        int fdNull = open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd)
            dup2(fdNull, fd);
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != fds[0])
                close(fd);
        signal(SIGINT, SIG_IGN);
        signal(SIGTERM, SIG_IGN);
        signal(SIGHUP, SIG_IGN);
        char c;
        for (;;)
        {
            ssize_t n = read(fds[0], &c, 1);
            if (n == 0 || (n < 0 && errno != EINTR))
                break;
        }
        KillLabProcesses(strProg, strDev);
        _exit(0);
    }
    close(fds[0]);
    // fds[1] stays open, unused, for the life of the test process.
    return true;
}
} // namespace

namespace lab
{
int DeviceNsFd()
{
    return g_nDevNs;
}

std::string MachineLogPath()
{
    return std::string(kScratch) + "/machine.log";
}

std::string NewScratchName(const std::string& i_strWhat)
{
    return std::string(kScratch) + "/" + i_strWhat + "-" + std::to_string(++g_u32Names);
}
} // namespace lab

bool InLab()
{
    return g_bInLab;
}

std::string ProgramAddr()
{
    return std::string(kSubnet) + "1";
}

std::string DeviceAddr()
{
    return std::string(kSubnet) + "2";
}

std::string SubnetPrefix()
{
    return kSubnet;
}

std::string SourceDir()
{
    return KX_SOURCE_DIR;
}

std::string BuildDir()
{
    const char* psz = std::getenv("KX_BUILD_DIR");
    return psz && *psz ? psz : KX_BUILD_DIR;
}

std::string MachineLog()
{
    return ReadFile(lab::MachineLogPath());
}

std::string WebRoot()
{
    return kWebRoot;
}

std::string ProgramPath(const std::string& i_strName)
{
    const std::string strBuild = BuildDir();
    auto isProgram = [](const fs::path& p) { return fs::is_regular_file(p) && access(p.c_str(), X_OK) == 0; };
    for (const std::string& strDir : {i_strName, "platform/" + i_strName, std::string("platform/testkit")})
    {
        fs::path p = fs::path(strBuild) / strDir / i_strName;
        if (isProgram(p))
            return p.string();
    }
    std::error_code ec;
    for (fs::recursive_directory_iterator it(strBuild, ec), end; !ec && it != end; it.increment(ec))
    {
        if (it->is_directory() && it->path().filename() == "CMakeFiles")
        {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().filename() == i_strName && isProgram(it->path()))
            return it->path().string();
    }
    return "";
}

bool EnterLab()
{
    if (g_bInLab)
        return true;
    if (geteuid() != 0)
    {
        Complain("needs root (private network and mount namespaces)");
        return false;
    }
    if (ThreadCount() != 1)
    {
        Complain("must be entered before any thread starts");
        return false;
    }
    if (!EnterNamespaces() || !MountFolders() || !InstallMachineStubs() || !SetUpNetwork() || !StartGuard())
        return false;
    g_bInLab = true;
    return true;
}

namespace
{
thread_local int t_nKitWaits = 0; // kit waits in progress on this thread
} // namespace

int TimeFactor()
{
    static const int s_nFactor = []
    {
        const char* pszEnv = getenv("KX_TEST_TIME_FACTOR");
        int nFactor = pszEnv != nullptr ? atoi(pszEnv) : KX_TEST_TIME_FACTOR;
        return nFactor > 0 ? nFactor : 1;
    }();
    return s_nFactor;
}

Ms Scaled(Ms i_Time)
{
    return i_Time * TimeFactor();
}

KitWait::KitWait(Ms i_Timeout)
    : m_Timeout(t_nKitWaits == 0 ? Scaled(i_Timeout) : i_Timeout),
      m_deadline(std::chrono::steady_clock::now() + m_Timeout)
{
    ++t_nKitWaits;
}

KitWait::~KitWait()
{
    --t_nKitWaits;
}

bool WaitFor(const std::function<bool()>& i_pred, Ms i_Timeout)
{
    KitWait wait(i_Timeout);
    auto deadline = wait.Deadline();
    for (;;)
    {
        if (i_pred())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return i_pred();
        usleep(10000);
    }
}
} // namespace kxtest
