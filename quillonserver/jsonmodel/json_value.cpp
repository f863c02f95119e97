// JSON value model: constructors, reference counting, containers and lookups.
#include "json.h"

#include "ipv4.h"

#include <stdlib.h>
#include <string.h>

// JSON_STATIC makes json_ref and json_unref skip these, so their count stays 0 and they are never
// freed.
static json_value json_static_true = {JSON_STATIC | JSON_TRUE, 0, {0}, {0}};
static json_value json_static_false = {JSON_STATIC | JSON_FALSE, 0, {0}, {0}};

// A NULL pointer is JSON null and reports JSON_NONE.
int json_type(const json_value* value)
{
    return value != NULL ? (int)(value->type & JSON_TYPE_MASK) : JSON_NONE;
}

static json_value* json_new(uint32_t type)
{
    // calloc zeroes both unions, so a new array or object starts with first and last NULL.
    json_value* value = (json_value*)calloc(1, sizeof(json_value));
    if (value != NULL)
    {
        value->type = type;
        value->ref_count = 1;
    }
    return value;
}

json_value* json_new_int(int32_t number)
{
    json_value* value = json_new(JSON_INT);
    if (value != NULL)
    {
        value->a.i = number;
    }
    return value;
}

json_value* json_new_unsigned(uint32_t number)
{
    json_value* value = json_new(JSON_UNSIGNED);
    if (value != NULL)
    {
        value->a.u = number;
    }
    return value;
}

json_value* json_new_decimal(uint32_t raw, uint32_t digits)
{
    json_value* value = json_new(JSON_DECIMAL);
    if (value != NULL)
    {
        value->a.u = raw;
        value->b.digits = digits;
    }
    return value;
}

// Takes over a malloc'd text; frees it when no value can be made.
static json_value* json_new_owned_string(char* text)
{
    // A failed strdup or span copy arrives here as NULL and yields NULL.
    if (text == NULL)
    {
        return NULL;
    }
    json_value* value = json_new(JSON_STRING);
    if (value == NULL)
    {
        free(text);
        return NULL;
    }
    value->a.string = text;
    return value;
}

json_value* json_new_string(const char* string)
{
    if (string == NULL)
    {
        return NULL;
    }
    return json_new_owned_string(strdup(string));
}

json_value* json_new_string_span(const text_span* span)
{
    return json_new_owned_string(span_duplicate(span));
}

json_value* json_new_hex_string(const uint8_t* bytes, int count)
{
    if (count < 0)
    {
        return NULL;
    }
    // Two hex digits per byte plus a terminator: 3 bytes take 7 chars.
    char* text = (char*)malloc((size_t)count * 2 + 1);
    if (text == NULL)
    {
        return NULL;
    }
    bytes_to_hex(text, bytes, count);
    return json_new_owned_string(text);
}

json_value* json_new_escaped_string(const uint8_t* bytes, int count)
{
    strbuf buf;
    strbuf_init(&buf);
    // ok starts false when strbuf_init could not allocate its buffer, and the loop stops at the
    // first failed append.
    int ok = buf.data != NULL;
    for (int i = 0; ok && i < count; i++)
    {
        uint8_t b = bytes[i];
        switch (b)
        {
        case 0x08:
            ok = strbuf_append(&buf, "\\b");
            break;
        case 0x09:
            ok = strbuf_append(&buf, "\\t");
            break;
        case 0x0a:
            ok = strbuf_append(&buf, "\\n");
            break;
        case 0x0c:
            ok = strbuf_append(&buf, "\\f");
            break;
        case 0x0d:
            ok = strbuf_append(&buf, "\\r");
            break;
        case '\\':
            ok = strbuf_append(&buf, "\\\\");
            break;
        default:
            // Bytes outside 0x20–0x7e without a short escape become a backslash, 'x' and two hex
            // digits: byte 0x1b gives "\x1b".
            ok = (b >= 0x20 && b <= 0x7e) ? strbuf_append_char(&buf, (char)b)
                                          : strbuf_appendf(&buf, "\\x%02hhx", b) >= 0;
            break;
        }
    }
    if (!ok)
    {
        strbuf_dispose(&buf);
        return NULL;
    }
    return json_new_owned_string(strbuf_detach(&buf));
}

json_value* json_new_ipv4_string(uint32_t address)
{
    char text[16];
    return json_new_string(ipv4_to_string(text, address));
}

json_value* json_new_vformatted(const char* format, va_list args)
{
    char* text = NULL;
    // vasprintf allocates the text, which json_new_owned_string then takes over.
    if (vasprintf(&text, format, args) < 0)
    {
        return NULL;
    }
    return json_new_owned_string(text);
}

json_value* json_new_formatted(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    json_value* value = json_new_vformatted(format, args);
    va_end(args);
    return value;
}

