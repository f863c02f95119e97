// Multiview scenes of the "mscene" command and their hand-over to the chip-family path.
#ifndef MSCENE_H
#define MSCENE_H

#include <json/json.h>
#include <tinyxml2.h>

// Store services of the system configuration files: clear, write and load the "mscenelist" section.
void ClearMScenes();
bool WriteMScenesJson(Json::Value& o_objMember);
void LoadMScenesFromSystemJson(const Json::Value& i_objMember);
void LoadMScenesFromProjectJson(const Json::Value& i_objMember);
void WriteMScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot);

// "mscene clear ALL" on the chip-family path (mode 2); the answer is dropped.
void SendMSceneClearAll();
// "mscene init " and the text of all stored multiview scenes, when there is any.
void SendMSceneInit();

#endif
