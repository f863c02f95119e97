// The "config" command on chip-family devices. Words count from 0 ("config"); device names resolve
// only through their device key, and words that go into a request line are checked first.
#include "kxcmdconfighandler.h"

#include "cmdhandler.h"
#include "kxlog.h"
#include "qlntcmdhandler.h"
#include "qlntcmdreboot.h"
#include "qlntcmdsetip.h"
#include "qlntconf.h"
#include "qlntpreviewfps.h"
#include "qlntproxy.h"
#include "qlntregistry.h"
#include "stringsplitter.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace
{
// True only if every byte lies in 0x20..0x7E, with the blank refused unless i_bSpaceAllowed; empty
// text passes.
bool IsPrintable(const std::string& i_strText, bool i_bSpaceAllowed)
{
    for (unsigned char c : i_strText)
    {
        if (c < 0x20 || c > 0x7E || (!i_bSpaceAllowed && c == ' '))
        {
            return false;
        }
    }
    return true;
}
} // namespace

void CKXCmdConfigHandler::process(std::string& o_strRsp)
{
    LOG_INFO("CKXCmdConfigHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    // Every early return below leaves this answer; the shortest command served needs four words,
    // "config", a verb, an object and a form.
    o_strRsp = "unknown command";
    if (m_vecWords.size() < 4)
    {
        return;
    }
    // The lock is held for the whole dispatch, so every record lookup and change in the branches
    // below runs under it.
    CQlntRegistryLock objLock;
    const std::string& strVerb = m_vecWords[1];
    const std::string& strWhat = m_vecWords[2];
    if (strVerb == "set" && strWhat == "device")
    {
        SetDevice(o_strRsp);
    }
    else if (strVerb == "set" && strWhat == "system")
    {
        // Exactly six words: "config set system preview fps <rate>".
        if (m_vecWords.size() == 6 && m_vecWords[3] == "preview" && m_vecWords[4] == "fps")
        {
            SetPreviewFps(o_strRsp);
        }
    }
    else if (strVerb == "get" && strWhat == "device")
    {
        if (m_vecWords[3] == "info")
        {
            GetQlntDevicesJson(m_strCmd, o_strRsp);
        }
        else if (m_vecWords[3] == "status")
        {
            GetQlntDevicesStatusJson(m_strCmd, o_strRsp);
        }
    }
}

void CKXCmdConfigHandler::SetDevice(std::string& o_strRsp)
{
    // Any form word not matched here leaves "unknown command". The "cec notify" test must come
    // before the plain "cec" test, which also matches it: "config set device cec notify on tx1"
    // has seven words and goes to SetCecNotify, while "config set device cec standby tx1" has six
    // and goes to SetCecPower.
    const std::string& strForm = m_vecWords[3];
    const size_t uWords = m_vecWords.size();
    if (strForm == "ip")
        SetDeviceIp(o_strRsp);
    else if (strForm == "reboot")
        RebootDevices(o_strRsp);
    else if (strForm == "info")
        SetDeviceInfo(o_strRsp);
    else if (strForm == "restorefactory")
        RestoreFactory(o_strRsp);
    else if (strForm == "videosource")
        SetSources(kVideoSource, o_strRsp);
    else if (strForm == "audiosource")
        SetSources(kAudioSource, o_strRsp);
    else if (strForm == "audio2source")
        SetSources(kAudio2Source, o_strRsp);
    else if (strForm == "alias" && uWords == 6)
        SetAlias(o_strRsp);
    else if (strForm == "sinkpower" && uWords > 5)
        SetSinkPower(o_strRsp);
    else if (strForm == "cec" && uWords > 6 && m_vecWords[4] == "notify")
        SetCecNotify(o_strRsp);
    else if (strForm == "cec" && uWords > 5)
        SetCecPower(o_strRsp);
}

void CKXCmdConfigHandler::SetDeviceIp(std::string& o_strRsp)
{
    // "config set device" holds no "ip", so the first "ip" found is word 3. The rest is cut at ","
    // into entries of the form "<name> dhcp" or "<name> static <three values>".
    const size_t uIp = m_strCmd.find("ip");
    for (const std::string& strEntry : CStringSplitter::Words(m_strCmd.substr(uIp + 2), ","))
    {
        const std::vector<std::string> vecWords = CStringSplitter::Words(strEntry, " ");
        CQlntCmdSetIpHandler* pHandler = new CQlntCmdSetIpHandler();
        bool bMade = false;
        if (vecWords.size() == 2 && vecWords[1] == "dhcp")
        {
            bMade = pHandler->SetDhcp(GetDeviceKey(vecWords[0]));
        }
        else if (vecWords.size() == 5 && vecWords[1] == "static")
        {
            bMade = pHandler->SetManual(GetDeviceKey(vecWords[0]), vecWords[2], vecWords[3], vecWords[4]);
        }
        // A malformed entry is logged and skipped; the answer stays "success" even if no entry was
        // queued.
        if (!bMade)
        {
            LOG_ERROR("CKXCmdConfigHandler setip got error command:[%s]", MaskCmdPassword(strEntry).c_str());
            delete pHandler;
            continue;
        }
        // On success AddCmd takes the handler, which is deleted here otherwise.
        AddCmd(pHandler);
    }
    o_strRsp = "success";
}

void CKXCmdConfigHandler::RebootDevices(std::string& o_strRsp)
{
    // Names run from word 4; a name for which GetDeviceKey gives an empty key is skipped.
    for (size_t i = 4; i < m_vecWords.size(); ++i)
    {
        // No record lookup: a well-formed id of a device not recorded yet is rebooted too.
        const std::string strKey = GetDeviceKey(m_vecWords[i]);
        if (!strKey.empty())
        {
            AddCmd(new CQlntCmdRebootHandler(strKey));
        }
    }
    o_strRsp = "success";
}

void CKXCmdConfigHandler::RestoreFactory(std::string& o_strRsp)
{
    for (size_t i = 4; i < m_vecWords.size(); ++i)
    {
        CQlntDevice* pDevice = FindQlntDeviceByName(m_vecWords[i]);
        if (pDevice == nullptr)
        {
            continue;
        }
        // The factory request goes out by device id before the record is reset; unknown names are
        // skipped, yet the command is always marked changed.
        PostQlntCmd("factory " + pDevice->GetDeviceId());
        pDevice->DoReset();
    }
    SetChanged();
    o_strRsp = "success";
}

void CKXCmdConfigHandler::SetDeviceInfo(std::string& o_strRsp)
{
    // The trailing run of device names, from the last word back to word 4.
    std::vector<CQlntDevice*> vecDevices;
    std::string strLeftmost;
    // The index runs from the last word down to 4 and stops at the first word that is no model
    // name. Unknown and repeated devices are skipped, and insertion at the front restores command
    // order.
    for (size_t i = m_vecWords.size(); i-- > 4;)
    {
        if (!IsQlntModelName(m_vecWords[i]))
        {
            break;
        }
        strLeftmost = m_vecWords[i];
        CQlntDevice* pDevice = FindQlntDeviceByName(m_vecWords[i]);
        bool bSkip = pDevice == nullptr;
        for (CQlntDevice* pSeen : vecDevices)
        {
            bSkip = bSkip || pSeen == pDevice;
        }
        if (!bSkip)
        {
            vecDevices.insert(vecDevices.begin(), pDevice);
        }
    }
    if (strLeftmost.empty())
    {
        return;
    }
    // The text lies between "info " and the blank before the leftmost name: in "config set device
    // info a  b tx1 tx2" it is "a  b", with its spacing kept. If no text lies between them, the
    // answer stays "unknown command".
    const size_t uInfo = m_strCmd.find("info");
    const size_t uName = m_strCmd.find(" " + strLeftmost);
    if (uInfo == std::string::npos || uName == std::string::npos || uName <= uInfo + 5)
    {
        return;
    }
    const std::string strInfo = m_strCmd.substr(uInfo + 5, uName - (uInfo + 5));
    // Blanks are allowed here, but no control byte reaches SetParams.
    if (!IsPrintable(strInfo, true))
    {
        LOG_ERROR("CKXCmdConfigHandler info text holds a control byte, refused");
        return;
    }
    for (CQlntDevice* pDevice : vecDevices)
    {
        pDevice->SetParams(strInfo);
    }
    SetChanged();
    o_strRsp = "success";
}

void CKXCmdConfigHandler::SetSources(E_SourceKind i_eKind, std::string& o_strRsp)
{
    // Each comma-separated entry must be exactly "<name> <value>"; other entries are skipped.
    const std::vector<std::string> vecEntries = CStringSplitter::Words(m_objSplitter.GetRawText(4), ",");
    if (vecEntries.empty())
    {
        return;
    }
    for (const std::string& strEntry : vecEntries)
    {
        const std::vector<std::string> vecWords = CStringSplitter::Words(strEntry, " ");
        if (vecWords.size() != 2)
        {
            continue;
        }
        CQlntDevice* pDevice = FindQlntDeviceByName(vecWords[0]);
        if (pDevice == nullptr)
        {
            continue;
        }
        // Video sources are applied only to transmitters and both audio kinds only to receivers; a
        // mismatch is skipped without a word, and the answer is still "success".
        if (i_eKind == kVideoSource && pDevice->IsTransmitter())
        {
            pDevice->SetVideoSourceType(vecWords[1]);
        }
        else if (i_eKind == kAudioSource && pDevice->IsReceiver())
        {
            pDevice->SetHdmiAudioInput(vecWords[1]);
        }
        else if (i_eKind == kAudio2Source && pDevice->IsReceiver())
        {
            pDevice->SetAnalogAudioOutput(vecWords[1]);
        }
    }
    o_strRsp = "success";
}

void CKXCmdConfigHandler::SetAlias(std::string& o_strRsp)
{
    // The alias is one word, so it holds no blank; a byte outside printable ASCII refuses it and
    // leaves "unknown command".
    const std::string& strAlias = m_vecWords[5];
    if (!IsPrintable(strAlias, false))
    {
        LOG_ERROR("CKXCmdConfigHandler alias holds a byte outside printable ASCII, refused");
        return;
    }
    CQlntDevice* pDevice = FindQlntDeviceByName(m_vecWords[4]);
    if (pDevice == nullptr)
    {
        return;
    }
    pDevice->SetDeviceName(strAlias);
    o_strRsp = "success";
}

void CKXCmdConfigHandler::SetSinkPower(std::string& o_strRsp)
{
    // Only "on" or "off" exactly; the device names run from word 5.
    const std::string& strOn = m_vecWords[4];
    if (strOn != "on" && strOn != "off")
    {
        return;
    }
    for (size_t i = 5; i < m_vecWords.size(); ++i)
    {
        CQlntDevice* pDevice = FindQlntDeviceByName(m_vecWords[i]);
        if (pDevice != nullptr)
        {
            pDevice->SetSinkPower(strOn == "on");
        }
    }
    o_strRsp = "success";
}

void CKXCmdConfigHandler::SetCecNotify(std::string& o_strRsp)
{
    // Names run from word 6; the command is marked changed even if no name matched a record.
    const std::string& strOn = m_vecWords[5];
    if (strOn != "on" && strOn != "off")
    {
        return;
    }
    for (size_t i = 6; i < m_vecWords.size(); ++i)
    {
        CQlntDevice* pDevice = FindQlntDeviceByName(m_vecWords[i]);
        if (pDevice != nullptr)
        {
            pDevice->SetCecNotify(strOn == "on");
        }
    }
    SetChanged();
    o_strRsp = "success";
}

void CKXCmdConfigHandler::SetCecPower(std::string& o_strRsp)
{
    // Any other action word leaves "unknown command"; unknown names are skipped.
    const std::string& strHow = m_vecWords[4];
    if (strHow != "standby" && strHow != "onetouchplay")
    {
        return;
    }
    for (size_t i = 5; i < m_vecWords.size(); ++i)
    {
        CQlntDevice* pDevice = FindQlntDeviceByName(m_vecWords[i]);
        if (pDevice == nullptr)
        {
            continue;
        }
        if (strHow == "standby")
            pDevice->SendCecStandby();
        else
            pDevice->SendCecOneTouchPlay();
    }
    o_strRsp = "success";
}

void CKXCmdConfigHandler::SetPreviewFps(std::string& o_strRsp)
{
    // atoi's reading (no digits give 0), kept within int; a negative rate is 0.
    const long lFps = strtol(m_vecWords[5].c_str(), nullptr, 10);
    // strtol stops at the first non-digit and saturates on overflow, so "30fps" gives 30, "abc"
    // gives 0, "-5" gives 0 and a huge value gives INT_MAX. The rate is stored in the
    // configuration as text before it is applied.
    const int nFps = lFps < 0 ? 0 : lFps > INT_MAX ? INT_MAX : int(lFps);
    QlntConfSet("preview_fps", std::to_string(nFps));
    SetPreviewFpsTotal(nFps);
    o_strRsp = "success";
}
