// CDevice's matrix state: per-signal sources of receivers, multiview windows and audio, bidirectional
// links; their updates, information texts and rebuilt switching commands.
#include "device_matrix.h"

#include <cstdio>

#include "device.h"
#include "devicenames.h"
#include "deviceproperties.h"
#include "stringsplitter.h"

namespace
{
// Returned by WindowList in place of a window list when the record holds no source text.
const char* const s_pszNoWindows = "NULL:0_0_1920_1080:fit";

// The header that starts an information text, and the index of the first command word that names a
// device. The words before that index belong to the command itself.
struct T_SignalInfo
{
    const char* pszHeader;
    SInt32 s32FirstWord;
};

// The table is indexed directly by the kind value, so each entry must sit at the position equal to
// its kind. Nine entries cover the kinds from 0 through SIGNAL_KIND_SERIAL2.
T_SignalInfo SignalInfo(SInt32 i_s32Kind)
{
    static const T_SignalInfo s_aInfo[] = {
        {"matrix information:\r\n", 2},        {"matrix video information:\r\n", 3},
        {"matrix audio information:\r\n", 3},  {"matrix usb information:\r\n", 3},
        {"matrix audio2 information:\r\n", 3}, {"matrix infrared information:\r\n", 3},
        {"matrix serial information:\r\n", 3}, {"matrix infrared2 information:\r\n", 3},
        {"matrix serial2 information:\r\n", 3}};
    // A negative kind, or one past SIGNAL_KIND_SERIAL2, falls back to the SIGNAL_KIND_ALL entry
    // rather than reading outside the table.
    if (i_s32Kind < 0 || i_s32Kind > SIGNAL_KIND_SERIAL2)
    {
        return s_aInfo[SIGNAL_KIND_ALL];
    }
    return s_aInfo[i_s32Kind];
}

// Only the per-signal kinds from video to serial count. The bidirection kinds INFRARED2 and
// SERIAL2 are tested by IsBidirectionKind instead.
Bool16 IsSignalKind(SInt32 i_s32Kind)
{
    return i_s32Kind >= SIGNAL_KIND_VIDEO && i_s32Kind <= SIGNAL_KIND_SERIAL;
}
Bool16 IsBidirectionKind(SInt32 i_s32Kind)
{
    return i_s32Kind == SIGNAL_KIND_INFRARED2 || i_s32Kind == SIGNAL_KIND_SERIAL2;
}

// Looks up a record by the given name and returns its name in the requested mode. When no record
// is found, the caller's default is returned, such as "NULL", "null" or an empty string.
std::string NameOrDefault(const std::string& i_strName, SInt32 i_s32Mode, const char* i_pszDefault)
{
    CDevice* pDevice = FindDevice(i_strName);
    return pDevice != nullptr ? GetDeviceName(pDevice, i_s32Mode) : i_pszDefault;
}

// Any kind outside the six per-signal cases, SIGNAL_KIND_ALL included, reads the record's single
// source.
std::string SignalSource(const CDevice* i_pDevice, SInt32 i_s32Kind)
{
    switch (i_s32Kind)
    {
    case SIGNAL_KIND_VIDEO:
        return i_pDevice->GetVideoTxName();
    case SIGNAL_KIND_AUDIO:
        return i_pDevice->GetAudioTxName();
    case SIGNAL_KIND_USB:
        return i_pDevice->GetUsbTxName();
    case SIGNAL_KIND_AUDIO2:
        return i_pDevice->GetAudio2TxName();
    case SIGNAL_KIND_INFRARED:
        return i_pDevice->GetInfraredTxName();
    case SIGNAL_KIND_SERIAL:
        return i_pDevice->GetSerialTxName();
    default:
        return i_pDevice->GetTxName();
    }
}

// The default case goes through SetTxName with status 1. That sets the receiver status to 1 and,
// for an RX record, copies the source into all six signal fields. The per-signal setters instead
// clear the single source.
void SetSignalSource(CDevice* i_pDevice, SInt32 i_s32Kind, const std::string& i_strSource)
{
    switch (i_s32Kind)
    {
    case SIGNAL_KIND_VIDEO:
        i_pDevice->SetVideoTxName(i_strSource);
        break;
    case SIGNAL_KIND_AUDIO:
        i_pDevice->SetAudioTxName(i_strSource);
        break;
    case SIGNAL_KIND_USB:
        i_pDevice->SetUsbTxName(i_strSource);
        break;
    case SIGNAL_KIND_AUDIO2:
        i_pDevice->SetAudio2TxName(i_strSource);
        break;
    case SIGNAL_KIND_INFRARED:
        i_pDevice->SetInfraredTxName(i_strSource);
        break;
    case SIGNAL_KIND_SERIAL:
        i_pDevice->SetSerialTxName(i_strSource);
        break;
    default:
        i_pDevice->SetTxName(i_strSource, 1);
        break;
    }
}

// Any kind other than INFRARED2 reads the serial2 mode. The callers check IsBidirectionKind first,
// so only the two bidirection kinds reach this.
std::string BidirectionMode(const CDevice* i_pDevice, SInt32 i_s32Kind)
{
    return i_s32Kind == SIGNAL_KIND_INFRARED2 ? i_pDevice->GetInfrared2Mode() : i_pDevice->GetSerial2Mode();
}

// A receiver shown by the matrix information: not multiview-switched and with a single source.
Bool16 IsMatrixReceiver(const CDevice* i_pDevice)
{
    // Status 3 marks a receiver holding several sources (see HasSingleSource). Multiview names are
    // left out as well; the mview texts list those.
    return i_pDevice->IsReceiver() && !IsMviewName(i_pDevice->GetDevName()) && i_pDevice->GetRxStatus() != 3;
}

// The devices named from word i_s32First on, or, without such words, the records the filter accepts.
std::vector<CDevice*> SelectDevices(const std::vector<std::string>& i_vecWords, SInt32 i_s32First,
                                    const std::function<Bool16(CDevice*)>& i_fnNamed,
                                    const std::function<Bool16(CDevice*)>& i_fnAll)
{
    // When names are given, devices come out in word order. Names that match no record, or that
    // fail the filter, are dropped. A name repeated in the command appears twice in the result.
    std::vector<CDevice*> vecDevices;
    // Holds only when at least one word exists past the command words. For example, with first
    // index 2, "matrix get rx1" selects rx1, while "matrix get" takes every record the second
    // filter accepts.
    if ((SInt32)i_vecWords.size() > i_s32First)
    {
        for (size_t i = i_s32First; i < i_vecWords.size(); ++i)
        {
            CDevice* pDevice = FindDevice(i_vecWords[i]);
            if (pDevice != nullptr && i_fnNamed(pDevice))
            {
                vecDevices.push_back(pDevice);
            }
        }
        return vecDevices;
    }
    ForEachDevice(
        [&](CDevice* i_pDevice)
        {
            if (i_fnAll(i_pDevice))
            {
                vecDevices.push_back(i_pDevice);
            }
        });
    return vecDevices;
}

// Multiview receivers are recognised by name, and only online ones are reported.
Bool16 IsOnlineMrx(CDevice* i_pDevice)
{
    return IsMrxName(i_pDevice->GetDevName()) && i_pDevice->IsOnline();
}

// A multiview window list with each source replaced by its name by mode, or "NULL".
std::string WindowList(const CDevice* i_pDevice, SInt32 i_s32Mode)
{
    // The source text is a space-separated list of windows, each "source:rest". Only the leading
    // source is renamed, and the remaining pieces are rejoined with colons. For example,
    // "tx1:0_0_960_540:fit" becomes "<name of tx1>:0_0_960_540:fit", and an unknown source gives
    // "NULL:0_0_960_540:fit".
    std::string strTxName = i_pDevice->GetTxName();
    if (strTxName.empty())
    {
        return s_pszNoWindows;
    }
    std::string strList;
    for (const std::string& strItem : CStringSplitter::Words(strTxName, " "))
    {
        CStringSplitter objPieces(strItem);
        objPieces.Split(":", 1);
        if (!strList.empty())
        {
            strList += " ";
        }
        strList += NameOrDefault(objPieces.Get(0), i_s32Mode, "NULL");
        for (SInt32 i = 1; i < objPieces.Count(); ++i)
        {
            strList += ":" + objPieces.Get(i);
        }
    }
    return strList;
}

// Each space-separated audio source is renamed by mode, with unknown ones shown as "NULL". A
// record with no audio sources yields "NULL" on its own.
std::string AudioSources(const CDevice* i_pDevice, SInt32 i_s32Mode)
{
    std::string strSources;
    for (const std::string& strWord : CStringSplitter::Words(i_pDevice->GetAudioTxName(), " "))
    {
        if (!strSources.empty())
        {
            strSources += " ";
        }
        strSources += NameOrDefault(strWord, i_s32Mode, "NULL");
    }
    return strSources.empty() ? "NULL" : strSources;
}
} // namespace

