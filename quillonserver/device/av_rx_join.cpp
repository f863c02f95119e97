// Joins, leaves and receiver video settings: the receiver request (checks, transmitter stream read,
// settings write, multiview arrays, re-read) behind "join", "leave", "set ... video", the multiview
// "set" and the frame buffer properties.
#include "av_requests.h"

#include "array_requests.h"
#include "av_infoframe.h"
#include "info_request.h"
#include "log.h"
#include "multicast.h"
#include "response.h"
#include "settings_write.h"

#include <stdio.h>
#include <string.h>

// Releases what the join arguments own: the layout tables reference taken in attach_layout and the
// source device copy made by video_join or join_audio. Each field is set to NULL once it is
// released.
static void join_args_destroy(void* obj)
{
    join_args* a = (join_args*)obj;
    if (a->layout_tables != NULL)
    {
        obj_unref(a->layout_tables);
        a->layout_tables = NULL;
    }
    if (a->source != NULL)
    {
        Device_free(a->source);
        a->source = NULL;
    }
}

// Pairs the join_args size with its destructor, so obj_create allocates the record and the last
// obj_unref runs join_args_destroy.
const obj_class join_args_class = {(uint32_t)sizeof(join_args), join_args_destroy};

// Drops any multiview array packet still held by the receiver request before the base device
// request teardown runs. This covers a request that ends partway through the array steps.
static void rx_device_request_destroy(void* obj)
{
    av_rx_device_request* rxr = (av_rx_device_request*)obj;
    packet_unref(rxr->array_packet);
    rxr->array_packet = NULL;
    device_request_destroy(obj);
}

static const obj_class av_rx_device_request_class = {(uint32_t)sizeof(av_rx_device_request),
                                                     rx_device_request_destroy};

// The transmitter read and the receiver settings write are both created with the same join_args as
// their argument. The read fields filled on one side are therefore what the other side checks.
static join_args* args_of(const device_request* dr)
{
    return (join_args*)dr->parent->argument;
}

// Compares device id bytes rather than pointers, because a->source is a copy of the device made
// when the request was built. Either pointer being NULL gives 0.
static int same_device(const Device* a, const Device* b)
{
    return a != NULL && b != NULL &&
           memcmp(device_info_device_id(&a->info), device_info_device_id(&b->info), DEVICE_INFO_ID_SIZE) == 0;
}

// Returns -1 for any type not listed, including STREAM_TYPE_MULTI_AUDIO. Callers treat a negative
// count as an internal error.
static int audio_stream_count_of(const device_info* info, int type)
{
    switch (type)
    {
    case STREAM_TYPE_AUDIO:
        return device_info_audio_stream_count(info);
    case STREAM_TYPE_HDMI_AUDIO:
        return device_info_hdmi_audio_stream_count(info);
    case STREAM_TYPE_I2S_AUDIO:
        return device_info_i2s_audio_stream_count(info);
    default:
        return -1;
    }
}

// Same as audio_stream_count_of, but MULTI_AUDIO also has a subscription counter here. Any other
// type gives -1.
static int audio_subscription_count_of(const device_info* info, int type)
{
    switch (type)
    {
    case STREAM_TYPE_AUDIO:
        return device_info_audio_subscription_count(info);
    case STREAM_TYPE_HDMI_AUDIO:
        return device_info_hdmi_audio_subscription_count(info);
    case STREAM_TYPE_I2S_AUDIO:
        return device_info_i2s_audio_subscription_count(info);
    case STREAM_TYPE_MULTI_AUDIO:
        return device_info_multi_audio_subscription_count(info);
    default:
        return -1;
    }
}

// ---- Transmitter stream read ---------------------------------------------------------------------------

