// Group memberships and the group registry (one sequence number per group name).
#include "group.h"

#include <cctype>
#include <map>

#include <json/json.h>
#include <tinyxml2.h>

#include "OSMutex.h"
#include "utf8text.h"

namespace
{
// Guards s_mapGroups; each registry function below takes it for the length of one call.
OSMutex s_objGroupMutex;
// Keyed by group name, so the registry holds one CGroup, and thus one sequence, per name.
std::map<std::string, CGroup> s_mapGroups;

// Reads a JSON member as an unsigned number; false (out untouched) for a non-number.
Bool16 JsonToUInt(const Json::Value& i_objValue, UInt32& o_u32Value)
{
    if (i_objValue.isUInt())
    {
        o_u32Value = i_objValue.asUInt();
        return true;
    }
    // A negative integer is cast, e.g. -1 becomes 4294967295, which ParseSystemJson casts back to
    // SInt32 as -1.
    if (i_objValue.isInt())
    {
        o_u32Value = (UInt32)i_objValue.asInt();
        return true;
    }
    return false;
}
} // namespace

SInt64 ParseDecimalText(const std::string& i_strText)
{
    std::string::size_type uPos = 0;
    while (uPos < i_strText.size() && isspace((unsigned char)i_strText[uPos]))
    {
        ++uPos;
    }
    Bool16 bNegative = false;
    if (uPos < i_strText.size() && (i_strText[uPos] == '-' || i_strText[uPos] == '+'))
    {
        bNegative = i_strText[uPos] == '-';
        ++uPos;
    }
    SInt64 s64Value = 0;
    // Stops at the first non-digit; clamps instead of overflowing.
    for (; uPos < i_strText.size() && isdigit((unsigned char)i_strText[uPos]); ++uPos)
    {
        // Once the value reaches 100000000000, further digits are consumed but no longer added.
        // For example, a run of 15 nines stops growing at 999999999999.
        if (s64Value < 100000000000LL)
        {
            s64Value = s64Value * 10 + (i_strText[uPos] - '0');
        }
    }
    // For example, "  -42abc" reads as -42 and "abc" reads as 0.
    return bNegative ? -s64Value : s64Value;
}

void RegisterGroup(const CGroup& i_objGroup)
{
    OSMutexLocker objLocker(&s_objGroupMutex);
    auto it = s_mapGroups.find(i_objGroup.GetName());
    if (it == s_mapGroups.end())
    {
        s_mapGroups.emplace(i_objGroup.GetName(), i_objGroup);
        return;
    }
    // A later group with sequence 0 never overwrites a registered one, so an unnumbered read keeps
    // the registered sequence; a non-zero one replaces it.
    if (i_objGroup.GetSequence() != 0)
    {
        it->second = i_objGroup;
    }
}

Bool16 LookupGroup(const std::string& i_strName, CGroup& o_objGroup)
{
    OSMutexLocker objLocker(&s_objGroupMutex);
    auto it = s_mapGroups.find(i_strName);
    if (it == s_mapGroups.end())
    {
        return false;
    }
    o_objGroup = it->second;
    return true;
}

void ClearGroups()
{
    OSMutexLocker objLocker(&s_objGroupMutex);
    s_mapGroups.clear();
}

SInt32 CGroup::WrittenSequence() const
{
    CGroup objRegistered;
    // The registry copy wins over this object's own sequence, since a later non-zero registration
    // may have replaced it.
    if (LookupGroup(m_strName, objRegistered))
    {
        return objRegistered.GetSequence();
    }
    return m_s32Sequence;
}

SInt32 CGroup::ToJson(Json::Value& o_objValue, Bool16 i_bWritten) const
{
    o_objValue["name"] = m_strName;
    // The unsigned cast writes a negative sequence as its UInt32 value.
    o_objValue["sequence"] = (Json::UInt)(i_bWritten ? m_s32Sequence : WrittenSequence());
    return 1;
}

