// Video-wall scenes and layouts of the "vscene" command.
// Until the store is built the section is kept as loaded and written back unchanged.
#include "vscene.h"

#include "keptsection.h"

namespace
{
CKeptSection s_objSection("videowalls");
} // namespace

void ClearVScenes()
{
    s_objSection.Clear();
}

bool WriteVScenesJson(Json::Value& o_objMember)
{
    return s_objSection.WriteJson(o_objMember);
}

void LoadVScenesFromSystemJson(const Json::Value& i_objMember)
{
    s_objSection.LoadFromSystemJson(i_objMember);
}

void LoadVScenesFromProjectJson(const Json::Value& i_objMember)
{
    s_objSection.LoadFromProjectJson(i_objMember, "videowalls");
}

void WriteVScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot)
{
    s_objSection.WriteXml(io_objDoc, io_pRoot);
}
