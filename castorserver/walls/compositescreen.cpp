// Composite screens and their windows: stored forms, window layers and the "vw", "matrix set" and
// "multiview set" texts that realise a screen on the devices.
#include "compositescreen.h"

#include "commandplan.h"
#include "device.h"
#include "kxlog.h"
#include "storejson.h"
#include "utf8text.h"

#include <climits>
#include <cstdio>

namespace
{
// Reads through SInt32 and converts to T, so a missing or non-integer key leaves o_value as it
// was. For a UInt32 field, -1 becomes 4294967295, which CheckBounds then refuses for a position.
template <class T> void ReadJsonInt(const Json::Value& i_objValue, const char* i_pszKey, T& o_value)
{
    SInt32 s32Value = 0;
    if (JsonInt(i_objValue, i_pszKey, s32Value))
    {
        o_value = T(s32Value);
    }
}

// A project attribute: a decimal text; other types count as missing.
template <class T> void ReadProjectNumber(const Json::Value& i_objValue, const char* i_pszKey, T& o_value)
{
    std::string strText;
    if (JsonText(i_objValue, i_pszKey, strText))
    {
        o_value = T(ParseCmdNumber(strText));
    }
}

// The found device's own name, or the fallback text when no device has that name.
std::string DeviceNameOr(const std::string& i_strName, const char* i_pszNone)
{
    CDevice* pDevice = FindDevice(i_strName);
    return pDevice != nullptr ? pDevice->GetDevName() : i_pszNone;
}

// Name form 0 gives the device name, 1 the display name, and any other value the true name.
std::string NameInForm(const CDevice* i_pDevice, SInt32 i_s32NameForm)
{
    if (i_s32NameForm == 0)
    {
        return i_pDevice->GetDevName();
    }
    return i_s32NameForm == 1 ? i_pDevice->GetDisplayName() : i_pDevice->GetTrueName();
}

// Adds in 64 bits so the sum cannot overflow, then checks that the end edges fit in SInt32: hstart
// 2147483000 with hsize 1000 gives 2147484000, above INT_MAX, so false.
bool EdgesFit(SInt32 i_s32Hstart, SInt32 i_s32Vstart, SInt32 i_s32Hsize, SInt32 i_s32Vsize)
{
    SInt64 s64Right = SInt64(i_s32Hstart) + i_s32Hsize;
    SInt64 s64Bottom = SInt64(i_s32Vstart) + i_s32Vsize;
    return s64Right >= INT_MIN && s64Right <= INT_MAX && s64Bottom >= INT_MIN && s64Bottom <= INT_MAX;
}
} // namespace

// ---- CCompositeWindow ----

Bool16 CCompositeWindow::InitWindow(const std::string& i_strName, UInt32 i_u32Layerseq, SInt32 i_s32Hstart,
                                    SInt32 i_s32Vstart, SInt32 i_s32Hsize, SInt32 i_s32Vsize,
                                    const std::string& i_strTx, const std::string& i_strMode)
{
    // Name, layer, source and mode are stored even when SetGeometry then refuses the geometry.
    m_strName = i_strName;
    m_u32Layerseq = i_u32Layerseq;
    m_strTx = i_strTx;
    m_strMode = i_strMode;
    return SetGeometry(i_s32Hstart, i_s32Vstart, i_s32Hsize, i_s32Vsize);
}

Bool16 CCompositeWindow::SetGeometry(SInt32 i_s32Hstart, SInt32 i_s32Vstart, SInt32 i_s32Hsize,
                                     SInt32 i_s32Vsize)
{
    // The four values are stored before the check, so a refused geometry still keeps them while
    // m_objRect keeps its previous value.
    m_s32Hstart = i_s32Hstart;
    m_s32Vstart = i_s32Vstart;
    m_s32Hsize = i_s32Hsize;
    m_s32Vsize = i_s32Vsize;
    // Either size below 100 is refused, for example hsize 99, as are edges that would overflow.
    if (i_s32Hsize < 100 || i_s32Vsize < 100 || !EdgesFit(i_s32Hstart, i_s32Vstart, i_s32Hsize, i_s32Vsize))
    {
        return false;
    }
    UpdateRect();
    return true;
}

