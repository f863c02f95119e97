// JSON parser: accepted texts and their values, every error text with its line and column, nesting
// limit, and the stream, path, function and zip-member sources (each closed exactly once).
#include "json_parse.h"
#include "written.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <zip.h>

namespace
{
// Reads a text through a function source and counts the close calls.
struct TextSource
{
    // source is the first member, so text_next and text_close can cast the json_source pointer the
    // parser hands them back to the whole TextSource; putting another member before it would break
    // both casts.
    json_source source;
    std::string text;
    // pos is the index of the next byte to hand out; closes counts text_close calls, so a test can
    // check that the parser closed the source exactly once.
    size_t pos = 0;
    int closes = 0;
};

// Bytes go out as 0..255 through the unsigned char cast, so a 0xff byte is not mistaken for -1,
// which is returned only once pos reaches the end of text and marks end of input.
int text_next(json_source* source)
{
    TextSource* t = reinterpret_cast<TextSource*>(source);
    return t->pos < t->text.size() ? (unsigned char)t->text[t->pos++] : -1;
}

// Only counts the call and reports success; there is nothing to release.
int text_close(json_source* source)
{
    reinterpret_cast<TextSource*>(source)->closes++;
    return 0;
}

// Parses the text; the error lines logged go to *log.
json_value* parse_text(const std::string& text, std::string* log, int* closes = nullptr)
{
    // t lives on this frame, so the parser must be finished with the source before this function
    // returns.
    TextSource t;
    json_source_init(&t.source, text_next, text_close);
    t.text = text;
    // stderr is captured around the parse alone, so log holds exactly the parser's error lines; an
    // accepted text leaves it empty.
    testing::internal::CaptureStderr();
    json_value* value = json_parse(&t.source);
    *log = testing::internal::GetCapturedStderr();
    // closes is optional; passing nullptr skips reporting the count.
    if (closes != nullptr)
    {
        *closes = t.closes;
    }
    return value;
}

// The text after the time stamp and level of the one log line, without its line end.
std::string message_of(const std::string& log)
{
    size_t start = log.find("ERROR: ");
    if (start == std::string::npos)
    {
        return log;
    }
    std::string rest = log.substr(start + 7);
    return rest.substr(0, rest.find('\n'));
}
} // namespace

TEST(JsonParse, AcceptedTextsBuildTheirValues)
{
    struct Row
    {
        std::string text;
        std::string written;
    } rows[] = {
        {"{\"a\":1}", "{\"a\":1}"},
        {" {\"a\" : [ 1 , 2 ] } ", "{\"a\":[1,2]}"},
        {"{\"a\":2147483647}", "{\"a\":2147483647}"},
        {"{\"a\":\"x\\u0041\"}", "{\"a\":\"xA\"}"},
        {"{\"a\":0,\"a\":true,\"b\":[false,null,{\"c\":\"\"}]}",
         "{\"a\":0,\"a\":true,\"b\":[false,null,{\"c\":\"\"}]}"},
        {"{\"e\":\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"}",
         "{\"e\":\"\\\"/\\\\\\u0008\\u000c\\u000a\\u000d\\u0009\"}"},
        {"{\r\n\"n\":\r\n 12 \r\n}\r\n", "{\"n\":12}"},
    };
    // An accepted text must log nothing and close the source exactly once.
    for (const Row& row : rows)
    {
        std::string log;
        int closes = 0;
        json_value* value = parse_text(row.text, &log, &closes);
        ASSERT_NE(value, nullptr) << row.text << log;
        EXPECT_EQ(written(value), row.written) << row.text;
        EXPECT_EQ(log, "") << row.text;
        EXPECT_EQ(closes, 1);
        json_unref(value);
    }
}

