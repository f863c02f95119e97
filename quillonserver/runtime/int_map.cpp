// Integer-keyed map over an owning object list of pairs.
#include "int_map.h"

// Pairs are objects of this class, so releasing the last reference to a pair runs
// int_map_pair_destroy on it.
const obj_class int_map_pair_class = {sizeof(int_map_pair), int_map_pair_destroy};

int_map* int_map_create(void)
{
    return (int_map*)obj_list_create();
}

int_map* int_map_ref(int_map* map)
{
    return (int_map*)obj_ref(map);
}

void int_map_unref(int_map* map)
{
    obj_unref(map);
}

// Releases the pair's reference on its value; the integer key needs no cleanup. This runs when a
// pair is removed or when the map itself is released.
void int_map_pair_destroy(void* obj)
{
    int_map_pair* pair = (int_map_pair*)obj;
    obj_unref(pair->value);
    pair->value = NULL;
}

int int_map_pair_compare(const void* a, const void* b)
{
    int32_t ka = ((const int_map_pair*)a)->key;
    int32_t kb = ((const int_map_pair*)b)->key;
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

// A linear scan from the head that returns the first pair with the key. It never stops early on
// the sorted order, so it also finds pairs added by int_map_set_unsorted.
int_map_pair* int_map_find_pair(int_map* map, int32_t key)
{
    for (obj_list_node* node = map->pairs.head; node != NULL; node = node->next)
    {
        int_map_pair* pair = (int_map_pair*)node->item;
        if (pair->key == key)
        {
            return pair;
        }
    }
    return NULL;
}

static int int_map_store(int_map* map, int32_t key, void* value, int sorted)
{
    int_map_pair* existing = int_map_find_pair(map, key);
    if (existing != NULL)
    {
        // The new value is put in place before the old one is released, so the pair never points
        // at a released value.
        void* old = existing->value;
        existing->value = value;
        obj_unref(old);
        return 1;
    }
    int_map_pair* pair = (int_map_pair*)obj_create(&int_map_pair_class);
    if (pair == NULL)
    {
        return 0;
    }
    pair->key = key;
    pair->value = obj_ref(value);
    // Sorted storing orders pairs by signed key through int_map_pair_compare, so -5 comes before
    // 3. Unsorted storing appends at the tail even when that breaks the order.
    int ok = sorted ? obj_list_insert_sorted(&map->pairs, pair, int_map_pair_compare)
                    : obj_list_append(&map->pairs, pair);
    if (!ok)
    {
        // Releasing the pair also drops the reference taken on the value above, so the caller's
        // own reference is unchanged when storing fails.
        obj_unref(pair);
        return 0;
    }
    return 1;
}

int int_map_set(int_map* map, int32_t key, void* value)
{
    return int_map_store(map, key, value, 1);
}

int int_map_set_unsorted(int_map* map, int32_t key, void* value)
{
    return int_map_store(map, key, value, 0);
}

void* int_map_get(int_map* map, int32_t key)
{
    int_map_pair* pair = int_map_find_pair(map, key);
    return pair != NULL ? pair->value : NULL;
}

int int_map_remove(int_map* map, int32_t key)
{
    int removed = 0;
    obj_list_iter iter;
    // The loop advances only through int_map_iter_remove or int_map_iter_next, because removing
    // releases the pair and its value. Every pair with the key is removed, and the result is 1 if
    // any was.
    for (int_map_pair* pair = int_map_iter_begin(map, &iter); pair != NULL;)
    {
        if (pair->key == key)
        {
            pair = int_map_iter_remove(&iter);
            removed = 1;
        }
        else
        {
            pair = int_map_iter_next(&iter);
        }
    }
    return removed;
}

int32_t int_map_pair_key(const int_map_pair* pair)
{
    // A NULL pair gives 0, which cannot be told apart from a stored key of 0.
    return pair != NULL ? pair->key : 0;
}

void* int_map_pair_value(const int_map_pair* pair)
{
    return pair != NULL ? pair->value : NULL;
}

int_map_pair* int_map_iter_begin(int_map* map, obj_list_iter* iter)
{
    return (int_map_pair*)obj_list_iter_begin(&map->pairs, iter);
}

int_map_pair* int_map_iter_next(obj_list_iter* iter)
{
    return (int_map_pair*)obj_list_iter_next(iter);
}

int_map_pair* int_map_iter_remove(obj_list_iter* iter)
{
    return (int_map_pair*)obj_list_iter_remove(iter);
}

void* int_map_iter_begin_value(int_map* map, obj_list_iter* iter)
{
    return int_map_pair_value(int_map_iter_begin(map, iter));
}

void* int_map_iter_next_value(obj_list_iter* iter)
{
    return int_map_pair_value(int_map_iter_next(iter));
}
