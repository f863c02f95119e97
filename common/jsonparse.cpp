// Safe JSON parsing: one reader set-up, exceptions turned into a refusal.
#include "jsonparse.h"

#include "utf8text.h"

#include <exception>
#include <memory>

bool ParseJsonText(const std::string& i_strText, Json::Value& o_objRoot, std::string& o_strErrors)
{
    // Cleared first so a success carries no message left from an earlier call.
    o_strErrors.clear();
    try
    {
        Json::CharReaderBuilder objBuilder;
        // Only comments are enabled; every other reader setting keeps the builder's default.
        objBuilder["allowComments"] = true;
        std::unique_ptr<Json::CharReader> pReader(objBuilder.newCharReader());
        // An ordinary syntax error comes back as false with a message; inputs that make the reader
        // throw go to the catch below.
        if (pReader->parse(i_strText.data(), i_strText.data() + i_strText.size(), &o_objRoot, &o_strErrors))
        {
            return true;
        }
    }
    catch (const std::exception& e)
    {
        o_strErrors = e.what();
    }
    // Both failure paths reach this reset, so the caller never keeps a half-filled tree.
    o_objRoot = Json::Value();
    return false;
}

size_t RepairJsonTexts(Json::Value& io_objValue)
{
    if (io_objValue.isString())
    {
        const char* pszBegin = nullptr;
        const char* pszEnd = nullptr;
        io_objValue.getString(&pszBegin, &pszEnd);
        // The length comes from the begin and end pointers, so bytes after an embedded NUL are
        // checked too.
        std::string_view strText(pszBegin, size_t(pszEnd - pszBegin));
        if (IsValidUtf8(strText))
        {
            return 0;
        }
        io_objValue = Json::Value(RepairUtf8(strText));
        return 1;
    }
    size_t uChanged = 0;
    if (io_objValue.isArray() || io_objValue.isObject())
    {
        // Iterating an object visits member values only, so names are neither checked nor changed.
        for (Json::Value& objMember : io_objValue)
        {
            uChanged += RepairJsonTexts(objMember);
        }
    }
    return uChanged;
}

bool JsonTextsArePlain(const Json::Value& i_objValue)
{
    if (i_objValue.isString())
    {
        const char* pszBegin = nullptr;
        const char* pszEnd = nullptr;
        i_objValue.getString(&pszBegin, &pszEnd);
        return IsPlainUtf8Text(std::string_view(pszBegin, size_t(pszEnd - pszBegin)));
    }
    if (i_objValue.isArray() || i_objValue.isObject())
    {
        for (const Json::Value& objMember : i_objValue)
        {
            // Stops at the first string that fails; the rest of the tree is not looked at.
            if (!JsonTextsArePlain(objMember))
            {
                return false;
            }
        }
    }
    return true;
}
