// Multicast address allocation: the configured range, the reserved addresses and the table of
// addresses handed out or seen in use, with the wait queues and locks that serialise stream requests.
#ifndef QUILLON_MULTICAST_H
#define QUILLON_MULTICAST_H

#include "connection.h"
#include "device.h"
#include "json.h"
#include "obj_list.h"

#include <stdint.h>

struct device_request;

#define MULTICAST_FREE 0
#define MULTICAST_STOPPED 1
#define MULTICAST_STREAMING 2

extern const enum_entry multicast_state_names[];

// One address of the table. Device pointers are borrowed: a record named here keeps its place in the
// device table (multicast_names_device).
struct multicast_allocation
{
    obj_header header;
    Device* owner; // the server's view: the stream the address is reserved to
    int owner_type;
    int owner_index;
    int owner_state;  // MULTICAST_*
    Device* reported; // the devices' view: the stream a transmitter last reported here
    int reported_type;
    int reported_index;
    int reported_state; // 0 none, 1 stopped, 2 running
    device_request* lock;
    obj_list* queue; // weak: device requests touching the address, in arrival order
};

extern uint32_t multicast_next_offset;

void multicast_check_config(void);
int32_t multicast_address_offset(uint32_t address);
uint32_t multicast_address_at_offset(int32_t offset);
int multicast_address_is_reserved(uint32_t address);
int multicast_address_is_allocatable(uint32_t address);
int multicast_address_is_usable(uint32_t address);
int stream_type_is_thumbnail(int type);
// Whether a receiver can join a stream on the address; the class (0-3) through *address_class.
int multicast_address_supported(uint32_t address, const device_info* info, int* address_class);

int multicast_update_from_device(Device* device, const void* entries, int count);
int multicast_reserve_for_start(int point_to_point, device_request* dr, const stream_address_entry* items,
                                int count);
void multicast_stop_stream(Device* device, int type, int index, int free_address, int point_to_point,
                           device_request* dr);
int multicast_deadlock_check(device_request* dr, const stream_address_entry* items, int count);
int multicast_request_is_first(device_request* dr, const stream_address_entry* items, int count);
int multicast_allocate(device_request* dr, stream_address_entry* items, int count);
int multicast_lock(device_request* dr, const stream_address_entry* items, int count);
void multicast_request_finished(device_request* dr);
void multicast_stream_address(Device* device, int type, int index, uint32_t* address, uint8_t* state);
// Whether an entry names the device, as owner or reporter, or holds one of its device requests.
int multicast_names_device(const Device* device);
json_value* multicast_json_allocations(connection* conn);

// The entry of an address, or NULL.
multicast_allocation* multicast_find(uint32_t address);
// Empties the table and rewinds the cursor (tests).
void multicast_table_clear(void);

#endif
