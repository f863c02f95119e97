// Handler of the "mview" commands and the building of the multiview device commands.
#include "mviewcmdhandler.h"

#include "device.h"
#include "devicenames.h"
#include "deviceproperties.h"
#include "kxlog.h"
#include "device_matrix.h"
#include "prescene.h"
#include "stringsplitter.h"

namespace
{
const char* const s_pszUnknown = "unknown command";
const char* const s_pszSuccess = " success";
const char* const s_pszFailure = " failure";

// A receiver that can show a multiview layout now.
bool IsUsableMviewRx(const CDevice* i_pDevice)
{
    return i_pDevice->IsOnline() && (IsMrxName(i_pDevice->GetDevName()) || i_pDevice->IsWallPlate());
}

void LogPathAnswer(const std::string& i_strAnswer, const std::string& i_strCmd)
{
    if (!i_strAnswer.empty())
    {
        LOG_WARN("CMviewCmdHandler: device path answered [%s] to [%s]", i_strAnswer.c_str(),
                 i_strCmd.c_str());
    }
}
} // namespace

void CMviewCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CMviewCmdHandler process Msg:[%s]", m_strCmd.c_str());
    io_stRspMsg.u32Result = 2;
    io_stRspMsg.strRsp = s_pszUnknown;
    size_t nWords = m_vecWords.size();
    if (nWords <= 1)
    {
        return;
    }
    const std::string& strVerb = m_vecWords[1];
    if (nWords > 3 && strVerb == "set" && m_vecWords[2] == "audio")
    {
        SetAudio(io_stRspMsg);
    }
    else if (strVerb == "set")
    {
        SetLayout(io_stRspMsg);
    }
    else if (nWords > 2 && strVerb == "get" && m_vecWords[2] == "audio")
    {
        if (!GetMviewAudioInfo(m_strCmd, io_stRspMsg.strRsp, io_stRspMsg.strMsg))
        {
            io_stRspMsg.strRsp = s_pszUnknown;
        }
    }
    else if (strVerb == "get")
    {
        if (!GetMviewInfo(m_strCmd, io_stRspMsg.strRsp, io_stRspMsg.strMsg))
        {
            io_stRspMsg.strRsp = s_pszUnknown;
        }
    }
}

void CMviewCmdHandler::SetLayout(T_RspMsg& io_stRspMsg)
{
    if (m_vecWords.size() <= 2)
    {
        return;
    }
    std::string strSources;
    std::string strMode;
    std::string strEcho;
    std::string strDisplayEcho;
    CDevice* pRx = FindDevice(m_vecWords[2]);
    if (pRx == nullptr || !BuildMviewCommands(m_strCmd, strSources, strMode, strEcho, strDisplayEcho))
    {
        io_stRspMsg.strRsp = m_strCmd + s_pszFailure;
        return;
    }
    // The layout stays on the record even when the receiver cannot show it now.
    if (!IsUsableMviewRx(pRx))
    {
        io_stRspMsg.strRsp = strEcho + s_pszFailure;
        io_stRspMsg.strMsg = strDisplayEcho + s_pszFailure;
        return;
    }
    std::string strCmd = strSources + ";" + strMode;
    LogPathAnswer(ExeCommand(strCmd, 0, 1), strCmd);
    io_stRspMsg.strRsp = strEcho + s_pszSuccess;
    io_stRspMsg.strMsg = strDisplayEcho + s_pszSuccess;
    m_bCfgChanged = 1;
}

void CMviewCmdHandler::SetAudio(T_RspMsg& io_stRspMsg)
{
    size_t nWords = m_vecWords.size();
    if (nWords <= 4 || (m_vecWords[4] == "separate" && nWords <= 5))
    {
        return;
    }
    CDevice* pRx = FindDevice(m_vecWords[3]);
    if (pRx == nullptr)
    {
        io_stRspMsg.strRsp = m_strCmd + s_pszFailure;
        return;
    }
    if (!IsUsableMviewRx(pRx))
    {
        io_stRspMsg.strRsp = m_strCmd + s_pszFailure;
        io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 3, -1) + s_pszFailure;
        return;
    }
    std::string strArgs;
    for (size_t i = 4; i < nWords; ++i)
    {
        strArgs += (i > 4 ? " " : "") + m_vecWords[i];
    }
    std::string strCmd;
    if (!pRx->SetMviewAudio(strArgs, strCmd))
    {
        io_stRspMsg.strRsp = m_strCmd + s_pszFailure;
        return;
    }
    LogPathAnswer(ExeCommand(strCmd, 0, 1), strCmd);
    io_stRspMsg.strRsp = m_strCmd + s_pszSuccess;
    io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 3, -1) + s_pszSuccess;
    m_bCfgChanged = 1;
}

bool BuildMviewCommands(const std::string& i_strCmd, std::string& o_strSources, std::string& o_strMode,
                        std::string& o_strEcho, std::string& o_strDisplayEcho)
{
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    if (vecWords.size() < 4)
    {
        return false;
    }
    CDevice* pRx = FindDevice(vecWords[2]);
    if (pRx == nullptr)
    {
        return false;
    }
    std::string strRxName = pRx->GetDevName();
    o_strSources = "multiview set " + strRxName;
    o_strMode = "multiview set " + strRxName + " mode ";
    o_strEcho = "mview set " + vecWords[2] + " ";
    o_strDisplayEcho = "mview set " + pRx->GetDisplayName() + " ";
    size_t nFirstSource = 3;
    if (vecWords[3] == "overlay" || vecWords[3] == "tile")
    {
        o_strMode += vecWords[3];
        o_strEcho += vecWords[3];
        o_strDisplayEcho += vecWords[3];
        nFirstSource = 4;
    }
    else
    {
        o_strMode += "tile";
    }
    SInt32 s32Status = vecWords[3] == "overlay" ? 3 : 4;
    std::string strSourceList;
    for (size_t i = nFirstSource; i < vecWords.size(); ++i)
    {
        o_strSources += " ";
        o_strEcho += " ";
        o_strDisplayEcho += " ";
        if (!strSourceList.empty())
        {
            strSourceList += " ";
        }
        std::vector<std::string> vecParts = CStringSplitter::Words(vecWords[i], ":");
        std::string strFirst = vecParts.empty() ? std::string() : vecParts[0];
        CDevice* pSource = FindDevice(strFirst);
        std::string strName = pSource != nullptr ? pSource->GetDevName() : "NULL";
        std::string strShown = pSource != nullptr ? pSource->GetDisplayName() : strFirst;
        std::string strRest;
        for (size_t p = 1; p < vecParts.size(); ++p)
        {
            strRest += ":" + vecParts[p];
        }
        o_strSources += strName + ":" + GetTxStreamIndex(pSource) + strRest;
        o_strEcho += vecWords[i];
        o_strDisplayEcho += strShown + strRest;
        strSourceList += strName + strRest;
    }
    pRx->SetTxName(strSourceList, s32Status);
    return true;
}
