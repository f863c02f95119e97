// Device-family router without the legacy channel: model tests, the TQ527 rewrite on the registry's
// hybrid transmitters, and the chip-family share through a recording stand-in of the chip path.
#include "mykxcmdlib.h"
#include "qlntcmd.h"
#include "registry_fixture.h"

#include <vector>

namespace
{
// One command text with the expected results of IsQlntDeviceCmd and IsTQ527Cmd.
struct ModelCase
{
    const char* pszText;
    bool bQlnt;
    bool bTQ527;
};

TEST(RouterModels, ChipFamilyAndTQ527Prefixes)
{
    // TQ79 and RQ66 names, with or without the listed suffixes, count as the chip family when a
    // "-" follows. Lower-case "tq79", the shorter TQ7 and RQ6, and "TQ79" without a dash do not. A
    // TQ527M name is not a TQ527 command.
    const ModelCase aCases[] = {
        {"matrix set TQ79-1 RQ66-2", true, false},
        {"x TQ79S-1", true, false},
        {"x RQ66SG-1", true, false},
        {"x TQ79N8PB-1", true, false},
        {"x RQ66N8P-1", true, false},
        {"x TQ79N8B-1", true, false},
        {"x TQ7-1 RQ6-1 tq79-1", false, false},
        {"x TQ79", false, false},
        {"vw change RX1 TQ527-1", false, true},
        {"multiview set TQ527M-1", false, false},
        {"", false, false},
    };
    for (const ModelCase& stCase : aCases)
    {
        EXPECT_EQ(stCase.bQlnt, IsQlntDeviceCmd(stCase.pszText)) << stCase.pszText;
        EXPECT_EQ(stCase.bTQ527, IsTQ527Cmd(stCase.pszText)) << stCase.pszText;
    }
}

class TQ527RewriteTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // A TQ527 hybrid whose two sub-transmitter names are "P" and "S", alongside a plain TQ31.
        CDevice* pHybrid = MakeDevice("TQ527-" + NewMac());
        pHybrid->SetPrimarySubTxName("P");
        pHybrid->SetSecondarySubTxName("S");
        m_strHybrid = pHybrid->GetDevName();
        m_strPlainTx = NewName("TQ31");
        MakeDevice(m_strPlainTx);
    }
    std::string m_strHybrid;
    std::string m_strPlainTx;
};

