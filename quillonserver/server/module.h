// Command modules: command sets (keyword table and handler), module records (version and require
// operation), the module registry, the command loop over a connection's input and the dispatch of
// one command word over the connection's required command sets.
#ifndef QUILLON_MODULE_H
#define QUILLON_MODULE_H

#include "enum_table.h"
#include "json.h"
#include "name_map.h"
#include "version_number.h"

struct connection;
struct command_set;
struct module;

// Answers one command: the connection, the id of the matched keyword and the text after the word
// and its blanks (ending at CR, LF or NUL). Returns a response (Part of the envelope in response.h).
typedef json_value* (*command_handler)(const command_set* set, connection* conn, int keyword,
                                       const char* args);
// The module's command set when it serves the requested version, else NULL.
typedef command_set* (*module_require_fn)(const module* m, const version_number* requested);

struct command_set
{
    obj_header header;          // static
    const enum_entry* keywords; // {id, name} rows ended by {0, ""}; matched without case
    command_handler handler;
};

struct module
{
    obj_header header; // static
    const char* version;
    module_require_fn require;
};

extern const obj_class command_set_class;
extern const obj_class module_class;

// Module name to module, in registration order.
extern name_map module_registry;

// The core set every client starts with, registered on each connection under CORE_SET_NAME.
#define CORE_SET_NAME "(core)"
extern command_set core_command_set;
extern module api_module;
extern module debug_module;
extern module multiview_module;

#define API_MODULE_NAME "quillon_api"
#define DEBUG_MODULE_NAME "quillon_debug"
#define MULTIVIEW_MODULE_NAME "multiview"

// Registry.
int module_register(const char* name, module* m);
const char* module_registered_name(const text_span* name);
command_set* module_require(const text_span* name, const version_number* version);
// Registers the API module, the debug module when `with_debug` is set, then the multiview module.
void command_modules_register(int with_debug);
// Empties the registry (tests).
void module_registry_clear(void);
// The SUCCESS response of the core "VERSION" command.
json_value* server_version_json(connection* conn);

// The version rule shared by the modules' require operations: same major, module minor at least the
// requested one. `log_name` names the module in the log line of an unparsable own version.
command_set* module_require_version(const module* m, const version_number* requested, command_set* set,
                                    const char* log_name);

// Command loop and dispatch.
void command_process_input(connection* conn);
json_value* command_dispatch(connection* conn, const text_span* word, const char* args);

// The "MODE" command shared by the modules: a mode name of the table, an optional boolean, the end of
// the line; the matching bit of `bits` (indexed by the table's ids) is set or cleared.
json_value* command_mode(connection* conn, const char* args, const enum_entry* names, const uint32_t* bits);

#endif
