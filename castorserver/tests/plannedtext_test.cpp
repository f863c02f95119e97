// The text a command plans before it runs, kind by kind: worked out without changing any store or
// device record, and exactly the text its process then hands on.
#include "handlerrun.h"
#include "scenestores_fixture.h"

#include <memory>

namespace
{
class PlannedTextTest : public SceneStoresTest
{
  protected:
    // What clients and the devices' records show of every store and of the devices.
    std::string State()
    {
        std::string strState;
        for (const char* pszQuery : {"canvas getjson", "vw get", "scene get", "vscene getjson",
                                     "wscene getjson", "wscene2 getjson", "mscene getjson"})
        {
            strState += RunCmd(pszQuery).strRsp + "\n";
        }
        Json::Value objScenes;
        WriteScenesJson(objScenes);
        strState += Json::FastWriter().write(objScenes);
        for (const auto& stPair : m_mapDev)
        {
            const CDevice* pDevice = FindDevice(stPair.second);
            strState += stPair.first + " " + pDevice->GetTxName() + "|" + pDevice->GetVideoTxName() + "|" +
                        pDevice->GetAliasName() + "|" + pDevice->GetAudioMode() + "|" +
                        pDevice->GetAudioTxName() + "|" + std::to_string(pDevice->GetWallPos().GetN()) + "|" +
                        std::to_string(pDevice->GetCRenable()) + "\n";
        }
        return strState;
    }
};

// One command of each kind that plans a text: planning it changes nothing, and process then sends
// that text.
TEST_F(PlannedTextTest, EachKindPlansWhatItSendsAndChangesNothingWhilePlanning)
{
    const char* const apszCmds[] = {
        "canvas active C L",
        "canvas changetx C M {TX2}",
        "canvas window changetx C L w {TX2}",
        "scene active S",
        "scene connect S {TX2} {TX}",
        "vscene active V O",
        "vscene changetx V L {TX2}",
        "vscene screen changetx V O SC {TX2}",
        "vscene rx changetx V L 0 1 {TX2}",
        "vscene window open V O SC w9 0 0 960 540 {TX}",
        "vscene window changetx V O SC w9 {TX2}",
        "wscene vscreen open W1 w5 960 0 1920 1080 {TX2}",
        "wscene vscreen changeall W1 {TX2}",
        "wscene vscreen close W1 w1",
        "wscene2 window open W2 w5 1 0 1 1 {TX2}",
        "wscene2 window connect W2 w1 {TX2}",
        "mscene active {MRX} a",
        "mscene change {MRX} a 1 {TX2}",
        "mscene changeall {MRX} a {TX2}",
        "config set device alias {CHIP} hall",
        "config set device cec notify on {RXA} {RXB}",
        "config set device reboot {RXA} {TX}",
        "config set device sinkpower on {RXA}",
    };
    for (const char* pszCmd : apszCmds)
    {
        const std::string strCmd = D(pszCmd);
        const std::string strBefore = State();
        RecordingSink objSink("batch", nullptr);
        std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(strCmd, &objSink));
        pHandler->SplitWords();
        pHandler->Preprocess();
        const std::string strPlanned = pHandler->PlannedLegacyText();
        EXPECT_NE("", strPlanned) << strCmd;
        EXPECT_EQ(strPlanned, pHandler->PlannedLegacyText()) << strCmd;
        EXPECT_EQ(strBefore, State()) << strCmd;
        T_RspMsg stRsp;
        pHandler->process(stRsp);
        EXPECT_EQ(strPlanned, JoinedSends(objSink.m_vecCmds)) << strCmd;
        for (const char* pszRefusal : {"unknown command", "fail", "does not exist"})
        {
            EXPECT_EQ(std::string::npos, stRsp.strRsp.find(pszRefusal)) << strCmd << ": " << stRsp.strRsp;
        }
    }
}
} // namespace
