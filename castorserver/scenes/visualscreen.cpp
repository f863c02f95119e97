// Rectangles and windows of the window engines: intersection and relative placement, the window's
// geometry and size check, and its system, project, source and XML forms.
#include "visualscreen.h"

#include "device.h"
#include "group.h"
#include "utf8text.h"

#include <algorithm>
#include <climits>
#include <cstring>

// The CRect constructor takes left, right, top, bottom. For A spanning 0 to 100 and B spanning 50
// to 200, the result spans 50 to 100. Disjoint inputs give right below left, and this is not
// checked here.
CRect IntersectRect(const CRect& i_objA, const CRect& i_objB)
{
    return CRect(std::max(i_objA.GetLeft(), i_objB.GetLeft()), std::min(i_objA.GetRight(), i_objB.GetRight()),
                 std::max(i_objA.GetTop(), i_objB.GetTop()),
                 std::min(i_objA.GetBottom(), i_objB.GetBottom()));
}

// Returns a default CRect when either input is invalid or the inner rectangle sticks out of the
// outer one. Otherwise edges are measured from the outer top-left: an inner left of 150 inside an
// outer left of 100 gives 50.
CRect RelativeRect(const CRect& i_objInner, const CRect& i_objOuter)
{
    if (!i_objInner.IsValid() || !i_objOuter.IsValid())
    {
        return CRect();
    }
    if (i_objInner.GetLeft() < i_objOuter.GetLeft() || i_objInner.GetTop() < i_objOuter.GetTop() ||
        i_objInner.GetRight() > i_objOuter.GetRight() || i_objInner.GetBottom() > i_objOuter.GetBottom())
    {
        return CRect();
    }
    // Inside outer, so every difference fits in 32 bits.
    return CRect(SInt32(SInt64(i_objInner.GetLeft()) - i_objOuter.GetLeft()),
                 SInt32(SInt64(i_objInner.GetRight()) - i_objOuter.GetLeft()),
                 SInt32(SInt64(i_objInner.GetTop()) - i_objOuter.GetTop()),
                 SInt32(SInt64(i_objInner.GetBottom()) - i_objOuter.GetTop()));
}

// Edges are summed in 64 bits, and each one must fit SInt32. A start of INT_MAX with size 1 fails,
// and o_objRect is left untouched. Negative sizes are not refused here.
bool MakeRect(SInt64 i_s64HStart, SInt64 i_s64VStart, SInt64 i_s64HSize, SInt64 i_s64VSize, CRect& o_objRect)
{
    SInt64 s64Right = i_s64HStart + i_s64HSize;
    SInt64 s64Bottom = i_s64VStart + i_s64VSize;
    for (SInt64 s64Edge : {i_s64HStart, i_s64VStart, s64Right, s64Bottom})
    {
        if (s64Edge < INT_MIN || s64Edge > INT_MAX)
        {
            return false;
        }
    }
    o_objRect = CRect(SInt32(i_s64HStart), SInt32(s64Right), SInt32(i_s64VStart), SInt32(s64Bottom));
    return true;
}

// An absent member and an explicit null both count as missing.
bool HasJsonMember(const Json::Value& i_objValue, const char* i_pszKey)
{
    if (!i_objValue.isObject())
    {
        return false;
    }
    const Json::Value* pMember = i_objValue.find(i_pszKey, i_pszKey + strlen(i_pszKey));
    return pMember != nullptr && !pMember->isNull();
}

// An unsigned value above LLONG_MAX is clamped to LLONG_MAX. Reals and strings go through
// ParseDecimalText, and booleans, arrays and objects give 0.
SInt64 JsonNumberOf(const Json::Value& i_objValue)
{
    switch (i_objValue.type())
    {
    case Json::intValue:
        return SInt64(i_objValue.asLargestInt());
    case Json::uintValue:
        return i_objValue.asLargestUInt() > Json::LargestUInt(LLONG_MAX) ? LLONG_MAX
                                                                         : SInt64(i_objValue.asLargestUInt());
    case Json::realValue:
    case Json::stringValue:
        return ParseDecimalText(i_objValue.asString());
    default:
        return 0;
    }
}

bool ReadJsonUnsigned(const Json::Value& i_objValue, const char* i_pszKey, UInt32& o_u32Value)
{
    if (!HasJsonMember(i_objValue, i_pszKey))
    {
        return false;
    }
    // A negative number wraps as atoi's result stored in an unsigned field would.
    SInt64 s64Value =
        std::min<SInt64>(std::max<SInt64>(JsonNumberOf(i_objValue[i_pszKey]), INT_MIN), UINT_MAX);
    // For example, -1 becomes 4294967295, and 5000000000 is clamped to UINT_MAX.
    o_u32Value = UInt32(s64Value);
    return true;
}

// When MakeRect fails, m_objRect keeps its previous rectangle.
bool CVisualScreen::UpdateRect()
{
    return MakeRect(m_s32HStart, m_s32VStart, m_s32HSize, m_s32VSize, m_objRect);
}

// The 100-pixel minimum applies only when i_bCheckMin is set: 99 by 200 is refused, 100 by 100
// passes.
Bool16 CVisualScreen::CheckAndUpdate(Bool16 i_bCheckMin)
{
    if (i_bCheckMin && (m_s32HSize < 100 || m_s32VSize < 100))
    {
        return false;
    }
    return UpdateRect();
}

