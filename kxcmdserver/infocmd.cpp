// Device information and status queries: "config get devicelist", "config get device info" (one
// information script per device by its model prefix) and "config get device status".
#include "process.h"

#include "kxlog.h"
#include "node.h"
#include "sendcastor.h"
#include "udpworktask.h"

#include <set>

namespace
{
const size_t kMaxInfoNames = 1024;
const size_t kMaxInfoName = 31;
const size_t kMaxDatagram = 65507; // the largest UDP payload over IPv4

// The information scripts print the device's network settings, firmware version and, where the
// device has them, its kxconfig settings and EDID. The pieces several of them share come first.
// The network settings and firmware line of an astparam-style transmitter or receiver.
const std::string s_strAstNetwork =
    "if astparam g ip_mode | grep -q \"not defined\" ; then echo -n \"autoip\"; else astparam g "
    "ip_mode; fi; echo -n \" \"; ip addr show eth0 | sed -n '3p' | awk '{print $2}' | awk -F '/' "
    "'{printf \"%s%s\" $1 \" \"}'; ifconfig | grep Mask | grep -v \"127.0.0.1\" | sed 's/:/ /g' | "
    "awk '{printf \"%s%s\" $7 \" \"}'; ip addr show eth0 | sed -n '2p' | awk '{printf \"%s%s\" $2 "
    "\" \"}'; echo -e \"169.254.0.254\"; cat /etc/version | sed -n '3p';  \n";
// The firmware word of a kxparam-style device.
const std::string s_strVersionWord = "cat /etc/version | sed -n '2p' | awk '{print $1}';";
// The kxconfig settings of the newer firmware, else the question whether the ip mode is defined ...
const std::string s_strKxShowAll =
    "if cat /etc/version | sed -n '2p' | grep -qiv \"v0\"; then kxconfig --show --show-all; else "
    "if kxparam g ip_mode | grep -q \"not defined\"";
// ... and the kxparam network settings, up to the filter that turns y and n into true and false.
const std::string s_strKxNetwork =
    "; then echo -n \"autoip\"; else kxparam g ip_mode; fi; echo -n \" \"; ip addr show eth0 | sed "
    "-n '3p' | awk '{print $2 }' | awk -F '/' '{printf \"%s%s\" $1 \" \"}'; ifconfig | grep Mask | "
    "grep -v \"127.0.0.1\" | sed 's/:/ /g' | sed -n '1p' | awk '{printf \"%s%s\" $7 \" \"}'; ip "
    "addr show eth0 | sed -n '2p' | awk '{printf \"%s%s\" $2 \" \"}'; if route -n | grep -qi "
    "default; then route -n | grep default | sed -n 1p | awk '{print $2}';else echo -e "
    "\"unknown\"; fi; fi | sed 's/";
// The EDID of a kxparam-style device ("null" without the tool).
const std::string s_strEdid2 =
    "if test -f /usr/local/bin/getedid2; then /usr/local/bin/getedid2; else echo \"null\"; fi;";
// The firmware line and settings of the TQ74 and RQ387 families, before the TQ74's audio input ...
const std::string s_strAstSettings =
    ";cat /etc/version | sed -n '2p';echo -n \" \";if astparam g ip_mode | grep -q \"not "
    "defined\";then echo -n \"autoip\";else astparam g ip_mode;fi;echo -n \" \";ip addr show eth0 "
    "| sed -n '3p' | awk '{print $2}' | awk -F '/' '{printf \"%s%s\" $1 \" \"}';ifconfig | grep "
    "Mask | grep -v \"127.0.0.1\" | sed 's/:/ /g' | awk '{printf \"%s%s\" $7 \" \"}';ip addr show "
    "eth0 | sed -n '2p' | awk '{printf \"%s%s\" $2 \" \"}';if route -n | grep -qi "
    "\"^0.0.0.0\";then route -n | grep \"^0.0.0.0\" | sed -n 1p | awk '{printf $2}';else echo -n "
    "\"unknown\";fi;echo -n \" \";";
const std::string s_strAstAudioInput =
    "if astparam g a_io_select | grep -q \"not defined\";then echo -n \"auto\";else astparam g "
    "a_io_select;fi;echo -n \" \";";
// ... and the video state, keyboard-and-mouse flag and EDID after it.
const std::string s_strAstVideoState =
    "cat /sys/devices/platform/videoip/State | sed -n '1p' | awk '{printf \"%s%s\" $1 \" \"}';if "
    "astparam g no_kmoip | grep -q \"not defined\";then echo -n \"n\"; else astparam g no_kmoip; "
    "fi;echo -n \" \";if test -f /usr/local/bin/getedid; then /usr/local/bin/getedid; else echo "
    "\"null\"; fi;echo \" \";  \n";
// The kxconfig settings of the ZV31 and SV52 families.
const std::string s_strKxconfigAll =
    "; kxconfig --show --show-all | sed 's/y/true/g' | sed 's/n/false/g' | sed 's/falseull/null/g' "
    "| sed 's/- /null /g';  \n";

const std::string s_strGetTxAst = "rm -rf gettx; " + s_strAstNetwork;
const std::string s_strGetTxKx =
    "rm -rf gettx; if test -f /usr/local/bin/showdevinfo; then /usr/local/bin/showdevinfo; else " +
    s_strKxShowAll + s_strKxNetwork +
    " y / true /g' | sed 's/ n / false /g' | sed 's/falseull/null/g' | sed 's/- /null /g'; " +
    s_strVersionWord + s_strEdid2 + " fi;  \n";
const std::string s_strGetRxAst = "rm -rf getrx; " + s_strAstNetwork;
const std::string s_strGetRxKx =
    "touch getrx; rm getrx; " + s_strVersionWord + " " + s_strKxShowAll + " " + s_strKxNetwork +
    "y/true/g' | sed 's/n/false/g' | sed 's/falseull/null/g' | sed 's/- /null /g';" + s_strEdid2 + "  \n";
const std::string s_strGetZv31 = "rm -rf getzv31" + s_strKxconfigAll;
const std::string s_strGetSv52 = "rm -rf getsv52" + s_strKxconfigAll;
const std::string s_strGetTq74 =
    "rm -rf gettq74" + s_strAstSettings + s_strAstAudioInput + s_strAstVideoState;
const std::string s_strGetRq387 = "rm -rf getrq387" + s_strAstSettings + s_strAstVideoState;
const std::string s_strGetRq315 = "touch getrq315; rm getrq315; " + s_strVersionWord + " " + s_strKxShowAll +
                                  " " + s_strKxNetwork +
                                  "y/true/g' | sed 's/n/false/g' | sed 's/- /null /g';  \n";
const char s_GetRq74sBody[] =
    "cat /etc/version | busybox sed -n '2p' | busybox awk '{print $1}'; if kxparam g ip_mode | grep -q \"not "
    "defined\" ; then echo -n \"autoip\"; else kxparam g ip_mode; fi; busybox ip addr show eth0 | busybox "
    "sed "
    "-n '3p' | busybox awk '{print $2 }' | busybox awk -F '/' '{print $1 \" \"}'; busybox ifconfig | grep "
    "Mask | grep -v \"127.0.0.1\" | busybox sed 's/:/ /g' | busybox sed -n '1p' | busybox awk '{print $7 \" "
    "\"}';busybox ip addr show eth0 | busybox sed -n '2p' | busybox awk '{printf $2 \" \"}'; echo \"\"; if "
    "busybox route -n | grep -qi default; then busybox route -n | grep default | busybox sed -n 1p | busybox "
    "awk '{print $2}';else echo \"unknown\"; fi;";

const char kNoDeviceFinal[] =
    "0bc\n\t\t{\n\t\t\t\"name\":\"no device\",\n\t\t\t\"error\":\"no such device\"\n\t\t}\n\t]\n}\n";
const char kListEnd[] = "\n\t]\n}\n";

std::string MissingEntry(const std::string& i_strName)
{
    return "\n\t\t{\n\t\t\t\"name\":\"" + i_strName + "\",\n\t\t\t\"error\":\"no such device\"\n\t\t}";
}

// Names of an information or status request: plain words that fit the request's name table.
bool CheckNames(const char* i_pszCommand, const std::vector<std::string>& i_vecNames, UInt16 i_u16Port)
{
    if (i_vecNames.size() > kMaxInfoNames)
    {
        ReplyBadArguments(i_pszCommand, std::to_string(i_vecNames.size()) + " names", i_u16Port);
        return false;
    }
    for (const std::string& strName : i_vecNames)
    {
        if (!IsPlainValue(strName) || strName.size() > kMaxInfoName)
        {
            ReplyBadArguments(i_pszCommand, strName, i_u16Port);
            return false;
        }
    }
    return true;
}

// Entries of the list are joined by a leading ",": the requester's first-object flag says whether an
// entry was written already, so the list stays valid JSON whichever entries come.
std::string SeparatedEntry(UInt16 i_u16Port, const std::string& i_strEntry)
{
    T_Requester* pRequester = g_pUDPWorkTask->FindRequester(i_u16Port);
    bool bFirst = pRequester == nullptr || pRequester->m_s16First != 0;
    if (pRequester != nullptr)
    {
        pRequester->m_s16First = 0;
    }
    return (bFirst ? "" : ",") + i_strEntry;
}
} // namespace

