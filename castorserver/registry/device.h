// Device records of all families (CDevice, CWallPos) and the device registry that owns them, keyed by
// device name under one recursive mutex.
#ifndef DEVICE_H
#define DEVICE_H

#include <functional>
#include <string>
#include <vector>

#include "OSHeaders.h"
#include "OSMutex.h"
#include "group.h"

namespace Json
{
class Value;
}
namespace tinyxml2
{
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

struct T_DeviceForm;

// Device kinds (CDevice::GetDevType).
enum
{
    DEV_TYPE_TX = 0,
    DEV_TYPE_RX = 1,
    DEV_TYPE_MRX = 2,
    DEV_TYPE_WP = 3,
    DEV_TYPE_GW = 4,
    DEV_TYPE_HTX = 5,
    DEV_TYPE_UNKNOWN = 6,
};

// Name modes of GetDeviceName and the name rewriting functions.
enum
{
    NAME_MODE_DEV = 0,
    NAME_MODE_DISPLAY = 1,
    NAME_MODE_TRUE = 2,
};

// Place of a device in a video wall, counted from 1.
class CWallPos
{
  public:
    CWallPos() = default;
    CWallPos(SInt32 i_s32X, SInt32 i_s32Y, SInt32 i_s32N, SInt32 i_s32M)
        : m_s32X(i_s32X), m_s32Y(i_s32Y), m_s32N(i_s32N), m_s32M(i_s32M), m_bSet(true)
    {
    }

    SInt32 GetX() const { return m_s32X; }
    SInt32 GetY() const { return m_s32Y; }
    SInt32 GetN() const { return m_s32N; }
    SInt32 GetM() const { return m_s32M; }
    Bool16 IsSet() const { return m_bSet; }

  private:
    SInt32 m_s32X = 1;
    SInt32 m_s32Y = 1;
    SInt32 m_s32N = 1;
    SInt32 m_s32M = 1;
    Bool16 m_bSet = false;
};

// The position of a receiver on no wall, as ResetWallPos leaves it.
inline CWallPos NoWallPos()
{
    return CWallPos(1, 1, 1, 1);
}

// One endpoint of the installation. Every accessor takes the registry mutex, so a record is never read
// by one thread while another changes it.
class CDevice
{
  public:
    CDevice();
    ~CDevice();
    CDevice& operator=(const CDevice&) = delete;

    // Names.
    std::string GetDevName() const;
    std::string GetTrueName() const;
    std::string GetAliasName() const;
    std::string GetDisplayName() const;
    std::string GetAliasOrDevName() const;
    void SetDevName(const std::string& i_strName);
    void SetAliasName(const std::string& i_strAlias);

    // Kind and family.
    SInt32 GetDevType() const;
    Bool16 IsTransmitter() const;
    Bool16 IsReceiver() const;
    Bool16 IsPlainReceiver() const;
    Bool16 IsWallPlate() const;
    Bool16 IsGateway() const;
    Bool16 IsHybridTx() const;
    Bool16 IsQlntFamily() const;

    // State.
    std::string GetIp() const;
    void SetIp(const std::string& i_strIp);
    Bool16 IsOnline() const;
    Bool16 GetOnlineFlag() const;
    void SetOnline(Bool16 i_bOnline);
    Bool16 IsRemoved() const;
    void FlagRemoved();
    void ResetState();
    void ResetToFactory();
    std::string GetParentDevice() const;
    Bool16 HasParentDevice() const;
    UInt32 GetSequence() const;
    std::vector<CGroup> GetGroups() const;

    // Wall position.
    CWallPos GetWallPos() const;
    void SetWallPos(SInt32 i_s32X, SInt32 i_s32Y, SInt32 i_s32N, SInt32 i_s32M);
    void ResetWallPos();

    // Sources (matrixstate.cpp).
    std::string GetTxName() const;
    std::string GetVideoTxName() const;
    std::string GetAudioTxName() const;
    std::string GetAudio2TxName() const;
    std::string GetUsbTxName() const;
    std::string GetInfraredTxName() const;
    std::string GetSerialTxName() const;
    std::string GetAudioMode() const;
    SInt32 GetRxStatus() const;
    Bool16 HasSingleSource() const;
    void SetTxName(const std::string& i_strTxName, SInt32 i_s32Status);
    void SetVideoTxName(const std::string& i_strTxName);
    void SetAudioTxName(const std::string& i_strTxName);
    void SetAudio2TxName(const std::string& i_strTxName);
    void SetUsbTxName(const std::string& i_strTxName);
    void SetInfraredTxName(const std::string& i_strTxName);
    void SetSerialTxName(const std::string& i_strTxName);
    Bool16 SetMviewAudio(const std::string& i_strArgs, std::string& o_strCmd);
    // The command SetMviewAudio would give, nothing recorded.
    Bool16 MviewAudioText(const std::string& i_strArgs, std::string& o_strCmd) const;
    std::string GetInfrared2Mode() const;
    std::string GetSerial2Mode() const;
    void SetInfrared2Mode(const std::string& i_strMode);
    void SetSerial2Mode(const std::string& i_strMode);

    // Hybrid transmitter parts.
    std::string GetPrimarySubTxName() const;
    std::string GetSecondarySubTxName() const;
    void SetPrimarySubTxName(const std::string& i_strName);
    void SetSecondarySubTxName(const std::string& i_strName);

    // Report switches and preview.
    Bool16 GetSRenable() const;
    Bool16 GetCRenable() const;
    void SetSRenable(Bool16 i_bEnable);
    void SetCRenable(Bool16 i_bEnable);
    void ApplyKindStatusNotify();
    Bool16 GetPreviewEnable() const;
    std::string GetPreviewUrl() const;
    Bool16 GetNameOverlap() const;

