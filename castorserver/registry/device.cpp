// Device records and the device registry: creation, lookup by any name, removal and purge.
#include "device.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "commandplan.h"
#include "devicenames.h"
#include "deviceproperties.h"
#include "kxlog.h"
#include "prescene.h"
#include "reportswitch.h"

namespace
{
// The registry lives until the process ends, past static destruction, since other threads may still
// look devices up while the process exits.
OSMutex& DeviceMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}

std::map<std::string, CDevice*>& Devices()
{
    static std::map<std::string, CDevice*>* s_pDevices = new std::map<std::string, CDevice*>();
    return *s_pDevices;
}

// Records purged from the registry. Callers may still hold a record they looked up (a request running
// on another thread), so a record is never freed while the process runs: a purged one waits here and
// is taken in again when a device of its name comes back. Memory stays bounded by the names ever seen.
std::map<std::string, CDevice*>& RetiredDevices()
{
    static std::map<std::string, CDevice*>* s_pRetired = new std::map<std::string, CDevice*>();
    return *s_pRetired;
}

// Name indexes beside the registry: true name, alias and device name to the keys of the records that
// carry it, kept by SetDevName, SetAliasName, the destructor and the purge under the registry mutex. A
// record keeps the key it was stored under when it is renamed, so the indexes name that key. An entry is
// checked against its record when used, so a stale one never gives a wrong answer.
typedef std::map<std::string, std::set<std::string>> T_NameIndex;

T_NameIndex& TrueNameIndex()
{
    static T_NameIndex* s_pIndex = new T_NameIndex();
    return *s_pIndex;
}

T_NameIndex& AliasIndex()
{
    static T_NameIndex* s_pIndex = new T_NameIndex();
    return *s_pIndex;
}

T_NameIndex& DevNameIndex()
{
    static T_NameIndex* s_pIndex = new T_NameIndex();
    return *s_pIndex;
}

void IndexAdd(T_NameIndex& io_index, const std::string& i_strName, const std::string& i_strKey)
{
    if (!i_strName.empty() && !i_strKey.empty())
    {
        io_index[i_strName].insert(i_strKey);
    }
}

void IndexRemove(T_NameIndex& io_index, const std::string& i_strName, const std::string& i_strKey)
{
    auto it = io_index.find(i_strName);
    if (it != io_index.end())
    {
        it->second.erase(i_strKey);
        if (it->second.empty())
        {
            io_index.erase(it);
        }
    }
}

// Rises with every change after which a name may find no record or a removed one (registry mutex held).
UInt32 s_u32LossStamp = 0;

// A name of a record changes: the old one may now find nothing, and a removed record may answer to the
// new one.
void NoteRenamed(const std::string& i_strOld, const std::string& i_strNew, Bool16 i_bRemoved)
{
    if (i_strOld != i_strNew && (!i_strOld.empty() || i_bRemoved))
    {
        ++s_u32LossStamp;
    }
}

// Longest parent chain followed before it is taken for a loop.
const size_t s_uMaxParentDepth = 64;

// Called with the registry mutex held.
CDevice* CreateDevice(const std::string& i_strName)
{
    CDevice* pDevice = nullptr;
    auto itRetired = RetiredDevices().find(i_strName);
    if (itRetired != RetiredDevices().end())
    {
        pDevice = itRetired->second;
        RetiredDevices().erase(itRetired);
        pDevice->Renew();
    }
    else
    {
        pDevice = new CDevice();
    }
    pDevice->SetDevName(i_strName);
    Devices()[i_strName] = pDevice;
    pDevice->ApplyKindStatusNotify();
    return pDevice;
}

Bool16 IsPlainSuffixChar(char i_cChar)
{
    return isalnum((unsigned char)i_cChar) || i_cChar == '_' || i_cChar == '.';
}
} // namespace

#define DEVICE_LOCK() OSMutexLocker objDeviceLocker(&DeviceMutex())

CDevice::CDevice()
{
    ResetGroups();
}

