// Measuring a command before it runs writes no log line: a command of every handler, in its success and
// its failure forms and in batches, is planned as the request controller plans it while every line of
// the program's category is watched.
#include "commandplan.h"
#include "handlerrun.h"
#include "loglines.h"
#include "scenestores_fixture.h"

#include <memory>

namespace
{
// Extends the scene-store fixture with two virtual receivers that are each other's parent, so that
// any walk over the online devices meets a cycle. It also adds a watcher of the program's log
// lines, created last in set-up.
class PlanningSilenceTest : public SceneStoresTest
{
  protected:
    void SetUp() override
    {
        SceneStoresTest::SetUp();
        // Two virtual receivers, each the other's parent: a walk over the online devices meets the loop.
        for (const char* pszKey : {"LOOPA", "LOOPB"})
        {
            // NewName gives a new name on every call, so these records never match a record left
            // by an earlier test.
            m_mapDev[pszKey] = NewName("RQ38");
            ASSERT_NE(nullptr, MakeDevice(m_mapDev[pszKey]));
        }
        // SetParent goes through the project form's "@parentdevice". The second call below closes
        // the loop, LOOPA to LOOPB and back.
        SetParent(FindDevice(m_mapDev["LOOPA"]), m_mapDev["LOOPB"]);
        SetParent(FindDevice(m_mapDev["LOOPB"]), m_mapDev["LOOPA"]);
        m_pLines.reset(new CLogLines());
    }
    void TearDown() override
    {
        // The watcher goes first, then the stores. ResetRegistry then takes every record offline
        // and flags it removed, deleting the virtual pair, so the looped records do not stay
        // online after this test.
        m_pLines.reset();
        SceneStoresTest::TearDown();
        ResetRegistry();
    }

