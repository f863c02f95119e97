// Multicast address allocation: configuration check, address classes, the allocation table driven by
// device reports and by the stream start and stop requests, and the LIST MULTICAST answer.
#include "multicast.h"

#include "config.h"
#include "device_info.h"
#include "device_operations.h"
#include "int_map.h"
#include "ipv4.h"
#include "log.h"
#include "parse.h"
#include "request.h"
#include "response.h"

#include <string.h>

// Names used for the "state" field of the LIST MULTICAST answer; the {0, ""} entry ends the table.
const enum_entry multicast_state_names[] = {
    {MULTICAST_FREE, "FREE"}, {MULTICAST_STOPPED, "STOPPED"}, {MULTICAST_STREAMING, "STREAMING"}, {0, ""}};

// Cursor of the next fresh offset tried by multicast_allocate. It only ever grows;
// multicast_table_clear alone sets it back to 0.
uint32_t multicast_next_offset = 0;

static void allocation_destroy(void* obj)
{
    multicast_allocation* a = (multicast_allocation*)obj;
    if (a->queue != NULL)
    {
        obj_list_unref(a->queue);
        a->queue = NULL;
    }
}

static const obj_class multicast_allocation_class = {(uint32_t)sizeof(multicast_allocation),
                                                     allocation_destroy};

// Allocation entries keyed by offset from config_multicast_range_start. The table stays NULL until
// entry_create first needs it, so every reader checks it for NULL.
static int_map* table;

static int_map* allocation_table(void)
{
    if (table == NULL)
    {
        table = int_map_create();
    }
    return table;
}

void multicast_table_clear(void)
{
    if (table != NULL)
    {
        int_map_unref(table);
        table = NULL;
    }
    multicast_next_offset = 0;
}

// Configuration.

static const char* const option_names[4] = {"multicast_range_start", "multicast_range_end",
                                            "multicast_all_tx", "multicast_all_rx"};

static void fatal_all_options(void)
{
    log_fatal("Parameters '%s', '%s', '%s' and '%s' must all be specified in the configuration file",
              option_names[0], option_names[1], option_names[2], option_names[3]);
}

void multicast_check_config(void)
{
    uint32_t* values[4] = {&config_multicast_range_start, &config_multicast_range_end,
                           &config_multicast_all_tx, &config_multicast_all_rx};
    if (config_multicast_range_start == 0)
    {
        if (config_multicast_range_end != 0 || config_multicast_all_tx != 0 || config_multicast_all_rx != 0)
        {
            fatal_all_options();
        }
        config_multicast_range_start = ipv4_make(224, 1, 1, 1);
        config_multicast_range_end = ipv4_make(224, 1, 3, 255);
        config_multicast_all_tx = ipv4_make(224, 1, 1, 253);
        config_multicast_all_rx = ipv4_make(224, 1, 1, 254);
    }
    else
    {
        if (config_multicast_range_end == 0 || config_multicast_all_tx == 0 || config_multicast_all_rx == 0)
        {
            fatal_all_options();
        }
        for (int i = 0; i < 4; i++)
        {
            uint32_t a = *values[i];
            // Each configured address must be multicast and outside both the local and the
            // internetwork control blocks.
            if (!ipv4_is_multicast(a) || ipv4_is_local_control_block(a) ||
                ipv4_is_internetwork_control_block(a))
            {
                log_fatal("Configuration parameter '%s' must be in range %s to %s", option_names[i],
                          "224.0.2.0", "239.255.255.255");
            }
        }
        if (ipv4_less(config_multicast_range_end, config_multicast_range_start))
        {
            log_fatal("Configuration parameter '%s' must not be greater than '%s' (empty range)",
                      option_names[0], option_names[1]);
        }
        if (config_multicast_all_tx == config_multicast_all_rx)
        {
            log_fatal("Configuration parameters '%s' and '%s' must not be the same", option_names[2],
                      option_names[3]);
        }
        // multicast_address_is_reserved always reserves both default addresses, so neither option
        // may take the other option's default.
        if (config_multicast_all_tx == ipv4_make(224, 1, 1, 254))
        {
            log_fatal(
                "Configuration parameter '%s' cannot be %s because this address is reserved for backward "
                "compatibility",
                option_names[2], "224.1.1.254");
        }
        if (config_multicast_all_rx == ipv4_make(224, 1, 1, 253))
        {
            log_fatal(
                "Configuration parameter '%s' cannot be %s because this address is reserved for backward "
                "compatibility",
                option_names[3], "224.1.1.253");
        }
    }
    // Sixteen bytes hold the longest dotted quad plus its terminator.
    char a[16], b[16];
    log_verbose("Using address range %s to %s for multicast IP address allocations",
                ipv4_to_string(a, config_multicast_range_start),
                ipv4_to_string(b, config_multicast_range_end));
    log_verbose("All TX and all RX reserved multicast IP addresses are %s and %s",
                ipv4_to_string(a, config_multicast_all_tx), ipv4_to_string(b, config_multicast_all_rx));
}

