// Video-wall scenes of the "scene" command.
#ifndef SCENE_H
#define SCENE_H

#include <json/json.h>
#include <tinyxml2.h>
#include <string>

// Store services of the system configuration files: clear, write and load the "scenelist" section.
void ClearScenes();
bool WriteScenesJson(Json::Value& o_objMember);
void LoadScenesFromSystemJson(const Json::Value& i_objMember);
void LoadScenesFromProjectJson(const Json::Value& i_objMember);
void WriteScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot);
// The styled JSON array of every scene, CR LF line ends and tab indentation.
std::string GetScenesJsonString();

#endif