// Record setters of the sources.

std::string CDevice::GetTxName() const
{
    // Each getter copies its field under the device mutex. The functions further down call these
    // getters while already holding that mutex, so they rely on it being re-entrant for the same
    // thread.
    OSMutexLocker objLocker(GetDeviceMutex());
    return m_strTxName;
}

std::string CDevice::GetVideoTxName() const
{
    OSMutexLocker objLocker(GetDeviceMutex());
    return m_strVideoTxName;
}

std::string CDevice::GetAudioTxName() const
{
    OSMutexLocker objLocker(GetDeviceMutex());
    return m_strAudioTxName;
}

std::string CDevice::GetAudio2TxName() const
{
    OSMutexLocker objLocker(GetDeviceMutex());
    return m_strAudio2TxName;
}

std::string CDevice::GetUsbTxName() const
{
    OSMutexLocker objLocker(GetDeviceMutex());
    return m_strUsbTxName;
}

std::string CDevice::GetInfraredTxName() const
{
    OSMutexLocker objLocker(GetDeviceMutex());
    return m_strInfraredTxName;
}

std::string CDevice::GetSerialTxName() const
{
    OSMutexLocker objLocker(GetDeviceMutex());
    return m_strSerialTxName;
}

std::string CDevice::GetAudioMode() const
{
    OSMutexLocker objLocker(GetDeviceMutex());
    return m_strAudioMode;
}

