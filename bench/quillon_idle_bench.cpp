// quillonserver idle: its wake-ups a second and CPU share over 10 s, first alone, then with two simulated
// chip devices saying hello every second and an API client in asynchronous mode (as castorserver's chip
// link keeps one), in a lab of its own. Goal: at most 20 wake-ups a second.
#include "benchlab.h"
#include "kxtest.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using kxtest::Ms;

const std::string kDir = "/usr/local/etc/quillon_idle_bench";
const int kSeconds = 10;

std::unique_ptr<kxtest::Process> StartDevice(const std::string& i_strSuffix, const std::string& i_strId,
                                             const std::string& i_strProfile)
{
    const std::string strAddr = kxtest::SubnetPrefix() + i_strSuffix;
    if (!kxtest::DeviceSide::AddAddress(strAddr))
    {
        return nullptr;
    }
    const std::string strProfile = kDir + "/" + i_strId + ".txt";
    kxtest::WriteFile(strProfile, kxtest::ReadFile(kxtest::SourceDir() + "/platform/chipdevice/profiles/" +
                                                   i_strProfile + ".txt"));
    return kxtest::DeviceSide::Start({kxtest::ProgramPath("chipdevice"), "--addr", strAddr, "--server",
                                      kxtest::ProgramAddr(), "--id", i_strId, "--profile", strProfile});
}

// One line sent, its answer line read.
bool Ask(kxtest::Tcp& io_client, const std::string& i_strLine, std::string* o_pstrAnswer)
{
    return io_client.Send(i_strLine + "\r\n") && io_client.ReadUntil("\r\n", o_pstrAnswer, Ms(3000));
}

void Report(const char* i_szWhat, double i_dWakeups, double i_dCpu)
{
    printf("  %-52s %6.1f wake-ups/s, %.2f %% of a CPU %s\n", i_szWhat, i_dWakeups, i_dCpu,
           i_dWakeups <= 20 ? "met" : "NOT met");
}
} // namespace

int main()
{
    if (!kxtest::EnterLab())
    {
        return 1;
    }
    kxtest::WriteFile(kDir + "/quillon.conf",
                      "client_address = 127.0.0.1\ndevice_address = " + kxtest::ProgramAddr() +
                          "\nstdout_log_level = none\nstderr_log_level = none\n"
                          "logfile_log_level = none\n");
    std::unique_ptr<kxtest::Process> pQuillon =
        kxtest::Start({kxtest::ProgramPath("quillonserver")}, {}, kDir);
    kxtest::Tcp objProbe;
    if (!pQuillon || !objProbe.ConnectRetry("127.0.0.1", 6970, Ms(5000)))
    {
        fprintf(stderr, "quillonserver did not start\n");
        return 1;
    }
    objProbe.Close();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double dAloneWakeups = 0, dAloneCpu = 0;
    benchlab::MeasureIdle(pQuillon->Pid(), kSeconds, &dAloneWakeups, &dAloneCpu);

    std::vector<std::unique_ptr<kxtest::Process>> vecDevices;
    vecDevices.push_back(StartDevice("41", "0a1b2c3d4e5f", "nt-tx"));
    vecDevices.push_back(StartDevice("42", "001122334455", "nt-rx"));
    kxtest::Tcp objClient; // asynchronous: takes notifications
    kxtest::Tcp objAsker;  // asks until the devices are listed
    std::string strAnswer;
    if (!vecDevices[0] || !vecDevices[1] || !objClient.Connect("127.0.0.1", 6970, Ms(2000)) ||
        !Ask(objClient, "require quillon_api 2.18.0", &strAnswer) ||
        !Ask(objClient, "mode async", &strAnswer) || !objAsker.Connect("127.0.0.1", 6970, Ms(2000)) ||
        !Ask(objAsker, "require quillon_api 2.18.0", &strAnswer))
    {
        fprintf(stderr, "the devices or the client did not start\n");
        return 1;
    }
    // Until both devices are described, then the notifications of their arrival settle.
    bool bListed = kxtest::WaitFor(
        [&]
        {
            return Ask(objAsker, "get ALL list", &strAnswer) &&
                   strAnswer.find("0a1b2c3d4e5f") != std::string::npos &&
                   strAnswer.find("001122334455") != std::string::npos;
        },
        Ms(20000));
    if (!bListed)
    {
        fprintf(stderr, "devices not described: %s\n", strAnswer.c_str());
        return 1;
    }
    objAsker.Close();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double dDevicesWakeups = 0, dDevicesCpu = 0;
    std::thread objDrain(
        [&]
        {
            // Notifications (none expected while idle) must not block the server's writes.
            const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
            while (std::chrono::steady_clock::now() < tEnd)
            {
                objClient.ReadSome(Ms(200));
            }
        });
    benchlab::MeasureIdle(pQuillon->Pid(), kSeconds, &dDevicesWakeups, &dDevicesCpu);
    objDrain.join();

    printf("\nquillonserver idle over %d s each (goal <= 20 wake-ups/s):\n", kSeconds);
    Report("alone:", dAloneWakeups, dAloneCpu);
    Report("two devices saying hello each second, async client:", dDevicesWakeups, dDevicesCpu);
    printf("  %s\n", benchlab::LoadAverage().c_str());
    vecDevices.clear();
    pQuillon.reset();
    return 0;
}
