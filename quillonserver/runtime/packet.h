// Byte-holding objects: one received UDP datagram (`packet`) and a plain owned block (`byte_buffer`).
#ifndef QUILLON_PACKET_H
#define QUILLON_PACKET_H

#include "obj.h"

#define PACKET_DEFAULT_PEER_PORT 6969

struct packet
{
    obj_header header;
    uint8_t* data; // owned copy of the datagram
    int32_t length;
    uint32_t source_address; // IPv4, network byte order
    uint16_t peer_port;      // host order
    uint16_t local_port;     // port of the connection that received it
};

struct byte_buffer
{
    obj_header header;
    uint8_t* data; // owned block
    int32_t size;
};

extern const obj_class packet_class;
extern const obj_class byte_buffer_class;

// A copy of the bytes, or zeroed bytes for NULL; NULL when memory runs out.
packet* packet_create(const void* bytes, int32_t length);
packet* packet_ref(packet* p);
void packet_unref(packet* p);
void packet_destroy(void* p);

// An uninitialised block of the size.
byte_buffer* byte_buffer_create(int32_t size);
byte_buffer* byte_buffer_ref(byte_buffer* b);
void byte_buffer_unref(byte_buffer* b);
void byte_buffer_destroy(void* b);

#endif
