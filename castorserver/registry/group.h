// Group memberships (CGroup) of devices, canvases and scenes, and the process-wide group registry that
// keeps one sequence number per group name.
#ifndef GROUP_H
#define GROUP_H

#include <string>
#include <vector>

#include "OSHeaders.h"

namespace Json
{
class Value;
}
namespace tinyxml2
{
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

class CGroup
{
  public:
    CGroup() = default;
    CGroup(const std::string& i_strName, SInt32 i_s32Sequence)
        : m_strName(i_strName), m_s32Sequence(i_s32Sequence)
    {
    }

    const std::string& GetName() const { return m_strName; }
    SInt32 GetSequence() const { return m_s32Sequence; }

    // {"name", "sequence"}; the sequence of the registered group of that name wins over the own one,
    // unless the group is already as written (i_bWritten: a copy made by WrittenGroups).
    SInt32 ToJson(Json::Value& o_objValue, Bool16 i_bWritten = false) const;
    // Read "name"/"sequence" (system form) or "@name"/"@sequence" (project form), then register.
    Bool16 ParseSystemJson(const Json::Value& i_objValue);
    Bool16 ParseProjectJson(const Json::Value& i_objValue);
    // Appends <item name=... sequence=.../> to the parent; the sequence as for ToJson.
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent,
               Bool16 i_bWritten = false) const;
    // The sequence ToJson and ToXml write now.
    SInt32 WrittenSequence() const;

    std::string m_strName = "ungrouped";
    SInt32 m_s32Sequence = 0;
};

// Stores the group, or replaces the registered sequence when the given one is not 0.
void RegisterGroup(const CGroup& i_objGroup);
Bool16 LookupGroup(const std::string& i_strName, CGroup& o_objGroup);
void ClearGroups();
// The groups of a JSON array that the system or project reader accepts (null elements skipped); none for
// anything but an array.
std::vector<CGroup> ReadGroupArray(const Json::Value& i_objArray, bool i_bProject);
// The groups ReadGroupArray reads, or the one default group when it reads none.
std::vector<CGroup> ReadGroupList(const Json::Value& i_objArray, bool i_bProject);
// The groups with the sequences they are written with now, for writing later without the registry.
std::vector<CGroup> WrittenGroups(const std::vector<CGroup>& i_vecGroups);
// The groups as a JSON array of their {"name", "sequence"} objects (i_bWritten: from WrittenGroups).
Json::Value GroupsToJson(const std::vector<CGroup>& i_vecGroups, Bool16 i_bWritten = false);
// Appends <group> holding one <item> per group to the parent (i_bWritten: from WrittenGroups).
void WriteGroupsXml(const std::vector<CGroup>& i_vecGroups, tinyxml2::XMLDocument& io_objDoc,
                    tinyxml2::XMLElement* io_pParent, Bool16 i_bWritten = false);

// A decimal text read like atoi: leading blanks, an optional sign, digits up to the first other byte.
SInt64 ParseDecimalText(const std::string& i_strText);

#endif
