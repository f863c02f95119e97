// Test helpers of the device registry: the fixture properties files, unique device names and a
// registry in which every record of earlier tests is offline and removed.
#ifndef REGISTRY_FIXTURE_H
#define REGISTRY_FIXTURE_H

#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "device.h"
#include "devicelist.h"
#include "deviceproperties.h"
#include "group.h"

// "{KEY}" becomes the device name the map gives for KEY, "{KEY.t}" its true name, "{KEY.d}" its display
// name (the devices must exist).
inline std::string ExpandDeviceKeys(std::string i_strText, const std::map<std::string, std::string>& i_mapDev)
{
    for (const auto& stPair : i_mapDev)
    {
        CDevice* pDevice = FindDevice(stPair.second);
        const std::pair<std::string, std::string> aForms[] = {
            {"{" + stPair.first + "}", stPair.second},
            {"{" + stPair.first + ".t}", pDevice->GetTrueName()},
            {"{" + stPair.first + ".d}", pDevice->GetDisplayName()},
        };
        for (const auto& stForm : aForms)
        {
            size_t uHit;
            while ((uHit = i_strText.find(stForm.first)) != std::string::npos)
            {
                i_strText.replace(uHit, stForm.first.size(), stForm.second);
            }
        }
    }
    return i_strText;
}

inline std::string FixturePath(const char* i_pszName)
{
    return std::string(CASTOR_TESTS_DIR) + i_pszName;
}

inline void LoadFixtureProperties()
{
    LoadDeviceProperties(FixturePath("registry_device.properties"));
    LoadDeviceProperties(FixturePath("registry_userdevice.properties"));
}

// Twelve upper-case hexadecimal digits, new on every call, so that tests never share a record.
inline std::string NewMac()
{
    static unsigned s_uCounter = 0;
    char szMac[16];
    snprintf(szMac, sizeof(szMac), "%06X%06X", 0xC0FFEEu, ++s_uCounter);
    return szMac;
}

inline std::string NewName(const std::string& i_strModel)
{
    return i_strModel + "-" + NewMac();
}

// Takes every record offline and flags it removed (virtual devices are deleted), empties the groups.
inline void ResetRegistry()
{
    std::string strAdded;
    std::string strRemoved;
    ParseDeviceList("devicelist is", strAdded, strRemoved, DEVLIST_FAMILY_LEGACY);
    ParseDeviceList("devicelist is", strAdded, strRemoved, DEVLIST_FAMILY_QLNT);
    PurgeOfflineDevices();
    ClearGroups();
}

inline CDevice* MakeDevice(const std::string& i_strName, Bool16 i_bOnline = true,
                           const std::string& i_strAlias = "")
{
    CDevice* pDevice = FindOrCreateDevice(i_strName, 0);
    if (pDevice != nullptr)
    {
        pDevice->SetOnline(i_bOnline);
        pDevice->SetAliasName(i_strAlias);
    }
    return pDevice;
}

inline Json::Value ParseJsonText(const std::string& i_strText)
{
    Json::Value objValue;
    Json::Reader objReader;
    EXPECT_TRUE(objReader.parse(i_strText, objValue)) << i_strText;
    return objValue;
}

// Makes a record a virtual device of the parent, through the project form.
inline void SetParent(CDevice* io_pDevice, const std::string& i_strParent)
{
    Json::Value objProject;
    objProject["@parentdevice"] = i_strParent;
    io_pDevice->ParseProjectJson(objProject);
}

class RegistryTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        LoadFixtureProperties();
        ResetRegistry();
    }
};

#endif
