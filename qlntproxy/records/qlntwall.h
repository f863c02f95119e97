// Video-wall position of a chip-family receiver and the viewport text it is joined with: stretch, fill
// and fit of the source picture over the wall, with bezel compensation.
#ifndef QLNTWALL_H
#define QLNTWALL_H

#include "OSHeaders.h"
#include "qlntvideo.h"

#include <json/json.h>

#include <string>

struct T_QlntWallInfo
{
    std::string m_strWallDisplayMode = "wall_fs";
    std::string m_strStretchType = "stretch";
    UInt16 m_u16RowSize = 0;
    UInt16 m_u16ColSize = 0;
    UInt16 m_u16RowPos = 0;
    UInt16 m_u16ColPos = 0;
    UInt16 m_u16OW = 1920;
    UInt16 m_u16OH = 1080;
    UInt16 m_u16VW = 1920;
    UInt16 m_u16VH = 1080;

    void SetPosition(UInt16 i_u16RowSize, UInt16 i_u16ColSize, UInt16 i_u16RowPos, UInt16 i_u16ColPos);
    // Outer and visible display sizes; any 0, or a visible size above the outer one, gives the defaults.
    void SetDisplaySize(UInt16 i_u16OW, UInt16 i_u16OH, UInt16 i_u16VW, UInt16 i_u16VH);
    void SetStretchType(const std::string& i_strType) { m_strStretchType = i_strType; }
    void SetWallDisplayMode(const std::string& i_strMode);
    void ClearPosition();
    bool IsWallMember() const;
    void ToJson(Json::Value& o_jsonObj) const;
    int FromJson(const Json::Value& i_jsonObj);

  private:
    void CheckDisplaySize();
};

// The receiver's video setting text: the plain mode text for a non-member, else the viewport of the
// wall's stretch type ("" for a source without size). Resolves the mode's "AUTO" first.
std::string GetVideoSettingText(const T_QlntWallInfo& i_stWall, const T_QlntVideoTiming& i_stSource,
                                T_QlntVideoMode& io_stMode);

#endif
