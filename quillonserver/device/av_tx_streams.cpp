// Transmitter stream requests: start and stop of media streams with their multicast addresses, the
// scaler size, the video source, the thumbnail configuration, the stream address repair and the
// channel display code written with every multicast configuration block.
#include "av_requests.h"

#include "config.h"
#include "ipv4.h"
#include "log.h"
#include "multicast.h"
#include "response.h"
#include "settings_write.h"

#include <string.h>

// Handles the transmitter requests that start or stop media streams, set the scaler size, pick the
// video source and configure the thumbnail generator, plus a repair request that re-derives stream
// addresses. Each public entry point fills an av_tx_args and submits a settings-write request
// whose hooks run in order: tx_enqueue checks the snapshot and reserves or releases multicast
// addresses, tx_start resolves and allocates addresses once the request is first in line, and
// tx_run edits a settings copy through av_tx_edit_settings. Every settings edit ends by rewriting
// the multicast block's channel display, which reads the stream addresses written earlier in the
// same edit.
const obj_class av_tx_args_class = {(uint32_t)sizeof(av_tx_args), NULL};
static const obj_class av_tx_device_request_class = DEVICE_REQUEST_CLASS(av_tx_device_request);

// True only when video stream 1 has a nonzero value in both 16-bit fields at offsets 4 and 6, the
// fields the scaler-size edit writes its width and height into.
int device_info_video_stream1_has_size(const device_info* info)
{
    const uint8_t* stream = device_info_video_stream(info, 1);
    return stream != NULL && le16(stream + 4) != 0 && le16(stream + 6) != 0;
}

// Returns 0 for any type that is not an audio stream type; av_audio_element treats 0 as no match.
int av_audio_stream_kind(int type)
{
    switch (type)
    {
    case STREAM_TYPE_AUDIO:
        return AUDIO_KIND_AUDIO_STREAM;
    case STREAM_TYPE_HDMI_AUDIO:
        return AUDIO_KIND_HDMI_STREAM;
    case STREAM_TYPE_I2S_AUDIO:
        return AUDIO_KIND_I2S_STREAM;
    default:
        return 0;
    }
}

// Returns NULL for kind 0 or an index outside the view's count for that kind, so callers can pass
// unchecked stream indices.
uint8_t* av_audio_element(const settings_view* view, int kind, int index)
{
    if (kind == 0 || index < 0 || index >= settings_view_audio_kind_count(view, kind))
    {
        return NULL;
    }
    return settings_view_audio(view, kind, index).element;
}

// A restricted I2S stream reports zero streams, so no I2S items are ever listed, started or
// stopped on such a device.
static int audio_stream_count(const device_info* info, int type)
{
    switch (type)
    {
    case STREAM_TYPE_AUDIO:
        return device_info_audio_stream_count(info);
    case STREAM_TYPE_HDMI_AUDIO:
        return device_info_hdmi_audio_stream_count(info);
    case STREAM_TYPE_I2S_AUDIO:
        return device_info_i2s_stream_restricted(info) ? 0 : device_info_i2s_audio_stream_count(info);
    default:
        return 0;
    }
}

// Appends one entry and returns the new count; once STREAM_ADDRESS_ENTRIES is reached further
// entries are dropped silently and the count stays put. Every entry starts with state 3.
static int add_item(stream_address_entry* items, int count, uint32_t address, int type, int index)
{
    if (count >= STREAM_ADDRESS_ENTRIES)
    {
        return count;
    }
    items[count].address = address;
    items[count].type = type;
    items[count].index = index;
    items[count].state = 3;
    return count + 1;
}

// A stream_type of -1 matches every audio type and then puts address 0 on each entry; with a
// specific type, the requested address goes on each matching index.
static int add_audio_items(const device_info* info, const av_tx_args* args, int type,
                           stream_address_entry* items, int count)
{
    if (args->stream_type != type && args->stream_type != -1)
    {
        return count;
    }
    int streams = audio_stream_count(info, type);
    for (int i = 0; i < streams; i++)
    {
        if (args->stream_index == -1 || args->stream_index == i)
        {
            count = add_item(items, count, args->stream_type == -1 ? 0 : args->address, type, i);
        }
    }
    return count;
}

