// Command handlers of the legacy command channel: model tables, value checks, script queueing, and the
// helpers the handlers share.
#include "process.h"

#include "kxlog.h"
#include "node.h"
#include "stringsplitter.h"
#include "udpworktask.h"

#include <algorithm>
#include <map>

// ---- Model tables ---------------------------------------------------------------------------------

const char* const g_aszMatrixGetModels[] = {
    "NV47", "NV47S",   "RQ38", "RQ31",  "RQ63",   "RQ58", "RQ61", "RQ315", "RQ61S", "NV38",   "RQ387",
    "RQ70", "RQ61N6P", "RV31", "RQ74S", "RQ387S", "RQ44", "RQ47", "RQ55",  "RQ52",  "RQ52N6", nullptr};
// Like the other tables, this one ends in a null entry that stops every scan.
const char* const g_aszVwGetModels[] = {"NV47", "RQ38",  "RQ63", "RQ58",    "RQ61",   "RQ61S",
                                        "NV38", "RQ387", "RQ70", "RQ61N6P", "RV31",   "RQ387S",
                                        "RQ44", "RQ47",  "RQ55", "RQ52",    "RQ52N6", nullptr};
const char* const g_aszMvGetModels[] = {"NV52", "MQ38", nullptr};
const char* const g_aszGetTxModels[] = {"NV44",   "KV38", "SV47",   "TQ31", "TQ38",  "ZV38", "TQ63",
                                        "TQ315",  "TQ44", "TQ70",   "NV31", "TQ70M", "TQ83", "TV31",
                                        "TQ86",   "SV31", "SV38",   "TQ66", "TQ52",  "TQ55", "TQ61",
                                        "TQ527M", "TQ58", "TQ58N6", nullptr};
const char* const g_aszGetRxModels[] = {"NV47", "NV47S", "NV52",   "RQ31",    "RQ38", "RQ63",  "RQ58",
                                        "RQ61", "MQ38",  "RQ61S",  "NV38",    "MQ31", "MQ31M", "WQ31",
                                        "GQ31", "SV31",  "RQ70",   "RQ61N6P", "RV31", "RQ44",  "RQ47",
                                        "RQ55", "RQ52",  "RQ52N6", nullptr};
const char* const g_aszGetZV31Models[] = {"SV44", "KV31", nullptr};
const char* const g_aszGetSV52Models[] = {"SV52", "SV31", "SV38", nullptr};
const char* const g_aszGetTQ74Models[] = {"TQ74", "TQ74S", "TQ74AQX", "TQ74Z", "TQ527Y", nullptr};
const char* const g_aszGetRQ387Models[] = {"RQ387", "RQ387S", nullptr};
const char* const g_aszGetRQ315Models[] = {"RQ315", nullptr};
const char* const g_aszGetRQ74SModels[] = {"RQ74S", nullptr};
const char* const g_aszAstparamModels[] = {"NV31",   "NV38",    "TQ74",  "RQ387",  "TQ74S",
                                           "RQ387S", "TQ74AQX", "TQ74Z", "TQ527Y", nullptr};

// Matching is by substring in table order, so the first row found wins: "RQ387S-01" against
// g_aszVwGetModels gives "RQ38", because that row comes before "RQ387".
const char* MatchModelTable(const char* const* i_ppTable, const std::string& i_strName)
{
    for (const char* const* pp = i_ppTable; *pp != nullptr; ++pp)
    {
        if (i_strName.find(*pp) != std::string::npos)
        {
            return *pp;
        }
    }
    return nullptr;
}

// Also a substring match: "TQ74S-0001" matches the row "TQ74".
bool IsAstparamStyle(const std::string& i_strName)
{
    return MatchModelTable(g_aszAstparamModels, i_strName) != nullptr;
}

// Unlike MatchModelTable, this needs an exact match on the prefix, with the families tried in
// table order: "SV31-0001" gives "gettx", since SV31 is in the transmitter table, which is tried
// first.
const char* FindInfoFamily(const std::string& i_strName)
{
    struct T_Family
    {
        const char* const* ppTable;
        const char* pszFamily;
    };
    static const T_Family s_aFamilies[] = {
        {g_aszGetTxModels, "gettx"},       {g_aszGetRxModels, "getrx"},
        {g_aszGetZV31Models, "getzv31"},   {g_aszGetSV52Models, "getsv52"},
        {g_aszGetTQ74Models, "gettq74"},   {g_aszGetRQ387Models, "getrq387"},
        {g_aszGetRQ315Models, "getrq315"}, {g_aszGetRQ74SModels, "getrq74s"},
    };
    // A name without "-" uses the whole name as its prefix.
    std::string strPrefix = i_strName.substr(0, i_strName.find('-'));
    for (const T_Family& family : s_aFamilies)
    {
        for (const char* const* pp = family.ppTable; *pp != nullptr; ++pp)
        {
            if (strPrefix == *pp)
            {
                return family.pszFamily;
            }
        }
    }
    return nullptr;
}

