// Zones: named groups of receivers, multiview receivers, transmitters and video walls, kept in a
// name-ordered list.
#ifndef ZONE_H
#define ZONE_H

#include <json/json.h>

#include <string>
#include <vector>

class CZone
{
  public:
    // The start-up form: device names stored as read.
    void ParseJson(const Json::Value& i_objValue);
    // The private command's form: each device name is found or created (not saved) and its true name
    // stored; names that find and make no device are dropped.
    void ParseJsonWithDevices(const Json::Value& i_objValue);
    void ToJson(Json::Value& o_objValue) const;

    // "zone json string:\r\n" and the zones the command names (words 2 on), or all of them.
    static std::string GetZone(const std::string& i_strCmd);

    const std::string& GetName() const { return m_strName; }

  private:
    void ReadLists(const Json::Value& i_objValue, bool i_bWithDevices);

    std::string m_strName;
    std::vector<std::string> m_vecRx;
    std::vector<std::string> m_vecMrx;
    std::vector<std::string> m_vecTx;
    std::vector<std::string> m_vecVideoWall;
};

// Empties the zone list.
void ClearZones();
// Reads a zone from the element (with or without device look-ups) and stores it under its name, in
// place of an earlier zone of that name; a zone without a name is dropped.
void CreateZone(const Json::Value& i_objElement, bool i_bWithDevices);
// "{}" without zones, else the styled array of all zones in name order ("\r\n", tabs).
std::string GetZonesJson();

#endif
