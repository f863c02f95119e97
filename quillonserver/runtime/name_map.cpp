// Name-keyed map over an owning object list of pairs, in insertion order.
#include "name_map.h"

#include "util.h"

#include <stdlib.h>

// Releasing the last reference to a pair runs name_map_pair_destroy on it.
const obj_class name_map_pair_class = {sizeof(name_map_pair), name_map_pair_destroy};

name_map* name_map_create(void)
{
    return (name_map*)obj_list_create();
}

name_map* name_map_ref(name_map* map)
{
    return (name_map*)obj_ref(map);
}

void name_map_unref(name_map* map)
{
    obj_unref(map);
}

void name_map_pair_destroy(void* obj)
{
    name_map_pair* pair = (name_map_pair*)obj;
    obj_unref(pair->value);
    pair->value = NULL;
    if (pair->flags & NAME_MAP_PAIR_OWNS_KEY)
    {
        // Only keys copied from a span are owned by the pair. Keys given to name_map_set point at
        // the caller's text, which must stay valid while the pair exists.
        free((void*)pair->key);
    }
    pair->key = NULL;
    pair->flags = 0;
}

name_map_pair* name_map_find_pair_span(name_map* map, const text_span* key)
{
    // Returns the first pair whose key matches through span_equals_ignore_case; the scan is linear
    // and in insertion order.
    for (obj_list_node* node = map->pairs.head; node != NULL; node = node->next)
    {
        name_map_pair* pair = (name_map_pair*)node->item;
        if (span_equals_ignore_case(key, pair->key))
        {
            return pair;
        }
    }
    return NULL;
}

name_map_pair* name_map_find_pair(name_map* map, const char* key)
{
    text_span span;
    span_from_string(&span, key);
    return name_map_find_pair_span(map, &span);
}

static int name_map_store(name_map* map, const text_span* key, const char* key_text, void* value)
{
    name_map_pair* existing = name_map_find_pair_span(map, key);
    // An existing key keeps its first stored text, and only its value is replaced.
    if (existing != NULL)
    {
        void* old = existing->value;
        // As in int_map, the map takes over the caller's reference here and releases its old
        // value.
        existing->value = value;
        obj_unref(old);
        return 1;
    }
    name_map_pair* pair = (name_map_pair*)obj_create(&name_map_pair_class);
    if (pair == NULL)
    {
        return 0;
    }
    if (key_text != NULL)
    {
        // The key is borrowed: NAME_MAP_PAIR_OWNS_KEY stays clear, so name_map_pair_destroy will
        // not free it.
        pair->key = key_text;
    }
    else
    {
        // A span need not be terminated, so its text is copied into a string the pair owns.
        char* copy = span_duplicate(key);
        if (copy == NULL)
        {
            // At this point the pair has no key and no value, so releasing it touches no caller
            // data.
            obj_unref(pair);
            return 0;
        }
        pair->key = copy;
        pair->flags |= NAME_MAP_PAIR_OWNS_KEY;
    }
    if (!obj_list_append(&map->pairs, pair))
    {
        // The value stays with the caller.
        pair->value = NULL;
        obj_unref(pair);
        return 0;
    }
    // The value is set only after the append succeeds, and without obj_ref, so a new pair also
    // takes over the caller's reference.
    pair->value = value;
    return 1;
}

int name_map_set(name_map* map, const char* key, void* value)
{
    if (key == NULL)
    {
        // A NULL key is refused with 0, and the caller keeps its value.
        return 0;
    }
    text_span span;
    span_from_string(&span, key);
    return name_map_store(map, &span, key, value);
}

int name_map_set_span(name_map* map, const text_span* key, void* value)
{
    // A span with a NULL pointer or a negative length is refused; the map is unchanged and the
    // value stays with the caller.
    if (key->ptr == NULL || key->length < 0)
    {
        return 0;
    }
    return name_map_store(map, key, NULL, value);
}

void* name_map_get_span(name_map* map, const text_span* key)
{
    return name_map_pair_value(name_map_find_pair_span(map, key));
}

void* name_map_get(name_map* map, const char* key)
{
    return name_map_pair_value(name_map_find_pair(map, key));
}

int name_map_remove_span(name_map* map, const text_span* key)
{
    int removed = 0;
    obj_list_iter iter;
    // Removes every pair that matches the key, advancing through name_map_iter_remove, which
    // releases the pair and hands back the next one. Returns 1 if any pair was removed.
    for (name_map_pair* pair = name_map_iter_begin(map, &iter); pair != NULL;)
    {
        if (span_equals_ignore_case(key, pair->key))
        {
            pair = name_map_iter_remove(&iter);
            removed = 1;
        }
        else
        {
            pair = name_map_iter_next(&iter);
        }
    }
    return removed;
}

int name_map_remove(name_map* map, const char* key)
{
    text_span span;
    span_from_string(&span, key);
    return name_map_remove_span(map, &span);
}

const char* name_map_pair_key(const name_map_pair* pair)
{
    // A NULL pair gives NULL, which name_map_get and the value iterators rely on for a missed key
    // or the end of the list.
    return pair != NULL ? pair->key : NULL;
}

void* name_map_pair_value(const name_map_pair* pair)
{
    return pair != NULL ? pair->value : NULL;
}

void name_map_pair_unref(name_map_pair* pair)
{
    obj_unref(pair);
}

name_map_pair* name_map_iter_begin(name_map* map, obj_list_iter* iter)
{
    return (name_map_pair*)obj_list_iter_begin(&map->pairs, iter);
}

name_map_pair* name_map_iter_next(obj_list_iter* iter)
{
    return (name_map_pair*)obj_list_iter_next(iter);
}

name_map_pair* name_map_iter_remove(obj_list_iter* iter)
{
    return (name_map_pair*)obj_list_iter_remove(iter);
}

// Returns NULL when the map is empty, as it does at the end of the list.
void* name_map_iter_begin_value(name_map* map, obj_list_iter* iter)
{
    return name_map_pair_value(name_map_iter_begin(map, iter));
}

void* name_map_iter_next_value(obj_list_iter* iter)
{
    return name_map_pair_value(name_map_iter_next(iter));
}
