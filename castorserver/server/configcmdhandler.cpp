// Handler of the "config" commands: word handling, the set/get dispatch and the get rows.
// So far only "config get devicelist" is carried out; the remaining set and get rows are added with
// the rest of the config commands and, until then, answer as the handler base does.
#include "configcmdhandler.h"

#include "devicelist.h"
#include "devicenames.h"
#include "kxlog.h"

namespace
{
enum E_GetAction
{
    kGetNotBuilt, // answered by the handler base until the row is built
    kGetDeviceList,
};

enum E_WordCount
{
    kCountAny,
    kCountExact,
    kCountAtLeast,
};

// One row of the get dispatch: word 2 (and word 3) and the word count the row needs.
struct T_GetRow
{
    const char* pszWord2;
    const char* pszWord3;
    E_WordCount eCount;
    size_t nWords;
    E_GetAction eAction;
};

// Tested in this order; the first row that matches is carried out.
const T_GetRow s_aGetRows[] = {
    {"version", nullptr, kCountAny, 0, kGetNotBuilt},
    {"devicelist", nullptr, kCountExact, 3, kGetDeviceList},
    {"truename_replacement", nullptr, kCountExact, 3, kGetNotBuilt},
    {"ipsetting", nullptr, kCountExact, 3, kGetNotBuilt},
    {"ipsetting2", nullptr, kCountExact, 3, kGetNotBuilt},
    {"name", nullptr, kCountExact, 3, kGetNotBuilt},
    {"name", nullptr, kCountExact, 4, kGetNotBuilt},
    {"devicejsonstring", nullptr, kCountExact, 3, kGetNotBuilt},
    {"scenejsonstring", nullptr, kCountExact, 3, kGetNotBuilt},
    {"areajsonstring", nullptr, kCountExact, 3, kGetNotBuilt},
    {"device", "info", kCountAtLeast, 4, kGetNotBuilt},
    {"userSceneNote", nullptr, kCountExact, 3, kGetNotBuilt},
    {"userList", nullptr, kCountExact, 3, kGetNotBuilt},
    {"htmlLog", nullptr, kCountExact, 3, kGetNotBuilt},
    {"device", "status", kCountAtLeast, 4, kGetNotBuilt},
    {"telnet", "alias", kCountExact, 4, kGetNotBuilt},
    {"rs-232", "alias", kCountExact, 4, kGetNotBuilt},
    {"system", "sshservice", kCountExact, 4, kGetNotBuilt},
    {"system", "workmode", kCountExact, 4, kGetNotBuilt},
    {"system", "info", kCountExact, 4, kGetNotBuilt},
};

bool CountMatches(E_WordCount i_eCount, size_t i_nNeed, size_t i_nWords)
{
    switch (i_eCount)
    {
    case kCountExact:
        return i_nWords == i_nNeed;
    case kCountAtLeast:
        return i_nWords >= i_nNeed;
    case kCountAny:
        break;
    }
    return true;
}

// A word the command does not have never matches.
bool WordIs(const std::vector<std::string>& i_vecWords, size_t i_nIndex, const char* i_pszWord)
{
    return i_nIndex < i_vecWords.size() && i_vecWords[i_nIndex] == i_pszWord;
}

bool Matches(const T_GetRow& i_stRow, const std::vector<std::string>& i_vecWords)
{
    if (!CountMatches(i_stRow.eCount, i_stRow.nWords, i_vecWords.size()))
    {
        return false;
    }
    if (!WordIs(i_vecWords, 2, i_stRow.pszWord2))
    {
        return false;
    }
    return i_stRow.pszWord3 == nullptr || WordIs(i_vecWords, 3, i_stRow.pszWord3);
}
} // namespace

void CConfigCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CConfigCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.u32Result = 2;
    if (m_vecWords.size() <= 2)
    {
        io_stRspMsg.strRsp = kUnknownCmdRsp;
        return;
    }
    if (m_vecWords[1] == "set")
    {
        ProcessSet(io_stRspMsg);
        return;
    }
    if (m_vecWords[1] == "get")
    {
        ProcessGet(io_stRspMsg);
        return;
    }
    io_stRspMsg.strRsp = kUnknownCmdRsp;
}

void CConfigCmdHandler::ProcessSet(T_RspMsg& io_stRspMsg)
{
    CCmdHandler::process(io_stRspMsg);
}

void CConfigCmdHandler::ProcessGet(T_RspMsg& io_stRspMsg)
{
    for (const T_GetRow& stRow : s_aGetRows)
    {
        if (!Matches(stRow, m_vecWords))
        {
            continue;
        }
        switch (stRow.eAction)
        {
        case kGetDeviceList:
            GetDeviceList(io_stRspMsg);
            break;
        case kGetNotBuilt:
            CCmdHandler::process(io_stRspMsg);
            break;
        }
        return;
    }
    io_stRspMsg.strRsp = kUnknownCmdRsp;
}

void CConfigCmdHandler::GetDeviceList(T_RspMsg& io_stRspMsg)
{
    std::string strList = GetDeviceListText();
    io_stRspMsg.strRsp = ReplaceTrueNames(strList);
    io_stRspMsg.strMsg = ToDisplayDeviceList(strList);
    LOG_INFO("True name:[%s]", io_stRspMsg.strRsp.c_str());
    LOG_INFO("Alias name:[%s]", io_stRspMsg.strMsg.c_str());
}
