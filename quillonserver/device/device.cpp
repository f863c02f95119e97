// Device database: the records of every device heard on the device network, their lookups and
// selection, the room a full table makes for new devices, the application of received packets, the
// liveness tick and the announcements to new connections.
#include "device.h"

#include "config.h"
#include "device_pending.h"
#include "ipv4.h"
#include "log.h"
#include "multicast.h"
#include "util.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

List* Device_List = NULL;

// Lookups by device ID and by address go through hash buckets kept beside Device_List, so their cost
// does not grow with the number of records. A record moves between address buckets when its address
// changes (device_update) and leaves them only when it makes room (device_make_room).
struct device_index
{
    Device** by_id;
    Device** by_address;
    uint32_t bucket_count; // a power of two
    uint32_t count;
    uint32_t next_serial;
    // Records that have sent nothing but hellos, oldest first. Records that answered since are taken
    // out as the walk of device_make_room meets them.
    Device* unanswered;
    Device** unanswered_tail;
};
static device_index Device_Index;
#define DEVICE_INDEX_FIRST_BUCKETS 64u

// A record whose device has sent nothing but hellos for this long after its record was made (its
// first information request, asked at once and again every 400 ms, went unanswered) may give its
// place in a full table to a new device ID.
#define DEVICE_FIRST_ANSWER_SECONDS 1

// Refused hellos of new device IDs, reported at most once a minute.
#define DEVICE_REFUSAL_REPORT_SECONDS 60
static uint32_t device_refused_count;
static timestamp device_refusal_reported;
static int device_refusal_ever_reported;

static void device_destroy(Device* device)
{
    device_info_dispose(&device->info);
    obj_list_clear(&device->requests);
    free(device);
}

void Device_free(void* data_p)
{
    TRACE_ENTER();
    ASSERT_SOFT(data_p);
    Device* Device_p = (Device*)data_p;
    ASSERT_HARD(Device_p->ref_cnt > 0);
    Device_p->ref_cnt--;
    if (Device_p->ref_cnt == 0)
    {
        // Device_List holds every record in the table; only a record that made room goes.
        if (!Device_p->dropped)
        {
            log_error("TADA!");
            exit(1);
        }
        device_destroy(Device_p);
    }
    TRACE_RETURN();
}

void* Device_copy(void* data_p)
{
    TRACE_ENTER();
    ASSERT_SOFT(data_p, NULL);
    ((Device*)data_p)->ref_cnt++;
    TRACE_RETURN();
    return data_p;
}

char* Device_describe(void* data_p)
{
    Device* device = (Device*)data_p;
    char* text = (char*)malloc(256);
    if (text == NULL || device == NULL)
    {
        free(text);
        return NULL;
    }
    snprintf(text, 256, "P=%p Ref_cnt=%d Mac=%s Active=%s", (void*)device, device->ref_cnt,
             mac_to_string(device->info.identity), device_info_is_active(&device->info) ? "true" : "false");
    return text;
}

static uint32_t device_id_hash(const uint8_t* id)
{
    uint32_t h = 2166136261u;
    for (int i = 0; i < DEVICE_INFO_ID_SIZE; i++)
    {
        h = (h ^ id[i]) * 16777619u;
    }
    return h;
}

static uint32_t device_address_hash(uint32_t address)
{
    uint32_t h = address ^ (address >> 16);
    h *= 0x45d9f3bu;
    return h ^ (h >> 16);
}

static void device_index_file(Device* device)
{
    uint32_t mask = Device_Index.bucket_count - 1;
    uint32_t i = device_id_hash(device->info.identity) & mask;
    device->next_by_id = Device_Index.by_id[i];
    Device_Index.by_id[i] = device;
    uint32_t a = device_address_hash(device->indexed_address) & mask;
    device->next_by_address = Device_Index.by_address[a];
    Device_Index.by_address[a] = device;
}

// Doubles the buckets once the records outnumber them; without memory the chains just grow longer.
static void device_index_grow(void)
{
    uint32_t buckets = Device_Index.bucket_count * 2;
    Device** by_id = (Device**)calloc(buckets, sizeof(Device*));
    Device** by_address = (Device**)calloc(buckets, sizeof(Device*));
    if (by_id == NULL || by_address == NULL)
    {
        free(by_id);
        free(by_address);
        return;
    }
    free(Device_Index.by_id);
    free(Device_Index.by_address);
    Device_Index.by_id = by_id;
    Device_Index.by_address = by_address;
    Device_Index.bucket_count = buckets;
    for (List_Node* node = List_first(Device_List); node != NULL; node = node->next)
    {
        device_index_file((Device*)node->data);
    }
}

