// Window scenes of the "wscene" command.
#ifndef WSCENE_H
#define WSCENE_H

#include <json/json.h>
#include <tinyxml2.h>

// Store services of the system configuration files: clear, write and load the "wscenelist" section.
void ClearWScenes();
bool WriteWScenesJson(Json::Value& o_objMember);
void LoadWScenesFromSystemJson(const Json::Value& i_objMember);
void LoadWScenesFromProjectJson(const Json::Value& i_objMember);
void WriteWScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot);

#endif
