// Canvases and presets on the legacy road: castorserver in the legacy work mode, kxcmdserver and two
// simulated legacy devices. A canvas layout made active and a saved preset applied reach the receiver
// as its scripts.
#include "../e2e/kxcmdlab.h"

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
const std::string kTx = "TQ31-0011223344a1";
const std::string kRx = "RQ31-0011223344b1";
// The switching script the receiver gets for kTx, carrying the transmitter's identifier without
// its "TQ31-" prefix; it is also what a preset apply must reproduce.
const std::string kSwitch = "kxparam s source_select 0011223344a1; kxparam s source_select_audio "
                            "0011223344a1; kxparam s ssource_select 0011223344a1; kxparam s "
                            "usource_select 0011223344a1; kxparam s tx_type \"TQ31\";kxparam s "
                            "reset_ch_on_boot n; kxparam s multicast_on y; kxparam s vw_overlay n";

class CanvasPresetRoad : public LegacyRoadLab
{
  protected:
    // The devices start first, then castorserver and its API connection, then kxcmdserver. The
    // ASSERTs inside this void helper only return from the helper, so a test keeps running after a
    // failed start.
    void StartAll()
    {
        m_pTx = StartDevice("231", kTx, "kxparam");
        m_pRx = StartDevice("232", kRx, "kxparam");
        m_pCastor = Start({CASTORSERVER_PATH});
        ASSERT_NE(m_pCastor, nullptr);
        ASSERT_TRUE(m_api.Connect(Ms(10000))) << m_pCastor->Output();
        m_pKxcmd = StartServer();
        WaitLoggedIn(*m_pKxcmd, {kTx, kRx});
        ASSERT_TRUE(WaitListed(m_api, {kTx, kRx}, Ms(30000)));
    }

    // The receiver's script lines after the first i_uBefore, once there are i_uCount of them.
    std::vector<std::string> NewLines(size_t i_uBefore, size_t i_uCount)
    {
        // The test waits up to 5 s; on a timeout the EXPECT fails with kxcmdserver's output and
        // whatever lines exist are still returned.
        EXPECT_TRUE(WaitFor([&] { return Lines(ReadFile(RecordPath(kRx))).size() >= i_uBefore + i_uCount; },
                            Ms(5000)))
            << m_pKxcmd->Output();
        std::vector<std::string> vecLines = Lines(ReadFile(RecordPath(kRx)));
        // std::min keeps the erase inside the vector when fewer than i_uBefore lines were
        // recorded.
        vecLines.erase(vecLines.begin(), vecLines.begin() + long(std::min(i_uBefore, vecLines.size())));
        return vecLines;
    }

    size_t LineCount() { return Lines(ReadFile(RecordPath(kRx))).size(); }

    std::unique_ptr<Process> m_pTx, m_pRx, m_pCastor, m_pKxcmd;
    ApiClient m_api;
};
} // namespace

TEST_F(CanvasPresetRoad, ActiveCanvasLayoutPositionsTheReceiver)
{
    // The configuration is written before StartAll, so castorserver finds canvas "c" with layout
    // "L" when it starts.
    WriteFile(WebRoot() + "SystemConfig.json",
              "{\"devicelist\":[],\"canvaslist\":{\"screenpro\":[],\"item\":[{\"name\":\"c\",\"hsize\":3840,"
              "\"vsize\":2160,\"devices\":[{\"rx\":\"" +
                  kRx +
                  "\",\"tlh\":0,\"tlv\":0,\"brh\":1920,\"brv\":1080,\"rotate\":0,\"marginleft\":10,"
                  "\"marginright\":10,\"margintop\":12,\"marginbotton\":12}],\"layouts\":[{\"name\":\"L\","
                  "\"windows\":[{\"name\":\"w1\",\"tx\":\"" +
                  kTx + "\"}]}]}]}}");
    StartAll();
    // Records can already hold lines from earlier tests in the lab, so only the lines added after
    // this point are compared.
    size_t uBefore = LineCount();
    EXPECT_EQ("canvas active c L success\r\n\r\n", m_api.Call("canvas active c L", Ms(10000)));
    // The whole canvas activation arrives as one script line: source select, position, rotation
    // and reconnect.
    EXPECT_EQ(
        NewLines(uBefore, 1),
        (std::vector<std::string>{"kxconfig --source-select=" + kTx +
                                  "; kxparam s xy_param 26:55:4973:4944; e e_vw_rotate_0; e e_reconnect"}));
}

TEST_F(CanvasPresetRoad, SavedPresetSwitchesTheReceiverAgain)
{
    StartAll();
    size_t uBefore = LineCount();
    EXPECT_EQ("matrix set " + kTx + " " + kRx + "\r\n\r\n",
              m_api.Call("matrix set " + kTx + " " + kRx, Ms(10000)));
    // The matrix set sends exactly kSwitch, which is the state preset 1 then saves.
    EXPECT_EQ(NewLines(uBefore, 1), std::vector<std::string>{kSwitch});
    EXPECT_EQ("preset save 1\r\n\r\n", m_api.Call("preset save 1", Ms(10000)));
    uBefore = LineCount();
    // The receiver is switched away first so the preset apply has something to change; only the
    // arrival of a new line is awaited, and its content is not checked.
    m_api.Call("matrix set NULL " + kRx, Ms(10000));
    ASSERT_TRUE(WaitFor([&] { return LineCount() > uBefore; }, Ms(5000)));
    uBefore = LineCount();
    EXPECT_EQ("preset apply 1\r\n\r\n", m_api.Call("preset apply 1", Ms(10000)));
    // Applying the preset sends kSwitch again, the same line as the original matrix set.
    EXPECT_EQ(NewLines(uBefore, 1), std::vector<std::string>{kSwitch});
}