static int read_start(device_request* dr)
{
    // Runs against the transmitter's snapshot and copies what the receiver needs into join_args:
    // the video stream, the first HDMI audio stream and the join parameters for video, or the
    // settings audio block for audio. It completes at once with no packet exchange.
    join_args* a = args_of(dr);
    const device_info* info = &dr->snapshot;
    if (a->operations & JOIN_VIDEO)
    {
        if (device_info_is_transmitter(info))
        {
            // An index past the transmitter's streams gives NULL. The block is then left all
            // zeros, and stream_refused later reads a zero address as a disabled stream.
            const uint8_t* stream = device_info_video_stream(info, a->source_video_index);
            memset(a->source_video_stream, 0, sizeof a->source_video_stream);
            if (stream != NULL)
            {
                memcpy(a->source_video_stream, stream, STREAM_ELEMENT_SIZE);
            }
            // Only HDMI audio stream 0 is copied, and source_has_hdmi_audio records whether it
            // existed.
            memset(a->source_hdmi_audio_stream, 0, sizeof a->source_hdmi_audio_stream);
            a->source_has_hdmi_audio = 0;
            if (device_info_hdmi_audio_stream_count(info) > 0)
            {
                audio_view audio = device_info_hdmi_audio_stream(info, 0);
                if (audio.element != NULL)
                {
                    audio_view_copy_to_block(a->source_hdmi_audio_stream, &audio);
                    a->source_has_hdmi_audio = 1;
                }
            }
            // The join parameters are built from the HDMI input video and timing blocks. Any part
            // whose source block is absent stays zero.
            uint8_t* p = a->source_join_parameters;
            memset(p, 0, JOIN_PARAMETERS_SIZE);
            const uint8_t* input =
                device_info_has_hdmi_input_video(info) ? device_info_hdmi_input_video(info) : NULL;
            if (input != NULL)
            {
                // Bytes 2 to 5 of the input video block become parameter bytes 0 to 3.
                memcpy(p, input + 2, 4);
            }
            const uint8_t* timing =
                device_info_has_hdmi_input_timing(info) ? device_info_hdmi_input_timing(info) : NULL;
            if (timing != NULL)
            {
                // Timing bytes 16-17 go to parameter bytes 4-5, bytes 18-22 go to 6-10, and byte
                // 23 goes to 11.
                memcpy(p + 4, timing + 16, 2);
                memcpy(p + 6, timing + 18, 5);
                p[11] = timing[23];
                // Only for source stream 1, and only when bit 0x10 of the 16-bit value at timing
                // offset 16 is set, the copied bytes at p+6 are rewritten to RGB colorimetry with
                // full range.
                if (a->source_video_index == 1 && (le16(timing + 16) & 0x10))
                {
                    avi_infoframe_set_colorimetry(p + 6, 0, COLORIMETRY_RGB);
                    avi_infoframe_set_rgb_range(p + 6, COLOR_RANGE_FULL);
                }
            }
        }
    }
    else if (a->operations & JOIN_AUDIO)
    {
        // A kind of 0 means the audio type has no settings block to read from. That should not
        // happen, so it is reported as an internal error.
        int kind = av_audio_stream_kind(a->audio_type);
        if (kind == 0)
        {
            log_error("No audio block to copy from TX device (internal error)");
            request_complete_error(dr, DEVICE_ERROR_INTERNAL_ERROR);
            return 1;
        }
        memset(a->source_audio_stream, 0, sizeof a->source_audio_stream);
        audio_view audio = {AUDIO_FORM_BLOCK, NULL};
        // An out-of-range source index leaves audio.element NULL. The zeroed block that results is
        // refused later as "not enabled".
        if (a->source_audio_index >= 0 &&
            a->source_audio_index < settings_view_audio_kind_count(&info->settings, kind))
        {
            audio = settings_view_audio(&info->settings, kind, a->source_audio_index);
        }
        if (audio.element != NULL)
        {
            audio_view_copy_to_block(a->source_audio_stream, &audio);
        }
    }
    request_complete_success(dr);
    return 1;
}

// Records the read result in join_args as read_status: 1 for success, 2 for failure. The message
// is copied into the fixed buffer because the device request does not outlive the read. A
// disconnection is given its own text; otherwise the request's message or the code's default
// message is used.
static void read_completion(device_request* dr)
{
    join_args* a = args_of(dr);
    a->read_status = dr->status == DEVICE_REQUEST_SUCCEEDED ? 1 : 2;
    a->read_error_code = dr->error_code;
    a->read_error_message[0] = '\0';
    if (a->read_status == 2)
    {
        const char* message = dr->error_code == DEVICE_ERROR_DISCONNECTED ? "Source device is disconnected"
                              : dr->error_message != NULL                 ? dr->error_message
                                                          : device_error_message(dr->error_code);
        snprintf(a->read_error_message, sizeof a->read_error_message, "%s", message != NULL ? message : "");
    }
}