// ---- Values spliced into scripts ------------------------------------------------------------------

bool IsPlainValue(const std::string& i_strValue)
{
    if (i_strValue.empty())
    {
        return false;
    }
    for (unsigned char c : i_strValue)
    {
        // Only this set is allowed, so a value cannot carry spaces or shell characters into a
        // script.
        bool bOk = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                   c == '_' || c == '.' || c == ':';
        if (!bOk)
        {
            return false;
        }
    }
    return true;
}

bool IsDecimalNumber(const std::string& i_strValue)
{
    // Examples: "-" and "" are false, while "-12" and "007" are true.
    size_t start = (!i_strValue.empty() && i_strValue[0] == '-') ? 1 : 0;
    if (i_strValue.size() <= start)
    {
        return false;
    }
    return i_strValue.find_first_not_of("0123456789", start) == std::string::npos;
}

std::vector<std::string> SplitWords(const std::string& i_strText, const char* i_pszSep)
{
    return CStringSplitter::Words(i_strText, i_pszSep);
}

// ---- Queueing -------------------------------------------------------------------------------------

namespace
{
// A script of the datagram being dispatched, not yet queued; its device name and text lie in the
// datagram's text buffer.
struct T_HeldScript
{
    // Offset of the device name in strText.
    size_t nName;
    size_t nNameLen;
    // Offset of the script text in strText.
    size_t nScript;
    size_t nScriptLen;
    // The session at hold time; LiveSession compares it with the map's current session before
    // sending.
    CTCPWorkTask* pSession;
    UInt16 u16Port;
    bool bCount;
    // Held even after a refusal, so Commit can give the prefix back to the session.
    bool bSoipInit;
};

// Guarded by the channel's requester mutex. The buffers keep their room from one datagram to the next,
// so a flood of datagrams that are refused costs no fresh memory each time.
struct T_DatagramScripts
{
    // True between BeginDatagramScripts and CommitDatagramScripts; while it is set, QueueScript
    // holds scripts instead of sending them.
    bool bHolding = false;
    // Once set, it stays set until the next Reset.
    bool bRefused = false;
    UInt32 u32Seen = 0; // scripts the datagram asked for, held or not
    std::vector<T_HeldScript> vecHeld;
    std::string strText;

    // clear() keeps each buffer's room, as the struct's comment relies on.
    void Reset(bool i_bHolding)
    {
        bHolding = i_bHolding;
        bRefused = false;
        u32Seen = 0;
        vecHeld.clear();
        strText.clear();
    }
    std::string Name(const T_HeldScript& i_held) const
    {
        return strText.substr(i_held.nName, i_held.nNameLen);
    }
    std::string Script(const T_HeldScript& i_held) const
    {
        return strText.substr(i_held.nScript, i_held.nScriptLen);
    }
};
T_DatagramScripts s_datagram;

void HoldScript(T_DeviceNode& io_node, const std::string& i_strScript, UInt16 i_u16Port, bool i_bCount,
                bool i_bSoipInit)
{
    // Example: with QueuedTotal at kMaxQueuedTotal-2, the first two scripts fit and the third (sum
    // kMaxQueuedTotal+1) refuses the datagram.
    ++s_datagram.u32Seen;
    if (!s_datagram.bRefused &&
        CTCPWorkTask::QueuedTotal() + s_datagram.u32Seen > CTCPWorkTask::kMaxQueuedTotal)
    {
        // Past the bound the datagram is refused whole at its end: only what must be given back is kept.
        s_datagram.bRefused = true;
        // Scripts without the soipinit flag are dropped; those with it are kept only so their
        // sessions get the step back.
        auto& vec = s_datagram.vecHeld;
        vec.erase(std::remove_if(vec.begin(), vec.end(), [](const T_HeldScript& h) { return !h.bSoipInit; }),
                  vec.end());
    }
    // After a refusal, only scripts with the soipinit flag are still recorded.
    if (s_datagram.bRefused && !i_bSoipInit)
    {
        return;
    }
    std::string& strText = s_datagram.strText;
    // The name and the script are appended one after the other, and their offsets are taken before
    // each append.
    T_HeldScript held{strText.size(),
                      io_node.m_strName.size(),
                      0,
                      i_strScript.size(),
                      io_node.m_pSession,
                      i_u16Port,
                      i_bCount,
                      i_bSoipInit};
    strText += io_node.m_strName;
    held.nScript = strText.size();
    strText += i_strScript;
    s_datagram.vecHeld.push_back(held);
}

// The session of the named device, while it is still the one the script was meant for.
CTCPWorkTask* LiveSession(const T_HeldScript& i_held)
{
    // Null when the name has gone from the map or now belongs to a different session, for example
    // a device that was removed and found again.
    auto it = g_mapDevice.find(s_datagram.Name(i_held));
    return it != g_mapDevice.end() && it->second.m_pSession == i_held.pSession ? i_held.pSession : nullptr;
}
} // namespace

