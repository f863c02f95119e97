// Integer hash table: chains of plain nodes; new entries go to the front of their chain.
#include "int_hash.h"

#include <stdlib.h>

// Gives the object system the record's size and the destructor that empties and frees the buckets.
const obj_class int_hash_class = {sizeof(int_hash), int_hash_destroy};

static int int_hash_setup(int_hash* hash, int_hash_key_fn key, uint32_t bucket_count, uint32_t flags)
{
    // Zero buckets become one, so the modulo in int_hash_bucket never divides by zero. calloc
    // makes every chain start empty.
    if (bucket_count == 0)
    {
        bucket_count = 1;
    }
    hash->buckets = (obj_list_node**)calloc(bucket_count, sizeof(obj_list_node*));
    if (hash->buckets == NULL)
    {
        return 0;
    }
    hash->key = key;
    hash->bucket_count = bucket_count;
    hash->flags = flags;
    return 1;
}

static int_hash* int_hash_new(int_hash_key_fn key, uint32_t bucket_count, uint32_t flags)
{
    int_hash* hash = (int_hash*)obj_create(&int_hash_class);
    if (hash == NULL)
    {
        return NULL;
    }
    if (!int_hash_setup(hash, key, bucket_count, flags))
    {
        // Releasing the new object on failure leaves nothing behind for the caller.
        obj_unref(hash);
        return NULL;
    }
    return hash;
}

int_hash* int_hash_create(int_hash_key_fn key, uint32_t bucket_count)
{
    return int_hash_new(key, bucket_count, 0);
}

int_hash* int_hash_create_weak(int_hash_key_fn key, uint32_t bucket_count)
{
    return int_hash_new(key, bucket_count, INT_HASH_WEAK);
}

int int_hash_init(int_hash* hash, int_hash_key_fn key, uint32_t bucket_count)
{
    obj_init_static(hash, &int_hash_class);
    // On allocation failure buckets stays NULL, which add, find, the removals and clear all check
    // for.
    return int_hash_setup(hash, key, bucket_count, 0);
}

int int_hash_init_weak(int_hash* hash, int_hash_key_fn key, uint32_t bucket_count)
{
    obj_init_static(hash, &int_hash_class);
    return int_hash_setup(hash, key, bucket_count, INT_HASH_WEAK);
}

int_hash* int_hash_ref(int_hash* hash)
{
    return (int_hash*)obj_ref(hash);
}

void int_hash_unref(int_hash* hash)
{
    obj_unref(hash);
}

void int_hash_clear(int_hash* hash)
{
    if (hash->buckets == NULL)
    {
        return;
    }
    for (uint32_t i = 0; i < hash->bucket_count; i++)
    {
        // Every node is freed. An owning table also releases each item, while a weak table leaves
        // them alone. The bucket array is kept for reuse.
        while (hash->buckets[i] != NULL)
        {
            obj_list_node* node = hash->buckets[i];
            hash->buckets[i] = node->next;
            void* item = node->item;
            free(node);
            if ((hash->flags & INT_HASH_WEAK) == 0)
            {
                obj_unref(item);
            }
        }
    }
}

void int_hash_destroy(void* obj)
{
    int_hash* hash = (int_hash*)obj;
    // Empties first, so an owning table releases its items before the array goes.
    int_hash_clear(hash);
    free(hash->buckets);
    hash->buckets = NULL;
    hash->bucket_count = 0;
}

static obj_list_node** int_hash_bucket(const int_hash* hash, uint32_t key)
{
    // The bucket is the key modulo the bucket count: with 10 buckets, key 23 goes to bucket 3.
    return &hash->buckets[key % hash->bucket_count];
}

int int_hash_add(int_hash* hash, void* item)
{
    if (item == NULL || hash->buckets == NULL)
    {
        return 0;
    }
    obj_list_node* node = (obj_list_node*)malloc(sizeof(obj_list_node));
    if (node == NULL)
    {
        return 0;
    }
    // The key comes from the item through the table's key function. No duplicate check is made, so
    // a second item with the same key goes in front and is the one int_hash_find returns. No
    // reference is taken here, and an owning table releases the item on removal by key or on
    // clear.
    obj_list_node** bucket = int_hash_bucket(hash, hash->key(item));
    node->item = item;
    node->next = *bucket;
    *bucket = node;
    return 1;
}

void* int_hash_find(const int_hash* hash, uint32_t key)
{
    if (hash->buckets == NULL)
    {
        return NULL;
    }
    for (obj_list_node* node = *int_hash_bucket(hash, key); node != NULL; node = node->next)
    {
        // The full key is compared, since different keys can share a bucket.
        if (hash->key(node->item) == key)
        {
            return node->item;
        }
    }
    return NULL;
}

// Unlinks every node of the chain that the predicate selects; with `release` an owning table
// releases the items.
template <typename Pred>
static int int_hash_remove_if(int_hash* hash, obj_list_node** link, int release, Pred pred)
{
    // The pointer-to-link unlinks the chain head and inner nodes the same way. The scan goes on
    // after a match, so all matching nodes go. The result is 1 when any node was removed.
    int removed = 0;
    while (*link != NULL)
    {
        obj_list_node* node = *link;
        if (!pred(node->item))
        {
            link = &node->next;
            continue;
        }
        *link = node->next;
        void* item = node->item;
        free(node);
        if (release && (hash->flags & INT_HASH_WEAK) == 0)
        {
            obj_unref(item);
        }
        removed = 1;
    }
    return removed;
}

int int_hash_remove(int_hash* hash, void* item)
{
    if (item == NULL || hash->buckets == NULL)
    {
        return 0;
    }
    // Matches by pointer identity and passes release 0, so the item is not released. The item's
    // key must be unchanged since it was added, or the wrong bucket is searched.
    return int_hash_remove_if(hash, int_hash_bucket(hash, hash->key(item)), 0,
                              [item](void* candidate) { return candidate == item; });
}

int int_hash_remove_key(int_hash* hash, uint32_t key)
{
    if (hash->buckets == NULL)
    {
        return 0;
    }
    // Removes every item with the key, releasing each one in an owning table.
    return int_hash_remove_if(hash, int_hash_bucket(hash, key), 1,
                              [hash, key](void* candidate) { return hash->key(candidate) == key; });
}