static void device_index_reset(void)
{
    free(Device_Index.by_id);
    free(Device_Index.by_address);
    memset(&Device_Index, 0, sizeof Device_Index);
    Device_Index.unanswered_tail = &Device_Index.unanswered;
    device_refused_count = 0;
    device_refusal_ever_reported = 0;
}

static void device_index_unfile_address(Device* device)
{
    Device** link =
        &Device_Index
             .by_address[device_address_hash(device->indexed_address) & (Device_Index.bucket_count - 1)];
    while (*link != NULL && *link != device)
    {
        link = &(*link)->next_by_address;
    }
    if (*link == device)
    {
        *link = device->next_by_address;
    }
}

static void device_index_unfile_id(Device* device)
{
    Device** link =
        &Device_Index.by_id[device_id_hash(device->info.identity) & (Device_Index.bucket_count - 1)];
    while (*link != NULL && *link != device)
    {
        link = &(*link)->next_by_id;
    }
    if (*link == device)
    {
        *link = device->next_by_id;
    }
}

// Files the record under its current address when it has moved.
static void device_index_readdress(Device* device)
{
    if (device->indexed_address == device->info.address)
    {
        return;
    }
    device_index_unfile_address(device);
    device->indexed_address = device->info.address;
    uint32_t a = device_address_hash(device->indexed_address) & (Device_Index.bucket_count - 1);
    device->next_by_address = Device_Index.by_address[a];
    Device_Index.by_address[a] = device;
}

void device_list_create(const char* name)
{
    Device_List = List_create(name, Device_free, Device_copy, Device_describe);
    device_index_reset();
    Device_Index.by_id = (Device**)calloc(DEVICE_INDEX_FIRST_BUCKETS, sizeof(Device*));
    Device_Index.by_address = (Device**)calloc(DEVICE_INDEX_FIRST_BUCKETS, sizeof(Device*));
    ASSERT_HARD(Device_Index.by_id != NULL && Device_Index.by_address != NULL);
    Device_Index.bucket_count = DEVICE_INDEX_FIRST_BUCKETS;
}

uint32_t device_count(void)
{
    return Device_Index.count;
}

// Whether something other than the database still works with a record that never answered: a
// command's device request (its own new-device requests aside), a firmware update or an address of
// the multicast table.
static int device_in_use(const Device* device)
{
    if ((device->flags & DEVICE_FLAG_UPDATING) || multicast_names_device(device))
    {
        return 1;
    }
    if (device->running != NULL && !request_is_new_device(device->running->parent))
    {
        return 1;
    }
    for (obj_list_node* node = device->requests.head; node != NULL; node = node->next)
    {
        if (!request_is_new_device(((const device_request*)node->item)->parent))
        {
            return 1;
        }
    }
    return 0;
}

// Takes a record that never answered out of the table without a trace for the API: its new-device
// requests end as for a lost device (silently), its queued events go, and the record itself is freed
// once the last reference to it (a finished device request, a join that names it) is released.
static void device_drop(Device* device)
{
    device_requests_fail(device, DEVICE_ERROR_DISCONNECTED);
    event_remove_for_device(device);
    device_index_unfile_id(device);
    device_index_unfile_address(device);
    Device_Index.count--;
    device->dropped = 1;
    List_remove_object_from_data(Device_List, device); // releases the list's reference
}

// Makes room in a full table for a hello of a new device ID: the record that has waited longest for a
// first answer goes, once it has waited DEVICE_FIRST_ANSWER_SECONDS; records in use are passed over.
// A device that has answered anything keeps its record. Returns whether a record went.
static int device_make_room(const uint8_t* id)
{
    timestamp now;
    time_now_monotonic(&now);
    Device** link = &Device_Index.unanswered;
    while (*link != NULL)
    {
        Device* device = *link;
        if (device->answered)
        {
            *link = device->next_unanswered;
            continue;
        }
        timestamp due = device->created;
        due.seconds += DEVICE_FIRST_ANSWER_SECONDS;
        if (!time_is_due(&now, &due))
        {
            break; // the records after it are younger still
        }
        if (device_in_use(device))
        {
            link = &device->next_unanswered;
            continue;
        }
        *link = device->next_unanswered;
        if (*link == NULL)
        {
            Device_Index.unanswered_tail = link;
        }
        char old_id[13];
        char new_id[13];
        bytes_to_hex(new_id, id, DEVICE_INFO_ID_SIZE);
        log_verbose("Device table full: device %s, which never answered, makes room for new device ID %s",
                    device_id_text(device, old_id), new_id);
        device_drop(device);
        return 1;
    }
    if (*link == NULL)
    {
        Device_Index.unanswered_tail = link;
    }
    return 0;
}