// The fields are stored before the check, so a refused geometry stays in them while m_objRect
// still holds the old rectangle.
Bool16 CVisualScreen::SetGeometry(SInt32 i_s32HStart, SInt32 i_s32VStart, SInt32 i_s32HSize,
                                  SInt32 i_s32VSize, Bool16 i_bCheckMin)
{
    m_s32HStart = i_s32HStart;
    m_s32VStart = i_s32VStart;
    m_s32HSize = i_s32HSize;
    m_s32VSize = i_s32VSize;
    return CheckAndUpdate(i_bCheckMin);
}

Bool16 CVisualScreen::Set(const std::string& i_strName, SInt32 i_s32HStart, SInt32 i_s32VStart,
                          SInt32 i_s32HSize, SInt32 i_s32VSize, const std::string& i_strTx,
                          UInt32 i_u32Layerseq, Bool16 i_bCheckMin)
{
    m_strName = i_strName;
    m_strTx = i_strTx;
    m_u32Layerseq = i_u32Layerseq;
    return SetGeometry(i_s32HStart, i_s32VStart, i_s32HSize, i_s32VSize, i_bCheckMin);
}

// A name that matches no device clears the source.
void CVisualScreen::SetTx(const std::string& i_strName)
{
    CDevice* pDevice = FindDevice(i_strName);
    m_strTx = pDevice != nullptr ? pDevice->GetDevName() : std::string();
}

// The project form uses "@"-prefixed keys. Numeric members that are absent or null keep their
// previous values because the readers do not write on a miss.
bool CVisualScreen::ReadPlacement(const Json::Value& i_objValue, bool i_bProject)
{
    ReadJsonText(i_objValue, i_bProject ? "@name" : "name", m_strName);
    if (m_strName.empty())
    {
        return false;
    }
    ReadJsonUnsigned(i_objValue, i_bProject ? "@layerseq" : "layerseq", m_u32Layerseq);
    ReadJsonNumber(i_objValue, i_bProject ? "@hstart" : "hstart", m_s32HStart);
    ReadJsonNumber(i_objValue, i_bProject ? "@vstart" : "vstart", m_s32VStart);
    ReadJsonNumber(i_objValue, i_bProject ? "@hsize" : "hsize", m_s32HSize);
    ReadJsonNumber(i_objValue, i_bProject ? "@vsize" : "vsize", m_s32VSize);
    return true;
}

// The system form keeps "tx" exactly as stored, while the project form resolves it through SetTx.
// Neither form applies the minimum-size check.
Bool16 CVisualScreen::ParseSystemJson(const Json::Value& i_objValue, Bool16 i_bRequireTx)
{
    if (!ReadPlacement(i_objValue, false))
    {
        return false;
    }
    ReadJsonText(i_objValue, "tx", m_strTx);
    if (m_strTx.empty() && i_bRequireTx)
    {
        return false;
    }
    return UpdateRect();
}

Bool16 CVisualScreen::ParseProjectJson(const Json::Value& i_objValue, Bool16 i_bRequireTx)
{
    if (!ReadPlacement(i_objValue, true))
    {
        return false;
    }
    std::string strTx;
    ReadJsonText(i_objValue, "@tx", strTx);
    SetTx(strTx);
    if (m_strTx.empty() && i_bRequireTx)
    {
        return false;
    }
    return UpdateRect();
}

// Name forms other than NAME_MODE_DEV and NAME_MODE_DISPLAY fall back to NAME_MODE_TRUE. A source
// that is no longer found is written as "".
void CVisualScreen::ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const
{
    o_objValue["name"] = m_strName;
    o_objValue["layerseq"] = Json::UInt(m_u32Layerseq);
    o_objValue["hstart"] = m_s32HStart;
    o_objValue["vstart"] = m_s32VStart;
    o_objValue["hsize"] = m_s32HSize;
    o_objValue["vsize"] = m_s32VSize;
    CDevice* pDevice = FindDevice(m_strTx);
    std::string strTx;
    if (pDevice != nullptr)
    {
        strTx = GetDeviceName(pDevice, i_s32NameForm == NAME_MODE_DEV || i_s32NameForm == NAME_MODE_DISPLAY
                                           ? i_s32NameForm
                                           : NAME_MODE_TRUE);
    }
    o_objValue["tx"] = strTx;
}

// A source that is no longer found is reported as "NULL".
void CVisualScreen::ToSourceJson(Json::Value& o_objValue) const
{
    o_objValue["name"] = m_strName;
    o_objValue["layerseq"] = Json::UInt(m_u32Layerseq);
    CDevice* pDevice = FindDevice(m_strTx);
    o_objValue["source"] = pDevice != nullptr ? pDevice->GetTrueName() : std::string("NULL");
}

void CVisualScreen::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    tinyxml2::XMLElement* pItem = io_objDoc.NewElement("item");
    // c_str() would cut the text at an embedded NUL, so the strings go through WithoutNul first.
    pItem->SetAttribute("name", WithoutNul(m_strName).c_str());
    pItem->SetAttribute("layerseq", unsigned(m_u32Layerseq));
    pItem->SetAttribute("hstart", m_s32HStart);
    pItem->SetAttribute("vstart", m_s32VStart);
    pItem->SetAttribute("hsize", m_s32HSize);
    pItem->SetAttribute("vsize", m_s32VSize);
    pItem->SetAttribute("tx", WithoutNul(m_strTx).c_str());
    io_pParent->InsertEndChild(pItem);
}
