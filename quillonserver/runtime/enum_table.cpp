// Lookups in enumeration and integer tables.
#include "enum_table.h"

#include "util.h"

#include <stddef.h>

// Several spellings map to each truth value. enum_name(1, bool_names) gives "TRUE" because the
// first matching row wins.
const enum_entry bool_names[] = {{1, "TRUE"}, {0, "FALSE"},  {1, "ON"},      {0, "OFF"}, {1, "YES"},
                                 {0, "NO"},   {1, "ENABLE"}, {0, "DISABLE"}, {0, ""}};

static int enum_row_ends(const enum_entry* row)
{
    // A NULL name and an empty name both end a table.
    return row->name == NULL || row->name[0] == '\0';
}

const char* enum_name(int value, const enum_entry* table)
{
    // When values repeat, the earliest row is returned.
    for (const enum_entry* row = table; !enum_row_ends(row); row++)
    {
        if (row->value == value)
        {
            return row->name;
        }
    }
    return NULL;
}

const enum_entry* enum_find_by_span(const text_span* span, const enum_entry* table)
{
    for (const enum_entry* row = table; !enum_row_ends(row); row++)
    {
        if (span_equals_ignore_case(span, row->name))
        {
            return row;
        }
    }
    return NULL;
}

const enum_entry* enum_find_by_name(const char* string, const enum_entry* table)
{
    // A NULL string gives NULL without a scan.
    if (string == NULL)
    {
        return NULL;
    }
    text_span span;
    span_from_string(&span, string);
    return enum_find_by_span(&span, table);
}

const int_pair* int_table_find(int key, const int_pair* table)
{
    // A negative key ends an integer table, so stored keys must be 0 or more.
    for (const int_pair* row = table; row->key >= 0; row++)
    {
        if (row->key == key)
        {
            return row;
        }
    }
    return NULL;
}

int int_table_has_key(int key, const int_pair* table)
{
    return int_table_find(key, table) != NULL;
}

int int_table_has_value(int value, const int_pair* table)
{
    // Depends on int_table_key_of returning -1 when no row matches.
    return int_table_key_of(value, table) >= 0;
}

int int_table_lookup(int key, const int_pair* table)
{
    const int_pair* row = int_table_find(key, table);
    // An absent key and a stored 0 both return 0; int_table_has_key tells them apart.
    return row != NULL ? row->value : 0;
}

int int_table_key_of(int value, const int_pair* table)
{
    for (const int_pair* row = table; row->key >= 0; row++)
    {
        if (row->value == value)
        {
            return row->key;
        }
    }
    return -1;
}
