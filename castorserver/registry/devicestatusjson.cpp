// Device information and status JSON texts: merging, true names and aliases, indented text.
#include "devicestatusjson.h"

#include "device.h"
#include "kxlog.h"
#include "textutils.h"

#include <json/json.h>

#include <exception>

namespace
{
// Scalars become text, with numbers and bools going through asString. Arrays, objects and null
// give an empty text, so they never match a device name or "unknown".
std::string TextOf(const Json::Value& i_objValue)
{
    if (i_objValue.isString() || i_objValue.isNumeric() || i_objValue.isBool())
    {
        return i_objValue.asString();
    }
    return "";
}

// Names the element's device by its true name and adds its alias; an unknown device keeps its name and
// gets an empty alias.
void AdjustElement(Json::Value& io_objElement, bool i_bClearUnknownGateway)
{
    if (!io_objElement.isObject())
    {
        return;
    }
    std::string strName = TextOf(io_objElement["name"]);
    {
        // The lock covers only the lookup and the copying of the record's names; the gateway test
        // below needs no record.
        OSMutexLocker objLocker(GetDeviceMutex());
        CDevice* pDevice = FindDevice(strName);
        if (pDevice != nullptr)
        {
            io_objElement["aliasname"] = pDevice->GetAliasName();
            io_objElement["name"] = pDevice->GetTrueName();
        }
        else
        {
            io_objElement["aliasname"] = "";
        }
    }
    // Only the device-list merge asks for this: a gateway of exactly "unknown" becomes an empty
    // text, while status reports keep it.
    if (i_bClearUnknownGateway && io_objElement.isMember("gateway") &&
        TextOf(io_objElement["gateway"]) == "unknown")
    {
        io_objElement["gateway"] = "";
    }
}

// The JSON object from the answer's first "{" on; false when there is none or it does not parse.
bool ParseAnswer(const std::string& i_strAnswer, const char* i_pszLogFormat, Json::Value& o_objRoot)
{
    // Any text before the first brace is dropped, and the rest must parse as one object; a
    // top-level array is refused.
    size_t nBrace = i_strAnswer.find('{');
    if (nBrace == std::string::npos)
    {
        return false;
    }
    std::string strJson = i_strAnswer.substr(nBrace);
    LOG_INFO("%s is [%s]", i_pszLogFormat, strJson.c_str());
    Json::Reader objReader;
    try
    {
        if (!objReader.parse(strJson, o_objRoot, false) || !o_objRoot.isObject())
        {
            LOG_ERROR("%s does not parse: %s", i_pszLogFormat, objReader.getFormattedErrorMessages().c_str());
            return false;
        }
    }
    catch (const std::exception& e)
    {
        // The reader throws on nesting deeper than its limit: a device's answer must not end the server.
        LOG_ERROR("%s does not parse: %s", i_pszLogFormat, e.what());
        // The root is reset so that a partly filled value is never handed back to the caller.
        o_objRoot = Json::Value();
        return false;
    }
    return true;
}
} // namespace

std::string IndentedJsonText(const Json::Value& i_objValue)
{
    Json::StyledWriter objWriter;
    // The blank replacement runs over the whole text, string values included, so three blanks
    // inside a value also become a tab.
    std::string strText = ReplaceAll(objWriter.write(i_objValue), "\n", "\r\n");
    return ReplaceAll(strText, "   ", "\t");
}

bool MergeDevicesJson(const std::string& i_strAnswer, const std::string& i_strKey, Json::Value& io_objMerged)
{
    Json::Value objRoot;
    if (!ParseAnswer(i_strAnswer, "strJsonStr", objRoot))
    {
        return false;
    }
    const Json::Value& objArray = objRoot[i_strKey];
    // A missing or non-array member counts as zero elements. Taking the reference below still
    // creates key: null in io_objMerged, so the merged object is no longer empty.
    Json::ArrayIndex uCount = objArray.isArray() ? objArray.size() : 0;
    Json::Value& objTarget = io_objMerged[i_strKey];
    if (uCount == 0)
    {
        return true;
    }
    if (!objTarget.isNull() && !objTarget.isArray())
    {
        objTarget = Json::Value(Json::arrayValue);
    }
    // New elements go after those already there, so the chip answer's devices follow the legacy
    // ones; for example, 3 legacy and 2 chip elements fill slots 0-2 and 3-4.
    Json::ArrayIndex uBase = objTarget.size();
    objTarget.resize(uBase + uCount);
    for (Json::ArrayIndex i = 0; i < uCount; ++i)
    {
        Json::Value objElement = objArray[i];
        // An empty element is skipped, but its slot, already sized above, stays null.
        if (objElement.empty())
        {
            continue;
        }
        AdjustElement(objElement, true);
        objTarget[uBase + i] = objElement;
    }
    return true;
}

bool GetDevicesJsonInfo(const std::string& i_strLegacyAnswer, const std::string& i_strChipAnswer,
                        std::string& o_strReply, const std::string& i_strPrefix, const std::string& i_strKey)
{
    Json::Value objMerged;
    bool bLegacy = MergeDevicesJson(i_strLegacyAnswer, i_strKey, objMerged);
    bool bChip = MergeDevicesJson(i_strChipAnswer, i_strKey, objMerged);
    // One parsed answer is enough; the other may have failed.
    if ((!bLegacy && !bChip) || objMerged.empty())
    {
        return false;
    }
    o_strReply = i_strPrefix + IndentedJsonText(objMerged);
    return true;
}

bool ConvertDeviceStatusJson(const std::string& i_strReport, std::string& o_strOut,
                             const std::string& i_strPrefix)
{
    Json::Value objRoot;
    if (!ParseAnswer(i_strReport, "strDevStatusJson", objRoot))
    {
        return false;
    }
    // The devices are renamed in place, and the rest of the report object is written as it came.
    Json::Value& objArray = objRoot["devices status"];
    if (objArray.isArray())
    {
        for (Json::ArrayIndex i = 0; i < objArray.size(); ++i)
        {
            if (!objArray[i].empty())
            {
                AdjustElement(objArray[i], false);
            }
        }
    }
    o_strOut = i_strPrefix + "\r\n" + IndentedJsonText(objRoot);
    return true;
}
