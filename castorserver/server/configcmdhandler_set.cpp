// The "config set" rows of the config handler: server settings, users and passwords, network
// addresses, device records and the device configuration passed on to the devices.
#include "configcmdhandler.h"

#include "device.h"
#include "devicenames.h"
#include "kxlog.h"
#include "mykxcmdlib.h"
#include "reportswitch.h"
#include "serverproperty.h"
#include "stringsplitter.h"
#include "systemmanager.h"

#include <cstdio>
#include <cstdlib>

namespace
{
// Default reply of ProcessSet and SetIpAddr; a set row whose checks fail leaves it in place with
// result 2.
const char* const s_pszUnknown = "unknown command";

// The display name of the device a word names, or the word itself.
std::string DisplayNameOf(const std::string& i_strWord)
{
    // Unknown words are shown as typed, so a list keeps one entry per word.
    CDevice* pDevice = FindDevice(i_strWord);
    return pDevice != nullptr ? pDevice->GetDisplayName() : i_strWord;
}

// Four decimal numbers 0-255 joined by single dots and nothing else; o_strOut gets them without
// leading zeros, so no later reader takes "010" for octal.
bool NormalizeDottedQuad(const std::string& i_strText, std::string& o_strOut)
{
    // IsDottedQuad checks the text first, and the split must then give exactly four parts.
    if (!CSystemManager::IsDottedQuad(i_strText.c_str()))
    {
        return false;
    }
    std::vector<std::string> vecParts = CStringSplitter::Words(i_strText, ".");
    if (vecParts.size() != 4)
    {
        return false;
    }
    o_strOut.clear();
    for (size_t i = 0; i < vecParts.size(); ++i)
    {
        o_strOut += (i > 0 ? "." : "") + std::to_string(std::atoi(vecParts[i].c_str()));
    }
    return true;
}

// A user slot word: "1" to "5" as a decimal integer, else 0.
SInt32 UserSlot(const std::string& i_strWord)
{
    // At most three digits, so atoi cannot overflow, and signs or spaces are refused; "01" gives
    // 1.
    if (i_strWord.empty() || i_strWord.size() > 3 ||
        i_strWord.find_first_not_of("0123456789") != std::string::npos)
    {
        return 0;
    }
    SInt32 s32Slot = std::atoi(i_strWord.c_str());
    // Any value above SERVER_PROPERTY_USERS also gives 0; callers subtract 1 to get a zero-based
    // slot index.
    return s32Slot >= 1 && s32Slot <= SERVER_PROPERTY_USERS ? s32Slot : 0;
}
} // namespace

void CConfigCmdHandler::Forward(T_RspMsg& io_stRspMsg, E_DeviceRow i_eRow, SInt32 i_s32From)
{
    // ExeCommand gets the row's rewritten text, while the reply echoes the command as received.
    ExeCommand(DeviceRowText(i_eRow), KXCMD_MODE_ROUTE, 1);
    io_stRspMsg.strRsp = m_strCmd;
    io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, i_s32From, -1);
}

bool CConfigCmdHandler::IsDeviceRow() const
{
    // Any word 3 qualifies here; DeviceRow then picks the row, or kDeviceNone.
    return m_vecWords.size() >= 5 && WordIs(2, "device");
}

bool CConfigCmdHandler::IsPreviewRow() const
{
    // Exactly "config set system preview fps <value>".
    return m_vecWords.size() == 6 && WordIs(2, "system") && WordIs(3, "preview") && WordIs(4, "fps");
}

std::string CConfigCmdHandler::PlannedLegacyText()
{
    // These are the same gates process applies, so a refused or non-set command plans no text.
    if (m_vecWords.size() <= 2 || !IsPlainCmdText() || !WordIs(1, "set"))
    {
        return std::string();
    }
    if (IsPreviewRow())
    {
        // The preview row is passed on unchanged, as ProcessSet does with ExeCommand.
        return m_strCmd;
    }
    return IsDeviceRow() ? DeviceRowText(DeviceRow()) : std::string();
}

