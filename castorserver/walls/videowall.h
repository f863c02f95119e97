// Simple video walls of the "vw" and "vw2" commands.
#ifndef VIDEOWALL_H
#define VIDEOWALL_H

#include <json/json.h>
#include <tinyxml2.h>

// Store services of the system configuration files: clear, write and load the "vwlist" section.
void ClearVideoWalls();
bool WriteVideoWallsJson(Json::Value& o_objMember);
void LoadVideoWallsFromSystemJson(const Json::Value& i_objMember);

#endif
