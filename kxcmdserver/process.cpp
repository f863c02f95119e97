// Command handlers of the legacy command channel: model tables, script queueing, and the handlers.
#include "process.h"

#include "kxlog.h"
#include "node.h"
#include "udpworktask.h"

#include <arpa/inet.h>
#include <cstring>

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

// ---- Device list and matrix get --------------------------------------------------------------------

void do_config_get_devicelist(UInt16 i_u16Port)
{
    std::string strText = "0bcdevicelist is ";
    {
        OSMutexLocker locker(&g_mtxDevice);
        for (const auto& kv : g_mapDevice)
        {
            const T_DeviceNode& node = kv.second;
            in_addr addr;
            addr.s_addr = htonl(node.m_u32Ip);
            strText += node.m_strName + "@" + inet_ntoa(addr) + "@" + node.m_strExtra1 + "@" +
                       node.m_strExtra2 + " ";
        }
    }
    if (strText.size() > 65534)
    {
        strText.resize(65534);
    }
    g_pUDPWorkTask->SendReply(strText + "\n", i_u16Port);
}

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
        std::string strScript;
        if (IsAstparamStyle(node.m_strName))
        {
            const char* pszDefault = node.m_strName.find("NV38-") != std::string::npos ? "NV31-" : "TQ74-";
            strScript =
                std::string("rm -rf matrixget; if astparam g ch_select | grep -q \"not defined\"; then ") +
                "echo -n \"NULL\"; else if astparam g tx_type | grep -q \"not defined\"; then echo -n " +
                pszDefault +
                "; else astparam g tx_type | tr -d '\\n'; echo -n \"-\"; fi; astparam g ch_select; fi;  \n";
        }
        else
        {
            strScript =
                std::string("rm -rf matrixget; if kxparam g source_select | grep -q \"not defined\"; then ") +
                "echo -n \"NULL\"; else if kxparam g tx_type | grep -q \"not defined\"; then echo -n NV44-" +
                "; else kxparam g tx_type | tr -d '\\n'; echo -n \"-\"; fi; kxparam g source_select; fi;  \n";
        }
        LOG_DEBUG("matrix get %s", node.m_strName.c_str());
        QueueScript(node, strScript, i_u16Port, true);
        bFound = true;
    }
    if (!bFound)
    {
        g_pUDPWorkTask->SendReply("0bc\n", i_u16Port);
    }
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

void do_config_get_device_info(char*, UInt16 i_u16Port)
{
    NotBuilt("config get device info", i_u16Port);
}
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
void do_config_set_device_info(char*, UInt16 i_u16Port)
{
    NotBuilt("config set device info", i_u16Port);
}
void do_config_set_device_sinkpower(char*, UInt16 i_u16Port)
{
    NotBuilt("config set device sinkpower", i_u16Port);
}
int do_matrix_set(char*, UInt16, SInt32)
{
    return 0;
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
void do_source_set(char*, UInt16 i_u16Port)
{
    NotBuilt("source set", i_u16Port);
}
void do_source_get(char*, UInt16 i_u16Port)
{
    NotBuilt("source get", i_u16Port);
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
int do_config_get_device_status(char*, UInt16)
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

// The information and status objects close the request when the last awaited device has answered.
void ReplyInfoObject(E_ReplyTag, const std::string&, const std::string&, const std::string&,
                     T_ReplyState& io_state, const ReplySink& i_fnReply)
{
    LowerCount(io_state.s32Count);
    if (io_state.s32Count == 0)
    {
        i_fnReply("0bc\n\t]\n}\n");
    }
}
void ReplyStatusObject(const std::string& i_strText, const std::string& i_strName, T_ReplyState& io_state,
                       const ReplySink& i_fnReply)
{
    ReplyInfoObject(REPLY_GETSTATUS, i_strText, "", i_strName, io_state, i_fnReply);
}
void ReplyRq74sObject(const std::string& i_strText, const std::string& i_strName, T_ReplyState& io_state,
                      const ReplySink& i_fnReply)
{
    ReplyInfoObject(REPLY_GETRQ74S, i_strText, "", i_strName, io_state, i_fnReply);
}
