// Device report switches: status and CEC report switches per device and status switches per kind.
#include "reportswitch.h"

#include <map>

#include <json/json.h>

#include "device.h"
#include "deviceproperties.h"
#include "kxlog.h"
#include "stringsplitter.h"

namespace
{
// Guarded by the registry mutex, like the records whose switches follow them.
std::map<SInt32, Bool16> s_mapKindStatusNotify;

// One past the highest kind covered by the switch map, KindGroupName, and the JSON readers and
// writers (kinds 0 to 5).
const SInt32 s_s32KindCount = 6;

// Returns -1 unless word 5 is exactly "on" or "off".
SInt32 ParseSwitchWord(const CStringSplitter& i_objWords)
{
    // Word 5 must exist, so the command needs at least six words; the words before it are not
    // checked.
    if (i_objWords.Count() <= 5)
    {
        return -1;
    }
    const std::string& strWord = i_objWords.Get(5);
    if (strWord == "on")
    {
        return 1;
    }
    if (strWord == "off")
    {
        return 0;
    }
    return -1;
}

// Sets the switch of every device named from word 6 on.
void SetNamedDevices(const CStringSplitter& i_objWords, void (CDevice::*i_pfnSet)(Bool16), Bool16 i_bEnable)
{
    for (int i = 6; i < i_objWords.Count(); ++i)
    {
        // Names that are not found are skipped silently, and the command still counts as handled.
        CDevice* pDevice = FindDevice(i_objWords.Get(i));
        if (pDevice != nullptr)
        {
            (pDevice->*i_pfnSet)(i_bEnable);
        }
    }
}

void SetKindEntries(SInt32 i_s32First, SInt32 i_s32Last, Bool16 i_bEnable)
{
    for (SInt32 s32Kind = i_s32First; s32Kind <= i_s32Last; ++s32Kind)
    {
        s_mapKindStatusNotify[s32Kind] = i_bEnable;
    }
}
} // namespace

Bool16 GetKindStatusNotify(SInt32 i_s32Kind)
{
    OSMutexLocker objLocker(GetDeviceMutex());
    auto it = s_mapKindStatusNotify.find(i_s32Kind);
    // A kind that was never set reads as off.
    return it == s_mapKindStatusNotify.end() ? 0 : it->second;
}

void ResetKindStatusNotify()
{
    OSMutexLocker objLocker(GetDeviceMutex());
    SetKindEntries(0, s_s32KindCount - 1, 0);
}

std::string KindGroupName(SInt32 i_s32Kind)
{
    // Indexed by kind number. The sixth kind has an empty name, so WriteDevSrEnable writes it
    // under the key "" and ParseDevSrEnable reads it from that key.
    static const char* const s_aNames[] = {"ALL_TX", "ALL_RX", "ALL_MRX", "ALL_WP", "ALL_GW", ""};
    if (i_s32Kind < 0 || i_s32Kind >= s_s32KindCount)
    {
        return "unknown";
    }
    return s_aNames[i_s32Kind];
}

