// Maintenance and control commands on named devices: reboot and factory reset, network address, CEC
// standby, one-touch play and notification, sink power, audio input and volume, engineering mode.
#include "process.h"

#include "kxlog.h"
#include "node.h"
#include "udpworktask.h"

#include <cstdio>

namespace
{
T_DeviceNode* FindDevice(const std::string& i_strName)
{
    // Returns a pointer to the stored node. The callers here use it only while holding
    // g_mtxDevice.
    auto it = g_mapDevice.find(i_strName);
    return it == g_mapDevice.end() ? nullptr : &it->second;
}

std::vector<std::string> TextWords(const char* i_pszText)
{
    // A null text gives no words.
    return SplitWords(i_pszText != nullptr ? i_pszText : "");
}

// Queues one fixed script on every named device the map holds (names from i_first on); true when
// one was found. The caller holds the requester mutex.
bool QueueToNamed(const std::vector<std::string>& i_vecWords, size_t i_first, const std::string& i_strScript,
                  const char* i_pszCommand, UInt16 i_u16Port)
{
    // The device map stays locked while nodes are looked up and the batch is filled.
    OSMutexLocker lockMap(&g_mtxDevice);
    CScriptBatch batch;
    for (size_t i = i_first; i < i_vecWords.size(); ++i)
    {
        // Names that the map does not hold are passed over without any reply.
        T_DeviceNode* pNode = FindDevice(i_vecWords[i]);
        if (pNode != nullptr)
        {
            batch.Add(*pNode, i_strScript);
        }
    }
    if (batch.Empty())
    {
        return false;
    }
    // One commit for all found devices, with the command name and the reply port.
    batch.Commit(i_pszCommand, i_u16Port);
    return true;
}

// As QueueToNamed; "0bcno such device\n" when no name was found.
void QueueToNamedOrReply(const std::vector<std::string>& i_vecWords, size_t i_first,
                         const std::string& i_strScript, const char* i_pszCommand, UInt16 i_u16Port)
{
    // Takes the address mutex that QueueToNamed expects, before the map lock inside it. This is
    // the same order that do_config_set_device_ip uses.
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    if (!QueueToNamed(i_vecWords, i_first, i_strScript, i_pszCommand, i_u16Port))
    {
        g_pUDPWorkTask->SendReply("0bcno such device\n", i_u16Port);
    }
}

bool IsOnOff(const std::string& i_strValue)
{
    // Exact, case-sensitive match.
    return i_strValue == "on" || i_strValue == "off";
}
} // namespace

// ---- Scripts --------------------------------------------------------------------------------------

std::string BuildIpScript(const std::string& i_strName, const std::vector<std::string>& i_vecGroup)
{
    // A group is a name, a mode and, for static, an address, a netmask and a gateway.
    if (i_vecGroup.size() < 2)
    {
        return "";
    }
    const std::string& strMode = i_vecGroup[1];
    // The parameter tool is chosen by the device name.
    const char* pszTool = IsAstparamStyle(i_strName) ? "astparam" : "kxparam";
    std::string strTool = pszTool;
    if (strMode == "autoip" || strMode == "dhcp")
    {
        // For autoip or dhcp, the address, netmask and gateway are set with no value before
        // saving, and any extra words in the group are ignored.
        return strTool + " s ip_mode " + strMode + "; " + strTool + " s ipaddr; " + strTool + " s netmask; " +
               strTool + " s gatewayip; " + strTool + " save\n";
    }
    if (strMode != "static" || i_vecGroup.size() < 5 || !IsDottedQuad(i_vecGroup[2]) ||
        !IsDottedQuad(i_vecGroup[3]) || !IsDottedQuad(i_vecGroup[4]))
    {
        return "";
    }
    return strTool + " s ip_mode " + strMode + "; " + strTool + " s ipaddr " + i_vecGroup[2] + "; " +
           strTool + " s netmask " + i_vecGroup[3] + "; " + strTool + " s gatewayip " + i_vecGroup[4] + "; " +
           strTool + " save\n";
}

std::string BuildAudioInputScript(const std::string& i_strType)
{
    // The type is written to both parameter stores, saved, and echoed into the sysfs io_select
    // file. The caller limits it to auto, hdmi or analog.
    return "kxparam s a_io_select " + i_strType + ";lmparam s A_IO_SELECT " + i_strType +
           ";kxparam save;echo \"" + i_strType + "\" > /sys/devices/platform/1500_i2s/io_select\n";
}