bool QueueScript(T_DeviceNode& io_node, const std::string& i_strScript, UInt16 i_u16Port, bool i_bCount,
                 bool i_bSoipInit)
{
    OSMutexLocker locker(g_pUDPWorkTask->GetAddrMutex());
    // The length is checked before holding, so a datagram never holds a script that could not be
    // sent.
    if (i_strScript.size() >= CTCPWorkTask::kBufSize)
    {
        LOG_WARN("script for <%s> of %u bytes is too long; refused", io_node.m_strName.c_str(),
                 unsigned(i_strScript.size()));
        g_pUDPWorkTask->SendReply("0bcbad arguments.\n", i_u16Port);
        return false;
    }
    if (s_datagram.bHolding)
    {
        // Holding does no bound check here; HoldScript applies the bound for the datagram as a
        // whole.
        HoldScript(io_node, i_strScript, i_u16Port, i_bCount, i_bSoipInit);
    }
    else if (CTCPWorkTask::QueuedTotal() >= CTCPWorkTask::kMaxQueuedTotal)
    {
        LOG_WARN("script for <%s> refused: %u scripts queued on all sessions already",
                 io_node.m_strName.c_str(), unsigned(CTCPWorkTask::QueuedTotal()));
        g_pUDPWorkTask->SendReply("0bcbad arguments.\n", i_u16Port);
        return false;
    }
    else if (!io_node.m_pSession->SendMsg(T_CmdItem(i_strScript, i_u16Port)))
    {
        g_pUDPWorkTask->SendReply("0bcbad arguments.\n", i_u16Port);
        return false;
    }
    // Counted at once, held or not: handlers read the count to tell whether anything was reached.
    T_Requester* pRequester = g_pUDPWorkTask->FindRequester(i_u16Port);
    // With no requester for the port, nothing is counted.
    if (i_bCount && pRequester != nullptr)
    {
        pRequester->m_s32Count++;
    }
    return true;
}

void BeginDatagramScripts()
{
    s_datagram.Reset(true);
}

bool DatagramScriptsRefused()
{
    return s_datagram.bRefused;
}

bool CommitDatagramScripts()
{
    // The map lock covers LiveSession's lookups and the session calls below.
    OSMutexLocker lockMap(&g_mtxDevice);
    std::map<CTCPWorkTask*, UInt32> mapPerSession;
    for (const T_HeldScript& held : s_datagram.vecHeld)
    {
        // Scripts are counted per session so each session's room is checked for all of them at
        // once; three scripts for one session ask HasRoom(3).
        mapPerSession[held.pSession]++;
    }
    for (const auto& count : mapPerSession)
    {
        // Checking stops at the first session without room, so the refusal is logged once.
        if (!s_datagram.bRefused && !count.first->HasRoom(count.second))
        {
            LOG_WARN("command datagram refused: a session's queue has no room for %u more scripts",
                     unsigned(count.second));
            s_datagram.bRefused = true;
        }
    }
    bool bRefused = s_datagram.bRefused;
    if (bRefused)
    {
        LOG_WARN("command datagram of %u scripts refused: %u queued on all sessions, at most %u",
                 unsigned(s_datagram.u32Seen), unsigned(CTCPWorkTask::QueuedTotal()),
                 unsigned(CTCPWorkTask::kMaxQueuedTotal));
    }
    for (const T_HeldScript& held : s_datagram.vecHeld)
    {
        CTCPWorkTask* pSession = LiveSession(held);
        if (pSession == nullptr)
        {
            // The device went while the datagram was handled: its script is not awaited.
            T_Requester* pRequester = g_pUDPWorkTask->FindRequester(held.u16Port);
            if (held.bCount && pRequester != nullptr)
            {
                // The count was raised in QueueScript when the script was held, so it is lowered
                // for a script that will never be sent.
                LowerCount(pRequester->m_s32Count);
            }
        }
        else if (bRefused)
        {
            if (held.bSoipInit)
            {
                // CScriptBatch::Commit cleared the pending step as soon as the script was held;
                // this gives it back so a later serial command carries the prefix again.
                pSession->RestoreSoipInitPending();
            }
        }
        else
        {
            pSession->SendMsg(T_CmdItem(s_datagram.Script(held), held.u16Port));
        }
    }
    // Ends holding, so QueueScript calls after this go straight to the sessions.
    s_datagram.Reset(false);
    return !bRefused;
}

