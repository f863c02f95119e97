// Canvases and screen models of the "canvas" command.
#ifndef CANVAS_H
#define CANVAS_H

#include <json/json.h>
#include <tinyxml2.h>
#include <string>

// A canvas of the store: the changes of the "canvas" command.
class CCanvas
{
  public:
    // Empties the active windows, then makes the layout's windows active when the layout exists.
    void ActivateLayout(const std::string& i_strLayout);
    // Empties the active windows; when the layout exists, each of its windows gets the source and
    // becomes active.
    void ChangeLayoutTx(const std::string& i_strLayout, const std::string& i_strSource);
    // Empties the active windows; when the layout exists, its window of that name (else its first
    // window) gets the source and becomes the only active one.
    void SetLayoutWindowTx(const std::string& i_strLayout, const std::string& i_strWindow,
                           const std::string& i_strSource);
};

// Store services of the system configuration files: clear, write and load the "canvaslist" section.
void ClearCanvases();
bool WriteCanvasesJson(Json::Value& o_objMember);
void LoadCanvasesFromSystemJson(const Json::Value& i_objMember);
void LoadCanvasesFromProjectJson(const Json::Value& i_objMember);
void WriteCanvasesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot);

// The canvas of that name (exact), or null.
CCanvas* FindCanvas(const std::string& i_strName);
// The "vw canvas" commands of the canvas's screens whose receivers exist, joined by ";"; empty when
// there are none.
std::string BuildCanvasCommands(CCanvas* i_pCanvas, int i_s32Mode);
// "<canvas> <layout> ...\r\n" for the named canvas, or for every canvas with the empty name.
std::string GetCanvasLayoutList(const std::string& i_strName);
// Styled JSON of one canvas, or of all canvases for the empty name.
std::string GetCanvasJsonString(const std::string& i_strName);
// Styled JSON of one layout of a canvas.
std::string GetCanvasLayoutJsonString(const std::string& i_strCanvas, const std::string& i_strLayout);

#endif