void CCompositeWindow::SetDivisors(SInt32 i_s32Rows, SInt32 i_s32Cols)
{
    // Zero or a negative count becomes 1, so the divisions in BuildWindowString never divide by
    // zero.
    m_s32RowDivisor = i_s32Rows <= 0 ? 1 : i_s32Rows;
    m_s32ColDivisor = i_s32Cols <= 0 ? 1 : i_s32Cols;
}

void CCompositeWindow::UpdateRect()
{
    if (!EdgesFit(m_s32Hstart, m_s32Vstart, m_s32Hsize, m_s32Vsize))
    {
        m_objRect = CRect();
        return;
    }
    // Horizontal start and end first, then vertical start and end; the end is start plus size.
    m_objRect = CRect(m_s32Hstart, m_s32Hstart + m_s32Hsize, m_s32Vstart, m_s32Vstart + m_s32Vsize);
}

void CCompositeWindow::ResolveTx()
{
    // A source naming no known device becomes "null".
    m_strTx = DeviceNameOr(m_strTx, "null");
}

// Only the name is required; missing numbers keep their earlier values, and the size minimum of
// SetGeometry is not applied here (UpdateRect only guards against overflow).
Bool16 CCompositeWindow::ParseProjectJson(const Json::Value& i_objValue)
{
    if (!JsonText(i_objValue, "@name", m_strName) || m_strName.empty())
    {
        return false;
    }
    ReadProjectNumber(i_objValue, "@layerseq", m_u32Layerseq);
    ReadProjectNumber(i_objValue, "@hstart", m_s32Hstart);
    ReadProjectNumber(i_objValue, "@vstart", m_s32Vstart);
    ReadProjectNumber(i_objValue, "@hsize", m_s32Hsize);
    ReadProjectNumber(i_objValue, "@vsize", m_s32Vsize);
    JsonText(i_objValue, "@tx", m_strTx);
    JsonText(i_objValue, "@mode", m_strMode);
    ResolveTx();
    UpdateRect();
    return true;
}

// The same steps as the project form, but with plain keys and typed JSON numbers instead of
// decimal texts.
Bool16 CCompositeWindow::ParseSystemJson(const Json::Value& i_objValue)
{
    if (!JsonText(i_objValue, "name", m_strName) || m_strName.empty())
    {
        return false;
    }
    JsonUnsigned(i_objValue, "layerseq", m_u32Layerseq);
    JsonInt(i_objValue, "hstart", m_s32Hstart);
    JsonInt(i_objValue, "vstart", m_s32Vstart);
    JsonInt(i_objValue, "hsize", m_s32Hsize);
    JsonInt(i_objValue, "vsize", m_s32Vsize);
    JsonText(i_objValue, "tx", m_strTx);
    JsonText(i_objValue, "mode", m_strMode);
    ResolveTx();
    UpdateRect();
    return true;
}

void CCompositeWindow::ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const
{
    o_objValue["name"] = m_strName;
    o_objValue["layerseq"] = m_u32Layerseq;
    o_objValue["hstart"] = m_s32Hstart;
    o_objValue["vstart"] = m_s32Vstart;
    o_objValue["hsize"] = m_s32Hsize;
    o_objValue["vsize"] = m_s32Vsize;
    o_objValue["mode"] = m_strMode;
    CDevice* pDevice = FindDevice(m_strTx);
    // An unknown source is written as the empty text, unlike the screen's "null".
    o_objValue["tx"] = pDevice != nullptr ? NameInForm(pDevice, i_s32NameForm) : std::string();
}

void CCompositeWindow::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    tinyxml2::XMLElement* pItem = io_objDoc.NewElement("item");
    pItem->SetAttribute("name", WithoutNul(m_strName).c_str());
    pItem->SetAttribute("layerseq", m_u32Layerseq);
    pItem->SetAttribute("hstart", m_s32Hstart);
    pItem->SetAttribute("vstart", m_s32Vstart);
    pItem->SetAttribute("hsize", m_s32Hsize);
    pItem->SetAttribute("vsize", m_s32Vsize);
    // The stored source text is written as it stands, without looking up a device.
    pItem->SetAttribute("tx", WithoutNul(m_strTx).c_str());
    pItem->SetAttribute("mode", WithoutNul(m_strMode).c_str());
    io_pParent->InsertEndChild(pItem);
}