// Builds the item list in a fixed order: HDMI 0, HDMI 1 (scaler), thumbnail, HDMI audio, the
// implicit HDMI audio item, plain audio, then I2S. Type -1 means all types and index -1 all
// indices. For example type -1 and index -1 on a transmitter with a usable scaler and one HDMI
// audio stream gives HDMI 0, HDMI 1 and HDMI audio 0, all with address 0.
int av_tx_stream_items(const device_info* info, const av_tx_args* args, stream_address_entry* items)
{
    int type = args->stream_type;
    int index = args->stream_index;
    uint32_t address = type == -1 ? 0 : args->address;
    int count = 0;
    if (type == STREAM_TYPE_HDMI || type == -1)
    {
        if ((index == -1 || index == 0) && device_info_is_transmitter(info))
        {
            count = add_item(items, count, address, STREAM_TYPE_HDMI, 0);
        }
        if ((index == -1 || index == 1) && device_info_scaler_usable(info))
        {
            count = add_item(items, count, address, STREAM_TYPE_HDMI, 1);
        }
    }
    if ((type == STREAM_TYPE_THUMBNAIL || type == -1) && device_info_has_thumbnail_generator(info))
    {
        count = add_item(items, count, address, STREAM_TYPE_THUMBNAIL, 0);
    }
    count = add_audio_items(info, args, STREAM_TYPE_HDMI_AUDIO, items, count);
    // When HDMI audio is not split off, starting HDMI stream 0 also lists HDMI audio 0 with
    // address 0. add_audio_items added nothing for this case because the stream type is HDMI, so
    // the entry is not duplicated.
    if (type == STREAM_TYPE_HDMI && !args->split_hdmi_audio && (index == -1 || index == 0) &&
        device_info_hdmi_audio_stream_count(info) > 0)
    {
        count = add_item(items, count, 0, STREAM_TYPE_HDMI_AUDIO, 0);
    }
    count = add_audio_items(info, args, STREAM_TYPE_AUDIO, items, count);
    count = add_audio_items(info, args, STREAM_TYPE_I2S_AUDIO, items, count);
    return count;
}

// ---- Channel display -------------------------------------------------------------------------------

