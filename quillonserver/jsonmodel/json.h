// JSON value model: counted records of nine kinds, objects keeping their members in insertion order,
// and the writer in compact or indented "human" form. JSON null is a NULL pointer.
#ifndef QUILLON_JSON_H
#define QUILLON_JSON_H

#include "enum_table.h"
#include "strbuf.h"
#include "util.h"
#include "version_number.h"

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#define JSON_NONE 0
#define JSON_INT 1
#define JSON_UNSIGNED 2
#define JSON_DECIMAL 3
#define JSON_STRING 4
#define JSON_TRUE 5
#define JSON_FALSE 6
#define JSON_ARRAY 7
#define JSON_OBJECT 8
#define JSON_ENUM 9

#define JSON_TYPE_MASK 0xffu
#define JSON_STATIC 0x8000u // never counted or freed

struct json_node;

struct json_value
{
    uint32_t type; // low byte: the kind; JSON_STATIC for static values
    int32_t ref_count;
    union
    {
        int32_t i;
        uint32_t u;
        char* string;
        json_node* first;
    } a;
    union
    {
        uint32_t digits;
        json_node* last;
        const enum_entry* table;
    } b;
};

// Member or element of a container; `name` is the object's own copy, NULL in arrays.
struct json_node
{
    json_node* next;
    char* name;
    json_value* value;
};

// Constructors: a new value with one reference, or NULL when memory runs out.
json_value* json_new_int(int32_t value);
json_value* json_new_unsigned(uint32_t value);
json_value* json_new_decimal(uint32_t raw, uint32_t digits);
json_value* json_new_string(const char* string);
json_value* json_new_string_span(const text_span* span);
json_value* json_new_hex_string(const uint8_t* bytes, int count);
json_value* json_new_escaped_string(const uint8_t* bytes, int count);
json_value* json_new_ipv4_string(uint32_t address);
json_value* json_new_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
json_value* json_new_vformatted(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
json_value* json_new_version_string(const version_number* version);
json_value* json_new_int_suffix_string(int32_t value, const char* suffix);
json_value* json_new_array(void);
json_value* json_new_object(void);
json_value* json_new_enum(int32_t value, const enum_entry* table);
json_value* json_new_mdio_address(const mdio_address* address);
// The static true or false.
json_value* json_bool(int flag);
json_value* json_bool_flags(uint32_t value, uint32_t mask);

json_value* json_ref(json_value* value);
void json_unref(json_value* value);

// Containers take over the caller's reference; on failure the value stays with the caller.
json_value* json_array_append(json_value* array, json_value* value);
json_value* json_object_add(json_value* object, const char* name, json_value* value);
json_value* json_object_add_sorted(json_value* object, const char* name, json_value* value);
// Adds a member (name given) or an element (name NULL; a NULL value is JSON null); a value that
// cannot be added is released. 1 when it was added, else 0.
int json_put(json_value* container, const char* name, json_value* value);
// Lookups add no reference.
json_value* json_array_get(const json_value* array, int index);
json_value* json_object_get(const json_value* object, const char* name);
json_value* json_object_get_array(json_value* object, const char* name);
const char* json_enum_value_name(const json_value* value);
// "name", "name.member", "list[1]", "a[0].b"; NULL when any step is missing.
json_value* json_get_path(json_value* value, const char* path);

int json_type(const json_value* value);

// Writes the JSON text, indented when `human` is set; writes no line end.
void json_write(FILE* out, const json_value* value, int human);
void json_write_string(FILE* out, const char* text);

#endif