    // Collects the log lines of the program's category. Each Take hands over the lines gathered
    // since the previous Take.
    std::unique_ptr<CLogLines> m_pLines;
};

TEST_F(PlanningSilenceTest, NoCommandWritesALineWhileItIsPlanned)
{
    // A receiver name with no record. It appears only inside the JSON of the apply and update
    // commands, which is what the final FindDevice check relies on.
    const std::string strNewRx = NewName("RQ38");
    // Added into a scene object, this turns the scene into one of the refused forms.
    const std::string strBadSize = ",\"hsize\":0";
    const std::string strLong(70000, 'x');
    std::string strManyRx;
    for (int i = 0; i < 4000; ++i)
    {
        // Each " {RXA}" expands to 18 characters (a space plus "RQ38-" and twelve hex digits), so
        // 4000 of them make a receiver list of 72,000 characters.
        strManyRx += " {RXA}";
    }
    // The first word of every handler row, each in forms that succeed and forms that are refused.
    const std::vector<std::string> vecCmds = {
        "config set device alias {CHIP} hall",
        "config set device alias nosuch hall",
        "config set device reboot ALL_DEV",
        "config set device engineering on ALL_DEV",
        "config set ip4addr 1.2.3.400 netmask 255.0.0.0 gateway 1.1.1.1",
        "config get devicelist",
        "config get device info {RXA} {CHIP}",
        "matrix set {TX} {RXA}",
        "matrix set {TX} ALL_RX",
        "matrix set nosuch nobody",
        "matrix get",
        "vw add w layout 1 2 {TX} {RXA} {RXB}",
        "vw change nosuch {TX}",
        "source set {TX} hdmi1",
        "source get {RXA}",
        "zone get",
        "zone foo",
        "canvas active C L",
        "canvas active C nosuch",
        "audio set {TX} 1",
        "audio get {RXA}",
        "vw2 get",
        "mv set {MRX} {TX}",
        "mv foo",
        "command {TX} ls",
        "command nosuch ls",
        "command {TX} " + strLong,
        "serial \"hello\" {TX}",
        "serial \"a;b\" nosuch",
        "scene active S",
        "scene active nosuch",
        "scene apply [" + WallScene("SA", strNewRx) + "]",
        "scene apply [" + WallScene("SB") + "] trailing",
        "video_overlay clear {RXA}",
        "video_overlay get",
        "private updateprojectjson /nonexistent/project.json",
        "private foo a",
        "param set k1 v1",
        "param foo",
        "prescene apply 1",
        "prescene apply 7",
        "wscene active W1",
        "wscene active nosuch",
        "wscene vscreen open W1 w1 0 0 1920 1080 {TX}",
        "wscene apply [" + WScene("WA", false, strNewRx) + "]",
        "wscene apply [" + WScene("WB", false, "{RXA}", strBadSize) + "]",
        "wscene update [" + WScene("W1", false) + "]",
        "wscene update [not json",
        "wscene2 active W2",
        "wscene2 window close W2 w9",
        "wscene2 apply [" + WScene("W2A", true, strNewRx) + "]",
        "wscene2 update [" + WScene("W2", true, "{RXA}", strBadSize) + "]",
        "mview set {MRX} tile {TX}:0:0:960:540",
        "mview set nosuch tile {TX}",
        "mscene active {MRX} a",
        "mscene active {MRX} nosuch",
        "mscene changeall {MRX} nosuch {TX}",
        "vscene active V O",
        "vscene active V nosuch",
        "vscene screen changetx V nosuch SC {TX}",
        "vscene window open V O SC w9 0 0 960 540 {TX}",
        "vscene window open V O SC w9 0 0 10 10 {TX}",
        "vscene update V L [" + VScene(strNewRx) + "]",
        "vscene update V L [" + VScene("{RXA}", strBadSize) + "]",
        "vscene update V L [" + VScene() + "] trailing",
        "vscene layout update [" + VScene() + "]",
        "preset apply 1",
        "preset apply 100",
        "infrared \"0000 006d\" {TX}",
        "infrared x",
        "update fw {CHIP}",
        "update fw nosuch",
        "cec \"40 04\" {RXA}",
        "cec x",
        "frobnicate now",
        "",
        "matrix set {TX} {RXA};vscene active V nosuch;update fw nosuch;mscene active {MRX} nosuch",
        "vscene update V L [" + VScene(strNewRx) +
            "];matrix set {TX} ALL_RX;config set device reboot ALL_DEV",
        "matrix set {TX}" + strManyRx + ";vscene active V O",
    };
    // Counts the commands whose planned sends were judged not to fit.
    size_t uRefused = 0;
    for (const std::string& strPattern : vecCmds)
    {
        const std::string strCmd = D(strPattern);
        // No sink is given: the command is only split, preprocessed and planned here, never
        // processed.
        std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(strCmd, nullptr));
        pHandler->SplitWords();
        pHandler->Preprocess();
        // Lines from splitting, preprocessing or earlier passes are taken and dropped here. The
        // check two lines below therefore sees only what PlannedSendsFit wrote.
        m_pLines->Take(false);
        uRefused += pHandler->PlannedSendsFit() ? 0 : 1;
        // The message is cut to 200 characters because some commands here are tens of thousands of
        // characters long.
        EXPECT_EQ(std::vector<std::string>{}, m_pLines->Take(true)) << strCmd.substr(0, 200);
        // The planning state must have ended after every command, whether its plan fit or not.
        EXPECT_FALSE(IsPlanning());
    }
    // The length refusals, written once the plan had ended.
    EXPECT_EQ(2u, uRefused);
    const std::vector<std::string> vecAfter = m_pLines->Take(false);
    // Only one line is still pending. The earlier refusal's line was taken and dropped by the next
    // pass's first Take. The line left is the final command's, the matrix set with 4000 receivers.
    ASSERT_EQ(1u, vecAfter.size());
    // Position 0 means the line begins with this prefix.
    EXPECT_EQ(0u, vecAfter[0].find("[matrix] command of ")) << vecAfter[0];
    // Nothing planned was made: the receiver named only in the planned JSON has no record.
    EXPECT_EQ(nullptr, FindDevice(strNewRx));
}
} // namespace