static const uint8_t segment_digits[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
#define SEGMENT_C 0x39
#define SEGMENT_L 0x38
#define SEGMENT_H 0x76
#define SEGMENT_U 0x3E
#define SEGMENT_P 0x73

// Reads the first 4 bytes of an element as the stream address in memory order; a NULL element
// gives 0.
static uint32_t element_address(const uint8_t* element)
{
    uint32_t address = 0;
    if (element != NULL)
    {
        memcpy(&address, element, 4);
    }
    return address;
}

// The write copy seen through the device's information, so that the accessors read the copy.
static void info_over_copy(device_info* out, const device_info* info, const settings_view* copy)
{
    memcpy(out, info, sizeof *out);
    out->settings = *copy;
}

// Needs a multicast block of at least 12 bytes: bytes 0 and 4 get the configured all-transmitters
// and all-receivers addresses, bytes 8 to 11 the display, and bytes 12 to 19 the configured range
// only when a range is present and the block holds 20 bytes.
void settings_write_channel_display(settings_view* copy, const device_info* info)
{
    uint8_t* block = settings_view_block(copy, BLOCK_MULTICAST);
    if (block == NULL || copy->blocks[BLOCK_MULTICAST].size < 12)
    {
        return;
    }
    memcpy(block, &config_multicast_all_tx, 4);
    memcpy(block + 4, &config_multicast_all_rx, 4);
    if (copy->multicast_range_present && copy->blocks[BLOCK_MULTICAST].size >= 20)
    {
        memcpy(block + 12, &config_multicast_range_start, 4);
        memcpy(block + 16, &config_multicast_range_end, 4);
    }
    device_info view;
    info_over_copy(&view, info, copy);
    uint32_t address = 0;
    // A receiver shows the address of a locally looped video stream (stream 1 first, then stream
    // 0) and otherwise its first video subscription; a transmitter shows video stream 0; any other
    // device shows nothing.
    if (device_info_is_receiver(&view))
    {
        int streams = view.settings.video_stream_count;
        if (device_info_local_loop_video_stream1(&view) && streams > 1)
        {
            address = element_address(settings_view_video_stream(copy, 1));
        }
        else if (device_info_local_loop_video_stream0(&view) && streams > 0)
        {
            address = element_address(settings_view_video_stream(copy, 0));
        }
        else
        {
            address = element_address(settings_view_video_subscription(copy, 0));
        }
    }
    else if (device_info_is_transmitter(&view))
    {
        address = element_address(settings_view_video_stream(copy, 0));
    }
    // A zero address keeps these default characters.
    uint8_t chars[4] = {0x00, SEGMENT_C, 0x3F, 0x3F}; // left to right
    if (address == 0)
    {
    }
    else if (ipv4_less(address, config_multicast_range_start))
    {
        chars[2] = SEGMENT_L;
    }
    else if (ipv4_less(config_multicast_range_end, address))
    {
        chars[2] = SEGMENT_H;
        chars[3] = segment_digits[1];
    }
    else
    {
        // n is the 1-based channel within the range. For start+41, n is 42: chars[2] and chars[3]
        // become the digits 4 and 2 and chars[1] stays C. For start+122, n is 123 and the three
        // digits fill chars[1] to chars[3], replacing the C. An n outside 1 to 999 shows U P.
        int64_t n = (int64_t)ipv4_distance(config_multicast_range_start, address) + 1;
        if (n < 1 || n >= 1000)
        {
            chars[2] = SEGMENT_U;
            chars[3] = SEGMENT_P;
        }
        else if (n < 100)
        {
            chars[2] = segment_digits[n / 10];
            chars[3] = segment_digits[n % 10];
        }
        else
        {
            chars[1] = segment_digits[n / 100];
            chars[2] = segment_digits[(n / 10) % 10];
            chars[3] = segment_digits[n % 10];
        }
    }
    // Characters are stored in reverse, so chars[0], the leftmost, lands in byte 11 and chars[3]
    // in byte 8.
    for (int i = 0; i < 4; i++)
    {
        block[11 - i] = chars[i];
    }
}

// ---- Settings edit ---------------------------------------------------------------------------------

static void set_video_stream(settings_view* copy, int index, int state, int set_address, uint32_t address)
{
    // Byte 14 of a video stream element holds its state and bytes 0 to 3 its address; a missing
    // element is skipped without error.
    uint8_t* stream = settings_view_video_stream(copy, index);
    if (stream == NULL)
    {
        return;
    }
    stream[14] = (uint8_t)state;
    if (set_address)
    {
        memcpy(stream, &address, 4);
    }
}

static void set_audio_stream(settings_view* copy, int type, int index, int state, int set_address,
                             uint32_t address)
{
    // Byte 9 of an audio element holds its state. Unknown types or indices give a NULL element and
    // nothing is written.
    uint8_t* element = av_audio_element(copy, av_audio_stream_kind(type), index);
    if (element == NULL)
    {
        return;
    }
    element[9] = (uint8_t)state;
    if (set_address)
    {
        memcpy(element, &address, 4);
    }
}

// The 16-bit field at offset 8 of the thumbnail configuration is where the thumbnail edit stores
// its frame rate; zero means it was never set.
static int thumbnail_frame_rate_set(const device_info* info)
{
    const uint8_t* thumbnail = device_info_thumbnail_config(info);
    return device_info_has_thumbnail_generator(info) && thumbnail != NULL && le16(thumbnail + 8) != 0;
}

// Applies the items that tx_start resolved. Video items write their address only when it is
// nonzero, but audio items always write theirs.
static void edit_start(settings_view* copy, const device_info* info, const av_tx_args* args,
                       const stream_address_entry* items, int count)
{
    for (int i = 0; i < count; i++)
    {
        const stream_address_entry* item = &items[i];
        switch (item->type)
        {
        case STREAM_TYPE_HDMI:
            // The scaler stream is started only once it has a size in the device information;
            // tx_start already refuses an explicit start in that case.
            if (item->index != 1 || device_info_video_stream1_has_size(info))
            {
                set_video_stream(copy, item->index, 3, item->address != 0, item->address);
            }
            break;
        case STREAM_TYPE_AUDIO:
        case STREAM_TYPE_HDMI_AUDIO:
        case STREAM_TYPE_I2S_AUDIO:
            set_audio_stream(copy, item->type, item->index, 3, 1, item->address);
            break;
        case STREAM_TYPE_THUMBNAIL:
        {
            uint8_t* thumbnail = settings_view_block(copy, BLOCK_THUMBNAIL);
            if (thumbnail_frame_rate_set(info) && thumbnail != NULL)
            {
                // The thumbnail stream lives in video stream element 2. Bit 0x02 of byte 2 of the
                // thumbnail block follows the connection's HDCP thumbnail flag.
                set_video_stream(copy, 2, 3, item->address != 0, item->address);
                thumbnail[2] = (uint8_t)((thumbnail[2] & ~0x02) | (args->hdcp_thumbnail ? 0x02 : 0));
            }
            break;
        }
        default:
            break;
        }
    }
}

// Stop recomputes the item list from the arguments, because tx_enqueue fills the request's item
// list only for starts. An address is zeroed only when free_address was requested; otherwise only
// the state is cleared.
static void edit_stop(settings_view* copy, const device_info* info, const av_tx_args* args)
{
    stream_address_entry items[STREAM_ADDRESS_ENTRIES];
    int count = av_tx_stream_items(info, args, items);
    for (int i = 0; i < count; i++)
    {
        if (items[i].type == STREAM_TYPE_HDMI)
        {
            set_video_stream(copy, items[i].index, 0, args->free_address, 0);
        }
        else if (items[i].type == STREAM_TYPE_THUMBNAIL)
        {
            set_video_stream(copy, 2, 0, args->free_address, 0);
        }
        else
        {
            set_audio_stream(copy, items[i].type, items[i].index, 0, args->free_address, 0);
        }
    }
}

// Edits are applied in a fixed order: start, stop, scaler size, video source, thumbnail, then
// normalization of what those left behind, and the channel display last so it sees the final
// addresses.
void av_tx_edit_settings(settings_view* copy, const device_info* info, const av_tx_args* args,
                         const stream_address_entry* items, int count)
{
    if (args->operations & AV_TX_START)
    {
        edit_start(copy, info, args, items, count);
    }
    if (args->operations & AV_TX_STOP)
    {
        edit_stop(copy, info, args);
    }
    uint8_t* stream1 = settings_view_video_stream(copy, 1);
    if ((args->operations & AV_TX_SCALER_SIZE) && stream1 != NULL)
    {
        // A bitmap overlay is disabled only when the new size actually differs from the stored
        // one; writing the same size leaves it alone.
        if (device_info_has_bitmap_overlay(info) && (le16(stream1 + 4) != (uint16_t)args->scaler_width ||
                                                     le16(stream1 + 6) != (uint16_t)args->scaler_height))
        {
            overlay_disable_in_settings(copy);
        }
        put_le16(stream1 + 4, (uint16_t)args->scaler_width);
        put_le16(stream1 + 6, (uint16_t)args->scaler_height);
    }
    // Bit 0x01 of byte 15 holds the video source; stream 0 and stream 1 each have their own
    // operation bit.
    for (int i = 0; i < 2; i++)
    {
        uint8_t* stream = settings_view_video_stream(copy, i);
        if ((args->operations & (i == 0 ? AV_TX_VIDEO_SOURCE0 : AV_TX_VIDEO_SOURCE1)) && stream != NULL)
        {
            stream[15] = (uint8_t)((stream[15] & ~0x01) | (args->video_source ? 0x01 : 0));
        }
    }
    uint8_t* thumbnail = settings_view_block(copy, BLOCK_THUMBNAIL);
    // The block must hold at least 12 bytes because bytes up to 11 are written. Bytes 3, 10 and 11
    // always get fixed values; port, SSRC and frame rate are written only when given, so omitted
    // fields keep their stored values. For example a frame rate of 25000000 is stored as 2500.
    if ((args->operations & AV_TX_THUMBNAIL) && thumbnail != NULL && copy->blocks[BLOCK_THUMBNAIL].size >= 12)
    {
        thumbnail[3] = 0x70;
        thumbnail[10] = 0x40;
        thumbnail[11] = 1;
        if (args->thumbnail_port_given)
        {
            put_le16(thumbnail, (uint16_t)args->thumbnail_udp_port);
        }
        if (args->thumbnail_ssrc_given)
        {
            put_le32(thumbnail + 4, args->thumbnail_ssrc);
        }
        if (args->thumbnail_fps_given)
        {
            // Hundredths of a frame per second, without passing 32 bits on the way.
            put_le16(thumbnail + 8, (uint16_t)((int64_t)args->thumbnail_frame_rate / 10000));
        }
    }
    // A usable scaler stream with a zero width or height is forced to state 0, whatever the start
    // edit did.
    if (device_info_scaler_usable(info) && stream1 != NULL &&
        (le16(stream1 + 4) == 0 || le16(stream1 + 6) == 0))
    {
        stream1[14] = 0;
    }
    // On a transmitter, every video stream the device information reports as invalid has its state
    // and address zeroed.
    if (device_info_is_transmitter(info))
    {
        for (int i = 0; i < copy->video_stream_count; i++)
        {
            if (!device_info_video_stream_valid(info, i))
            {
                set_video_stream(copy, i, 0, 1, 0);
            }
        }
    }
    if (device_info_hdmi_audio_stream_count(info) == 0)
    {
        set_audio_stream(copy, STREAM_TYPE_HDMI_AUDIO, 0, 0, 1, 0);
    }
    settings_write_channel_display(copy, info);
}

// ---- The transmitter request ------------------------------------------------------------------------

static const av_tx_args* tx_args(const device_request* dr)
{
    // The request's arguments are the av_tx_args that tx_submit handed to
    // settings_write_request_create.
    return (const av_tx_args*)dr->parent->argument;
}

// Every capability check runs against the snapshot before anything is reserved; any failed check
// completes the request with a device-type error. For example a start of HDMI stream 1 on a device
// without a usable scaler, or a start of audio index 3 when only 2 streams of that type exist, is
// refused.
static void tx_enqueue(device_request* dr)
{
    av_tx_device_request* txr = (av_tx_device_request*)dr;
    const av_tx_args* args = tx_args(dr);
    const device_info* info = &dr->snapshot;
    int type = args->stream_type;
    int index = args->stream_index;
    int refused = 0;
    if ((args->operations & AV_TX_SCALER_SIZE) && !device_info_scaler_usable(info))
    {
        refused = 1;
    }
    if (args->operations & (AV_TX_START | AV_TX_STOP))
    {
        if (type == STREAM_TYPE_HDMI && (index == 0 || index == -1) && !device_info_is_transmitter(info))
        {
            refused = 1;
        }
        if (type == STREAM_TYPE_HDMI && index == 1 && !device_info_scaler_usable(info))
        {
            refused = 1;
        }
        if (type == STREAM_TYPE_THUMBNAIL && !device_info_has_thumbnail_generator(info))
        {
            refused = 1;
        }
    }
    if ((args->operations & AV_TX_STOP) && type == STREAM_TYPE_I2S_AUDIO &&
        device_info_i2s_stream_restricted(info))
    {
        refused = 1;
    }
    if ((args->operations & AV_TX_START) && index >= 0 &&
        (type == STREAM_TYPE_AUDIO || type == STREAM_TYPE_HDMI_AUDIO || type == STREAM_TYPE_I2S_AUDIO) &&
        index >= audio_stream_count(info, type))
    {
        refused = 1;
    }
    if ((args->operations & (AV_TX_VIDEO_SOURCE0 | AV_TX_VIDEO_SOURCE1)) &&
        (!device_info_is_transmitter(info) || !device_info_has_frame_rate_converter(info)))
    {
        refused = 1;
    }
    if ((args->operations & AV_TX_VIDEO_SOURCE1) && !device_info_scaler_usable(info))
    {
        refused = 1;
    }
    if ((args->operations & AV_TX_THUMBNAIL) && !device_info_has_thumbnail_generator(info))
    {
        refused = 1;
    }
    if (refused)
    {
        request_complete_error(dr, DEVICE_ERROR_DEVICE_TYPE);
        return;
    }
    int point_to_point = device_info_is_point_to_point(info);
    // Only a start stores its items on the request for tx_start and tx_edit; a stop releases its
    // streams here and keeps no item list.
    if (args->operations & AV_TX_START)
    {
        txr->item_count = av_tx_stream_items(info, args, txr->items);
        if (!multicast_reserve_for_start(point_to_point, dr, txr->items, txr->item_count))
        {
            request_complete_error_message(dr, DEVICE_ERROR_INVALID_STATE, "Multicast IP address is in use");
        }
    }
    else if (args->operations & AV_TX_STOP)
    {
        stream_address_entry items[STREAM_ADDRESS_ENTRIES];
        int count = av_tx_stream_items(info, args, items);
        for (int i = 0; i < count; i++)
        {
            multicast_stop_stream(dr->device, items[i].type, items[i].index, args->free_address,
                                  point_to_point, dr);
        }
    }
}

// Linear search by type and index over the items stored by tx_enqueue.
static int has_item(const av_tx_device_request* txr, int type, int index)
{
    for (int i = 0; i < txr->item_count; i++)
    {
        if (txr->items[i].type == type && txr->items[i].index == index)
        {
            return 1;
        }
    }
    return 0;
}

// Returns 0 only when another request is ahead in the multicast order. Every other path returns 1,
// including those that finish the request with an error, and also when the settings-write start
// hook fails or the request is no longer pending.
static int tx_start(device_request* dr)
{
    if (!request_hook_start_settings_write(dr) || dr->status != DEVICE_REQUEST_PENDING)
    {
        return 1;
    }
    av_tx_device_request* txr = (av_tx_device_request*)dr;
    const av_tx_args* args = tx_args(dr);
    const device_info* info = &dr->snapshot;
    if (!(args->operations & AV_TX_START))
    {
        return 1;
    }
    // The scaler check applies only to an explicit start of HDMI stream 1; a start of all streams
    // instead skips stream 1 in edit_start when it has no size.
    if (args->stream_type == STREAM_TYPE_HDMI && args->stream_index == 1 &&
        has_item(txr, STREAM_TYPE_HDMI, 1) && !device_info_video_stream1_has_size(info))
    {
        request_complete_error_message(
            dr, DEVICE_ERROR_INVALID_STATE,
            "Resolution must be specified before starting the video scaler stream");
        return 1;
    }
    if (args->stream_type == STREAM_TYPE_THUMBNAIL && !thumbnail_frame_rate_set(info))
    {
        request_complete_error_message(
            dr, DEVICE_ERROR_INVALID_STATE,
            "The thumbnail generator must be configured before starting the thumbnail stream");
        return 1;
    }
    if (multicast_deadlock_check(dr, txr->items, txr->item_count))
    {
        static const char text[] =
            "Deadlock detected: request killed because it will never complete (internal error)";
        log_error("%s", text);
        request_complete_error_message(dr, DEVICE_ERROR_INTERNAL_ERROR, text);
        return 1;
    }
    if (!multicast_request_is_first(dr, txr->items, txr->item_count))
    {
        return 0;
    }
    int point_to_point = device_info_is_point_to_point(info);
    // Only items without an address are resolved. In point-to-point mode the address the device
    // already reports is reused when usable, and the thumbnail may keep a current address that is
    // neither multicast nor loopback.
    for (int i = 0; i < txr->item_count; i++)
    {
        stream_address_entry* item = &txr->items[i];
        if (item->address != 0)
        {
            continue;
        }
        if (point_to_point)
        {
            uint32_t reported = 0;
            if (item->type == STREAM_TYPE_HDMI)
            {
                reported = element_address(device_info_video_stream(info, item->index));
            }
            else if (item->type == STREAM_TYPE_THUMBNAIL)
            {
                reported = element_address(device_info_video_stream(info, 2));
            }
            else
            {
                reported = element_address(
                    av_audio_element(&info->settings, av_audio_stream_kind(item->type), item->index));
            }
            if (multicast_address_is_usable(reported))
            {
                item->address = reported;
            }
        }
        if (item->address == 0 && item->type == STREAM_TYPE_THUMBNAIL)
        {
            uint32_t current = element_address(device_info_video_stream(info, 2));
            if (!ipv4_is_multicast(current) && !ipv4_is_loopback(current))
            {
                item->address = current;
            }
        }
    }
    // Point-to-point requests return right after allocation and never take the multicast lock.
    if (!multicast_allocate(dr, txr->items, txr->item_count))
    {
        request_complete_error_message(dr, DEVICE_ERROR_INVALID_STATE,
                                       "no more multicast IP address available");
        return 1;
    }
    if (point_to_point)
    {
        return 1;
    }
    if (!multicast_lock(dr, txr->items, txr->item_count))
    {
        request_complete_error_message(dr, DEVICE_ERROR_INVALID_STATE, "Multicast IP address is in use");
    }
    return 1;
}

// The edit uses the device's current information, not the snapshot taken at enqueue.
static void tx_edit(device_request* dr, settings_view* copy)
{
    const av_tx_device_request* txr = (const av_tx_device_request*)dr;
    av_tx_edit_settings(copy, &dr->device->info, tx_args(dr), txr->items, txr->item_count);
}

static void tx_run(device_request* dr, int from_watchdog)
{
    settings_write_run(dr, from_watchdog, tx_edit);
}

// Lets the multicast bookkeeping drop this request whether it succeeded or failed.
static void tx_completion(device_request* dr)
{
    multicast_request_finished(dr);
}

// Defaults of -1 select all stream types and all indices. The split HDMI audio and HDCP thumbnail
// choices come from the connection flags, and a NULL connection turns both off.
static av_tx_args* tx_args_create(connection* conn, uint32_t operations)
{
    av_tx_args* args = (av_tx_args*)obj_create(&av_tx_args_class);
    if (args != NULL)
    {
        args->operations = operations;
        args->stream_type = -1;
        args->stream_index = -1;
        args->split_hdmi_audio = conn != NULL && (conn->flags & CONNECTION_SPLIT_HDMI_AUDIO) ? 1 : 0;
        args->hdcp_thumbnail = conn != NULL && (conn->flags & CONNECTION_HDCP_THUMBNAIL) ? 1 : 0;
    }
    return args;
}

// The args reference is released right after the request is created, whether or not creation
// succeeded, so callers must not touch args after this call. A NULL args yields an out-of-memory
// response.
static json_value* tx_submit(connection* conn, const device_target* target, av_tx_args* args)
{
    if (args == NULL)
    {
        return response_out_of_memory();
    }
    request* r = settings_write_request_create(conn, args);
    obj_unref(args);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    r->device_request_class = &av_tx_device_request_class;
    r->enqueue_hook = tx_enqueue;
    r->start_hook = tx_start;
    r->run_hook = tx_run;
    r->completion_hook = tx_completion;
    return request_submit_and_release(r, target);
}

json_value* start_stream(connection* conn, const device_target* target, int type, int index, uint32_t address)
{
    char text[16], low[16], high[16];
    // text is filled here before the check because the reserved-address error message prints it.
    device_operation_record(target, "start_stream %d %d %s", type, index, ipv4_to_string(text, address));
    int thumbnail = stream_type_is_thumbnail(type);
    // A nonzero address must be an allocatable multicast address; a non-multicast address is
    // accepted only for the thumbnail stream. Address 0 always passes and means allocate one.
    if (address != 0 && !(ipv4_is_multicast(address) ? multicast_address_is_allocatable(address) : thumbnail))
    {
        ipv4_to_string(low, config_multicast_range_start);
        ipv4_to_string(high, config_multicast_range_end);
        if (multicast_address_is_reserved(address))
        {
            return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "Multicast IP address %s is reserved", text);
        }
        if (thumbnail)
        {
            return response_errorf(
                API_ERROR_ILLEGAL_ARGUMENT,
                "If a multicast IP address is specified, it must be in the configured range "
                "%s to %s",
                low, high);
        }
        return response_errorf(API_ERROR_ILLEGAL_ARGUMENT,
                               "Invalid IP address argument, must be between %s and %s", low, high);
    }
    av_tx_args* args = tx_args_create(conn, AV_TX_START);
    if (args != NULL)
    {
        args->stream_type = type;
        args->stream_index = index;
        // An address is kept only for a single stream index; with index -1 it is dropped so each
        // stream gets its own allocation.
        args->address = index >= 0 ? address : 0;
    }
    return tx_submit(conn, target, args);
}