int device_admit_new(const uint8_t* id, uint32_t address)
{
    if (config_max_devices == 0 || Device_Index.count < config_max_devices || device_make_room(id))
    {
        return 1;
    }
    device_refused_count++;
    timestamp now;
    time_now_monotonic(&now);
    timestamp due = device_refusal_reported;
    due.seconds += DEVICE_REFUSAL_REPORT_SECONDS;
    if (device_refusal_ever_reported && !time_is_due(&now, &due))
    {
        return 0;
    }
    char text[13];
    char from[16];
    bytes_to_hex(text, id, DEVICE_INFO_ID_SIZE);
    ipv4_to_string(from, address);
    log_warning("Device table full (%u records): hello of new device ID %s from address %s ignored; %u new "
                "device IDs refused since the last report",
                Device_Index.count, text, from, device_refused_count);
    device_refused_count = 0;
    device_refusal_reported = now;
    device_refusal_ever_reported = 1;
    return 0;
}

char* device_id_text(const Device* device, char* buffer)
{
    return device_info_device_id_text(&device->info, buffer);
}

Device* device_create(const uint8_t* hello_header, const uint8_t* identity)
{
    TRACE_ENTER();
    Device* device = (Device*)calloc(1, sizeof(Device));
    ASSERT_HARD(device);
    device_info_init(&device->info, hello_header, identity);
    obj_list_init(&device->requests);
    List_add_data(Device_List, device);
    device->serial = Device_Index.next_serial++;
    Device_Index.count++;
    device->indexed_address = device->info.address;
    time_now_monotonic(&device->created);
    *Device_Index.unanswered_tail = device;
    Device_Index.unanswered_tail = &device->next_unanswered;
    if (Device_Index.count > Device_Index.bucket_count)
    {
        device_index_grow(); // files every record, this one included
    }
    else
    {
        device_index_file(device);
    }
    char id[13];
    log_verbose("Found new device with device ID %s", device_id_text(device, id));
    TRACE_RETURN();
    return device;
}

static int device_passes_kind(const Device* device, int kind)
{
    switch (kind)
    {
    case 0:
    case 4:
        return 1;
    case 1:
    case 5:
        return device_info_is_transmitter(&device->info);
    case 2:
    case 6:
        return device_info_is_receiver(&device->info);
    case 3:
    case 7:
        return device_info_is_bootloader(&device->info);
    default:
        return 0;
    }
}

Device* device_find_by_id(const uint8_t* id, int kind)
{
    TRACE_ENTER();
    Device* found = NULL;
    if (Device_Index.bucket_count != 0)
    {
        uint32_t i = device_id_hash(id) & (Device_Index.bucket_count - 1);
        for (Device* device = Device_Index.by_id[i]; device != NULL; device = device->next_by_id)
        {
            // The first record with the ID, in creation order.
            if (memcmp(device->info.identity, id, DEVICE_INFO_ID_SIZE) == 0 &&
                (found == NULL || device->serial < found->serial))
            {
                found = device;
            }
        }
    }
    if (found == NULL)
    {
        log_debug("API:Device NOT found in database.");
        TRACE_RETURN();
        return NULL;
    }
    if (!device_passes_kind(found, kind))
    {
        log_debug("API:Device found in database, but not the right type");
        TRACE_RETURN();
        return NULL;
    }
    TRACE_RETURN();
    return found;
}

Device* device_find_by_address(uint32_t address, int kind)
{
    TRACE_ENTER();
    Device* first = NULL;  // the first such record in list order
    Device* active = NULL; // the last active one, which wins over it
    int seen = 0;
    uint32_t i =
        Device_Index.bucket_count != 0 ? device_address_hash(address) & (Device_Index.bucket_count - 1) : 0;
    for (Device* device = Device_Index.bucket_count != 0 ? Device_Index.by_address[i] : NULL; device != NULL;
         device = device->next_by_address)
    {
        if (device->info.address != address)
        {
            continue;
        }
        seen = 1;
        if (kind == 3 || kind > 6 || kind < 0 || !device_passes_kind(device, kind))
        {
            continue;
        }
        if (first == NULL || device->serial < first->serial)
        {
            first = device;
        }
        if (device_info_is_active(&device->info) && (active == NULL || device->serial > active->serial))
        {
            active = device;
        }
    }
    Device* found = active != NULL ? active : first;
    if (found == NULL)
    {
        int unsupported = kind == 3 || kind == 7 || kind > 7 || kind < 0;
        log_debug(unsupported && seen ? "Cannot look up device because of unknown device type."
                                      : "Device NOT found in database.");
    }
    TRACE_RETURN();
    return found;
}

