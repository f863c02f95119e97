// Safe JSON parsing: one reader set-up, exceptions turned into a refusal.
#include "jsonparse.h"

#include <exception>
#include <memory>

bool ParseJsonText(const std::string& i_strText, Json::Value& o_objRoot, std::string& o_strErrors)
{
    o_strErrors.clear();
    try
    {
        Json::CharReaderBuilder objBuilder;
        objBuilder["allowComments"] = true;
        std::unique_ptr<Json::CharReader> pReader(objBuilder.newCharReader());
        if (pReader->parse(i_strText.data(), i_strText.data() + i_strText.size(), &o_objRoot, &o_strErrors))
        {
            return true;
        }
    }
    catch (const std::exception& e)
    {
        o_strErrors = e.what();
    }
    o_objRoot = Json::Value();
    return false;
}
