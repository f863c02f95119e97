// Handler of the "preset" command: save, clear, get and apply of the matrix presets.
#include "presetcmdhandler.h"

#include "kxlog.h"
#include "preset.h"
#include "switchplan.h"
#include "videowall.h"

// Only get sets u32Result to 0. An accepted save, clear or apply leaves it at 1 and signals
// acceptance by echoing the command in strRsp, while every refusal keeps kUnknownCmdRsp.
void CPreSetCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CPreSetCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.strRsp = kUnknownCmdRsp;
    if (m_vecWords.size() <= 1)
    {
        io_stRspMsg.u32Result = 2;
        return;
    }
    io_stRspMsg.u32Result = 1;
    const std::string& strSub = m_vecWords[1];
    // The list stores and sends nothing: a word of any bytes is a number it does not find.
    if (strSub == "get")
    {
        // The reply carries the report in name form 2, and the message carries it in name form 1.
        io_stRspMsg.strRsp = GetPresetInfo(m_strCmd, 2);
        io_stRspMsg.strMsg = GetPresetInfo(m_strCmd, 1);
        io_stRspMsg.u32Result = 0;
        return;
    }
    // get is handled above this check, so only save, clear and apply must pass IsPlainWallCmdText.
    if (!IsPlainWallCmdText(m_strCmd))
    {
        return;
    }
    if (m_vecWords.size() != 3)
    {
        return;
    }
    SInt32 s32Number = ParseCmdNumber(m_vecWords[2]);
    // The number is checked before the subcommand is matched, so an unknown subcommand with a
    // valid number reaches the final else.
    if (s32Number < kFirstPreset || s32Number > kLastPreset)
    {
        return;
    }
    if (strSub == "save")
    {
        SavePreset(s32Number);
    }
    else if (strSub == "clear")
    {
        ClearPreset(s32Number);
    }
    else if (strSub == "apply")
    {
        // For an empty preset, SendPlanText sends nothing and returns false. m_bCfgChanged stays
        // as it was, but the command is still echoed.
        if (SendPlanText(*this, BuildPresetText(s32Number)))
        {
            m_bCfgChanged = 1;
        }
    }
    else
    {
        return;
    }
    io_stRspMsg.strRsp = m_strCmd;
}

// Applies the same word count, subcommand, plain-text and range checks as process, so text is
// returned only where apply would send it.
std::string CPreSetCmdHandler::PlannedLegacyText()
{
    if (m_vecWords.size() != 3 || m_vecWords[1] != "apply" || !IsPlainWallCmdText(m_strCmd))
    {
        return std::string();
    }
    SInt32 s32Number = ParseCmdNumber(m_vecWords[2]);
    if (s32Number < kFirstPreset || s32Number > kLastPreset)
    {
        return std::string();
    }
    return PlanTextToSend(BuildPresetText(s32Number));
}
