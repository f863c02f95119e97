// Integer-keyed map: an object list of {key, value} pairs kept in ascending signed key order.
#ifndef QUILLON_INT_MAP_H
#define QUILLON_INT_MAP_H

#include "obj_list.h"

struct int_map_pair
{
    obj_header header;
    int32_t key;
    void* value;
};

struct int_map
{
    obj_list pairs; // first member: the map is an owning object list of pairs
};

extern const obj_class int_map_pair_class;

int_map* int_map_create(void);
int_map* int_map_ref(int_map* map);
void int_map_unref(int_map* map);
void int_map_pair_destroy(void* pair);
int int_map_pair_compare(const void* a, const void* b);

// An existing key: its old value is released and the map takes over the caller's reference.
// A new key: the pair takes a new reference and the caller keeps its own.
// Returns 1, or 0 when memory runs out.
int int_map_set(int_map* map, int32_t key, void* value);
// As int_map_set, but a new pair goes to the tail.
int int_map_set_unsorted(int_map* map, int32_t key, void* value);
void* int_map_get(int_map* map, int32_t key);
int_map_pair* int_map_find_pair(int_map* map, int32_t key);
int int_map_remove(int_map* map, int32_t key);
int32_t int_map_pair_key(const int_map_pair* pair);
void* int_map_pair_value(const int_map_pair* pair);

int_map_pair* int_map_iter_begin(int_map* map, obj_list_iter* iter);
int_map_pair* int_map_iter_next(obj_list_iter* iter);
int_map_pair* int_map_iter_remove(obj_list_iter* iter); // releases the pair
void* int_map_iter_begin_value(int_map* map, obj_list_iter* iter);
void* int_map_iter_next_value(obj_list_iter* iter);

#endif