// Address classes.

int multicast_address_is_reserved(uint32_t address)
{
    // Reserved whatever the range is: both default addresses, the two configured ones, and
    // 225.225.225.225.
    return address == ipv4_make(224, 1, 1, 253) || address == ipv4_make(224, 1, 1, 254) ||
           address == config_multicast_all_tx || address == config_multicast_all_rx ||
           address == ipv4_make(225, 225, 225, 225);
}

int multicast_address_is_allocatable(uint32_t address)
{
    // Only allocatable addresses get table entries; any other address has no offset.
    return !multicast_address_is_reserved(address) &&
           ipv4_in_range(address, config_multicast_range_start, config_multicast_range_end);
}

int multicast_address_is_usable(uint32_t address)
{
    // Usable is wider than allocatable: a device may stream on any unreserved multicast address
    // outside the control blocks, even outside the configured range.
    return !multicast_address_is_reserved(address) && ipv4_is_multicast(address) &&
           !ipv4_is_local_control_block(address) && !ipv4_is_internetwork_control_block(address);
}

int stream_type_is_thumbnail(int type)
{
    return type == STREAM_TYPE_THUMBNAIL;
}

int32_t multicast_address_offset(uint32_t address)
{
    if (!multicast_address_is_allocatable(address))
    {
        return -1;
    }
    return ipv4_distance(config_multicast_range_start, address);
}

uint32_t multicast_address_at_offset(int32_t offset)
{
    if (offset < 0)
    {
        return 0;
    }
    uint32_t address = ipv4_add(config_multicast_range_start, offset);
    // Returns 0 for a wrapped address whose distance no longer equals the offset, for one past the
    // range end, and for a reserved address; 0 means no address.
    if (ipv4_distance(config_multicast_range_start, address) != offset ||
        ipv4_less(config_multicast_range_end, address) || multicast_address_is_reserved(address))
    {
        return 0;
    }
    return address;
}

int multicast_address_supported(uint32_t address, const device_info* info, int* address_class)
{
    int cls;
    if (multicast_address_is_reserved(address) || !ipv4_is_multicast(address) ||
        ipv4_is_local_control_block(address) || ipv4_is_internetwork_control_block(address))
    {
        cls = 0;
    }
    else if (ipv4_in_range(address, ipv4_make(224, 1, 1, 1), ipv4_make(224, 1, 1, 252)))
    {
        cls = 1;
    }
    else if (ipv4_in_range(address, ipv4_make(224, 1, 1, 1), ipv4_make(224, 1, 3, 255)))
    {
        cls = 2;
    }
    else
    {
        cls = 3;
    }
    // The class is stored even when info is NULL, in which case the result is 0.
    if (address_class != NULL)
    {
        *address_class = cls;
    }
    if (cls == 0 || info == NULL)
    {
        return 0;
    }
    if (cls == 1)
    {
        return 1;
    }
    return cls == 2 ? device_info_supports_extended_multicast_range(info)
                    : device_info_supports_any_multicast_address(info);
}

// The table.

multicast_allocation* multicast_find(uint32_t address)
{
    // Looks an entry up without ever creating one; returns NULL for addresses outside the range or
    // when no table exists yet.
    int32_t offset = multicast_address_offset(address);
    if (offset < 0 || table == NULL)
    {
        return NULL;
    }
    return (multicast_allocation*)int_map_get(table, offset);
}