CDevice::~CDevice()
{
    if (m_bDraft)
    {
        return;
    }
    LOG_INFO("Destructor TrueName[%s], AliasName[%s] DevName[%s] DevType[%d]", m_strTrueName.c_str(),
             m_strAliasName.c_str(), m_strDevName.c_str(), (int)m_s32DevType);
    DEVICE_LOCK();
    // The key's entries stay while another record is registered under it.
    auto itKey = Devices().find(m_strKey);
    if (itKey == Devices().end() || itKey->second == this)
    {
        IndexRemove(TrueNameIndex(), m_strTrueName, m_strKey);
        IndexRemove(AliasIndex(), m_strAliasName, m_strKey);
        IndexRemove(DevNameIndex(), m_strDevName, m_strKey);
    }
}

void CDevice::Renew()
{
    DEVICE_LOCK();
    // Every field back to what a new record holds.
    SetNames("", "");
    SetAliasName("");
    m_strKey.clear(); // the registry stores it under its new name
    m_strTxName.clear();
    m_strIp.clear();
    m_s32DevType = DEV_TYPE_UNKNOWN;
    m_objPos = CWallPos();
    m_bRemoved = 0;
    m_bOnline = 0;
    ResetGroups();
    m_u32Sequence = 0;
    m_s32RxStatus = 1;
    m_strVideoTxName.clear();
    m_strAudioTxName.clear();
    m_strAudio2TxName.clear();
    m_strUsbTxName.clear();
    m_strInfraredTxName.clear();
    m_strSerialTxName.clear();
    m_strAudioMode = "follow";
    m_strParentDevice.clear();
    m_strPreviewUrl.clear();
    m_bNameOverlap = 0;
    m_bSRenable = 0;
    m_bCRenable = 0;
    m_strInfrared2Mode = "null";
    m_strSerial2Mode = "null";
    m_bPreviewEnable = 1;
    m_strPrimarySubTxName.clear();
    m_strSecondarySubTxName.clear();
}

void CDevice::ResetGroups()
{
    m_vecGroups.clear();
    m_vecGroups.push_back(CGroup());
}

std::string CDevice::GetDevName() const
{
    DEVICE_LOCK();
    return m_strDevName;
}

std::string CDevice::GetTrueName() const
{
    DEVICE_LOCK();
    return m_strTrueName;
}

std::string CDevice::GetAliasName() const
{
    DEVICE_LOCK();
    return m_strAliasName;
}

std::string CDevice::GetDisplayName() const
{
    DEVICE_LOCK();
    return m_strAliasName.empty() ? m_strTrueName : m_strAliasName;
}

std::string CDevice::GetAliasOrDevName() const
{
    DEVICE_LOCK();
    return m_strAliasName.empty() ? m_strDevName : m_strAliasName;
}

void CDevice::SetDevName(const std::string& i_strName)
{
    DEVICE_LOCK();
    SetNames(i_strName, TrueNameFromDevName(i_strName));
    m_s32DevType = KindFromDevName(i_strName, m_s32DevType);
    if (m_bDraft)
    {
        return;
    }
    LOG_INFO("SetDevName TrueName[%s], AliasName[%s] DevName[%s] DevType[%d]", m_strTrueName.c_str(),
             m_strAliasName.c_str(), m_strDevName.c_str(), (int)m_s32DevType);
}

void CDevice::SetNames(const std::string& i_strDevName, const std::string& i_strTrueName)
{
    DEVICE_LOCK();
    if (m_bDraft)
    {
        m_strDevName = i_strDevName;
        m_strTrueName = i_strTrueName;
        return;
    }
    NoteRenamed(m_strTrueName, i_strTrueName, m_bRemoved);
    NoteRenamed(m_strDevName, i_strDevName, m_bRemoved);
    IndexRemove(TrueNameIndex(), m_strTrueName, m_strKey);
    IndexRemove(DevNameIndex(), m_strDevName, m_strKey);
    if (m_strKey.empty())
    {
        m_strKey = i_strDevName; // the first name is the one the registry stores it under
    }
    m_strDevName = i_strDevName;
    m_strTrueName = i_strTrueName;
    IndexAdd(TrueNameIndex(), m_strTrueName, m_strKey);
    IndexAdd(DevNameIndex(), m_strDevName, m_strKey);
}

