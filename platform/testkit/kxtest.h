// Test kit for end-to-end tests: a private lab (network and mount namespaces) in which the real
// programs run with their fixed ports and paths, the device side of the lab, processes, waits,
// sockets and an API client that speaks the control API frames.
#ifndef KXTEST_H
#define KXTEST_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kxtest
{
using Ms = std::chrono::milliseconds;

// ---- The lab -----------------------------------------------------------------------------------
// A test program linked with kxtestkit_main enters its lab before main() starts GoogleTest, so
// every test process (ctest runs one test case per process) has a lab of its own:
//  - program side (the test process itself and everything it starts): a private network namespace
//    with lo up and a veth end named "eth1" (address ProgramAddr()/24, broadcast SubnetPrefix()+"255",
//    route 224.0.0.0/4 on eth1);
//  - device side: a second network namespace holding the peer end, named "eth0" there (address
//    DeviceAddr()/24 and any addresses added with DeviceSide::AddAddress, route 224.0.0.0/4 on it);
//  - a private mount namespace: empty tmpfs over /var/run, /usr/local/etc, /home/ubuntu (with the
//    empty web root folder WebRoot()) and /tmp; an empty, writable /sys/class/gpio of the lab's own on
//    every kernel (/sys/class is a tmpfs with its other entries bound back); /etc is a private copy-on-write
//    view of the host's /etc without /etc/kxinterface, and so is /usr/local/bin; /sys shows the lab's own
//    network devices.
//  - machine operations are stubs: "reboot", "shutdown", "poweroff", "halt", "sync" (by name and by
//    their paths), "/usr/local/bin/reset_to_default.sh" and "/etc/init.d/ssh" only record their call in
//    MachineLog(); "sudo" runs its command; the host machine is never rebooted or changed.
// Nothing of the lab outlives the test process: a guard process stops every program left in the
// lab's namespaces when the test process ends, even when it crashes.
bool InLab();               // true once the lab is entered
std::string ProgramAddr();  // "10.77.0.1": eth1 on the program side
std::string DeviceAddr();   // "10.77.0.2": eth0 on the device side
std::string SubnetPrefix(); // "10.77.0." for making more device addresses
std::string SourceDir();    // the source tree's root
std::string BuildDir();     // the build tree's root (environment KX_BUILD_DIR overrides)
std::string WebRoot();      // "/home/ubuntu/apache-tomcat-7.0.42/webapps/ROOT/WEB-INF/classes/"
// The machine operations called so far, one line each: the command's name and its arguments, e.g.
// "reboot", "shutdown now", "reset_to_default.sh", "ssh start".
std::string MachineLog();
// The path of a program built in the build tree ("castorserver", "telnetfront", ...): the first
// executable file of that name under BuildDir(); "" when none is built.
std::string ProgramPath(const std::string& i_strName);

// Enters a lab now (done by kxtestkit_main; the kxlab program calls it itself). Must run before
// any thread is started. Returns false with a message on stderr when it cannot (not root).
bool EnterLab();

// ---- Files inside the lab ------------------------------------------------------------------------
void WriteFile(const std::string& i_strPath, const std::string& i_strText,
               int i_nMode = 0644);                 // makes folders
std::string ReadFile(const std::string& i_strPath); // "" when missing
bool FileExists(const std::string& i_strPath);
// How often i_strPart stands in i_strText, places apart (a line in a log, say); 0 for an empty part.
size_t CountOf(const std::string& i_strText, const std::string& i_strPart);
// A new empty folder "/tmp/<prefix>XXXXXX" (no "/" at the end), removed with all it holds when the
// test program ends; "" when it cannot be made.
std::string MakeTempDir(const std::string& i_strPrefix);
// Copies the delivered default configuration (config/ of the source tree) into the lab's folders:
// config/usr/local/etc/* -> /usr/local/etc/, config/webroot/* -> WebRoot(),
// config/etc/kxinterface -> /etc/kxinterface.
void InstallDefaultConfig();

// ---- Processes -----------------------------------------------------------------------------------
// A started program; its output (stdout and stderr together) is captured to a file in the lab. It runs
// in a process group of its own. The destructor stops it (SIGTERM to the group, then SIGKILL after
// 2 s) and reaps it. A program that detaches ("-D": daemon() and a session of its own) leaves the group;
// the lab's guard stops it when the test process ends.
class Process
{
  public:
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();
    int Pid() const { return m_nPid; }
    bool Running();
    // Waits for the exit; returns the exit status, 128+signal when killed by a signal, -1 on time-out.
    int Wait(Ms i_Timeout);
    // Once reaped: the signal that ended it (WIFSIGNALED), 0 when it exited.
    int TermSignal() const { return m_nTermSignal; }
    void Signal(int i_nSignal); // to the process only (not its group); no-op once it has ended
    void Stop();                // as the destructor
    std::string Output() const; // all output so far
    bool WaitOutput(const std::string& i_strText, Ms i_Timeout); // output contains the text
    const std::string& OutputPath() const { return m_strOutPath; }

  private:
    friend std::unique_ptr<Process> Start(const std::vector<std::string>&,
                                          const std::map<std::string, std::string>&, const std::string&);
    friend class DeviceSide;
    static std::unique_ptr<Process> Spawn(const std::vector<std::string>& i_argv,
                                          const std::map<std::string, std::string>& i_env,
                                          const std::string& i_strCwd, int i_nNetNsFd);
    Process() = default;
    bool Reap(bool i_bBlock);
    int m_nPid = -1;
    int m_nStatus = -1; // decoded exit status once reaped
    int m_nTermSignal = 0;
    bool m_bReaped = false;
    std::string m_strOutPath;
};
// Sanitizer reports (thread, address, leak, undefined behaviour) found in the output of programs reaped since
// the last call (one entry per program: its output file and the report's first lines). The test main fails a
// run that leaves any.
std::vector<std::string> TakeSanitizerReports();
// Starts a program on the program side. i_argv[0] is a path or a name searched in PATH.
// i_env: variables added to (or replacing those of) the test's environment.
// i_strCwd: working directory ("" = a fresh empty folder in the lab's /tmp).
// Returns nullptr (with a message on stderr) when the program cannot be started.
std::unique_ptr<Process> Start(const std::vector<std::string>& i_argv,
                               const std::map<std::string, std::string>& i_env = {},
                               const std::string& i_strCwd = "");
// Runs a program to its end (bounded) and returns its exit status (-1 on time-out, when it is then
// killed); output in o_pstrOutput.
int RunToEnd(const std::vector<std::string>& i_argv, Ms i_Timeout, std::string* o_pstrOutput = nullptr,
             const std::map<std::string, std::string>& i_env = {});
// One figure of /proc/PID/status in KiB ("VmRSS", "VmHWM", "RssAnon"); -1 when missing.
long StatusKiB(int i_nPid, const std::string& i_strKey);

// ---- Device side ---------------------------------------------------------------------------------
class DeviceSide
{
  public:
    // Adds an address (e.g. SubnetPrefix()+"20", made /24) to the device side's eth0.
    static bool AddAddress(const std::string& i_strAddr);
    // Runs the function on a thread that lives in the device side's network namespace; sockets it
    // makes stay there. Returns when the function returns.
    static void Run(const std::function<void()>& i_fn);
    // Moves the calling thread into the device side's network namespace for good (for a test's own
    // long-lived simulator threads). Never call it on the main thread.
    static bool EnterThisThread();
    // Starts a program on the device side (same rules as kxtest::Start).
    static std::unique_ptr<Process> Start(const std::vector<std::string>& i_argv,
                                          const std::map<std::string, std::string>& i_env = {},
                                          const std::string& i_strCwd = "");
};

// ---- The build -----------------------------------------------------------------------------------
// True when the kit (and so the build tree it belongs to) is built with the address or thread
// sanitizer: the programs run several times slower and their memory figures include shadow memory.
bool Sanitized();

// ---- Waiting -------------------------------------------------------------------------------------
// Every time-out given to the kit is multiplied by TimeFactor(), since programs built with a sanitizer
// run several times slower: the environment's KX_TEST_TIME_FACTOR when set, else the build's (1, or 3
// in a sanitizer build).
int TimeFactor();
// A time of a test's own (a bound on how long something may take) scaled the same way.
Ms Scaled(Ms i_Time);

// The time-out of one kit call, scaled once: kit calls made while it lasts (nested waits, predicates
// of WaitFor) take their time-outs as given, so no wait is scaled twice.
class KitWait
{
  public:
    explicit KitWait(Ms i_Timeout);
    ~KitWait();
    KitWait(const KitWait&) = delete;
    KitWait& operator=(const KitWait&) = delete;
    Ms Timeout() const { return m_Timeout; }
    std::chrono::steady_clock::time_point Deadline() const { return m_deadline; }

  private:
    Ms m_Timeout;
    std::chrono::steady_clock::time_point m_deadline;
};

// Polls the predicate every 10 ms until it holds or the time is up; returns its last value.
bool WaitFor(const std::function<bool()>& i_pred, Ms i_Timeout);

// ---- Sockets -------------------------------------------------------------------------------------
// A UDP socket for tests; made in the namespace of the thread that constructs it. Fd() is -1 when the
// socket or its bind failed.
class Udp
{
  public:
    explicit Udp(const std::string& i_strBindAddr = "0.0.0.0", uint16_t i_u16Port = 0, bool i_bReuse = true);
    ~Udp();
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;
    bool JoinGroup(const std::string& i_strGroup, const std::string& i_strIfAddr);
    bool EnableBroadcast();
    bool SetMulticastInterface(const std::string& i_strIfAddr);
    bool SendTo(const std::string& i_strAddr, uint16_t i_u16Port, const std::string& i_strData);
    // One datagram, or false after the time-out. Sender in o_pstrFrom ("a.b.c.d:port") when given.
    bool Recv(std::string* o_pstrData, Ms i_Timeout, std::string* o_pstrFrom = nullptr);
    uint16_t LocalPort() const;
    int Fd() const { return m_nFd; }

  private:
    int m_nFd = -1;
};

// A TCP client for line and byte protocols.
class Tcp
{
  public:
    Tcp() = default;
    ~Tcp();
    Tcp(const Tcp&) = delete;
    Tcp& operator=(const Tcp&) = delete;
    bool Connect(const std::string& i_strAddr, uint16_t i_u16Port, Ms i_Timeout);
    // Retries the connect until it succeeds or the time is up (for servers that are starting).
    bool ConnectRetry(const std::string& i_strAddr, uint16_t i_u16Port, Ms i_Timeout);
    bool Send(const std::string& i_strData);
    // Reads what arrives within the time-out (at least one byte unless it times out); "" on close or
    // time-out. Bytes left over by ReadUntil come first.
    std::string ReadSome(Ms i_Timeout);
    // Reads until the buffered input contains the text; returns everything up to and including it and
    // keeps the rest for the next read. False (o_pstrData gets what was buffered) on time-out or close.
    bool ReadUntil(const std::string& i_strText, std::string* o_pstrData, Ms i_Timeout);
    // True when the peer closed within the time-out (bytes that arrive first are discarded).
    bool WaitClosed(Ms i_Timeout);
    void Close();
    int Fd() const { return m_nFd; }

  private:
    int m_nFd = -1;
    std::string m_strPending;
};

// ---- Control API client --------------------------------------------------------------------------
// Speaks the control API frames of 127.0.0.1:37000. Written from the frame layout, independent of the
// server's codec: frame = BE32 type 0x1001, BE32 total length (with the 8-byte head), then items
// (BE32 tag, BE32 length incl. the 8-byte item head, text). Requests carry 0x2001 command text and
// 0x2002..0x2004 decimal numbers; replies and events carry 0x2001..0x2006 (reply text, the three
// numbers echoed, result code, message text).
struct ApiFrame
{
    uint32_t u32Type = 0x1001;
    std::vector<std::pair<uint32_t, std::string>> items; // in wire order
    std::string Item(uint32_t i_u32Tag) const;           // first item with the tag, "" if none
};
std::string EncodeFrame(const ApiFrame& i_frame);
std::string EncodeRequest(const std::string& i_strCmd, int32_t i_s32Param = 0, int64_t i_s64Param1 = 0,
                          int64_t i_s64Param2 = 0);
// The head of the frame at the front of a buffer: its type and total length; false while fewer than 8
// bytes are buffered.
bool PeekFrameHead(const std::string& i_strBuffer, uint32_t* o_pu32Type, uint32_t* o_pu32Length);
// Cuts one whole frame off the front of a buffer; false when no whole frame is buffered yet. A head
// whose length field is below 8 cannot be framed: the buffer is then cleared and false returned.
// Items are read while whole; bytes after the last whole item of a frame are ignored.
bool DecodeFrame(std::string* io_pstrBuffer, ApiFrame* o_pFrame);

class ApiClient
{
  public:
    bool Connect(Ms i_Timeout = Ms(5000)); // retries until castorserver listens
    bool SendRaw(const std::string& i_strBytes);
    bool Send(const std::string& i_strCmd, int32_t i_s32Param = 0, int64_t i_s64Param1 = 0,
              int64_t i_s64Param2 = 0);
    // Next frame (reply or event; frames kept by Call come first), false after the time-out.
    bool Next(ApiFrame* o_pFrame, Ms i_Timeout);
    // Sends the command with fresh numbers and waits for the reply frame whose 0x2002..0x2004 echo
    // them (other frames that come first are kept for Next/WaitEvent). Returns item 0x2001 ("" on
    // time-out; o_pFrame then keeps no items).
    std::string Call(const std::string& i_strCmd, Ms i_Timeout = Ms(10000), ApiFrame* o_pFrame = nullptr);
    // Waits for a frame whose 0x2001 text begins with the prefix (events such as "notify endpoint +");
    // frames passed over on the way are dropped.
    bool WaitEvent(const std::string& i_strPrefix, ApiFrame* o_pFrame, Ms i_Timeout);
    Tcp& Socket() { return m_tcp; }

  private:
    bool ReadFrame(ApiFrame* o_pFrame, Ms i_Timeout);
    Tcp m_tcp;
    std::string m_strBuffer;
    std::vector<ApiFrame> m_vecKept;
};
} // namespace kxtest

#endif