int CConfigCmdHandler::PlannedMode()
{
    // Every other command, including those that send nothing, is planned as routed.
    bool bPreview = m_vecWords.size() > 2 && WordIs(1, "set") && IsPreviewRow();
    return bPreview ? KXCMD_MODE_QLNT : KXCMD_MODE_ROUTE;
}

void CConfigCmdHandler::List(T_RspMsg& io_stRspMsg, const std::string& i_strHeader, SInt32 i_s32From)
{
    io_stRspMsg.strRsp = i_strHeader;
    io_stRspMsg.strMsg = i_strHeader;
    // i_s32From is the index of the first device word; for "config set device reboot a b" it is 4,
    // giving "a\r\nb\r\n" after the header.
    for (size_t i = size_t(i_s32From); i < m_vecWords.size(); ++i)
    {
        io_stRspMsg.strRsp += m_vecWords[i] + "\r\n";
        io_stRspMsg.strMsg += DisplayNameOf(m_vecWords[i]) + "\r\n";
    }
}

void CConfigCmdHandler::ProcessSet(T_RspMsg& io_stRspMsg)
{
    CServerProperty& objProperty = CServerProperty::GetInstance();
    const size_t nWords = m_vecWords.size();
    std::string& strRsp = io_stRspMsg.strRsp;
    // Every branch starts from the unknown reply, so a branch whose further checks fail needs no
    // else.
    strRsp = s_pszUnknown;

    if (WordIs(2, "reboot"))
    {
        // The reboot, deletion, restore and shutdown rows only set the reply here; postprocess
        // runs the machine step after the reply.
        strRsp = "system will reboot now";
    }
    else if (WordIs(2, "delete_all_devices_records"))
    {
        strRsp = "system will delete all the device record now";
    }
    else if (WordIs(2, "restorefactory"))
    {
        strRsp = "system will restore to factory settings now";
    }
    else if (WordIs(2, "ip4addr") || WordIs(2, "ip4addr2"))
    {
        SetIpAddr(io_stRspMsg, WordIs(2, "ip4addr2"));
    }
    else if (WordIs(2, "shutdown"))
    {
        strRsp = "system will shutdown now";
    }
    else if (WordIs(2, "webloginpasswd") || WordIs(2, "telnetpasswd"))
    {
        // Result 0 is set before the word count is checked, so "config set telnetpasswd" with no
        // value also answers 0 but keeps the unknown reply.
        io_stRspMsg.u32Result = 0;
        if (nWords == 4)
        {
            if (WordIs(2, "webloginpasswd"))
            {
                objProperty.SetAdminPassWord(m_vecWords[3].c_str());
                strRsp = "password for web modified";
            }
            else
            {
                objProperty.SetAdminTelnetPassWord(m_vecWords[3].c_str());
                strRsp = "password for telnet modified";
            }
            // Store is called once after either setter.
            objProperty.Store();
        }
    }
    else if (nWords >= 4 && WordIs(2, "delete") && WordIs(3, "telnetpasswd"))
    {
        io_stRspMsg.u32Result = 0;
        if (nWords == 4)
        {
            objProperty.SetAdminTelnetPassWord("");
            objProperty.Store();
            strRsp = "password for telnet deleted";
        }
    }
    else if (nWords == 4 && WordIs(2, "debuglog"))
    {
        // The reply is the only effect of this branch; any word 3 other than on or off gives an
        // empty reply.
        strRsp = WordIs(3, "on")    ? "debuglog will switch on"
                 : WordIs(3, "off") ? "debuglog will switch off"
                                    : "";
    }
    else if (IsDeviceRow())
    {
        // Shorter "device" commands miss every later branch as well and keep the unknown reply.
        SetDeviceRow(io_stRspMsg);
    }
    else if (WordIs(2, "htmlLog"))
    {
        if (nWords == 4 && WordIsOneOf(3, "true", "false"))
        {
            objProperty.SetHtmlLog(m_vecWords[3]);
            objProperty.Store();
            strRsp = "The htmlLog change to " + m_vecWords[3];
        }
    }
    else if (WordIs(2, "userSceneNote"))
    {
        if (nWords == 5)
        {
            // The note is words 3 and 4 joined by one space; any other word count changes nothing.
            objProperty.SetUserSceneNote(m_vecWords[3] + " " + m_vecWords[4]);
            objProperty.Store();
            strRsp = "Save user Scene Note";
        }
    }
    else if (WordIs(2, "userList"))
    {
        SetUserList(io_stRspMsg);
    }
    else if (nWords >= 4 && WordIs(2, "name") && WordIs(3, "clear"))
    {
        // Extra words after "clear" are accepted because only a minimum of four words is required.
        ClearAllAliases();
        m_bCfgChanged = 1;
        strRsp = "config set name clear";
    }
    else if (nWords == 5 && WordIs(2, "session") && WordIs(3, "alias"))
    {
        // The session alias row only echoes the command with result 0; nothing is stored.
        if (WordIsOneOf(4, "on", "off"))
        {
            strRsp = m_strCmd;
            io_stRspMsg.u32Result = 0;
        }
    }
    else if (nWords == 5 && WordIs(3, "alias") && WordIsOneOf(2, "telnet", "rs-232"))
    {
        if (WordIsOneOf(4, "on", "off"))
        {
            if (WordIs(2, "telnet"))
            {
                objProperty.SetTelnetAliasStatus(m_vecWords[4]);
            }
            else
            {
                objProperty.SetUartAliasStatus(m_vecWords[4]);
            }
            objProperty.Store();
            strRsp = m_strCmd;
        }
    }
    else if (nWords == 5 && WordIs(2, "system") && WordIs(3, "sshservice"))
    {
        if (WordIsOneOf(4, "on", "off"))
        {
            // The SSH service is switched first, and then its status word is stored.
            CSystemManager::SetSshService(WordIs(4, "on") ? 1 : 0);
            objProperty.SetSshServiceStatus(m_vecWords[4]);
            objProperty.Store();
            strRsp = m_strCmd;
        }
    }
    else if (nWords == 5 && WordIs(2, "system") && WordIs(3, "workmode"))
    {
        // Only "0" or "1" is accepted.
        if (WordIsOneOf(4, "0", "1"))
        {
            objProperty.SetWorkMode(m_vecWords[4]);
            objProperty.Store();
            strRsp = m_strCmd;
        }
    }
    else if (IsPreviewRow())
    {
        // The preview setting goes to the chip-family path as typed, matching PlannedLegacyText
        // and PlannedMode.
        ExeCommand(m_strCmd, KXCMD_MODE_QLNT, 1);
        strRsp = m_strCmd;
    }
}