// The entry of an allocatable address, created empty when missing; NULL when memory runs out.
static multicast_allocation* entry_create(int32_t offset)
{
    int_map* map = allocation_table();
    if (map == NULL)
    {
        return NULL;
    }
    // An existing entry is returned as is, so multicast_reserve_for_start can call this on the
    // same offset again.
    multicast_allocation* a = (multicast_allocation*)int_map_get(map, offset);
    if (a != NULL)
    {
        return a;
    }
    a = (multicast_allocation*)obj_create(&multicast_allocation_class);
    if (a == NULL)
    {
        return NULL;
    }
    a->queue = obj_list_create_weak();
    if (a->queue == NULL || !int_map_set(map, offset, a))
    {
        obj_unref(a);
        return NULL;
    }
    obj_unref(a); // the map holds it
    return a;
}

static uint32_t entry_address(const int_map_pair* pair)
{
    // Keys are offsets, so the address is rebuilt from the range start.
    return ipv4_add(config_multicast_range_start, int_map_pair_key(pair));
}

static int owner_is(const multicast_allocation* a, const Device* device, int type, int index)
{
    return a->owner == device && a->owner_type == type && a->owner_index == index;
}

static int reported_is(const multicast_allocation* a, const Device* device, int type, int index)
{
    return a->reported == device && a->reported_type == type && a->reported_index == index;
}

static void owner_clear(multicast_allocation* a)
{
    a->owner = NULL;
    a->owner_type = 0;
    a->owner_index = 0;
    a->owner_state = MULTICAST_FREE;
}

// The owner is who holds the address now, and reported is what the device last said. The owner is
// copied from reported whenever no request is queued on the entry.
static void owner_from_reported(multicast_allocation* a)
{
    if (a->reported == NULL)
    {
        owner_clear(a);
        return;
    }
    a->owner = a->reported;
    a->owner_type = a->reported_type;
    a->owner_index = a->reported_index;
    // A reported state of 2 (set from a nonzero device state) means streaming; anything else means
    // stopped.
    a->owner_state = a->reported_state == 2 ? MULTICAST_STREAMING : MULTICAST_STOPPED;
}

static void reported_clear(multicast_allocation* a)
{
    a->reported = NULL;
    a->reported_type = 0;
    a->reported_index = 0;
    a->reported_state = 0;
}

static int queue_contains(const multicast_allocation* a, const device_request* dr)
{
    for (obj_list_node* n = a->queue->head; n != NULL; n = n->next)
    {
        if (n->item == dr)
        {
            return 1;
        }
    }
    return 0;
}

static void queue_append(multicast_allocation* a, device_request* dr)
{
    // Each request is queued at most once per entry. If memory runs out, the failure is only
    // logged and the request goes on unqueued.
    if (!queue_contains(a, dr) && !obj_list_append(a->queue, dr))
    {
        log_error("cannot queue a request on a multicast IP address because of memory allocation error");
    }
}

static char* id_of(const Device* device, char* buffer)
{
    return device_id_text(device, buffer);
}