std::string BuildAudioVolumeScript(const std::string& i_strAction, const std::string& i_strPort)
{
    const char* pszOption = i_strAction == "up"       ? "--level-up"
                            : i_strAction == "down"   ? "--level-down"
                            : i_strAction == "mute"   ? "--mute=y"
                            : i_strAction == "unmute" ? "--mute=n"
                                                      : nullptr;
    // An unknown action gives an empty script, which the caller treats as invalid.
    if (pszOption == nullptr)
    {
        return "";
    }
    std::string strOption = pszOption;
    size_t colon = i_strPort.find(':');
    if (colon == std::string::npos)
    {
        // A port without a colon must be hdmi, analog or all, and all produces two commands.
        if (i_strPort == "hdmi")
        {
            return "kxconfig --hdmi-out-audio=all " + strOption + "\n";
        }
        if (i_strPort == "analog")
        {
            return "kxconfig --line-out=all " + strOption + "\n";
        }
        if (i_strPort == "all")
        {
            return "kxconfig --line-out=all " + strOption + "; kxconfig --hdmi-out-audio=all " + strOption +
                   "\n";
        }
        return "";
    }
    std::string strKind = i_strPort.substr(0, colon);
    std::string strNumber = i_strPort.substr(colon + 1);
    // The port number must be non-empty and all digits. For example, "analog:2" with "up" gives
    // "kxconfig --line-out=2 --level-up\n", while "hdmi:x" gives "".
    if (strNumber.empty() || strNumber.find_first_not_of("0123456789") != std::string::npos)
    {
        return "";
    }
    if (strKind == "hdmi")
    {
        return "kxconfig --hdmi-out-audio=" + strNumber + " " + strOption + "\n";
    }
    if (strKind == "analog")
    {
        return "kxconfig --line-out=" + strNumber + " " + strOption + "\n";
    }
    return "";
}

// ---- Handlers -------------------------------------------------------------------------------------

void do_config_set_device_reboot(char* i_pszText, UInt16 i_u16Port)
{
    // Every word is a device name, and one script goes to each device found.
    QueueToNamedOrReply(TextWords(i_pszText), 0, "reboot\n", "config set device reboot", i_u16Port);
}

void do_config_set_device_restorefactory(char* i_pszText, UInt16 i_u16Port)
{
    QueueToNamedOrReply(TextWords(i_pszText), 0, "reset_to_default.sh; reboot\n",
                        "config set device restorefactory", i_u16Port);
}

void do_config_set_device_ip(char* i_pszText, UInt16 i_u16Port)
{
    // Both locks are held for the whole loop, address first, then map.
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    CScriptBatch batch;
    // Groups are separated by commas, and each group is split into words.
    for (const std::string& strGroup : SplitWords(i_pszText != nullptr ? i_pszText : "", ","))
    {
        std::vector<std::string> vecGroup = SplitWords(strGroup);
        if (vecGroup.size() > 5)
        {
            // Words beyond the fifth are dropped.
            vecGroup.resize(5);
        }
        // A group with fewer than two words is skipped without a log entry.
        if (vecGroup.size() < 2)
        {
            continue;
        }
        T_DeviceNode* pNode = FindDevice(vecGroup[0]);
        // An unknown name or an invalid group is skipped with a log entry, and the other groups
        // still go ahead.
        std::string strScript = pNode != nullptr ? BuildIpScript(pNode->m_strName, vecGroup) : "";
        if (strScript.empty())
        {
            LOG_INFO("config set device ip: group <%s> skipped", vecGroup[0].c_str());
            continue;
        }
        batch.Add(*pNode, strScript);
    }
    // The "no such device" reply is sent only when no group produced a script.
    if (batch.Empty())
    {
        g_pUDPWorkTask->SendReply("0bcno such device\n", i_u16Port);
        return;
    }
    batch.Commit("config set device ip", i_u16Port);
}

void do_config_set_device_cec(char* i_pszText, UInt16 i_u16Port)
{
    std::vector<std::string> vecWords = TextWords(i_pszText);
    const std::string strFirst = vecWords.empty() ? "" : vecWords[0];
    const char* pszScript = nullptr;
    // The first word chooses the action by substring, so both "standby" and "cecstandby" match.
    // Device names start at the second word.
    if (strFirst.find("standby") != std::string::npos)
    {
        pszScript = "e e_cec_system_standby\n";
    }
    else if (strFirst.find("onetouchplay") != std::string::npos)
    {
        pszScript = "e e_cec_one_touch_play\n";
    }
    if (pszScript == nullptr)
    {
        ReplyBadArguments("config set device cec", strFirst, i_u16Port);
        return;
    }
    QueueToNamedOrReply(vecWords, 1, pszScript, "config set device cec", i_u16Port);
}

