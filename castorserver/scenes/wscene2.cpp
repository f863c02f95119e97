// Second-kind window scenes of the "wscene2" command.
// Until the store is built the section is kept as loaded and written back unchanged.
#include "wscene2.h"

#include "keptsection.h"

namespace
{
CKeptSection s_objSection("wscene2s");
} // namespace

void ClearWScene2s()
{
    s_objSection.Clear();
}

bool WriteWScene2sJson(Json::Value& o_objMember)
{
    return s_objSection.WriteJson(o_objMember);
}

void LoadWScene2sFromSystemJson(const Json::Value& i_objMember)
{
    s_objSection.LoadFromSystemJson(i_objMember);
}

void LoadWScene2sFromProjectJson(const Json::Value& i_objMember)
{
    s_objSection.LoadFromProjectJson(i_objMember, "wscene2s");
}

void WriteWScene2sXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot)
{
    s_objSection.WriteXml(io_objDoc, io_pRoot);
}
