// Stand-in for the chip-family device registry, device record, settings file and identity table,
// which later changes replace: the registry stays empty (lookups find nothing, adding creates nothing).
#ifndef QLNTREGISTRY_H
#define QLNTREGISTRY_H

#include "OSHeaders.h"

#include <json/json.h>

#include <string>

class CQlntDevice
{
  public:
    std::string MakeDeviceName() const { return std::string(); }
    bool IsCecNotifyOn() const { return false; }
    bool HasProductId11Or13() const { return false; }
    bool IsUndescribed() const { return true; }
    void SetListed(bool /*i_bListed*/) {}
    void NoteActiveState(bool /*i_bActive*/) {}
    void ParseListStatus(const Json::Value& /*i_jsonElem*/) {}
    void ParseDevice(const Json::Value& /*i_jsonElem*/) {}
    void ParseTemperatureStatus(const Json::Value& /*i_jsonElem*/) {}
    int OnRs232Received(SInt32 /*i_s32StreamIdx*/, const std::string& /*i_strData*/) { return 0; }
    void SetupRs232() {}
};

CQlntDevice* FindQlntDevice(const std::string& i_strDeviceId);
CQlntDevice* AddQlntDevice(const std::string& i_strDeviceId);
void ClearQlntListedFlags();
// "devicelist is" and the listed devices.
std::string GetQlntDeviceListText();
void LoadQlntDevicesFromJsonText(const std::string& i_strText);
bool LoadQlntConf(const std::string& i_strPath);

class CVid
{
  public:
    static bool Init(const std::string& i_strPath);
};

#endif
