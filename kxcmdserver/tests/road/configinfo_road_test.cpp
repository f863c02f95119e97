// "config get device info" on the legacy road: castorserver in the legacy work mode asks kxcmdserver,
// which asks the two simulated legacy devices, and the client gets both devices in one JSON reply.
#include "../e2e/kxcmdlab.h"

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
const std::string kTx = "TQ31-0011223344a1";
const std::string kRx = "RQ31-0011223344b1";

class ConfigInfoRoad : public LegacyRoadLab
{
};
} // namespace

TEST_F(ConfigInfoRoad, DeviceInfoListsBothDevices)
{
    auto pTx = StartDevice("201", kTx, "kxparam");
    auto pRx = StartDevice("202", kRx, "kxparam");
    auto pCastor = Start({CASTORSERVER_PATH});
    ASSERT_NE(pCastor, nullptr);
    ApiClient api;
    ASSERT_TRUE(api.Connect(Ms(10000))) << pCastor->Output();
    auto pKxcmd = StartServer();
    WaitLoggedIn(*pKxcmd, {kTx, kRx});
    ASSERT_TRUE(WaitListed(api, {kTx, kRx}, Ms(30000)));

    ApiFrame reply;
    std::string strReply = api.Call("config get device info " + kTx + " " + kRx, Ms(20000), &reply);
    EXPECT_EQ(0u, strReply.find("devices json info:\r\n{\r\n\t\"devices\" : [")) << strReply;
    EXPECT_NE(std::string::npos, strReply.find("\"name\" : \"" + kTx + "\"")) << strReply;
    EXPECT_NE(std::string::npos, strReply.find("\"name\" : \"" + kRx + "\"")) << strReply;
    EXPECT_EQ("2", reply.Item(0x2005));
}
