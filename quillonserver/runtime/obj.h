// Reference-counted objects: the header every shared record begins with and its class descriptor.
#ifndef QUILLON_OBJ_H
#define QUILLON_OBJ_H

#include <stddef.h>
#include <stdint.h>

// Reference count of an object in static storage or embedded in another structure.
#define OBJ_STATIC_REF INT32_MIN

struct obj_class
{
    uint32_t size;              // object size in bytes, header included
    void (*destroy)(void* obj); // releases what the object owns; never frees the object
};

struct obj_header
{
    int32_t ref_count; // 1 after creation; OBJ_STATIC_REF for static objects
    const obj_class* cls;
};

void* obj_create(const obj_class* cls);
void obj_init_static(void* storage, const obj_class* cls);
void* obj_ref(void* obj);
void obj_unref(void* obj);
void* obj_duplicate(const void* obj);
void obj_zero_body(void* obj);
int obj_is_static(const void* obj);

#endif
