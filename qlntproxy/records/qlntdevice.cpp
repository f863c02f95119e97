// The chip-family device record: construction, derived texts, small state changes, the wall position
// and the receiver's multiview streams.
#include "qlntdevice.h"

#include "edidpolicy.h"
#include "icronusbdevice.h"
#include "kxlog.h"
#include "qlntpreviewfps.h"
#include "qlntproxy.h"

#include <cctype>
#include <cstdio>
#include <mutex>
#include <strings.h>

namespace
{
std::mutex s_mtxFactory;
T_QlntUsbTaskFactory s_fnUsbFactory;
} // namespace

void SetQlntUsbTaskFactory(const T_QlntUsbTaskFactory& i_fnFactory)
{
    // Setting and calling the factory both take this lock, so a swap never races with a call.
    std::lock_guard<std::mutex> objGuard(s_mtxFactory);
    s_fnUsbFactory = i_fnFactory;
}

CIcronUSBDevice* MakeQlntUsbTask(const std::string& i_strMac)
{
    {
        std::lock_guard<std::mutex> objGuard(s_mtxFactory);
        if (s_fnUsbFactory)
        {
            // The factory runs while the lock is held. It must not call SetQlntUsbTaskFactory,
            // because std::mutex is not recursive and that would deadlock.
            return s_fnUsbFactory(i_strMac);
        }
    }
    // With no factory set (or after an empty one restores the default), the real task is made for
    // the MAC.
    return new CIcronUSBDevice(i_strMac);
}

// The EDID policy is created in the initialiser list, so it exists before the body hands it to
// video mode 0.
CQlntDevice::CQlntDevice() : m_pEdidPolicy(CreateEDIDPolicy())
{
    // Slot i gets type "HDMI" and index i, from 0 to 31, so each multiview slot reports its own
    // position.
    for (UInt32 i = 0; i < kMultiviewStreams; ++i)
    {
        m_astMultiview[i].SetType("HDMI");
        m_astMultiview[i].SetIndex(SInt32(i));
    }
    m_stInfraredStream.SetType("INFRARED");
    m_stRs232Stream.SetType("RS232");
    m_stHdmiStream.SetType("HDMI");
    m_stHdmiAudioStream.SetType("HDMI_AUDIO");
    m_stAudioStream.SetType("AUDIO");
    m_stThumbnailStream.SetType("THUMBNAIL");
    m_stVideoMode0.SetEDIDPolicy(m_pEdidPolicy);
}

CQlntDevice::~CQlntDevice()
{
    // Mode 0 is detached before the policy is destroyed, so it never holds a pointer to a freed
    // policy.
    m_stVideoMode0.SetEDIDPolicy(nullptr);
    DestroyEDIDPolicy(m_pEdidPolicy);
    m_pEdidPolicy = nullptr;
    EndUsbTask();
}

// The task is deleted by its own pool thread after the kill event; nothing touches it afterwards.
void CQlntDevice::EndUsbTask()
{
    // The pointer is cleared after the kill signal, so a second call, such as the destructor after
    // an earlier end, does nothing.
    if (m_pUsbTask != nullptr)
    {
        m_pUsbTask->Signal(KXIHBaseTask::kKillEvent);
        m_pUsbTask = nullptr;
    }
}

std::string CQlntDevice::MakeDeviceName()
{
    // For example, with type "T1" and id "00a1b2" the name is "T1-00A1B2". Before any type is set
    // it is "-00A1B2".
    std::string strUpper = m_strDeviceId;
    for (char& c : strUpper)
    {
        c = char(toupper((unsigned char)c));
    }
    m_strDeviceName = m_strDeviceType + "-" + strUpper;
    return m_strDeviceName;
}

void CQlntDevice::SetDeviceType(const std::string& i_strType)
{
    m_strDeviceType = i_strType;
    MakeDeviceName();
}

namespace
{
// An alias that could split the list or an item (blank, "@", control or non-ASCII byte) is left out.
bool IsListAlias(const std::string& i_strAlias)
{
    for (unsigned char c : i_strAlias)
    {
        // Only bytes 0x21 to 0x7E other than '@' pass. An empty alias passes too.
        if (c < 0x21 || c > 0x7E || c == '@')
        {
            return false;
        }
    }
    return true;
}
} // namespace

std::string CQlntDevice::GetListItem() const
{
    return GetListItem(GetEth1Addr());
}

std::string CQlntDevice::GetListItem(const std::string& i_strControllerAddr) const
{
    std::string strAlias = m_strConfiguredName;
    // The configured name is dropped when it starts with the device id, ignoring case. For
    // example, id "abc" and name "ABC-2" give an empty alias. Names holding a NUL skip this test
    // but are then refused by IsListAlias.
    if (strAlias.size() >= m_strDeviceId.size() && strAlias.find('\0') == std::string::npos &&
        strncasecmp(strAlias.c_str(), m_strDeviceId.c_str(), m_strDeviceId.size()) == 0)
    {
        strAlias.clear();
    }
    if (!IsListAlias(strAlias))
    {
        strAlias.clear();
    }
    // The result looks like "T1-ABC@<controller address>@lobby". Cutting it at 127 characters can
    // shorten the alias or the address.
    std::string strItem = m_strDeviceName + "@" + i_strControllerAddr + "@" + strAlias;
    return strItem.substr(0, 127);
}

