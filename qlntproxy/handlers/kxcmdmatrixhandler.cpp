// The "matrix" command on chip-family devices: the receivers' source fields and the change sets that
// the proxy flushes after the command.
#include "kxcmdmatrixhandler.h"

#include "cmdhandler.h"
#include "kxlog.h"
#include "qlntregistry.h"
#include "stringsplitter.h"

// Two shapes are accepted: "matrix set <groups>" routes every signal, and "matrix <signal> set
// <groups>" routes one signal or one pass-through. Both need at least four words, and an
// unrecognised signal word leaves the reply at "unknown command".
void CKXCmdMatrixHandler::process(std::string& o_strRsp)
{
    LOG_INFO("CKXCmdMatrixHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    o_strRsp = "unknown command";
    if (m_vecWords.size() < 4)
    {
        return;
    }
    CQlntRegistryLock objLock;
    if (m_vecWords[1] == "set")
    {
        SetMatrix(kSignalAll, o_strRsp);
        return;
    }
    if (m_vecWords[2] != "set")
    {
        return;
    }
    const std::string& strSignal = m_vecWords[1];
    if (strSignal == "video")
        SetMatrix(kSignalVideo, o_strRsp);
    else if (strSignal == "audio")
        SetMatrix(kSignalAudio, o_strRsp);
    else if (strSignal == "audio2")
        SetMatrix(kSignalAudio2, o_strRsp);
    else if (strSignal == "usb")
        SetMatrix(kSignalUsb, o_strRsp);
    else if (strSignal == "serial2")
        SetPassThrough(kPassRs232, o_strRsp);
    else if (strSignal == "infrared2")
        SetPassThrough(kPassInfrared, o_strRsp);
}

std::vector<std::string> CKXCmdMatrixHandler::GroupsAfterSet() const
{
    const size_t uSet = m_strCmd.find("set");
    if (uSet == std::string::npos)
    {
        return std::vector<std::string>();
    }
    // Example: "matrix video set tx-1 rx1, NULL rx2" gives the groups " tx-1 rx1" and " NULL rx2".
    return CStringSplitter::Words(m_strCmd.substr(uSet + 3), ",");
}

// The reply is "success" even when no group names a known receiver, because unknown receivers are
// skipped one by one.
void CKXCmdMatrixHandler::SetMatrix(E_Signal i_eSignal, std::string& o_strRsp)
{
    for (const std::string& strGroup : GroupsAfterSet())
    {
        SetMatrixGroup(strGroup, i_eSignal);
    }
    SetChanged();
    o_strRsp = "success";
}

void CKXCmdMatrixHandler::SetMatrixGroup(const std::string& i_strGroup, E_Signal i_eSignal)
{
    // Each group is "<transmitter> <receiver>...", so a group of one word changes nothing.
    const std::vector<std::string> vecWords = CStringSplitter::Words(i_strGroup, " ");
    if (vecWords.size() < 2)
    {
        return;
    }
    // A first word without "-" (such as NULL) disconnects the receivers.
    const std::string strTxId =
        vecWords[0].find('-') == std::string::npos ? std::string("NULL") : GetDeviceKey(vecWords[0]);
    // The lookup uses the word as written, so pTx is nullptr when the first word is NULL or names
    // no device, and it is still handed to the queue calls below.
    CQlntDevice* pTx = FindQlntDeviceByName(vecWords[0]);
    for (size_t i = 1; i < vecWords.size(); ++i)
    {
        CQlntDevice* pRx = FindQlntDeviceByName(vecWords[i]);
        if (pRx == nullptr)
        {
            continue;
        }
        // Each signal follows the same order: the transmitter's start is queued, the receiver's
        // source field is set to the transmitter key, then the receiver's join is queued. For
        // example, "matrix set tx-1 rx1" gives rx1 tx-1's key for video, HDMI audio, analog audio
        // and USB.
        switch (i_eSignal)
        {
        case kSignalAll:
            QueueQlntVideoStart(pTx);
            QueueQlntHdmiAudioStart(pTx);
            QueueQlntAudioStart(pTx);
            QueueQlntUsbSource(pTx);
            pRx->SetAllSources(strTxId);
            QueueQlntVideoJoin(pRx);
            QueueQlntHdmiAudioJoin(pRx);
            QueueQlntAudioJoin(pRx);
            QueueQlntUsbPair(pRx);
            break;
        case kSignalVideo:
            QueueQlntVideoStart(pTx);
            pRx->SetVideoSource(strTxId);
            QueueQlntVideoJoin(pRx);
            break;
        case kSignalAudio:
            QueueQlntHdmiAudioStart(pTx);
            pRx->SetHdmiAudioSource(strTxId);
            QueueQlntHdmiAudioJoin(pRx);
            break;
        case kSignalAudio2:
            QueueQlntAudioStart(pTx);
            pRx->SetAnalogAudioSource(strTxId);
            QueueQlntAudioJoin(pRx);
            break;
        case kSignalUsb:
            QueueQlntUsbSource(pTx);
            pRx->SetUsbSource(strTxId);
            QueueQlntUsbPair(pRx);
            break;
        }
    }
    SetChanged();
}

void CKXCmdMatrixHandler::SetPassThrough(E_PassThrough i_eKind, std::string& o_strRsp)
{
    for (const std::string& strRoute : GroupsAfterSet())
    {
        SetPassThroughGroup(strRoute, i_eKind);
    }
    SetChanged();
    o_strRsp = "success";
}

// A route is "<device> single <source>" or "<device> api|all|null". Any other shape, or an unknown
// device or source, leaves the device unchanged.
void CKXCmdMatrixHandler::SetPassThroughGroup(const std::string& i_strRoute, E_PassThrough i_eKind)
{
    const std::vector<std::string> vecWords = CStringSplitter::Words(i_strRoute, " ");
    if (vecWords.size() < 2)
    {
        return;
    }
    CQlntDevice* pDevice = FindQlntDeviceByName(vecWords[0]);
    if (pDevice == nullptr)
    {
        return;
    }
    std::string strRoute;
    const std::string& strHow = vecWords[1];
    if (strHow == "single" && vecWords.size() == 3)
    {
        CQlntDevice* pSource = FindQlntDeviceByName(vecWords[2]);
        if (pSource == nullptr)
        {
            return;
        }
        // Example: "matrix serial2 set rx1 single tx1" stores tx1's device id as rx1's RS-232
        // route, while "rx1 all" stores the word "all" itself.
        strRoute = pSource->GetDeviceId();
    }
    else if ((strHow == "api" || strHow == "all" || strHow == "null") && vecWords.size() == 2)
    {
        strRoute = strHow;
    }
    else
    {
        return;
    }
    // The route is stored on the device first and its switch is queued after, for RS-232 or
    // infrared as i_eKind says.
    if (i_eKind == kPassRs232)
    {
        pDevice->SetRs232Route(strRoute);
        QueueQlntRs232Switch(pDevice);
    }
    else
    {
        pDevice->SetInfraredRoute(strRoute);
        QueueQlntInfraredSwitch(pDevice);
    }
}