List* device_get_selected(const device_target* target)
{
    TRACE_ENTER();
    List* selected = List_create("Temp Device_List", Device_free, Device_copy, Device_describe);
    ASSERT_HARD(selected);
    for (List_Node* node = List_first(Device_List); node != NULL; node = node->next)
    {
        Device* device = (Device*)node->data;
        int take = 0;
        switch (target->group)
        {
        case DEVICE_ALL_TX:
            take = device_info_is_transmitter(&device->info);
            break;
        case DEVICE_ALL_RX:
            take = device_info_is_receiver(&device->info);
            break;
        case DEVICE_ALL:
            take = 1;
            break;
        case DEVICE_ONE:
            take = device == target->device;
            break;
        default:
            break;
        }
        if (take)
        {
            List_add_data(selected, device); // the list takes a reference
        }
    }
    TRACE_RETURN();
    return selected;
}

int device_is_transmitter(const device_target* target)
{
    switch (target->group)
    {
    case DEVICE_ALL_TX:
    case DEVICE_ALL:
        return 1;
    case DEVICE_ONE:
        return target->device != NULL && device_info_is_transmitter(&target->device->info);
    default:
        return 0;
    }
}

int device_is_receiver(const device_target* target)
{
    switch (target->group)
    {
    case DEVICE_ALL_RX:
    case DEVICE_ALL:
        return 1;
    case DEVICE_ONE:
        return target->device != NULL && device_info_is_receiver(&target->device->info);
    default:
        return 0;
    }
}

int device_target_is_group(const device_target* target)
{
    return target->group != DEVICE_ONE;
}

int device_kind_is_single(int kind)
{
    return kind >= 4 && kind <= 7;
}

int colorimetry_from_index(int index)
{
    // BT601, BT709, BT2020_YCC, RGB, BT2020_RGB; NO_DATA (5) otherwise.
    return index >= 0 && index <= 4 ? index : 5;
}

static void device_connect(Device* device)
{
    event_post_device_connected(NULL, device);
    device_info_refresh_liveness(&device->info);
    memset(device->i2c_seen, 0, sizeof device->i2c_seen);
    memset(&device->i2c_time, 0, sizeof device->i2c_time);
    memset(device->rs232, 0, sizeof device->rs232);
    new_device_request(device, NULL);
}

static void device_disconnect(Device* device)
{
    device_requests_fail(device, DEVICE_ERROR_DISCONNECTED);
    device_info_clear(&device->info);
    event_post_device_disconnected(NULL, device);
}

void device_update(Device* device, packet* p)
{
    TRACE_ENTER();
    device_info* info = &device->info;
    device_info_clear_changes(info);
    device_info_update_from_packet(info, p, 0);
    device_index_readdress(device);
    int type = le16(p->data + 8);
    if (type != PACKET_HELLO)
    {
        device->answered = 1;
    }
    if (device_info_changed(info, INFO_CHANGED_CONNECTED))
    {
        device_connect(device);
    }
    else if (device_info_changed(info, INFO_CHANGED_INACTIVE))
    {
        send_ask(device, PACKET_ASK_HELLO);
    }
    else if (device_info_changed(info, INFO_CHANGED_DESCRIPTION))
    {
        device_disconnect(device);
        if (type == PACKET_HELLO)
        {
            device_connect(device);
        }
        else
        {
            send_ask(device, PACKET_ASK_HELLO);
        }
    }
    else if (device_info_changed(info, INFO_CHANGED_SETTINGS))
    {
        if (json_device_whats_missing(info, DEVICE_SUBSET_SETTINGS) == 0)
        {
            event_post_settings_changed(NULL, device);
        }
        device_check_stream_addresses(device);
    }
    else if (device_info_changed(info, INFO_CHANGED_FIRST_SETTINGS))
    {
        device_check_stream_addresses(device);
    }
    switch (type)
    {
    case PACKET_RS232_DATA:
        rs232_received_event(device, p);
        break;
    case PACKET_INFRARED_DATA:
        infrared_received_event(device, p);
        break;
    case PACKET_CEC_DATA:
        cec_received_event(device, p);
        break;
    case PACKET_I2C_EVENTS:
        event_collect_i2c(device, p);
        break;
    default:
        break;
    }
    TRACE_RETURN();
}

