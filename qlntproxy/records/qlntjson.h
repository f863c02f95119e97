// Reading members of the Quillon Control Server's JSON and of the device file without exceptions: a
// member of the wrong kind reads as the empty text, 0 or false.
#ifndef QLNTJSON_H
#define QLNTJSON_H

#include "OSHeaders.h"

#include <json/json.h>

#include <string>

// The member exists and is not null; an empty array or object counts as absent.
inline bool QlntJsonPresent(const Json::Value& i_jsonValue)
{
    if (i_jsonValue.isNull())
        return false;
    if ((i_jsonValue.isArray() || i_jsonValue.isObject()) && i_jsonValue.empty())
        return false;
    return true;
}

inline std::string QlntJsonText(const Json::Value& i_jsonValue)
{
    if (i_jsonValue.isString())
        return i_jsonValue.asString();
    if (i_jsonValue.isBool() || i_jsonValue.isIntegral())
        return i_jsonValue.asString();
    return std::string();
}

inline bool QlntJsonBool(const Json::Value& i_jsonValue)
{
    if (i_jsonValue.isBool())
        return i_jsonValue.asBool();
    if (i_jsonValue.isNumeric())
        return i_jsonValue.asDouble() != 0.0;
    return false;
}

inline SInt32 QlntJsonInt(const Json::Value& i_jsonValue)
{
    if (i_jsonValue.isBool())
        return i_jsonValue.asBool() ? 1 : 0;
    if (i_jsonValue.isNumeric() && i_jsonValue.isConvertibleTo(Json::intValue))
        return i_jsonValue.asInt();
    return 0;
}

#endif