TEST(JsonParse, ErrorsNameTheirLineAndColumn)
{
    struct Row
    {
        std::string text;
        std::string message;
    } rows[] = {
        {"[1]", "line 1 column 1: expected '{' (JSON text must be a JSON object)"},
        {"", "line 1 column 1: expected '{' (JSON text must be a JSON object)"},
        {"{}", "line 1 column 2: unexpected character"},
        {"{\"a\":[]}", "line 1 column 7: expected 'null', 'true', 'false', '{' or '['"},
        {"{\"a\":-1}", "line 1 column 6: negative numbers are not supported"},
        {"{\"a\":1.5}", "line 1 column 7: fractional part is not supported"},
        {"{\"a\":1e3}", "line 1 column 7: exponent is not supported"},
        {"{\"a\":1 E3}", "line 1 column 8: exponent is not supported"},
        {"{\"a\":0.5}", "line 1 column 7: unexpected character"},
        {"{\"a\":01}", "line 1 column 7: unexpected character"},
        {"{\"a\":2147483648}", "line 1 column 15: integer overflow"},
        {"{\"a\":1 2}", "line 1 column 8: unexpected character"},
        {"{\"a\":tr ue}", "line 1 column 8: unexpected character"},
        {"{\"a\":x}", "line 1 column 6: expected 'null', 'true', 'false', '{' or '['"},
        {"{\"a\":\"\\u00e9\"}", "line 1 column 12: non-ASCII characters are not supported"},
        {"{\"a\":\"\\u007F\"}", "line 1 column 12: non-ASCII characters are not supported"},
        {"{\"a\":\"\\u0000\"}", "line 1 column 12: NUL character in JSON file"},
        {"{\"a\":\"\\u00g0\"}", "line 1 column 11: unexpected character in escape sequence"},
        {"{\"a\":\"\\x\"}", "line 1 column 8: unexpected character in escape sequence"},
        {"{\"a\":\"\t\"}", "line 1 column 7: control characters in string must be escaped"},
        {"{\"a\":\"x\ny\"}", "line 2 column 1: control characters in string must be escaped"},
        {"{\"a\":\"\xc3\xa9\"}", "line 1 column 7: non-ASCII characters are not supported"},
        {"{\"a\":1} x", "line 1 column 9: expected end of file"},
        {"{\"a\":1,}", "line 1 column 8: unexpected character"},
        {"{\"a\" 1}", "line 1 column 6: unexpected character"},
        {"{a:1}", "line 1 column 2: unexpected character"},
        {"{\"a\":[1 2]}", "line 1 column 9: unexpected character"},
        {"{\"a\":\"open", "line 1 column 11: unexpected character"},
        {"{\"a\":1,\r\n  x}", "line 2 column 4: unexpected character"},
        {"{\"a\":1,\r  x}", "line 2 column 4: unexpected character"},
        {"{\"a\":1,\n\n  x}", "line 3 column 4: unexpected character"},
    };
    // Every failure returns nullptr, logs exactly one line and still closes the source once;
    // json_unref then gets nullptr, which json_test also passes to it.
    for (const Row& row : rows)
    {
        std::string log;
        int closes = 0;
        json_value* value = parse_text(row.text, &log, &closes);
        EXPECT_EQ(value, nullptr) << row.text;
        EXPECT_EQ(message_of(log), "JSON parser " + row.message) << row.text;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_EQ(closes, 1);
        json_unref(value);
    }
}

// The string is built with an explicit length of 7 so that the NUL byte reaches the parser at
// column 6. A leading 0xff logs two lines, its own error and then the object error. Both are
// looked up with find because message_of keeps only the first.
TEST(JsonParse, BadFirstByteLogsItsErrorThenTheObjectError)
{
    std::string log;
    EXPECT_EQ(parse_text(std::string("{\"a\":\0}", 7), &log), nullptr);
    EXPECT_EQ(message_of(log), "JSON parser line 1 column 6: NUL character in JSON file");
    EXPECT_EQ(parse_text(std::string("\xff{}"), &log), nullptr);
    EXPECT_NE(log.find("JSON parser line 1 column 1: non-ASCII characters are not supported\n"),
              std::string::npos);
    EXPECT_NE(log.find("JSON parser line 1 column 1: expected '{' (JSON text must be a JSON object)\n"),
              std::string::npos);
}