std::string CCompositeWindow::BuildWindowString() const
{
    // An unknown source keeps its stored text. Each value is divided by the screen's counts: on a
    // 2 by 2 screen, 1920_1080_1920_1080 becomes 960_540_960_540. The trailing space separates
    // windows when BuildOverlayCommand joins them.
    std::string strSource = DeviceNameOr(m_strTx, m_strTx.c_str());
    char szText[255];
    snprintf(szText, sizeof(szText), "%s:1:%d_%d_%d_%d:%s ", strSource.c_str(), m_s32Hstart / m_s32ColDivisor,
             m_s32Vstart / m_s32RowDivisor, m_s32Hsize / m_s32ColDivisor, m_s32Vsize / m_s32RowDivisor,
             m_strMode.c_str());
    return szText;
}

// ---- CCompositeScreen ----

Bool16 CCompositeScreen::Init(const std::string& i_strName, UInt32 i_u32ScreenSeq, UInt32 i_u32RowPos,
                              UInt32 i_u32ColPos, UInt32 i_u32RowNum, UInt32 i_u32ColNum,
                              const std::string& i_strTx)
{
    m_strName = i_strName;
    m_u32ScreenSeq = i_u32ScreenSeq;
    m_u32RowPos = i_u32RowPos;
    m_u32ColPos = i_u32ColPos;
    m_u32RowNum = i_u32RowNum;
    m_u32ColNum = i_u32ColNum;
    m_strTx = i_strTx;
    m_s16Overlay = 0;
    m_s16UserDefined = 0;
    m_vecGrid.clear();
    // Init always returns true; out-of-bounds counts leave the grid empty, so no cell is ever
    // claimed.
    if (CheckBounds())
    {
        ResizeGrid(m_vecGrid, SInt32(m_u32RowNum), SInt32(m_u32ColNum));
    }
    return true;
}

bool CCompositeScreen::CheckBounds() const
{
    const UInt32 u32Max = UInt32(kMaxWallCells);
    // A count may equal kMaxWallCells, but a position must stay below it.
    if (m_u32RowNum > u32Max || m_u32ColNum > u32Max || m_u32RowPos >= u32Max || m_u32ColPos >= u32Max)
    {
        UNLESS_PLANNING(LOG_ERROR("composite screen [%s] at %u,%u of %u*%u is out of bounds, refused",
                                  m_strName.c_str(), m_u32RowPos, m_u32ColPos, m_u32RowNum, m_u32ColNum));
        return false;
    }
    return true;
}

Bool16 CCompositeScreen::ParseProjectJson(const Json::Value& i_objValue)
{
    if (!JsonText(i_objValue, "@name", m_strName) || m_strName.empty())
    {
        return false;
    }
    ReadProjectNumber(i_objValue, "@screenseq", m_u32ScreenSeq);
    ReadProjectNumber(i_objValue, "@pos_row", m_u32RowPos);
    ReadProjectNumber(i_objValue, "@pos_col", m_u32ColPos);
    ReadProjectNumber(i_objValue, "@row_count", m_u32RowNum);
    ReadProjectNumber(i_objValue, "@col_count", m_u32ColNum);
    ReadProjectNumber(i_objValue, "@overlay", m_s16Overlay);
    ReadProjectNumber(i_objValue, "@maxwindownum", m_s32MaxWinsNum);
    // Bounds are checked before ResizeGrid, so a refused screen never sizes its grid from bad
    // counts.
    if (!CheckBounds())
    {
        return false;
    }
    // Only a non-overlay screen reads and resolves its own source; an overlay screen keeps its
    // earlier m_strTx.
    if (m_s16Overlay == 0)
    {
        JsonText(i_objValue, "@tx", m_strTx);
        m_strTx = DeviceNameOr(m_strTx, "null");
    }
    m_vecGrid.clear();
    ResizeGrid(m_vecGrid, SInt32(m_u32RowNum), SInt32(m_u32ColNum));
    for (const Json::Value& objElement : JsonArrayMember(i_objValue, "vpdevices"))
    {
        CVpDevice objDevice;
        if (!objElement.isNull() && objDevice.ParseProjectJson(objElement))
        {
            // Devices are keyed by sequence, so a later element with the same sequence replaces an
            // earlier one.
            m_mapVpDevices[objDevice.GetSequence()] = objDevice;
        }
    }
    for (const Json::Value& objElement : JsonArrayMember(i_objValue, "windows"))
    {
        CCompositeWindow objWindow;
        if (!objElement.isNull() && objWindow.ParseProjectJson(objElement))
        {
            // Each window gets the screen's row and column counts, which scale its geometry in
            // BuildWindowString.
            objWindow.SetDivisors(SInt32(m_u32RowNum), SInt32(m_u32ColNum));
            // Keyed by layer; a duplicate layer keeps the last window read.
            m_mapWindows[objWindow.GetLayerseq()] = objWindow;
        }
    }
    UNLESS_PLANNING(LOG_INFO("CCompositeScreen %s get: n=%d, m=%d", m_strName.c_str(), SInt32(m_u32RowNum),
                             SInt32(m_u32ColNum)));
    return true;
}