// Starts the transmitter read. If the request cannot be created, the status is set to failed with
// an out-of-memory error, so receivers report that instead of waiting.
static void read_submit(join_args* a)
{
    request* r = request_create_with_object(NULL, NULL, "devices", a);
    if (r == NULL)
    {
        a->read_status = 2;
        a->read_error_code = DEVICE_ERROR_OUT_OF_MEMORY;
        snprintf(a->read_error_message, sizeof a->read_error_message, "%s",
                 device_error_message(DEVICE_ERROR_OUT_OF_MEMORY));
        return;
    }
    r->flags |= REQUEST_NO_EVENT;
    r->start_hook = read_start;
    r->completion_hook = read_completion;
    device_target source = {DEVICE_ONE, a->source};
    // The read targets only the one source device.
    request_submit_no_event(r, &source);
    // read_status starts at 1. It becomes 0 here only if the read is still pending after
    // submission. A read that completed during submission has already set its status through
    // read_completion.
    if (r->pending > 0)
    {
        a->read_status = 0;
    }
    request_unref(r);
}

// ---- Receiver request -----------------------------------------------------------------------------------

static void rx_enqueue(device_request* dr)
{
    // Pre-checks against the receiver snapshot at enqueue time. Checks that carry a message use
    // code (DEVICE_TYPE unless set otherwise) and only the first message is kept, since each later
    // check needs message == NULL. Checks that only set flagged end with a bare DEVICE_TYPE error.
    // If neither is set, the request goes on to rx_start.
    const join_args* a = args_of(dr);
    const device_info* info = &dr->snapshot;
    uint32_t ops = a->operations;
    const video_mode_args* m = &a->video_mode;
    int flagged = 0;
    int joining = (ops & (JOIN_VIDEO | JOIN_AUDIO)) != 0;
    int receiver = device_info_is_receiver(info);
    int subscriptions = device_info_video_subscription_count(info);
    const char* message = NULL;
    int code = DEVICE_ERROR_DEVICE_TYPE;

    // Joining its own stream (loopback) is allowed only on devices with a local loop, and only
    // under the narrower rules below.
    if (joining && same_device(a->source, dr->device))
    {
        if (!device_info_has_local_loop(info))
        {
            message = "Device cannot join its own stream";
        }
        else if (ops & JOIN_VIDEO)
        {
            if (a->video_index != 0)
            {
                message = "Video loopback is limited to subscription 0";
            }
            else if (a->source_video_index >= 2)
            {
                // Video loopback from source stream 2 or higher is not carried out on the device,
                // so it fails with the generic device-type error.
                flagged = 1;
            }
        }
        else if (a->multi_audio)
        {
            code = DEVICE_ERROR_INVALID_OPERATION;
            message = "Audio loopback not supported for MULTI_AUDIO subscriptions";
        }
        else if (a->audio_index != 0)
        {
            message = "Audio loopback is limited to subscription 0";
        }
        else if (a->source_audio_index != 0)
        {
            message = "Audio loopback is limited to stream 0";
        }
        else if (audio_stream_count_of(info, a->audio_type) <= 0)
        {
            // Audio loopback needs at least one local stream of the requested type. A negative
            // count (unknown type) also fails here.
            flagged = 1;
        }
    }
    static const char wall_fs_text[] = "Wall fast switched display mode is not supported on this device";
    // Checked for every join, even without JOIN_VIDEO_MODE, because a join may carry a display
    // mode.
    if (message == NULL && joining && m->display_mode_given && m->display_mode == DISPLAY_MODE_WALL_FS &&
        !device_info_supports_wall_fast_switch(info))
    {
        message = wall_fs_text;
    }
    // A video join needs a receiver, and a destination index that is either -1 or below the
    // subscription count.
    if (message == NULL && (ops & JOIN_VIDEO) &&
        (!receiver || !(a->video_index == -1 || a->video_index < subscriptions)))
    {
        flagged = 1;
    }
    // An audio index of -1 skips the count check. A multi-audio join is counted against
    // MULTI_AUDIO subscriptions instead of the stream type.
    if (message == NULL && (ops & JOIN_AUDIO) && a->audio_index != -1)
    {
        int count =
            audio_subscription_count_of(info, a->multi_audio ? STREAM_TYPE_MULTI_AUDIO : a->audio_type);
        if (count < 0)
        {
            log_error("Invalid audio subscription type in audio/video RX enqueue hook (internal error)");
            request_complete_error(dr, DEVICE_ERROR_INTERNAL_ERROR);
            return;
        }
        if (a->audio_index >= count)
        {
            flagged = 1;
        }
    }
    if (message == NULL && (ops & JOIN_LEAVE_VIDEO))
    {
        // leave_all builds JOIN_LEAVE_VIDEO|JOIN_LEAVE_AUDIO with both video_index and audio_type
        // at -1. That combination is the only leave accepted on a device that is not a receiver.
        int leave_all = (ops & JOIN_LEAVE_AUDIO) && a->video_index == -1 && a->audio_type == -1;
        if (receiver ? !(a->video_index == -1 || a->video_index < subscriptions) : !leave_all)
        {
            flagged = 1;
        }
    }
    // On a device that is not a receiver, work that comes without JOIN_VIDEO_MODE (such as a frame
    // buffer setter) completes at once. With JOIN_VIDEO_MODE it is only flagged, so any later
    // message check can still apply.
    if (message == NULL && (ops & JOIN_VIDEO_MODE_WORK) && !receiver)
    {
        if (!(ops & JOIN_VIDEO_MODE))
        {
            request_complete_error(dr, DEVICE_ERROR_DEVICE_TYPE);
            return;
        }
        flagged = 1;
    }
    if (message == NULL && (ops & JOIN_VIDEO_MODE) && m->display_mode_given)
    {
        int mode = m->display_mode;
        if (mode == DISPLAY_MODE_MULTIVIEW && !device_info_supports_multiview_display_mode(info))
        {
            message = "Multiviewer mode is not supported on this device";
        }
        else
        {
            // A builtin layout is exempt from the multiview support check. rx_packet then skips
            // the array steps on such a device.
            if (mode == DISPLAY_MODE_MULTIVIEW && !device_info_supports_multiview(info) && !a->builtin_layout)
            {
                flagged = 1;
            }
            // Every display mode except genlock needs frame buffer mode support.
            if (mode != DISPLAY_MODE_GENLOCK && !device_info_supports_frame_buffer_mode(info))
            {
                flagged = 1;
            }
            if (mode == DISPLAY_MODE_WALL_FS && !device_info_supports_wall_fast_switch(info))
            {
                message = wall_fs_text;
            }
        }
    }
    if (message == NULL && (ops & JOIN_VIDEO_MODE))
    {
        // The viewport is whole when it is absent, or when it covers the full size at the origin.
        // For example, size 1920x1080 with viewport 1920x1080 at 0,0 is whole. A 960x540 viewport
        // is not whole and needs a frame buffer window block.
        int whole = !m->viewport_given || (m->viewport_width == m->width && m->viewport_height == m->height &&
                                           m->viewport_x == 0 && m->viewport_y == 0);
        if (m->size_given && !whole && !settings_view_has_block(&info->settings, BLOCK_FRAME_BUFFER_WINDOW))
        {
            flagged = 1;
        }
        // A keep size that differs from the viewport needs the full-tier receiver. Otherwise the
        // request completes here with a device-type error.
        if (m->viewport_given && m->keep_given &&
            (m->keep_width != m->viewport_width || m->keep_height != m->viewport_height) &&
            !device_info_tolverin_receiver_full_tier(info))
        {
            request_complete_error(dr, DEVICE_ERROR_DEVICE_TYPE);
            return;
        }
        // Unlike a join, a video mode change needs a real subscription index, so -1 is refused
        // here.
        if (a->video_index < 0 || a->video_index >= subscriptions)
        {
            flagged = 1;
        }
    }
    if (message != NULL)
    {
        request_complete_error_message(dr, code, message);
    }
    else if (flagged)
    {
        request_complete_error(dr, DEVICE_ERROR_DEVICE_TYPE);
    }
}