std::string CQlntDevice::FormatMac(const std::string& i_strId)
{
    // Only 12-character text without ':' is formatted, e.g. "001122334455" becomes
    // "00:11:22:33:44:55". Any other input gives "". The characters are not checked to be hex.
    if (i_strId.size() != 12 || i_strId.find(':') != std::string::npos)
    {
        return std::string();
    }
    std::string strMac;
    for (size_t i = 0; i < 12; i += 2)
    {
        if (i > 0)
        {
            strMac += ":";
        }
        strMac += i_strId.substr(i, 2);
    }
    return strMac;
}

std::string CQlntDevice::GetVideoSourceTypeText() const
{
    switch (m_s32VideoSourceType)
    {
    case 0:
        return "HDMI";
    case 1:
        return "DP";
    case 32:
        return "AUTO";
    default:
        // Every value other than 0, 1 and 32 maps to this text, spelled as it stands.
        return "UNKNOW";
    }
}

std::string CQlntDevice::GetStreamName(UInt32 i_u32Index) const
{
    // For example, id "abc" and index 3 give "abc:HDMI:3". The index is not range-checked.
    return m_strDeviceId + ":HDMI:" + std::to_string(i_u32Index);
}

std::string CQlntDevice::GetOutputSizeText() const
{
    return "size " + m_stVideoMode0.GetSizeText();
}

void CQlntDevice::SetRoles(bool i_bTransmitter, bool i_bReceiver)
{
    m_bIsTransmitter = i_bTransmitter;
    m_bIsReceiver = i_bReceiver;
}

void CQlntDevice::NoteActiveState(bool i_bActive)
{
    // Only the change from inactive to active on a transmitter queues its thumbnail setup;
    // repeated true reports do nothing. The state is stored for every device.
    if (!m_bLastActive && i_bActive && m_bIsTransmitter)
    {
        AddPreviewDevice(m_strDeviceId);
    }
    m_bLastActive = i_bActive;
}

void CQlntDevice::SetAllSources(const std::string& i_strId, bool /*i_bPassThrough*/)
{
    m_strVideoSource = i_strId;
    m_strHdmiAudioSource = i_strId;
    m_strAnalogAudioSource = i_strId;
    m_strUsbSource = i_strId;
}

bool CQlntDevice::IsLiteReceiver() const
{
    // The comparison is exact and case-sensitive.
    return m_strDeviceType == "RQ66S" || m_strDeviceType == "RQ66SG";
}

bool CQlntDevice::IsVideoModeAllowed(const std::string& i_strMode) const
{
    return !IsLiteReceiver() || i_strMode == "genlock";
}

void CQlntDevice::SetWallGrid(UInt16 i_u16Rows, UInt16 i_u16Cols, UInt16 i_u16Row, UInt16 i_u16Col)
{
    m_stWallInfo.m_u16RowSize = i_u16Rows;
    m_stWallInfo.m_u16ColSize = i_u16Cols;
    m_stWallInfo.m_u16RowPos = i_u16Row;
    m_stWallInfo.m_u16ColPos = i_u16Col;
}

void CQlntDevice::SetWallOutputSize(UInt16 i_u16OW, UInt16 i_u16OH, UInt16 i_u16VW, UInt16 i_u16VH)
{
    // If any one of the four sizes is zero, all four become 1920x1080, so a partly given size is
    // not kept.
    if (i_u16OW == 0 || i_u16OH == 0 || i_u16VW == 0 || i_u16VH == 0)
    {
        i_u16OW = i_u16VW = 1920;
        i_u16OH = i_u16VH = 1080;
    }
    m_stWallInfo.m_u16OW = i_u16OW;
    m_stWallInfo.m_u16OH = i_u16OH;
    m_stWallInfo.m_u16VW = i_u16VW;
    m_stWallInfo.m_u16VH = i_u16VH;
}

void CQlntDevice::SetWallStretchType(const std::string& i_strType)
{
    m_stWallInfo.SetStretchType(i_strType);
}

void CQlntDevice::SetMultiviewStream(UInt32 i_u32Index, const std::string& i_strTxStream,
                                     SInt32 i_s32LayoutTag, bool i_bPendingLeave)
{
    // Indices of 32 or more are ignored here, whereas GetMultiviewStream wraps them.
    if (i_u32Index >= kMultiviewStreams)
    {
        return;
    }
    T_QlntStream& stStream = m_astMultiview[i_u32Index];
    stStream.SetUsed(true);
    stStream.SetNewTxId(i_strTxStream);
    stStream.SetLayoutTag(i_s32LayoutTag);
    stStream.SetPendingLeave(i_bPendingLeave);
}

void CQlntDevice::ClearMultiviewUsed()
{
    // Only the used flags are cleared; no stream is left.
    for (T_QlntStream& stStream : m_astMultiview)
    {
        stStream.SetUsed(false);
    }
}

void CQlntDevice::StopMultiviewStreams()
{
    for (T_QlntStream& stStream : m_astMultiview)
    {
        stStream.DoStreamLeave(m_strDeviceId, false);
    }
}

void CQlntDevice::JoinMultiviewStreams()
{
    for (T_QlntStream& stStream : m_astMultiview)
    {
        stStream.DoStreamJoin(m_strDeviceId);
    }
}

void CQlntDevice::ResetMultiviewStreams()
{
    // Every slot is left before any slot is joined.
    StopMultiviewStreams();
    JoinMultiviewStreams();
}