Bool16 CGroup::ParseSystemJson(const Json::Value& i_objValue)
{
    if (!i_objValue.isObject())
    {
        return false;
    }
    const Json::Value& objName = i_objValue["name"];
    // A missing or non-string name keeps the current one ("ungrouped" for a new object), and the
    // group is registered under that name.
    if (objName.isString())
    {
        m_strName = objName.asString();
    }
    UInt32 u32Sequence = 0;
    if (JsonToUInt(i_objValue["sequence"], u32Sequence))
    {
        m_s32Sequence = (SInt32)u32Sequence;
    }
    // Registering here, as each group is read, is what lets later WrittenSequence calls see the
    // sequence just read.
    RegisterGroup(*this);
    return true;
}

Bool16 CGroup::ParseProjectJson(const Json::Value& i_objValue)
{
    if (!i_objValue.isObject())
    {
        return false;
    }
    const Json::Value& objName = i_objValue["@name"];
    if (objName.isString())
    {
        m_strName = objName.asString();
    }
    const Json::Value& objSequence = i_objValue["@sequence"];
    if (objSequence.isString())
    {
        // The project form stores the sequence as text, which is read like atoi and narrowed to
        // SInt32.
        m_s32Sequence = (SInt32)ParseDecimalText(objSequence.asString());
    }
    RegisterGroup(*this);
    return true;
}

void CGroup::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent,
                   Bool16 i_bWritten) const
{
    tinyxml2::XMLElement* pItem = io_objDoc.NewElement("item");
    pItem->SetAttribute("name", WithoutNul(m_strName).c_str());
    // XML writes the signed value, unlike ToJson's unsigned cast.
    pItem->SetAttribute("sequence", i_bWritten ? m_s32Sequence : WrittenSequence());
    io_pParent->InsertEndChild(pItem);
}

std::vector<CGroup> ReadGroupArray(const Json::Value& i_objArray, bool i_bProject)
{
    std::vector<CGroup> vecGroups;
    if (!i_objArray.isArray())
    {
        return vecGroups;
    }
    for (const Json::Value& objItem : i_objArray)
    {
        CGroup objGroup;
        // Null elements are skipped before the readers run; a non-object element is refused by the
        // readers themselves.
        if (!objItem.isNull() &&
            (i_bProject ? objGroup.ParseProjectJson(objItem) : objGroup.ParseSystemJson(objItem)))
        {
            vecGroups.push_back(objGroup);
        }
    }
    return vecGroups;
}

std::vector<CGroup> ReadGroupList(const Json::Value& i_objArray, bool i_bProject)
{
    std::vector<CGroup> vecGroups = ReadGroupArray(i_objArray, i_bProject);
    if (vecGroups.empty())
    {
        // An empty result becomes one default group, "ungrouped" with sequence 0, so the list is
        // never empty.
        vecGroups.emplace_back();
    }
    return vecGroups;
}

std::vector<CGroup> WrittenGroups(const std::vector<CGroup>& i_vecGroups)
{
    std::vector<CGroup> vecWritten;
    vecWritten.reserve(i_vecGroups.size());
    for (const CGroup& objGroup : i_vecGroups)
    {
        // Each copy carries the sequence the registry gives now, so writing it later with
        // i_bWritten ignores any registry change made in between.
        vecWritten.emplace_back(objGroup.GetName(), objGroup.WrittenSequence());
    }
    return vecWritten;
}

Json::Value GroupsToJson(const std::vector<CGroup>& i_vecGroups, Bool16 i_bWritten)
{
    Json::Value objGroups(Json::arrayValue);
    for (const CGroup& objGroup : i_vecGroups)
    {
        // append returns the new element, which ToJson fills in place.
        objGroup.ToJson(objGroups.append(Json::Value(Json::objectValue)), i_bWritten);
    }
    return objGroups;
}

void WriteGroupsXml(const std::vector<CGroup>& i_vecGroups, tinyxml2::XMLDocument& io_objDoc,
                    tinyxml2::XMLElement* io_pParent, Bool16 i_bWritten)
{
    tinyxml2::XMLElement* pGroups = io_objDoc.NewElement("group");
    for (const CGroup& objGroup : i_vecGroups)
    {
        objGroup.ToXml(io_objDoc, pGroups, i_bWritten);
    }
    io_pParent->InsertEndChild(pGroups);
}
