// Name-keyed map: an object list of {key, value} pairs in insertion order; keys compare with ASCII
// letters folded to lower case.
#ifndef QUILLON_NAME_MAP_H
#define QUILLON_NAME_MAP_H

#include "obj_list.h"
#include "strbuf.h"

#define NAME_MAP_PAIR_OWNS_KEY 0x01u

struct name_map_pair
{
    obj_header header;
    uint32_t flags;
    const char* key; // NUL-terminated; a malloc'd copy when NAME_MAP_PAIR_OWNS_KEY is set
    void* value;
};

struct name_map
{
    obj_list pairs; // first member: the map is an owning object list of pairs
};

extern const obj_class name_map_pair_class;

name_map* name_map_create(void);
name_map* name_map_ref(name_map* map);
void name_map_unref(name_map* map);
void name_map_pair_destroy(void* pair);

// Both take over the caller's reference to the value. An existing key (any letter case) keeps its
// pair, position and first key text. name_map_set keeps the caller's key pointer, which must outlive
// the map; name_map_set_span stores a copy. Return 1, or 0 when memory runs out.
int name_map_set(name_map* map, const char* key, void* value);
int name_map_set_span(name_map* map, const text_span* key, void* value);
void* name_map_get(name_map* map, const char* key);
void* name_map_get_span(name_map* map, const text_span* key);
name_map_pair* name_map_find_pair(name_map* map, const char* key);
name_map_pair* name_map_find_pair_span(name_map* map, const text_span* key);
int name_map_remove(name_map* map, const char* key);
int name_map_remove_span(name_map* map, const text_span* key);
const char* name_map_pair_key(const name_map_pair* pair);
void* name_map_pair_value(const name_map_pair* pair);
void name_map_pair_unref(name_map_pair* pair);

name_map_pair* name_map_iter_begin(name_map* map, obj_list_iter* iter);
name_map_pair* name_map_iter_next(obj_list_iter* iter);
name_map_pair* name_map_iter_remove(obj_list_iter* iter); // releases the pair
void* name_map_iter_begin_value(name_map* map, obj_list_iter* iter);
void* name_map_iter_next_value(obj_list_iter* iter);

#endif
