// Turning "key: value" line reports into JSON texts.
#include "keyvaluejson.h"

#include "stringsplitter.h"
#include "textutils.h"

#include <json/json.h>

namespace
{
// Sets a member per qualifying line; false when none qualified.
bool ParseKeyValueLines(const std::string& i_strReport, Json::Value& io_jsObject)
{
    // Carriage returns are removed first so "\r\n" line ends leave no "\r" at the end of values.
    CStringSplitter objLines(RemoveChar(i_strReport, '\r'));
    objLines.Split("\n", 0);
    bool bAny = false;
    for (int i = 0; i < objLines.Count(); ++i)
    {
        CStringSplitter objPair(objLines.Get(i));
        objPair.Split(": ", 0);
        // Lines without the separator, or that split into more than two parts, are skipped without
        // failing the report.
        if (objPair.Count() != 2)
        {
            continue;
        }
        // A key repeated on a later line overwrites the earlier value.
        io_jsObject[objPair.Get(0)] = objPair.Get(1);
        bAny = true;
    }
    return bAny;
}
} // namespace

bool MakeKeyValueJson(const std::string& i_strReport, std::string& o_strJson)
{
    Json::Value jsObject(Json::objectValue);
    if (!ParseKeyValueLines(i_strReport, jsObject))
    {
        return false;
    }
    // FastWriter writes one line and ends it with "\n".
    Json::FastWriter objWriter;
    o_strJson = objWriter.write(jsObject);
    return true;
}

bool MakeDeviceStatusJson(const std::string& i_strName, const std::string& i_strReport,
                          std::string& o_strJson)
{
    Json::Value jsDevice(Json::objectValue);
    if (!ParseKeyValueLines(i_strReport, jsDevice))
    {
        return false;
    }
    // Set after the report's lines, so a "name: ..." line in the report is overwritten.
    jsDevice["name"] = i_strName;
    Json::Value jsRoot(Json::objectValue);
    // Appending to the missing member creates it as an array holding this one device object.
    jsRoot["devices status"].append(jsDevice);
    Json::FastWriter objWriter;
    o_strJson = objWriter.write(jsRoot);
    return true;
}