json_value* stop_stream(connection* conn, const device_target* target, int type, int index, int free_address)
{
    device_operation_record(target, "stop_stream %d %d %d", type, index, free_address);
    av_tx_args* args = tx_args_create(conn, AV_TX_STOP);
    if (args != NULL)
    {
        args->stream_type = type;
        args->stream_index = index;
        args->free_address = free_address ? 1 : 0;
    }
    return tx_submit(conn, target, args);
}

json_value* set_scaler(connection* conn, const device_target* target, uint32_t width, uint32_t height)
{
    device_operation_record(target, "set_scaler %u %u", width, height);
    av_tx_args* args = tx_args_create(conn, AV_TX_SCALER_SIZE);
    if (args != NULL)
    {
        args->scaler_width = (int32_t)width;
        args->scaler_height = (int32_t)height;
    }
    return tx_submit(conn, target, args);
}

json_value* set_video_source(connection* conn, const device_target* target, int which, int source)
{
    // Any value of which other than 0 or 1 selects both video streams.
    uint32_t operations = which == 0   ? AV_TX_VIDEO_SOURCE0
                          : which == 1 ? AV_TX_VIDEO_SOURCE1
                                       : AV_TX_VIDEO_SOURCE0 | AV_TX_VIDEO_SOURCE1;
    av_tx_args* args = tx_args_create(conn, operations);
    if (args != NULL)
    {
        args->video_source = source ? 1 : 0;
    }
    return tx_submit(conn, target, args);
}

