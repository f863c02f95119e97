// A section of SystemConfig.json whose store is not built yet: its JSON value is kept as loaded and
// written back unchanged, so the section survives every save.
#ifndef KEPTSECTION_H
#define KEPTSECTION_H

#include "OSMutex.h"

#include <json/json.h>
#include <tinyxml2.h>

class CKeptSection
{
  public:
    // i_pszXmlName: the element appended to the configuration XML root.
    explicit CKeptSection(const char* i_pszXmlName) : m_pszXmlName(i_pszXmlName) {}

    void Clear();
    // The kept value, or an empty array when nothing was loaded.
    bool WriteJson(Json::Value& o_objMember);
    void LoadFromSystemJson(const Json::Value& i_objMember);
    // A project's section cannot be taken in yet: logged when not empty, the section stays empty.
    void LoadFromProjectJson(const Json::Value& i_objMember, const char* i_pszProjectMember);
    void WriteXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot);
    bool IsEmpty();

  private:
    const char* m_pszXmlName;
    OSMutex m_mtx;
    Json::Value m_objValue;
};

#endif
