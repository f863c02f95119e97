// RS-232 and update-progress results of the link arriving while the same devices disconnect, in a lab of
// its own: the result handlers and the disconnect handling meet on the records (run under the thread
// sanitizer too).
#include "../qlntdevicetestutil.h"
#include "fakequillon.h"
#include "kxlog.h"
#include "qlntclient.h"
#include "qlntcmd.h"
#include "qlntproxy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
using kxtest::FakeQuillon;
using kxtest::Ms;

const char* const kIds[] = {"0d1b2c3d4e01", "0d1b2c3d4e02", "0d1b2c3d4e03", "0d1b2c3d4e04"};

std::string ResultOf(const char* i_pszKey, const std::string& i_strItems)
{
    return FakeQuillon::Success(std::string("{\"") + i_pszKey + "\":[" + i_strItems + "]}");
}

TEST(QlntResultsTsan, SerialAndUpdateResultsWhileDevicesDisconnect)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    FakeQuillon::Options options;
    options.u16Port = 0;
    FakeQuillon objFake(options);
    std::string strRs232;
    std::string strUpdate;
    for (const char* pszId : kIds)
    {
        std::string strId = pszId;
        strRs232 += (strRs232.empty() ? "" : ",") +
                    ("{\"device_id\":\"" + strId + "\",\"rs232_data\":\"ok\\\\r\",\"stream_idx\":0}");
        strUpdate +=
            (strUpdate.empty() ? "" : ",") + ("{\"device_id\":\"" + strId + "\",\"progress\":1,\"total\":2}");
    }
    // Result requests 1xxx are RS-232 data, 2xxx update progress.
    objFake.Answer("request 1", ResultOf("rs232", strRs232), Ms(0), true);
    objFake.Answer("request 2", ResultOf("update_progress", strUpdate), Ms(0), true);
    ASSERT_TRUE(objFake.Start());
    QlntProxyUseTestTicks();
    CQlntCmd::Init("127.0.0.1", objFake.Port(), "/tmp/qlnt-none/");
    ASSERT_TRUE(objFake.WaitLineCount(7, Ms(10000)));
    ASSERT_TRUE(kxtest::WaitFor([] { return QlntClientConnection() != 0; }, Ms(5000)));
    for (const char* pszId : kIds)
    {
        ASSERT_NE(nullptr, QlntDescribed(QlntTxDesc(pszId)));
    }

    const int kRounds = 150;
    std::thread objPusher(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                const char* pszId = kIds[i % 4];
                objFake.PushNotification(
                    {FakeQuillon::Event(pszId, i, "RS232_RECEIVED", 0, 1000 + i),
                     FakeQuillon::Event(pszId, i, "FIRMWARE_UPDATE_PROGRESS", 0, 2000 + i),
                     FakeQuillon::Event(pszId, i, "DEVICE_DISCONNECTED")});
            }
        });
    objPusher.join();
    // Every result was asked for; the last answers are handled while the wait for them runs.
    EXPECT_TRUE(objFake.WaitLine("request " + std::to_string(1000 + kRounds - 1), Ms(30000)));
    EXPECT_TRUE(objFake.WaitLine("request " + std::to_string(2000 + kRounds - 1), Ms(30000)));
    std::this_thread::sleep_for(Ms(300));
    QlntClientExit();
    std::this_thread::sleep_for(Ms(100));
}
} // namespace
