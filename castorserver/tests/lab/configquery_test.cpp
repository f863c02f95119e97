// The config handler's device queries in a lab of their own: the legacy share goes to a scripted legacy
// command channel on 127.0.0.1:7441 and the chip-family share to the chip-family stand-in, each once,
// and the two answers come back as one reply; the pass-through handlers' texts reach the channel whole.
#include "../fakekxcmdchannel.h"
#include "../registry_fixture.h"

#include "cmdhandler.h"
#include "devicenames.h"
#include "kxlog.h"
#include "mykxcmdlib.h"
#include "qlntcmd.h"

#include <memory>

using kxtest::Ms;
using Fake = CFakeKxCmdChannel;

namespace
{
// SetUp needs the lab, loads the fixture properties, resets the registry and runs kxcmdInit before
// the fake channel starts. A failed assertion stops the test before any command runs.
class ConfigQueryLabTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kxtest::InLab());
        LoadFixtureProperties();
        ResetRegistry();
        kxcmdInit();
        ASSERT_TRUE(m_objChannel.Start());
    }
    // The chip-family handlers capture the test's locals by reference, so they are cleared before
    // those locals go.
    void TearDown() override { CQlntCmd::SetDoHandler(nullptr); }

    // Run builds the handler for the text and calls SplitWords, Preprocess and process in that
    // order, returning the filled response.
    static T_RspMsg Run(const std::string& i_strCmd)
    {
        T_ReqMsg stReq;
        stReq.strReq = i_strCmd;
        std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(stReq, nullptr));
        pHandler->SplitWords();
        pHandler->Preprocess();
        T_RspMsg stRsp;
        pHandler->process(stRsp);
        return stRsp;
    }

    Fake m_objChannel;
};
} // namespace

// "lobby" is the name given to the legacy device. The channel gets the query with the device's own
// name, and the chip path gets the chip device's name.
TEST_F(ConfigQueryLabTest, LegacyAndChipShareMergeIntoOneReply)
{
    std::string strLegacy = NewName("TQ31");
    std::string strChip = NewName("TQ79");
    MakeDevice(strLegacy, true, "lobby");
    MakeDevice(strChip, true);
    std::vector<std::string> vecChip;
    CQlntCmd::SetDoHandler(
        [&](const std::string& i_strCmd, std::string& io_strReply)
        {
            vecChip.push_back(i_strCmd);
            io_strReply = "{\"devices\":[{\"name\":\"" + strChip + "\",\"ip\":\"10.0.0.8\"}]}";
        });
    // The channel answers with the sequence datagram, then one final "0bc" datagram carrying the
    // JSON.
    m_objChannel.On(
        "config get device info",
        {Fake::Seq(), Fake::Send("0bc{\"devices\":[{\"name\":\"" + strLegacy + "\",\"ip\":\"10.0.0.7\"}]}")});

    T_RspMsg stRsp = Run("config get device info lobby " + strChip);
    EXPECT_EQ((std::vector<std::string>{"config get device info " + strLegacy}),
              m_objChannel.RequestsWith("config get device info"));
    EXPECT_EQ((std::vector<std::string>{"config get device info " + strChip}), vecChip);
    // The merged reply starts with "devices json info:" and a JSON list re-laid with "\r\n" and
    // tabs. The legacy device comes before the chip device.
    EXPECT_EQ(0u, stRsp.strRsp.find("devices json info:\r\n{\r\n\t\"devices\" : [")) << stRsp.strRsp;
    size_t nLegacy = stRsp.strRsp.find("\"name\" : \"" + TrueNameFromDevName(strLegacy) + "\"");
    size_t nChip = stRsp.strRsp.find("\"name\" : \"" + TrueNameFromDevName(strChip) + "\"");
    EXPECT_NE(std::string::npos, nLegacy) << stRsp.strRsp;
    EXPECT_NE(std::string::npos, nChip) << stRsp.strRsp;
    EXPECT_LT(nLegacy, nChip) << "legacy answer first";
    EXPECT_EQ(2u, stRsp.u32Result);

    // Without names: the online devices, one query on each path.
    vecChip.clear();
    // With no names, each path is asked once, which brings the channel's count of these queries to
    // 2.
    stRsp = Run("config get device info");
    EXPECT_EQ(2u, m_objChannel.RequestsWith("config get device info").size());
    EXPECT_EQ(1u, vecChip.size());
    EXPECT_NE(std::string::npos, stRsp.strRsp.find(TrueNameFromDevName(strChip))) << stRsp.strRsp;
}

// "lobby" is replaced by the legacy device's name on both commands. The channel's "\n" comes back
// as "\r\n".
TEST_F(ConfigQueryLabTest, PassThroughTextsReachTheChannelWhole)
{
    std::string strLegacy = NewName("TQ31");
    MakeDevice(strLegacy, true, "lobby");
    m_objChannel.On("command", {Fake::Seq(), Fake::Send("0bctotal 0\n")});
    EXPECT_EQ("total 0\r\n", Run("command lobby ls -l").strRsp);
    // The quoted "ab;c d" is kept whole, not split at ";". The reply is an echo of the text as
    // typed, with "lobby", given without the channel's answer.
    EXPECT_EQ("serial command received:\r\nserial \"ab;c d\" lobby", Run("serial \"ab;c d\" lobby").strRsp);
    // The serial text may reach the channel only after Run has returned, hence the wait of up to 5
    // s.
    ASSERT_TRUE(m_objChannel.WaitRequest("serial", Ms(5000)));
    EXPECT_EQ((std::vector<std::string>{"serial \"ab;c d\" " + strLegacy}),
              m_objChannel.RequestsWith("serial"));
    EXPECT_EQ((std::vector<std::string>{"command " + strLegacy + " ls -l"}),
              m_objChannel.RequestsWith("command"));
}