void CDevice::SetAliasName(const std::string& i_strAlias)
{
    DEVICE_LOCK();
    if (m_bDraft)
    {
        m_strAliasName = i_strAlias;
        return;
    }
    NoteRenamed(m_strAliasName, i_strAlias, m_bRemoved);
    IndexRemove(AliasIndex(), m_strAliasName, m_strKey);
    m_strAliasName = i_strAlias;
    IndexAdd(AliasIndex(), m_strAliasName, m_strKey);
}

SInt32 CDevice::GetDevType() const
{
    DEVICE_LOCK();
    return m_s32DevType;
}

Bool16 CDevice::IsTransmitter() const
{
    return GetDevType() == DEV_TYPE_TX;
}

Bool16 CDevice::IsReceiver() const
{
    SInt32 s32Type = GetDevType();
    return s32Type == DEV_TYPE_RX || s32Type == DEV_TYPE_MRX;
}

Bool16 CDevice::IsPlainReceiver() const
{
    return GetDevType() == DEV_TYPE_RX;
}
Bool16 CDevice::IsWallPlate() const
{
    return GetDevType() == DEV_TYPE_WP;
}
Bool16 CDevice::IsGateway() const
{
    return GetDevType() == DEV_TYPE_GW;
}
Bool16 CDevice::IsHybridTx() const
{
    return GetDevType() == DEV_TYPE_HTX;
}
Bool16 CDevice::IsQlntFamily() const
{
    return ::IsQlntFamily(GetDevName());
}

std::string CDevice::GetIp() const
{
    DEVICE_LOCK();
    return m_strIp;
}

void CDevice::SetIp(const std::string& i_strIp)
{
    DEVICE_LOCK();
    m_strIp = i_strIp;
}

Bool16 CDevice::IsOnline() const
{
    DEVICE_LOCK();
    if (m_strParentDevice.empty())
    {
        return m_bOnline;
    }
    // A virtual device is as online as the end of its parent chain; a chain that loops counts as offline.
    std::set<const CDevice*> setSeen;
    const CDevice* pDevice = this;
    while (!pDevice->m_strParentDevice.empty())
    {
        if (!setSeen.insert(pDevice).second || setSeen.size() > s_uMaxParentDepth)
        {
            UNLESS_PLANNING(
                LOG_WARN("device [%s] has a looping parent chain, taken as offline", m_strDevName.c_str()));
            return false;
        }
        pDevice = FindDevice(pDevice->m_strParentDevice);
        if (pDevice == nullptr)
        {
            return false;
        }
    }
    return pDevice->m_bOnline;
}

Bool16 CDevice::GetOnlineFlag() const
{
    DEVICE_LOCK();
    return m_bOnline;
}

void CDevice::SetOnline(Bool16 i_bOnline)
{
    DEVICE_LOCK();
    m_bOnline = i_bOnline ? 1 : 0;
    if (i_bOnline)
    {
        m_bRemoved = 0;
    }
}

Bool16 CDevice::IsRemoved() const
{
    DEVICE_LOCK();
    return m_bRemoved;
}

void CDevice::FlagRemoved()
{
    DEVICE_LOCK();
    if (!m_bRemoved)
    {
        ++s_u32LossStamp;
    }
    m_bRemoved = 1;
    ResetState();
}

void CDevice::ResetState()
{
    DEVICE_LOCK();
    NoteRenamed(m_strAliasName, std::string(), m_bRemoved);
    m_strAliasName.clear();
    m_strTxName.clear();
    m_strIp.clear();
    ResetGroups();
    m_u32Sequence = 0;
    m_bPreviewEnable = 1;
    m_s32RxStatus = 1;
}

void CDevice::ResetToFactory()
{
    DEVICE_LOCK();
    NoteRenamed(m_strAliasName, std::string(), m_bRemoved);
    m_strAliasName.clear();
    m_strTxName.clear();
    m_strIp.clear();
}

std::string CDevice::GetParentDevice() const
{
    DEVICE_LOCK();
    return m_strParentDevice;
}

