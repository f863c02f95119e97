// The lab itself: the device side reaches "eth1" by multicast, broadcast and unicast, the private
// folders hide the host's, processes are stopped and reaped, loopback works.
#include "kxtest.h"

#include <arpa/inet.h>
#include <csignal>
#include <dirent.h>
#include <future>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <linux/magic.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <thread>
#include <unistd.h>

using namespace kxtest;

namespace
{
// Returns the IPv4 address of "eth1" as dotted text, or an empty string when getifaddrs fails or
// no IPv4 entry has that name; entries without an address are skipped.
std::string Eth1Address()
{
    ifaddrs* pList = nullptr;
    std::string strAddr;
    if (getifaddrs(&pList) != 0)
        return "";
    // If eth1 carries several IPv4 addresses, the last one in the list wins, since each match
    // overwrites strAddr.
    for (ifaddrs* p = pList; p; p = p->ifa_next)
        if (p->ifa_addr && p->ifa_addr->sa_family == AF_INET && std::string(p->ifa_name) == "eth1")
        {
            char sz[INET_ADDRSTRLEN] = {};
            // INET_ADDRSTRLEN holds the longest dotted quad plus its terminator, so the text
            // always fits.
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr, sz, sizeof(sz));
            strAddr = sz;
        }
    freeifaddrs(pList);
    return strAddr;
}

// Counts the names in a folder other than "." and "..". A folder that cannot be opened also counts
// 0, so a missing folder passes as empty.
size_t CountEntries(const std::string& i_strDir)
{
    size_t n = 0;
    DIR* pDir = opendir(i_strDir.c_str());
    if (!pDir)
        return 0;
    while (dirent* p = readdir(pDir))
        if (std::string(p->d_name) != "." && std::string(p->d_name) != "..")
            ++n;
    closedir(pDir);
    return n;
}

// True when the stat file reads empty or the state after the command name is Z (zombie); a reaped
// or exited-but-unreaped process both count as gone.
bool Gone(pid_t i_pid)
{
    std::string strStat = ReadFile("/proc/" + std::to_string(i_pid) + "/stat");
    // The search goes from the end because the command name in parentheses may itself hold ')';
    // for "123 (a) b) Z 1" pos lands on the last ')'.
    size_t pos = strStat.rfind(')');
    return strStat.empty() || (pos != std::string::npos && strStat.compare(pos, 3, ") Z") == 0);
}
// A listener on 127.0.0.1:37000 as castorserver binds it (address reuse); -1 on failure.
int ListenOnApiPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int nOne = 1;
    // Address reuse lets the bind succeed while earlier connections on the port still linger, e.g.
    // from the previous test.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(37000);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 4) != 0)
    {
        close(fd);
        return -1;
    }
    return fd;
}
} // namespace

// ProgramAddr must be exactly the IPv4 address that eth1 carries in this namespace.
TEST(Lab, ProgramSideHasEth1WithItsAddress)
{
    ASSERT_TRUE(InLab());
    EXPECT_EQ(Eth1Address(), ProgramAddr());
}

TEST(Lab, MulticastFromDeviceSideArrivesOnEth1)
{
    // The receiver is bound and joined before anything is sent, so the datagram cannot arrive
    // before a socket exists for it.
    Udp rx("0.0.0.0", 10001);
    ASSERT_GE(rx.Fd(), 0);
    // The group is joined on the interface that holds ProgramAddr.
    ASSERT_TRUE(rx.JoinGroup("226.2.0.0", ProgramAddr()));
    DeviceSide::Run(
        []
        {
            Udp tx;
            EXPECT_TRUE(tx.SendTo("226.2.0.0", 10001, "status report"));
        });
    std::string strData, strFrom;
    ASSERT_TRUE(rx.Recv(&strData, Ms(3000), &strFrom));
    EXPECT_EQ(strData, "status report");
    // strFrom has the form "address:port"; the part before ':' must be the device address.
    EXPECT_EQ(strFrom.substr(0, strFrom.find(':')), DeviceAddr());
}