// nested(d) wraps the 1 in d-1 brackets, so the outer object counts as one level: nested(3) is
// {"a":[[1]]}. "{\"a\":" fills columns 1 to 5, so at limit+1 the last bracket, which opens the
// extra level, sits at column 5 + limit.
TEST(JsonParse, NestingDeeperThanTheLimitIsRefused)
{
    auto nested = [](int depth)
    {
        std::string text = "{\"a\":";
        for (int i = 1; i < depth; i++)
        {
            text += "[";
        }
        text += "1";
        for (int i = 1; i < depth; i++)
        {
            text += "]";
        }
        return text + "}";
    };
    std::string log;
    json_value* value = parse_text(nested(JSON_PARSE_MAX_DEPTH), &log);
    EXPECT_NE(value, nullptr) << log;
    json_unref(value);
    EXPECT_EQ(parse_text(nested(JSON_PARSE_MAX_DEPTH + 1), &log), nullptr);
    EXPECT_EQ(message_of(log), "JSON parser line 1 column " + std::to_string(5 + JSON_PARSE_MAX_DEPTH) +
                                   ": unexpected character");
}

// mkstemp fills in the XXXXXX of path in place, so path names the 9-byte file. A missing file and
// a null FILE* both make setup return nullptr. The FILE* from fopen is never closed here and is
// left with the source.
TEST(JsonParse, StreamAndPathSources)
{
    char path[] = "/tmp/json_parse_testXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "{\"v\":[7]}", 9), 9);
    close(fd);
    json_source source;
    ASSERT_NE(json_source_path(&source, path), nullptr);
    json_value* value = json_parse(&source);
    EXPECT_EQ(written(value), "{\"v\":[7]}");
    json_unref(value);
    EXPECT_EQ(json_source_path(&source, "/nonexistent/x.json"), nullptr);
    EXPECT_EQ(json_source_stream(&source, nullptr), nullptr);
    ASSERT_NE(json_source_stream(&source, fopen(path, "rb")), nullptr);
    value = json_parse(&source);
    EXPECT_NE(value, nullptr);
    json_unref(value);
    unlink(path);
}

// The numbers 0 to 299 with commas come to over a thousand bytes, so reading element 299 shows
// that the parse carried on across several pieces.
TEST(JsonParse, ZipMemberSourceReadsInPieces)
{
    // A member longer than one 512-byte piece, and a second member cut short.
    std::string big = "{\"list\":[";
    for (int i = 0; i < 300; i++)
    {
        big += std::to_string(i) + (i < 299 ? "," : "");
    }
    big += "]}";
    char path[] = "/tmp/json_parse_zipXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    int error = 0;
    zip_t* archive = zip_open(path, ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    // With freep 0, libzip neither copies nor frees the buffer, so big and the literal must stay
    // alive until zip_close writes the archive.
    zip_source_t* src = zip_source_buffer(archive, big.data(), big.size(), 0);
    ASSERT_GE(zip_file_add(archive, "meta.json", src, ZIP_FL_OVERWRITE), 0);
    // The cut member holds the 8 bytes "{\"a\":[1,", so input ends right after the comma and the
    // missing value is reported at column 9.
    zip_source_t* cut = zip_source_buffer(archive, "{\"a\":[1,", 8, 0);
    ASSERT_GE(zip_file_add(archive, "cut.json", cut, ZIP_FL_OVERWRITE), 0);
    ASSERT_EQ(zip_close(archive), 0);

    // ZIP_CHECKCONS makes libzip check the archive's consistency as it opens the file written
    // above.
    archive = zip_open(path, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(archive, nullptr);
    json_source source;
    ASSERT_NE(json_source_zip(&source, zip_fopen(archive, "meta.json", 0)), nullptr);
    json_value* value = json_parse(&source);
    ASSERT_NE(value, nullptr);
    const json_value* list = json_object_get(value, "list");
    EXPECT_EQ(json_array_get(list, 299)->a.i, 299);
    json_unref(value);

    std::string log;
    ASSERT_NE(json_source_zip(&source, zip_fopen(archive, "cut.json", 0)), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(json_parse(&source), nullptr);
    log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(message_of(log), "JSON parser line 1 column 9: expected 'null', 'true', 'false', '{' or '['");
    // A null zip_file_t is refused like a null stream or a missing path.
    EXPECT_EQ(json_source_zip(&source, nullptr), nullptr);
    zip_close(archive);
    unlink(path);
}