// The refusal of a stream address the receiver cannot join; NULL when it can.
static const char* address_refusal(uint32_t address, const device_info* info)
{
    int cls = 0;
    if (multicast_address_supported(address, info, &cls))
    {
        return NULL;
    }
    if (cls == 2)
    {
        return "This receiver device can only join video streams on IP addresses in range 224.1.1.1 to "
               "224.1.1.252";
    }
    if (cls == 3)
    {
        return "This receiver device can't join video streams on IP addresses in generic multicast range";
    }
    return "Unsupported video multicast IP address";
}

// Prepares the video-mode copy that applies to this receiver.
static void prepare_video_mode(av_rx_device_request* rxr, const join_args* a, const device_info* info)
{
    video_mode_args* copy = &rxr->video_mode;
    uint32_t ops = a->operations;
    if (ops & JOIN_VIDEO_MODE)
    {
        *copy = a->video_mode;
        if (!copy->display_mode_given)
        {
            copy->display_mode = device_info_display_mode(info);
        }
        return;
    }
    memset(copy, 0, sizeof *copy);
    copy->display_mode = device_info_display_mode(info);
    if (!(ops & (JOIN_FB_WIDTH | JOIN_FB_HEIGHT | JOIN_FB_FRAME_RATE)))
    {
        return;
    }
    const uint8_t* out = device_info_hdmi_output_video(info);
    const uint8_t* timing =
        device_info_has_hdmi_output_timing(info) ? device_info_hdmi_output_timing(info) : NULL;
    copy->size_given = 1;
    copy->fps_given = 1;
    copy->width = (ops & JOIN_FB_WIDTH) ? a->fb_width : out != NULL ? le16(out + 2) : 0;
    copy->height = (ops & JOIN_FB_HEIGHT) ? a->fb_height : out != NULL ? le16(out + 4) : 0;
    if (ops & JOIN_FB_FRAME_RATE)
    {
        copy->frame_rate = a->fb_frame_rate;
    }
    else if (timing != NULL)
    {
        // The frame rate is derived from the output timing when that block exists. Otherwise
        // out[1] is scaled by 1000000, so 60 becomes 60000000.
        copy->frame_rate = (int)video_frame_rate(le16(timing + 4), le16(timing + 6), le32(timing));
    }
    else
    {
        copy->frame_rate = out != NULL ? out[1] * 1000000 : 0;
    }
    video_mode_resolve(copy);
}

