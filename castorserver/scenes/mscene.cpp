// Multiview scenes of the "mscene" command and their hand-over to the chip-family path.
// Until the store is built the section is kept as loaded and written back unchanged.
#include "mscene.h"

#include "keptsection.h"
#include "mykxcmdlib.h"

namespace
{
CKeptSection s_objSection("mscenes");
} // namespace

void ClearMScenes()
{
    s_objSection.Clear();
}

bool WriteMScenesJson(Json::Value& o_objMember)
{
    return s_objSection.WriteJson(o_objMember);
}

void LoadMScenesFromSystemJson(const Json::Value& i_objMember)
{
    s_objSection.LoadFromSystemJson(i_objMember);
}

void LoadMScenesFromProjectJson(const Json::Value& i_objMember)
{
    s_objSection.LoadFromProjectJson(i_objMember, "mscenes");
}

void WriteMScenesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot)
{
    s_objSection.WriteXml(io_objDoc, io_pRoot);
}

void SendMSceneClearAll()
{
    std::string strReply;
    kxcmdTQ527("mscene clear ALL", strReply, 2);
}

void SendMSceneInit()
{
    // No multiview scene is stored until the store is built: nothing to send.
}
