// Canvases and screen models of the "canvas" command.
// Until the store is built the section is kept as loaded and written back unchanged.
#include "canvas.h"

#include "keptsection.h"

namespace
{
CKeptSection s_objSection("canvas");
} // namespace

void ClearCanvases()
{
    s_objSection.Clear();
}

bool WriteCanvasesJson(Json::Value& o_objMember)
{
    return s_objSection.WriteJson(o_objMember);
}

void LoadCanvasesFromSystemJson(const Json::Value& i_objMember)
{
    s_objSection.LoadFromSystemJson(i_objMember);
}

void LoadCanvasesFromProjectJson(const Json::Value& i_objMember)
{
    s_objSection.LoadFromProjectJson(i_objMember, "canvas");
}

void WriteCanvasesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot)
{
    s_objSection.WriteXml(io_objDoc, io_pRoot);
}

// The canvas store holds no canvas yet: lookups find none and the texts are those of an empty store.
CCanvas* FindCanvas(const std::string& /*i_strName*/)
{
    return nullptr;
}

void CCanvas::ActivateLayout(const std::string& /*i_strLayout*/) {}

void CCanvas::ChangeLayoutTx(const std::string& /*i_strLayout*/, const std::string& /*i_strSource*/) {}

void CCanvas::SetLayoutWindowTx(const std::string& /*i_strLayout*/, const std::string& /*i_strWindow*/,
                                const std::string& /*i_strSource*/)
{
}

std::string BuildCanvasCommands(CCanvas* /*i_pCanvas*/, int /*i_s32Mode*/)
{
    return std::string();
}

std::string GetCanvasLayoutList(const std::string& /*i_strName*/)
{
    return std::string();
}

std::string GetCanvasJsonString(const std::string& i_strName)
{
    return i_strName.empty() ? "[]\r\n" : "null\r\n";
}

std::string GetCanvasLayoutJsonString(const std::string& i_strCanvas, const std::string& /*i_strLayout*/)
{
    return i_strCanvas.empty() ? std::string() : "null\r\n";
}
