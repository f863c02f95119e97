// The chip-family device registry: records by device id under one recursive registry mutex, the device
// lists and the device file, the action sets flushed after each legacy command, USB-extender pairing
// and the preview count and rate.
#ifndef QLNTREGISTRY_H
#define QLNTREGISTRY_H

#include "OSHeaders.h"
#include "qlntdevice.h"
#include "qlntsettings.h"

#include <functional>
#include <string>

// Holds the registry mutex (recursive) for its scope. Every use of a record or an action set holds it.
// Lock order: the proxy's save lock and the link client's socket lock, then this, then the USB extenders'
// device and table locks; the proxy's queue locks and the delayed writer's lock come last.
class CQlntRegistryLock
{
  public:
    CQlntRegistryLock();
    ~CQlntRegistryLock();
    CQlntRegistryLock(const CQlntRegistryLock&) = delete;
    CQlntRegistryLock& operator=(const CQlntRegistryLock&) = delete;
};

// The id a device name stands for: the text after its first "-", lower-cased, when that is a device id
// (12 lower-case hex digits); "" otherwise.
std::string GetDeviceKey(const std::string& i_strName);

// Ids other than 12 lower-case hex digits are refused (null).
CQlntDevice* AddQlntDevice(const std::string& i_strDeviceId);
CQlntDevice* AddQlntDeviceByName(const std::string& i_strName);
CQlntDevice* FindQlntDevice(const std::string& i_strDeviceId);
CQlntDevice* FindQlntDeviceByName(const std::string& i_strName);
// The device name of a known record, made under the registry mutex; "" for an unknown id. For callers
// that report a record's name after the mutex is released.
std::string QlntDeviceNameOf(const std::string& i_strDeviceId);
void ClearQlntListedFlags();
// Runs the function on every record, in id order, under the registry mutex.
void ForEachQlntDevice(const std::function<void(CQlntDevice*)>& i_fnVisit);

// "devicelist is" and " name@address@alias" per listed, described record.
std::string GetQlntDeviceListText();
int GetQlntDevicesJson(const std::string& i_strRequest, std::string& o_strJson);
int GetQlntDevicesStatusJson(const std::string& i_strRequest, std::string& o_strJson);
std::string QlntDevicesToJsonText();
void LoadQlntDevicesFromJsonText(const std::string& i_strText);

bool IsQlntModelName(const std::string& i_strText);
// RS-232 data as one word of backslash escapes; "" when a hex word holds a non-hex character.
std::string EscapeQlntDataText(const std::string& i_strData, bool i_bHex, bool i_bAppendCR, bool i_bAppendLF);

void QueueQlntVideoStart(CQlntDevice* i_pDevice);
void QueueQlntUsbSource(CQlntDevice* i_pDevice);
void QueueQlntHdmiAudioStart(CQlntDevice* i_pDevice);
void QueueQlntAudioStart(CQlntDevice* i_pDevice);
void QueueQlntRs232Switch(CQlntDevice* i_pDevice);
void QueueQlntInfraredSwitch(CQlntDevice* i_pDevice);
void QueueQlntVideoJoin(CQlntDevice* i_pDevice);
void QueueQlntUsbPair(CQlntDevice* i_pDevice);
void QueueQlntHdmiAudioJoin(CQlntDevice* i_pDevice);
void QueueQlntAudioJoin(CQlntDevice* i_pDevice);
void QueueQlntReceiverAllJoins(CQlntDevice* i_pDevice);
// Runs the ten sets in their fixed order, each member once, and empties them.
void FlushQlntDeviceActions();

void PairQlntUsbExtenders();
void RemoveQlntUsbPairsOfMac(const std::string& i_strMac);
// Called by the USB-extender discovery for a new or changed extender; the refresh runs unlocked.
void UpdateUSBInfo(const std::string& i_strMac);

UInt32 CountListedQlntPreviewTransmitters();
void SetQlntTransmittersPreviewFps(float i_f32Fps);

#endif