SInt32 CDevice::GetRxStatus() const
{
    OSMutexLocker objLocker(GetDeviceMutex());
    return m_s32RxStatus;
}

// Status 3 is set by SetTxName when a source text holds ';' on a record that is not multiview,
// meaning it has several sources.
Bool16 CDevice::HasSingleSource() const
{
    return GetRxStatus() != 3;
}

std::string CDevice::GetInfrared2Mode() const
{
    OSMutexLocker objLocker(GetDeviceMutex());
    return m_strInfrared2Mode;
}

std::string CDevice::GetSerial2Mode() const
{
    OSMutexLocker objLocker(GetDeviceMutex());
    return m_strSerial2Mode;
}

void CDevice::SetInfrared2Mode(const std::string& i_strMode)
{
    OSMutexLocker objLocker(GetDeviceMutex());
    m_strInfrared2Mode = i_strMode;
}

void CDevice::SetSerial2Mode(const std::string& i_strMode)
{
    OSMutexLocker objLocker(GetDeviceMutex());
    m_strSerial2Mode = i_strMode;
}

// A nonzero status is stored as given. With status 0, a ';' in the source of a non-multiview
// record gives status 3; otherwise the old status is kept. For example, SetTxName("tx1;tx2", 0) on
// "rx1" sets status 3.
void CDevice::SetTxName(const std::string& i_strTxName, SInt32 i_s32Status)
{
    OSMutexLocker objLocker(GetDeviceMutex());
    m_strTxName = i_strTxName;
    if (i_s32Status != 0)
    {
        m_s32RxStatus = i_s32Status;
    }
    else if (i_strTxName.find(';') != std::string::npos && !IsMviewName(m_strDevName))
    {
        m_s32RxStatus = 3;
    }
    // On an RX record, a whole-route switch overwrites all six per-signal sources with the same
    // text. Earlier per-signal routes are therefore lost.
    if (m_s32DevType == DEV_TYPE_RX)
    {
        for (SInt32 s32Kind = SIGNAL_KIND_VIDEO; s32Kind <= SIGNAL_KIND_SERIAL; ++s32Kind)
        {
            SignalField(s32Kind) = i_strTxName;
        }
    }
}

// Returns a reference into the record, so the caller must already hold the device mutex while
// using it. Any unlisted kind maps to the single source.
std::string& CDevice::SignalField(SInt32 i_s32Kind)
{
    switch (i_s32Kind)
    {
    case SIGNAL_KIND_VIDEO:
        return m_strVideoTxName;
    case SIGNAL_KIND_AUDIO:
        return m_strAudioTxName;
    case SIGNAL_KIND_USB:
        return m_strUsbTxName;
    case SIGNAL_KIND_AUDIO2:
        return m_strAudio2TxName;
    case SIGNAL_KIND_INFRARED:
        return m_strInfraredTxName;
    case SIGNAL_KIND_SERIAL:
        return m_strSerialTxName;
    default:
        return m_strTxName;
    }
}