Bool16 CCompositeScreen::ParseSystemJson(const Json::Value& i_objValue)
{
    if (!JsonText(i_objValue, "name", m_strName) || m_strName.empty())
    {
        return false;
    }
    JsonUnsigned(i_objValue, "screenseq", m_u32ScreenSeq);
    ReadJsonInt(i_objValue, "rowpos", m_u32RowPos);
    ReadJsonInt(i_objValue, "colpos", m_u32ColPos);
    ReadJsonInt(i_objValue, "rownum", m_u32RowNum);
    ReadJsonInt(i_objValue, "colnum", m_u32ColNum);
    ReadJsonInt(i_objValue, "overlay", m_s16Overlay);
    ReadJsonInt(i_objValue, "maxwinsnum", m_s32MaxWinsNum);
    ReadJsonInt(i_objValue, "userdefined", m_s16UserDefined);
    if (!CheckBounds())
    {
        return false;
    }
    // Unlike the project form, the source here is kept as read and is not resolved to a device
    // name.
    if (m_s16Overlay == 0)
    {
        JsonText(i_objValue, "tx", m_strTx);
    }
    m_vecGrid.clear();
    ResizeGrid(m_vecGrid, SInt32(m_u32RowNum), SInt32(m_u32ColNum));
    for (const Json::Value& objElement : JsonArrayMember(i_objValue, "vpdevices"))
    {
        CVpDevice objDevice;
        if (!objElement.isNull() && objDevice.ParseSystemJson(objElement))
        {
            m_mapVpDevices[objDevice.GetSequence()] = objDevice;
        }
    }
    for (const Json::Value& objElement : JsonArrayMember(i_objValue, "windows"))
    {
        CCompositeWindow objWindow;
        if (!objElement.isNull() && objWindow.ParseSystemJson(objElement))
        {
            objWindow.SetDivisors(SInt32(m_u32RowNum), SInt32(m_u32ColNum));
            m_mapWindows[objWindow.GetLayerseq()] = objWindow;
        }
    }
    UNLESS_PLANNING(LOG_INFO("CCompositeScreen %s get: n=%d, m=%d", m_strName.c_str(), SInt32(m_u32RowNum),
                             SInt32(m_u32ColNum)));
    return true;
}

void CCompositeScreen::ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const
{
    o_objValue["name"] = m_strName;
    o_objValue["screenseq"] = m_u32ScreenSeq;
    o_objValue["rowpos"] = m_u32RowPos;
    o_objValue["colpos"] = m_u32ColPos;
    o_objValue["rownum"] = m_u32RowNum;
    o_objValue["colnum"] = m_u32ColNum;
    o_objValue["overlay"] = SInt32(m_s16Overlay);
    // Cast to unsigned, so a negative count such as -1 is written as 4294967295.
    o_objValue["maxwinsnum"] = UInt32(m_s32MaxWinsNum);
    o_objValue["userdefined"] = SInt32(m_s16UserDefined);
    if (m_s16Overlay == 0)
    {
        CDevice* pDevice = FindDevice(m_strTx);
        // The source is written only for a non-overlay screen, as "null" when no device has that
        // name.
        o_objValue["tx"] = pDevice != nullptr ? NameInForm(pDevice, i_s32NameForm) : std::string("null");
    }
    // "vpdevices" and "windows" appear only when they have members.
    if (!m_mapVpDevices.empty())
    {
        Json::Value& objArray = o_objValue["vpdevices"];
        objArray = Json::Value(Json::arrayValue);
        for (const auto& stPair : m_mapVpDevices)
        {
            Json::Value objDevice;
            stPair.second.ToJson(objDevice, i_s32NameForm);
            objArray.append(objDevice);
        }
    }
    if (!m_mapWindows.empty())
    {
        Json::Value& objArray = o_objValue["windows"];
        objArray = Json::Value(Json::arrayValue);
        for (const auto& stPair : m_mapWindows)
        {
            Json::Value objWindow;
            stPair.second.ToJson(objWindow, i_s32NameForm);
            objArray.append(objWindow);
        }
    }
}

