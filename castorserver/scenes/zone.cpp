// Zones: the zone record, its two stored forms and the name-ordered zone list.
#include "zone.h"

#include "OSMutex.h"
#include "cmdhandler.h"
#include "device.h"
#include "devicestatusjson.h"
#include "kxlog.h"
#include "storejson.h"
#include "stringsplitter.h"

#include <map>
#include <memory>

namespace
{
// Creation and clearing hold the mutex; readers run on the request controller's thread.
std::map<std::string, std::unique_ptr<CZone>> s_mapZones;
// ClearZones and CreateZone hold this mutex while changing s_mapZones; GetZone and GetZonesJson
// read the map without it.
OSMutex s_objZoneMutex;

const Json::Value& ListMember(const Json::Value& i_objValue, const char* i_pszKey)
{
    static const Json::Value s_objEmpty(Json::arrayValue);
    const Json::Value& objMember = JsonMember(i_objValue, i_pszKey);
    // A missing or non-array member reads as the shared empty array, so ReadLists' loops run zero
    // times instead of walking an object or a scalar.
    return objMember.isArray() ? objMember : s_objEmpty;
}

// Each name becomes a one-key object: {"a","b"} under "trueName" gives
// [{"trueName":"a"},{"trueName":"b"}].
Json::Value NameList(const std::vector<std::string>& i_vecNames, const char* i_pszKey)
{
    Json::Value objList(Json::arrayValue);
    for (const std::string& strName : i_vecNames)
    {
        Json::Value objEntry;
        objEntry[i_pszKey] = strName;
        objList.append(objEntry);
    }
    return objList;
}
} // namespace

void CZone::ParseJson(const Json::Value& i_objValue)
{
    ReadJsonText(i_objValue, "name", m_strName);
    ReadLists(i_objValue, false);
}

void CZone::ParseJsonWithDevices(const Json::Value& i_objValue)
{
    ReadJsonText(i_objValue, "name", m_strName);
    LOG_INFO("ZoneName [%s]", m_strName.c_str());
    ReadLists(i_objValue, true);
}

void CZone::ReadLists(const Json::Value& i_objValue, bool i_bWithDevices)
{
    struct T_List
    {
        const char* pszKey;
        std::vector<std::string>* pvecNames;
    };
    // The rx, mrx and tx lists are read the same way from their own keys.
    const T_List aLists[] = {{"rx", &m_vecRx}, {"mrx", &m_vecMrx}, {"tx", &m_vecTx}};
    for (const T_List& stList : aLists)
    {
        // The rx list is recognised by its address, and only its names are logged.
        const bool bRx = stList.pvecNames == &m_vecRx;
        // Each list is cleared before reading, so a second parse replaces the names rather than
        // appending to them.
        stList.pvecNames->clear();
        for (const Json::Value& objEntry : ListMember(i_objValue, stList.pszKey))
        {
            std::string strName;
            // Null entries and entries without a "trueName" text are skipped in both forms.
            if (objEntry.isNull() || !ReadJsonText(objEntry, "trueName", strName))
            {
                continue;
            }
            if (!i_bWithDevices)
            {
                stList.pvecNames->push_back(strName);
                continue;
            }
            if (bRx)
            {
                LOG_INFO("rxName [%s]", strName.c_str());
            }
            // With device look-ups, the device's true name is stored in place of the name read. An
            // entry whose look-up yields no device is dropped.
            CDevice* pDevice = FindOrCreateDevice(strName, 0);
            if (pDevice == nullptr)
            {
                continue;
            }
            stList.pvecNames->push_back(pDevice->GetTrueName());
            if (bRx)
            {
                LOG_INFO("rxtrueName [%s]", stList.pvecNames->back().c_str());
            }
        }
    }
    m_vecVideoWall.clear();
    // Video wall entries use "name" and never a device look-up, whichever form is parsed.
    for (const Json::Value& objEntry : ListMember(i_objValue, "videowall"))
    {
        std::string strName;
        if (!objEntry.isNull() && ReadJsonText(objEntry, "name", strName))
        {
            m_vecVideoWall.push_back(strName);
        }
    }
}

void CZone::ToJson(Json::Value& o_objValue) const
{
    o_objValue["name"] = m_strName;
    for (const std::string& strRx : m_vecRx)
    {
        LOG_INFO("jsonZoneList[trueName] [%s]", strRx.c_str());
    }
    o_objValue["rx"] = NameList(m_vecRx, "trueName");
    o_objValue["tx"] = NameList(m_vecTx, "trueName");
    o_objValue["mrx"] = NameList(m_vecMrx, "trueName");
    o_objValue["videowall"] = NameList(m_vecVideoWall, "name");
}

std::string CZone::GetZone(const std::string& i_strCmd)
{
    LOG_INFO("CZone GetZone:[%s]", MaskCmdPassword(i_strCmd).c_str());
    std::string strReply = "zone json string:\r\n";
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    // "zone get" alone (two words) returns every zone.
    if (vecWords.size() <= 2)
    {
        LOG_INFO("CZone spliter 2:[%s]", MaskCmdPassword(i_strCmd).c_str());
        return strReply + GetZonesJson();
    }
    LOG_INFO("CZone spliter >3:[%s]", MaskCmdPassword(i_strCmd).c_str());
    Json::Value objArray(Json::arrayValue);
    objArray.resize(Json::ArrayIndex(vecWords.size() - 2));
    Json::ArrayIndex uNext = 0;
    // Words 2 onward name zones; word 0 is the command and word 1 "get".
    for (size_t i = 2; i < vecWords.size(); ++i)
    {
        auto itZone = s_mapZones.find(vecWords[i]);
        if (itZone != s_mapZones.end())
        {
            itZone->second->ToJson(objArray[uNext++]);
        }
    }
    return strReply + IndentedJsonText(objArray);
}

void ClearZones()
{
    OSMutexLocker objLocker(&s_objZoneMutex);
    s_mapZones.clear();
}

void CreateZone(const Json::Value& i_objElement, bool i_bWithDevices)
{
    // The zone is parsed outside the lock; only the insertion into the map holds it.
    std::unique_ptr<CZone> pZone(new CZone());
    if (i_bWithDevices)
    {
        pZone->ParseJsonWithDevices(i_objElement);
    }
    else
    {
        pZone->ParseJson(i_objElement);
    }
    // A zone without a name is discarded here and never reaches the map.
    if (pZone->GetName().empty())
    {
        return;
    }
    OSMutexLocker objLocker(&s_objZoneMutex);
    // Assigning under an existing name destroys the earlier zone and puts this one in its place.
    s_mapZones[pZone->GetName()] = std::move(pZone);
}

std::string GetZonesJson()
{
    if (s_mapZones.empty())
    {
        // With no zones the text is the empty object "{}", not an empty array.
        return "{}";
    }
    LOG_INFO("map[name] [%d]", (int)s_mapZones.size());
    Json::Value objArray(Json::arrayValue);
    for (const auto& itZone : s_mapZones)
    {
        // append returns a reference to the new element, which ToJson fills in place. Map
        // iteration gives the zones in name order.
        itZone.second->ToJson(objArray.append(Json::Value()));
    }
    return IndentedJsonText(objArray);
}
