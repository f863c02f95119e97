// Matrix and source commands: which transmitter the receivers show ("matrix get"), switching receivers
// for all signals or one ("matrix set" and its kinds), and a device's video input ("source set/get").
#include "process.h"

#include "kxlog.h"
#include "node.h"
#include "udpworktask.h"

namespace
{
// Upper bound on both the model part and the id part that SplitTransmitter accepts. A longer part
// rejects the whole transmitter word.
const size_t kMaxTxField = 31;

// The guarded form used where the tool may lack the option: "kxconfig --<opt> <id>" only when listed.
std::string GuardedSelect(const char* i_pszOption, const std::string& i_strId)
{
    // The `&&` runs the select only when grep finds the option name in the help text. For example,
    // option vsource-select with id 5 gives "kxconfig --help | grep vsource-select && kxconfig
    // --vsource-select 5 ".
    return std::string("kxconfig --help | grep ") + i_pszOption + " && kxconfig --" + i_pszOption + " " +
           i_strId + " \n";
}

// Maps a kind to its own select option: 1, 2, 3 and 6 have one. Kinds 0 and 5 get nullptr, which
// BuildMatrixSetScript turns into an all-signals line for receivers outside the astparam table.
const char* SelectOption(SInt32 i_s32Kind)
{
    switch (i_s32Kind)
    {
    case 1:
        return "vsource-select";
    case 2:
        return "asource-select";
    case 3:
        return "usource-select";
    case 6:
        return "ssource-select";
    default:
        return nullptr;
    }
}

// Points all four source-select parameters at the same id, stores the model as tx_type and sets
// three fixed parameters. It is used only for kinds 0 and 5 on receivers outside the astparam
// table.
std::string KxparamFullLine(const std::string& i_strModel, const std::string& i_strId)
{
    return "kxparam s source_select " + i_strId + "; kxparam s source_select_audio " + i_strId +
           "; kxparam s ssource_select " + i_strId + "; kxparam s usource_select " + i_strId +
           "; kxparam s tx_type \"" + i_strModel +
           "\";kxparam s reset_ch_on_boot n; kxparam s multicast_on y; kxparam s vw_overlay n\n";
}

// Kind 4 and any other value fall outside this set. BuildMatrixSetScript then returns an empty
// script and do_matrix_set queues nothing for that receiver.
bool IsKnownKind(SInt32 i_s32Kind)
{
    return i_s32Kind == 0 || i_s32Kind == 1 || i_s32Kind == 2 || i_s32Kind == 3 || i_s32Kind == 5 ||
           i_s32Kind == 6;
}
} // namespace

// The script prints "NULL" when no select is set. Otherwise it prints the tx_type with its newline
// removed, a dash, then the select value. For example, tx_type TQ74 with select 3 gives "TQ74-3".
// A missing tx_type is replaced by a fixed prefix.
std::string BuildMatrixGetScript(const std::string& i_strRx)
{
    if (IsAstparamStyle(i_strRx))
    {
        // When IsAstparamStyle holds, names containing "NV38-" fall back to the prefix "NV31-" and
        // all others to "TQ74-". The kxparam branch below always falls back to "NV44-".
        const char* pszDefault = i_strRx.find("NV38-") != std::string::npos ? "NV31-" : "TQ74-";
        return std::string("rm -rf matrixget; if astparam g ch_select | grep -q \"not defined\"; then ") +
               "echo -n \"NULL\"; else if astparam g tx_type | grep -q \"not defined\"; then echo -n " +
               pszDefault +
               "; else astparam g tx_type | tr -d '\\n'; echo -n \"-\"; fi; astparam g ch_select; fi;  \n";
    }
    return std::string("rm -rf matrixget; if kxparam g source_select | grep -q \"not defined\"; then ") +
           "echo -n \"NULL\"; else if kxparam g tx_type | grep -q \"not defined\"; then echo -n NV44-" +
           "; else kxparam g tx_type | tr -d '\\n'; echo -n \"-\"; fi; kxparam g source_select; fi;  \n";
}