void CCompositeScreen::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    tinyxml2::XMLElement* pItem = io_objDoc.NewElement("item");
    pItem->SetAttribute("name", WithoutNul(m_strName).c_str());
    // The XML form uses "sequence" where the JSON form uses "screenseq", and it writes no
    // "userdefined".
    pItem->SetAttribute("sequence", m_u32ScreenSeq);
    pItem->SetAttribute("pos_row", m_u32RowPos);
    pItem->SetAttribute("pos_col", m_u32ColPos);
    pItem->SetAttribute("row_count", m_u32RowNum);
    pItem->SetAttribute("col_count", m_u32ColNum);
    pItem->SetAttribute("overlay", SInt32(m_s16Overlay));
    pItem->SetAttribute("maxwindownum", UInt32(m_s32MaxWinsNum));
    // A non-overlay screen gets a "tx" attribute; an overlay screen instead gets "vpdevices" and
    // "windows" children, even when they are empty.
    if (m_s16Overlay == 0)
    {
        pItem->SetAttribute("tx", WithoutNul(m_strTx).c_str());
    }
    else
    {
        tinyxml2::XMLElement* pDevices = io_objDoc.NewElement("vpdevices");
        for (const auto& stPair : m_mapVpDevices)
        {
            stPair.second.ToXml(io_objDoc, pDevices);
        }
        pItem->InsertEndChild(pDevices);
        tinyxml2::XMLElement* pWindows = io_objDoc.NewElement("windows");
        for (const auto& stPair : m_mapWindows)
        {
            stPair.second.ToXml(io_objDoc, pWindows);
        }
        pItem->InsertEndChild(pWindows);
    }
    io_pParent->InsertEndChild(pItem);
}

// Each grid cell maps to wall cell (row pos + i, col pos + j). The cell takes that receiver, and
// the wall's slot is set to null so a later screen cannot claim it; the first caller wins. A 2 by
// 2 screen at row 1, column 2 of a 3 by 3 wall claims only (1,2) and (2,2).
void CCompositeScreen::ClaimCells(T_DeviceGrid& io_vecReceivers)
{
    size_t uRows = io_vecReceivers.size();
    size_t uCols = uRows == 0 ? 0 : io_vecReceivers[0].size();
    for (size_t i = 0; i < m_vecGrid.size(); ++i)
    {
        for (size_t j = 0; j < m_vecGrid[i].size(); ++j)
        {
            size_t uRow = m_u32RowPos + i;
            size_t uCol = m_u32ColPos + j;
            if (uRow >= uRows || uCol >= uCols || uCol >= io_vecReceivers[uRow].size())
            {
                continue;
            }
            CWallMember& objMember = m_vecGrid[i][j];
            objMember.SetRow(SInt32(uRow));
            objMember.SetCol(SInt32(uCol));
            objMember.SetDevice(io_vecReceivers[uRow][uCol]);
            io_vecReceivers[uRow][uCol] = nullptr;
        }
    }
}

Bool16 CCompositeScreen::Contains(UInt32 i_u32Row, UInt32 i_u32Col) const
{
    // Each position is checked before the subtraction, so the unsigned difference cannot wrap. At
    // position 2 with 3 rows, rows 2 to 4 match.
    return m_u32RowPos <= i_u32Row && i_u32Row - m_u32RowPos < m_u32RowNum && m_u32ColPos <= i_u32Col &&
           i_u32Col - m_u32ColPos < m_u32ColNum;
}

void CCompositeScreen::ChangeTx(const std::string& i_strName, T_DeviceGrid& io_vecSources)
{
    CDevice* pDevice = FindDevice(i_strName);
    // An overlay screen passes the name to every window and gives its cells no source device; a
    // non-overlay screen stores the name and gives each cell the found device, or null when none
    // is found.
    if (m_s16Overlay != 0)
    {
        SetAllWindowsTx(i_strName);
        pDevice = nullptr;
    }
    else
    {
        m_strTx = i_strName;
    }
    size_t uRows = io_vecSources.size();
    size_t uCols = uRows == 0 ? 0 : io_vecSources[0].size();
    // The loop runs over the stored counts, not the grid, so it marks the wall cells even when the
    // grid is empty.
    for (size_t i = 0; i < m_u32RowNum; ++i)
    {
        for (size_t j = 0; j < m_u32ColNum; ++j)
        {
            size_t uRow = m_u32RowPos + i;
            size_t uCol = m_u32ColPos + j;
            if (uRow < uRows && uCol < uCols && uCol < io_vecSources[uRow].size())
            {
                io_vecSources[uRow][uCol] = pDevice;
            }
        }
    }
}

