// Video-wall scenes and layouts of the "vscene" command.
#ifndef VSCENE_H
#define VSCENE_H

#include <json/json.h>
#include <tinyxml2.h>

// Store services of the system configuration files: clear, write and load the "vscenelist" section.
void ClearVScenes();
bool WriteVScenesJson(Json::Value& o_objMember);
void LoadVScenesFromSystemJson(const Json::Value& i_objMember);
void LoadVScenesFromProjectJson(const Json::Value& i_objMember);
void WriteVScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot);

#endif