void ReplyBadArguments(const char* i_pszCommand, const std::string& i_strValue, UInt16 i_u16Port)
{
    LOG_WARN("%s: value <%s> refused; nothing is sent", i_pszCommand, i_strValue.c_str());
    g_pUDPWorkTask->SendReply("0bcbad arguments.\n", i_u16Port);
}

void CScriptBatch::Add(T_DeviceNode& io_node, const std::string& i_strScript, bool i_bCount, bool i_bSoipInit)
{
    m_vecItems.push_back(T_Item{&io_node, i_strScript, i_bCount, i_bSoipInit});
}

bool CScriptBatch::Commit(const char* i_pszCommand, UInt16 i_u16Port)
{
    // Counts the items per node so each session's room is checked for all of its scripts together.
    std::map<T_DeviceNode*, UInt32> mapCount;
    for (const T_Item& item : m_vecItems)
    {
        mapCount[item.pNode]++;
    }
    for (const auto& count : mapCount)
    {
        if (!count.first->m_pSession->HasRoom(count.second))
        {
            LOG_WARN("%s: the queue of <%s> is full; nothing is sent", i_pszCommand,
                     count.first->m_strName.c_str());
            g_pUDPWorkTask->SendReply("0bcbad arguments.\n", i_u16Port);
            m_vecItems.clear();
            return false;
        }
    }
    // Every item is checked for room and length before any is queued, so a failing item means none
    // is sent.
    for (const T_Item& item : m_vecItems)
    {
        if (item.strScript.size() >= CTCPWorkTask::kBufSize)
        {
            LOG_WARN("%s: script for <%s> of %u bytes is too long; nothing is sent", i_pszCommand,
                     item.pNode->m_strName.c_str(), unsigned(item.strScript.size()));
            g_pUDPWorkTask->SendReply("0bcbad arguments.\n", i_u16Port);
            m_vecItems.clear();
            return false;
        }
    }
    for (const T_Item& item : m_vecItems)
    {
        QueueScript(*item.pNode, item.strScript, i_u16Port, item.bCount, item.bSoipInit);
        // Cleared after the script is queued or held; if a held datagram is later refused,
        // CommitDatagramScripts restores the step.
        if (item.bSoipInit)
        {
            item.pNode->m_pSession->ClearSoipInitPending();
        }
    }
    // Cleared in every path, so the batch ends empty.
    m_vecItems.clear();
    return true;
}

// ---- Outside text inside a script -----------------------------------------------------------------

std::string ShellDoubleQuote(const std::string& i_strData)
{
    // Example: a"$b becomes "a\"\$b"; all other bytes are copied unchanged.
    std::string strOut = "\"";
    for (char c : i_strData)
    {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
        {
            strOut += '\\';
        }
        strOut += c;
    }
    return strOut + "\"";
}

bool HasControlBytes(const std::string& i_strText)
{
    for (unsigned char c : i_strText)
    {
        // 0xFF counts as a control byte as well as the ASCII controls and DEL.
        if (c < 0x20 || c == 0x7F || c == 0xFF)
        {
            return true;
        }
    }
    return false;
}

bool IsDottedQuad(const std::string& i_strIp)
{
    // Exactly three dots are needed: "1.2.3" fails, and "1..2.3" fails later on its empty field.
    if (std::count(i_strIp.begin(), i_strIp.end(), '.') != 3)
    {
        return false;
    }
    size_t pos = 0;
    for (int i = 0; i < 4; ++i)
    {
        // std::min turns npos into the length, so the last field runs to the end.
        size_t end = std::min(i_strIp.find('.', pos), i_strIp.size());
        std::string strField = i_strIp.substr(pos, end - pos);
        // The three-digit limit is checked before stoi, so stoi only sees short digit strings;
        // "256" fails, while "010" passes as 10.
        if (strField.empty() || strField.size() > 3 ||
            strField.find_first_not_of("0123456789") != std::string::npos || std::stoi(strField) > 255)
        {
            return false;
        }
        pos = end + 1;
    }
    return true;
}

bool IsPortNumber(const std::string& i_strPort)
{
    // The length and digit checks run before stoi, so it never sees an empty, non-digit or huge
    // value; "65536" fails and "0" passes.
    return !i_strPort.empty() && i_strPort.size() <= 5 &&
           i_strPort.find_first_not_of("0123456789") == std::string::npos && std::stoi(i_strPort) <= 65535;
}
