// Zones: the zone store loaded from the fixed zone file and kept in zonecfg.json.
#ifndef ZONE_H
#define ZONE_H

#include <string>

// Remembers both paths and loads the zones from the fixed zone file; once, at start-up.
void InitZoneInfo(const std::string& i_strCfgPath, const std::string& i_strZonePath);

#endif