void CConfigCmdHandler::SetIpAddr(T_RspMsg& io_stRspMsg, bool i_bSecond)
{
    io_stRspMsg.strRsp = s_pszUnknown;
    // The only accepted shape is "config set ip4addr A netmask M gateway G", eight words; any
    // other shape keeps the unknown reply.
    if (m_vecWords.size() != 8 || !WordIs(4, "netmask") || !WordIs(6, "gateway"))
    {
        m_bPostprocess = 0;
        return;
    }
    std::string strAddr;
    std::string strMask;
    std::string strGateway;
    if (!NormalizeDottedQuad(m_vecWords[3], strAddr) || !NormalizeDottedQuad(m_vecWords[5], strMask) ||
        !NormalizeDottedQuad(m_vecWords[7], strGateway))
    {
        // Only the first address logs a rejected value; both clear the flag.
        if (!i_bSecond)
        {
            LOG_ERROR("ProcessCmd4Setip4addr error: [%s] [%s] [%s]", m_vecWords[3].c_str(),
                      m_vecWords[5].c_str(), m_vecWords[7].c_str());
        }
        m_bPostprocess = 0;
        return;
    }
    // Each normalized part is at most 15 characters, so the reply stays far below this size.
    char szReply[1024];
    snprintf(szReply, sizeof(szReply),
             i_bSecond ? "ip2 setting will change to: ipaddr %s netmask %s gateway %s"
                       : "ip setting will change to: ipaddr %s netmask %s gateway %s",
             strAddr.c_str(), strMask.c_str(), strGateway.c_str());
    io_stRspMsg.strRsp = szReply;
    if (i_bSecond)
    {
        // The normalized values are handed over here; postprocess reboots afterwards for both
        // address rows.
        CSystemManager::SetIp4Addr2(strAddr.c_str(), strMask.c_str(), strGateway.c_str());
    }
    else
    {
        CSystemManager::SetIp4Addr(strAddr.c_str(), strMask.c_str(), strGateway.c_str());
    }
}

