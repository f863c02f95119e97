// A member device of an overlay composite screen: the device record it names and its three stored
// forms (project JSON, system JSON, configuration XML).
#ifndef VPDEVICE_H
#define VPDEVICE_H

#include "OSHeaders.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <string>

class CDevice;

class CVpDevice
{
  public:
    Bool16 ParseProjectJson(const Json::Value& i_objValue);
    Bool16 ParseSystemJson(const Json::Value& i_objValue);
    // Name form 0 writes "name" (the device name); every form writes "aliasName", "trueName" and
    // "sequence". Nothing is written when no device is set.
    Bool16 ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;
    // Copies the device's device name, alias and true name.
    void RefreshNames();

    CDevice* GetDevice() const { return m_pDevice; }
    const std::string& GetName() const { return m_strName; }
    UInt32 GetSequence() const { return m_u32Sequence; }
    void SetDevice(CDevice* i_pDevice)
    {
        m_pDevice = i_pDevice;
        RefreshNames();
    }
    void SetSequence(UInt32 i_u32Sequence) { m_u32Sequence = i_u32Sequence; }

  private:
    CDevice* m_pDevice = nullptr;
    std::string m_strName;
    std::string m_strAliasName;
    std::string m_strTrueName;
    UInt32 m_u32Sequence = 0;
};

#endif