Bool16 CDevice::HasParentDevice() const
{
    DEVICE_LOCK();
    return !m_strParentDevice.empty();
}

UInt32 CDevice::GetSequence() const
{
    DEVICE_LOCK();
    return m_u32Sequence;
}

std::vector<CGroup> CDevice::GetGroups() const
{
    DEVICE_LOCK();
    return m_vecGroups;
}

CWallPos CDevice::GetWallPos() const
{
    DEVICE_LOCK();
    return m_objPos;
}

void CDevice::SetWallPos(SInt32 i_s32X, SInt32 i_s32Y, SInt32 i_s32N, SInt32 i_s32M)
{
    DEVICE_LOCK();
    m_objPos = CWallPos(i_s32X, i_s32Y, i_s32N, i_s32M);
}

void CDevice::ResetWallPos()
{
    CWallPos objPos = NoWallPos();
    SetWallPos(objPos.GetX(), objPos.GetY(), objPos.GetN(), objPos.GetM());
}

std::string CDevice::GetPrimarySubTxName() const
{
    DEVICE_LOCK();
    return m_strPrimarySubTxName;
}

std::string CDevice::GetSecondarySubTxName() const
{
    DEVICE_LOCK();
    return m_strSecondarySubTxName;
}

void CDevice::SetPrimarySubTxName(const std::string& i_strName)
{
    DEVICE_LOCK();
    m_strPrimarySubTxName = i_strName;
}

void CDevice::SetSecondarySubTxName(const std::string& i_strName)
{
    DEVICE_LOCK();
    m_strSecondarySubTxName = i_strName;
}

Bool16 CDevice::GetSRenable() const
{
    DEVICE_LOCK();
    return m_bSRenable;
}

Bool16 CDevice::GetCRenable() const
{
    DEVICE_LOCK();
    return m_bCRenable;
}

void CDevice::SetSRenable(Bool16 i_bEnable)
{
    DEVICE_LOCK();
    m_bSRenable = i_bEnable ? 1 : 0;
}

void CDevice::SetCRenable(Bool16 i_bEnable)
{
    DEVICE_LOCK();
    m_bCRenable = i_bEnable ? 1 : 0;
}

void CDevice::ApplyKindStatusNotify()
{
    DEVICE_LOCK();
    m_bSRenable = GetKindStatusNotify(m_s32DevType);
}

Bool16 CDevice::GetPreviewEnable() const
{
    DEVICE_LOCK();
    return m_bPreviewEnable;
}

std::string CDevice::GetPreviewUrl() const
{
    DEVICE_LOCK();
    return m_strPreviewUrl;
}

Bool16 CDevice::GetNameOverlap() const
{
    DEVICE_LOCK();
    return m_bNameOverlap;
}

std::string GetDeviceName(const CDevice* i_pDevice, SInt32 i_s32Mode)
{
    if (i_pDevice == nullptr)
    {
        return "";
    }
    switch (i_s32Mode)
    {
    case NAME_MODE_DEV:
        return i_pDevice->GetDevName();
    case NAME_MODE_DISPLAY:
        return i_pDevice->GetDisplayName();
    case NAME_MODE_TRUE:
        return i_pDevice->GetTrueName();
    default:
        return "";
    }
}

OSMutex* GetDeviceMutex()
{
    return &DeviceMutex();
}

UInt32 GetDeviceLossStamp()
{
    DEVICE_LOCK();
    return s_u32LossStamp;
}

size_t DeviceCount()
{
    DEVICE_LOCK();
    return Devices().size();
}

void ForEachDevice(const std::function<void(CDevice*)>& i_fnVisit)
{
    DEVICE_LOCK();
    for (auto& itDevice : Devices())
    {
        i_fnVisit(itDevice.second);
    }
}

void ForEachOnlineDevice(const std::function<void(CDevice*)>& i_fnVisit)
{
    DEVICE_LOCK();
    for (auto& itDevice : Devices())
    {
        CDevice* pDevice = itDevice.second;
        // Only a virtual device has its parent chain followed.
        if (pDevice->m_strParentDevice.empty() ? pDevice->m_bOnline : pDevice->IsOnline())
        {
            i_fnVisit(pDevice);
        }
    }
}

