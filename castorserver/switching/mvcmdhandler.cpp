// Handler of the "mv" commands and the naming of sources in the "mv get" answer.
#include "mvcmdhandler.h"

#include "device.h"
#include "devicenames.h"
#include "kxlog.h"
#include "stringsplitter.h"
#include "textutils.h"

namespace
{
// A word longer than this ends in the 12 MAC digits of a source.
const size_t kMacWordLen = 11;

// Joins words with single blanks and puts no blank before the first word.
void AppendWord(std::string& io_strLine, const std::string& i_strWord)
{
    if (!io_strLine.empty())
    {
        io_strLine += " ";
    }
    io_strLine += i_strWord;
}

enum E_Action
{
    kActionSet,
    kActionGet,
};

// One row of the dispatch table: word 1 and the word count the row needs (more than nMinWords).
struct T_MvRow
{
    const char* pszVerb;
    size_t nMinWords;
    E_Action eAction;
};

// A row needs more than nMinWords words: "mv set" needs a third word, while "mv get" may stand
// alone.
const T_MvRow s_aRows[] = {
    {"set", 2, kActionSet},
    {"get", 1, kActionGet},
};

// The row of the verb when the command has the words it needs; null otherwise.
const T_MvRow* MatchRow(const std::vector<std::string>& i_vecWords)
{
    for (const T_MvRow& stRow : s_aRows)
    {
        // The first row whose verb matches decides; too few words then give null without trying
        // later rows.
        if (i_vecWords.size() > 1 && i_vecWords[1] == stRow.pszVerb)
        {
            return i_vecWords.size() > stRow.nMinWords ? &stRow : nullptr;
        }
    }
    return nullptr;
}
} // namespace

// Result 2 and the unknown-command reply are preset, so an unmatched or short command keeps them.
void CMVCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CMVCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.u32Result = 2;
    io_stRspMsg.strRsp = kUnknownCmdRsp;
    const T_MvRow* pRow = MatchRow(m_vecWords);
    if (pRow == nullptr)
    {
        return;
    }
    switch (pRow->eAction)
    {
    case kActionSet:
        Set(io_stRspMsg);
        break;
    case kActionGet:
        // The get command goes out as typed in mode 0, and ParseMvInfo renames the sources in its
        // answer.
        io_stRspMsg.strRsp = ParseMvInfo(ExeCommand(PlannedLegacyText(), 0, 1), io_stRspMsg.strMsg);
        break;
    }
}

std::string CMVCmdHandler::PlannedLegacyText()
{
    const T_MvRow* pRow = MatchRow(m_vecWords);
    if (pRow == nullptr)
    {
        return std::string();
    }
    // For set, ToDevNames is applied from word 2, past "mv set"; for get, the command is returned
    // unchanged.
    return pRow->eAction == kActionSet ? ToDevNames(m_strCmd, 2, -1) : m_strCmd;
}

// The device answer is only logged. The reply is the command from word 2 on, whatever the devices
// said.
void CMVCmdHandler::Set(T_RspMsg& io_stRspMsg)
{
    std::string strAnswer = ExeCommand(PlannedLegacyText(), 0, 1);
    LogDevicePathAnswer("CMVCmdHandler", strAnswer, m_strCmd);
    CStringSplitter objWords(m_strCmd);
    objWords.Split(" ", 0);
    io_stRspMsg.strRsp = objWords.Join(2);
}

std::string ParseMvInfo(const std::string& i_strAnswer, std::string& o_strMsg)
{
    std::string strResult;
    o_strMsg.clear();
    // CR LF becomes LF first, so no CR stays on the last word of a line.
    std::vector<std::string> vecLines = CStringSplitter::Words(ReplaceAll(i_strAnswer, "\r\n", "\n"), "\n");
    for (size_t l = 0; l < vecLines.size(); ++l)
    {
        if (l == 0)
        {
            strResult += vecLines[0] + "\r\n";
            o_strMsg += vecLines[0] + "\r\n";
            continue;
        }
        std::string strReply;
        std::string strShown;
        std::vector<std::string> vecWords = CStringSplitter::Words(ReplaceAll(vecLines[l], ";", " "), " ");
        for (size_t w = 0; w < vecWords.size(); ++w)
        {
            const std::string& strWord = vecWords[w];
            if (w == 0)
            {
                CDevice* pRx = FindDevice(strWord);
                AppendWord(strReply, strWord);
                AppendWord(strShown, pRx != nullptr ? pRx->GetDisplayName() : strWord);
                continue;
            }
            CDevice* pSource = nullptr;
            // A word of at least 12 characters is looked up by its last 12 as a MAC. For example,
            // a 15-character word uses characters 3 to 14, while an 11-character word keeps its
            // text.
            if (strWord.size() > kMacWordLen)
            {
                std::string strMac = strWord.substr(strWord.size() - 12);
                LOG_INFO("CMVCmdHandler strMac is:[%s]", strMac.c_str());
                pSource = FindDeviceByMac(strMac);
            }
            // A source that is not found keeps its word in both outputs.
            AppendWord(strReply, pSource != nullptr ? pSource->GetTrueName() : strWord);
            AppendWord(strShown, pSource != nullptr ? pSource->GetDisplayName() : strWord);
        }
        strResult += strReply + "\r\n";
        o_strMsg += strShown + "\r\n";
    }
    return strResult;
}
