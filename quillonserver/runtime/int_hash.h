// Integer hash table: objects placed in buckets by a key that a function reads from the object.
#ifndef QUILLON_INT_HASH_H
#define QUILLON_INT_HASH_H

#include "obj_list.h"

#define INT_HASH_WEAK 0x01u // the table borrows its items and never releases them

typedef uint32_t (*int_hash_key_fn)(const void* item);

struct int_hash
{
    obj_header header;
    int_hash_key_fn key;
    obj_list_node** buckets;
    uint32_t bucket_count;
    uint32_t flags;
};

extern const obj_class int_hash_class;

int_hash* int_hash_create(int_hash_key_fn key, uint32_t bucket_count);
int_hash* int_hash_create_weak(int_hash_key_fn key, uint32_t bucket_count);
// Initialises a table in static or embedded storage; 0 when the bucket array cannot be allocated.
int int_hash_init(int_hash* hash, int_hash_key_fn key, uint32_t bucket_count);
int int_hash_init_weak(int_hash* hash, int_hash_key_fn key, uint32_t bucket_count);
int_hash* int_hash_ref(int_hash* hash);
void int_hash_unref(int_hash* hash);
void int_hash_destroy(void* hash);
void int_hash_clear(int_hash* hash);

int int_hash_add(int_hash* hash, void* item);
void* int_hash_find(const int_hash* hash, uint32_t key);
// Unlinks every entry holding the pointer; the item is not released (the caller holds it).
int int_hash_remove(int_hash* hash, void* item);
// Unlinks every entry whose item has the key; an owning table releases those items.
int int_hash_remove_key(int_hash* hash, uint32_t key);

#endif