TEST(Lab, BroadcastAndUnicastCrossTheLink)
{
    // Bound first so the broadcast sent below is queued here while the unicast part runs; it is
    // read only at the end.
    Udp rx("0.0.0.0", 5011);
    ASSERT_GE(rx.Fd(), 0);
    ASSERT_TRUE(DeviceSide::AddAddress(SubnetPrefix() + "20"));
    DeviceSide::Run(
        []
        {
            // Bound to port 7000 so the sender checked at the end is DeviceAddr() + ":7000".
            Udp tx("0.0.0.0", 7000);
            ASSERT_TRUE(tx.EnableBroadcast());
            EXPECT_TRUE(tx.SendTo(SubnetPrefix() + "255", 5011, "to all"));
        });
    // A simulator thread of the test on the device side listens on the added address.
    std::promise<uint16_t> port;
    std::string strData, strFrom;
    std::thread device(
        [&]
        {
            bool bEntered = DeviceSide::EnterThisThread();
            // Port 0 lets the system pick a free port; LocalPort reports it to the main thread.
            Udp rx20(SubnetPrefix() + "20", 0);
            // When entering fails the thread still sets the promise (with 0), so the main thread
            // never blocks forever and then sends nothing.
            port.set_value(bEntered ? rx20.LocalPort() : 0);
            EXPECT_TRUE(bEntered && rx20.Recv(&strData, Ms(3000), &strFrom));
        });
    // Blocks until the receiver exists, so the datagram is never sent before it is bound.
    uint16_t u16Port = port.get_future().get();
    Udp tx;
    EXPECT_TRUE(u16Port != 0 && tx.SendTo(SubnetPrefix() + "20", u16Port, "hello device"));
    // Joined before strData and strFrom are read, since the thread writes them.
    device.join();
    EXPECT_EQ(strData, "hello device");
    EXPECT_EQ(strFrom.substr(0, strFrom.find(':')), ProgramAddr());
    // The broadcast went out before the unicast and stays queued in rx until now.
    ASSERT_TRUE(rx.Recv(&strData, Ms(3000), &strFrom));
    EXPECT_EQ(strData, "to all");
    EXPECT_EQ(strFrom, DeviceAddr() + ":7000");
}

TEST(Lab, LoopbackCarriesTcpAndUdp)
{
    int fdListen = ListenOnApiPort();
    ASSERT_GE(fdListen, 0);
    Tcp client;
    ASSERT_TRUE(client.Connect("127.0.0.1", 37000, Ms(2000)));
    int fdPeer = accept(fdListen, nullptr, nullptr);
    ASSERT_GE(fdPeer, 0);
    ASSERT_TRUE(client.Send("ping\r\n"));
    char buf[16] = {};
    ASSERT_EQ(recv(fdPeer, buf, sizeof(buf), 0), 6);
    // Reply and extra bytes go in one send, so ReadUntil must stop at the blank line and leave
    // "rest" for ReadSome.
    ASSERT_EQ(send(fdPeer, "pong\r\n\r\nrest", 12, 0), 12);
    std::string strReply;
    ASSERT_TRUE(client.ReadUntil("\r\n\r\n", &strReply, Ms(2000)));
    EXPECT_EQ(strReply, "pong\r\n\r\n");
    EXPECT_EQ(client.ReadSome(Ms(100)), "rest");
    // Closing the peer's end is what lets the client see the end of the stream.
    close(fdPeer);
    EXPECT_TRUE(client.WaitClosed(Ms(2000)));
    close(fdListen);

    Udp a("127.0.0.1", 7070), b("127.0.0.1");
    ASSERT_TRUE(b.SendTo("127.0.0.1", 7070, "report"));
    std::string strData;
    ASSERT_TRUE(a.Recv(&strData, Ms(2000)));
    EXPECT_EQ(strData, "report");
}

TEST(Lab, ConnectNeverEndsOnTheSocketItself)
{
    // The lab's namespace has its own port range: narrowed to the server's port, a connect while
    // nobody listens gets that port as its local one, which Linux turns into a self-connection.
    const std::string strRange = "/proc/sys/net/ipv4/ip_local_port_range";
    // The old range is kept so it can be written back once the narrowed tries are done.
    std::string strOld = ReadFile(strRange);
    ASSERT_FALSE(strOld.empty());
    WriteFile(strRange, "37000 37000\n");
    // The kernel prints the two bounds separated by a tab; 11 characters cover "37000\t37000".
    ASSERT_EQ(ReadFile(strRange).substr(0, 11), "37000\t37000");
    Tcp client;
    // With nothing listening, both plain and retried connects must fail rather than succeed
    // against their own socket.
    EXPECT_FALSE(client.Connect("127.0.0.1", 37000, Ms(500)));
    EXPECT_FALSE(client.ConnectRetry("127.0.0.1", 37000, Ms(200)));
    WriteFile(strRange, strOld);

    // The refused tries left nothing on the port: the server binds it at once, and is reached.
    int fdListen = ListenOnApiPort();
    ASSERT_GE(fdListen, 0);
    EXPECT_TRUE(client.Connect("127.0.0.1", 37000, Ms(2000)));
    client.Close();
    close(fdListen);
}

