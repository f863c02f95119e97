// Groups: one registered sequence per group name, as the JSON and XML forms write it.
#include <tinyxml2.h>

#include "group.h"
#include "registry_fixture.h"

namespace
{
class GroupTest : public ::testing::Test
{
  protected:
    // ParseSystemJson registers the group's sequence under its name, so the registry is emptied
    // before each test.
    void SetUp() override { ClearGroups(); }

    static CGroup ReadSystem(const char* i_pszText)
    {
        CGroup objGroup;
        EXPECT_TRUE(objGroup.ParseSystemJson(ParseJsonText(i_pszText)));
        return objGroup;
    }

    // Reads back the sequence that ToJson writes. For a registered name this is the registered
    // value, not the object's own field.
    static UInt32 WrittenSequence(const CGroup& i_objGroup)
    {
        Json::Value objValue;
        i_objGroup.ToJson(objValue);
        return objValue["sequence"].asUInt();
    }
};

TEST_F(GroupTest, DefaultGroup)
{
    CGroup objGroup;
    EXPECT_EQ("ungrouped", objGroup.GetName());
    EXPECT_EQ(0, objGroup.GetSequence());
    // A null JSON value is refused.
    EXPECT_FALSE(objGroup.ParseSystemJson(Json::Value()));
}

TEST_F(GroupTest, ZeroNeverOverwritesARegisteredSequence)
{
    CGroup objFirst = ReadSystem(R"({"name":"stage","sequence":3})");
    // Parsing a zero leaves the registered 3 in place, so both objects write 3.
    CGroup objSecond = ReadSystem(R"({"name":"stage","sequence":0})");
    EXPECT_EQ(3u, WrittenSequence(objFirst));
    EXPECT_EQ(3u, WrittenSequence(objSecond));
}

TEST_F(GroupTest, LaterNonZeroSequenceWins)
{
    CGroup objFirst = ReadSystem(R"({"name":"stage","sequence":3})");
    // A later nonzero value replaces the registered 3, so both objects write 5.
    CGroup objSecond = ReadSystem(R"({"name":"stage","sequence":5})");
    EXPECT_EQ(5u, WrittenSequence(objFirst));
    EXPECT_EQ(5u, WrittenSequence(objSecond));
}

TEST_F(GroupTest, UnregisteredGroupWritesItsOwnSequence)
{
    CGroup objGroup = ReadSystem(R"({"name":"stage","sequence":3})");
    // Registering "stage" as 9 changes what objGroup writes. After ClearGroups it writes its own
    // parsed 3 again, and the lookup finds nothing.
    RegisterGroup(CGroup("stage", 9));
    EXPECT_EQ(9u, WrittenSequence(objGroup));
    ClearGroups();
    EXPECT_EQ(3u, WrittenSequence(objGroup));
    CGroup objFound;
    EXPECT_FALSE(LookupGroup("stage", objFound));
}

TEST_F(GroupTest, ProjectFormAndXml)
{
    CGroup objGroup;
    // The string "  -4x" reads as -4: leading blanks are skipped, the sign is kept, and reading
    // stops at "x". A string without digits, such as "abc", gives 0.
    EXPECT_TRUE(objGroup.ParseProjectJson(ParseJsonText(R"({"@name":"hall","@sequence":"  -4x"})")));
    EXPECT_EQ("hall", objGroup.GetName());
    EXPECT_EQ(-4, objGroup.GetSequence());
    CGroup objNoDigits;
    objNoDigits.ParseProjectJson(ParseJsonText(R"({"@name":"x","@sequence":"abc"})"));
    EXPECT_EQ(0, objNoDigits.GetSequence());

    tinyxml2::XMLDocument objDoc;
    tinyxml2::XMLElement* pParent = objDoc.NewElement("group");
    objDoc.InsertEndChild(pParent);
    // The registered 6 replaces the parsed -4 in the XML item that ToXml appends under the parent.
    RegisterGroup(CGroup("hall", 6));
    objGroup.ToXml(objDoc, pParent);
    // Compact printing, so the expected text has no whitespace between elements.
    tinyxml2::XMLPrinter objPrinter(nullptr, true);
    objDoc.Print(&objPrinter);
    EXPECT_EQ("<group><item name=\"hall\" sequence=\"6\"/></group>", std::string(objPrinter.CStr()));
}
} // namespace
