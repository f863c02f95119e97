// The JSON response envelope of every command answer and notification ({status, request_id, result,
// error}), its error reasons, and the response generators through which requests and events answer.
#ifndef QUILLON_RESPONSE_H
#define QUILLON_RESPONSE_H

#include "enum_table.h"
#include "int_hash.h"
#include "json.h"

struct connection;

#define RESPONSE_SUCCESS 0
#define RESPONSE_ERROR 1
#define RESPONSE_PROCESSING 2
#define RESPONSE_NOTIFICATION 3

// api_error
#define API_ERROR_INVALID_COMMAND 0
#define API_ERROR_NOT_IMPLEMENTED 1
#define API_ERROR_ILLEGAL_ARGUMENT 2
#define API_ERROR_INTERNAL_ERROR 3
#define API_ERROR_INVALID_STATE 4
#define API_ERROR_IO_ERROR 5
#define API_ERROR_VERSION 6
#define API_ERROR_UNSUPPORTED_FEATURE 7
#define API_ERROR_OUT_OF_MEMORY 8
#define API_ERROR_MULTIVIEW_LAYOUT_STATE 9
#define API_ERROR_RESOURCE_NOT_FOUND 10

extern const enum_entry response_status_names[];
extern const enum_entry api_error_names[];

// Constructors: a new value the caller releases (the out-of-memory response is static). They take
// over the reference to the result they are given.
json_value* response_success(json_value* result);
json_value* response_success_with_id(json_value* result, int id);
json_value* response_processing(int id);
json_value* response_notification(json_value* events);
json_value* response_error(int reason, const char* message);
json_value* response_errorf(int reason, const char* format, ...) __attribute__((format(printf, 2, 3)));
json_value* response_internal_error(void);
json_value* response_invalid_command(void);
json_value* response_not_implemented(void);
json_value* response_out_of_memory(void);

// Inspectors.
int response_status(const json_value* response); // -1 when missing
int response_request_id(const json_value* response);
int response_is_error(const json_value* response);
int response_is_processing(const json_value* response);
int response_error_reason(const json_value* response); // -1 unless ERROR

struct response_generator;
typedef json_value* (*response_result_fn)(response_generator* generator);

// The leading part of request and event objects.
struct response_generator
{
    obj_header header;
    uint32_t status; // RESPONSE_SUCCESS or RESPONSE_PROCESSING
    int request_id;  // 0 while unset
    response_result_fn result;
    connection* conn; // counted; may be NULL
};

// Registered generators by request ID; borrows them.
extern int_hash request_id_table;

void response_generator_init(response_generator* generator, response_result_fn result, connection* conn);
// Gives the generator the next request ID when it has none and enters it in the table; 0 on failure.
int response_generator_register(response_generator* generator);
void response_generator_cleanup(response_generator* generator);
json_value* response_generator_response(response_generator* generator);
json_value* response_for_request_id(connection* conn, int id);

#endif