namespace
{
CDevice* FindRegistryDevice(const std::string& i_strName);
} // namespace

CDevice* FindDevice(const std::string& i_strName)
{
    CCommandPlan* pPlan = CCommandPlan::Current();
    if (pPlan == nullptr)
    {
        return FindRegistryDevice(i_strName);
    }
    if (CDevice* pDraft = pPlan->FindDraft(i_strName))
    {
        return pDraft;
    }
    CDevice* pRecord = FindRegistryDevice(i_strName);
    CDevice* pDraft = pRecord != nullptr ? pPlan->DraftOf(pRecord) : nullptr;
    // A record whose draft was renamed is no longer found by its old name.
    return pDraft == nullptr ? pRecord : nullptr;
}

CDevice* WritableDevice(CDevice* i_pDevice)
{
    CCommandPlan* pPlan = CCommandPlan::Current();
    return pPlan == nullptr || i_pDevice == nullptr ? i_pDevice : pPlan->Writable(i_pDevice);
}

namespace
{
CDevice* FindRegistryDevice(const std::string& i_strName)
{
    if (i_strName.empty())
    {
        return nullptr;
    }
    DEVICE_LOCK();
    auto fnNamed = [&i_strName](const CDevice* i_pDevice)
    {
        return i_pDevice->GetTrueName() == i_strName || i_pDevice->GetAliasName() == i_strName ||
               i_pDevice->GetDevName() == i_strName;
    };
    auto itKey = Devices().find(i_strName);
    if (itKey != Devices().end() && fnNamed(itKey->second))
    {
        return itKey->second;
    }
    // The first record in key order that carries the name as its true name, alias or (renamed) device
    // name.
    CDevice* pFound = nullptr;
    const std::string* pFoundKey = nullptr;
    for (T_NameIndex* pIndex : {&TrueNameIndex(), &AliasIndex(), &DevNameIndex()})
    {
        auto itNamed = pIndex->find(i_strName);
        if (itNamed == pIndex->end())
        {
            continue;
        }
        for (const std::string& strKey : itNamed->second)
        {
            if (pFoundKey != nullptr && !(strKey < *pFoundKey))
            {
                break;
            }
            auto itDevice = Devices().find(strKey);
            if (itDevice != Devices().end() && fnNamed(itDevice->second))
            {
                pFound = itDevice->second;
                pFoundKey = &itDevice->first;
                break;
            }
        }
    }
    return pFound;
}
} // namespace

Bool16 IsPlainDeviceName(const std::string& i_strName)
{
    if (!IsKnownModel(i_strName))
    {
        return false;
    }
    std::string::size_type uDash = i_strName.find('-');
    if (uDash == std::string::npos || uDash + 1 >= i_strName.size())
    {
        return false;
    }
    return std::all_of(i_strName.begin() + uDash + 1, i_strName.end(), IsPlainSuffixChar);
}

namespace
{
// A new record stored under the name, or the one already stored there; while planning a draft. Null for
// a name that is not plain.
CDevice* CreateKeyedDevice(const std::string& i_strName, SInt32 i_s32Save)
{
    if (!IsPlainDeviceName(i_strName))
    {
        UNLESS_PLANNING(
            LOG_WARN("FindOrCreateDevice refuses device name [%s]: not a model, '-' and letters, digits, "
                     "'_' or '.'",
                     i_strName.c_str()));
        return nullptr;
    }
    if (CCommandPlan* pPlan = CCommandPlan::Current())
    {
        return pPlan->Create(i_strName);
    }
    DEVICE_LOCK();
    auto itKey = Devices().find(i_strName);
    if (itKey != Devices().end())
    {
        return itKey->second;
    }
    CDevice* pDevice = CreateDevice(i_strName);
    if (pDevice->IsReceiver())
    {
        AddRxToPreScenes(pDevice->GetTrueName(), i_s32Save);
    }
    return pDevice;
}
} // namespace

