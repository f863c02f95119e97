// Module registry: modules by name in registration order, requiring a module at a version, and the
// version object that the core "VERSION" command answers with.
#include "module.h"

#include "log.h"
#include "parse.h"
#include "response.h"
#include "server_info.h"

const obj_class command_set_class = {sizeof(command_set), NULL};
const obj_class module_class = {sizeof(module), NULL};

// The registry starts empty. module_register adds modules in call order, and server_version_json
// lists them in that order.
name_map module_registry = {OBJ_LIST_STATIC_INIT};

// Returns 1 on success. It returns 0 when the module is NULL, has no require operation, or
// name_map_set refuses the name. A failure is only logged, so command_modules_register goes on to
// the next module.
int module_register(const char* name, module* m)
{
    if (m == NULL || m->require == NULL || !name_map_set(&module_registry, name, m))
    {
        log_error("Could not register module '%s'", name);
        return 0;
    }
    log_message("Registered module '%s' version %s", name, m->version);
    return 1;
}

void module_registry_clear(void)
{
    obj_list_clear(&module_registry.pairs);
}

// Returns the key stored in the registry rather than the caller's span, or NULL when the name is
// not registered.
const char* module_registered_name(const text_span* name)
{
    name_map_pair* pair = name_map_find_pair_span(&module_registry, name);
    return pair != NULL ? name_map_pair_key(pair) : NULL;
}

// Returns NULL for an unknown name or for a module without a require operation. Otherwise the
// module's own require operation decides.
command_set* module_require(const text_span* name, const version_number* version)
{
    module* m = (module*)name_map_get_span(&module_registry, name);
    if (m == NULL || m->require == NULL)
    {
        return NULL;
    }
    return m->require(m, version);
}

command_set* module_require_version(const module* m, const version_number* requested, command_set* set,
                                    const char* log_name)
{
    parse_cursor cursor;
    // A NULL module version is read as empty text.
    parse_init(&cursor, m->version != NULL ? m->version : "");
    version_number own;
    // The whole string must be a version with nothing after it. For example, "1.2.3" passes, while
    // "1.2.3 x" fails at parse_at_end.
    if (!parse_version(&cursor, &own) || !parse_at_end(&cursor))
    {
        log_error("module %s: unknown version number", log_name);
        return NULL;
    }
    // Example: own version 2.5.0 serves requests 2.0 through 2.5, but not 2.6 or 3.0. Patch and
    // build are not compared.
    if (own.major != requested->major || own.minor < requested->minor)
    {
        return NULL;
    }
    return set;
}

void command_modules_register(int with_debug)
{
    module_register(API_MODULE_NAME, &api_module);
    if (with_debug)
    {
        module_register(DEBUG_MODULE_NAME, &debug_module);
    }
    module_register(MULTIVIEW_MODULE_NAME, &multiview_module);
}

// Adds a value just made; a value that could not be made (NULL) or added fails.
static int server_json_put(json_value* container, const char* name, json_value* value)
{
    return value != NULL && json_put(container, name, value);
}

// If a field fails, the half-built entry is released and NULL is returned. server_json_put then
// counts that as a failure of the modules array.
static json_value* server_module_json(const char* name, const module* m)
{
    json_value* entry = json_new_object();
    if (entry == NULL)
    {
        return NULL;
    }
    if (!server_json_put(entry, "name", json_new_string(name)) ||
        !server_json_put(entry, "version", json_new_string(m->version)))
    {
        json_unref(entry);
        return NULL;
    }
    return entry;
}

json_value* server_version_json(connection* conn)
{
    (void)conn;
    json_value* result = json_new_object();
    json_value* modules = json_new_array();
    if (result == NULL || modules == NULL)
    {
        json_unref(result);
        json_unref(modules);
        return response_out_of_memory();
    }
    // ok chains the puts, so the first failure skips the rest. The loop condition also stops
    // iterating modules once ok is false.
    int ok = server_json_put(result, "server", json_new_string(SERVER_NAME));
    ok = ok && server_json_put(result, "vendor", json_new_string(SERVER_VENDOR));
    ok = ok && server_json_put(result, "version", json_new_string(SERVER_VERSION));
    obj_list_iter iter;
    for (name_map_pair* pair = name_map_iter_begin(&module_registry, &iter); ok && pair != NULL;
         pair = name_map_iter_next(&iter))
    {
        ok = server_json_put(
            modules, NULL,
            server_module_json(name_map_pair_key(pair), (const module*)name_map_pair_value(pair)));
    }
    // modules is released on its own only when the loop failed and it was never put into result.
    // After a successful put, only result is released.
    if (!ok || !server_json_put(result, "modules", modules))
    {
        if (!ok)
        {
            json_unref(modules);
        }
        json_unref(result);
        return response_out_of_memory();
    }
    return response_success(result);
}