void CCompositeScreen::SetAllWindowsTx(const std::string& i_strText)
{
    for (auto& stPair : m_mapWindows)
    {
        stPair.second.SetTx(i_strText);
    }
}

// Windows are searched in layer order; only the first window with that name changes, and false
// means no window has the name.
Bool16 CCompositeScreen::SetWindowTx(const std::string& i_strWindow, const std::string& i_strText)
{
    for (auto& stPair : m_mapWindows)
    {
        if (stPair.second.GetName() == i_strWindow)
        {
            stPair.second.SetTx(i_strText);
            return true;
        }
    }
    return false;
}

Bool16 CCompositeScreen::GetWindow(const std::string& i_strWindow, CCompositeWindow& o_objWindow) const
{
    for (const auto& stPair : m_mapWindows)
    {
        if (stPair.second.GetName() == i_strWindow)
        {
            o_objWindow = stPair.second;
            return true;
        }
    }
    return false;
}

// Replaces any window already on that layer and always reports success.
Bool16 CCompositeScreen::AddWindow(const CCompositeWindow& i_objWindow)
{
    m_mapWindows[i_objWindow.GetLayerseq()] = i_objWindow;
    return true;
}

// Matches by layer only, so a window cannot be moved to a new layer this way; false when no window
// holds that layer.
Bool16 CCompositeScreen::UpdateWindow(const CCompositeWindow& i_objWindow)
{
    auto it = m_mapWindows.find(i_objWindow.GetLayerseq());
    if (it == m_mapWindows.end())
    {
        return false;
    }
    it->second = i_objWindow;
    return true;
}

// The map is rebuilt with every window above the removed layer moved down one: layers 1,2,3
// without 2 become 1,2. A layer that is absent still shifts those above it, so 1,3 without 2
// becomes 1,2.
Bool16 CCompositeScreen::RemoveWindow(const CCompositeWindow& i_objWindow)
{
    UInt32 u32Layer = i_objWindow.GetLayerseq();
    T_WindowMap mapWindows;
    for (auto& stPair : m_mapWindows)
    {
        CCompositeWindow objWindow = stPair.second;
        if (stPair.first == u32Layer)
        {
            continue;
        }
        if (stPair.first > u32Layer)
        {
            objWindow.SetLayerseq(stPair.first - 1);
        }
        mapWindows[objWindow.GetLayerseq()] = objWindow;
    }
    m_mapWindows.swap(mapWindows);
    return true;
}

// Assumes layers run from 1 to the window count. The given window gets its new layer and is
// written into the map, so its fields replace the stored copy. An unknown direction returns false.
Bool16 CCompositeScreen::MoveWindow(const std::string& i_strDirection, CCompositeWindow& io_objWindow)
{
    UInt32 u32Layer = io_objWindow.GetLayerseq();
    UInt32 u32Count = GetWindowCount();
    if (i_strDirection == "up" || i_strDirection == "down")
    {
        bool bUp = i_strDirection == "up";
        // Up from the top layer or down from layer 1 or below leaves everything unchanged and
        // still succeeds.
        if (bUp ? u32Layer >= u32Count : u32Layer <= 1)
        {
            return true;
        }
        UInt32 u32Other = bUp ? u32Layer + 1 : u32Layer - 1;
        auto it = m_mapWindows.find(u32Other);
        // False when the neighbouring layer is empty, so gaps in the layers stop a swap.
        if (it == m_mapWindows.end() || it->second.GetLayerseq() != u32Other)
        {
            return false;
        }
        CCompositeWindow objOther = it->second;
        objOther.SetLayerseq(u32Layer);
        m_mapWindows[u32Layer] = objOther;
        io_objWindow.SetLayerseq(u32Other);
        m_mapWindows[u32Other] = io_objWindow;
        return true;
    }
    if (i_strDirection == "top")
    {
        if (u32Layer >= u32Count)
        {
            return true;
        }
        // After removal the count is one less, so count + 1 puts the window back on top: moving
        // layer 2 of 4 gives layers 1 to 3 for the others and 4 for it.
        RemoveWindow(io_objWindow);
        io_objWindow.SetLayerseq(GetWindowCount() + 1);
        m_mapWindows[io_objWindow.GetLayerseq()] = io_objWindow;
        return true;
    }
    if (i_strDirection == "bottom")
    {
        if (u32Layer == 0)
        {
            return true;
        }
        T_WindowMap mapWindows;
        for (auto& stPair : m_mapWindows)
        {
            CCompositeWindow objWindow = stPair.second;
            if (stPair.first == u32Layer)
            {
                continue;
            }
            // Windows below the moved one go up a layer, which frees layer 1 for it.
            if (stPair.first < u32Layer)
            {
                objWindow.SetLayerseq(stPair.first + 1);
            }
            mapWindows[objWindow.GetLayerseq()] = objWindow;
        }
        io_objWindow.SetLayerseq(1);
        mapWindows[1] = io_objWindow;
        m_mapWindows.swap(mapWindows);
        return true;
    }
    return false;
}

