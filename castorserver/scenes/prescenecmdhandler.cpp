// Handler of the "prescene" command: set name, source and autoapply, get and apply of the three preset
// scenes.
#include "prescenecmdhandler.h"

#include "device.h"
#include "kxlog.h"
#include "prescene.h"
#include "switchplan.h"
#include "videowall.h"

namespace
{
const char* const kSuccess = " success";

bool IsPreSceneNumber(SInt32 i_s32Number)
{
    return i_s32Number >= 1 && i_s32Number <= kPreSceneCount;
}
} // namespace

void CPreSceneCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CPreSceneCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    // The response starts as the unknown-command text. Result 2 means only the command word was
    // given. Otherwise the result is 1, and only ProcessGet sets 0, so set and apply keep 1 even
    // on success.
    io_stRspMsg.strRsp = kUnknownCmdRsp;
    const size_t uCount = m_vecWords.size();
    if (uCount <= 1)
    {
        io_stRspMsg.u32Result = 2;
        return;
    }
    io_stRspMsg.u32Result = 1;
    const std::string& strSub = m_vecWords[1];
    // The list stores and sends nothing: a word of any bytes is a number it does not find.
    if (strSub == "get")
    {
        ProcessGet(io_stRspMsg);
        return;
    }
    // Set and apply need text that IsPlainWallCmdText accepts; otherwise the unknown response with
    // result 1 stands.
    if (!IsPlainWallCmdText(m_strCmd))
    {
        return;
    }
    if (strSub == "set" && (uCount == 5 || uCount == 6))
    {
        const std::string& strWhat = m_vecWords[2];
        // The word count selects the form: five words for name and autoapply, six for source, for
        // example "prescene set source 2 rx1 tx1".
        const bool bName = uCount == 5 && strWhat == "name";
        const bool bSource = uCount == 6 && strWhat == "source";
        const bool bAutoApply = uCount == 5 && strWhat == "autoapply";
        if (!bName && !bSource && !bAutoApply)
        {
            return;
        }
        // Only "true" or "false" is accepted; any other word leaves the unknown response.
        if (bAutoApply && m_vecWords[4] != "true" && m_vecWords[4] != "false")
        {
            return;
        }
        SInt32 s32Number = ParseCmdNumber(m_vecWords[3]);
        // For a number outside 1 to 3, the outcome quotes the word exactly as given.
        std::string strOutcome = m_vecWords[3] + " does not exist";
        if (IsPreSceneNumber(s32Number))
        {
            strOutcome = kSuccess;
            if (bName)
            {
                SetPreSceneName(s32Number, m_vecWords[4]);
            }
            else if (bAutoApply)
            {
                SetPreSceneAutoApply(s32Number, m_vecWords[4] == "true");
            }
            else
            {
                strOutcome = SetSource(s32Number);
            }
        }
        io_stRspMsg.strRsp = m_strCmd + " : " + strOutcome;
    }
    else if (strSub == "apply" && uCount == 3)
    {
        SInt32 s32Number = ParseCmdNumber(m_vecWords[2]);
        if (!IsPreSceneNumber(s32Number))
        {
            io_stRspMsg.strRsp = m_strCmd + " : " + m_vecWords[2] + " does not exist";
            return;
        }
        // The response is success whether or not SendPlanText reports true; m_bCfgChanged is set
        // only when it does.
        if (SendPlanText(*this, BuildPreSceneText(s32Number)))
        {
            m_bCfgChanged = 1;
        }
        io_stRspMsg.strRsp = m_strCmd + " : success";
    }
}

void CPreSceneCmdHandler::ProcessGet(T_RspMsg& io_stRspMsg)
{
    const size_t uCount = m_vecWords.size();
    io_stRspMsg.u32Result = 0;
    io_stRspMsg.strRsp = "prescene info:\r\n";
    // A bare get returns all three plans. Otherwise the listed numbers are returned in the given
    // order, with invalid ones dropped and duplicates kept. With no valid number, only the header
    // line is returned, still with result 0.
    if (uCount == 2)
    {
        io_stRspMsg.strRsp += GetPreScenesJson();
        return;
    }
    std::vector<SInt32> vecNumbers;
    for (size_t i = 2; i < uCount; ++i)
    {
        SInt32 s32Number = ParseCmdNumber(m_vecWords[i]);
        if (IsPreSceneNumber(s32Number))
        {
            vecNumbers.push_back(s32Number);
        }
    }
    if (!vecNumbers.empty())
    {
        io_stRspMsg.strRsp += GetPreScenesJson(vecNumbers);
    }
}

std::string CPreSceneCmdHandler::PlannedLegacyText()
{
    // This accepts only what process accepts as an apply, and returns an empty text for anything
    // else.
    if (m_vecWords.size() != 3 || m_vecWords[1] != "apply" || !IsPlainWallCmdText(m_strCmd))
    {
        return std::string();
    }
    SInt32 s32Number = ParseCmdNumber(m_vecWords[2]);
    return IsPreSceneNumber(s32Number) ? PlanTextToSend(BuildPreSceneText(s32Number)) : std::string();
}

std::string CPreSceneCmdHandler::SetSource(SInt32 i_s32Number)
{
    const std::string& strRx = m_vecWords[4];
    const std::string& strTx = m_vecWords[5];
    // An unknown transmitter is allowed and stored as "null"; only a known device that is not a
    // transmitter is refused.
    CDevice* pTx = FindDevice(strTx);
    if (pTx != nullptr && !pTx->IsTransmitter())
    {
        return strTx + " is not transmitter";
    }
    // "ALLRXS" gives the source to every entry already in the plan and adds none, so an empty true
    // name is passed.
    const bool bAll = strRx == "ALLRXS";
    CDevice* pRx = bAll ? nullptr : FindDevice(strRx);
    if (!bAll && (pRx == nullptr || !pRx->IsReceiver()))
    {
        return strRx + " is not receiver";
    }
    SetPreSceneSource(i_s32Number, pRx != nullptr ? pRx->GetTrueName() : std::string(), bAll,
                      pTx != nullptr ? pTx->GetTrueName() : std::string("null"));
    return kSuccess;
}
