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

// A file's bytes that are no UTF-8 become one replacement character per bad run, wherever the string
// lies in the tree; valid strings, numbers and member names stay as they are.
TEST(JsonParse, TextsOfAFileAreRepairedInPlace)
{
    Json::Value objRoot;
    std::string strErrors;
    ASSERT_TRUE(ParseJsonText(std::string("{\"devicelist\":[{\"aliasName\":\"\xFF\xFE\x80") +
                                  "ab\",\"n\":1},"
                                  "{\"aliasName\":\"B\xC3\xBCro\",\"group\":[{\"name\":\"\xE5\x8C\"}]}],"
                                  "\"x\":\"\\u0001\\udc00\"}",
                              objRoot, strErrors))
        << strErrors;
    EXPECT_EQ(RepairJsonTexts(objRoot), 3u);
    EXPECT_EQ(objRoot["devicelist"][0]["aliasName"].asString(), std::string("\xEF\xBF\xBD") + "ab");
    EXPECT_EQ(objRoot["devicelist"][0]["n"].asInt(), 1);
    EXPECT_EQ(objRoot["devicelist"][1]["aliasName"].asString(), "B\xC3\xBCro");
    EXPECT_EQ(objRoot["devicelist"][1]["group"][0]["name"].asString(), "\xEF\xBF\xBD");
    EXPECT_EQ(objRoot["x"].asString(), "\x01\xEF\xBF\xBD") << "a lone surrogate escape is no character";
    EXPECT_EQ(RepairJsonTexts(objRoot), 0u);
}

TEST(JsonParse, PlainTextsOfATree)
{
    struct Case
    {
        std::string strText;
        bool bPlain;
    };
    const Case aCases[] = {
        {"[{\"name\":\"B\xC3\xBCro-\xE5\x8C\x97\xE4\xBA\xAC\",\"n\":[1,true,null]}]", true},
        {"[{\"name\":\"a\\u001bb\"}]", false},
        {"{\"a\":{\"b\":[\"x\",\"\\uffff\"]}}", false},
        {"[\"\xFF\"]", false},
        {"{\"\\u0001\":\"member names are not texts\"}", true},
    };
    for (const Case& c : aCases)
    {
        Json::Value objRoot;
        std::string strErrors;
        ASSERT_TRUE(ParseJsonText(c.strText, objRoot, strErrors)) << c.strText << ": " << strErrors;
        EXPECT_EQ(JsonTextsArePlain(objRoot), c.bPlain) << c.strText;
    }
}
} // namespace