int multicast_update_from_device(Device* device, const void* entries, int count)
{
    const stream_address_entry* items = (const stream_address_entry*)entries;
    char id[13], other_id[13], text[16];
    int result = 1;
    obj_list_iter it;
    // Streams that moved leave their old address.
    for (int i = 0; i < count && table != NULL; i++)
    {
        for (int_map_pair* p = int_map_iter_begin(table, &it); p != NULL; p = int_map_iter_next(&it))
        {
            multicast_allocation* a = (multicast_allocation*)int_map_pair_value(p);
            if (entry_address(p) != items[i].address && reported_is(a, device, items[i].type, items[i].index))
            {
                reported_clear(a);
                if (obj_list_is_empty(a->queue))
                {
                    owner_clear(a);
                }
            }
        }
    }
    for (int i = 0; i < count; i++)
    {
        const stream_address_entry* item = &items[i];
        // Entries with state 6 are only logged; their address is not recorded, and the result
        // becomes 0 while the other entries are still processed.
        if (item->state == 6)
        {
            log_warning("multicast IP address conflict on address %s reported by device %s",
                        ipv4_to_string(text, item->address), id_of(device, id));
            result = 0;
            continue;
        }
        // An address of 0, or a thumbnail on a non-multicast address, is skipped without error.
        if (item->address == 0 || (stream_type_is_thumbnail(item->type) && !ipv4_is_multicast(item->address)))
        {
            continue;
        }
        if (!multicast_address_is_usable(item->address))
        {
            log_warning("device %s trying to use invalid multicast IP address %s - stream stopped",
                        id_of(device, id), ipv4_to_string(text, item->address));
            result = 0;
            continue;
        }
        // A usable address outside the configured range has no offset and is not tracked.
        int32_t offset = multicast_address_offset(item->address);
        if (offset < 0)
        {
            continue;
        }
        multicast_allocation* a = table != NULL ? (multicast_allocation*)int_map_get(table, offset) : NULL;
        // An address reported by another stream can be taken over only from an inactive device or
        // from a point-to-point device with settings. Otherwise it stays with the earlier reporter
        // and the result is 0.
        if (a != NULL && a->reported != NULL && !reported_is(a, device, item->type, item->index))
        {
            const device_info* other = &a->reported->info;
            if (!device_info_is_active(other))
            {
                log_warning("device %s is stealing multicast IP address reservation for address %s from "
                            "disconnected device %s",
                            id_of(device, id), ipv4_to_string(text, item->address),
                            id_of(a->reported, other_id));
            }
            else if (device_info_is_point_to_point(other) && device_info_has_settings(other))
            {
                log_warning("device %s is stealing multicast IP address reservation for address %s from "
                            "point-to-point device %s",
                            id_of(device, id), ipv4_to_string(text, item->address),
                            id_of(a->reported, other_id));
            }
            else
            {
                log_warning("multicast IP address conflict on address %s detected for device %s",
                            ipv4_to_string(text, item->address), id_of(device, id));
                result = 0;
                continue;
            }
        }
        if (a == NULL)
        {
            a = entry_create(offset);
            if (a == NULL)
            {
                log_error("cannot mark multicast IP address %s as in use by device %s because of memory "
                          "allocation error",
                          ipv4_to_string(text, item->address), id_of(device, id));
                result = 0;
                continue;
            }
        }
        a->reported = device;
        a->reported_type = item->type;
        a->reported_index = item->index;
        // Any nonzero device state counts as streaming (2); zero counts as stopped (1).
        a->reported_state = item->state != 0 ? 2 : 1;
        // While requests are queued, the owner stays as they set it; multicast_request_finished
        // recomputes it from reported when the last request leaves.
        if (obj_list_is_empty(a->queue))
        {
            owner_from_reported(a);
        }
    }
    return result;
}

static int request_has_test_multicast(const device_request* dr)
{
    const connection* conn = dr->parent != NULL ? dr->parent->generator.conn : NULL;
    return conn != NULL && (conn->flags & CONNECTION_TEST_MULTICAST) != 0;
}

int multicast_reserve_for_start(int point_to_point, device_request* dr, const stream_address_entry* items,
                                int count)
{
    Device* device = dr->device;
    // First pass: create entries and check for conflicts. No queue or owner changes, so a refusal
    // leaves ownership as it was, though entries created before it remain.
    for (int i = 0; i < count; i++)
    {
        int32_t offset = multicast_address_offset(items[i].address);
        if (offset < 0)
        {
            continue;
        }
        multicast_allocation* a = entry_create(offset);
        if (a == NULL)
        {
            return 0;
        }
        // Point-to-point streams skip the conflict check and never take ownership, but they are
        // still queued in the second pass.
        if (!point_to_point && a->owner_state != MULTICAST_FREE &&
            !owner_is(a, device, items[i].type, items[i].index))
        {
            // The test_multicast connection flag turns the conflict into a warning instead of a
            // refusal.
            if (!request_has_test_multicast(dr))
            {
                return 0;
            }
            log_warning("Allowing stream start despite multicast IP address conflict because of mode "
                        "test_multicast");
        }
    }
    obj_list_iter it;
    for (int i = 0; i < count; i++)
    {
        int32_t offset = multicast_address_offset(items[i].address);
        if (offset < 0)
        {
            continue;
        }
        // The first pass created this entry, so the table exists and the lookup finds it.
        multicast_allocation* a = (multicast_allocation*)int_map_get(table, offset);
        queue_append(a, dr);
        if (!point_to_point)
        {
            a->owner = device;
            a->owner_type = items[i].type;
            a->owner_index = items[i].index;
            a->owner_state = MULTICAST_STREAMING;
        }
        // Entries that the same stream owned elsewhere are queued as well and, unless
        // point-to-point, cleared. For example, a stream moving from A to B leaves B owned and
        // streaming and A free, with both held until the request finishes.
        for (int_map_pair* p = int_map_iter_begin(table, &it); p != NULL; p = int_map_iter_next(&it))
        {
            multicast_allocation* other = (multicast_allocation*)int_map_pair_value(p);
            if (other == a || !owner_is(other, device, items[i].type, items[i].index))
            {
                continue;
            }
            queue_append(other, dr);
            if (!point_to_point)
            {
                owner_clear(other);
            }
        }
    }
    return 1;
}

