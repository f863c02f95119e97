// Zone files: the fixed zone file read at start-up, the zone files of the private command, and
// zonecfg.json, the copy the system keeps.
#ifndef ZONEINFO_H
#define ZONEINFO_H

#include <string>

// Largest zone file read.
const size_t kMaxZoneFileBytes = 16 * 1024 * 1024;

// Remembers both paths and loads the zones from the fixed zone file; once, at start-up.
void InitZoneInfo(const std::string& i_strCfgPath, const std::string& i_strZonePath);
// Replaces the zones with those of the file, names as read; false (zones unchanged) when the file is
// missing, empty or not JSON.
bool LoadZoneFile(const std::string& i_strPath);
// Replaces the zones with those of the file, devices found or created, and writes zonecfg.json; false
// (zones unchanged) when the file is missing, empty, not a regular file or not JSON.
bool UpdateZoneJson(const std::string& i_strPath);
// Hands the zones' JSON to the delayed file writer for zonecfg.json.
void WriteZoneConfig();
// The folder of the fixed zone file, with a trailing "/".
std::string GetZoneFolder();

#endif
