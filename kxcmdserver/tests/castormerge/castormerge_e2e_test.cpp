// The device information and status answers of kxcmdserver as castorserver's legacy path collects them
// (the texts of the partial and final replies, joined) read by castorserver's own merge of device JSON.
#include "../e2e/kxcmdlab.h"
#include "devicestatusjson.h"

#include <json/json.h>

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
// Starts two simulated devices with different options, waits until the server has logged into
// both, and checks that the joined information and status answers merge into JSON naming the asked
// devices. MergedNames collects the "name" field of each entry under the given key.
std::vector<std::string> MergedNames(const Json::Value& i_jsMerged, const char* i_pszKey)
{
    std::vector<std::string> vecNames;
    for (const Json::Value& jsEntry : i_jsMerged[i_pszKey])
    {
        vecNames.push_back(jsEntry["name"].asString());
    }
    return vecNames;
}
} // namespace

TEST_F(KxcmdLab, CastorserverMergeReadsInformationAndStatusAnswers)
{
    const std::string A = "RQ31-00aabbcc0391", B = "TQ74-00aabbcc0392";
    auto pA = StartDevice("91", A, "kxparam");
    auto pB = StartDevice("92", B, "astparam", {"--version", "v1.0.0"});
    auto pServer = StartServer();
    WaitLoggedIn(*pServer, {A, B});

    // The middle name belongs to no started device, yet the information merge is expected to list
    // it along with the two real ones.
    std::string strInfo =
        JoinBodies(Exchange("config get device info " + A + " RQ31-0000000000ff " + B, Ms(5000)));
    Json::Value jsMerged;
    ASSERT_TRUE(MergeDevicesJson(strInfo, "devices", jsMerged)) << strInfo;
    std::vector<std::string> vecInfo = MergedNames(jsMerged, "devices");
    EXPECT_EQ(std::set<std::string>(vecInfo.begin(), vecInfo.end()),
              (std::set<std::string>{A, "RQ31-0000000000ff", B}))
        << strInfo;

    // Status is asked for B, then A; the comparison uses sets, so neither the asked order nor the
    // answer order matters.
    std::string strStatus = JoinBodies(Exchange("config get device status " + B + " " + A, Ms(5000)));
    Json::Value jsStatus;
    ASSERT_TRUE(MergeDevicesJson(strStatus, "devices status", jsStatus)) << strStatus;
    std::vector<std::string> vecStatus = MergedNames(jsStatus, "devices status");
    EXPECT_EQ(std::set<std::string>(vecStatus.begin(), vecStatus.end()), (std::set<std::string>{A, B}))
        << strStatus;
}