// The transmitter read's outcome: 1 ready, 0 waiting, -1 the device request completed.
static int read_outcome(device_request* dr, const join_args* a)
{
    if (a->read_status == 0)
    {
        return 0;
    }
    if (a->read_status == 2)
    {
        request_complete_error_message(dr, a->read_error_code, a->read_error_message);
        return -1;
    }
    return 1;
}

// Whether the transmitter stream block read for the join refuses it (enabled flag at the offset, address
// first); the device request is then completed with the refusal.
static int stream_refused(device_request* dr, const uint8_t* stream, int enabled_at, const char* disabled)
{
    uint32_t address;
    memcpy(&address, stream, 4);
    if (stream[enabled_at] == 0 || address == 0)
    {
        request_complete_error_message(dr, DEVICE_ERROR_INVALID_STATE, disabled);
        return 1;
    }
    const char* refusal = address_refusal(address, &dr->snapshot);
    if (refusal != NULL)
    {
        request_complete_error_message(dr, DEVICE_ERROR_DEVICE_TYPE, refusal);
        return 1;
    }
    return 0;
}

// The settings-write start runs first. If it fails or already completed the request, nothing more
// is done. The video mode is prepared before the pixel clock check, because that check reads the
// prepared mode, including fields filled from the device.
static int rx_start(device_request* dr)
{
    if (!request_hook_start_settings_write(dr) || dr->status != DEVICE_REQUEST_PENDING)
    {
        return 1;
    }
    av_rx_device_request* rxr = (av_rx_device_request*)dr;
    const join_args* a = args_of(dr);
    const device_info* info = &dr->snapshot;
    uint32_t ops = a->operations;
    prepare_video_mode(rxr, a, info);
    const video_mode_args* m = &rxr->video_mode;
    if ((ops & JOIN_VIDEO_MODE_WORK) && m->total_given && m->fps_given &&
        !device_info_max_pixel_clock_ok(
            info, (uint32_t)video_pixel_clock(m->h_total, m->v_total, (uint32_t)m->frame_rate)))
    {
        request_complete_error_message(dr, DEVICE_ERROR_DEVICE_TYPE,
                                       "Video format is not supported on this device");
        return 1;
    }
    if (ops & JOIN_VIDEO)
    {
        int loop = same_device(a->source, dr->device);
        // This check waits until start because the display mode may only be known after
        // prepare_video_mode fills it from the device.
        if (m->display_mode == DISPLAY_MODE_MULTIVIEW && loop)
        {
            request_complete_error_message(dr, DEVICE_ERROR_INVALID_STATE,
                                           "Device cannot join its own stream in MULTIVIEW display mode");
            return 1;
        }
        if (m->display_mode != DISPLAY_MODE_MULTIVIEW && a->video_index != 0)
        {
            request_complete_error_message(
                dr, DEVICE_ERROR_INVALID_STATE,
                "Only HDMI subscription index 0 can be joined in display modes other than MULTIVIEW");
            return 1;
        }
        // The read is checked only after the receiver's own checks pass. A pending read returns 0,
        // and a failed read returns 1 once the request has been completed.
        int outcome = read_outcome(dr, a);
        if (outcome <= 0)
        {
            return outcome < 0;
        }
        if (stream_refused(dr, a->source_video_stream, 14, "Transmitter video stream is not enabled"))
        {
            return 1;
        }
    }
    // Audio joins go through the same read and refusal checks, using the audio block's enabled
    // byte.
    if (ops & JOIN_AUDIO)
    {
        int outcome = read_outcome(dr, a);
        if (outcome <= 0)
        {
            return outcome < 0;
        }
        if (stream_refused(dr, a->source_audio_stream, 9, "Transmitter audio stream is not enabled"))
        {
            return 1;
        }
    }
    return 1;
}

