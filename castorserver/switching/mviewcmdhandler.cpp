// Handler of the "mview" commands and the building of the multiview device commands.
#include "mviewcmdhandler.h"

#include "device.h"
#include "devicenames.h"
#include "deviceproperties.h"
#include "kxlog.h"
#include "device_matrix.h"
#include "mscenelayout.h"
#include "prescene.h"
#include "stringsplitter.h"

namespace
{
// Appended to the echo of every set answer; the get paths do not use them.
const char* const s_pszSuccess = " success";
const char* const s_pszFailure = " failure";

// A receiver that can show a multiview layout now.
bool IsUsableMviewRx(const CDevice* i_pDevice)
{
    // Online, and either a name IsMrxName accepts or a wall plate; this test gates every send and
    // PlannedLegacyText.
    return i_pDevice->IsOnline() && (IsMrxName(i_pDevice->GetDevName()) || i_pDevice->IsWallPlate());
}

enum E_Action
{
    kActionSetAudio,
    kActionSetLayout,
    kActionGetAudio,
    kActionGetLayout,
};

// One row of the dispatch table: word 1 (and word 2) and the word count the row needs (more than
// nMinWords, which is at least the index of its last word).
struct T_MviewRow
{
    const char* pszVerb;
    const char* pszWord2;
    size_t nMinWords;
    E_Action eAction;
};

// Tested in this order; the first row that matches is carried out.
const T_MviewRow s_aRows[] = {
    {"set", "audio", 3, kActionSetAudio},
    {"set", nullptr, 1, kActionSetLayout},
    {"get", "audio", 2, kActionGetAudio},
    {"get", nullptr, 1, kActionGetLayout},
};

// The first row the words match; null for none.
const T_MviewRow* MatchRow(const std::vector<std::string>& i_vecWords)
{
    size_t nWords = i_vecWords.size();
    // Fewer than two words leave no verb to compare.
    if (nWords <= 1)
    {
        return nullptr;
    }
    // For example, "mview set audio RX1 mix" (five words) takes the audio row, while "mview set
    // audio" (three words) fails it and falls through to the layout row.
    for (const T_MviewRow& stRow : s_aRows)
    {
        if (nWords > stRow.nMinWords && i_vecWords[1] == stRow.pszVerb &&
            (stRow.pszWord2 == nullptr || i_vecWords[2] == stRow.pszWord2))
        {
            return &stRow;
        }
    }
    return nullptr;
}

// The texts of a layout command, and the layout the receiver records.
struct T_MviewLayout
{
    // The receiver named by word 2; never null once PlanMviewLayout returns true.
    CDevice* pRx = nullptr;
    // The "multiview set <rx> <src>:<index>[:...]" text for the devices, with device names
    // throughout.
    std::string strSources;
    std::string strMode;
    // The echo of the typed words, used for the reply.
    std::string strEcho;
    std::string strDisplayEcho;
    // Source names with their position parts, blank-separated; this is what SetTxName records.
    std::string strSourceList;
    // 3 for overlay; 4 for tile or when there is no mode word. Passed to SetTxName.
    SInt32 s32Status = 4;
};

// Works the texts out; changes nothing. False when the command has fewer than four words or its third
// word names no device.
bool PlanMviewLayout(const std::string& i_strCmd, T_MviewLayout& o_stLayout)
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
    o_stLayout.pRx = pRx;
    std::string strRxName = pRx->GetDevName();
    o_stLayout.strSources = "multiview set " + strRxName;
    o_stLayout.strMode = "multiview set " + strRxName + " mode ";
    o_stLayout.strEcho = "mview set " + vecWords[2] + " ";
    o_stLayout.strDisplayEcho = "mview set " + pRx->GetDisplayName() + " ";
    // Word 3 is either the mode or, when it is neither "overlay" nor "tile", the first source; the
    // mode then defaults to tile.
    size_t nFirstSource = 3;
    if (vecWords[3] == "overlay" || vecWords[3] == "tile")
    {
        o_stLayout.strMode += vecWords[3];
        o_stLayout.strEcho += vecWords[3];
        o_stLayout.strDisplayEcho += vecWords[3];
        nFirstSource = 4;
    }
    else
    {
        o_stLayout.strMode += "tile";
    }
    o_stLayout.s32Status = vecWords[3] == "overlay" ? 3 : 4;
    // For example, "mview set RX1 overlay TX1:0:0:960:540" gives sources "multiview set <RX1
    // device name> <TX1 device name>:<stream index>:0:0:960:540" and the source list "<TX1 device
    // name>:0:0:960:540".
    for (size_t i = nFirstSource; i < vecWords.size(); ++i)
    {
        o_stLayout.strSources += " ";
        o_stLayout.strEcho += " ";
        o_stLayout.strDisplayEcho += " ";
        if (!o_stLayout.strSourceList.empty())
        {
            o_stLayout.strSourceList += " ";
        }
        std::vector<std::string> vecParts = CStringSplitter::Words(vecWords[i], ":");
        std::string strFirst = vecParts.empty() ? std::string() : vecParts[0];
        CDevice* pSource = FindDevice(strFirst);
        // An unknown source is sent and recorded as "NULL" and shown as typed, so one bad name
        // does not fail the layout.
        std::string strName = pSource != nullptr ? pSource->GetDevName() : "NULL";
        std::string strShown = pSource != nullptr ? pSource->GetDisplayName() : strFirst;
        std::string strRest;
        for (size_t p = 1; p < vecParts.size(); ++p)
        {
            strRest += ":" + vecParts[p];
        }
        // The stream index from GetTxStreamIndex goes between the name and the position parts, and
        // only in the sent text.
        o_stLayout.strSources += strName + ":" + GetTxStreamIndex(pSource) + strRest;
        o_stLayout.strEcho += vecWords[i];
        o_stLayout.strDisplayEcho += strShown + strRest;
        o_stLayout.strSourceList += strName + strRest;
    }
    return true;
}

