// Response envelope constructors and inspectors, the static out-of-memory response, and the response
// generators with their request-ID table.
#include "response.h"

#include "connection.h"
#include "log.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

const enum_entry response_status_names[] = {
    {0, "SUCCESS"}, {1, "ERROR"}, {2, "PROCESSING"}, {3, "NOTIFICATION"}, {0, ""}};

const enum_entry api_error_names[] = {{0, "INVALID_COMMAND"},
                                      {1, "NOT_IMPLEMENTED"},
                                      {2, "ILLEGAL_ARGUMENT"},
                                      {3, "INTERNAL_ERROR"},
                                      {4, "INVALID_STATE"},
                                      {5, "IO_ERROR"},
                                      {6, "VERSION"},
                                      {7, "UNSUPPORTED_FEATURE"},
                                      {8, "OUT_OF_MEMORY"},
                                      {9, "MULTIVIEW_LAYOUT_STATE"},
                                      {10, "RESOURCE_NOT_FOUND"},
                                      {0, ""}};

// The out-of-memory response lives in static storage so that it can be answered without allocating.
static json_value oom_status, oom_reason, oom_message, oom_error, oom_response;
// Backing nodes of the static response: two members for the error object and four for the
// envelope.
static json_node oom_error_nodes[2];
static json_node oom_nodes[4];

static void response_static_member(json_node* node, const char* name, json_value* value, json_node* next)
{
    node->name = (char*)name;
    node->value = value;
    node->next = next;
}

static void response_static_enum(json_value* value, int number, const enum_entry* table)
{
    value->type = JSON_STATIC | JSON_ENUM;
    value->a.i = number;
    value->b.table = table;
}

json_value* response_out_of_memory(void)
{
    // A nonzero type marks the static response as already built; type is assigned last, at the end
    // of this function, for that reason.
    if (oom_response.type != 0)
    {
        return &oom_response;
    }
    response_static_enum(&oom_status, RESPONSE_ERROR, response_status_names);
    response_static_enum(&oom_reason, API_ERROR_OUT_OF_MEMORY, api_error_names);
    oom_message.type = JSON_STATIC | JSON_STRING;
    oom_message.a.string = (char*)"Out of memory";
    response_static_member(&oom_error_nodes[0], "reason", &oom_reason, &oom_error_nodes[1]);
    response_static_member(&oom_error_nodes[1], "message", &oom_message, NULL);
    oom_error.type = JSON_STATIC | JSON_OBJECT;
    oom_error.a.first = &oom_error_nodes[0];
    oom_error.b.last = &oom_error_nodes[1];
    response_static_member(&oom_nodes[0], "status", &oom_status, &oom_nodes[1]);
    // The request_id and result members carry no value in the static response.
    response_static_member(&oom_nodes[1], "request_id", NULL, &oom_nodes[2]);
    response_static_member(&oom_nodes[2], "result", NULL, &oom_nodes[3]);
    response_static_member(&oom_nodes[3], "error", &oom_error, NULL);
    oom_response.a.first = &oom_nodes[0];
    oom_response.b.last = &oom_nodes[3];
    oom_response.type = JSON_STATIC | JSON_OBJECT;
    return &oom_response;
}

// Adds a member; a value that could not be added is released here.
static int response_add(json_value* object, const char* name, json_value* value, int required)
{
    // A required value that is NULL counts as a failed allocation, so the member is not added.
    if (required && value == NULL)
    {
        return 0;
    }
    return json_put(object, name, value);
}

static json_value* response_build(int status, json_value* request_id, json_value* result, json_value* error)
{
    // When the envelope itself cannot be allocated, the references this function took over are
    // still dropped before the static response is returned.
    json_value* response = json_new_object();
    if (response == NULL)
    {
        json_unref(request_id);
        json_unref(result);
        json_unref(error);
        return response_out_of_memory();
    }
    int ok = response_add(response, "status", json_new_enum(status, response_status_names), 1);
    // Writing "call && ok" instead of "ok && call" makes every response_add run even after an
    // earlier failure, so each value passed in is still handed to json_put.
    ok = response_add(response, "request_id", request_id, 0) && ok;
    ok = response_add(response, "result", result, 0) && ok;
    ok = response_add(response, "error", error, 0) && ok;
    if (!ok)
    {
        json_unref(response);
        // If any member failed, the partial envelope is dropped as a whole and the static
        // out-of-memory response stands in for it.
        return response_out_of_memory();
    }
    return response;
}

json_value* response_success(json_value* result)
{
    return response_build(RESPONSE_SUCCESS, NULL, result, NULL);
}

json_value* response_success_with_id(json_value* result, int id)
{
    // The caller has handed over result, so it is released here if the ID value cannot be
    // allocated.
    json_value* id_value = json_new_int(id);
    if (id_value == NULL)
    {
        json_unref(result);
        return response_out_of_memory();
    }
    return response_build(RESPONSE_SUCCESS, id_value, result, NULL);
}

json_value* response_processing(int id)
{
    json_value* id_value = json_new_int(id);
    if (id_value == NULL)
    {
        return response_out_of_memory();
    }
    return response_build(RESPONSE_PROCESSING, id_value, NULL, NULL);
}

json_value* response_notification(json_value* events)
{
    return response_build(RESPONSE_NOTIFICATION, NULL, events, NULL);
}