std::string BuildInfoScript(const std::string& i_strFamily, const std::string& i_strName)
{
    bool bAst = IsAstparamStyle(i_strName);
    if (i_strFamily == "gettx")
    {
        return bAst ? s_strGetTxAst : s_strGetTxKx;
    }
    if (i_strFamily == "getrx")
    {
        return bAst ? s_strGetRxAst : s_strGetRxKx;
    }
    const std::pair<const char*, const std::string*> aScripts[] = {{"getzv31", &s_strGetZv31},
                                                                   {"getsv52", &s_strGetSv52},
                                                                   {"gettq74", &s_strGetTq74},
                                                                   {"getrq387", &s_strGetRq387},
                                                                   {"getrq315", &s_strGetRq315}};
    for (const auto& script : aScripts)
    {
        if (i_strFamily == script.first)
        {
            return *script.second;
        }
    }
    if (i_strFamily == "getrq74s")
    {
        return std::string("echo \"BEGIN==getrq74s\"; ") + s_GetRq74sBody + " echo \"END==getrq74s\";\n";
    }
    return "";
}

std::string BuildStatusScript(const std::string& i_strName)
{
    return "echo \"BEGIN==getstatus\"; echo \"name: " + i_strName +
           "\"; if [ -f /usr/local/bin/kxstatus ]; then kxstatus; fi; echo \"END==getstatus\";\n";
}