json_value* json_new_version_string(const version_number* version)
{
    int suffix_length = version->suffix.ptr != NULL ? version->suffix.length : 0;
    const char* suffix = version->suffix.ptr != NULL ? version->suffix.ptr : "";
    if (version->has_build)
    {
        return json_new_formatted("%d.%d.%d.%d%.*s", version->major, version->minor, version->patch,
                                  version->build, suffix_length, suffix);
    }
    return json_new_formatted("%d.%d.%d%.*s", version->major, version->minor, version->patch, suffix_length,
                              suffix);
}

json_value* json_new_int_suffix_string(int32_t number, const char* suffix)
{
    return json_new_formatted("%d%s", number, suffix != NULL ? suffix : "");
}

json_value* json_new_array(void)
{
    return json_new(JSON_ARRAY);
}

json_value* json_new_object(void)
{
    return json_new(JSON_OBJECT);
}

json_value* json_new_enum(int32_t number, const enum_entry* table)
{
    json_value* value = json_new(JSON_ENUM);
    if (value != NULL)
    {
        value->a.i = number;
        value->b.table = table;
    }
    return value;
}

json_value* json_new_mdio_address(const mdio_address* address)
{
    char text[16];
    mdio_address_format(text, address);
    return json_new_string(text);
}

json_value* json_bool(int flag)
{
    // The same static value is returned on every call; nothing is allocated, and releasing it does
    // nothing.
    return flag ? &json_static_true : &json_static_false;
}

json_value* json_bool_flags(uint32_t value, uint32_t mask)
{
    // True only when every mask bit is set: value 0x6 with mask 0x3 gives false, and mask 0 always
    // gives true.
    return json_bool((value & mask) == mask);
}

json_value* json_ref(json_value* value)
{
    if (value != NULL && (value->type & JSON_STATIC) == 0)
    {
        value->ref_count++;
    }
    return value;
}

void json_unref(json_value* value)
{
    if (value == NULL || (value->type & JSON_STATIC) != 0)
    {
        return;
    }
    // The record is freed when the last reference goes; strings free their text, and containers
    // free each node's name and node and release its value, which can in turn free nested
    // containers.
    if (--value->ref_count > 0)
    {
        return;
    }
    int type = json_type(value);
    if (type == JSON_STRING)
    {
        free(value->a.string);
    }
    else if (type == JSON_ARRAY || type == JSON_OBJECT)
    {
        json_node* node = value->a.first;
        while (node != NULL)
        {
            json_node* next = node->next;
            free(node->name);
            json_unref(node->value);
            free(node);
            node = next;
        }
    }
    free(value);
}

// Links the node in as the container's last.
static void json_container_append_node(json_value* container, json_node* node)
{
    // Keeping last lets appends run in constant time instead of walking the list.
    if (container->b.last != NULL)
    {
        container->b.last->next = node;
    }
    else
    {
        container->a.first = node;
    }
    container->b.last = node;
}

// The value is returned whether or not it was added, so callers that must know compare last, as
// json_put does.
json_value* json_array_append(json_value* array, json_value* value)
{
    if (json_type(array) != JSON_ARRAY)
    {
        return value;
    }
    json_node* node = (json_node*)calloc(1, sizeof(json_node));
    if (node == NULL)
    {
        return value;
    }
    node->value = value;
    json_container_append_node(array, node);
    return value;
}

static json_node* json_new_member(const char* name, json_value* value)
{
    json_node* node = (json_node*)calloc(1, sizeof(json_node));
    if (node == NULL)
    {
        return NULL;
    }
    // The node keeps its own copy of the name; the caller keeps theirs.
    node->name = strdup(name);
    if (node->name == NULL)
    {
        free(node);
        return NULL;
    }
    node->value = value;
    return node;
}

// Appends a member; 0 when the object is not an object, the name is NULL or memory runs out.
static int json_object_append_member(json_value* object, const char* name, json_value* value)
{
    if (json_type(object) != JSON_OBJECT || name == NULL)
    {
        return 0;
    }
    json_node* node = json_new_member(name, value);
    if (node == NULL)
    {
        return 0;
    }
    json_container_append_node(object, node);
    return 1;
}

json_value* json_object_add(json_value* object, const char* name, json_value* value)
{
    json_object_append_member(object, name, value);
    return value;
}

int json_put(json_value* container, const char* name, json_value* value)
{
    // Success is detected by last changing: every successful append sets last to the new node, and
    // every failure leaves it alone. The container must not be NULL, since it is read before any
    // type check.
    const json_node* last = container->b.last;
    if (name != NULL)
    {
        json_object_add(container, name, value);
    }
    else
    {
        json_array_append(container, value);
    }
    if (container->b.last == last)
    {
        json_unref(value);
        return 0;
    }
    return 1;
}