// Each generated setter stores one signal's source and clears the single source. GetTxName then
// stays empty until SetTxName runs again.
#define DEFINE_SIGNAL_SETTER(Name, Kind)                                                                     \
    void CDevice::Name(const std::string& i_strTxName)                                                       \
    {                                                                                                        \
        OSMutexLocker objLocker(GetDeviceMutex());                                                           \
        SignalField(Kind) = i_strTxName;                                                                     \
        m_strTxName.clear();                                                                                 \
    }

DEFINE_SIGNAL_SETTER(SetVideoTxName, SIGNAL_KIND_VIDEO)
DEFINE_SIGNAL_SETTER(SetAudioTxName, SIGNAL_KIND_AUDIO)
DEFINE_SIGNAL_SETTER(SetAudio2TxName, SIGNAL_KIND_AUDIO2)
DEFINE_SIGNAL_SETTER(SetUsbTxName, SIGNAL_KIND_USB)
DEFINE_SIGNAL_SETTER(SetInfraredTxName, SIGNAL_KIND_INFRARED)
DEFINE_SIGNAL_SETTER(SetSerialTxName, SIGNAL_KIND_SERIAL)

Bool16 CDevice::SetMviewAudio(const std::string& i_strArgs, std::string& o_strCmd)
{
    // The lock is held across MviewAudioText, which takes the same mutex again. This keeps the
    // parse and the store atomic.
    OSMutexLocker objLocker(GetDeviceMutex());
    std::string strSources;
    if (!MviewAudioText(i_strArgs, o_strCmd, strSources))
    {
        return false;
    }
    // An empty source list can only come from "follow". For "separate" each source word yields at
    // least "NULL", so the list is never empty.
    m_strAudioMode = strSources.empty() ? "follow" : "separate";
    m_strAudioTxName = strSources;
    return true;
}

// Builds the command without storing anything, for callers that only need the text.
Bool16 CDevice::MviewAudioText(const std::string& i_strArgs, std::string& o_strCmd) const
{
    std::string strSources;
    return MviewAudioText(i_strArgs, o_strCmd, strSources);
}

Bool16 CDevice::MviewAudioText(const std::string& i_strArgs, std::string& o_strCmd,
                               std::string& o_strSources) const
{
    // Empty arguments fail before the mutex is taken.
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strArgs, " ");
    if (vecWords.empty())
    {
        return false;
    }
    OSMutexLocker objLocker(GetDeviceMutex());
    std::string strCmd = "multiview set " + m_strDevName + " audio";
    if (vecWords[0] == "follow")
    {
        o_strSources.clear();
        o_strCmd = strCmd + " follow";
        return true;
    }
    // Anything other than "follow" fails. So does "separate" with no source after it.
    if (vecWords[0] != "separate" || vecWords.size() < 2)
    {
        return false;
    }
    o_strSources.clear();
    for (size_t i = 1; i < vecWords.size(); ++i)
    {
        if (i > 1)
        {
            o_strSources += " ";
        }
        // Sources are rewritten as device names. For example, "separate tx1 zz" on record "mv1"
        // gives "multiview set mv1 audio separate <device name of tx1> NULL" when no record is
        // named zz.
        o_strSources += NameOrDefault(vecWords[i], NAME_MODE_DEV, "NULL");
    }
    o_strCmd = strCmd + " separate " + o_strSources;
    return true;
}

// Updates from command texts.