json_value* set_thumbnail(connection* conn, const device_target* target, const thumbnail_args* a)
{
    device_operation_record(target, "set_thumbnail %d %u %d", a->frame_rate, a->ssrc, a->udp_port);
    av_tx_args* args = tx_args_create(conn, AV_TX_THUMBNAIL);
    if (args != NULL)
    {
        args->thumbnail_fps_given = a->fps_given;
        args->thumbnail_port_given = a->udp_port_given;
        args->thumbnail_ssrc_given = a->ssrc_given;
        args->thumbnail_frame_rate = a->frame_rate;
        args->thumbnail_udp_port = a->udp_port;
        args->thumbnail_ssrc = a->ssrc;
    }
    return tx_submit(conn, target, args);
}

// ---- Stream address repair ---------------------------------------------------------------------------

static int fix_start(device_request* dr)
{
    // Point-to-point devices need no repair, so the request completes successfully here without
    // editing settings.
    if (device_info_is_point_to_point(&dr->snapshot))
    {
        request_complete_success(dr);
    }
    return 1;
}

// Hands the stored address and state to the multicast bookkeeping, which may change either one,
// then writes both back.
static void fix_video(settings_view* copy, Device* device, int element_index, int type, int index)
{
    uint8_t* stream = settings_view_video_stream(copy, element_index);
    if (stream == NULL)
    {
        return;
    }
    uint32_t address = element_address(stream);
    uint8_t state = stream[14];
    multicast_stream_address(device, type, index, &address, &state);
    memcpy(stream, &address, 4);
    stream[14] = state;
}

