// Response envelope, dispatch over required command sets with the held-answer rules, the version rule
// of modules, and response generators with their request IDs.
#include "connection.h"
#include "module.h"
#include "response.h"
#include "written.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>
#include <vector>

namespace
{
// Writes and releases a response.
std::string take(json_value* response)
{
    // Writes the response and then drops the caller's reference, so each expected string is
    // compared against text alone.
    std::string text = written(response);
    json_unref(response);
    return text;
}

// Test command sets answering with a scripted reason (-1: SUCCESS) and recording their calls.
std::vector<int> g_calls;
// Answer per set, indexed by the set's keyword value: a negative entry means success with the
// index as result; any other entry is the error reason returned.
int g_answers[3];

json_value* scripted_handler(const command_set* set, connection* conn, int keyword, const char* args)
{
    (void)conn;
    (void)keyword;
    // Each set's first keyword carries its own index (0, 1 or 2), so one handler serves all three
    // sets.
    int index = (int)(set->keywords[0].value);
    g_calls.push_back(index);
    int reason = g_answers[index];
    if (reason < 0)
    {
        return response_success(json_new_int(index));
    }
    // The error message ends with the args string, which dispatch passes as "x".
    return response_errorf(reason, "set %d %s", index, args);
}

// Each keyword table ends with an entry whose name is empty.
const enum_entry set0_words[] = {{0, "GO"}, {0, ""}};
const enum_entry set1_words[] = {{1, "GO"}, {1, "ONLY1"}, {0, ""}};
// Set 2 spells its keyword in lowercase, yet a dispatch of "Go" still reaches it, so keyword
// matching ignores case.
const enum_entry set2_words[] = {{2, "go"}, {0, ""}};
command_set g_sets[3] = {{{OBJ_STATIC_REF, &command_set_class}, set0_words, scripted_handler},
                         {{OBJ_STATIC_REF, &command_set_class}, set1_words, scripted_handler},
                         {{OBJ_STATIC_REF, &command_set_class}, set2_words, scripted_handler}};

class Dispatch : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_conn = connection_create(0, -1, nullptr, nullptr);
        ASSERT_NE(m_conn, nullptr);
        // The three sets are registered under names s0 to s2, and the rows below see them tried in
        // the order 0, 1, 2.
        name_map_set(m_conn->commands, "s0", &g_sets[0]);
        name_map_set(m_conn->commands, "s1", &g_sets[1]);
        name_map_set(m_conn->commands, "s2", &g_sets[2]);
        g_calls.clear();
    }
    // m_conn is never freed by the fixture itself; it is left to connection_list_clear.
    void TearDown() override { connection_list_clear(); }

    std::string dispatch(const char* word)
    {
        text_span span;
        span_from_string(&span, word);
        return take(command_dispatch(m_conn, &span, "x"));
    }

    connection* m_conn = nullptr;
};

// Builds the expected error envelope, with a null request ID and a null result.
std::string error_text(const char* reason, const std::string& message)
{
    return "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"" +
           std::string(reason) + "\",\"message\":\"" + message + "\"}}";
}
} // namespace

