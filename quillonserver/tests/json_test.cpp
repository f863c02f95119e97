// JSON values and writer: compact and human text byte for byte, escapes, decimals, enumerations,
// references, containers and path lookups.
#include "json.h"
#include "written.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <stdlib.h>
#include <string>

namespace
{
// Names for enum values 0 to 3. Value 9 has no entry and writes as null in ScalarsTable.
const enum_entry status_names[] = {
    {0, "SUCCESS"}, {1, "ERROR"}, {2, "PROCESSING"}, {3, "NOTIFICATION"}, {0, ""}};

// {status: "SUCCESS", request_id: null, result: {list: [1, 2], more: {}}, error: null}
json_value* sample_answer()
{
    // json_object_add returns the value it added, so result and list can be filled after they are
    // attached. A nullptr member is written as null.
    json_value* answer = json_new_object();
    json_object_add(answer, "status", json_new_enum(0, status_names));
    json_object_add(answer, "request_id", nullptr);
    json_value* result = json_object_add(answer, "result", json_new_object());
    json_value* list = json_object_add(result, "list", json_new_array());
    json_array_append(list, json_new_int(1));
    json_array_append(list, json_new_int(2));
    json_object_add(result, "more", json_new_object());
    json_object_add(answer, "error", nullptr);
    return answer;
}

// A second argument of 0 selects the compact one-line form; 1 selects the indented CRLF form
// checked below.
std::string string_written(const char* text)
{
    json_value* v = json_new_string(text);
    std::string out = written(v, 0);
    json_unref(v);
    return out;
}
} // namespace