TEST(Lab, FoldersArePrivateAndStartEmpty)
{
    // The marker name carries the pid, so each run writes a distinct file.
    const std::string strMark = "kxtest-" + std::to_string(getpid());
    for (const std::string strDir : {"/usr/local/etc", "/var/run", "/sys/class/gpio", "/home/ubuntu/zone"})
    {
        // The zone folder is not checked for emptiness; only the other three are.
        if (strDir != "/home/ubuntu/zone")
        {
            EXPECT_EQ(CountEntries(strDir), 0u) << strDir;
        }
        WriteFile(strDir + "/" + strMark, "lab only");
        EXPECT_EQ(ReadFile(strDir + "/" + strMark), "lab only") << strDir;
        // /proc/1/root is the host's file tree.
        EXPECT_FALSE(FileExists("/proc/1/root" + strDir + "/" + strMark)) << strDir;
    }
    EXPECT_EQ(CountEntries(WebRoot()), 0u);
    EXPECT_FALSE(FileExists("/etc/kxinterface"));
    WriteFile("/etc/kxinterface", "10.0.0.5 255.255.255.0 10.0.0.1\n");
    // Passes when the host has no such file or its content differs from the lab's copy.
    EXPECT_FALSE(FileExists("/proc/1/root/etc/kxinterface") &&
                 ReadFile("/proc/1/root/etc/kxinterface") == ReadFile("/etc/kxinterface"));
}

// The GPIO folder is the lab's own tmpfs whether or not the kernel has a GPIO class (sysfs cannot be
// overlaid, so none is asked for); the rest of /sys/class is still the lab's sysfs.
TEST(Lab, GpioFolderIsTheLabsOwnOnEveryKernel)
{
    struct statfs st;
    ASSERT_EQ(statfs("/sys/class/gpio", &st), 0);
    // The cast gives both sides of EXPECT_EQ the type of f_type.
    EXPECT_EQ(st.f_type, static_cast<decltype(st.f_type)>(TMPFS_MAGIC));
    ASSERT_EQ(statfs("/sys/class/net", &st), 0);
    EXPECT_EQ(st.f_type, static_cast<decltype(st.f_type)>(SYSFS_MAGIC));
    EXPECT_TRUE(FileExists("/sys/class/net/eth1"));
    EXPECT_TRUE(FileExists("/sys/class/net/lo/address"));
    // The result of mkdir is not checked; the write and read below show whether the folder is
    // usable.
    mkdir("/sys/class/gpio/gpio53", 0755);
    WriteFile("/sys/class/gpio/gpio53/value", "0");
    EXPECT_EQ(ReadFile("/sys/class/gpio/gpio53/value"), "0");
}

TEST(Lab, DefaultConfigurationLandsInTheLabFolders)
{
    InstallDefaultConfig();
    EXPECT_TRUE(FileExists("/usr/local/etc"));
    // What config/ holds is up to its owners; every file there must arrive.
    const std::string strSrc = SourceDir() + "/config/usr/local/etc";
    DIR* pDir = opendir(strSrc.c_str());
    // Without a source folder the loop is skipped and only the target-folder check remains.
    if (pDir)
    {
        while (dirent* p = readdir(pDir))
        {
            // Only entries reported as regular files are compared; subfolders and entries of
            // unknown type are skipped.
            if (p->d_type == DT_REG)
            {
                EXPECT_EQ(ReadFile("/usr/local/etc/" + std::string(p->d_name)),
                          ReadFile(strSrc + "/" + p->d_name));
            }
        }
        closedir(pDir);
    }
}

TEST(Lab, ProcessReportsStatusAndOutput)
{
    std::string strOut;
    // Standard output and standard error land together in strOut, in the order written, and the
    // exit status 3 is returned.
    EXPECT_EQ(RunToEnd({"sh", "-c", "echo out; echo err >&2; exit 3"}, Ms(5000), &strOut), 3);
    EXPECT_EQ(strOut, "out\nerr\n");
    // A child ended by a signal reports 128 plus the signal number, here 128 + 9 = 137.
    EXPECT_EQ(RunToEnd({"sh", "-c", "kill -9 $$"}, Ms(5000)), 128 + SIGKILL);
    // A run that outlasts its time limit returns -1.
    EXPECT_EQ(RunToEnd({"sleep", "5"}, Ms(100)), -1);
    EXPECT_EQ(Start({"/no/such/program"}), nullptr);
    std::unique_ptr<Process> env = Start({"sh", "-c", "echo $KX_WHO; pwd"}, {{"KX_WHO", "tester"}});
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->Wait(Ms(5000)), 0);
    // "tester\n" is 7 characters and "/tmp/" 5, so the first 12 show the variable and a working
    // folder under /tmp.
    EXPECT_EQ(env->Output().substr(0, 12), "tester\n/tmp/");
}