// Rows whose word 2 is "device" (at least five words), in the order they are tested.
CConfigCmdHandler::E_DeviceRow CConfigCmdHandler::DeviceRow() const
{
    // The order matters: "cec notify" is tested before plain "cec", so "config set device cec
    // notify on a" becomes kDeviceCecNotify even though it also has six words; "audio input" and
    // "audio volume" are told apart by word 4.
    const size_t nWords = m_vecWords.size();
    if (WordIs(3, "remove"))
    {
        return kDeviceRemove;
    }
    if (WordIs(3, "reboot"))
    {
        return kDeviceReboot;
    }
    if (WordIs(3, "ip"))
    {
        return kDeviceIp;
    }
    if (WordIs(3, "restorefactory"))
    {
        return kDeviceRestore;
    }
    if (WordIs(3, "alias"))
    {
        return kDeviceAlias;
    }
    if (WordIs(3, "hdcp"))
    {
        return kDeviceHdcp;
    }
    if (WordIs(3, "info"))
    {
        return kDeviceInfo;
    }
    if (WordIs(3, "cec") && WordIs(4, "notify"))
    {
        return kDeviceCecNotify;
    }
    if (nWords >= 6 && WordIs(3, "cec"))
    {
        return kDeviceCec;
    }
    if (nWords >= 6 && WordIs(3, "sinkpower"))
    {
        return kDeviceSinkPower;
    }
    if (nWords >= 7 && WordIs(3, "audio") && WordIs(4, "input"))
    {
        return kDeviceAudioInput;
    }
    if (nWords >= 6 && (WordIs(3, "videosource") || WordIs(3, "audiosource") || WordIs(3, "audio2source")))
    {
        return kDeviceSource;
    }
    if (nWords >= 8 && WordIs(3, "audio") && WordIs(4, "volume"))
    {
        return kDeviceVolume;
    }
    if (WordIs(3, "status") && WordIs(4, "notify"))
    {
        return kDeviceStatusNotify;
    }
    return nWords >= 6 && WordIs(3, "engineering") ? kDeviceEngineering : kDeviceNone;
}

std::string CConfigCmdHandler::DeviceRowText(E_DeviceRow i_eRow) const
{
    const size_t nWords = m_vecWords.size();
    CDevice* pDevice = nullptr;
    std::string strAlias;
    switch (i_eRow)
    {
    case kDeviceReboot:
    case kDeviceRestore:
        // Reboot and restore expand groups in the names from word 4; the ip row below does not.
        return ToDevNamesExpandGroups(m_strCmd, 4, -1);
    case kDeviceIp:
        return ToDevNames(m_strCmd, 4, -1);
    case kDeviceAlias:
        // The chip-family path keeps the alias too; the legacy devices do not know it.
        return AliasChange(pDevice, strAlias, nullptr) && pDevice->IsQlntFamily() ? ToDevNames(m_strCmd, 4, 4)
                                                                                  : std::string();
    case kDeviceHdcp:
        // The word at index 4 must be y or n; the names start at word 5.
        return nWords >= 6 && WordIsOneOf(4, "y", "n") ? ToDevNames(m_strCmd, 5, -1) : std::string();
    case kDeviceInfo:
        // m_strCmdEx holds the encoded text from Preprocess, so the encoded payload is what gets
        // forwarded.
        return ToDevNames(m_strCmdEx, 5, -1);
    case kDeviceCecNotify:
        // SetDeviceCecNotify takes every command whose word 5 is "on" or "off".
        return nWords >= 7 && WordIsOneOf(5, "on", "off") ? ToDevNamesExpandGroups(m_strCmd, 6, -1)
                                                          : std::string();
    case kDeviceCec:
        return WordIsOneOf(4, "standby", "onetouchplay") ? ToDevNamesExpandGroups(m_strCmd, 5, -1)
                                                         : std::string();
    case kDeviceSinkPower:
        return WordIsOneOf(4, "on", "off") ? ToDevNamesExpandGroups(m_strCmd, 5, -1) : std::string();
    case kDeviceAudioInput:
        return ToDevNames(m_strCmd, 7, -1);
    case kDeviceSource:
        return ToDevNames(m_strCmd, 4, -1);
    case kDeviceVolume:
        return ToDevNamesExpandGroups(m_strCmd, 7, -1);
    case kDeviceEngineering:
        if (!WordIsOneOf(4, "on", "off"))
        {
            return std::string();
        }
        // "ALL_DEV" is expanded by ExpandAllRx only when it is the single name of a six-word
        // command; otherwise it is treated as an ordinary name.
        return nWords == 6 && WordIs(5, "ALL_DEV") ? ExpandAllRx(m_strCmd, 5) : ToDevNames(m_strCmd, 5, -1);
    default:
        // Removal and the status switches change records only.
        return std::string();
    }
}