void multicast_stop_stream(Device* device, int type, int index, int free_address, int point_to_point,
                           device_request* dr)
{
    if (table == NULL)
    {
        return;
    }
    obj_list_iter it;
    // Every entry owned by the stream is freed when not point-to-point and free_address is set;
    // otherwise it is kept as stopped. Queuing dr keeps reports from resetting the owner until dr
    // finishes.
    for (int_map_pair* p = int_map_iter_begin(table, &it); p != NULL; p = int_map_iter_next(&it))
    {
        multicast_allocation* a = (multicast_allocation*)int_map_pair_value(p);
        if (!owner_is(a, device, type, index) || a->owner_state == MULTICAST_FREE)
        {
            continue;
        }
        if (dr != NULL)
        {
            queue_append(a, dr);
        }
        if (!point_to_point && free_address)
        {
            owner_clear(a);
        }
        else
        {
            a->owner_state = MULTICAST_STOPPED;
        }
    }
}

int multicast_deadlock_check(device_request* dr, const stream_address_entry* items, int count)
{
    int dead = 0;
    // Returns 1 when the request cannot go on: an address has no entry, its queue is empty, or the
    // head of its queue is a different request of the same device.
    for (int i = 0; i < count && !dead; i++)
    {
        int32_t offset = multicast_address_offset(items[i].address);
        if (offset < 0)
        {
            continue;
        }
        multicast_allocation* a = table != NULL ? (multicast_allocation*)int_map_get(table, offset) : NULL;
        if (a == NULL)
        {
            log_error("Deadlock case #1");
            dead = 1;
        }
        else if (obj_list_is_empty(a->queue))
        {
            log_error("Deadlock case #2");
            dead = 1;
        }
        else
        {
            device_request* first = (device_request*)obj_list_first(a->queue);
            if (first != dr && first->device == dr->device)
            {
                log_error("Deadlock case #3");
                dead = 1;
            }
        }
    }
    return dead;
}

int multicast_request_is_first(device_request* dr, const stream_address_entry* items, int count)
{
    // Entries that are missing or have empty queues do not block; the request must head every
    // nonempty queue it appears in.
    for (int i = 0; i < count; i++)
    {
        multicast_allocation* a = multicast_find(items[i].address);
        if (a != NULL && !obj_list_is_empty(a->queue) && obj_list_first(a->queue) != dr)
        {
            return 0;
        }
    }
    return 1;
}