void UpdateMatrixRecords(const std::string& i_strCmd, SInt32 i_s32Kind)
{
    // The first "set" in the command is found; the list starts four characters later, just past
    // "set ". For example, "matrix video set tx1 rx1 rx2, tx2 rx3" gives the pieces "tx1 rx1 rx2"
    // and " tx2 rx3".
    std::string::size_type uSet = i_strCmd.find("set");
    if (uSet == std::string::npos)
    {
        return;
    }
    // A command ending at or just after "set" leaves an empty list, and nothing changes.
    std::string strList = uSet + 4 < i_strCmd.size() ? i_strCmd.substr(uSet + 4) : "";
    OSMutexLocker objLocker(GetDeviceMutex());
    for (const std::string& strPiece : CStringSplitter::Words(strList, ","))
    {
        std::vector<std::string> vecWords = CStringSplitter::Words(strPiece, " ");
        if (vecWords.empty())
        {
            continue;
        }
        // The first word of each piece is the source. An unknown source becomes an empty string,
        // which clears the route of the receivers named after it.
        std::string strSource = NameOrDefault(vecWords[0], NAME_MODE_DEV, "");
        for (size_t i = 1; i < vecWords.size(); ++i)
        {
            CDevice* pDevice = FindDevice(vecWords[i]);
            if (pDevice != nullptr)
            {
                // Kinds that are not per-signal switch the whole route through SetTxName with
                // status 1.
                SetSignalSource(pDevice, IsSignalKind(i_s32Kind) ? i_s32Kind : SIGNAL_KIND_ALL, strSource);
            }
        }
    }
}

// The first line is the header. Each later line is "source receiver"; lines with any other word
// count, or naming an unknown receiver, are skipped.
void UpdateTxNamesFromMatrixInfo(const std::string& i_strText)
{
    std::vector<std::string> vecLines = CStringSplitter::Words(i_strText, "\r\n");
    OSMutexLocker objLocker(GetDeviceMutex());
    for (size_t i = 1; i < vecLines.size(); ++i)
    {
        std::vector<std::string> vecWords = CStringSplitter::Words(vecLines[i], " ");
        CDevice* pDevice = vecWords.size() == 2 ? FindDevice(vecWords[1]) : nullptr;
        if (pDevice != nullptr)
        {
            // Status 0 lets SetTxName infer status 3 from a ';' in the source.
            pDevice->SetTxName(vecWords[0], 0);
        }
    }
}

namespace
{
// Shared by the storing and non-storing forms. The command must hold "set " and a bidirection
// kind, or the result is empty.
std::string BidirectionModes(const std::string& i_strCmd, SInt32 i_s32Kind, bool i_bStore)
{
    std::string::size_type uSet = i_strCmd.find("set ");
    if (!IsBidirectionKind(i_s32Kind) || uSet == std::string::npos)
    {
        return "";
    }
    // The head keeps the command text up to and including "set ". It is reused unchanged in the
    // rebuilt command.
    std::string strHead = i_strCmd.substr(0, uSet + 4);
    std::string strGroups;
    OSMutexLocker objLocker(GetDeviceMutex());
    for (const std::string& strPiece : CStringSplitter::Words(i_strCmd.substr(uSet + 4), ","))
    {
        std::vector<std::string> vecWords = CStringSplitter::Words(strPiece, " ");
        // Each comma piece must start with a known device followed by a mode word. Other pieces
        // are skipped.
        CDevice* pDevice = vecWords.size() >= 2 ? FindDevice(vecWords[0]) : nullptr;
        if (pDevice == nullptr)
        {
            continue;
        }
        std::string strMode;
        const std::string& strWord = vecWords[1];
        // Only "single <peer>" with exactly three words, or "api", "all" or "null" alone, are
        // accepted. An unknown peer leaves the mode empty, and that empty mode is still stored and
        // written.
        if (strWord == "single" && vecWords.size() == 3)
        {
            CDevice* pPeer = FindDevice(vecWords[2]);
            strMode = pPeer != nullptr ? "single " + pPeer->GetDevName() : "";
        }
        else if ((strWord == "api" || strWord == "all" || strWord == "null") && vecWords.size() == 2)
        {
            strMode = strWord;
        }
        else
        {
            continue;
        }
        // Any storing kind other than INFRARED2 here is SERIAL2, since the kind was checked at the
        // top.
        if (i_bStore && i_s32Kind == SIGNAL_KIND_INFRARED2)
        {
            pDevice->SetInfrared2Mode(strMode);
        }
        else if (i_bStore)
        {
            pDevice->SetSerial2Mode(strMode);
        }
        // Groups are rejoined with "," and no space, using device names. For example, "matrix
        // infrared2 set a single b, c all" becomes "matrix infrared2 set A single B,C all", where
        // A, B and C are the device names.
        strGroups += (strGroups.empty() ? "" : ",") + pDevice->GetDevName() + " " + strMode;
    }
    // When no piece was accepted, the result is empty, not the bare head.
    return strGroups.empty() ? "" : strHead + strGroups;
}
} // namespace