// The "multiview set <rx> audio ..." text of an audio command for a receiver that can show it now;
// empty for any other. Changes nothing.
std::string MviewAudioText(const std::vector<std::string>& i_vecWords, CDevice*& o_pRx,
                           std::string& o_strArgs)
{
    // Callers ensure word 3 exists. Words 4 onward, joined by single blanks, are the audio
    // arguments.
    size_t nWords = i_vecWords.size();
    o_pRx = FindDevice(i_vecWords[3]);
    // o_pRx stays set for a receiver that is found but not usable, so callers can tell an unknown
    // receiver from one that cannot show audio now.
    if (o_pRx == nullptr || !IsUsableMviewRx(o_pRx))
    {
        return std::string();
    }
    for (size_t i = 4; i < nWords; ++i)
    {
        o_strArgs += (i > 4 ? " " : "") + i_vecWords[i];
    }
    std::string strCmd;
    // The receiver builds the command text; its refusal gives an empty text.
    return o_pRx->MviewAudioText(o_strArgs, strCmd) ? strCmd : std::string();
}
} // namespace

// Result 2 and the unknown-command reply are preset. The get rows keep the reply their function
// wrote unless that function returns false.
void CMviewCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CMviewCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.u32Result = 2;
    io_stRspMsg.strRsp = kUnknownCmdRsp;
    const T_MviewRow* pRow = MatchRow(m_vecWords);
    if (pRow == nullptr)
    {
        return;
    }
    switch (pRow->eAction)
    {
    case kActionSetAudio:
        SetAudio(io_stRspMsg);
        break;
    case kActionSetLayout:
        SetLayout(io_stRspMsg);
        break;
    case kActionGetAudio:
        if (!GetMviewAudioInfo(m_strCmd, io_stRspMsg.strRsp, io_stRspMsg.strMsg))
        {
            io_stRspMsg.strRsp = kUnknownCmdRsp;
        }
        break;
    case kActionGetLayout:
        if (!GetMviewInfo(m_strCmd, io_stRspMsg.strRsp, io_stRspMsg.strMsg))
        {
            io_stRspMsg.strRsp = kUnknownCmdRsp;
        }
        break;
    }
}