void CConfigCmdHandler::SetDeviceRow(T_RspMsg& io_stRspMsg)
{
    // Several cases repeat the checks DeviceRowText makes, so that no command is sent with an
    // empty text.
    const E_DeviceRow eRow = DeviceRow();
    switch (eRow)
    {
    // No matching row keeps the unknown reply set by ProcessSet.
    case kDeviceNone:
        break;
    case kDeviceRemove:
        RemoveDevices(io_stRspMsg);
        break;
    case kDeviceReboot:
        ExeCommand(DeviceRowText(eRow), KXCMD_MODE_ROUTE, 1);
        List(io_stRspMsg, "the following device will reboot now:\r\n", 4);
        break;
    case kDeviceIp:
        SetDeviceIp(io_stRspMsg);
        break;
    case kDeviceRestore:
        RestoreDevices(io_stRspMsg);
        break;
    case kDeviceAlias:
        SetDeviceAlias(io_stRspMsg);
        break;
    case kDeviceHdcp:
        if (m_vecWords.size() >= 6 && WordIsOneOf(4, "y", "n"))
        {
            ExeCommand(DeviceRowText(eRow), KXCMD_MODE_ROUTE, 1);
            List(io_stRspMsg,
                 std::string("the following device hdcp will ") +
                     (WordIs(4, "y") ? "switch on" : "switch off") + " :\r\n",
                 5);
        }
        break;
    case kDeviceInfo:
        ExeCommand(DeviceRowText(eRow), KXCMD_MODE_ROUTE, 1);
        io_stRspMsg.strRsp = m_strCmd;
        io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 5, -1);
        break;
    case kDeviceCecNotify:
    {
        std::string strCmd = DeviceRowText(eRow);
        // The text is forwarded and the change is flagged only if SetDeviceCecNotify accepts the
        // text.
        if (!strCmd.empty() && SetDeviceCecNotify(strCmd))
        {
            ExeCommand(strCmd, KXCMD_MODE_ROUTE, 1);
            m_bCfgChanged = 1;
            io_stRspMsg.strRsp = m_strCmd;
            io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 6, -1);
        }
        break;
    }
    case kDeviceCec:
        if (WordIsOneOf(4, "standby", "onetouchplay"))
        {
            Forward(io_stRspMsg, eRow, 5);
        }
        break;
    case kDeviceSinkPower:
        if (WordIsOneOf(4, "on", "off"))
        {
            Forward(io_stRspMsg, eRow, 5);
        }
        break;
    case kDeviceAudioInput:
    case kDeviceVolume:
        Forward(io_stRspMsg, eRow, 7);
        break;
    case kDeviceSource:
        Forward(io_stRspMsg, eRow, 4);
        break;
    case kDeviceStatusNotify:
        // Only records change here; nothing is passed on to the devices.
        if (m_vecWords.size() >= 7 && WordIsOneOf(5, "on", "off") && SetDeviceStatusNotify(m_strCmd))
        {
            m_bCfgChanged = 1;
            io_stRspMsg.strRsp = m_strCmd;
            io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 6, -1);
        }
        break;
    case kDeviceEngineering:
        SetEngineering(io_stRspMsg);
        break;
    }
}