// Multiview arrays by step 1-8: the layout table numbers in the order they are sent.
static packet* array_packet_of_step(const join_args* a, int step)
{
    if (a->layout_tables == NULL)
    {
        return NULL;
    }
    int table = step - 1;
    uint32_t size = 0;
    const uint8_t* bytes = multiview_table_bytes(a->layout_tables, table, &size);
    uint8_t data[1024];
    if (bytes == NULL || size > sizeof data)
    {
        return NULL;
    }
    // Tables before MULTIVIEW_TABLE_WINDOW_INDEX are rewritten word by word as little-endian
    // 32-bit values. Later tables are sent as their raw bytes.
    if (table < MULTIVIEW_TABLE_WINDOW_INDEX)
    {
        for (uint32_t i = 0; i + 4 <= size; i += 4)
        {
            uint32_t word;
            memcpy(&word, bytes + i, 4);
            put_le32(data + i, word);
        }
    }
    else
    {
        memcpy(data, bytes, size);
    }
    return Create_Ethernet_packet_array(array_selector_of_table(table), 2, data, (int32_t)size);
}

// An array packet still held is sent again as it is instead of being rebuilt. Step 0 writes the
// settings, steps 1 to 8 send one array each, and any later step asks for missing info to re-read
// the device.
static void rx_run(device_request* dr, int from_watchdog)
{
    av_rx_device_request* rxr = (av_rx_device_request*)dr;
    if (rxr->array_packet != NULL)
    {
        device_send_packet(dr->device, rxr->array_packet);
        return;
    }
    if (dr->hook_step == 0)
    {
        av_rx_edit_settings(dr);
    }
    else if (dr->hook_step >= 1 && dr->hook_step <= 8)
    {
        rxr->array_packet = array_packet_of_step(args_of(dr), dr->hook_step);
        if (rxr->array_packet == NULL)
        {
            request_complete_error(dr, DEVICE_ERROR_OUT_OF_MEMORY);
            return;
        }
        device_send_packet(dr->device, rxr->array_packet);
    }
    else
    {
        request_hook_ask_missing_info(dr, from_watchdog);
    }
}

// Step 0 waits for the settings write to be confirmed. It then moves to step 1 only when arrays
// were attached and the device supports multiview; otherwise it jumps to step 9, skipping the
// arrays. A return of 0 leaves the packet unclaimed.
static int rx_packet(device_request* dr, int type, packet* p)
{
    av_rx_device_request* rxr = (av_rx_device_request*)dr;
    if (dr->hook_step == 0)
    {
        if (!request_hook_packet_confirm_settings(dr, type, p))
        {
            return 0;
        }
        dr->hook_step =
            (args_of(dr)->operations & JOIN_MULTIVIEW_ARRAYS) && device_info_supports_multiview(&dr->snapshot)
                ? 1
                : 9;
        return 1;
    }
    // An array reply must match the packet sent. The packet is then dropped and the step advanced,
    // so the next rx_run builds the next array.
    if (dr->hook_step >= 1 && dr->hook_step <= 8)
    {
        if (rxr->array_packet == NULL || !array_reply_matches(rxr->array_packet, type, p))
        {
            return 0;
        }
        packet_unref(rxr->array_packet);
        rxr->array_packet = NULL;
        dr->hook_step++;
        return 1;
    }
    return 0;
}

// ---- Building the request ---------------------------------------------------------------------------

static join_args* args_create(connection* conn, uint32_t operations)
{
    join_args* a = (join_args*)obj_create(&join_args_class);
    if (a != NULL)
    {
        a->operations = operations;
        a->video_index = -1;
        a->audio_type = -1;
        a->audio_index = -1;
        a->source_video_index = -1;
        a->source_audio_index = -1;
        a->split_hdmi_audio = conn != NULL && (conn->flags & CONNECTION_SPLIT_HDMI_AUDIO) ? 1 : 0;
        a->read_status = 1;
    }
    return a;
}

// Compiles the layout for a MULTIVIEW mode and keeps its tables; NULL when done, else the answer.
static json_value* attach_layout(join_args* a, multiview_layout* layout, int builtin)
{
    if (layout == NULL)
    {
        return response_error(API_ERROR_RESOURCE_NOT_FOUND, "No multiview layout found");
    }
    multiview_layout_compile(layout, 0);
    if (layout->out_of_memory)
    {
        return response_out_of_memory();
    }
    if (!multiview_layout_is_valid(layout))
    {
        return response_error(API_ERROR_MULTIVIEW_LAYOUT_STATE, multiview_layout_error(layout));
    }
    a->layout_tables = (multiview_tables*)obj_ref(layout->tables);
    a->builtin_layout = builtin ? 1 : 0;
    a->operations |= JOIN_MULTIVIEW_ARRAYS;
    return NULL;
}