void do_config_get_devicelist(UInt16 i_u16Port)
{
    std::string strText = "0bc" + BuildDeviceListText();
    if (strText.size() > kMaxDatagram)
    {
        ReplyBadArguments("config get devicelist", std::to_string(strText.size()) + " bytes of list",
                          i_u16Port);
        return;
    }
    g_pUDPWorkTask->SendReply(strText, i_u16Port);
}

void do_config_get_device_info(char* i_pszText, UInt16 i_u16Port)
{
    std::vector<std::string> vecNames = SplitWords(i_pszText != nullptr ? i_pszText : "");
    if (!CheckNames("config get device info", vecNames, i_u16Port))
    {
        return;
    }
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    for (auto& kv : g_mapDevice)
    {
        if (kv.second.m_pSession != nullptr)
        {
            kv.second.m_pSession->ResetRepeatCount();
        }
    }
    // A device is asked when the map holds it and its model has an information script; a name that
    // repeats such a device is not asked again: the parser repeats its object.
    size_t nNames = vecNames.size();
    std::vector<T_DeviceNode*> vecNodes(nNames, nullptr);
    std::vector<bool> vecRepeat(nNames, false);
    for (size_t i = 0; i < nNames; ++i)
    {
        auto it = g_mapDevice.find(vecNames[i]);
        if (it != g_mapDevice.end() && it->second.m_pSession != nullptr &&
            FindInfoFamily(vecNames[i]) != nullptr)
        {
            vecNodes[i] = &it->second;
        }
        for (size_t j = 0; j < i && vecNodes[i] != nullptr; ++j)
        {
            if (vecNames[j] == vecNames[i])
            {
                vecNodes[i]->m_pSession->AddRepeatCount();
                vecRepeat[i] = true;
                break;
            }
        }
    }
    g_pUDPWorkTask->SendReply("*bcdevices json info:\n{\n\t\"devices\":\n\t[", i_u16Port);
    if (nNames == 0)
    {
        g_pUDPWorkTask->SendReply(kNoDeviceFinal, i_u16Port);
        return;
    }
    size_t nMissing = 0;
    for (size_t i = 0; i < nNames; ++i)
    {
        if (vecRepeat[i])
        {
            continue;
        }
        if (vecNodes[i] == nullptr)
        {
            ++nMissing;
            std::string strEntry = SeparatedEntry(i_u16Port, MissingEntry(vecNames[i]));
            bool bLast = i + 1 == nNames && nMissing == nNames;
            g_pUDPWorkTask->SendReply(bLast ? "0bc" + strEntry + kListEnd : "*bc" + strEntry, i_u16Port);
            continue;
        }
        const char* pszFamily = FindInfoFamily(vecNames[i]);
        LOG_DEBUG("device info %s: %s", vecNames[i].c_str(), pszFamily);
        QueueScript(*vecNodes[i], BuildInfoScript(pszFamily, vecNames[i]), i_u16Port, true);
    }
}

int do_config_get_device_status(char* i_pszText, UInt16 i_u16Port)
{
    std::vector<std::string> vecNames = SplitWords(i_pszText != nullptr ? i_pszText : "");
    if (!CheckNames("config get device status", vecNames, i_u16Port))
    {
        return 1;
    }
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    std::set<std::string> setHeld, setMissing;
    for (const std::string& strName : vecNames)
    {
        auto it = g_mapDevice.find(strName);
        (it != g_mapDevice.end() && it->second.m_pSession != nullptr ? setHeld : setMissing).insert(strName);
    }
    g_pUDPWorkTask->SendReply("*bcdevices status info:\n{\n\t\"devices status\":\n\t[", i_u16Port);
    if (setHeld.empty() && setMissing.empty())
    {
        g_pUDPWorkTask->SendReply(kNoDeviceFinal, i_u16Port);
        return 1;
    }
    if (!setMissing.empty())
    {
        std::string strEntries;
        for (const std::string& strName : setMissing)
        {
            strEntries += (strEntries.empty() ? "" : ",") + MissingEntry(strName);
        }
        g_pUDPWorkTask->SendReply("*bc" + SeparatedEntry(i_u16Port, strEntries), i_u16Port);
    }
    if (setHeld.empty())
    {
        g_pUDPWorkTask->SendReply(std::string("0bc") + kListEnd, i_u16Port);
        return 1;
    }
    for (const std::string& strName : setHeld)
    {
        QueueScript(g_mapDevice[strName], BuildStatusScript(strName), i_u16Port, true);
    }
    return 1;
}