void do_config_set_device_cecinfo_notify(char* i_pszText, UInt16 i_u16Port)
{
    LOG_DEBUG("do_config_set_device_cecinfo_notify <%s>", i_pszText != nullptr ? i_pszText : "");
    std::vector<std::string> vecWords = TextWords(i_pszText);
    // At least six words are needed. Word 5 decides y ("on") or n (anything else), words 0 to 4
    // are not read, and names start at word 6.
    if (vecWords.size() < 6)
    {
        ReplyBadArguments("config set device cec notify", "", i_u16Port);
        return;
    }
    std::string strScript = std::string("kxconfig --cec-ontify ") + (vecWords[5] == "on" ? "y" : "n") + "\n";
    QueueToNamedOrReply(vecWords, 6, strScript, "config set device cec notify", i_u16Port);
}

void do_config_set_device_sinkpower(char* i_pszText, UInt16 i_u16Port)
{
    LOG_DEBUG("do_config_set_device_sinkpower <%s>", i_pszText != nullptr ? i_pszText : "");
    std::vector<std::string> vecWords = TextWords(i_pszText);
    // Only "on" or "off" is accepted. The script begins with that word, followed by a kxconfig
    // help query, and names start at the second word.
    if (vecWords.empty() || !IsOnOff(vecWords[0]))
    {
        ReplyBadArguments("config set device sinkpower", vecWords.empty() ? "" : vecWords[0], i_u16Port);
        return;
    }
    QueueToNamedOrReply(vecWords, 1, vecWords[0] + ";kxconfig --help | grep sinkpower-mode\n",
                        "config set device sinkpower", i_u16Port);
}

// Returns 1 when at least one named device got the script, and 0 on a bad type or no device. It
// sends no reply of its own.
int do_config_set_audio_input(char* i_pszText, UInt16 i_u16Port)
{
    LOG_DEBUG("do_config_set_audio_input <%s>", i_pszText != nullptr ? i_pszText : "");
    std::vector<std::string> vecWords = TextWords(i_pszText);
    if (vecWords.empty() || (vecWords[0] != "auto" && vecWords[0] != "hdmi" && vecWords[0] != "analog"))
    {
        return 0;
    }
    // The address mutex is held because QueueToNamed expects its caller to hold it.
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    return QueueToNamed(vecWords, 1, BuildAudioInputScript(vecWords[0]), "config set device audio input type",
                        i_u16Port)
               ? 1
               : 0;
}

int do_config_set_audio_volume(char* i_pszText, UInt16 i_u16Port)
{
    LOG_DEBUG("do_config_set_audio_volume <%s>", i_pszText != nullptr ? i_pszText : "");
    std::vector<std::string> vecWords = TextWords(i_pszText);
    // The first two words are the action and the port, and device names start at the third word.
    if (vecWords.size() < 2)
    {
        return 0;
    }
    std::printf("Volume Type:<%s> Port:<%s>\n", vecWords[0].c_str(), vecWords[1].c_str());
    std::fflush(stdout);
    std::string strScript = BuildAudioVolumeScript(vecWords[0], vecWords[1]);
    if (strScript.empty())
    {
        // An unknown action or port returns 0 without locking or queuing anything.
        return 0;
    }
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    return QueueToNamed(vecWords, 2, strScript, "config set device audio volume", i_u16Port) ? 1 : 0;
}

void do_config_set_device_engineering(char* i_pszText, UInt16 i_u16Port)
{
    LOG_DEBUG("do_config_set_device_engineering <%s>", i_pszText != nullptr ? i_pszText : "");
    std::vector<std::string> vecWords = TextWords(i_pszText);
    if (vecWords.empty() || !IsOnOff(vecWords[0]))
    {
        ReplyBadArguments("config set device engineering", vecWords.empty() ? "" : vecWords[0], i_u16Port);
        return;
    }
    // "on" opens engineering mode and "off" closes it on each named device.
    QueueToNamedOrReply(vecWords, 1,
                        vecWords[0] == "on" ? "engineering_mode_open\n" : "engineering_mode_close\n",
                        "config set device engineering", i_u16Port);
}