// A NULL a is answered with out of memory, which lets the leave functions pass args_create's
// result straight in. The transmitter read is submitted before the receiver request, and the local
// reference to a is dropped once the request is created.
static json_value* rx_submit(connection* conn, const device_target* target, join_args* a)
{
    if (a == NULL)
    {
        return response_out_of_memory();
    }
    if (a->operations & (JOIN_VIDEO | JOIN_AUDIO))
    {
        read_submit(a);
    }
    request* r = settings_write_request_create(conn, a);
    obj_unref(a);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    r->device_request_class = &av_rx_device_request_class;
    r->enqueue_hook = rx_enqueue;
    r->start_hook = rx_start;
    r->packet_hook = rx_packet;
    r->run_hook = rx_run;
    return request_submit_and_release(r, target);
}

// The source must be a transmitter. The stream index bound is enforced only for an active source,
// as the existing comment explains.
static json_value* video_join(connection* conn, Device* source, int source_index,
                              const device_target* destination, int destination_index,
                              const video_mode_args* mode)
{
    if (source == NULL || !device_info_is_transmitter(&source->info))
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "Source device is not a transmitter device");
    }
    // An inactive source has no stored settings: its read fails, which tells each receiver why.
    int active = device_info_is_active(&source->info);
    if (source_index < 0 || (active && source_index >= device_info_video_stream_count(&source->info)))
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "Invalid source stream index");
    }
    // A mode adds JOIN_VIDEO_MODE, so the receiver's settings are changed along with the join.
    join_args* a = args_create(conn, mode != NULL ? JOIN_VIDEO | JOIN_VIDEO_MODE : JOIN_VIDEO);
    if (a == NULL)
    {
        return response_out_of_memory();
    }
    // The source is copied because it is read again later, when the transmitter read runs.
    a->source = (Device*)Device_copy(source);
    a->source_video_index = source_index;
    a->video_index = destination_index;
    if (mode != NULL)
    {
        a->video_mode = *mode;
        if (mode->display_mode_given && mode->display_mode == DISPLAY_MODE_MULTIVIEW)
        {
            json_value* refused = attach_layout(a, multiview_layout_builtin(), 1);
            if (refused != NULL)
            {
                obj_unref(a);
                return refused;
            }
        }
    }
    return rx_submit(conn, destination, a);
}

json_value* join_video(connection* conn, Device* source, int source_index, const device_target* destination,
                       int destination_index)
{
    device_operation_record(destination, "join_video %d %d", source_index, destination_index);
    return video_join(conn, source, source_index, destination, destination_index, NULL);
}

json_value* join_video_with_mode(connection* conn, Device* source, int source_index,
                                 const device_target* destination, int destination_index,
                                 const video_mode_args* args)
{
    device_operation_record(destination, "join_video_with_mode %d %d", source_index, destination_index);
    return video_join(conn, source, source_index, destination, destination_index, args);
}

// An audio type with no stream counter (including MULTI_AUDIO passed as the type) is an internal
// error. A NULL source gives a count of 0 and is then refused as an invalid audio source.
json_value* join_audio(connection* conn, int type, Device* source, int source_index,
                       const device_target* destination, int destination_index, int multi_audio)
{
    device_operation_record(destination, "join_audio %d %d %d %d", type, source_index, destination_index,
                            multi_audio);
    int count = source != NULL ? audio_stream_count_of(&source->info, type) : 0;
    if (count < 0)
    {
        log_error("Invalid stream type in join_audio() (internal error)");
        return response_internal_error();
    }
    if (source == NULL || source_index < 0 || (device_info_is_active(&source->info) && source_index >= count))
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "Invalid audio source");
    }
    join_args* a = args_create(conn, JOIN_AUDIO);
    if (a == NULL)
    {
        return response_out_of_memory();
    }
    a->source = (Device*)Device_copy(source);
    a->source_audio_index = source_index;
    a->audio_type = type;
    a->audio_index = destination_index;
    a->multi_audio = multi_audio ? 1 : 0;
    return rx_submit(conn, destination, a);
}