    // JSON and XML forms (device_json.cpp).
    SInt32 ToJson(Json::Value& o_objValue, SInt32 i_s32Full) const;
    SInt32 ParseSystemJson(const Json::Value& i_objValue);
    SInt32 ParseProjectJson(const Json::Value& i_objValue);
    SInt32 ToWebJson(Json::Value& o_objValue) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;
    // What the JSON form (full or short) and the XML form show, copied as they are at this moment.
    void CopyForm(T_DeviceForm& o_stForm, SInt32 i_s32Full) const;

    // Every field back to a new record's (a purged record taken in again).
    void Renew();

  private:
    friend class CCommandPlan;
    // A draft of a plan: the copy of a record, or a new one, that no registry or name index holds.
    CDevice(const CDevice&) = default;
    void MakeDraft() { m_bDraft = 1; }
    friend void PurgeOfflineDevices();
    friend Bool16 AppendListedNames(std::string& io_strDevNames, std::string& io_strDisplayNames);
    friend void ForEachOnlineDevice(const std::function<void(CDevice*)>& i_fnVisit);
    std::string& SignalField(SInt32 i_s32Kind);
    void ResetGroups();
    // Device and true name together, with the registry's name indexes.
    void SetNames(const std::string& i_strDevName, const std::string& i_strTrueName);
    // The multiview audio command and its source names (empty for "follow").
    Bool16 MviewAudioText(const std::string& i_strArgs, std::string& o_strCmd,
                          std::string& o_strSources) const;

    // The registry key: the device name the record was made with, kept when it is renamed.
    std::string m_strKey;
    // A draft of a plan (CCommandPlan): its names stay out of the indexes and it goes silently.
    Bool16 m_bDraft = 0;
    std::string m_strDevName;
    std::string m_strTrueName;
    std::string m_strAliasName;
    std::string m_strTxName;
    std::string m_strIp;
    SInt32 m_s32DevType = DEV_TYPE_UNKNOWN;
    CWallPos m_objPos;
    Bool16 m_bRemoved = 0;
    Bool16 m_bOnline = 0;
    std::string m_strParentDevice; // beside the online flag: walks over the registry read both
    std::vector<CGroup> m_vecGroups;
    UInt32 m_u32Sequence = 0;
    SInt32 m_s32RxStatus = 1;
    std::string m_strVideoTxName;
    std::string m_strAudioTxName;
    std::string m_strAudio2TxName;
    std::string m_strUsbTxName;
    std::string m_strInfraredTxName;
    std::string m_strSerialTxName;
    std::string m_strAudioMode = "follow";
    std::string m_strPreviewUrl;
    Bool16 m_bNameOverlap = 0;
    Bool16 m_bSRenable = 0;
    Bool16 m_bCRenable = 0;
    std::string m_strInfrared2Mode = "null";
    std::string m_strSerial2Mode = "null";
    Bool16 m_bPreviewEnable = 1;
    std::string m_strPrimarySubTxName;
    std::string m_strSecondarySubTxName;
};

// The record's name by mode: 0 device name, 1 display name, 2 true name, else empty.
std::string GetDeviceName(const CDevice* i_pDevice, SInt32 i_s32Mode);

// The registry mutex (recursive). Take it to read several fields of one record consistently or to walk
// records with ForEachDevice; never hold it while waiting for the device path or another task.
OSMutex* GetDeviceMutex();
// Rises with every change after which a name may find no record or a removed one: a removed flag set,
// a record taken out of the registry, a name of a record changed.
UInt32 GetDeviceLossStamp();

// Lookup and creation. Records belong to the registry; callers never delete them. A record stays valid
// for the life of the process: a purge takes it out of the registry but never frees it.
CDevice* FindDevice(const std::string& i_strName);
// While the calling thread plans a command (CCommandPlan), FindDevice finds the plan's drafts first and
// FindOrCreateDevice makes a new record as a draft of the plan.
CDevice* FindOrCreateDevice(const std::string& i_strName, SInt32 i_s32Save);
// The record stored under the device name (the registry key) alone, whatever names other records carry;
// null when none is. The device families' lists, the stored configuration and an imported project name
// devices this way; none of them runs while a command is planned, so it knows no plan's drafts.
CDevice* FindDeviceByKey(const std::string& i_strName);
// FindDeviceByKey, and a new record under that key when none is stored and the name is of a known model.
CDevice* FindOrCreateDeviceByKey(const std::string& i_strName, SInt32 i_s32Save);
// The record to update: outside a plan the record itself, while planning its draft.
CDevice* WritableDevice(CDevice* i_pDevice);
CDevice* FindDeviceByMac(const std::string& i_strMac);
CDevice* FindHybridTxBySubTx(const std::string& i_strName);
Bool16 FlagDeviceRemoved(const std::string& i_strName);
void PurgeOfflineDevices();
void ClearAllAliases();

// Records in the registry.
size_t DeviceCount();

// Calls the function for every record in key order with the registry mutex held.
void ForEachDevice(const std::function<void(CDevice*)>& i_fnVisit);
// The same over the online records only, their state read once under the lock.
void ForEachOnlineDevice(const std::function<void(CDevice*)>& i_fnVisit);

// The online, not removed records in key order: " " and the device name of each appended to
// io_strDevNames, " " and its display name to io_strDisplayNames, in one pass under the registry mutex.
// Returns whether any record was listed.
Bool16 AppendListedNames(std::string& io_strDevNames, std::string& io_strDisplayNames);

// Device names that may become records: a known model prefix, "-", then letters, digits, "_" or "."
// only, so that no name can splice shell or command syntax into texts sent to devices.
Bool16 IsPlainDeviceName(const std::string& i_strName);

#endif