void CConfigCmdHandler::RemoveDevices(T_RspMsg& io_stRspMsg)
{
    const std::string strHeader = "the following devices's record will be removed:\r\n";
    io_stRspMsg.strRsp = strHeader;
    io_stRspMsg.strMsg = strHeader;
    // Unknown names are left out of both lists; m_bCfgChanged is set even when no name was found.
    for (size_t i = 4; i < m_vecWords.size(); ++i)
    {
        CDevice* pDevice = FindDevice(m_vecWords[i]);
        if (pDevice == nullptr)
        {
            continue;
        }
        io_stRspMsg.strRsp += m_vecWords[i] + "\r\n";
        io_stRspMsg.strMsg += pDevice->GetDisplayName() + "\r\n";
        // A removed device's alias no longer counts as taken in AliasChange.
        FlagDeviceRemoved(m_vecWords[i]);
    }
    m_bCfgChanged = 1;
}

void CConfigCmdHandler::SetDeviceIp(T_RspMsg& io_stRspMsg)
{
    ExeCommand(DeviceRowText(kDeviceIp), KXCMD_MODE_ROUTE, 1);
    std::string strRsp = "Devices's ipsetting will change to:\r\n";
    std::string strMsg = strRsp;
    for (size_t i = 4; i < m_vecWords.size(); ++i)
    {
        strRsp += m_vecWords[i] + " ";
        strMsg += DisplayNameOf(m_vecWords[i]) + " ";
    }
    for (std::string* pText : {&strRsp, &strMsg})
    {
        // Each ", " becomes a line break: the words "a," and "b" give "a, b ", which becomes
        // "a\r\nb ".
        for (size_t nPos = pText->find(", "); nPos != std::string::npos; nPos = pText->find(", ", nPos + 2))
        {
            pText->replace(nPos, 2, "\r\n");
        }
    }
    io_stRspMsg.strRsp = strRsp;
    io_stRspMsg.strMsg = strMsg;
}

void CConfigCmdHandler::RestoreDevices(T_RspMsg& io_stRspMsg)
{
    std::string strCmd = DeviceRowText(kDeviceRestore);
    ExeCommand(strCmd, KXCMD_MODE_ROUTE, 1);
    // The devices the typed words name, looked up before their aliases are cleared.
    std::vector<CDevice*> vecNamed;
    for (size_t i = 4; i < m_vecWords.size(); ++i)
    {
        // Null entries are kept so that vecNamed[i - 4] lines up with word i below.
        vecNamed.push_back(FindDevice(m_vecWords[i]));
    }
    // The reset is applied to the names in the forwarded text, which may include group members
    // that were expanded from the typed names.
    std::vector<std::string> vecForwarded = CStringSplitter::Words(strCmd, " ");
    for (size_t i = 4; i < vecForwarded.size(); ++i)
    {
        CDevice* pDevice = FindDevice(vecForwarded[i]);
        if (pDevice != nullptr)
        {
            pDevice->ResetToFactory();
        }
    }
    // The cleared aliases are saved, so they do not come back after a restart.
    m_bCfgChanged = 1;
    const std::string strHeader = "the following device will restore to factory settings now:\r\n";
    io_stRspMsg.strRsp = strHeader;
    io_stRspMsg.strMsg = strHeader;
    for (size_t i = 4; i < m_vecWords.size(); ++i)
    {
        io_stRspMsg.strRsp += m_vecWords[i] + "\r\n";
        CDevice* pDevice = vecNamed[i - 4];
        io_stRspMsg.strMsg += (pDevice != nullptr ? pDevice->GetDisplayName() : m_vecWords[i]) + " ";
    }
}

