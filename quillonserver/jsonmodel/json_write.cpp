// JSON writer: one token at a time straight to the output stream, compact or indented ("human")
// with CR LF line breaks and three spaces per level.
#include "json.h"

#include "log.h"

// Declared ahead because json_write_container and json_write_value call each other for nested
// arrays and objects.
static void json_write_value(FILE* out, const json_value* value, int human, int depth);

void json_write_string(FILE* out, const char* text)
{
    // A NULL text is written as the JSON literal null, not as an empty string. JSON_ENUM reaches
    // this case when enum_name finds no row for the value.
    if (text == NULL)
    {
        log_debug("Generating JSON output with null string or unknown enum value");
        fputs("null", out);
        return;
    }
    fputc('"', out);
    for (const unsigned char* p = (const unsigned char*)text; *p != '\0'; p++)
    {
        // The quote and the backslash lie inside the printable range, so they must be tested first
        // or they would be copied without their escaping backslash.
        if (*p == '"' || *p == '\\')
        {
            fputc('\\', out);
            fputc(*p, out);
        }
        else if (*p >= 0x20 && *p <= 0x7e)
        {
            fputc(*p, out);
        }
        else if (*p < 0x20)
        {
            fprintf(out, "\\u00%02hhx", *p);
        }
        // bytes 0x7f-0xff are dropped
    }
    fputc('"', out);
}

// raw is a fixed-point value holding `digits` decimal places. For raw 12345 with digits 2, scale
// is 100 and the output is "123.45". For raw 5 with digits 3, the output is "0.005" because the
// fraction is zero-padded to `digits` places.
static void json_write_decimal(FILE* out, uint32_t raw, uint32_t digits)
{
    if (digits == 0)
    {
        fprintf(out, "%d", (int32_t)raw);
        return;
    }
    if (digits > 9)
    {
        digits = 9; // callers keep 1-9; more would not fit 32 bits
    }
    uint32_t scale = 1;
    for (uint32_t i = 0; i < digits; i++)
    {
        scale *= 10;
    }
    fprintf(out, "%d", (int)(raw / scale));
    fprintf(out, ".%0*d", (int)digits, (int)(raw % scale));
}

// Each indent starts a new line with CR LF, then adds three spaces per level: depth 2 gives six
// spaces.
static void json_write_indent(FILE* out, int depth)
{
    fputs("\r\n", out);
    fprintf(out, "%*s", 3 * depth, "");
}

static void json_write_container(FILE* out, const json_value* value, int human, int depth)
{
    int is_object = json_type(value) == JSON_OBJECT;
    fputc(is_object ? '{' : '[', out);
    const json_node* node = value->a.first;
    // An empty container prints "{}" or "[]" with no line break inside, even in human mode.
    if (node != NULL)
    {
        for (; node != NULL; node = node->next)
        {
            if (human)
            {
                json_write_indent(out, depth + 1);
            }
            if (is_object)
            {
                // In human mode a space goes on each side of the colon; compact mode writes none.
                fprintf(out, human ? "\"%s\" : " : "\"%s\":", node->name);
            }
            json_write_value(out, node->value, human, depth + 1);
            // The comma goes only between members, so the last member has none.
            if (node->next != NULL)
            {
                fputc(',', out);
            }
        }
        // The closing bracket goes on its own line at the parent's depth, one level left of the
        // members.
        if (human)
        {
            json_write_indent(out, depth);
        }
    }
    fputc(is_object ? '}' : ']', out);
}

static void json_write_value(FILE* out, const json_value* value, int human, int depth)
{
    // A value of any type not listed below is written as null.
    switch (json_type(value))
    {
    case JSON_INT:
        fprintf(out, "%d", value->a.i);
        break;
    case JSON_UNSIGNED:
        fprintf(out, "%u", value->a.u);
        break;
    case JSON_DECIMAL:
        json_write_decimal(out, value->a.u, value->b.digits);
        break;
    case JSON_STRING:
        json_write_string(out, value->a.string);
        break;
    case JSON_TRUE:
        fputs("true", out);
        break;
    case JSON_FALSE:
        fputs("false", out);
        break;
    case JSON_ARRAY:
    case JSON_OBJECT:
        json_write_container(out, value, human, depth);
        break;
    case JSON_ENUM:
        json_write_string(out, enum_name(value->a.i, value->b.table));
        break;
    default:
        fputs("null", out);
        break;
    }
}

// Output starts at depth 0 and ends without a line break.
void json_write(FILE* out, const json_value* value, int human)
{
    json_write_value(out, value, human, 0);
}