int multicast_allocate(device_request* dr, stream_address_entry* items, int count)
{
    Device* device = dr->device;
    obj_list_iter it;
    obj_list_iter scan;
    int_map_pair* next_free = NULL;
    int scan_started = 0;
    int scan_done = 0;
    // Only items with address 0 are filled, in this order of preference: an unlocked entry already
    // reported for this stream (a streaming one wins), a free entry, or a fresh offset.
    for (int i = 0; i < count; i++)
    {
        stream_address_entry* item = &items[i];
        if (item->address != 0)
        {
            continue;
        }
        // The address this stream is already reported on.
        int_map_pair* found = NULL;
        for (int_map_pair* p = table != NULL ? int_map_iter_begin(table, &it) : NULL; p != NULL;
             p = int_map_iter_next(&it))
        {
            multicast_allocation* a = (multicast_allocation*)int_map_pair_value(p);
            if (a->lock == NULL && reported_is(a, device, item->type, item->index))
            {
                found = p;
                if (a->reported_state == 2)
                {
                    break;
                }
            }
        }
        // Else the next entry that nobody reports and nobody holds; the scan goes on from item to item
        // and, once at the end, never returns to entries created below.
        if (found == NULL && !scan_done)
        {
            // The free scan resumes after the entry handed to the previous item, so two items
            // never receive the same free entry. For example, with free entries at offsets 3 and
            // 7, the first item gets 3, the second 7, and a third a fresh offset.
            next_free = scan_started    ? int_map_iter_next(&scan)
                        : table != NULL ? int_map_iter_begin(table, &scan)
                                        : NULL;
            scan_started = 1;
            for (; next_free != NULL; next_free = int_map_iter_next(&scan))
            {
                multicast_allocation* a = (multicast_allocation*)int_map_pair_value(next_free);
                if (a->reported == NULL && a->lock == NULL)
                {
                    found = next_free;
                    break;
                }
            }
            scan_done = next_free == NULL;
        }
        if (found != NULL)
        {
            item->address = entry_address(found);
            continue;
        }
        // Else a fresh address past the cursor.
        uint32_t address = 0;
        // Offsets that are reserved or already in the table are skipped. The function fails once
        // the offset passes the range end or wraps around.
        while ((address = multicast_address_at_offset((int32_t)multicast_next_offset)) == 0 ||
               (table != NULL && int_map_get(table, (int32_t)multicast_next_offset) != NULL))
        {
            uint32_t limit = ipv4_add(config_multicast_range_start, (int32_t)multicast_next_offset);
            if (ipv4_less(config_multicast_range_end, limit) ||
                ipv4_distance(config_multicast_range_start, limit) != (int32_t)multicast_next_offset)
            {
                return 0;
            }
            multicast_next_offset++;
        }
        if (entry_create((int32_t)multicast_next_offset) == NULL)
        {
            return 0;
        }
        // The cursor never moves back, so freed low offsets come back only through the free scan.
        multicast_next_offset++;
        item->address = address;
    }
    return 1;
}

int multicast_lock(device_request* dr, const stream_address_entry* items, int count)
{
    Device* device = dr->device;
    for (int i = 0; i < count; i++)
    {
        // Everything except a thumbnail on a non-multicast address must be usable, so a
        // non-thumbnail item still at address 0 fails here before anything is locked.
        if ((ipv4_is_multicast(items[i].address) || !stream_type_is_thumbnail(items[i].type)) &&
            !multicast_address_is_usable(items[i].address))
        {
            return 0;
        }
    }
    for (int i = 0; i < count; i++)
    {
        if (!multicast_address_is_allocatable(items[i].address))
        {
            continue;
        }
        multicast_allocation* a = multicast_find(items[i].address);
        if (a == NULL)
        {
            log_error("Missing multicast address allocation table entry (internal error)");
            continue;
        }
        // An entry locked by a different request refuses the whole call, and earlier items stay
        // unlocked because locking happens only in the last pass.
        if (a->lock != NULL && a->lock != dr)
        {
            return 0;
        }
        if (a->reported == NULL || reported_is(a, device, items[i].type, items[i].index))
        {
            continue;
        }
        if (a->reported != device)
        {
            return 0;
        }
        // Another stream of this device: allowed only when this request moves it elsewhere.
        int moved = 0;
        // Another stream of the same device is allowed only when this request gives that stream a
        // different address. For example, with X reported on A, assigning A to Y and B to X is
        // allowed.
        for (int j = 0; j < count; j++)
        {
            if (items[j].type == a->reported_type && items[j].index == a->reported_index &&
                items[j].address != items[i].address)
            {
                moved = 1;
            }
        }
        if (!moved)
        {
            return 0;
        }
    }
    for (int i = 0; i < count; i++)
    {
        // Reached only when every item passed, so either all entries are locked or none is.
        multicast_allocation* a =
            multicast_address_is_allocatable(items[i].address) ? multicast_find(items[i].address) : NULL;
        if (a != NULL)
        {
            a->lock = dr;
        }
    }
    return 1;
}

