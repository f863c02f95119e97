// {value, name} enumeration tables (ended by a row with an empty name) and {key, value} integer
// tables (ended by a negative key): the program's keywords, JSON enumerations and small lookups.
#ifndef QUILLON_ENUM_TABLE_H
#define QUILLON_ENUM_TABLE_H

#include "strbuf.h"

struct enum_entry
{
    int value;
    const char* name;
};

struct int_pair
{
    int key;
    int value;
};

// Name of the first row with the value; NULL when none.
const char* enum_name(int value, const enum_entry* table);
// Row whose name equals the text over its whole length, ASCII letters without case; NULL when none.
const enum_entry* enum_find_by_name(const char* string, const enum_entry* table);
const enum_entry* enum_find_by_span(const text_span* span, const enum_entry* table);

int int_table_has_key(int key, const int_pair* table);
int int_table_has_value(int value, const int_pair* table);
int int_table_lookup(int key, const int_pair* table);   // 0 when absent
int int_table_key_of(int value, const int_pair* table); // -1 when absent
const int_pair* int_table_find(int key, const int_pair* table);

// The boolean words of configuration values and command arguments.
extern const enum_entry bool_names[];

#endif