json_value* json_object_add_sorted(json_value* object, const char* name, json_value* value)
{
    if (json_type(object) != JSON_OBJECT || name == NULL)
    {
        return value;
    }
    json_node* node = json_new_member(name, value);
    if (node == NULL)
    {
        return value;
    }
    // Skips every name that sorts before or equal to the new one, so equal names keep insertion
    // order; adding "b" to "a","c" links it between them.
    json_node** link = &object->a.first;
    while (*link != NULL && strcmp((*link)->name, name) <= 0)
    {
        link = &(*link)->next;
    }
    node->next = *link;
    *link = node;
    // last changes only when the node went in at the tail, so later appends still attach at the
    // end.
    if (node->next == NULL)
    {
        object->b.last = node;
    }
    return value;
}

json_value* json_array_get(const json_value* array, int index)
{
    if (json_type(array) != JSON_ARRAY)
    {
        return NULL;
    }
    json_node* node = array->a.first;
    // Walks from the head, so the cost grows with the index; an index past the end yields NULL.
    for (int i = 0; node != NULL && i < index; i++)
    {
        node = node->next;
    }
    return node != NULL ? node->value : NULL;
}

json_value* json_object_get(const json_value* object, const char* name)
{
    if (json_type(object) != JSON_OBJECT || name == NULL)
    {
        return NULL;
    }
    for (json_node* node = object->a.first; node != NULL; node = node->next)
    {
        // With duplicate names the first member wins.
        if (strcmp(node->name, name) == 0)
        {
            return node->value;
        }
    }
    return NULL;
}

json_value* json_object_get_array(json_value* object, const char* name)
{
    if (json_type(object) != JSON_OBJECT || name == NULL)
    {
        return NULL;
    }
    // An existing member is returned whatever its kind, so callers must check that it is an array.
    json_value* existing = json_object_get(object, name);
    if (existing != NULL)
    {
        return existing;
    }
    json_value* array = json_new_array();
    if (array == NULL)
    {
        return NULL;
    }
    // On failure the new array is released, so the object is left unchanged.
    if (!json_object_append_member(object, name, array))
    {
        json_unref(array);
        return NULL;
    }
    return array;
}

const char* json_enum_value_name(const json_value* value)
{
    if (json_type(value) != JSON_ENUM)
    {
        return NULL;
    }
    // The text comes from the table held in the value; the value only supplies the number.
    return enum_name(value->a.i, value->b.table);
}

static bool json_path_name_char(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
           ch == '-';
}

static bool json_path_name_start(char ch)
{
    // A segment must start with a letter or digit; '_' and '-' may appear only after the first
    // character.
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
}

// The first member whose name equals the segment exactly; NULL when missing or null.
static json_value* json_path_member(json_value* value, const char* name, size_t length)
{
    if (json_type(value) != JSON_OBJECT)
    {
        return NULL;
    }
    for (json_node* node = value->a.first; node != NULL; node = node->next)
    {
        // strncmp alone would let "ab" match the segment "a"; requiring the terminator right after
        // makes the match exact.
        if (strncmp(node->name, name, length) == 0 && node->name[length] == '\0')
        {
            return node->value;
        }
    }
    return NULL;
}

json_value* json_get_path(json_value* value, const char* path)
{
    const char* p = path;
    // An empty path names the value itself.
    if (*p == '\0')
    {
        return value;
    }
    json_value* current = value;
    bool name_next = true; // the path starts with a name segment or "["
    while (*p != '\0')
    {
        if (*p == '[')
        {
            p++;
            // An index needs at least one digit, so "[]" and "[x]" give NULL.
            if (*p < '0' || *p > '9')
            {
                return NULL;
            }
            uint64_t index = 0;
            while (*p >= '0' && *p <= '9')
            {
                index = index * 10 + (uint64_t)(*p - '0');
                // Capping at INT32_MAX keeps the index inside int for json_array_get.
                if (index > INT32_MAX)
                {
                    return NULL;
                }
                p++;
            }
            // The closing bracket is required, and only an array can be indexed.
            if (*p != ']' || json_type(current) != JSON_ARRAY)
            {
                return NULL;
            }
            p++;
            current = json_array_get(current, (int)index);
        }
        else
        {
            // After the first segment a name must follow a '.': "a.b" works, "a b" gives NULL, and
            // a path starting with '.' fails the name-start check.
            if (!name_next)
            {
                if (*p != '.')
                {
                    return NULL;
                }
                p++;
            }
            if (!json_path_name_start(*p))
            {
                return NULL;
            }
            const char* start = p;
            while (json_path_name_char(*p))
            {
                p++;
            }
            current = json_path_member(current, start, (size_t)(p - start));
        }
        // A missing member, a JSON null member or an index past the end stops the walk here.
        if (current == NULL)
        {
            return NULL;
        }
        name_next = false;
    }
    return current;
}