static void fix_audio(settings_view* copy, Device* device, int type)
{
    int kind = av_audio_stream_kind(type);
    int streams = settings_view_audio_kind_count(copy, kind);
    for (int i = 0; i < streams; i++)
    {
        audio_view audio = settings_view_audio(copy, kind, i);
        if (audio.element == NULL)
        {
            continue;
        }
        uint32_t address = element_address(audio.element);
        uint8_t state = audio.element[9];
        multicast_stream_address(device, type, i, &address, &state);
        memcpy(audio.element, &address, 4);
        audio.element[9] = state;
    }
}

// Element 2 is treated as the thumbnail stream when the device has a thumbnail generator and as
// HDMI stream 2 otherwise. All audio kinds are repaired, and the channel display is rewritten from
// the repaired addresses.
static void fix_edit(device_request* dr, settings_view* copy)
{
    Device* device = dr->device;
    int thumbnail = device_info_has_thumbnail_generator(&device->info);
    for (int i = 0; i < copy->video_stream_count; i++)
    {
        if (i == 2 && thumbnail)
        {
            fix_video(copy, device, 2, STREAM_TYPE_THUMBNAIL, 0);
        }
        else
        {
            fix_video(copy, device, i, STREAM_TYPE_HDMI, i);
        }
    }
    fix_audio(copy, device, STREAM_TYPE_AUDIO);
    fix_audio(copy, device, STREAM_TYPE_HDMI_AUDIO);
    fix_audio(copy, device, STREAM_TYPE_I2S_AUDIO);
    settings_write_channel_display(copy, &device->info);
}

static void fix_run(device_request* dr, int from_watchdog)
{
    settings_write_run(dr, from_watchdog, fix_edit);
}

// The repair request has no connection and no arguments, raises no events and targets exactly one
// device. It has no enqueue hook, so no multicast reservation is made before fix_edit runs.
void device_fix_stream_addresses(Device* device)
{
    request* r = settings_write_request_create(NULL, NULL);
    if (r == NULL)
    {
        log_error("cannot repair the stream addresses of a device because of memory allocation error");
        return;
    }
    r->flags |= REQUEST_NO_EVENT;
    r->start_hook = fix_start;
    r->run_hook = fix_run;
    device_target target = {DEVICE_ONE, device};
    request_submit_no_event_and_release(r, &target);
}
