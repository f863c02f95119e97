// Reference-counted objects: creation, static objects, referencing and release.
#include "obj.h"

#include "log.h"

#include <stdlib.h>
#include <string.h>

// Returns a zero-filled block of cls->size bytes with a count of 1. A NULL class, or a size too
// small to hold the header, gives NULL, so every object made here has room for its header.
void* obj_create(const obj_class* cls)
{
    if (cls == NULL || cls->size < sizeof(obj_header))
    {
        return NULL;
    }
    obj_header* obj = (obj_header*)calloc(1, cls->size);
    if (obj == NULL)
    {
        log_error("Object allocation error: out of memory");
        return NULL;
    }
    obj->ref_count = 1;
    obj->cls = cls;
    return obj;
}

// The storage must hold at least cls->size bytes. The whole block is cleared, then marked static,
// so obj_ref leaves its count alone and obj_unref never frees it.
void obj_init_static(void* storage, const obj_class* cls)
{
    memset(storage, 0, cls->size);
    obj_header* obj = (obj_header*)storage;
    obj->cls = cls;
    obj->ref_count = OBJ_STATIC_REF;
}

int obj_is_static(const void* obj)
{
    return obj != NULL && ((const obj_header*)obj)->ref_count == OBJ_STATIC_REF;
}

void* obj_ref(void* obj)
{
    // Negative counts, which are the static mark, are never raised.
    if (obj != NULL && ((obj_header*)obj)->ref_count >= 0)
    {
        ((obj_header*)obj)->ref_count++;
    }
    return obj;
}

void obj_unref(void* obj)
{
    if (obj == NULL)
    {
        return;
    }
    obj_header* header = (obj_header*)obj;
    // Only counts of zero or more are lowered. For example, a count of 2 drops to 1 and returns; a
    // count of 1 drops to 0 and falls through to destroy and free.
    if (header->ref_count >= 0)
    {
        header->ref_count--;
        if (header->ref_count > 0)
        {
            return;
        }
    }
    // A static object runs its destroy step at every release but is never freed.
    if (header->cls != NULL && header->cls->destroy != NULL)
    {
        header->cls->destroy(obj);
    }
    // At this point the count is either 0 or the static mark, and only the static mark skips the
    // free.
    if (header->ref_count != OBJ_STATIC_REF)
    {
        free(obj);
    }
}

void* obj_duplicate(const void* obj)
{
    const obj_header* source = (const obj_header*)obj;
    if (source == NULL)
    {
        return NULL;
    }
    // The copy gets a fresh count of 1 and the same class. The body bytes are then copied as they
    // are, pointer fields included.
    obj_header* copy = (obj_header*)obj_create(source->cls);
    if (copy == NULL)
    {
        return NULL;
    }
    memcpy((char*)copy + sizeof(obj_header), (const char*)source + sizeof(obj_header),
           source->cls->size - sizeof(obj_header));
    return copy;
}

void obj_zero_body(void* obj)
{
    obj_header* header = (obj_header*)obj;
    // Clears everything after the header, so the count and the class stay intact.
    memset((char*)obj + sizeof(obj_header), 0, header->cls->size - sizeof(obj_header));
}