// Only known kinds reach the script choice. Receivers outside g_aszAstparamModels get either a
// guarded per-signal select or the full kxparam line. Receivers in the table split by session
// version. For example, kind 2 on an old-version table receiver yields the guarded asource-select.
std::string BuildMatrixSetScript(const std::string& i_strRx, bool i_bNewVersion, SInt32 i_s32Kind,
                                 const std::string& i_strModel, const std::string& i_strId)
{
    if (!IsKnownKind(i_s32Kind))
    {
        return "";
    }
    const char* pszRow = MatchModelTable(g_aszAstparamModels, i_strRx);
    const char* pszOption = SelectOption(i_s32Kind);
    if (pszRow == nullptr)
    {
        return pszOption != nullptr ? GuardedSelect(pszOption, i_strId)
                                    : KxparamFullLine(i_strModel, i_strId);
    }
    // On new-version receivers, kinds 5 and 6 produce a bare newline. This is still non-empty, so
    // a script is queued. Kind 0 uses the generic source-select option.
    if (i_bNewVersion)
    {
        if (i_s32Kind == 5 || i_s32Kind == 6)
        {
            return "\n";
        }
        return std::string("kxconfig --") + (i_s32Kind == 0 ? "source-select" : pszOption) + " " + i_strId +
               " \n";
    }
    // On old-version table receivers, only kinds 1 to 3 get their own guarded option. Kinds 0, 5
    // and 6 all fall through to the generic source-select below.
    if (i_s32Kind == 1 || i_s32Kind == 2 || i_s32Kind == 3)
    {
        return GuardedSelect(pszOption, i_strId);
    }
    // The NV38 needs the reconnect event to take a new source without the newer firmware.
    return "kxconfig --source-select " + i_strId + " " +
           (std::string(pszRow) == "NV38" ? "; e e_reconnect\n" : "\n");
}

// Splits a word of the form MODEL-ID with an optional further dash-suffix. For example,
// "TQ74-12-x" gives model "TQ74" and id "12". "ABC" with no dash gives "ABC" for both. "-5" gives
// an empty model and fails. Both parts must be 1 to kMaxTxField characters.
bool SplitTransmitter(const std::string& i_strTx, std::string* o_pstrModel, std::string* o_pstrId)
{
    if (!IsPlainValue(i_strTx))
    {
        return false;
    }
    size_t dash = i_strTx.find('-');
    if (dash == std::string::npos)
    {
        *o_pstrModel = i_strTx;
        *o_pstrId = i_strTx;
    }
    else
    {
        *o_pstrModel = i_strTx.substr(0, dash);
        size_t dash2 = i_strTx.find('-', dash + 1);
        *o_pstrId =
            i_strTx.substr(dash + 1, dash2 == std::string::npos ? std::string::npos : dash2 - dash - 1);
    }
    return !o_pstrModel->empty() && !o_pstrId->empty() && o_pstrModel->size() <= kMaxTxField &&
           o_pstrId->size() <= kMaxTxField;
}

// The header is sent first. A script is then queued for each device whose name matches
// g_aszMatrixGetModels, with g_mtxDevice held over the whole loop. If no device matches, "0bc\n"
// follows the header.
void do_matrix_get(UInt16 i_u16Port)
{
    g_pUDPWorkTask->SendReply("*bcmatrix information:\n", i_u16Port);
    bool bFound = false;
    OSMutexLocker locker(&g_mtxDevice);
    for (auto& kv : g_mapDevice)
    {
        T_DeviceNode& node = kv.second;
        if (MatchModelTable(g_aszMatrixGetModels, node.m_strName) == nullptr)
        {
            continue;
        }
        LOG_DEBUG("matrix get %s", node.m_strName.c_str());
        QueueScript(node, BuildMatrixGetScript(node.m_strName), i_u16Port, true);
        bFound = true;
    }
    if (!bFound)
    {
        g_pUDPWorkTask->SendReply("0bc\n", i_u16Port);
    }
}