json_value* leave_all(connection* conn, const device_target* target)
{
    device_operation_record(target, "leave_all");
    return rx_submit(conn, target, args_create(conn, JOIN_LEAVE_VIDEO | JOIN_LEAVE_AUDIO));
}

json_value* leave_video(connection* conn, const device_target* target, int index)
{
    device_operation_record(target, "leave_video %d", index);
    join_args* a = args_create(conn, JOIN_LEAVE_VIDEO);
    if (a != NULL)
    {
        a->video_index = index;
    }
    return rx_submit(conn, target, a);
}

json_value* leave_audio(connection* conn, int type, const device_target* target, int index)
{
    device_operation_record(target, "leave_audio %d %d", type, index);
    join_args* a = args_create(conn, JOIN_LEAVE_AUDIO);
    if (a != NULL)
    {
        a->audio_type = type;
        a->audio_index = index;
    }
    return rx_submit(conn, target, a);
}

// A MULTIVIEW display mode attaches the builtin layout, so rx_enqueue does not ask for multiview
// support.
json_value* set_video(connection* conn, const device_target* target, int index, const video_mode_args* args)
{
    device_operation_record(target, "set_video %d", index);
    join_args* a = args_create(conn, JOIN_VIDEO_MODE);
    if (a == NULL)
    {
        return response_out_of_memory();
    }
    a->video_index = index;
    a->video_mode = *args;
    if (args->display_mode_given && args->display_mode == DISPLAY_MODE_MULTIVIEW)
    {
        json_value* refused = attach_layout(a, multiview_layout_builtin(), 1);
        if (refused != NULL)
        {
            obj_unref(a);
            return refused;
        }
    }
    return rx_submit(conn, target, a);
}

// The subscription index is forced to 0 and the display mode to MULTIVIEW, whatever args holds.
// The layout is looked up by name, and the builtin flag is set only when that lookup returns the
// builtin layout.
json_value* set_multiview(connection* conn, const device_target* target, const text_span* name,
                          const video_mode_args* args)
{
    device_operation_record(target, "set_multiview %.*s", name->length, name->ptr);
    join_args* a = args_create(conn, JOIN_VIDEO_MODE);
    if (a == NULL)
    {
        return response_out_of_memory();
    }
    a->video_index = 0;
    if (args != NULL)
    {
        a->video_mode = *args;
    }
    a->video_mode.display_mode_given = 1;
    a->video_mode.display_mode = DISPLAY_MODE_MULTIVIEW;
    multiview_layout* layout = multiview_layout_find(name);
    json_value* refused = attach_layout(a, layout, layout != NULL && layout == multiview_layout_builtin());
    if (refused != NULL)
    {
        obj_unref(a);
        return refused;
    }
    return rx_submit(conn, target, a);
}

// Offsets go through JOIN_VIDEO_MODE with only that offset given. Width, height and frame rate use
// their own flags, and prepare_video_mode completes them from the current output. Any setter name
// not matched earlier is treated as the frame rate.
json_value* set_frame_buffer_value(connection* conn, const device_target* target, const char* setter,
                                   int index, uint32_t value)
{
    join_args* a = NULL;
    if (strcmp(setter, "set_frame_buffer_horiz_offset") == 0 ||
        strcmp(setter, "set_frame_buffer_vert_offset") == 0)
    {
        a = args_create(conn, JOIN_VIDEO_MODE);
        if (a == NULL)
        {
            return response_out_of_memory();
        }
        a->video_index = index;
        // Index 17 is the first letter after "set_frame_buffer_", which is 'h' for horiz_offset
        // and 'v' for vert_offset.
        if (setter[17] == 'h')
        {
            a->video_mode.h_offset_given = 1;
            a->video_mode.h_offset = value;
        }
        else
        {
            a->video_mode.v_offset_given = 1;
            a->video_mode.v_offset = value;
        }
    }
    else if (strcmp(setter, "set_frame_buffer_width") == 0)
    {
        a = args_create(conn, JOIN_FB_WIDTH);
        if (a != NULL)
        {
            a->fb_width = value;
        }
    }
    else if (strcmp(setter, "set_frame_buffer_height") == 0)
    {
        a = args_create(conn, JOIN_FB_HEIGHT);
        if (a != NULL)
        {
            a->fb_height = value;
        }
    }
    else
    {
        a = args_create(conn, JOIN_FB_FRAME_RATE);
        if (a != NULL)
        {
            a->fb_frame_rate = (int)value;
        }
    }
    // Sets the index for every setter kind. For the offset setters it was already set above.
    if (a != NULL)
    {
        a->video_index = index;
    }
    return rx_submit(conn, target, a);
}