TEST(JsonWrite, CompactAnswerIsOneLineWithoutSpaces)
{
    json_value* answer = sample_answer();
    EXPECT_EQ(written(answer, 0), "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":{\"list\":[1,2],"
                                  "\"more\":{}},\"error\":null}");
    json_unref(answer);
}

// Each level indents by three more spaces, " : " separates name and value, lines end in CRLF with
// none after the final brace, and the empty "more" object stays "{}" on its line.
TEST(JsonWrite, HumanAnswerIsIndentedByThreeWithCrLf)
{
    json_value* answer = sample_answer();
    EXPECT_EQ(written(answer, 1), "{\r\n"
                                  "   \"status\" : \"SUCCESS\",\r\n"
                                  "   \"request_id\" : null,\r\n"
                                  "   \"result\" : {\r\n"
                                  "      \"list\" : [\r\n"
                                  "         1,\r\n"
                                  "         2\r\n"
                                  "      ],\r\n"
                                  "      \"more\" : {}\r\n"
                                  "   },\r\n"
                                  "   \"error\" : null\r\n"
                                  "}");
    json_unref(answer);
}

// Empty containers stay "{}" and "[]" even in the human form, and a null pointer is written as
// "null".
TEST(JsonWrite, EmptyContainersAndNull)
{
    json_value* object = json_new_object();
    json_value* array = json_new_array();
    EXPECT_EQ(written(object, 1), "{}");
    EXPECT_EQ(written(array, 1), "[]");
    EXPECT_EQ(written(nullptr, 1), "null");
    json_unref(object);
    json_unref(array);
}

// json_new_decimal(v, p) puts the point p digits from the right and pads with zeros: (7, 2) gives
// "0.07", (1000, 1) gives "100.0", and p of 0 gives a plain integer. 4294967295 with p of 0 comes
// out as "-1". json_bool(5) is true because the argument is non-zero. Hex strings use two
// lowercase digits per byte, and the IPv4 value is passed in network order through htonl.
TEST(JsonWrite, ScalarsTable)
{
    struct Row
    {
        json_value* value;
        const char* text;
    } rows[] = {
        {json_new_int(-42), "-42"},
        {json_new_unsigned(4294967295u), "4294967295"},
        {json_new_decimal(5994, 2), "59.94"},
        {json_new_decimal(7, 2), "0.07"},
        {json_new_decimal(5, 2), "0.05"},
        {json_new_decimal(1000, 1), "100.0"},
        {json_new_decimal(123, 0), "123"},
        {json_new_decimal(4294967295u, 0), "-1"},
        {json_new_enum(3, status_names), "\"NOTIFICATION\""},
        {json_new_enum(9, status_names), "null"},
        {json_bool(5), "true"},
        {json_bool(0), "false"},
        {json_new_hex_string((const uint8_t*)"\x01\xab", 2), "\"01ab\""},
        {json_new_ipv4_string(htonl(0xC0A80114)), "\"192.168.1.20\""},
        {json_new_formatted("%s-%d", "tx", 3), "\"tx-3\""},
        {json_new_int_suffix_string(12, "ms"), "\"12ms\""},
        {json_new_int_suffix_string(12, nullptr), "\"12\""},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(written(row.value, 0), row.text);
        json_unref(row.value);
    }
}

TEST(JsonWrite, StringEscapesAndDroppedBytes)
{
    EXPECT_EQ(string_written("caf\xe9"), "\"caf\"");
    EXPECT_EQ(string_written("a\x1f"
                             "b"),
              "\"a\\u001fb\"");
    EXPECT_EQ(string_written("line\n"), "\"line\\u000a\"");
    EXPECT_EQ(string_written("say \"hi\" \\ back"), "\"say \\\"hi\\\" \\\\ back\"");
    EXPECT_EQ(string_written("\x7f~"), "\"~\"");
    // A null text gives no value at all, and adding that result to a container stores null.
    EXPECT_EQ(json_new_string(nullptr), nullptr);
}

// The stored string already holds C-style escapes: \r \n \b \t \f by name, a doubled backslash, a
// raw quote, and \xNN for 0x00, 0x1b and 0xff. The writer then escapes each of those backslashes
// and the quote a second time.
TEST(JsonWrite, EscapedStringOfReceivedBytesIsEscapedAgainOnOutput)
{
    const uint8_t bytes[] = {'O', 'K', '\r', '\n', 0x08, 0x09, 0x0c, '\\', '"', 0x00, 0x1b, 0xff};
    json_value* v = json_new_escaped_string(bytes, sizeof bytes);
    EXPECT_STREQ(v->a.string, "OK\\r\\n\\b\\t\\f\\\\\"\\x00\\x1b\\xff");
    EXPECT_EQ(written(v, 0), "\"OK\\\\r\\\\n\\\\b\\\\t\\\\f\\\\\\\\\\\"\\\\x00\\\\x1b\\\\xff\"");
    json_unref(v);
}

// With has_build clear and an empty suffix only three parts are written. Setting has_build adds a
// fourth ".0", and the 4-byte suffix is appended as it is.
TEST(JsonWrite, VersionStrings)
{
    version_number v = {2, 18, 0, 0, 0, {nullptr, 0}};
    json_value* plain = json_new_version_string(&v);
    v.has_build = 1;
    v.suffix = {"-rc1", 4};
    json_value* full = json_new_version_string(&v);
    EXPECT_EQ(written(plain, 0), "\"2.18.0\"");
    EXPECT_EQ(written(full, 0), "\"2.18.0.0-rc1\"");
    json_unref(plain);
    json_unref(full);
}

// json_bool hands out one shared value for each truth value, so json_unref and json_ref leave it
// usable and the same pointer comes back every time. The three json_bool_flags cases match true
// exactly when every bit set in the second argument is also set in the first.
TEST(JsonValue, StaticBooleansIgnoreReferenceCounting)
{
    json_value* t = json_bool(1);
    EXPECT_EQ(t, json_bool(1));
    EXPECT_EQ(t->type, 0x8005u);
    EXPECT_EQ(json_bool(0)->type, 0x8006u);
    json_unref(t);
    json_unref(nullptr);
    EXPECT_EQ(json_ref(t), t);
    EXPECT_EQ(json_type(t), JSON_TRUE);
    EXPECT_EQ(json_bool_flags(0x06, 0x02), json_bool(1));
    EXPECT_EQ(json_bool_flags(0x04, 0x06), json_bool(0));
    EXPECT_EQ(json_bool_flags(0, 0), json_bool(1));
}

// json_ref raises shared to two references, and freeing the object drops only the one it held.
// Duplicate names keep their insertion order, json_object_get returns the first match, and "A"
// does not match "a".
TEST(JsonValue, ContainersShareReferencesAndKeepDuplicateNames)
{
    json_value* shared = json_new_string("x");
    json_value* object = json_new_object();
    json_object_add(object, "a", json_ref(shared));
    json_object_add(object, "a", json_new_int(2));
    EXPECT_EQ(shared->ref_count, 2);
    EXPECT_EQ(written(object, 0), "{\"a\":\"x\",\"a\":2}");
    EXPECT_EQ(json_object_get(object, "a"), shared);
    EXPECT_EQ(json_object_get(object, "A"), nullptr);
    json_unref(object);
    EXPECT_EQ(shared->ref_count, 1);
    // Adding to something that is not a container leaves the value with the caller.
    json_value* number = json_new_int(1);
    // When the target is not a container, or the name is nullptr, the value is returned without
    // being taken, so number is still released at the end.
    EXPECT_EQ(json_array_append(shared, number), number);
    EXPECT_EQ(json_object_add(shared, "n", number), number);
    EXPECT_EQ(json_object_add(object = json_new_object(), nullptr, number), number);
    EXPECT_EQ(written(object, 0), "{}");
    json_unref(object);
    json_unref(number);
    json_unref(shared);
}

// Each sorted add goes after the last member whose name compares smaller or equal in byte order:
// "B" lands before "b", and the second "m" after the first.
TEST(JsonValue, SortedAddGoesAfterSmallerOrEqualNames)
{
    json_value* object = json_new_object();
    json_object_add_sorted(object, "m", json_new_int(1));
    json_object_add_sorted(object, "b", json_new_int(2));
    json_object_add_sorted(object, "m", json_new_int(3));
    json_object_add_sorted(object, "z", json_new_int(4));
    json_object_add_sorted(object, "B", json_new_int(5));
    EXPECT_EQ(written(object, 0), "{\"B\":5,\"b\":2,\"m\":1,\"m\":3,\"z\":4}");
    // A plain add after sorted inserts still lands at the end, so the sorted inserts must keep the
    // object's end pointer up to date.
    json_object_add(object, "last", json_new_int(6)); // the last-node pointer still leads to the end
    EXPECT_EQ(written(object, 0), "{\"B\":5,\"b\":2,\"m\":1,\"m\":3,\"z\":4,\"last\":6}");
    json_unref(object);
}

// A null element is stored and read back as nullptr. Index -1 returns the first element, and an
// index past the end returns nullptr.
TEST(JsonValue, ArrayIndexAndGetArray)
{
    json_value* array = json_new_array();
    json_array_append(array, json_new_int(10));
    json_array_append(array, nullptr);
    json_array_append(array, json_new_int(30));
    EXPECT_EQ(written(array, 0), "[10,null,30]");
    EXPECT_EQ(json_array_get(array, -1)->a.i, 10);
    EXPECT_EQ(json_array_get(array, 1), nullptr);
    EXPECT_EQ(json_array_get(array, 2)->a.i, 30);
    EXPECT_EQ(json_array_get(array, 3), nullptr);

    json_value* object = json_new_object();
    json_object_add(object, "events", nullptr);
    // The "events" member holds null rather than an array, so a new empty array is appended under
    // the same name. A missing name gets an array added, and an existing array is returned as it
    // is.
    json_value* events = json_object_get_array(object, "events");
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(written(object, 0), "{\"events\":null,\"events\":[]}");
    json_value* other = json_new_object();
    json_value* items = json_object_get_array(other, "items");
    json_array_append(items, json_new_int(1));
    EXPECT_EQ(json_object_get_array(other, "items"), items);
    EXPECT_EQ(written(other, 0), "{\"items\":[1]}");
    json_unref(other);
    // A target that is not an object yields nullptr, and json_enum_value_name of a null member
    // yields nullptr.
    EXPECT_EQ(json_object_get_array(array, "events"), nullptr);
    EXPECT_STREQ(json_enum_value_name(json_object_get(object, "events")), nullptr);
    json_unref(object);
    json_unref(array);
}

// An empty path is the root, '.' separates names and [n] indexes arrays. An empty segment, a
// trailing dot, an unclosed or non-numeric index, an index past the end, another separator, a
// partial name or a step into a string each give nullptr.
TEST(JsonValue, PathLookups)
{
    json_value* answer = sample_answer();
    json_value* result = json_object_get(answer, "result");
    json_value* list = json_object_get(result, "list");
    json_value* nested = json_new_array();
    json_value* element = json_array_append(nested, json_new_object());
    json_object_add(element, "b", json_new_int(7));
    json_object_add(result, "a", nested);
    struct Row
    {
        const char* path;
        json_value* expected;
    } rows[] = {
        {"", answer},
        {"result", result},
        {"result.list", list},
        {"result.list[1]", json_array_get(list, 1)},
        {"result.a[0].b", json_object_get(element, "b")},
        {"error.reason", nullptr},
        {"result.", nullptr},
        {"result.list[2]", nullptr},
        {"result.list[1", nullptr},
        {"result.list[x]", nullptr},
        {"result..list", nullptr},
        {"result/list", nullptr},
        {"status.x", nullptr},
        {"resul", nullptr},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(json_get_path(answer, row.path), row.expected) << row.path;
    }
    EXPECT_STREQ(json_enum_value_name(json_get_path(answer, "status")), "SUCCESS");
    json_unref(answer);
}

// Only the span's first 3 bytes are used. The MDIO address writes its first field in decimal, then
// a dot, then the second field as four lowercase hex digits: {2, 0x1f} gives "2.001f".
TEST(JsonValue, SpanAndMdioStrings)
{
    text_span span = {"abcdef", 3};
    json_value* s = json_new_string_span(&span);
    mdio_address m = {2, 0x1f};
    json_value* md = json_new_mdio_address(&m);
    EXPECT_EQ(written(s, 0), "\"abc\"");
    EXPECT_EQ(written(md, 0), "\"2.001f\"");
    json_unref(s);
    json_unref(md);
}
