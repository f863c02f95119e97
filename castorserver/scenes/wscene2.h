// Second-kind window scenes of the "wscene2" command.
#ifndef WSCENE2_H
#define WSCENE2_H

#include <json/json.h>
#include <tinyxml2.h>

// Store services of the system configuration files: clear, write and load the "wscene2list" section.
void ClearWScene2s();
bool WriteWScene2sJson(Json::Value& o_objMember);
void LoadWScene2sFromSystemJson(const Json::Value& i_objMember);
void LoadWScene2sFromProjectJson(const Json::Value& i_objMember);
void WriteWScene2sXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot);

#endif