Bool16 SetKindStatusNotify(const std::string& i_strWord, Bool16 i_bEnable)
{
    std::function<Bool16(CDevice*)> fnSelect;
    OSMutexLocker objLocker(GetDeviceMutex());
    if (i_strWord == "ALL_DEV")
    {
        fnSelect = [](CDevice*) -> Bool16 { return true; };
        // ALL_DEV changes only kinds already in the map and adds none, so a kind that was never
        // set stays absent and reads as off.
        for (auto& itKind : s_mapKindStatusNotify)
        {
            itKind.second = i_bEnable;
        }
    }
    else if (i_strWord == "ALL_TX")
    {
        fnSelect = [](CDevice* i_pDevice) -> Bool16 { return i_pDevice->IsTransmitter(); };
        SetKindEntries(DEV_TYPE_TX, DEV_TYPE_TX, i_bEnable);
    }
    else if (i_strWord == "ALL_RX")
    {
        fnSelect = [](CDevice* i_pDevice) -> Bool16 { return i_pDevice->IsReceiver(); };
        // Every kind number from DEV_TYPE_RX to DEV_TYPE_MRX is set, so the ALL_RX kind switch
        // also sets the DEV_TYPE_MRX entry.
        SetKindEntries(DEV_TYPE_RX, DEV_TYPE_MRX, i_bEnable);
    }
    else if (i_strWord == "ALL_MRX")
    {
        // Multiview receivers are picked by their model name, not by a device method.
        fnSelect = [](CDevice* i_pDevice) -> Bool16 { return IsMviewName(i_pDevice->GetDevName()); };
        SetKindEntries(DEV_TYPE_MRX, DEV_TYPE_MRX, i_bEnable);
    }
    else if (i_strWord == "ALL_WP")
    {
        fnSelect = [](CDevice* i_pDevice) -> Bool16 { return i_pDevice->IsWallPlate(); };
        SetKindEntries(DEV_TYPE_WP, DEV_TYPE_WP, i_bEnable);
    }
    else if (i_strWord == "ALL_GW")
    {
        fnSelect = [](CDevice* i_pDevice) -> Bool16 { return i_pDevice->IsGateway(); };
        SetKindEntries(DEV_TYPE_GW, DEV_TYPE_GW, i_bEnable);
    }
    else
    {
        // An unknown word changes nothing, and SetDeviceStatusNotify then takes the words as
        // device names.
        return false;
    }
    // Per-device switches are set too, under the same lock, so devices already in the registry
    // follow the new kind switch at once.
    ForEachDevice(
        [&](CDevice* i_pDevice)
        {
            if (fnSelect(i_pDevice))
            {
                i_pDevice->SetSRenable(i_bEnable);
            }
        });
    LOG_INFO("SetDeviceStatus type <%s> enable <%d>", i_strWord.c_str(), (int)(i_bEnable ? 1 : 0));
    return true;
}

Bool16 SetDeviceStatusNotify(const std::string& i_strCmd)
{
    CStringSplitter objWords(i_strCmd);
    objWords.Split(" ", 0);
    SInt32 s32Switch = ParseSwitchWord(objWords);
    // Word 6 must exist: it is either a kind word such as ALL_TX or the first device name. For
    // example, with word 5 "off" and word 6 "ALL_WP", only the wall-plate switches go off.
    if (s32Switch < 0 || objWords.Count() <= 6)
    {
        return false;
    }
    if (!SetKindStatusNotify(objWords.Get(6), (Bool16)s32Switch))
    {
        SetNamedDevices(objWords, &CDevice::SetSRenable, (Bool16)s32Switch);
    }
    return true;
}

Bool16 SetDeviceCecNotify(const std::string& i_strCmd)
{
    CStringSplitter objWords(i_strCmd);
    objWords.Split(" ", 0);
    // Unlike the status command, this one has no kind word and does not need a word 6; without
    // device names nothing changes, and true is still returned.
    SInt32 s32Switch = ParseSwitchWord(objWords);
    if (s32Switch < 0)
    {
        return false;
    }
    SetNamedDevices(objWords, &CDevice::SetCRenable, (Bool16)s32Switch);
    return true;
}

void WriteDevSrEnable(Json::Value& o_objValue)
{
    OSMutexLocker objLocker(GetDeviceMutex());
    // Only kinds present in the map are written, each under its group name as "on" or "off".
    for (SInt32 s32Kind = 0; s32Kind < s_s32KindCount; ++s32Kind)
    {
        auto it = s_mapKindStatusNotify.find(s32Kind);
        if (it != s_mapKindStatusNotify.end())
        {
            o_objValue[KindGroupName(s32Kind)] = it->second ? "on" : "off";
        }
    }
}

void ParseDevSrEnable(const Json::Value& i_objValue)
{
    if (i_objValue.isNull())
    {
        return;
    }
    if (!i_objValue.isObject())
    {
        LOG_WARN("ParseDevSrEnable devsrenable is not an object, switches unchanged");
        return;
    }
    auto fnIsOn = [](const Json::Value& i_objMember) -> Bool16
    { return i_objMember.isString() && i_objMember.asString() == "on"; };
    OSMutexLocker objLocker(GetDeviceMutex());
    // All six kinds first take the ALL_DEV value, which is off when that key is missing or not
    // "on". Each kind key that is present then overrides its own kind.
    SetKindEntries(0, s_s32KindCount - 1, fnIsOn(i_objValue["ALL_DEV"]));
    for (SInt32 s32Kind = 0; s32Kind < s_s32KindCount; ++s32Kind)
    {
        std::string strKey = KindGroupName(s32Kind);
        if (i_objValue.isMember(strKey))
        {
            s_mapKindStatusNotify[s32Kind] = fnIsOn(i_objValue[strKey]);
        }
    }
}
