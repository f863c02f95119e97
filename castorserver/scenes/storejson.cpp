// Readers of the stored JSON forms of walls, canvases, scenes, presets and zones.
#include "storejson.h"

#include "group.h"
#include "kxlog.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A real is formatted with %.17g, enough digits to keep the double exact, so 2.5 gives "2.5".
// Null, arrays and objects give "".
std::string JsonTextForm(const Json::Value& i_objValue)
{
    switch (i_objValue.type())
    {
    case Json::stringValue:
        return i_objValue.asString();
    case Json::intValue:
        return std::to_string(i_objValue.asLargestInt());
    case Json::uintValue:
        return std::to_string(i_objValue.asLargestUInt());
    case Json::realValue:
    {
        char szText[64];
        snprintf(szText, sizeof(szText), "%.17g", i_objValue.asDouble());
        return szText;
    }
    case Json::booleanValue:
        return i_objValue.asBool() ? "true" : "false";
    default:
        return std::string();
    }
}

// The isObject check comes first because jsoncpp's find throws on arrays and scalars. The static
// null lets a reference be returned for any miss.
const Json::Value& JsonMember(const Json::Value& i_objValue, const char* i_pszKey)
{
    static const Json::Value s_objNull;
    if (!i_objValue.isObject())
    {
        return s_objNull;
    }
    const Json::Value* pMember = i_objValue.find(i_pszKey, i_pszKey + strlen(i_pszKey));
    return pMember == nullptr ? s_objNull : *pMember;
}

const Json::Value& JsonArrayMember(const Json::Value& i_objValue, const char* i_pszKey)
{
    static const Json::Value s_objEmpty(Json::arrayValue);
    const Json::Value& objMember = JsonMember(i_objValue, i_pszKey);
    return objMember.isArray() ? objMember : s_objEmpty;
}

// A present member that is an array or object still returns true, with "" as its text.
bool ReadJsonText(const Json::Value& i_objValue, const char* i_pszKey, std::string& o_strText)
{
    const Json::Value& objMember = JsonMember(i_objValue, i_pszKey);
    if (objMember.isNull())
    {
        return false;
    }
    o_strText = JsonTextForm(objMember);
    return true;
}

// The value is taken through its text form and then clamped to SInt32. A value above INT_MAX is
// stored as INT_MAX, and a string number is parsed like any other.
bool ReadJsonNumber(const Json::Value& i_objValue, const char* i_pszKey, SInt32& o_s32Number)
{
    std::string strText;
    if (!ReadJsonText(i_objValue, i_pszKey, strText))
    {
        return false;
    }
    SInt64 s64Value = ParseDecimalText(strText);
    o_s32Number = SInt32(s64Value > INT_MAX ? INT_MAX : (s64Value < INT_MIN ? INT_MIN : s64Value));
    return true;
}

// The string "true" gives false, because only booleans and numbers count.
bool JsonTruth(const Json::Value& i_objValue)
{
    if (i_objValue.isBool())
    {
        return i_objValue.asBool();
    }
    if (i_objValue.isNumeric())
    {
        return i_objValue.asDouble() != 0;
    }
    return false;
}

// Any std::exception thrown by the reader is logged and turned into false instead of escaping the
// loader. Callers must not use o_objRoot when false is returned.
bool ParseStoredJson(const std::string& i_strText, const std::string& i_strWhat, Json::Value& o_objRoot)
{
    try
    {
        Json::Reader objReader;
        if (objReader.parse(i_strText, o_objRoot, false))
        {
            return true;
        }
        LOG_ERROR("[%s] (%zu bytes) is not JSON: %s", i_strWhat.c_str(), i_strText.size(),
                  objReader.getFormattedErrorMessages().c_str());
    }
    catch (const std::exception& e)
    {
        LOG_ERROR("[%s] (%zu bytes) is not usable JSON: %s", i_strWhat.c_str(), i_strText.size(), e.what());
    }
    return false;
}

// O_NONBLOCK stops open from waiting on a FIFO, and fstat then rejects anything that is not a
// regular file. O_CLOEXEC keeps the descriptor out of child processes.
bool ReadRegularFile(const std::string& i_strPath, size_t i_uMaxBytes, std::string& o_strText)
{
    int nFd = open(i_strPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (nFd < 0)
    {
        return false;
    }
    struct stat stInfo;
    if (fstat(nFd, &stInfo) != 0 || !S_ISREG(stInfo.st_mode) || size_t(stInfo.st_size) > i_uMaxBytes)
    {
        LOG_ERROR("[%s] is not a regular file of at most %zu bytes", i_strPath.c_str(), i_uMaxBytes);
        close(nFd);
        return false;
    }
    std::string strText;
    char szBuf[65536];
    for (;;)
    {
        ssize_t n = read(nFd, szBuf, sizeof(szBuf));
        if (n < 0 && errno == EINTR)
        {
            continue;
        }
        if (n <= 0)
        {
            break;
        }
        strText.append(szBuf, size_t(n));
        // The size is checked again while reading because the file may grow after fstat.
        if (strText.size() > i_uMaxBytes)
        {
            LOG_ERROR("[%s] grew beyond %zu bytes while read", i_strPath.c_str(), i_uMaxBytes);
            close(nFd);
            return false;
        }
    }
    close(nFd);
    // The output is replaced only on success, so a failed read leaves o_strText untouched. An
    // empty file gives true with "".
    o_strText.swap(strText);
    return true;
}

// ch <= 0x20 covers the space and every control byte. Bytes from 0x80 up are allowed, so UTF-8
// names pass.
bool IsSpliceSafeName(const std::string& i_strName)
{
    if (i_strName.empty())
    {
        return false;
    }
    for (unsigned char ch : i_strName)
    {
        if (ch <= 0x20 || ch == 0x7F || ch == ',' || ch == ';')
        {
            return false;
        }
    }
    return true;
}
