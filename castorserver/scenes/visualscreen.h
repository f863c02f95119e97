// Geometry of the window engines: rectangles on a wall's picture (CRect) and the named, layered windows
// placed on it (CVisualScreen), with their stored forms.
#ifndef VISUALSCREEN_H
#define VISUALSCREEN_H

#include "OSHeaders.h"
#include "storejson.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <set>
#include <string>

// Columns left .. right - 1 and rows top .. bottom - 1; valid when left < right and top < bottom.
class CRect
{
  public:
    CRect() = default;
    CRect(SInt32 i_s32Left, SInt32 i_s32Right, SInt32 i_s32Top, SInt32 i_s32Bottom)
        : m_s32Left(i_s32Left), m_s32Right(i_s32Right), m_s32Top(i_s32Top), m_s32Bottom(i_s32Bottom)
    {
    }

    SInt32 GetLeft() const { return m_s32Left; }
    SInt32 GetRight() const { return m_s32Right; }
    SInt32 GetTop() const { return m_s32Top; }
    SInt32 GetBottom() const { return m_s32Bottom; }
    void SetLeft(SInt32 i_s32Value) { m_s32Left = i_s32Value; }
    void SetRight(SInt32 i_s32Value) { m_s32Right = i_s32Value; }
    void SetTop(SInt32 i_s32Value) { m_s32Top = i_s32Value; }
    void SetBottom(SInt32 i_s32Value) { m_s32Bottom = i_s32Value; }

    bool IsValid() const { return m_s32Left < m_s32Right && m_s32Top < m_s32Bottom; }
    // 0 for an inverted or empty rectangle.
    SInt32 Width() const { return m_s32Right > m_s32Left ? SInt32(SInt64(m_s32Right) - m_s32Left) : 0; }
    SInt32 Height() const { return m_s32Bottom > m_s32Top ? SInt32(SInt64(m_s32Bottom) - m_s32Top) : 0; }

    bool operator==(const CRect& i_objOther) const
    {
        return m_s32Left == i_objOther.m_s32Left && m_s32Right == i_objOther.m_s32Right &&
               m_s32Top == i_objOther.m_s32Top && m_s32Bottom == i_objOther.m_s32Bottom;
    }
    bool operator!=(const CRect& i_objOther) const { return !(*this == i_objOther); }

  private:
    SInt32 m_s32Left = 0;
    SInt32 m_s32Right = 0;
    SInt32 m_s32Top = 0;
    SInt32 m_s32Bottom = 0;
};

// Larger left and top, smaller right and bottom; not normalised (invalid when a and b do not overlap).
CRect IntersectRect(const CRect& i_objA, const CRect& i_objB);
// Inner in the coordinates of outer; all zeros when either is invalid or inner is not inside outer.
CRect RelativeRect(const CRect& i_objInner, const CRect& i_objOuter);
// The rectangle of a start and a size, false when an edge leaves the 32-bit range.
bool MakeRect(SInt64 i_s64HStart, SInt64 i_s64VStart, SInt64 i_s64HSize, SInt64 i_s64VSize, CRect& o_objRect);

// Readers of stored JSON (with ReadJsonNumber and ReadJsonText of storejson.h): a key counts when the object
// holds it and it is not null. Numbers go through their text form like atoi (a string's leading decimal
// number, an integer's value, 0 for any other type), clamped to 32 bits; texts of other scalar types are
// their JSON text, arrays and objects "".
bool HasJsonMember(const Json::Value& i_objValue, const char* i_pszKey);
bool ReadJsonUnsigned(const Json::Value& i_objValue, const char* i_pszKey, UInt32& o_u32Value);
SInt64 JsonNumberOf(const Json::Value& i_objValue);

// A window on a wall: name, stacking order, position and size in the wall's units, its source (a device
// name, "" for none) and the wall cells it covers.
class CVisualScreen
{
  public:
    CVisualScreen() = default;
    virtual ~CVisualScreen() = default;
    CVisualScreen(const CVisualScreen&) = default;
    CVisualScreen& operator=(const CVisualScreen&) = default;

    const std::string& GetName() const { return m_strName; }
    UInt32 GetLayerseq() const { return m_u32Layerseq; }
    SInt32 GetHStart() const { return m_s32HStart; }
    SInt32 GetVStart() const { return m_s32VStart; }
    SInt32 GetHSize() const { return m_s32HSize; }
    SInt32 GetVSize() const { return m_s32VSize; }
    const std::string& GetTx() const { return m_strTx; }
    const CRect& GetRect() const { return m_objRect; }
    void SetLayerseq(UInt32 i_u32Layerseq) { m_u32Layerseq = i_u32Layerseq; }

    // rect = {hstart, hstart + hsize, vstart, vstart + vsize}; false (rect unchanged) when an edge
    // leaves the 32-bit range.
    bool UpdateRect();
    // Store the numbers, then the size check (with i_bCheckMin a size below 100 fails and rect stays as
    // it was) and the rect.
    Bool16 SetGeometry(SInt32 i_s32HStart, SInt32 i_s32VStart, SInt32 i_s32HSize, SInt32 i_s32VSize,
                       Bool16 i_bCheckMin);
    Bool16 Set(const std::string& i_strName, SInt32 i_s32HStart, SInt32 i_s32VStart, SInt32 i_s32HSize,
               SInt32 i_s32VSize, const std::string& i_strTx, UInt32 i_u32Layerseq, Bool16 i_bCheckMin);
    // The device name of the device the name finds, "" when it finds none.
    void SetTx(const std::string& i_strName);

    Bool16 ParseSystemJson(const Json::Value& i_objValue, Bool16 i_bRequireTx);
    Bool16 ParseProjectJson(const Json::Value& i_objValue, Bool16 i_bRequireTx);
    // "tx" by name form: 0 device name, 1 display name, other true name; "" when no device.
    void ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const;
    // "name", "layerseq" and "source" (true name, or "NULL").
    void ToSourceJson(Json::Value& o_objValue) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;

    void AddCell(SInt32 i_s32Index) { m_setCells.insert(i_s32Index); }
    void ClearCells() { m_setCells.clear(); }
    const std::set<SInt32>& GetCells() const { return m_setCells; }

  private:
    Bool16 CheckAndUpdate(Bool16 i_bCheckMin);
    // Reads name, layerseq and geometry of the system or project ("@" keys) form; false without a name.
    bool ReadPlacement(const Json::Value& i_objValue, bool i_bProject);

    std::string m_strName;
    UInt32 m_u32Layerseq = 0;
    SInt32 m_s32HStart = 0;
    SInt32 m_s32VStart = 0;
    SInt32 m_s32HSize = 0;
    SInt32 m_s32VSize = 0;
    std::string m_strTx;
    CRect m_objRect;
    std::set<SInt32> m_setCells;
};

#endif
