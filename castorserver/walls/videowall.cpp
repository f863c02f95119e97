// Simple video walls of the "vw" and "vw2" commands.
// Until the store is built the section is kept as loaded and written back unchanged.
#include "videowall.h"

#include "keptsection.h"

namespace
{
CKeptSection s_objSection("videowalls");
} // namespace

void ClearVideoWalls()
{
    s_objSection.Clear();
}

bool WriteVideoWallsJson(Json::Value& o_objMember)
{
    return s_objSection.WriteJson(o_objMember);
}

void LoadVideoWallsFromSystemJson(const Json::Value& i_objMember)
{
    s_objSection.LoadFromSystemJson(i_objMember);
}