// Stores each accepted mode and returns the rebuilt command.
std::string UpdateBidirectionModes(const std::string& i_strCmd, SInt32 i_s32Kind)
{
    return BidirectionModes(i_strCmd, i_s32Kind, true);
}

// Only rebuilds the command; no record changes.
std::string BidirectionModesText(const std::string& i_strCmd, SInt32 i_s32Kind)
{
    return BidirectionModes(i_strCmd, i_s32Kind, false);
}

// Information texts.

std::string GetMatrixInfo(const std::string& i_strCmd, std::string& o_strDisplay, SInt32 i_s32Kind)
{
    // Non-signal kinds use the plain "matrix information" header. Device names then start at word
    // 2 instead of word 3.
    T_SignalInfo stInfo = SignalInfo(IsSignalKind(i_s32Kind) ? i_s32Kind : SIGNAL_KIND_ALL);
    std::string strTrue = stInfo.pszHeader;
    o_strDisplay = stInfo.pszHeader;
    OSMutexLocker objLocker(GetDeviceMutex());
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    std::vector<CDevice*> vecDevices;
    // Named receivers are reported whether online or not. Without names, only online matrix
    // receivers are listed.
    if ((SInt32)vecWords.size() > stInfo.s32FirstWord)
    {
        vecDevices = SelectDevices(vecWords, stInfo.s32FirstWord, IsMatrixReceiver, IsMatrixReceiver);
    }
    else
    {
        ForEachOnlineDevice(
            [&](CDevice* i_pDevice)
            {
                if (IsMatrixReceiver(i_pDevice))
                {
                    vecDevices.push_back(i_pDevice);
                }
            });
    }
    for (CDevice* pDevice : vecDevices)
    {
        std::string strSource = SignalSource(pDevice, IsSignalKind(i_s32Kind) ? i_s32Kind : SIGNAL_KIND_ALL);
        // The true and display texts are built side by side, one line per receiver. An empty or
        // unknown source shows as "null", as in "null RX1".
        strTrue += NameOrDefault(strSource, NAME_MODE_TRUE, "null") + " " + pDevice->GetTrueName() + "\r\n";
        o_strDisplay +=
            NameOrDefault(strSource, NAME_MODE_DISPLAY, "null") + " " + pDevice->GetDisplayName() + "\r\n";
    }
    return strTrue;
}

std::string GetBidirectionMatrixInfo(const std::string& i_strCmd, std::string& o_strDisplay, SInt32 i_s32Kind)
{
    // An unknown kind gives no header and first index 0. Every word of the command is then tried
    // as a device name.
    Bool16 bKnownKind = IsBidirectionKind(i_s32Kind);
    std::string strHeader = bKnownKind ? SignalInfo(i_s32Kind).pszHeader : "";
    SInt32 s32First = bKnownKind ? 3 : 0;
    std::string strTrue = strHeader;
    o_strDisplay = strHeader;
    OSMutexLocker objLocker(GetDeviceMutex());
    // Only devices of the family tested by IsQlntFamily are reported, whether named or not.
    auto fnQlnt = [](CDevice* i_pDevice) -> Bool16 { return i_pDevice->IsQlntFamily(); };
    for (CDevice* pDevice : SelectDevices(CStringSplitter::Words(i_strCmd, " "), s32First, fnQlnt, fnQlnt))
    {
        std::string strMode = bKnownKind ? BidirectionMode(pDevice, i_s32Kind) : "";
        for (SInt32 s32Mode : {NAME_MODE_TRUE, NAME_MODE_DISPLAY})
        {
            std::string& strOut = s32Mode == NAME_MODE_TRUE ? strTrue : o_strDisplay;
            strOut += GetDeviceName(pDevice, s32Mode);
            // An empty mode prints " null". A stored mode such as "single dev2" has its device
            // names rewritten to the line's name mode.
            strOut += strMode.empty() ? " null" : " " + RewriteDeviceNames(strMode, s32Mode, 1, -1);
            strOut += "\r\n";
        }
    }
    return strTrue;
}

