// Preset scenes under concurrency: receivers join the plans from report threads while the "prescene"
// command edits and reads them on the request thread.
#include "cmdhandler.h"
#include "device.h"
#include "deviceproperties.h"
#include "prescene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
std::string RunCmd(const std::string& i_strCmd)
{
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(i_strCmd, nullptr));
    pHandler->SplitWords();
    T_RspMsg stRsp;
    pHandler->process(stRsp);
    return stRsp.strRsp;
}

TEST(PreSceneConcurrencyTest, ReceiversJoinWhileTheCommandRuns)
{
    char szProps[] = "/tmp/castor_tsan_XXXXXX";
    int nFd = mkstemp(szProps);
    ASSERT_GE(nFd, 0);
    const char szText[] = "TX=TQ31\nRX=RQ38\n";
    ASSERT_EQ(ssize_t(sizeof(szText) - 1), write(nFd, szText, sizeof(szText) - 1));
    close(nFd);
    LoadDeviceProperties(szProps);
    unlink(szProps);
    CDevice* pTx = FindOrCreateDevice("TQ31-00AA00000001", 0);
    CDevice* pRx = FindOrCreateDevice("RQ38-00AA00000002", 0);
    ASSERT_TRUE(pTx && pRx);

    // Each report thread adds all its receivers; the last one checked below comes whatever the timing.
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < 4; ++t)
    {
        vecThreads.emplace_back(
            [t]
            {
                for (int i = 0; i < 50; ++i)
                {
                    char szName[32];
                    snprintf(szName, sizeof(szName), "RQ38-00BB%02X%06X", t, i);
                    FindOrCreateDevice(szName, 0);
                    AddRxToPreScenes(szName, 0);
                }
            });
    }
    const std::string strSet = "prescene set source 1 RQ38-00AA00000002 TQ31-00AA00000001";
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(strSet + " :  success", RunCmd(strSet));
        EXPECT_EQ(0u, RunCmd("prescene get").find("prescene info:\r\n["));
    }
    for (std::thread& objThread : vecThreads)
    {
        objThread.join();
    }
    EXPECT_NE(std::string::npos, RunCmd("prescene get 2").find("RQ38-00BB03000031"));
}
} // namespace