// Works as the set handlers would but changes no record: it uses PlanMviewLayout rather than
// BuildMviewCommands. The get rows give an empty text.
std::string CMviewCmdHandler::PlannedLegacyText()
{
    const T_MviewRow* pRow = MatchRow(m_vecWords);
    if (pRow == nullptr)
    {
        return std::string();
    }
    if (pRow->eAction == kActionSetAudio)
    {
        size_t nWords = m_vecWords.size();
        // Audio needs a fifth word, and a sixth after "separate": "mview set audio RX1 separate"
        // is refused. SetAudio makes the same test.
        if (nWords <= 4 || (m_vecWords[4] == "separate" && nWords <= 5))
        {
            return std::string();
        }
        CDevice* pRx = nullptr;
        std::string strArgs;
        return MviewAudioText(m_vecWords, pRx, strArgs);
    }
    T_MviewLayout stLayout;
    if (pRow->eAction != kActionSetLayout || !PlanMviewLayout(m_strCmd, stLayout) ||
        !IsUsableMviewRx(stLayout.pRx))
    {
        return std::string();
    }
    // Sources and mode travel as one ";"-joined command, sources first.
    return stLayout.strSources + ";" + stLayout.strMode;
}

void CMviewCmdHandler::SetLayout(T_RspMsg& io_stRspMsg)
{
    // A bare "mview set" leaves the unknown-command reply.
    if (m_vecWords.size() <= 2)
    {
        return;
    }
    std::string strSources;
    std::string strMode;
    std::string strEcho;
    std::string strDisplayEcho;
    CDevice* pRx = FindDevice(m_vecWords[2]);
    // An unknown receiver or a short command answers with the typed command plus " failure", and
    // no display names.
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
    // Sent in mode 0, so the router splits the two parts by device family. Its answer is only
    // logged, and the reply says success whatever it was.
    std::string strCmd = strSources + ";" + strMode;
    LogDevicePathAnswer("CMviewCmdHandler", ExeCommand(strCmd, 0, 1), strCmd);
    io_stRspMsg.strRsp = strEcho + s_pszSuccess;
    io_stRspMsg.strMsg = strDisplayEcho + s_pszSuccess;
    m_bCfgChanged = 1;
}

// There are three failure replies. An unknown receiver gives no strMsg. A receiver that cannot
// show audio now gives strMsg with display names from word 3. The third is a refusal by
// SetMviewAudio.
void CMviewCmdHandler::SetAudio(T_RspMsg& io_stRspMsg)
{
    size_t nWords = m_vecWords.size();
    if (nWords <= 4 || (m_vecWords[4] == "separate" && nWords <= 5))
    {
        return;
    }
    CDevice* pRx = nullptr;
    std::string strArgs;
    std::string strCmd = MviewAudioText(m_vecWords, pRx, strArgs);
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
    // strCmd as it stands after this call is what goes to the devices, and only when SetMviewAudio
    // returns true.
    if (!pRx->SetMviewAudio(strArgs, strCmd))
    {
        io_stRspMsg.strRsp = m_strCmd + s_pszFailure;
        return;
    }
    LogDevicePathAnswer("CMviewCmdHandler", ExeCommand(strCmd, 0, 1), strCmd);
    io_stRspMsg.strRsp = m_strCmd + s_pszSuccess;
    io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 3, -1) + s_pszSuccess;
    m_bCfgChanged = 1;
}

// Unlike PlanMviewLayout alone, this records the source list and status on the receiver through
// SetTxName, before any check that the receiver is usable.
bool BuildMviewCommands(const std::string& i_strCmd, std::string& o_strSources, std::string& o_strMode,
                        std::string& o_strEcho, std::string& o_strDisplayEcho)
{
    T_MviewLayout stLayout;
    if (!PlanMviewLayout(i_strCmd, stLayout))
    {
        return false;
    }
    o_strSources = stLayout.strSources;
    o_strMode = stLayout.strMode;
    o_strEcho = stLayout.strEcho;
    o_strDisplayEcho = stLayout.strDisplayEcho;
    // pRx is non-null here because PlanMviewLayout returned true.
    stLayout.pRx->SetTxName(stLayout.strSourceList, stLayout.s32Status);
    return true;
}