TEST(Response, EnvelopesHaveFourMembersInOrder)
{
    // Every envelope has the same four members, in the same order: status, request_id, result,
    // error.
    EXPECT_EQ(take(response_success(nullptr)),
              "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":null,\"error\":null}");
    EXPECT_EQ(take(response_success_with_id(json_new_int(5), 12)),
              "{\"status\":\"SUCCESS\",\"request_id\":12,\"result\":5,\"error\":null}");
    EXPECT_EQ(take(response_processing(7)),
              "{\"status\":\"PROCESSING\",\"request_id\":7,\"result\":null,\"error\":null}");
    EXPECT_EQ(take(response_notification(json_new_object())),
              "{\"status\":\"NOTIFICATION\",\"request_id\":null,\"result\":{},\"error\":null}");
    EXPECT_EQ(take(response_invalid_command()), error_text("INVALID_COMMAND", "Invalid command"));
    EXPECT_EQ(take(response_not_implemented()), error_text("NOT_IMPLEMENTED", "Not implemented"));
    EXPECT_EQ(take(response_internal_error()), error_text("INTERNAL_ERROR", "Internal error"));
    // The formatter honours %.*s: a precision of 3 on "abcdef" gives 'abc'.
    EXPECT_EQ(
        take(response_errorf(API_ERROR_RESOURCE_NOT_FOUND, "No multiview layout named '%.*s'", 3, "abcdef")),
        error_text("RESOURCE_NOT_FOUND", "No multiview layout named 'abc'"));
    EXPECT_EQ(take(response_error(API_ERROR_MULTIVIEW_LAYOUT_STATE, "a \"b\"")),
              error_text("MULTIVIEW_LAYOUT_STATE", "a \\\"b\\\""));
}

TEST(Response, OutOfMemoryIsOneStaticValue)
{
    // An out-of-memory error ignores its message and returns the one static value. Two unrefs
    // leave it usable, as the writes and reason check after them show.
    json_value* first = response_error(API_ERROR_OUT_OF_MEMORY, "whatever");
    EXPECT_EQ(first, response_out_of_memory());
    EXPECT_EQ(written(first), error_text("OUT_OF_MEMORY", "Out of memory"));
    json_unref(first);
    json_unref(first);
    EXPECT_EQ(written(response_out_of_memory()), error_text("OUT_OF_MEMORY", "Out of memory"));
    EXPECT_EQ(response_error_reason(first), API_ERROR_OUT_OF_MEMORY);
}

TEST(Response, Inspectors)
{
    json_value* processing = response_processing(44);
    EXPECT_EQ(response_status(processing), RESPONSE_PROCESSING);
    EXPECT_TRUE(response_is_processing(processing));
    EXPECT_EQ(response_request_id(processing), 44);
    // A non-error response reports reason -1, an error without an ID reports request ID 0, and an
    // object that is not an envelope reports status -1.
    EXPECT_EQ(response_error_reason(processing), -1);
    json_unref(processing);
    json_value* error = response_error(API_ERROR_VERSION, "Incompatible version");
    EXPECT_TRUE(response_is_error(error));
    EXPECT_EQ(response_error_reason(error), API_ERROR_VERSION);
    EXPECT_EQ(response_request_id(error), 0);
    json_unref(error);
    json_value* other = json_new_object();
    EXPECT_EQ(response_status(other), -1);
    json_unref(other);
}

TEST_F(Dispatch, HeldAnswerRules)
{
    const int kSuccess = -1;
    struct Row
    {
        int answers[3];
        std::string expected;
        std::vector<int> calls;
    } rows[] = {
        {{API_ERROR_INVALID_COMMAND, kSuccess, kSuccess},
         "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":1,\"error\":null}",
         {0, 1}},
        {{API_ERROR_NOT_IMPLEMENTED, API_ERROR_INVALID_COMMAND, API_ERROR_INVALID_COMMAND},
         error_text("NOT_IMPLEMENTED", "set 0 x"),
         {0, 1, 2}},
        {{API_ERROR_INVALID_COMMAND, API_ERROR_ILLEGAL_ARGUMENT, API_ERROR_INVALID_COMMAND},
         error_text("ILLEGAL_ARGUMENT", "set 1 x"),
         {0, 1, 2}},
        {{API_ERROR_ILLEGAL_ARGUMENT, API_ERROR_ILLEGAL_ARGUMENT, API_ERROR_NOT_IMPLEMENTED},
         error_text("ILLEGAL_ARGUMENT", "set 1 x"),
         {0, 1, 2}},
        {{API_ERROR_INVALID_STATE, kSuccess, kSuccess}, error_text("INVALID_STATE", "set 0 x"), {0}},
        {{API_ERROR_ILLEGAL_ARGUMENT, API_ERROR_VERSION, kSuccess}, error_text("VERSION", "set 1 x"), {0, 1}},
    };
    for (const Row& row : rows)
    {
        // The answers are copied into the globals the handler reads, and the call record is reset,
        // before each row is dispatched.
        for (int i = 0; i < 3; i++)
        {
            g_answers[i] = row.answers[i];
        }
        g_calls.clear();
        EXPECT_EQ(dispatch("Go"), row.expected);
        EXPECT_EQ(g_calls, row.calls);
    }
}

