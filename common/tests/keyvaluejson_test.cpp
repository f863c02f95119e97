// JSON of "key: value" line reports.
#include "keyvaluejson.h"

#include <gtest/gtest.h>

TEST(KeyValueJson, DeviceStatusMembersInKeyOrderOnOneLine)
{
    // Pre-filled so the test shows that a successful call replaces the old text. The blank CRLF
    // line between the two entries adds no member.
    std::string strJson = "unchanged";
    // The device name is stored as one more member and sorted among the parsed keys (audio, name,
    // video). The carriage returns are gone, and one newline follows the closing brace.
    ASSERT_TRUE(MakeDeviceStatusJson("RX1", "video: on\r\n\r\naudio: off\r\n", strJson));
    EXPECT_EQ(strJson, "{\"devices status\":[{\"audio\":\"off\",\"name\":\"RX1\",\"video\":\"on\"}]}\n");
}

TEST(KeyValueJson, LinesThatDoNotSplitInTwoAreIgnored)
{
    std::string strJson;
    // "time: 12: 30" splits into three parts, so it is dropped. The second ip line overwrites the
    // first. "nocolon" has no separator at all.
    ASSERT_TRUE(MakeDeviceStatusJson("TX", "time: 12: 30\nip: 10.0.0.1\nip: 10.0.0.2\nnocolon\n", strJson));
    EXPECT_EQ(strJson, "{\"devices status\":[{\"ip\":\"10.0.0.2\",\"name\":\"TX\"}]}\n");
}

TEST(KeyValueJson, NoQualifyingLineGivesFalse)
{
    std::string strJson = "unchanged";
    // "a:b" has no blank after the colon, and "c=d" has no colon, so neither line qualifies. Both
    // false results leave strJson exactly as it was.
    EXPECT_FALSE(MakeDeviceStatusJson("TX", "a:b\nc=d\n", strJson));
    EXPECT_FALSE(MakeKeyValueJson("", strJson));
    EXPECT_EQ(strJson, "unchanged");
}

TEST(KeyValueJson, PlainObject)
{
    std::string strJson;
    ASSERT_TRUE(MakeKeyValueJson("b: 2\r\na: \"q\"\n", strJson));
    // Double quotes inside a value are escaped with a backslash. Members are again written in key
    // order.
    EXPECT_EQ(strJson, "{\"a\":\"\\\"q\\\"\",\"b\":\"2\"}\n");
}
