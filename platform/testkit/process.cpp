// Programs started inside the lab (program side or device side): output captured to a file, a
// process group of their own, bounded waits, and a stop that always reaps.
#include "kxtest.h"
#include "labinternal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Declared here so MakeEnv can copy the parent's environment as the base of each child's
// environment.
extern char** environ;

namespace kxtest
{
namespace
{
// Turns a wait status into a shell-style code. A normal exit gives its exit code, and a death by
// signal gives 128 plus the signal number, so SIGKILL (9) gives 137. Any other status gives -1.
int DecodeStatus(int i_nStatus)
{
    if (WIFEXITED(i_nStatus))
        return WEXITSTATUS(i_nStatus);
    if (WIFSIGNALED(i_nStatus))
        return 128 + WTERMSIG(i_nStatus);
    return -1;
}

// Builds the child's environment from each inherited variable whose name is not overridden, then
// each override as NAME=value, so an override replaces a variable instead of duplicating it. An
// entry without '=' uses its whole text as the name.
std::vector<std::string> MakeEnv(const std::map<std::string, std::string>& i_env)
{
    std::vector<std::string> vec;
    for (char** pp = environ; pp && *pp; ++pp)
    {
        std::string strVar = *pp;
        std::string strName = strVar.substr(0, strVar.find('='));
        if (!i_env.count(strName))
            vec.push_back(strVar);
    }
    for (const auto& kv : i_env)
        vec.push_back(kv.first + "=" + kv.second);
    return vec;
}

// The pointers point into the strings' own buffers and end with the null exec needs. io_vec must
// outlive them and must not be resized while they are in use.
std::vector<char*> CStrings(std::vector<std::string>& io_vec)
{
    std::vector<char*> vec;
    for (std::string& str : io_vec)
        vec.push_back(&str[0]);
    vec.push_back(nullptr);
    return vec;
}

// True once the process has ended (it stays unreaped, so its pid and group cannot be reused).
bool HasEnded(pid_t i_pid)
{
    siginfo_t info{};
    // WNOWAIT leaves the child unreaped. An error from waitid counts as ended, so a wait on this
    // never spins on a pid that is not a child.
    if (waitid(P_PID, static_cast<id_t>(i_pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return true;
    // The zeroed info keeps si_pid at 0 when WNOHANG finds nothing, so a running process reads as
    // not ended.
    return info.si_pid == i_pid;
}
} // namespace

std::unique_ptr<Process> Process::Spawn(const std::vector<std::string>& i_argv,
                                        const std::map<std::string, std::string>& i_env,
                                        const std::string& i_strCwd, int i_nNetNsFd)
{
    if (i_argv.empty())
        return nullptr;
    std::string strCwd = i_strCwd;
    // With no cwd given the child gets a fresh scratch directory. A failure to create it is
    // ignored here, and the child's chdir then reports it through the error pipe.
    if (strCwd.empty())
    {
        strCwd = lab::NewScratchName("cwd");
        std::error_code ec;
        std::filesystem::create_directories(strCwd, ec);
    }
    std::string strName = std::filesystem::path(i_argv[0]).filename().string();
    std::unique_ptr<Process> proc(new Process());
    proc->m_strOutPath = lab::NewScratchName("out") + "-" + strName + ".log";
    // Every descriptor is close-on-exec, so only the dup2 copies survive exec. The pipe's write
    // end closes on a successful exec, and the parent's read then sees end of file.
    int fdOut = open(proc->m_strOutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int fdNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int fdsErr[2] = {-1, -1};
    if (fdOut < 0 || fdNull < 0 || pipe2(fdsErr, O_CLOEXEC) != 0)
    {
        std::fprintf(stderr, "kxtest: cannot prepare %s: %s\n", strName.c_str(), std::strerror(errno));
        for (int fd : {fdOut, fdNull, fdsErr[0], fdsErr[1]})
            if (fd >= 0)
                close(fd);
        return nullptr;
    }
    // Arguments and environment are built before fork, so the child only has to pass pointers to
    // exec.
    std::vector<std::string> vecArgs = i_argv, vecEnv = MakeEnv(i_env);
    std::vector<char*> argv = CStrings(vecArgs), envp = CStrings(vecEnv);

    pid_t pid = fork();
    if (pid == 0)
    {
        // Only async-signal-safe calls from here to exec.
        setpgid(0, 0);
        // The mask is cleared and these signals are set to default because a blocked mask and
        // ignored dispositions would otherwise carry across exec into the program.
        sigset_t set;
        sigemptyset(&set);
        sigprocmask(SIG_SETMASK, &set, nullptr);
        for (int nSig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD})
            signal(nSig, SIG_DFL);
        int nErr = 0;
        // Failure to join the namespace or to change directory skips exec, and its errno is what
        // the parent reports.
        if (i_nNetNsFd >= 0 && setns(i_nNetNsFd, CLONE_NEWNET) != 0)
            nErr = errno;
        if (!nErr && chdir(strCwd.c_str()) != 0)
            nErr = errno;
        if (!nErr)
        {
            // Stdin comes from /dev/null, and stdout and stderr both go to the one log file.
            dup2(fdNull, 0);
            dup2(fdOut, 1);
            dup2(fdOut, 2);
            execvpe(argv[0], argv.data(), envp.data());
            nErr = errno;
        }
        // Reached only when exec did not happen: errno goes to the parent, and the child exits
        // with 127, as a shell does for a command it cannot run.
        ssize_t nIgnored = write(fdsErr[1], &nErr, sizeof(nErr));
        (void)nIgnored;
        _exit(127);
    }
    // The parent must close its write end, or the read below would never see end of file after a
    // successful exec.
    close(fdsErr[1]);
    close(fdOut);
    close(fdNull);
    if (pid < 0)
    {
        close(fdsErr[0]);
        std::fprintf(stderr, "kxtest: fork for %s: %s\n", strName.c_str(), std::strerror(errno));
        return nullptr;
    }
    // The group is also set from the parent, so kill(-pid) in Stop finds it even before the child
    // has run its own setpgid.
    setpgid(pid, pid);
    int nErr = 0;
    ssize_t n;
    // Blocks until exec succeeds (n == 0) or the child sends an errno (n > 0); EINTR is retried.
    do
        n = read(fdsErr[0], &nErr, sizeof(nErr));
    while (n < 0 && errno == EINTR);
    close(fdsErr[0]);
    proc->m_nPid = pid;
    if (n > 0)
    {
        std::fprintf(stderr, "kxtest: cannot start %s: %s\n", i_argv[0].c_str(), std::strerror(nErr));
        // The child has already exited with 127, and reaping it here leaves no zombie.
        proc->Reap(true);
        return nullptr;
    }
    return proc;
}

namespace
{
// Reports come from processes reaped on any thread, so the list is guarded.
std::mutex s_mtxReports;
std::vector<std::string> s_vecReports;

// Keeps the first lines of a sanitizer report in a reaped program's output: a data race or other thread
// report, a memory error, a leak, or undefined behaviour ("FILE:LINE:COL: runtime error: ...").
void NoteSanitizerReport(const std::string& i_strOutPath)
{
    const std::string strOutput = ReadFile(i_strOutPath);
    size_t uAt = std::string::npos;
    for (const char* pszMarker :
         {"WARNING: ThreadSanitizer:", "ERROR: ThreadSanitizer:", "ERROR: AddressSanitizer:",
          "ERROR: LeakSanitizer:", "ERROR: UndefinedBehaviorSanitizer:", ": runtime error: "})
        uAt = std::min(uAt, strOutput.find(pszMarker));
    if (uAt != std::string::npos)
        uAt = strOutput.rfind('\n', uAt) == std::string::npos ? 0 : strOutput.rfind('\n', uAt) + 1;
    if (uAt == std::string::npos)
        return;
    std::lock_guard<std::mutex> lock(s_mtxReports);
    // At most 4000 bytes are kept from that line, headed by the log path.
    s_vecReports.push_back(i_strOutPath + ":\n" + strOutput.substr(uAt, 4000));
}
} // namespace

std::vector<std::string> TakeSanitizerReports()
{
    std::lock_guard<std::mutex> lock(s_mtxReports);
    std::vector<std::string> vecReports;
    // The swap hands over and empties the list, so each report is returned once.
    vecReports.swap(s_vecReports);
    return vecReports;
}

Process::~Process()
{
    // A dropped Process never leaves its program running or unreaped.
    Stop();
}

bool Process::Reap(bool i_bBlock)
{
    // A process already reaped, or never started, counts as ended.
    if (m_bReaped || m_nPid <= 0)
        return true;
    int nStatus = 0;
    pid_t r;
    do
        r = waitpid(m_nPid, &nStatus, i_bBlock ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    // Zero comes only from WNOHANG while the child still runs. Any other failure also marks the
    // process reaped, with status -1.
    if (r == 0)
        return false;
    m_bReaped = true;
    m_nStatus = r == m_nPid ? DecodeStatus(nStatus) : -1;
    m_nTermSignal = r == m_nPid && WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0;
    // The sanitizer scan runs once per process, at the moment it is reaped.
    NoteSanitizerReport(m_strOutPath);
    return true;
}

bool Process::Running()
{
    // Not a pure query: a process found ended is reaped here.
    return !Reap(false);
}

int Process::Wait(Ms i_Timeout)
{
    // Polls a non-blocking reap. On timeout it returns -1 and leaves the process running, and -1
    // also comes back when the status could not be decoded.
    if (!WaitFor([this] { return Reap(false); }, i_Timeout))
        return -1;
    return m_nStatus;
}

void Process::Signal(int i_nSignal)
{
    // Signals only while unreaped, so the pid cannot belong to another process.
    if (!m_bReaped && m_nPid > 0)
        kill(m_nPid, i_nSignal);
}

void Process::Stop()
{
    if (m_bReaped || m_nPid <= 0)
        return;
    // Until it is reaped the pid (and so the group id) cannot be reused: signalling the group is safe.
    kill(-m_nPid, SIGTERM);
    // The direct signal also reaches the process if it has moved to another group.
    kill(m_nPid, SIGTERM);
    // Gives up to 2 s of grace. HasEnded does not reap, so the group id stays reserved for the
    // SIGKILL that follows.
    WaitFor([this] { return HasEnded(m_nPid); }, Ms(2000));
    // SIGKILL goes to the whole group in every case, ending children that ignored SIGTERM. The
    // blocking reap then cannot hang on the leader.
    kill(-m_nPid, SIGKILL);
    kill(m_nPid, SIGKILL);
    Reap(true);
}

std::string Process::Output() const
{
    // Reads the whole log on each call, so it grows as the program writes.
    return ReadFile(m_strOutPath);
}

bool Process::WaitOutput(const std::string& i_strText, Ms i_Timeout)
{
    // Re-reads the entire log on each poll until the text appears or time runs out.
    return WaitFor([&] { return Output().find(i_strText) != std::string::npos; }, i_Timeout);
}

std::unique_ptr<Process> Start(const std::vector<std::string>& i_argv,
                               const std::map<std::string, std::string>& i_env, const std::string& i_strCwd)
{
    // -1 for the namespace keeps the child in the caller's network namespace.
    return Process::Spawn(i_argv, i_env, i_strCwd, -1);
}

int RunToEnd(const std::vector<std::string>& i_argv, Ms i_Timeout, std::string* o_pstrOutput,
             const std::map<std::string, std::string>& i_env)
{
    std::unique_ptr<Process> proc = Start(i_argv, i_env);
    if (!proc)
        return -1;
    int nStatus = proc->Wait(i_Timeout);
    // On timeout the process is stopped and reaped before its output is read, so the output holds
    // everything it wrote.
    if (nStatus < 0)
        proc->Stop();
    if (o_pstrOutput)
        *o_pstrOutput = proc->Output();
    return nStatus;
}

bool DeviceSide::AddAddress(const std::string& i_strAddr)
{
    std::unique_ptr<Process> proc =
        DeviceSide::Start({"ip", "addr", "add", i_strAddr + "/24", "dev", "eth0"});
    if (!proc)
        return false;
    // Bounded at 5 s. On failure the command's captured output explains why.
    int nStatus = proc->Wait(Ms(5000));
    if (nStatus != 0)
        std::fprintf(stderr, "kxtest: add device address %s: %s\n", i_strAddr.c_str(),
                     proc->Output().c_str());
    return nStatus == 0;
}

bool DeviceSide::EnterThisThread()
{
    if (lab::DeviceNsFd() < 0)
    {
        std::fprintf(stderr, "kxtest: no lab entered\n");
        return false;
    }
    // setns changes the network namespace of the calling thread only.
    if (setns(lab::DeviceNsFd(), CLONE_NEWNET) != 0)
    {
        std::fprintf(stderr, "kxtest: setns device side: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

void DeviceSide::Run(const std::function<void()>& i_fn)
{
    // A separate thread keeps the caller's namespace untouched. If entering fails it aborts rather
    // than run i_fn on the wrong side. Capturing by reference holds because join comes before
    // return.
    std::thread th(
        [&]
        {
            if (!EnterThisThread())
                std::abort();
            i_fn();
        });
    th.join();
}

std::unique_ptr<Process> DeviceSide::Start(const std::vector<std::string>& i_argv,
                                           const std::map<std::string, std::string>& i_env,
                                           const std::string& i_strCwd)
{
    if (lab::DeviceNsFd() < 0)
    {
        std::fprintf(stderr, "kxtest: no lab entered\n");
        return nullptr;
    }
    // The child joins the device namespace itself before exec.
    return Process::Spawn(i_argv, i_env, i_strCwd, lab::DeviceNsFd());
}
// Finds "\nKey:" in /proc/<pid>/status, and atol parses after the colon, skipping blanks and
// stopping at " kB": "VmRSS:\t 1234 kB" gives 1234. It gives -1 when the key is absent or the file
// cannot be read.
long StatusKiB(int i_nPid, const std::string& i_strKey)
{
    std::string strStatus = ReadFile("/proc/" + std::to_string(i_nPid) + "/status");
    size_t nPos = strStatus.find("\n" + i_strKey + ":");
    return nPos == std::string::npos ? -1 : atol(strStatus.c_str() + nPos + i_strKey.size() + 2);
}

} // namespace kxtest
