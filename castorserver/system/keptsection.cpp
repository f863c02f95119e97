// Kept sections of SystemConfig.json: loaded, cleared and written back as one JSON value.
#include "keptsection.h"

#include "kxlog.h"

void CKeptSection::Clear()
{
    OSMutexLocker objLock(&m_mtx);
    m_objValue = Json::Value();
}

bool CKeptSection::WriteJson(Json::Value& o_objMember)
{
    OSMutexLocker objLock(&m_mtx);
    // A section never loaded, or cleared, is written as an empty array, so the member is never
    // null.
    o_objMember = m_objValue.isNull() ? Json::Value(Json::arrayValue) : m_objValue;
    return true;
}

void CKeptSection::LoadFromSystemJson(const Json::Value& i_objMember)
{
    OSMutexLocker objLock(&m_mtx);
    m_objValue = i_objMember;
}

void CKeptSection::LoadFromProjectJson(const Json::Value& i_objMember, const char* i_pszProjectMember)
{
    // Nothing is taken from the project; null, an empty array and an empty object pass without a
    // warning.
    bool bEmpty =
        i_objMember.isNull() || ((i_objMember.isArray() || i_objMember.isObject()) && i_objMember.empty());
    if (!bEmpty)
    {
        LOG_WARN("project member [%s] not imported: its store is not built", i_pszProjectMember);
    }
}

void CKeptSection::WriteXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pRoot)
{
    // Only an empty element of the section's XML name is written; the JSON value does not go into
    // the XML.
    io_pRoot->InsertEndChild(io_objDoc.NewElement(m_pszXmlName));
}

bool CKeptSection::IsEmpty()
{
    OSMutexLocker objLock(&m_mtx);
    // A number or a string counts as not empty; only null or an empty array or object is empty.
    return m_objValue.isNull() || ((m_objValue.isArray() || m_objValue.isObject()) && m_objValue.empty());
}
