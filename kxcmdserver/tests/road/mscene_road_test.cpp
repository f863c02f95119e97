// A multiview scene on the legacy road: castorserver in the legacy work mode with a scene of an MQ31
// multiview receiver in its configuration, kxcmdserver and simulated legacy devices. Activating the
// layout makes the multiview receiver run its window, mode and audio scripts.
#include "../e2e/kxcmdlab.h"

#include <algorithm>

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
const std::string kTx = "TQ31-0011223344a1";
const std::string kMrx = "MQ31-0011223344c1";

// The receiver's layout L: mode tile, audio follow, window "1" at 0,0 960 x 540 showing the transmitter.
std::string MSceneConfig()
{
    return "{\"devicelist\":[{\"devName\":\"" + kTx + "\"},{\"devName\":\"" + kMrx +
           "\"}],\"mscenelist\":[{\"devname\":\"" + kMrx +
           "\",\"layouts\":[{\"name\":\"L\",\"mode\":\"tile\",\"audio\":{\"mode\":\"follow\",\"source\":\"\"}"
           ","
           "\"windows\":[{\"name\":\"1\",\"layerseq\":1,\"hstart\":0,\"vstart\":0,\"hsize\":960,\"vsize\":"
           "540,"
           "\"tx\":\"" +
           kTx + "\",\"mode\":\"fit\"}]}]}]}";
}

class MSceneRoad : public LegacyRoadLab
{
  protected:
    // The lines a device recorded after the first i_uSkip.
    static std::vector<std::string> LinesAfter(const std::string& i_strName, size_t i_uSkip)
    {
        std::vector<std::string> vecLines = Lines(ReadFile(RecordPath(i_strName)));
        vecLines.erase(vecLines.begin(), vecLines.begin() + long(std::min(i_uSkip, vecLines.size())));
        return vecLines;
    }
};
} // namespace

TEST_F(MSceneRoad, ActiveLayoutRunsTheMultiviewScripts)
{
    WriteFile(WebRoot() + "SystemConfig.json", MSceneConfig());
    auto pTx = StartDevice("231", kTx, "kxparam");
    auto pMrx = StartDevice("234", kMrx, "kxparam");
    auto pCastor = Start({CASTORSERVER_PATH});
    ASSERT_NE(pCastor, nullptr);
    ApiClient api;
    ASSERT_TRUE(api.Connect(Ms(10000))) << pCastor->Output();
    auto pKxcmd = StartServer();
    WaitLoggedIn(*pKxcmd, {kTx, kMrx});
    ASSERT_TRUE(WaitListed(api, {kTx, kMrx}, Ms(30000)));
    EXPECT_EQ("mscene list:\r\n" + kMrx + " L\r\n\r\n\r\n", api.Call("mscene get", Ms(5000)));

    const size_t uBefore = Lines(ReadFile(RecordPath(kMrx))).size();
    EXPECT_EQ("mscene active " + kMrx + " L success\r\n\r\n",
              api.Call("mscene active " + kMrx + " L", Ms(10000)));
    const std::vector<std::string> vecExpected = {"multiview set " + kTx + ":1:0_0_960_540:fit",
                                                  "multiview set mode tile", "multiview set audio follow"};
    EXPECT_TRUE(WaitFor([&] { return LinesAfter(kMrx, uBefore).size() >= vecExpected.size(); }, Ms(5000)))
        << pKxcmd->Output();
    EXPECT_EQ(vecExpected, LinesAfter(kMrx, uBefore)) << pKxcmd->Output();
}