TEST(Lab, SanitizerReportsOfStartedProgramsAreCollected)
{
    // Drains reports left over from earlier tests, so the checks below see only this test's.
    TakeSanitizerReports();
    EXPECT_EQ(RunToEnd({"sh", "-c", "echo fine"}, Ms(5000)), 0);
    EXPECT_TRUE(TakeSanitizerReports().empty());
    std::unique_ptr<Process> proc = Start(
        {"sh", "-c", "echo start; echo '==7==WARNING: ThreadSanitizer: data race (pid=7)' >&2; sleep 100"});
    ASSERT_NE(proc, nullptr);
    // Waiting for the line before Stop makes sure the report has been read from the output.
    ASSERT_TRUE(proc->WaitOutput("data race", Ms(5000)));
    proc->Stop();
    std::vector<std::string> vecReports = TakeSanitizerReports();
    ASSERT_EQ(vecReports.size(), 1u);
    EXPECT_NE(vecReports[0].find("WARNING: ThreadSanitizer: data race (pid=7)"), std::string::npos);
    // The collected report holds the sanitizer line but not the ordinary output before it.
    EXPECT_EQ(vecReports[0].find("start"), std::string::npos);
    EXPECT_TRUE(TakeSanitizerReports().empty());
}

TEST(Lab, ProcessIsStoppedByItsDestructorWithItsChildren)
{
    pid_t pid = 0, pidChild = 0;
    {
        // Ignores SIGTERM, so only the SIGKILL after the grace time ends it; its child goes too.
        std::unique_ptr<Process> proc = Start({"sh", "-c", "trap '' TERM; sleep 100 & echo child $!; wait"});
        ASSERT_NE(proc, nullptr);
        ASSERT_TRUE(proc->WaitOutput("child ", Ms(5000)));
        // Waiting for the newline ensures the whole pid has been printed before it is parsed.
        ASSERT_TRUE(proc->WaitOutput("\n", Ms(5000)));
        pid = proc->Pid();
        // "child " is 6 characters; for "child 4242\n" atoi reads 4242 and stops at the newline.
        pidChild = std::atoi(proc->Output().substr(6).c_str());
        EXPECT_TRUE(proc->Running());
    }
    // The parent must already be gone when its Process is destroyed; the child only has to go
    // within 3 seconds.
    EXPECT_TRUE(Gone(pid));
    EXPECT_TRUE(WaitFor([&] { return Gone(pidChild); }, Ms(3000)));
}

TEST(Lab, DeviceSideProgramsRunInTheDeviceNamespace)
{
    std::unique_ptr<Process> proc = DeviceSide::Start({"ip", "-4", "-o", "addr", "show", "dev", "eth0"});
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(proc->Wait(Ms(5000)), 0);
    // The one-line output of ip holds the device address with its /24 prefix.
    EXPECT_NE(proc->Output().find(DeviceAddr() + "/24"), std::string::npos) << proc->Output();
}

TEST(Lab, WaitForIsBounded)
{
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitFor([] { return false; }, Ms(200)));
    auto took = std::chrono::steady_clock::now() - start;
    // The wait must last the full 200 ms; the upper bound of 1000 ms leaves slack for a busy
    // machine.
    EXPECT_GE(took, Ms(200));
    EXPECT_LT(took, Ms(1000));
}

TEST(Lab, MachineOperationsAreRecordedNeverRun)
{
    // The command lines the system manager runs through the shell.
    for (const char* pszLine :
         {"sudo sleep 1; sudo reboot", "sleep 0; sudo shutdown now", "/usr/sbin/reboot -f",
          "/usr/local/bin/reset_to_default.sh; sync", "/etc/init.d/ssh start"})
    {
        std::string strOut;
        EXPECT_EQ(RunToEnd({"sh", "-c", pszLine}, Ms(5000), &strOut), 0) << pszLine << ": " << strOut;
    }
    // Only the machine commands are recorded, without sudo or path: "sudo reboot" gives "reboot",
    // "/usr/sbin/reboot -f" gives "reboot -f", the reset line gives two entries, and the sleeps
    // none.
    EXPECT_EQ(MachineLog(), "reboot\nshutdown now\nreboot -f\nreset_to_default.sh\nsync\nssh start\n");
    // Passes when the host has no such script or its content differs from the lab's.
    EXPECT_FALSE(FileExists("/proc/1/root/etc/init.d/ssh") &&
                 ReadFile("/proc/1/root/etc/init.d/ssh") == ReadFile("/etc/init.d/ssh"));
}