TEST_F(Dispatch, WordsNoSetKnowsAreInvalidCommands)
{
    g_answers[1] = -1;
    // "ONLY1" exists only in set 1, so only that set answers. "goo" and "g" show that whole words
    // are matched, with no prefix matching.
    EXPECT_EQ(dispatch("only1"), "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":1,\"error\":null}");
    EXPECT_EQ(dispatch("goo"), error_text("INVALID_COMMAND", "Invalid command"));
    EXPECT_EQ(dispatch("g"), error_text("INVALID_COMMAND", "Invalid command"));
    name_map_unref(m_conn->commands);
    // Once the command map is replaced by an empty one, every word is an invalid command.
    m_conn->commands = name_map_create();
    EXPECT_EQ(dispatch("go"), error_text("INVALID_COMMAND", "Invalid command"));
}

TEST(ModuleVersion, SameMajorAndAtLeastTheRequestedMinor)
{
    command_set set = {{OBJ_STATIC_REF, &command_set_class}, set0_words, scripted_handler};
    module m = {{OBJ_STATIC_REF, &module_class}, "2.18.0.0", nullptr};
    struct Row
    {
        int major, minor, patch;
        bool served;
    } rows[] = {{2, 0, 0, true}, {2, 18, 99, true}, {2, 19, 0, false}, {3, 0, 0, false}, {1, 18, 0, false}};
    for (const Row& row : rows)
    {
        version_number v = {row.major, row.minor, row.patch, 0, 0, {nullptr, 0}};
        EXPECT_EQ(module_require_version(&m, &v, &set, "test") == &set, row.served)
            << row.major << "." << row.minor;
    }
    module broken = {{OBJ_STATIC_REF, &module_class}, "2.x", nullptr};
    version_number v = {2, 0, 0, 0, 0, {nullptr, 0}};
    testing::internal::CaptureStderr();
    // A module whose version string does not parse serves nothing and logs the module name given
    // in the call.
    EXPECT_EQ(module_require_version(&broken, &v, &set, "quillon_api"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("module quillon_api: unknown version number"),
              std::string::npos);
}

TEST(ModuleRegistry, RegistrationOrderAndLookup)
{
    module_registry_clear();
    // Lookup ignores case and returns the registered lowercase name. The version JSON lists
    // modules in registration order, each with its version.
    command_modules_register(1);
    text_span name;
    span_from_string(&name, "QUILLON_Debug");
    EXPECT_STREQ(module_registered_name(&name), "quillon_debug");
    json_value* version = server_version_json(nullptr);
    EXPECT_NE(written(version).find("\"modules\":[{\"name\":\"quillon_api\",\"version\":\"2.18.0.0\"},"
                                    "{\"name\":\"quillon_debug\",\"version\":\"2.4.0\"},"
                                    "{\"name\":\"multiview\",\"version\":\"1.1.0\"}]"),
              std::string::npos);
    json_unref(version);
    module nothing = {{OBJ_STATIC_REF, &module_class}, "1.0.0", nullptr};
    testing::internal::CaptureStderr();
    // This module is refused, with a return of 0 and a message on stderr.
    EXPECT_EQ(module_register("nothing", &nothing), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not register module 'nothing'"),
              std::string::npos);
    // After clearing, lookups for previously registered names return nullptr.
    module_registry_clear();
    span_from_string(&name, "multiview");
    EXPECT_EQ(module_registered_name(&name), nullptr);
}

namespace
{
// The generator must stay the first member, so that test_result can cast the generator pointer
// back to the whole request.
struct test_request
{
    response_generator generator;
    int next_status;
};

// Reports whatever status the test has scripted. Only a success status gets a result ("done");
// every other status returns nullptr.
json_value* test_result(response_generator* generator)
{
    test_request* request = reinterpret_cast<test_request*>(generator);
    generator->status = (uint32_t)request->next_status;
    return request->next_status == RESPONSE_SUCCESS ? json_new_string("done") : nullptr;
}
} // namespace

TEST(ResponseGenerator, RequestIdsAndOwnership)
{
    connection* mine = connection_create(0, -1, nullptr, nullptr);
    connection* other = connection_create(0, -1, nullptr, nullptr);
    test_request a = {};
    test_request b = {};
    response_generator_init(&a.generator, test_result, mine);
    response_generator_init(&b.generator, test_result, other);
    // The zero initialiser leaves next_status at 0. The expected SUCCESS with "done" shows this is
    // the success status. Before registration the request ID writes as null.
    EXPECT_EQ(take(response_generator_response(&a.generator)),
              "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":\"done\",\"error\":null}");
    ASSERT_TRUE(response_generator_register(&a.generator));
    ASSERT_TRUE(response_generator_register(&b.generator));
    // Registration hands out consecutive request IDs, in the order generators register.
    EXPECT_EQ(b.generator.request_id, a.generator.request_id + 1);
    int id = a.generator.request_id;

    a.next_status = RESPONSE_PROCESSING;
    EXPECT_EQ(take(response_for_request_id(mine, id)),
              "{\"status\":\"PROCESSING\",\"request_id\":" + std::to_string(id) +
                  ",\"result\":null,\"error\":null}");
    a.next_status = RESPONSE_SUCCESS;
    EXPECT_EQ(take(response_for_request_id(mine, id)),
              "{\"status\":\"SUCCESS\",\"request_id\":" + std::to_string(id) +
                  ",\"result\":\"done\",\"error\":null}");
    // IDs are looked up per connection: another connection's ID and an ID never issued both give
    // ILLEGAL_ARGUMENT.
    EXPECT_EQ(take(response_for_request_id(other, id)), error_text("ILLEGAL_ARGUMENT", "No such request ID"));
    EXPECT_EQ(take(response_for_request_id(mine, 99999)),
              error_text("ILLEGAL_ARGUMENT", "No such request ID"));

    testing::internal::CaptureStderr();
    a.next_status = RESPONSE_ERROR;
    // A generator may not report an error status; that case becomes an internal error.
    EXPECT_EQ(take(response_for_request_id(mine, id)),
              error_text("INTERNAL_ERROR",
                         "Response generator cannot be used to generate error response (internal "
                         "error)"));
    test_request unset = {};
    response_generator_init(&unset.generator, test_result, nullptr);
    unset.next_status = RESPONSE_PROCESSING;
    EXPECT_EQ(take(response_generator_response(&unset.generator)),
              error_text("INTERNAL_ERROR", "Request ID not set (internal error)"));
    // Status 9 stands for a value outside the known statuses. Only the "Request ID not set"
    // message is checked in the captured stderr.
    unset.next_status = 9;
    EXPECT_EQ(take(response_generator_response(&unset.generator)),
              error_text("INTERNAL_ERROR", "Unknown response status (internal error)"));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Request ID not set (internal error)"), std::string::npos);

    response_generator_cleanup(&a.generator);
    response_generator_cleanup(&b.generator);
    response_generator_cleanup(&unset.generator);
    // After cleanup the generator's ID is no longer found. connection_list_clear then releases
    // both connections.
    EXPECT_EQ(take(response_for_request_id(mine, id)), error_text("ILLEGAL_ARGUMENT", "No such request ID"));
    connection_list_clear();
}
