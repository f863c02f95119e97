// The legacy road end to end in one lab: castorserver in the legacy work mode, kxcmdserver and two
// simulated legacy devices (a TQ31 transmitter and an RQ31 receiver) on the device side. API requests
// reach the devices as their scripts, the device list and the devices' feedback come back as events,
// and the switching messages reach the device network.
#include "../e2e/kxcmdlab.h"
#include "reportmsg.h"

#include <algorithm>
#include <map>

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
const std::string kTx = "TQ31-0011223344a1";
const std::string kRx = "RQ31-0011223344b1";

class LegacyRoad : public LegacyRoadLab
{
};
} // namespace

TEST_F(LegacyRoad, DevicesSwitchingAndFeedbackThroughCastorserver)
{
    auto pTx = StartDevice("201", kTx, "kxparam");
    auto pRx = StartDevice("202", kRx, "kxparam");
    // Observers of the switching messages on the device network.
    std::unique_ptr<Udp> pMulticast, pBroadcast, pFeedback;
    DeviceSide::Run(
        [&]
        {
            pMulticast.reset(new Udp("0.0.0.0", 1234));
            pMulticast->JoinGroup("226.1.0.0", DeviceAddr());
            pBroadcast.reset(new Udp("0.0.0.0", 5010));
            pFeedback.reset(new Udp(DeviceAddr(), 0));
        });
    // castorserver listens first, so the device list that kxcmdserver pushes once it finds the devices
    // reaches it and its API client.
    auto pCastor = Start({CASTORSERVER_PATH});
    ASSERT_NE(pCastor, nullptr);
    ApiClient api;
    ASSERT_TRUE(api.Connect(Ms(10000))) << pCastor->Output();
    auto pKxcmd = StartServer();
    WaitLoggedIn(*pKxcmd, {kTx, kRx});

    // The device list reaches castorserver: both devices are announced to the client.
    ApiFrame event;
    std::set<std::string> setAnnounced;
    while (setAnnounced.size() < 2 && api.WaitEvent("notify endpoint + ", &event, Ms(10000)))
    {
        std::string strNames = event.Item(0x2001).substr(18);
        for (const std::string& strName : {kTx, kRx})
        {
            if (strNames.find(strName) != std::string::npos)
            {
                setAnnounced.insert(strName);
            }
        }
    }
    EXPECT_EQ(setAnnounced, (std::set<std::string>{kTx, kRx}));
    // The device list as castorserver answers it: both devices, by true name, in name order.
    EXPECT_EQ(api.Call("config get devicelist", Ms(5000)), "devicelist is " + kRx + " " + kTx + "\r\n\r\n");

    // Switching: the receiver runs exactly its script and the client gets the reply frame.
    const std::string strCommand = "matrix set " + kTx + " " + kRx;
    ApiFrame reply;
    std::string strReply = api.Call(strCommand, Ms(10000), &reply);
    EXPECT_EQ(strReply, strCommand + "\r\n\r\n");
    EXPECT_EQ(
        Lines(ReadFile(RecordPath(kRx))),
        (std::vector<std::string>{"kxparam s source_select 0011223344a1; kxparam s source_select_audio "
                                  "0011223344a1; kxparam s ssource_select 0011223344a1; kxparam s "
                                  "usource_select 0011223344a1; kxparam s tx_type \"TQ31\";kxparam s "
                                  "reset_ch_on_boot n; kxparam s multicast_on y; kxparam s vw_overlay n"}));
    EXPECT_EQ(ReadFile(RecordPath(kTx)), "");
    // The reconnect message names the transmitter and its receiver, to the group and as a broadcast.
    std::string strMsg;
    ASSERT_TRUE(pMulticast->Recv(&strMsg, Ms(3000)));
    // "msg_b_reconnect <tx>:<seq>:<acknowledged receivers other than RQ31s> <rx>"
    const std::string strHead = "msg_b_reconnect " + kTx + ":";
    const std::string strTail = ":0 " + kRx;
    ASSERT_GT(strMsg.size(), strHead.size() + strTail.size()) << strMsg;
    EXPECT_EQ(strMsg.substr(0, strHead.size()), strHead) << strMsg;
    EXPECT_EQ(strMsg.substr(strMsg.size() - strTail.size()), strTail) << strMsg;
    std::string strSeq = strMsg.substr(strHead.size(), strMsg.size() - strHead.size() - strTail.size());
    EXPECT_EQ(strSeq.find_first_not_of("0123456789"), std::string::npos) << strMsg;
    std::string strBroadcast;
    ASSERT_TRUE(pBroadcast->Recv(&strBroadcast, Ms(3000)));
    EXPECT_EQ(strBroadcast, strMsg);

    // Serial data from the transmitter becomes an event for every client.
    // The serial feedback a device sends to its feedback group: name, content type (0 ascii), content.
    const std::string strFeedback = SerialReport(kTx, 0, "abc", 1);
    ASSERT_TRUE(WaitFor(
        [&]
        {
            pFeedback->SendTo("226.2.0.0", 10000, strFeedback);
            return api.WaitEvent("notify serialinfo ", &event, Ms(300));
        },
        Ms(5000)));
    // Events go out like replies, ended by "\r\n\r\n".
    EXPECT_EQ(event.Item(0x2001), "notify serialinfo " + kTx + " ascii 3:\r\nabc\r\n\r\n\r\n");
}