bool CConfigCmdHandler::AliasChange(CDevice*& o_pDevice, std::string& o_strAlias,
                                    std::string* o_pstrRefusal) const
{
    const size_t nWords = m_vecWords.size();
    // With five words the alias is cleared; with six, word 5 is the new alias.
    if (nWords != 5 && nWords != 6)
    {
        return false;
    }
    const std::string& strName = m_vecWords[4];
    o_strAlias = nWords == 6 ? m_vecWords[5] : std::string();
    // "null" and "NULL" clear the alias as well.
    if (o_strAlias == "null" || o_strAlias == "NULL")
    {
        o_strAlias.clear();
    }
    std::string strRefusal;
    o_pDevice = FindDevice(strName);
    if (o_pDevice == nullptr)
    {
        strRefusal = "device " + strName + " does not exist";
    }
    else if (!o_strAlias.empty())
    {
        std::string strError;
        // Another device that is not removed cannot share the alias; reusing the device's own name
        // or a removed device's name is allowed.
        CDevice* pOther = FindDevice(o_strAlias);
        if (!CheckAliasName(o_strAlias, strError))
        {
            strRefusal = "Alias name can't contains " + strError;
        }
        else if (pOther != nullptr && pOther != o_pDevice && !pOther->IsRemoved())
        {
            strRefusal = "Alias name " + o_strAlias + " has been used";
        }
    }
    if (strRefusal.empty())
    {
        return true;
    }
    if (o_pstrRefusal != nullptr)
    {
        *o_pstrRefusal = strRefusal;
    }
    return false;
}

void CConfigCmdHandler::SetDeviceAlias(T_RspMsg& io_stRspMsg)
{
    CDevice* pDevice = nullptr;
    std::string strAlias;
    // On refusal, the refusal text becomes the reply and result 2 stays.
    if (!AliasChange(pDevice, strAlias, &io_stRspMsg.strRsp))
    {
        return;
    }
    // The text is only non-empty for chip-family devices; the alias is stored locally in every
    // case.
    std::string strText = DeviceRowText(kDeviceAlias);
    if (!strText.empty())
    {
        ExeCommand(strText, KXCMD_MODE_ROUTE, 1);
    }
    pDevice->SetAliasName(strAlias);
    m_bCfgChanged = 1;
    // A cleared alias gives a reply ending in "alias is ".
    io_stRspMsg.strRsp = m_vecWords[4] + "'s alias is " + strAlias;
}

void CConfigCmdHandler::SetUserList(T_RspMsg& io_stRspMsg)
{
    CServerProperty& objProperty = CServerProperty::GetInstance();
    const size_t nWords = m_vecWords.size();
    // Slot 0 stands for a missing or invalid word 3, and the row does nothing.
    SInt32 s32Slot = nWords >= 4 ? UserSlot(m_vecWords[3]) : 0;
    if (s32Slot == 0)
    {
        return;
    }
    if (nWords == 6)
    {
        if (objProperty.IsUserNameUsed(s32Slot - 1, m_vecWords[4]))
        {
            io_stRspMsg.strRsp = "This name already exists\r\n";
            return;
        }
        // The slot index passed in is zero-based; word 4 is the name and word 5 the second value.
        objProperty.SetUser(s32Slot - 1, m_vecWords[4], m_vecWords[5]);
        objProperty.Store();
        io_stRspMsg.strRsp = "User save successfully\r\n";
    }
    else if (nWords == 5 && WordIs(4, "delete"))
    {
        // Deletion stores the literal text "null" in both fields.
        objProperty.SetUser(s32Slot - 1, "null", "null");
        objProperty.Store();
        io_stRspMsg.strRsp = "Delete User successfully\r\n";
    }
}

void CConfigCmdHandler::SetEngineering(T_RspMsg& io_stRspMsg)
{
    // SetDeviceRow does not check word 4 for this row; without this check, DeviceRowText would
    // return an empty text to forward.
    if (!WordIsOneOf(4, "on", "off"))
    {
        return;
    }
    ExeCommand(DeviceRowText(kDeviceEngineering), KXCMD_MODE_ROUTE, 1);
    io_stRspMsg.strRsp = m_strCmd;
    io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 5, -1);
}