void device_liveness_tick(void)
{
    for (List_Node* node = Device_List != NULL ? List_first(Device_List) : NULL; node != NULL;
         node = node->next)
    {
        Device* device = (Device*)node->data;
        device_info_clear_changes(&device->info);
        device_info_liveness_tick(&device->info);
        if (device_info_changed(&device->info, INFO_CHANGED_DISCONNECTED))
        {
            device_disconnect(device);
        }
    }
}

void device_create_all_connected_events(connection* conn)
{
    for (List_Node* node = Device_List != NULL ? List_first(Device_List) : NULL; node != NULL;
         node = node->next)
    {
        Device* device = (Device*)node->data;
        if (!device_info_is_active(&device->info))
        {
            event_post_device_disconnected(conn, device);
            continue;
        }
        event_post_device_connected(conn, device);
        new_device_request(device, conn);
        if (device->flags & DEVICE_FLAG_UPDATING)
        {
            event_post_plain(EVENT_FIRMWARE_UPDATE_START, NULL, conn, device);
        }
    }
}

static int add_entry(stream_address_entry* entries, int count, const uint8_t* address, int type, int index,
                     int state)
{
    if (count >= STREAM_ADDRESS_ENTRIES)
    {
        return count;
    }
    memcpy(&entries[count].address, address, 4);
    entries[count].type = type;
    entries[count].index = index;
    entries[count].state = state;
    return count + 1;
}

static int add_audio_entries(const Device* device, stream_address_entry* entries, int count, int kind,
                             int type)
{
    const settings_view* view = &device->info.settings;
    int streams = settings_view_audio_kind_count(view, kind);
    for (int i = 0; i < streams; i++)
    {
        audio_view audio = settings_view_audio(view, kind, i);
        if (audio.element != NULL)
        {
            count = add_entry(entries, count, audio.element, type, i, audio.element[9]);
        }
    }
    return count;
}

int device_stream_addresses(const Device* device, stream_address_entry* entries)
{
    const device_info* info = &device->info;
    // A receiver's header video elements are its subscriptions: the streams it receives are owned by
    // their transmitters, so taking them for its own would report a conflict and undo every join.
    if (device_info_is_point_to_point(info) || !device_info_is_transmitter(info))
    {
        return 0;
    }
    int count = 0;
    int thumbnail = device_info_has_thumbnail_generator(info);
    for (int i = 0; i < info->settings.video_stream_count; i++)
    {
        const uint8_t* stream = device_info_video_stream(info, i);
        // Stream 2 of a thumbnail generator is listed once, as the thumbnail stream.
        if (stream != NULL && !(i == 2 && thumbnail))
        {
            count = add_entry(entries, count, stream, STREAM_TYPE_HDMI, i, stream[14]);
        }
    }
    if (thumbnail)
    {
        const uint8_t* stream = device_info_video_stream(info, 2);
        if (stream != NULL)
        {
            count = add_entry(entries, count, stream, STREAM_TYPE_THUMBNAIL, 0, stream[14]);
        }
    }
    count = add_audio_entries(device, entries, count, AUDIO_KIND_AUDIO_STREAM, STREAM_TYPE_AUDIO);
    count = add_audio_entries(device, entries, count, AUDIO_KIND_HDMI_STREAM, STREAM_TYPE_HDMI_AUDIO);
    count = add_audio_entries(device, entries, count, AUDIO_KIND_I2S_STREAM, STREAM_TYPE_I2S_AUDIO);
    return count;
}

void device_check_stream_addresses(Device* device)
{
    stream_address_entry entries[STREAM_ADDRESS_ENTRIES];
    int count = device_stream_addresses(device, entries);
    if (count > 0 && !multicast_update_from_device(device, entries, count))
    {
        device_fix_stream_addresses(device);
    }
}

void device_list_destroy(void)
{
    if (Device_List == NULL)
    {
        return;
    }
    for (List_Node* node = List_first(Device_List); node != NULL; node = node->next)
    {
        Device* device = (Device*)node->data;
        device_info_dispose(&device->info);
        obj_list_clear(&device->requests);
        free(device);
        node->data = NULL;
    }
    Device_List->free_fn = NULL;
    List_free(Device_List);
    Device_List = NULL;
    device_index_reset();
}
