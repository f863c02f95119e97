// Canvases and screen models of the "canvas" command.
#ifndef CANVAS_H
#define CANVAS_H

#include <json/json.h>
#include <tinyxml2.h>
#include <string>

class CCanvas;

// Store services of the system configuration files: clear, write and load the "canvaslist" section.
void ClearCanvases();
bool WriteCanvasesJson(Json::Value& o_objMember);
void LoadCanvasesFromSystemJson(const Json::Value& i_objMember);
void LoadCanvasesFromProjectJson(const Json::Value& i_objMember);
void WriteCanvasesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot);

// The canvas of that name (exact), or null.
CCanvas* FindCanvas(const std::string& i_strName);
// "<canvas> <layout> ...\r\n" for the named canvas, or for every canvas with the empty name.
std::string GetCanvasLayoutList(const std::string& i_strName);
// Styled JSON of one canvas, or of all canvases for the empty name.
std::string GetCanvasJsonString(const std::string& i_strName);
// Styled JSON of one layout of a canvas.
std::string GetCanvasLayoutJsonString(const std::string& i_strCanvas, const std::string& i_strLayout);

#endif
