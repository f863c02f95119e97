// Safe JSON parsing: usable texts parse, anything else (nesting past the reader's limit included) is
// refused with a reason and a null value, never an exception.
#include "jsonparse.h"

#include <gtest/gtest.h>

namespace
{
TEST(JsonParse, AnyTextParsesOrIsRefusedWithAReason)
{
    const std::string strDeepArrays = std::string(1001, '[') + std::string(1001, ']');
    std::string strDeepObjects;
    for (int i = 0; i < 2000; ++i)
    {
        strDeepObjects += "{\"a\":";
    }
    strDeepObjects += "1" + std::string(2000, '}');
    struct Case
    {
        std::string strText;
        bool bParsed;
    };
    const Case aCases[] = {
        {R"({"preview_fps":30})", true},
        {"// saved\n[1, /* two */ 2]", true},
        {std::string(999, '[') + std::string(999, ']'), true},
        {"", false},
        {"{\"a\":", false},
        {strDeepArrays, false},
        {strDeepObjects, false},
    };
    for (const Case& c : aCases)
    {
        SCOPED_TRACE(c.strText.substr(0, 40));
        Json::Value objRoot(7);
        std::string strErrors;
        bool bParsed = false;
        EXPECT_NO_THROW(bParsed = ParseJsonText(c.strText, objRoot, strErrors));
        EXPECT_EQ(c.bParsed, bParsed);
        EXPECT_EQ(c.bParsed, strErrors.empty()) << strErrors;
        if (!c.bParsed)
        {
            EXPECT_TRUE(objRoot.isNull());
        }
    }
}
} // namespace