// A multiview layout through castorserver: its "mview set" becomes the two "multiview set" texts on
// the legacy channel, the receiver runs both scripts, and the client gets its reply. castorserver
// takes MQ31 receivers for multiview layouts.
TEST_F(LegacyRoad, MviewSetRunsBothMultiviewScripts)
{
    const std::string strMrx = "MQ31-0011223344c1";
    auto pTx = StartDevice("211", kTx, "kxparam");
    auto pMrx = StartDevice("212", strMrx, "kxparam");
    auto pCastor = Start({CASTORSERVER_PATH});
    ASSERT_NE(pCastor, nullptr);
    ApiClient api;
    ASSERT_TRUE(api.Connect(Ms(10000))) << pCastor->Output();
    auto pKxcmd = StartServer();
    WaitLoggedIn(*pKxcmd, {kTx, strMrx});
    ASSERT_TRUE(WaitListed(api, {kTx, strMrx}, Ms(30000)));

    const std::string strCommand = "mview set " + strMrx + " tile " + kTx;
    std::string strReply = api.Call(strCommand, Ms(10000));
    EXPECT_EQ(strReply.compare(0, strCommand.size(), strCommand), 0) << strReply;
    EXPECT_TRUE(WaitFor([&] { return Lines(ReadFile(RecordPath(strMrx))).size() >= 2; }, Ms(5000)))
        << pKxcmd->Output();
    EXPECT_EQ(Lines(ReadFile(RecordPath(strMrx))),
              (std::vector<std::string>{"multiview set " + kTx + ":1", "multiview set mode tile"}));
    EXPECT_TRUE(pKxcmd->WaitOutput("receive from kxcmd <multiview set " + strMrx, Ms(1000)));
}

// A wall with its layout through castorserver: each receiver runs its wall-position script and then
// the switching script of the wall's source.
TEST_F(LegacyRoad, WallLayoutRunsPositionAndSwitchingScripts)
{
    const std::string strRx2 = "RQ31-0011223344b2";
    auto pTx = StartDevice("221", kTx, "kxparam");
    auto pRx = StartDevice("222", kRx, "kxparam");
    auto pRx2 = StartDevice("223", strRx2, "kxparam");
    auto pCastor = Start({CASTORSERVER_PATH});
    ASSERT_NE(pCastor, nullptr);
    ApiClient api;
    ASSERT_TRUE(api.Connect(Ms(10000))) << pCastor->Output();
    auto pKxcmd = StartServer();
    WaitLoggedIn(*pKxcmd, {kTx, kRx, strRx2});
    // The wall's source and both receivers must be known before the wall names them.
    ASSERT_TRUE(WaitListed(api, {kTx, kRx, strRx2}, Ms(30000)));

    // Records of earlier tests in this lab stay: only the lines this command adds count.
    std::map<std::string, size_t> mapBefore;
    for (const std::string& strName : {kRx, strRx2})
    {
        mapBefore[strName] = Lines(ReadFile(RecordPath(strName))).size();
    }
    const std::string strCommand = "vw add w layout 1 2 " + kTx + " " + kRx + " " + strRx2;
    EXPECT_EQ(api.Call(strCommand, Ms(10000)),
              "videowall w layout 1*2 " + kTx + " " + kRx + " " + strRx2 + "\r\n\r\n");
    const std::string strSwitch = "kxparam s source_select 0011223344a1; kxparam s source_select_audio "
                                  "0011223344a1; kxparam s ssource_select 0011223344a1; kxparam s "
                                  "usource_select 0011223344a1; kxparam s tx_type \"TQ31\";kxparam s "
                                  "reset_ch_on_boot n; kxparam s multicast_on y; kxparam s vw_overlay n";
    for (const auto& stCase :
         {std::make_pair(kRx, std::string("0_0")), std::make_pair(strRx2, std::string("0_1"))})
    {
        const size_t uBefore = mapBefore[stCase.first];
        EXPECT_TRUE(WaitFor([&] { return Lines(ReadFile(RecordPath(stCase.first))).size() >= uBefore + 2; },
                            Ms(5000)))
            << pKxcmd->Output();
        std::vector<std::string> vecLines = Lines(ReadFile(RecordPath(stCase.first)));
        vecLines.erase(vecLines.begin(), vecLines.begin() + long(std::min(uBefore, vecLines.size())));
        EXPECT_EQ(vecLines, (std::vector<std::string>{
                                "e e_vw_pos_layout_0_1; e e_vw_enable_0_1_" + stCase.second +
                                    "; e e_vw_moninfo_0_0_0_0; e e_vw_refresh_pos_idx_" + stCase.second,
                                strSwitch}))
            << stCase.first;
    }
}
