// Video-wall scenes of the "scene" command.
// Until the store is built the section is kept as loaded and written back unchanged.
#include "scene.h"

#include "keptsection.h"

namespace
{
CKeptSection s_objSection("scenes");
} // namespace

void ClearScenes()
{
    s_objSection.Clear();
}

bool WriteScenesJson(Json::Value& o_objMember)
{
    return s_objSection.WriteJson(o_objMember);
}

void LoadScenesFromSystemJson(const Json::Value& i_objMember)
{
    s_objSection.LoadFromSystemJson(i_objMember);
}

void LoadScenesFromProjectJson(const Json::Value& i_objMember)
{
    s_objSection.LoadFromProjectJson(i_objMember, "scenes");
}

void WriteScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot)
{
    s_objSection.WriteXml(io_objDoc, io_pRoot);
}

std::string GetScenesJsonString()
{
    return "[]\r\n";
}
