// A window scene on the legacy road: castorserver in the legacy work mode with a scene of two RQ31
// receivers in its configuration, kxcmdserver and simulated legacy devices on the device side. Opening
// and closing a window make the receivers run their overlay scripts, and the apply answer becomes the
// wall-change announcement on the device network.
#include "../e2e/kxcmdlab.h"

#include <algorithm>
#include <map>

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
const std::string kTx = "TQ31-0011223344a1";
const std::string kRx1 = "RQ31-0011223344b1";
const std::string kRx2 = "RQ31-0011223344b2";

class WSceneRoad : public LegacyRoadLab
{
  protected:
    // The lines a device recorded after the first i_uSkip.
    static std::vector<std::string> LinesAfter(const std::string& i_strName, size_t i_uSkip)
    {
        std::vector<std::string> vecLines = Lines(ReadFile(RecordPath(i_strName)));
        vecLines.erase(vecLines.begin(), vecLines.begin() + long(std::min(i_uSkip, vecLines.size())));
        return vecLines;
    }
    static size_t LineCount(const std::string& i_strName)
    {
        return Lines(ReadFile(RecordPath(i_strName))).size();
    }
};
} // namespace

TEST_F(WSceneRoad, WindowOpenAndCloseRunOverlayScriptsOnBothReceivers)
{
    WriteFile(
        WebRoot() + "SystemConfig.json",
        "{\"devicelist\":[],\"wscenelist\":[{\"name\":\"S1\",\"n\":1,\"m\":2,\"rxArray\":[[{\"devName\":\"" +
            kRx1 + "\"},{\"devName\":\"" + kRx2 + "\"}]]}]}");
    auto pTx = StartDevice("231", kTx, "kxparam");
    auto pRx1 = StartDevice("232", kRx1, "kxparam");
    auto pRx2 = StartDevice("233", kRx2, "kxparam");
    std::unique_ptr<Udp> pMulticast;
    DeviceSide::Run(
        [&]
        {
            pMulticast.reset(new Udp("0.0.0.0", 1234));
            pMulticast->JoinGroup("226.1.0.0", DeviceAddr());
        });
    auto pCastor = Start({CASTORSERVER_PATH});
    ASSERT_NE(pCastor, nullptr);
    ApiClient api;
    ASSERT_TRUE(api.Connect(Ms(10000))) << pCastor->Output();
    auto pKxcmd = StartServer();
    WaitLoggedIn(*pKxcmd, {kTx, kRx1, kRx2});
    ASSERT_TRUE(WaitListed(api, {kRx1, kRx2, kTx}, Ms(30000)));
    EXPECT_EQ("wscene list:\r\n S1\r\n\r\n", api.Call("wscene get", Ms(5000)));

    std::map<std::string, size_t> mapBefore = {{kRx1, LineCount(kRx1)}, {kRx2, LineCount(kRx2)}};
    const std::string strOpen = "wscene vscreen open S1 w1 960 0 1920 1080 " + kTx;
    EXPECT_EQ(strOpen + " success\r\n\r\n", api.Call(strOpen, Ms(10000)));
    const std::map<std::string, std::string> mapOverlay = {
        {kRx1, "video_overlay 1 " + kTx + " 1920_1080_0_0_960_1080 1920_1080_960_0_960_1080"},
        {kRx2, "video_overlay 1 " + kTx + " 1920_1080_960_0_960_1080 1920_1080_0_0_960_1080"},
    };
    for (const auto& stPair : mapOverlay)
    {
        EXPECT_TRUE(WaitFor([&] { return LineCount(stPair.first) >= mapBefore[stPair.first] + 1; }, Ms(5000)))
            << pKxcmd->Output();
        EXPECT_EQ(std::vector<std::string>{stPair.second}, LinesAfter(stPair.first, mapBefore[stPair.first]))
            << stPair.first;
    }
    // The apply answer is announced to the device network, naming both receivers.
    std::string strMsg;
    bool bAnnounced = false;
    while (!bAnnounced && pMulticast->Recv(&strMsg, Ms(3000)))
    {
        bAnnounced = strMsg.compare(0, 15, "msg_b_vw_change") == 0;
    }
    ASSERT_TRUE(bAnnounced) << strMsg;
    EXPECT_NE(std::string::npos, strMsg.find(" " + kRx1)) << strMsg;
    EXPECT_NE(std::string::npos, strMsg.find(" " + kRx2)) << strMsg;

    mapBefore = {{kRx1, LineCount(kRx1)}, {kRx2, LineCount(kRx2)}};
    EXPECT_EQ("wscene vscreen close S1 w1 success\r\n\r\n",
              api.Call("wscene vscreen close S1 w1", Ms(10000)));
    for (const std::string& strRx : {kRx1, kRx2})
    {
        EXPECT_TRUE(WaitFor([&] { return LineCount(strRx) >= mapBefore[strRx] + 1; }, Ms(5000)))
            << pKxcmd->Output();
        EXPECT_EQ(std::vector<std::string>{"kxset vi"}, LinesAfter(strRx, mapBefore[strRx])) << strRx;
    }
}