Bool16 GetMviewInfo(const std::string& i_strCmd, std::string& o_strTrue, std::string& o_strDisplay)
{
    o_strTrue = "mview information:\r\n";
    o_strDisplay = o_strTrue;
    OSMutexLocker objLocker(GetDeviceMutex());
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    // With fewer than 3 words, the first index 3 is past the end, so every online multiview
    // receiver is listed. Otherwise names start at word 2. For example, "mv get m1" reports only
    // m1.
    for (CDevice* pDevice : SelectDevices(vecWords, vecWords.size() < 3 ? 3 : 2, IsOnlineMrx, IsOnlineMrx))
    {
        // Status 3 prints as overlay; any other status prints as tile.
        const char* pszLayout = pDevice->GetRxStatus() == 3 ? " overlay " : " tile ";
        o_strTrue += pDevice->GetTrueName() + pszLayout + WindowList(pDevice, NAME_MODE_TRUE) + "\r\n";
        o_strDisplay +=
            pDevice->GetDisplayName() + pszLayout + WindowList(pDevice, NAME_MODE_DISPLAY) + "\r\n";
    }
    return true;
}

Bool16 GetMviewAudioInfo(const std::string& i_strCmd, std::string& o_strTrue, std::string& o_strDisplay)
{
    o_strTrue = "mview audio information:\r\n";
    o_strDisplay = o_strTrue;
    OSMutexLocker objLocker(GetDeviceMutex());
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    // Same selection as GetMviewInfo, one word later. With fewer than 4 words, all online
    // multiview receivers are listed; otherwise names start at word 3.
    for (CDevice* pDevice : SelectDevices(vecWords, vecWords.size() < 4 ? 4 : 3, IsOnlineMrx, IsOnlineMrx))
    {
        std::string strMode = pDevice->GetAudioMode();
        o_strTrue += pDevice->GetTrueName() + " " + strMode;
        o_strDisplay += pDevice->GetDisplayName() + " " + strMode;
        // Sources are listed for every mode other than "follow", including a mode that was never
        // set.
        if (strMode != "follow")
        {
            o_strTrue += " " + AudioSources(pDevice, NAME_MODE_TRUE);
            o_strDisplay += " " + AudioSources(pDevice, NAME_MODE_DISPLAY);
        }
        o_strTrue += "\r\n";
        o_strDisplay += "\r\n";
    }
    return true;
}

// Only plain receivers appear. They are keyed by alias, or by device name when there is no alias.
// Two receivers with the same key leave the later one's source, and an unknown source maps to
// "NULL".
void GetRxSourceMap(std::map<std::string, std::string>& o_mapSources)
{
    ForEachDevice(
        [&o_mapSources](CDevice* i_pDevice)
        {
            if (!i_pDevice->IsPlainReceiver())
            {
                return;
            }
            CDevice* pSource = FindDevice(i_pDevice->GetTxName());
            o_mapSources[i_pDevice->GetAliasOrDevName()] =
                pSource != nullptr ? pSource->GetAliasOrDevName() : "NULL";
        });
}

// Commands rebuilt from records.

std::string BuildVwCommand(const CDevice* i_pDevice)
{
    return BuildVwCommandAt(i_pDevice, i_pDevice->GetWallPos());
}

std::string BuildVwCommandAt(const CDevice* i_pDevice, const CWallPos& i_objPos)
{
    // snprintf cuts any text that would pass the 127-byte buffer.
    char szCmd[127];
    // Wall positions are stored from 1 and written from 0. For example, N=2, M=3, X=1, Y=1 on
    // "rx1" gives "vw rx1 1 2 0 0".
    snprintf(szCmd, sizeof(szCmd), "vw %s %d %d %d %d", i_pDevice->GetDevName().c_str(),
             (int)i_objPos.GetN() - 1, (int)i_objPos.GetM() - 1, (int)i_objPos.GetX() - 1,
             (int)i_objPos.GetY() - 1);
    return szCmd;
}

std::string BuildVwChangeCommand(const CDevice* i_pDevice)
{
    return BuildVwChangeCommandTo(i_pDevice, i_pDevice->GetTxName());
}

std::string BuildVwChangeCommandTo(const CDevice* i_pDevice, const std::string& i_strTxName)
{
    std::string strName = i_pDevice->GetDevName();
    std::string strSource = NameOrDefault(i_strTxName, NAME_MODE_DEV, "null");
    char szCmd[127];
    // Multiview records are switched with "mv set"; others with "vw change". An unknown source is
    // written as "null".
    snprintf(szCmd, sizeof(szCmd), IsMviewName(strName) ? "mv set %s %s" : "vw change %s %s", strName.c_str(),
             strSource.c_str());
    return szCmd;
}

