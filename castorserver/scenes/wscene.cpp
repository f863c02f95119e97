// Window scenes of the "wscene" command.
// Until the store is built the section is kept as loaded and written back unchanged.
#include "wscene.h"

#include "keptsection.h"

namespace
{
CKeptSection s_objSection("wscenes");
} // namespace

void ClearWScenes()
{
    s_objSection.Clear();
}

bool WriteWScenesJson(Json::Value& o_objMember)
{
    return s_objSection.WriteJson(o_objMember);
}

void LoadWScenesFromSystemJson(const Json::Value& i_objMember)
{
    s_objSection.LoadFromSystemJson(i_objMember);
}

void LoadWScenesFromProjectJson(const Json::Value& i_objMember)
{
    s_objSection.LoadFromProjectJson(i_objMember, "wscenes");
}

void WriteWScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot)
{
    s_objSection.WriteXml(io_objDoc, io_pRoot);
}
