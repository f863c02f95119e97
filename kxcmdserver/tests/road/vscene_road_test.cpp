// Video-wall scenes on the legacy road: castorserver in the legacy work mode, kxcmdserver and simulated
// legacy devices. An activated layout and an opened overlay window reach the devices as their scripts.
#include "../e2e/kxcmdlab.h"

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
const std::string kTx = "TQ31-0011223344a1";
const std::string kRxA = "RQ31-0011223344b1";
const std::string kRxB = "RQ31-0011223344b2";
const std::string kMrx = "MQ31-0011223344c1";
const std::string kSwitch = "kxparam s source_select 0011223344a1; kxparam s source_select_audio "
                            "0011223344a1; kxparam s ssource_select 0011223344a1; kxparam s "
                            "usource_select 0011223344a1; kxparam s tx_type \"TQ31\";kxparam s "
                            "reset_ch_on_boot n; kxparam s multicast_on y; kxparam s vw_overlay n";

class VSceneRoad : public LegacyRoadLab
{
  protected:
    void StartAll()
    {
        // Scene V is one row of two receivers. Layout L puts kTx in both cells; layout O has the
        // overlaid composite screen SC on the multiview receiver. The file is written before
        // castorserver starts so it is read at startup.
        WriteFile(
            WebRoot() + "SystemConfig.json",
            "{\"devicelist\":[{\"devName\":\"" + kMrx +
                "\"}],\"vscenelist\":[{\"name\":\"V\",\"n\":1,\"m\":2,\"rxArray\":[[{\"devName\":\"" + kRxA +
                "\"},{\"devName\":\"" + kRxB +
                "\"}]],\"layouts\":[{\"name\":\"L\",\"txListArray\":[[{\"devices\":[{\"devName\":\"" + kTx +
                "\"}]},{\"devices\":[{\"devName\":\"" + kTx +
                "\"}]}]]},{\"name\":\"O\",\"compositescreens\":[{\"name\":\"SC\",\"overlay\":1,\"rownum\":1,"
                "\"colnum\":2,\"screenseq\":1,\"vpdevices\":[{\"name\":\"" +
                kMrx + "\",\"sequence\":1}]}]}]}]}");
        m_pTx = StartDevice("231", kTx, "kxparam");
        m_pRxA = StartDevice("232", kRxA, "kxparam");
        m_pRxB = StartDevice("233", kRxB, "kxparam");
        m_pMrx = StartDevice("234", kMrx, "kxparam");
        m_pCastor = Start({CASTORSERVER_PATH});
        ASSERT_NE(m_pCastor, nullptr);
        ASSERT_TRUE(m_api.Connect(Ms(10000))) << m_pCastor->Output();
        m_pKxcmd = StartServer();
        // Waiting for all four logins and listings ensures every device the scene names is known
        // before the scene is used.
        WaitLoggedIn(*m_pKxcmd, {kTx, kRxA, kRxB, kMrx});
        ASSERT_TRUE(WaitListed(m_api, {kTx, kRxA, kRxB, kMrx}, Ms(30000)));
    }

    // The same counting wait as in the other road tests, but per device and with 8 s, since
    // several devices are written in turn.
    std::vector<std::string> NewLines(const std::string& i_strDevice, size_t i_uBefore, size_t i_uCount)
    {
        EXPECT_TRUE(
            WaitFor([&] { return Lines(ReadFile(RecordPath(i_strDevice))).size() >= i_uBefore + i_uCount; },
                    Ms(8000)))
            << m_pKxcmd->Output();
        std::vector<std::string> vecLines = Lines(ReadFile(RecordPath(i_strDevice)));
        vecLines.erase(vecLines.begin(), vecLines.begin() + long(std::min(i_uBefore, vecLines.size())));
        return vecLines;
    }

    size_t LineCount(const std::string& i_strDevice)
    {
        return Lines(ReadFile(RecordPath(i_strDevice))).size();
    }

    std::unique_ptr<Process> m_pTx, m_pRxA, m_pRxB, m_pMrx, m_pCastor, m_pKxcmd;
    ApiClient m_api;
};
} // namespace

TEST_F(VSceneRoad, ActiveLayoutAndOverlayWindowReachTheDevices)
{
    StartAll();
    // Line counts are taken before the command so earlier lines in the records are skipped.
    size_t uA = LineCount(kRxA);
    size_t uB = LineCount(kRxB);
    EXPECT_EQ("vscene active V L success\r\n\r\n", m_api.Call("vscene active V L", Ms(10000)));
    // Both receivers expect the same two lines: the wall-position script first, then the switching
    // script of the cell's transmitter.
    const std::vector<std::string> vecExpected = {
        "e e_vw_pos_layout_0_0; e e_vw_enable_0_0_0_0; e e_vw_moninfo_0_0_0_0; e e_vw_refresh_pos_idx_0_0",
        kSwitch};
    EXPECT_EQ(NewLines(kRxA, uA, 2), vecExpected);
    EXPECT_EQ(NewLines(kRxB, uB, 2), vecExpected);

    size_t uM = LineCount(kMrx);
    // The window is requested at 1920 x 1080 and reaches the multiview receiver as 0_0_960_1080 in
    // stretch mode, followed by the overlay mode line.
    EXPECT_EQ("vscene window open V O SC w1 0 0 1920 1080 " + kTx + " success\r\n\r\n",
              m_api.Call("vscene window open V O SC w1 0 0 1920 1080 " + kTx, Ms(10000)));
    EXPECT_EQ(NewLines(kMrx, uM, 2),
              (std::vector<std::string>{"multiview set " + kTx + ":1:0_0_960_1080:stretch",
                                        "multiview set mode overlay"}));
}