// The text holds comma-separated groups, each "TX RX1 RX2 …", for example "TQ74-3 RXa RXb, NV44-7
// RXc". All transmitter words are validated before any lock is taken. Receiver names not in
// g_mapDevice are skipped silently. The result is 1 when the port's requester has a non-zero
// m_s32Count.
int do_matrix_set(char* i_pszText, UInt16 i_u16Port, SInt32 i_s32Kind)
{
    struct T_Group
    {
        std::string strTx;
        std::string strModel;
        std::string strId;
        std::vector<std::string> vecRx;
    };
    // Every transmitter word is checked before anything is queued.
    std::vector<T_Group> vecGroups;
    // A null text is treated as empty. That yields no groups, so the result depends only on the
    // requester lookup.
    for (const std::string& strGroup : SplitWords(i_pszText != nullptr ? i_pszText : "", ","))
    {
        std::vector<std::string> vecWords = SplitWords(strGroup);
        if (vecWords.empty())
        {
            continue;
        }
        T_Group group;
        group.strTx = vecWords[0];
        if (!SplitTransmitter(group.strTx, &group.strModel, &group.strId))
        {
            ReplyBadArguments("matrix set", group.strTx, i_u16Port);
            return 0;
        }
        // A group holding only a transmitter word gets an empty receiver list and queues nothing.
        group.vecRx.assign(vecWords.begin() + 1, vecWords.end());
        vecGroups.push_back(group);
    }
    // The address mutex is taken before g_mtxDevice, the same order used by do_source_set and
    // do_source_get. It stays held through the requester lookup at the end.
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    {
        OSMutexLocker lockMap(&g_mtxDevice);
        for (const T_Group& group : vecGroups)
        {
            for (const std::string& strRx : group.vecRx)
            {
                LOG_DEBUG("matrix %d set tx rx: %s  %s", int(i_s32Kind), group.strTx.c_str(), strRx.c_str());
                auto it = g_mapDevice.find(strRx);
                if (it == g_mapDevice.end())
                {
                    continue;
                }
                T_DeviceNode& node = it->second;
                // A device without a session is treated as old-version.
                bool bNew = node.m_pSession != nullptr && node.m_pSession->IsNewVersion();
                std::string strScript =
                    BuildMatrixSetScript(strRx, bNew, i_s32Kind, group.strModel, group.strId);
                if (!strScript.empty())
                {
                    QueueScript(node, strScript, i_u16Port, true);
                }
            }
        }
    }
    // This runs after g_mtxDevice is released, but the address mutex is still held.
    T_Requester* pRequester = g_pUDPWorkTask->FindRequester(i_u16Port);
    return (pRequester != nullptr && pRequester->m_s32Count != 0) ? 1 : 0;
}

// Expects "<device> <value>", and words past the second are ignored. The value must pass
// IsPlainValue before it is placed in the "kxset vi" shell line.
void do_source_set(char* i_pszText, UInt16 i_u16Port)
{
    std::vector<std::string> vecWords = SplitWords(i_pszText != nullptr ? i_pszText : "");
    if (vecWords.size() < 2)
    {
        g_pUDPWorkTask->SendReply("0bcinput error\n", i_u16Port);
        return;
    }
    const std::string& strValue = vecWords[1];
    if (!IsPlainValue(strValue))
    {
        ReplyBadArguments("source set", strValue, i_u16Port);
        return;
    }
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    auto it = g_mapDevice.find(vecWords[0]);
    if (it == g_mapDevice.end())
    {
        g_pUDPWorkTask->SendReply("0bcno such device\n", i_u16Port);
        return;
    }
    QueueScript(it->second, "kxset vi " + strValue + "\n", i_u16Port, true);
}

// The whole text, without splitting, is the device name. Unlike the other commands here, this
// script is queued with the last argument false.
void do_source_get(char* i_pszText, UInt16 i_u16Port)
{
    std::string strName = i_pszText != nullptr ? i_pszText : "";
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    auto it = g_mapDevice.find(strName);
    if (it == g_mapDevice.end())
    {
        g_pUDPWorkTask->SendReply("0bcsource info: no such device\n", i_u16Port);
        return;
    }
    QueueScript(it->second, "rm -rf sourceget; kxget vi;  \n", i_u16Port, false);
}
