// Member devices of overlay composite screens: readers and writers of their stored forms.
#include "vpdevice.h"

#include "commandplan.h"
#include "device.h"
#include "kxlog.h"
#include "utf8text.h"
#include "videowall.h"

// Binds a composite-screen member record to a registered device and moves it between the project
// JSON, the system JSON, an output JSON object and an XML item. Both parsers look the device up by
// a stored name and return false, logging unless a plan is being made, when no device is found. On
// success RefreshNames copies the device's current device, alias and true names into the record.
Bool16 CVpDevice::ParseProjectJson(const Json::Value& i_objValue)
{
    std::string strName;
    JsonText(i_objValue, "@name", strName);
    CDevice* pDevice = FindDevice(strName);
    if (pDevice == nullptr)
    {
        UNLESS_PLANNING(LOG_ERROR("Parse Project VpDevice got nonexist device <%s>", strName.c_str()));
        return false;
    }
    m_pDevice = pDevice;
    RefreshNames();
    std::string strSequence;
    if (JsonText(i_objValue, "@sequence", strSequence))
    {
        // The project form stores the sequence as text; it is clamped to 32 bits and then made
        // unsigned, so "-1" becomes 4294967295.
        m_u32Sequence = UInt32(ParseCmdNumber(strSequence));
    }
    return true;
}

Bool16 CVpDevice::ParseSystemJson(const Json::Value& i_objValue)
{
    JsonText(i_objValue, "name", m_strName);
    JsonText(i_objValue, "aliasName", m_strAliasName);
    JsonText(i_objValue, "trueName", m_strTrueName);
    // The stored name is used first, then the alias, then the true name; keys that are absent
    // leave their fields as they were before the lookup.
    const std::string& strKey =
        !m_strName.empty() ? m_strName : (!m_strAliasName.empty() ? m_strAliasName : m_strTrueName);
    CDevice* pDevice = strKey.empty() ? nullptr : FindDevice(strKey);
    if (pDevice == nullptr)
    {
        UNLESS_PLANNING(LOG_ERROR("Parse System VpDevice got nonexist device <%s>", m_strName.c_str()));
        return false;
    }
    m_pDevice = pDevice;
    RefreshNames();
    // In the system form the sequence is an unsigned number; when it is missing, the current value
    // stays.
    JsonUnsigned(i_objValue, "sequence", m_u32Sequence);
    return true;
}

Bool16 CVpDevice::ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const
{
    if (m_pDevice == nullptr)
    {
        return false;
    }
    // Only name form 0 also writes "name"; every form writes the alias, the true name and the
    // sequence.
    if (i_s32NameForm == 0)
    {
        o_objValue["name"] = m_pDevice->GetDevName();
    }
    o_objValue["aliasName"] = m_pDevice->GetAliasName();
    o_objValue["trueName"] = m_pDevice->GetTrueName();
    o_objValue["sequence"] = m_u32Sequence;
    return true;
}

void CVpDevice::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    tinyxml2::XMLElement* pItem = io_objDoc.NewElement("item");
    // The XML item carries only the cached name and the sequence.
    pItem->SetAttribute("name", WithoutNul(m_strName).c_str());
    pItem->SetAttribute("sequence", m_u32Sequence);
    io_pParent->InsertEndChild(pItem);
}

// Without a device the cached names are left unchanged.
void CVpDevice::RefreshNames()
{
    if (m_pDevice == nullptr)
    {
        return;
    }
    m_strName = m_pDevice->GetDevName();
    m_strAliasName = m_pDevice->GetAliasName();
    m_strTrueName = m_pDevice->GetTrueName();
}
