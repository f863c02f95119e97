// Datagram and byte-block objects.
#include "packet.h"

#include <stdlib.h>
#include <string.h>

// Each destroy step frees only the data block; obj_unref frees the object itself.
const obj_class packet_class = {sizeof(packet), packet_destroy};
const obj_class byte_buffer_class = {sizeof(byte_buffer), byte_buffer_destroy};

packet* packet_create(const void* bytes, int32_t length)
{
    // A negative length is refused before anything is allocated.
    if (length < 0)
    {
        return NULL;
    }
    packet* p = (packet*)obj_create(&packet_class);
    if (p == NULL)
    {
        return NULL;
    }
    // A zero length still allocates one byte, so data is non-NULL after success. calloc provides
    // the zeroed bytes used when bytes is NULL.
    p->data = (uint8_t*)calloc(1, length > 0 ? (size_t)length : 1);
    if (p->data == NULL)
    {
        // Releasing the half-built packet runs packet_destroy, and its free of a NULL data pointer
        // does nothing.
        obj_unref(p);
        return NULL;
    }
    if (bytes != NULL && length > 0)
    {
        memcpy(p->data, bytes, (size_t)length);
    }
    p->length = length;
    // source_address and local_port stay zero from obj_create until the receiver fills them in.
    p->peer_port = PACKET_DEFAULT_PEER_PORT;
    return p;
}

packet* packet_ref(packet* p)
{
    return (packet*)obj_ref(p);
}

void packet_unref(packet* p)
{
    obj_unref(p);
}

void packet_destroy(void* obj)
{
    packet* p = (packet*)obj;
    free(p->data);
    p->data = NULL;
}

byte_buffer* byte_buffer_create(int32_t size)
{
    if (size < 0)
    {
        return NULL;
    }
    byte_buffer* b = (byte_buffer*)obj_create(&byte_buffer_class);
    if (b == NULL)
    {
        return NULL;
    }
    // The block is left uninitialised; a size of 0 still allocates one byte.
    b->data = (uint8_t*)malloc(size > 0 ? (size_t)size : 1);
    if (b->data == NULL)
    {
        obj_unref(b);
        return NULL;
    }
    // size is set only after the block exists, so a failed create never leaves a size without
    // storage.
    b->size = size;
    return b;
}

byte_buffer* byte_buffer_ref(byte_buffer* b)
{
    return (byte_buffer*)obj_ref(b);
}

void byte_buffer_unref(byte_buffer* b)
{
    obj_unref(b);
}

void byte_buffer_destroy(void* obj)
{
    byte_buffer* b = (byte_buffer*)obj;
    free(b->data);
    // Leaving data NULL makes a second destroy on the same object free nothing.
    b->data = NULL;
}
