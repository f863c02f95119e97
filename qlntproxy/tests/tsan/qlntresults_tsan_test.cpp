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
#include <cstdlib>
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
    kxlog::ConfigureConsole(getenv("QLNT_TEST_LOG") ? log4cpp::Priority::DEBUG : log4cpp::Priority::FATAL);
    FakeQuillon::Options options;
    options.u16Port = 0;
    FakeQuillon objFake(options);
    std::string strRs232;
    std::string strUpdate;
    std::string strList;
    for (int i = 0; i < 12; ++i)
    {
        std::string strId = kIds[i % 4];
        if (i < 4)
        {
            strList += (strList.empty() ? "" : ",") +
                       ("{\"device_id\":\"" + strId + "\",\"status\":{\"active\":true,\"temperature\":40}}");
        }
        strRs232 += (strRs232.empty() ? "" : ",") +
                    ("{\"device_id\":\"" + strId + "\",\"rs232_data\":\"ok\\\\r\",\"stream_idx\":0}");
        strUpdate +=
            (strUpdate.empty() ? "" : ",") + ("{\"device_id\":\"" + strId + "\",\"progress\":1,\"total\":2}");
    }
    // Each disconnect asks for the list again, which brings the devices back for the next one.
    objFake.Answer("get ALL list", FakeQuillon::Success("{\"devices\":[" + strList + "]}"));
    // Result requests 1xxx are RS-232 data, 2xxx update progress, each for every device three times.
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

    // The events come in small bursts over a while, so that disconnects keep arriving while the results
    // of earlier bursts are handled.
    const int kRounds = 200;
    std::thread objPusher(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                std::vector<std::string> vecEvents = {
                    FakeQuillon::Event(kIds[i % 4], i, "RS232_RECEIVED", 0, 1000 + i),
                    FakeQuillon::Event(kIds[i % 4], i, "FIRMWARE_UPDATE_PROGRESS", 0, 2000 + i)};
                for (const char* pszId : kIds)
                {
                    vecEvents.push_back(FakeQuillon::Event(pszId, i, "DEVICE_DISCONNECTED"));
                }
                objFake.PushNotification(vecEvents);
                std::this_thread::sleep_for(Ms(2));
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