void multicast_request_finished(device_request* dr)
{
    // Until this runs for a request, its locks stay in place and the owners of its queued entries
    // do not follow device reports.
    if (table == NULL)
    {
        return;
    }
    obj_list_iter it;
    for (int_map_pair* p = int_map_iter_begin(table, &it); p != NULL; p = int_map_iter_next(&it))
    {
        multicast_allocation* a = (multicast_allocation*)int_map_pair_value(p);
        if (a->lock == dr)
        {
            a->lock = NULL;
        }
        if (queue_contains(a, dr))
        {
            obj_list_remove(a->queue, dr, 1);
            if (obj_list_is_empty(a->queue))
            {
                owner_from_reported(a);
            }
        }
    }
}

void multicast_stream_address(Device* device, int type, int index, uint32_t* address, uint8_t* state)
{
    // The stream keeps an allocatable address it owns; state 3 means streaming and 0 means
    // stopped.
    if (multicast_address_is_allocatable(*address))
    {
        multicast_allocation* a = multicast_find(*address);
        if (a != NULL && owner_is(a, device, type, index) && a->owner_state != MULTICAST_FREE)
        {
            *state = a->owner_state == MULTICAST_STREAMING ? 3 : 0;
            return;
        }
    }
    else if (multicast_address_is_usable(*address) ||
             (stream_type_is_thumbnail(type) && !ipv4_is_multicast(*address)))
    {
        return;
    }
    *address = 0;
    *state = 0;
    if (table == NULL)
    {
        return;
    }
    obj_list_iter it;
    for (int_map_pair* p = int_map_iter_begin(table, &it); p != NULL; p = int_map_iter_next(&it))
    {
        multicast_allocation* a = (multicast_allocation*)int_map_pair_value(p);
        if (owner_is(a, device, type, index) && a->owner_state != MULTICAST_FREE)
        {
            *address = entry_address(p);
            *state = a->owner_state == MULTICAST_STREAMING ? 3 : 0;
            return;
        }
    }
}

int multicast_names_device(const Device* device)
{
    if (table == NULL)
    {
        return 0;
    }
    obj_list_iter it;
    for (int_map_pair* p = int_map_iter_begin(table, &it); p != NULL; p = int_map_iter_next(&it))
    {
        const multicast_allocation* a = (const multicast_allocation*)int_map_pair_value(p);
        // A device counts as named when it is an owner or reporter, the device of a locking
        // request, or the device of any queued request.
        if (a->owner == device || a->reported == device || (a->lock != NULL && a->lock->device == device))
        {
            return 1;
        }
        for (obj_list_node* n = a->queue->head; n != NULL; n = n->next)
        {
            if (((const device_request*)n->item)->device == device)
            {
                return 1;
            }
        }
    }
    return 0;
}

json_value* multicast_json_allocations(connection* conn)
{
    (void)conn;
    static const device_target no_target = {DEVICE_NONE, NULL};
    device_operation_record(&no_target, "multicast_json_allocations");
    json_value* list = json_new_array();
    json_value* result = json_new_object();
    if (list == NULL || result == NULL)
    {
        json_unref(list);
        json_unref(result);
        return response_out_of_memory();
    }
    obj_list_iter it;
    char id[13];
    for (int_map_pair* p = table != NULL ? int_map_iter_begin(table, &it) : NULL; p != NULL;
         p = int_map_iter_next(&it))
    {
        multicast_allocation* a = (multicast_allocation*)int_map_pair_value(p);
        // Only entries with both an owner and a non-free state are listed; conn is not used.
        if (a->owner_state == MULTICAST_FREE || a->owner == NULL)
        {
            continue;
        }
        json_value* o = json_new_object();
        int ok = o != NULL && json_put(o, "address", json_new_ipv4_string(entry_address(p))) &&
                 json_put(o, "state", json_new_enum(a->owner_state, multicast_state_names)) &&
                 json_put(o, "device_id", json_new_string(id_of(a->owner, id))) &&
                 json_put(o, "stream_type", json_new_enum(a->owner_type, stream_type_names)) &&
                 json_put(o, "stream_index", json_new_int(a->owner_index));
        if (!ok || !json_put(list, NULL, o))
        {
            // o is released here only when building it failed.
            if (!ok)
            {
                json_unref(o);
            }
            json_unref(list);
            json_unref(result);
            return response_out_of_memory();
        }
    }
    if (!json_put(result, "multicast", list))
    {
        json_unref(result);
        return response_out_of_memory();
    }
    return response_success(result);
}