CDevice* FindOrCreateDevice(const std::string& i_strName, SInt32 i_s32Save)
{
    CDevice* pDevice = FindDevice(i_strName);
    if (pDevice != nullptr || !IsKnownModel(i_strName))
    {
        return pDevice;
    }
    return CreateKeyedDevice(i_strName, i_s32Save);
}

CDevice* FindDeviceByKey(const std::string& i_strName)
{
    DEVICE_LOCK();
    auto itKey = Devices().find(i_strName);
    return itKey != Devices().end() ? itKey->second : nullptr;
}

CDevice* FindOrCreateDeviceByKey(const std::string& i_strName, SInt32 i_s32Save)
{
    DEVICE_LOCK();
    CDevice* pDevice = FindDeviceByKey(i_strName);
    if (pDevice != nullptr || !IsKnownModel(i_strName))
    {
        return pDevice;
    }
    return CreateKeyedDevice(i_strName, i_s32Save);
}

CDevice* FindDeviceByMac(const std::string& i_strMac)
{
    if (i_strMac.size() != 12)
    {
        return nullptr;
    }
    std::string strUpper = i_strMac;
    std::transform(strUpper.begin(), strUpper.end(), strUpper.begin(),
                   [](unsigned char i_cChar) { return (char)toupper(i_cChar); });
    DEVICE_LOCK();
    for (auto& itDevice : Devices())
    {
        if (itDevice.second->GetDevName().find(strUpper) != std::string::npos)
        {
            return itDevice.second;
        }
    }
    return nullptr;
}

CDevice* FindHybridTxBySubTx(const std::string& i_strName)
{
    if (i_strName.empty())
    {
        return nullptr;
    }
    DEVICE_LOCK();
    for (auto& itDevice : Devices())
    {
        CDevice* pDevice = itDevice.second;
        if (pDevice->GetPrimarySubTxName() == i_strName || pDevice->GetSecondarySubTxName() == i_strName)
        {
            return pDevice;
        }
    }
    return nullptr;
}

Bool16 FlagDeviceRemoved(const std::string& i_strName)
{
    DEVICE_LOCK();
    CDevice* pDevice = FindDevice(i_strName);
    if (pDevice == nullptr)
    {
        return false;
    }
    pDevice->FlagRemoved();
    return true;
}

void PurgeOfflineDevices()
{
    DEVICE_LOCK();
    for (auto it = Devices().begin(); it != Devices().end();)
    {
        CDevice* pDevice = it->second;
        if (!pDevice->IsOnline())
        {
            pDevice->FlagRemoved();
        }
        if (pDevice->HasParentDevice())
        {
            // Out of the registry and its name indexes, kept alive for whoever still holds it.
            IndexRemove(TrueNameIndex(), pDevice->m_strTrueName, it->first);
            IndexRemove(AliasIndex(), pDevice->m_strAliasName, it->first);
            IndexRemove(DevNameIndex(), pDevice->m_strDevName, it->first);
            RetiredDevices()[it->first] = pDevice;
            it = Devices().erase(it);
            ++s_u32LossStamp;
            continue;
        }
        ++it;
    }
}

Bool16 AppendListedNames(std::string& io_strDevNames, std::string& io_strDisplayNames)
{
    DEVICE_LOCK();
    Bool16 bAny = false;
    for (const auto& itDevice : Devices())
    {
        const CDevice* pDevice = itDevice.second;
        // Only a virtual device has its parent chain followed.
        Bool16 bOnline = pDevice->m_strParentDevice.empty() ? pDevice->m_bOnline : pDevice->IsOnline();
        if (!bOnline || pDevice->m_bRemoved)
        {
            continue;
        }
        io_strDevNames += ' ';
        io_strDevNames += pDevice->m_strDevName;
        io_strDisplayNames += ' ';
        io_strDisplayNames +=
            pDevice->m_strAliasName.empty() ? pDevice->m_strTrueName : pDevice->m_strAliasName;
        bAny = true;
    }
    return bAny;
}

void ClearAllAliases()
{
    ForEachDevice([](CDevice* i_pDevice) { i_pDevice->SetAliasName(""); });
}
