// Command handlers of the legacy command channel: model tables, value checks, script queueing, and the
// handlers that other files do not carry yet.
#include "process.h"

#include "kxlog.h"
#include "node.h"
#include "stringsplitter.h"
#include "udpworktask.h"

// ---- Model tables ---------------------------------------------------------------------------------

const char* const g_aszMatrixGetModels[] = {
    "NV47", "NV47S",   "RQ38", "RQ31",  "RQ63",   "RQ58", "RQ61", "RQ315", "RQ61S", "NV38",   "RQ387",
    "RQ70", "RQ61N6P", "RV31", "RQ74S", "RQ387S", "RQ44", "RQ47", "RQ55",  "RQ52",  "RQ52N6", nullptr};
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

bool IsAstparamStyle(const std::string& i_strName)
{
    return MatchModelTable(g_aszAstparamModels, i_strName) != nullptr;
}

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

bool QueueScript(T_DeviceNode& io_node, const std::string& i_strScript, UInt16 i_u16Port, bool i_bCount)
{
    OSMutexLocker locker(g_pUDPWorkTask->GetAddrMutex());
    if (i_strScript.size() >= CTCPWorkTask::kBufSize)
    {
        LOG_WARN("script for <%s> of %u bytes is too long; refused", io_node.m_strName.c_str(),
                 unsigned(i_strScript.size()));
        g_pUDPWorkTask->SendReply("0bcbad arguments.\n", i_u16Port);
        return false;
    }
    T_Requester* pRequester = g_pUDPWorkTask->FindRequester(i_u16Port);
    if (i_bCount && pRequester != nullptr)
    {
        pRequester->m_s32Count++;
    }
    io_node.m_pSession->SendMsg(T_CmdItem(i_strScript, i_u16Port));
    return true;
}

void ReplyBadArguments(const char* i_pszCommand, const std::string& i_strValue, UInt16 i_u16Port)
{
    LOG_WARN("%s: value <%s> refused; nothing is sent", i_pszCommand, i_strValue.c_str());
    g_pUDPWorkTask->SendReply("0bcbad arguments.\n", i_u16Port);
}

// ---- Handlers still to come -------------------------------------------------------------------------
// Until their scripts are built these commands end at once: the ones with a result report that they
// reached no device (the channel then answers "0bcno such device\n"), the others answer it themselves.

namespace
{
void NotBuilt(const char* i_pszCommand, UInt16 i_u16Port)
{
    LOG_INFO("%s is not handled yet", i_pszCommand);
    g_pUDPWorkTask->SendReply("0bcno such device\n", i_u16Port);
}
} // namespace

void do_config_set_device_reboot(char*, UInt16 i_u16Port)
{
    NotBuilt("config set device reboot", i_u16Port);
}
void do_config_set_device_restorefactory(char*, UInt16 i_u16Port)
{
    NotBuilt("config set device restorefactory", i_u16Port);
}
void do_config_set_device_ip(char*, UInt16 i_u16Port)
{
    NotBuilt("config set device ip", i_u16Port);
}
void do_config_set_device_cecinfo_notify(char*, UInt16 i_u16Port)
{
    NotBuilt("config set device cec notify", i_u16Port);
}
void do_config_set_device_cec(char*, UInt16 i_u16Port)
{
    NotBuilt("config set device cec", i_u16Port);
}
void do_config_set_device_sinkpower(char*, UInt16 i_u16Port)
{
    NotBuilt("config set device sinkpower", i_u16Port);
}
void do_mv_get(UInt16 i_u16Port)
{
    NotBuilt("mv get", i_u16Port);
}
int do_mv_set(char*, UInt16)
{
    return 0;
}
void do_vw_get(UInt16 i_u16Port)
{
    NotBuilt("vw get", i_u16Port);
}
int do_vw_change(char*, UInt16)
{
    return 0;
}
int do_vw_canvas(char*, UInt16)
{
    return 0;
}
int do_vw_bezelgap(char*, UInt16)
{
    return 0;
}
void do_vw_pictureparam(char*, UInt16 i_u16Port)
{
    NotBuilt("vw pictureparam", i_u16Port);
}
void do_vw_stretch(char*, UInt16) {}
int do_vw(char*, UInt16)
{
    return 0;
}
void do_serial(char*, UInt16 i_u16Port)
{
    NotBuilt("serial", i_u16Port);
}
void do_command(char*, UInt16 i_u16Port)
{
    NotBuilt("command", i_u16Port);
}
int do_video_overlay_set(char*, UInt16)
{
    return 0;
}
int do_video_overlay_apply(char*, UInt16)
{
    return 0;
}
int do_video_overlay_clear(char*, UInt16)
{
    return 0;
}
int do_multiview_set(char*, UInt16)
{
    return 0;
}
int do_config_set_audio_input(char*, UInt16)
{
    return 0;
}
int do_config_set_audio_volume(char*, UInt16)
{
    return 0;
}
void do_config_set_device_engineering(char*, UInt16 i_u16Port)
{
    NotBuilt("config set device engineering", i_u16Port);
}
void do_cec(char*, UInt16 i_u16Port)
{
    NotBuilt("cec", i_u16Port);
}
void do_infrared(char*, UInt16 i_u16Port)
{
    NotBuilt("infrared", i_u16Port);
}
