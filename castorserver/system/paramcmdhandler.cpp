// Parameter store (one CTextParser over param.properties, at most 1001 entries) and the "param" set,
// get, delete and clear commands.
#include "paramcmdhandler.h"

#include "OSMutex.h"
#include "filewritetimer.h"
#include "kxlog.h"
#include "textparser.h"

namespace
{
// A set is refused only once the count is above 1000, so a store holding exactly 1000 entries
// still takes one more key, which gives at most 1001 entries.
const int kMaxEntries = 1000; // a set is refused above this many entries

OSMutex s_mtxParams;

CTextParser& ParamStore()
{
    // Created on the first call and never deleted, so the store stays usable for the life of the
    // process.
    static CTextParser* s_pStore = new CTextParser();
    return *s_pStore;
}

// Written at once; a write the file system refuses is kept and tried again by the delayed file writer
// (under s_mtxParams, so two saves never overlap).
void SaveParams()
{
    const std::string& strPath = ParamStore().GetPath();
    // With no path known, the change stays in memory only and an error is logged instead.
    if (strPath.empty())
    {
        LOG_ERROR("param store not saved");
        return;
    }
    CFileWriteTimer::WriteNow(strPath, ParamStore().Text());
}
} // namespace

void InitParamStore(const std::string& i_strPath)
{
    OSMutexLocker objLock(&s_mtxParams);
    // A failed parse is only logged, and later sets still work on whatever the store then holds.
    if (!ParamStore().Parse(i_strPath))
    {
        LOG_INFO("InitParamStore [%s]: no parameters stored", i_strPath.c_str());
    }
}

bool IsValidParamText(const std::string& i_strText)
{
    // For example "a=b", "a b" and "" are refused, while "a.b" is accepted.
    return !i_strText.empty() && i_strText.find_first_of(" =\r\n") == std::string::npos;
}

bool SetParam(const std::string& i_strKey, const std::string& i_strValue)
{
    if (!IsValidParamText(i_strKey) || !IsValidParamText(i_strValue))
    {
        return false;
    }
    OSMutexLocker objLock(&s_mtxParams);
    // The texts are checked before the lock is taken, so an invalid text is refused without
    // waiting for the store.
    if (ParamStore().Count() > kMaxEntries)
    {
        return false;
    }
    ParamStore().Set(i_strKey, i_strValue);
    SaveParams();
    return true;
}

bool GetParam(const std::string& i_strKey, std::string& o_strValue)
{
    OSMutexLocker objLock(&s_mtxParams);
    if (!ParamStore().Has(i_strKey))
    {
        return false;
    }
    o_strValue = ParamStore().Get(i_strKey);
    return true;
}

bool DeleteParam(const std::string& i_strKey)
{
    OSMutexLocker objLock(&s_mtxParams);
    // A key that is not stored still counts as deleted, and the file is rewritten anyway.
    ParamStore().Remove(i_strKey);
    SaveParams();
    return true;
}

bool ClearParams()
{
    OSMutexLocker objLock(&s_mtxParams);
    ParamStore().Clear();
    SaveParams();
    return true;
}

void CParamCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CParamCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    // Any other operation or word count keeps this reply; "param set a" (three words) or a set
    // with an invalid text ends here, not in " fail".
    io_stRspMsg.u32Result = 2;
    io_stRspMsg.strRsp = "unknown command";
    const size_t nWords = m_vecWords.size();
    const std::string strOp = nWords > 1 ? m_vecWords[1] : std::string();
    if (strOp == "set" && nWords == 4 && IsValidParamText(m_vecWords[2]) && IsValidParamText(m_vecWords[3]))
    {
        io_stRspMsg.strRsp = m_strCmd + (SetParam(m_vecWords[2], m_vecWords[3]) ? " success" : " fail");
    }
    else if (strOp == "get" && nWords > 2)
    {
        std::string strRsp = "param info:\r\n";
        for (size_t i = 2; i < nWords; ++i)
        {
            std::string strValue;
            // Keys that are missing or have an empty value are left out, so the reply may be only
            // the header line.
            if (GetParam(m_vecWords[i], strValue) && !strValue.empty())
            {
                strRsp += m_vecWords[i] + " " + strValue + "\r\n";
            }
        }
        io_stRspMsg.strRsp = strRsp;
    }
    else if (strOp == "delete" && nWords > 2)
    {
        std::string strRsp = "delete param:";
        for (size_t i = 2; i < nWords; ++i)
        {
            // Each key is deleted on its own, so the file is written once for every key named.
            DeleteParam(m_vecWords[i]);
            strRsp += " " + m_vecWords[i];
        }
        io_stRspMsg.strRsp = strRsp;
    }
    else if (strOp == "clear" && nWords == 2)
    {
        ClearParams();
        io_stRspMsg.strRsp = "param clear";
    }
}
