// castorserver out of descriptors: accepting pauses (a line in the program's log, no busy loop, the
// event thread free), connected clients are still served, and a waiting connection is accepted once
// descriptors are free again.
#include "castorlab.h"

#include <sys/resource.h>

#include <chrono>
#include <sstream>
#include <memory>
#include <thread>

using namespace castorlab;
using kxtest::ApiClient;

namespace
{
bool SetFdLimit(int i_nPid, rlim_t i_uSoft, rlimit* o_pOld = nullptr)
{
    rlimit stOld{};
    if (prlimit(i_nPid, RLIMIT_NOFILE, nullptr, &stOld) != 0)
    {
        return false;
    }
    rlimit stNew = stOld;
    stNew.rlim_cur = i_uSoft;
    if (o_pOld != nullptr)
    {
        *o_pOld = stOld;
    }
    return prlimit(i_nPid, RLIMIT_NOFILE, &stNew, nullptr) == 0;
}

class AcceptLimitE2ETest : public CastorLabTest
{
};

TEST_F(AcceptLimitE2ETest, OutOfDescriptorsPausesAcceptingAndServesTheConnectedClients)
{
    // The sanitizer runtimes need descriptors of their own (the undefined-behaviour checks open a pipe to
    // probe memory), so a server without any left stops on their false reports.
    if (kxtest::Sanitized())
        GTEST_SKIP() << "needs a build without sanitizers";
    std::unique_ptr<kxtest::Process> pServer = StartServer();
    ASSERT_TRUE(pServer);
    ApiClient objConnected;
    ASSERT_TRUE(ConnectRegistered(objConnected));
    // The start-up has opened the device path (its pools make their descriptors then).
    ASSERT_TRUE(kxtest::WaitFor([] { return ReadLog().find("CQlntClientAgent Init") != std::string::npos; },
                                Ms(10000)));
    std::this_thread::sleep_for(Ms(500));

    // Descriptors it holds keep working, but the server can open no more.
    rlimit stOld{};
    ASSERT_TRUE(SetFdLimit(pServer->Pid(), 1, &stOld));
    std::vector<std::unique_ptr<ApiClient>> vecClients;
    bool bRefused = false;
    for (int i = 0; i < 3 && !bRefused; ++i)
    {
        vecClients.push_back(std::make_unique<ApiClient>());
        ASSERT_TRUE(vecClients.back()->Connect());
        bRefused =
            kxtest::WaitFor([] { return ReadLog().find("accept failed") != std::string::npos; }, Ms(300));
    }
    ASSERT_TRUE(bRefused) << ReadLog();
    EXPECT_NE(std::string::npos, ReadLog().find("accepting paused for 100 ms"));
    ApiClient& objWaiting = *vecClients.back();

    // The connected client is served at full speed meanwhile, and the server does not spin.
    auto fnCpuTicks = [&]()
    {
        std::string strStat = kxtest::ReadFile("/proc/" + std::to_string(pServer->Pid()) + "/stat");
        std::string strRest = strStat.substr(strStat.rfind(')') + 2);
        std::istringstream objIn(strRest);
        std::string strField;
        long lUtime = 0, lStime = 0;
        for (int i = 3; i <= 15 && objIn >> strField; ++i)
        {
            if (i == 14)
                lUtime = atol(strField.c_str());
            if (i == 15)
                lStime = atol(strField.c_str());
        }
        return lUtime + lStime;
    };
    long lTicksBefore = fnCpuTicks();
    std::this_thread::sleep_for(Ms(1000));
    long lIdleTicks = fnCpuTicks() - lTicksBefore;
    EXPECT_LT(lIdleTicks, sysconf(_SC_CLK_TCK) / 5) << "CPU ticks in one second while paused";
    // A bounded number: the log those requests write must stay far below its roll-over size, which
    // could not open a new file while no descriptor is free.
    const int kWanted = 200;
    int nAnswered = 0;
    auto tmEnd = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (nAnswered < kWanted && std::chrono::steady_clock::now() < tmEnd)
    {
        ASSERT_FALSE(objConnected.Call("matrix get", Ms(5000)).empty()) << pServer->Output() << ReadLog();
        ++nAnswered;
    }
    EXPECT_GE(nAnswered, 50) << "requests answered in one second while accepting is paused";

    // Descriptors free again: the waiting connection is accepted and answered.
    ASSERT_TRUE(SetFdLimit(pServer->Pid(), stOld.rlim_cur));
    EXPECT_FALSE(objWaiting.Call("castorlab ping", Ms(5000)).empty());
    EXPECT_TRUE(kxtest::WaitFor(
        [] { return ReadLog().find("TCPListenerSocket accepts again") != std::string::npos; }, Ms(5000)))
        << ReadLog();
    ApiClient objLater;
    EXPECT_TRUE(ConnectRegistered(objLater));
    EXPECT_TRUE(pServer->Running());
}
} // namespace