std::string CCompositeScreen::BuildVwCommand()
{
    std::string strText = "vw";
    char szPart[300];
    for (size_t i = 0; i < m_vecGrid.size(); ++i)
    {
        for (size_t j = 0; j < m_vecGrid[i].size(); ++j)
        {
            CWallMember& objMember = m_vecGrid[i][j];
            if (objMember.GetDevice() == nullptr)
            {
                continue;
            }
            // Each claimed cell adds its name, the last row and column index, and its own row and
            // column: cell (0,1) of a 2 by 2 screen adds " rx 1 1 0 1". Cells without a device are
            // skipped.
            snprintf(szPart, sizeof(szPart), " %s %d %d %d %d", objMember.GetName().c_str(),
                     SInt32(m_u32RowNum) - 1, SInt32(m_u32ColNum) - 1, SInt32(i), SInt32(j));
            strText += szPart;
        }
    }
    return strText;
}

std::string CCompositeScreen::BuildReceiverList()
{
    std::string strList;
    for (std::vector<CWallMember>& vecRow : m_vecGrid)
    {
        for (CWallMember& objMember : vecRow)
        {
            // A separator goes in once the text is non-empty, even before an empty cell, so cells
            // A, empty, C give "A  C"; an empty first cell adds no leading space.
            if (!strList.empty())
            {
                strList += " ";
            }
            if (objMember.GetDevice() != nullptr)
            {
                strList += objMember.GetName();
            }
        }
    }
    return strList;
}

std::string CCompositeScreen::BuildMatrixCommand()
{
    std::string strReceivers = BuildReceiverList();
    if (m_s16Overlay == 0)
    {
        // A source with no known device is sent as "NULL".
        return "matrix set " + DeviceNameOr(m_strTx, "NULL") + " " + strReceivers;
    }
    // Each member device feeds the block's receivers with a text of its own.
    std::string strText;
    for (const auto& stPair : m_mapVpDevices)
    {
        if (!strText.empty())
        {
            strText += ";";
        }
        // With no member devices the text is empty.
        strText += "matrix set " + stPair.second.GetName() + " " + strReceivers;
    }
    return strText;
}

std::string CCompositeScreen::BuildOverlayCommand() const
{
    std::string strWindows;
    for (const auto& stPair : m_mapWindows)
    {
        strWindows += stPair.second.BuildWindowString();
    }
    // With no windows, one default window text is sent so the devices still get a layout.
    if (m_mapWindows.empty())
    {
        strWindows = "NULL:1:0_0_1920_1080:stretch";
    }
    std::string strText;
    for (const auto& stPair : m_mapVpDevices)
    {
        const std::string& strName = stPair.second.GetName();
        if (!strText.empty())
        {
            strText += ";";
        }
        // Each device gets its window texts and then the overlay mode, and each device's pair is
        // joined to the next by ";".
        strText +=
            "multiview set " + strName + " " + strWindows + ";multiview set " + strName + " mode overlay";
    }
    return strText;
}

std::string CCompositeScreen::BuildCommand()
{
    // The overlay flag alone decides between multiview texts and matrix texts.
    return m_s16Overlay != 0 ? BuildOverlayCommand() : BuildMatrixCommand();
}
