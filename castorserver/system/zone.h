// Zones: the zone store loaded from the fixed zone file and kept in zonecfg.json.
#ifndef ZONE_H
#define ZONE_H

#include <string>

// Remembers both paths and loads the zones from the fixed zone file; once, at start-up.
void InitZoneInfo(const std::string& i_strCfgPath, const std::string& i_strZonePath);
// Takes the zones of the named file and writes them to zonecfg.json; false when the file is missing,
// empty or not JSON.
bool UpdateZoneJson(const std::string& i_strPath);
// The folder of the fixed zone file, with a trailing "/".
std::string GetZoneFolder();

#endif