TEST_F(TQ527RewriteTest, OnlyPartsThatNameTQ527AreRewritten)
{
    const std::string& H = m_strHybrid;
    const std::string& T = m_strPlainTx;
    std::string strLong(120, 'x');
    // RQ387 receivers of the hybrid take S, and other receivers take P. For example, "H RX1
    // RQ387-B" becomes "P RX1,S RQ387-B". Parts with unknown transmitters are dropped once the
    // hybrid is involved, a reboot of the hybrid is dropped entirely, and empty ";;" parts are
    // removed. The result is cut to 126 characters. In multiview, H becomes "TQ527M-" plus what
    // follows its six-character "TQ527-" prefix. Text with a leading space gives "".
    const std::pair<std::string, std::string> aCases[] = {
        {"matrix set " + H + " RX1 RQ387-B", "matrix set P RX1,S RQ387-B"},
        {"matrix set " + H + " RQ387S-B RQ387-C", "matrix set S RQ387S-B RQ387-C"},
        {"matrix video set " + H + " RX1,NOSUCH RX2;matrix set " + T + " RX3",
         "matrix video set P RX1;matrix set " + T + " RX3"},
        {"matrix set " + T + " RX3 , " + H + " RX4", "matrix set " + T + " RX3 ,P RX4"},
        {"matrix set NOSUCH RX1", "matrix set NOSUCH RX1"},
        {"matrix set NOSUCH RX1,RX2 " + H, "matrix set"},
        {"matrix serial set " + H, "matrix serial set"},
        {"vw change RQ387-B " + H, "vw change RQ387-B S"},
        {"vw change RX1 " + H, "vw change RX1 P"},
        {"vw change RX1 " + T, "vw change RX1 " + T},
        {"vw change RX1 NOSUCH", "vw change RX1 NOSUCH"},
        {"vw change " + H, ""},
        {"vw change RX1 TQ527-NOSUCH", "vw change RX1 "},
        {"vw canvas 1 2 3 4 5 RQ387-B " + H, "vw canvas 1 2 3 4 5 RQ387-B S"},
        {"vw canvas 1 2 3 4 5 RX1 " + T, "vw canvas 1 2 3 4 5 RX1 " + T},
        {"vw canvas 1 2 3 4 RX1 " + H, ""},
        {"vw canvas 1 2 3 4 " + strLong + " RX1 " + H,
         ("vw canvas 1 2 3 4 " + strLong + " RX1 P").substr(0, 126)},
        {"multiview set MQ31-1 " + H + ":1:0:0 " + H + ":1:9:9",
         "multiview set MQ31-1 TQ527M-" + H.substr(6) + ":1:0:0 TQ527M-" + H.substr(6) + ":1:9:9"},
        {"config set device reboot " + H, ""},
        {"matrix set " + H + " RX1;config set device reboot " + H, "matrix set P RX1;"},
        {"matrix set " + H + " RX1;config set device reboot " + T + ";source get x",
         "matrix set P RX1;config set device reboot " + T + ";source get x"},
        {"config set device reboot " + H + ";;matrix set " + H + " RX1", "matrix set P RX1"},
        {" matrix set " + H + " RX1", ""},
        {"source get x;;source get y", "source get x;source get y"},
    };
    for (const auto& stCase : aCases)
    {
        // Each case is checked separately, so a failure names its input.
        EXPECT_EQ(stCase.second, RewriteTQ527Cmd(stCase.first)) << stCase.first;
    }
}

TEST(RouterChipPath, ChipFamilyShareThroughTheChipPath)
{
    std::vector<std::string> vecCmds;
    CQlntCmd::SetDoHandler(
        [&](const std::string& i_strCmd, std::string& io_strReply)
        {
            vecCmds.push_back(i_strCmd);
            io_strReply = "a\nb\r\nc";
        });
    std::string strReply = "old";
    EXPECT_EQ(1, kxcmdTQ527("matrix set TQ31-1 RQ38-2", strReply, KXCMD_MODE_QLNT));
    // Each bare "\n" in the reply becomes "\r\n".
    EXPECT_EQ("a\r\nb\r\nc", strReply);
    // In route mode, leading, trailing and empty parts are removed before the command is handed on
    // as a single text.
    EXPECT_EQ(1, kxcmdTQ527(";source get TQ79-1;;source get RQ66-2;", strReply, KXCMD_MODE_ROUTE));
    EXPECT_EQ("a\r\nb\r\nc", strReply);
    EXPECT_EQ((std::vector<std::string>{"matrix set TQ31-1 RQ38-2", "source get TQ79-1;source get RQ66-2"}),
              vecCmds);

    // A ";" inside double quotes separates nothing: serial data reaches its path whole.
    vecCmds.clear();
    // The quoted ";;" stays intact, both when the command is alone and when it is within a routed
    // sequence.
    EXPECT_EQ(1, kxcmdTQ527("serial \"a;;b\" TQ79-1", strReply, KXCMD_MODE_ROUTE));
    EXPECT_EQ(1, kxcmdTQ527(";source get TQ79-1;serial \"x;y\" RQ66-2;", strReply, KXCMD_MODE_ROUTE));
    EXPECT_EQ((std::vector<std::string>{"serial \"a;;b\" TQ79-1", "source get TQ79-1;serial \"x;y\" RQ66-2"}),
              vecCmds);

    // A chip path that leaves the reply alone (link not ready) gives an empty reply.
    CQlntCmd::SetDoHandler(nullptr);
    strReply = "old";
    EXPECT_EQ(1, kxcmdTQ527("source get TQ79-1", strReply, KXCMD_MODE_QLNT));
    EXPECT_EQ("", strReply);
}
} // namespace
