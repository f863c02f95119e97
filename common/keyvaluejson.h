// JSON forms of the "key: value" line reports that devices send.
#ifndef KEYVALUEJSON_H
#define KEYVALUEJSON_H

#include <string>

// One JSON object with a text member per "key: value" line (lines that split at ": " into exactly two
// parts), written compactly with a final "\n" into o_strJson. False, o_strJson unchanged, when no line
// qualified.
bool MakeKeyValueJson(const std::string& i_strReport, std::string& o_strJson);

// {"devices status":[{...the report's members..., "name": i_strName}]} written compactly with a final
// "\n" into o_strJson. False, o_strJson unchanged, when no line of the report qualified.
bool MakeDeviceStatusJson(const std::string& i_strName, const std::string& i_strReport,
                          std::string& o_strJson);

#endif
