// kxcmdserver idle: started in a lab of its own with no device answering, its wake-ups a second and CPU
// share over 10 s (2 s after start-up), beside an idle castorserver measured the same way in the same
// lab. Goal: at most 20 wake-ups a second and under 1 % of a CPU.
#include "benchlab.h"
#include "kxtest.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main()
{
    if (!kxtest::EnterLab())
    {
        return 1;
    }
    kxtest::InstallDefaultConfig();
    std::unique_ptr<kxtest::Process> pKxcmd = kxtest::Start({KXCMDSERVER_BIN});
    std::unique_ptr<kxtest::Process> pCastor = benchlab::StartListening({CASTORSERVER_BIN}, {}, 37000);
    // The delivered configuration logs into /tmp/kxcmdserver.log.
    if (!pKxcmd || !pCastor ||
        !kxtest::WaitFor(
            [] {
                return kxtest::ReadFile("/tmp/kxcmdserver.log").find("Strat kxcmdserver version") !=
                       std::string::npos;
            },
            kxtest::Ms(5000)))
    {
        fprintf(stderr, "a server did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double dKxWakeups = 0, dKxCpu = 0, dCsWakeups = 0, dCsCpu = 0;
    // Side by side: both measured over the same 10 s.
    std::thread objCastor([&] { benchlab::MeasureIdle(pCastor->Pid(), 10, &dCsWakeups, &dCsCpu); });
    benchlab::MeasureIdle(pKxcmd->Pid(), 10, &dKxWakeups, &dKxCpu);
    objCastor.join();
    printf("Idle over 10 s (goal <= 20 wake-ups/s and < 1 %% of a CPU each):\n");
    printf("  kxcmdserver:  %.1f wake-ups/s, %.2f %% of a CPU %s\n", dKxWakeups, dKxCpu,
           dKxWakeups <= 20 && dKxCpu < 1 ? "met" : "NOT met");
    printf("  castorserver: %.1f wake-ups/s, %.2f %% of a CPU %s\n", dCsWakeups, dCsCpu,
           dCsWakeups <= 20 && dCsCpu < 1 ? "met" : "NOT met");
    printf("  %s\n", benchlab::LoadAverage().c_str());
    return 0;
}