std::string BuildVwCanvasCommand(const CDevice* i_pDevice, SInt32 i_s32Left, SInt32 i_s32Top,
                                 SInt32 i_s32Right, SInt32 i_s32Bottom, SInt32 i_s32Rotate)
{
    return BuildVwCanvasCommandFrom(i_pDevice, i_pDevice->GetTxName(), i_s32Left, i_s32Top, i_s32Right,
                                    i_s32Bottom, i_s32Rotate);
}

std::string BuildVwCanvasCommandFrom(const CDevice* i_pDevice, const std::string& i_strTxName,
                                     SInt32 i_s32Left, SInt32 i_s32Top, SInt32 i_s32Right, SInt32 i_s32Bottom,
                                     SInt32 i_s32Rotate)
{
    // An unknown source is written as "null". The canvas numbers are printed as given, followed by
    // the device name and then the source.
    std::string strSource = NameOrDefault(i_strTxName, NAME_MODE_DEV, "null");
    char szCmd[127];
    snprintf(szCmd, sizeof(szCmd), "vw canvas %d %d %d %d %d %s %s", (int)i_s32Left, (int)i_s32Top,
             (int)i_s32Right, (int)i_s32Bottom, (int)i_s32Rotate, i_pDevice->GetDevName().c_str(),
             strSource.c_str());
    return szCmd;
}

std::string BuildBidirectionCommand(const std::string& i_strCmd, SInt32 i_s32Kind)
{
    if (!IsBidirectionKind(i_s32Kind))
    {
        return "";
    }
    const char* pszType = i_s32Kind == SIGNAL_KIND_INFRARED2 ? "infrared2" : "serial2";
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    OSMutexLocker objLocker(GetDeviceMutex());
    // Words 4 and 5 name the two ends. A missing word counts as an unknown device.
    CDevice* pA = vecWords.size() > 4 ? FindDevice(vecWords[4]) : nullptr;
    CDevice* pB = vecWords.size() > 5 ? FindDevice(vecWords[5]) : nullptr;
    char szCmd[255];
    if (pA != nullptr && pB != nullptr)
    {
        std::string strA = pA->GetDevName();
        std::string strB = pB->GetDevName();
        // With both ends known, each is set to single mode toward the other. For example: "matrix
        // infrared2 set A single B, B single A".
        snprintf(szCmd, sizeof(szCmd), "matrix %s set %s single %s, %s single %s", pszType, strA.c_str(),
                 strB.c_str(), strB.c_str(), strA.c_str());
        return szCmd;
    }
    CDevice* pKnown = pA != nullptr ? pA : pB;
    if (pKnown == nullptr)
    {
        return "";
    }
    std::string strKnown = pKnown->GetDevName();
    // With one end known, the record whose mode points at it is found, so that both sides of the
    // old link can be cut.
    CDevice* pPeer = FindDeviceWithSingleMode(strKnown, i_s32Kind);
    if (pPeer == nullptr)
    {
        // With no linked peer found, only the known end is set to null.
        snprintf(szCmd, sizeof(szCmd), "matrix %s set %s %s", pszType, strKnown.c_str(), "null");
        return szCmd;
    }
    std::string strPeer = pPeer->GetDevName();
    // The named device comes first when it is A, second when it is B.
    const std::string& strFirst = pA != nullptr ? strKnown : strPeer;
    const std::string& strSecond = pA != nullptr ? strPeer : strKnown;
    // Both ends of the old link are set to null. For example, with only A known and P holding
    // "single A": "matrix infrared2 set A null, P null".
    snprintf(szCmd, sizeof(szCmd), "matrix %s set %s %s, %s %s", pszType, strFirst.c_str(), "null",
             strSecond.c_str(), "null");
    return szCmd;
}

// Returns the first record, in ForEachDevice order, whose mode text for this kind contains both
// "single" and the given name. The name is matched anywhere in the mode text. Non-bidirection
// kinds give null.
CDevice* FindDeviceWithSingleMode(const std::string& i_strName, SInt32 i_s32Kind)
{
    if (!IsBidirectionKind(i_s32Kind))
    {
        return nullptr;
    }
    CDevice* pFound = nullptr;
    ForEachDevice(
        [&](CDevice* i_pDevice)
        {
            std::string strMode = BidirectionMode(i_pDevice, i_s32Kind);
            if (pFound == nullptr && strMode.find("single") != std::string::npos &&
                strMode.find(i_strName) != std::string::npos)
            {
                pFound = i_pDevice;
            }
        });
    return pFound;
}