json_value* response_error(int reason, const char* message)
{
    // An out-of-memory error is always answered with the static response, which allocates nothing.
    if (reason == API_ERROR_OUT_OF_MEMORY)
    {
        return response_out_of_memory();
    }
    json_value* error = json_new_object();
    if (error == NULL)
    {
        return response_out_of_memory();
    }
    int ok = response_add(error, "reason", json_new_enum(reason, api_error_names), 1);
    // Here ok is evaluated first, so once the reason has failed the message string is never
    // created.
    ok = ok && response_add(error, "message", json_new_string(message != NULL ? message : ""), 1);
    if (!ok)
    {
        json_unref(error);
        return response_out_of_memory();
    }
    return response_build(RESPONSE_ERROR, NULL, NULL, error);
}

json_value* response_errorf(int reason, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* message = NULL;
    // vasprintf returns a negative length when it cannot allocate the text; in that case there is
    // no message to free.
    int length = vasprintf(&message, format, args);
    va_end(args);
    if (length < 0)
    {
        return response_out_of_memory();
    }
    json_value* response = response_error(reason, message);
    // The formatted text is freed once response_error has returned.
    free(message);
    return response;
}

json_value* response_internal_error(void)
{
    return response_error(API_ERROR_INTERNAL_ERROR, "Internal error");
}

json_value* response_invalid_command(void)
{
    return response_error(API_ERROR_INVALID_COMMAND, "Invalid command");
}

json_value* response_not_implemented(void)
{
    return response_error(API_ERROR_NOT_IMPLEMENTED, "Not implemented");
}

int response_status(const json_value* response)
{
    // This returns -1 when status is missing or is not an enum.
    const json_value* status = json_object_get(response, "status");
    if (json_type(status) != JSON_ENUM)
    {
        return -1;
    }
    return status->a.i;
}

int response_request_id(const json_value* response)
{
    const json_value* id = json_object_get(response, "request_id");
    // This returns 0 when request_id is missing or is not an integer, the same value a generator
    // has while its ID is unset.
    return json_type(id) == JSON_INT ? id->a.i : 0;
}

int response_is_error(const json_value* response)
{
    return response_status(response) == RESPONSE_ERROR;
}

int response_is_processing(const json_value* response)
{
    return response_status(response) == RESPONSE_PROCESSING;
}

int response_error_reason(const json_value* response)
{
    if (!response_is_error(response))
    {
        return -1;
    }
    const json_value* error = json_object_get(response, "error");
    const json_value* reason = json_object_get(error, "reason");
    // This returns -1 for a non-error response or when the error object has no enum reason.
    return json_type(reason) == JSON_ENUM ? reason->a.i : -1;
}

// ---- Response generators ----------------------------------------------------------------------------

#define REQUEST_ID_BUCKETS 65536u

// A weak hash keyed on request_id; it is created on first use by request_id_table_ready.
int_hash request_id_table;
// IDs are counted from 1, which keeps 0 free to mean "unset".
static int request_id_next = 1;

static uint32_t response_generator_key(const void* item)
{
    return (uint32_t)((const response_generator*)item)->request_id;
}

static int request_id_table_ready(void)
{
    // Non-NULL buckets show that the table has already been initialised.
    if (request_id_table.buckets != NULL)
    {
        return 1;
    }
    return int_hash_init_weak(&request_id_table, response_generator_key, REQUEST_ID_BUCKETS);
}

void response_generator_init(response_generator* generator, response_result_fn result, connection* conn)
{
    generator->status = RESPONSE_SUCCESS;
    generator->request_id = 0;
    generator->result = result;
    generator->conn = connection_ref(conn);
}

int response_generator_register(response_generator* generator)
{
    if (!request_id_table_ready())
    {
        return 0;
    }
    // A positive ID the generator already holds is kept; only an unset or negative ID takes the
    // next number.
    if (generator->request_id <= 0)
    {
        generator->request_id = request_id_next++;
    }
    return int_hash_add(&request_id_table, generator);
}

void response_generator_cleanup(response_generator* generator)
{
    // The table is touched only if it has been created, because a generator that was never
    // registered may be cleaned up before any registration.
    if (request_id_table.buckets != NULL)
    {
        int_hash_remove(&request_id_table, generator);
    }
    // Drops the connection reference taken in response_generator_init.
    connection_unref(generator->conn);
    generator->conn = NULL;
}

static json_value* response_generator_internal_error(const char* text)
{
    log_error("%s", text);
    return response_error(API_ERROR_INTERNAL_ERROR, text);
}

json_value* response_generator_response(response_generator* generator)
{
    // The result callback runs before the status is checked, so statuses other than SUCCESS
    // release what it produced.
    json_value* result = generator->result != NULL ? generator->result(generator) : NULL;
    switch (generator->status)
    {
    case RESPONSE_SUCCESS:
        // An ID of 1 or more is echoed in the success response; otherwise the response has no
        // request_id.
        return generator->request_id >= 1 ? response_success_with_id(result, generator->request_id)
                                          : response_success(result);
    case RESPONSE_PROCESSING:
        json_unref(result);
        if (generator->request_id > 0)
        {
            return response_processing(generator->request_id);
        }
        return response_generator_internal_error("Request ID not set (internal error)");
    case RESPONSE_ERROR:
        json_unref(result);
        return response_generator_internal_error(
            "Response generator cannot be used to generate error response (internal error)");
    default:
        json_unref(result);
        return response_generator_internal_error("Unknown response status (internal error)");
    }
}

json_value* response_for_request_id(connection* conn, int id)
{
    response_generator* generator = NULL;
    if (id > 0 && request_id_table.buckets != NULL)
    {
        generator = (response_generator*)int_hash_find(&request_id_table, (uint32_t)id);
    }
    // A generator without a connection answers any caller; otherwise only the connection it
    // belongs to may look up its ID.
    if (generator == NULL || (generator->conn != NULL && generator->conn != conn))
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "No such request ID");
    }
    return response_generator_response(generator);
}
