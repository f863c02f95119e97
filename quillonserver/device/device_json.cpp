// Device description JSON: what each subset needs, the identity, configuration and status objects,
// the streams with their selectors and the subscriptions, and the shared small builders.
#include "device_json.h"

#include "device_nodes.h"

#include "log.h"

#include <stdio.h>
#include <string.h>

// Stream states by value. The closing entry with an empty name ends this table and each table
// below. stream_record_of relies on enum_name returning NULL for a value missing here to turn
// unknown states into STREAMING.
const enum_entry stream_state_names[] = {
    {0, "STOPPED"},  {1, "CONFIGURING_DATAPATH"},
    {2, "STARTING"}, {3, "STREAMING"},
    {4, "BLANK"},    {5, "LINK_DOWN"},
    {6, "CONFLICT"}, {0, ""},
};

// Names for reference.ref_class. json_reference picks the table for ref_type by the class:
// SUBSCRIPTION uses stream_type_names and NODE uses node_type_names.
const enum_entry reference_class_names[] = {
    {0, "UNKNOWN"}, {1, "SUBSCRIPTION"}, {2, "NODE"}, {3, "AUTOMATIC"}, {0, ""},
};

// Node type names by value, used for references whose class is NODE. The values run without gaps
// from 0 to 34.
const enum_entry node_type_names[] = {
    {0, "UNKNOWN"},
    {1, "ANALOG_AUDIO_INPUT_OUTPUT"},
    {2, "ANALOG_AUDIO_INPUT"},
    {3, "ANALOG_AUDIO_OUTPUT"},
    {4, "AUDIO_CFG"},
    {5, "AUDIO_STATUS"},
    {6, "AUDIO_XPT_IN"},
    {7, "AUDIO_XPT_OUT"},
    {8, "BITMAP_OVERLAY"},
    {9, "BUTTON"},
    {10, "FRAME_BUFFER"},
    {11, "FRAME_RATE_CONVERTER"},
    {12, "GPIO"},
    {13, "HDMI_DECODER"},
    {14, "HDMI_ENCODER"},
    {15, "HDMI_MONITOR"},
    {16, "I2S_AUDIO_INPUT"},
    {17, "I2S_AUDIO_OUTPUT"},
    {18, "INFRARED_DECODER"},
    {19, "INFRARED_ENCODER"},
    {20, "LED"},
    {21, "NETWORK_INTERFACE"},
    {22, "NETWORK_PORT"},
    {23, "NETWORK_SWITCH"},
    {24, "NULL_SOURCE"},
    {25, "SCALER"},
    {26, "THUMBNAIL_GENERATOR"},
    {27, "UART"},
    {28, "USB_ICRON_CHIP_LOCAL"},
    {29, "USB_ICRON_CHIP_REMOTE"},
    {30, "VIDEO_COMPRESSOR"},
    {31, "VIDEO_DECOMPRESSOR"},
    {32, "VIDEO_INPUT"},
    {33, "CEC"},
    {34, "COLOR_GENERATOR"},
    {0, ""},
};

// Names for the value returned by device_info_engine, shown as identity.engine.
const enum_entry engine_names[] = {
    {0, "QUILLON_NT"}, {1, "TOLVERIN"}, {2, "BOOTLOADER"}, {3, "AUDIO_BRIDGE"}, {4, "UNKNOWN"}, {0, ""},
};

// Names for device_info_boot_status, shown as status.boot_status.
const enum_entry boot_status_names[] = {
    {0, "UNKNOWN"}, {1, "PRIMARY"}, {2, "GOLDEN"}, {3, "BOOTLOADER"}, {0, ""},
};

// Names for the image argument of json_firmware_details: 0 is the primary record and 1 is the
// golden record.
const enum_entry firmware_image_names[] = {{0, "PRIMARY"}, {1, "GOLDEN"}, {0, ""}};

const enum_entry event_type_names[] = {
    {0, "DEVICE_CONNECTED"},
    {1, "DEVICE_DISCONNECTED"},
    {2, "DEVICE_INFO_AVAILABLE"},
    {3, "REQUEST_COMPLETE"},
    {4, "SETTINGS_CHANGED"},
    {5, "I2C"},
    {6, "INFRARED_RECEIVED"},
    {7, "RS232_RECEIVED"},
    {8, "CEC_RECEIVED"},
    {9, "FIRMWARE_UPDATE_START"},
    {10, "FIRMWARE_UPDATE_COMPLETE"},
    {11, "FIRMWARE_UPDATE_PROGRESS"},
    {0, ""},
};

// Error reasons for json_device_error. There is no entry for 0, so a reason of 0 has no name in
// this table.
const enum_entry device_error_names[] = {
    {1, "DEVICE_TIMEOUT"},
    {2, "DEVICE_DISCONNECTED"},
    {3, "INVALID_STATE"},
    {4, "INTERNAL_ERROR"},
    {5, "INVALID_OPERATION"},
    {6, "RESOURCE_NOT_FOUND"},
    {7, "IO_ERROR"},
    {8, "VERSION"},
    {9, "DEVICE_TYPE"},
    {10, "Out of memory"},
    {0, ""},
};

const enum_entry color_space_names[] = {
    {0, "RGB"}, {1, "YCBCR_422"}, {2, "YCBCR_444"}, {3, "YCBCR_420"}, {0, ""},
};

const enum_entry scan_mode_names[] = {{0, "PROGRESSIVE"}, {1, "INTERLACED"}, {0, ""}};

// True only when every bit of mask is set in subset, so a mask with two bits fails if subset
// carries just one of them. A mask of 0 always passes.
static int includes(uint32_t subset, uint32_t mask)
{
    return (subset & mask) == mask;
}

// Maps requested JSON subsets to the device_info parts they read, as a union of INFO_* bits. For
// example, IDENTITY|TEMPERATURE gives SETTINGS|ABOUT|API_ADDRESS|TEMPERATURE. HELLO, SETTINGS and
// CHOICES add nothing here, so they rely on parts pulled in by other subsets or fetched anyway.
uint32_t json_subset_needs(uint32_t subset)
{
    uint32_t needs = 0;
    if (includes(subset, DEVICE_SUBSET_IDENTITY))
    {
        needs |= INFO_SETTINGS | INFO_ABOUT | INFO_API_ADDRESS;
    }
    if (includes(subset, DEVICE_SUBSET_EDID))
    {
        needs |= INFO_SETTINGS | INFO_EDID0 | INFO_EDID1;
    }
    if (includes(subset, DEVICE_SUBSET_TEMPERATURE))
    {
        needs |= INFO_TEMPERATURE;
    }
    if (includes(subset, DEVICE_SUBSET_GPIO))
    {
        needs |= INFO_ABOUT | INFO_GPIO;
    }
    return needs;
}

// Returns the INFO_* bits that the subset needs but info lacks. json_device refuses to build while
// this is nonzero, so callers fetch these parts first.
uint32_t json_device_whats_missing(const device_info* info, uint32_t subset)
{
    return device_info_whats_missing(info, json_subset_needs(subset));
}

// Hex text of the raw device ID. bytes_to_hex writes two digits per byte, so the 13-byte buffer
// holds 12 digits plus the terminator. This holds only while DEVICE_INFO_ID_SIZE is 6.
json_value* json_new_device_id_bytes(const uint8_t* id)
{
    char text[13];
    bytes_to_hex(text, id, DEVICE_INFO_ID_SIZE);
    text[12] = '\0';
    return json_new_string(text);
}

// A NULL info gives a NULL value, not an empty string.
json_value* json_new_device_id(const device_info* info)
{
    return info != NULL ? json_new_device_id_bytes(device_info_device_id(info)) : NULL;
}

json_value* json_device_id_object(const device_info* info)
{
    json_value* object = json_new_object();
    if (object != NULL)
    {
        json_put(object, "device_id", json_new_device_id(info));
    }
    return object;
}

// Error object: device_id, then reason named from device_error_names, then the caller's message.
json_value* json_device_error(const device_info* info, int reason, const char* message)
{
    json_value* object = json_device_id_object(info);
    if (object != NULL)
    {
        json_put(object, "reason", json_new_enum(reason, device_error_names));
        json_put(object, "message", json_new_string(message));
    }
    return object;
}

// Eight zero-padded lowercase hex digits, for example 0x1A becomes "0000001a".
json_value* json_new_hex32(uint32_t value)
{
    return json_new_formatted("%08x", value);
}

// A NULL EDID becomes an empty string. Otherwise the result is 2*EDID_SIZE hex digits, with the
// terminator placed by hand after them.
json_value* json_new_edid_hex(const uint8_t* edid)
{
    if (edid == NULL)
    {
        return json_new_string("");
    }
    char text[2 * EDID_SIZE + 1];
    bytes_to_hex(text, edid, EDID_SIZE);
    text[2 * EDID_SIZE] = '\0';
    return json_new_string(text);
}

// A bootloader has no stored name, so it is shown as "BOOT:" followed by its 12-digit ID text. Any
// other device uses its stored name, read into a buffer one byte longer than DEVICE_NAME_SIZE for
// the terminator.
json_value* json_device_name(const device_info* info)
{
    if (info == NULL)
    {
        return NULL;
    }
    if (device_info_is_bootloader(info))
    {
        char id[13];
        return json_new_formatted("BOOT:%s", device_info_device_id_text(info, id));
    }
    char name[DEVICE_NAME_SIZE + 1];
    return json_new_string(device_info_name_text(info, name));
}

// Turns a reference into {ref_class, ref_type, ref_index}. The type is named only for SUBSCRIPTION
// and NODE classes. For UNKNOWN or AUTOMATIC, type stays NULL and is passed to json_put as such.
json_value* json_reference(const reference* ref)
{
    json_value* object = json_new_object();
    if (object == NULL)
    {
        return NULL;
    }
    json_put(object, "ref_class", json_new_enum(ref->ref_class, reference_class_names));
    json_value* type = NULL;
    if (ref->ref_class == REF_SUBSCRIPTION)
    {
        type = json_new_enum(ref->ref_type, stream_type_names);
    }
    else if (ref->ref_class == REF_NODE)
    {
        type = json_new_enum(ref->ref_type, node_type_names);
    }
    json_put(object, "ref_type", type);
    json_put(object, "ref_index", json_new_int(ref->ref_index));
    return object;
}

json_value* json_video_format(const video_format* format)
{
    json_value* object = json_new_object();
    if (object == NULL)
    {
        return NULL;
    }
    json_put(object, "width", json_new_int(format->width));
    json_put(object, "height", json_new_int(format->height));
    json_put(object, "frames_per_second", json_new_int(format->frames_per_second));
    json_put(object, "color_space", json_new_enum(format->color_space, color_space_names));
    json_put(object, "bits_per_pixel", json_new_int(format->bits_per_pixel));
    json_put(object, "scan_mode", json_new_enum(format->scan_mode, scan_mode_names));
    return object;
}

// Firmware record of one image, read as five bytes of info->about: four version bytes and one rc
// byte. These start at offset 253 for image 1 and at 248 for any other image value.
json_value* json_firmware_details(const device_info* info, int image)
{
    const uint8_t* d = info->about + (image == 1 ? 253 : 248);
    // The record counts as present when any version byte is nonzero. For example, bytes 0,0,0,0,3
    // are unavailable for image 0 but available for image 1.
    int available = (d[0] | d[1] | d[2] | d[3]) != 0;
    if (image == 1)
    {
        available = available || d[4] != 0; // the golden record counts its release candidate too
    }
    json_value* object = json_new_object();
    if (object == NULL)
    {
        return NULL;
    }
    json_put(object, "type", json_new_enum(image, firmware_image_names));
    json_put(object, "details_available", json_bool(available));
    json_put(object, "firmware_version", json_new_formatted("%d.%d.%d.%d", d[0], d[1], d[2], d[3]));
    json_put(object, "firmware_rc", json_new_formatted("%d", d[4]));
    return object;
}

// Appends one choice. Once SOURCE_CHOICES_MAX choices are held, further ones are dropped without
// notice. Only the description pointer is stored, so the string must outlive the selector; all
// callers in this file pass string literals.
void source_selector_add(source_selector* selector, int value, const char* description, int ref_class,
                         int ref_type, int ref_index)
{
    if (selector->count >= SOURCE_CHOICES_MAX)
    {
        return;
    }
    source_choice* choice = &selector->choices[selector->count++];
    choice->value = value;
    choice->description = description;
    choice->ref.ref_class = ref_class;
    choice->ref.ref_type = ref_type;
    choice->ref.ref_index = ref_index;
}

// Picks the reference of the source actually in use. A selector with one choice returns that
// choice whatever effective holds. Otherwise the choice whose value equals effective wins. With no
// choices or no match, the result is REF_UNKNOWN with type and index 0.
reference source_selector_reference(const source_selector* selector)
{
    reference none = {REF_UNKNOWN, 0, 0};
    if (selector->count == 1)
    {
        return selector->choices[0].ref;
    }
    for (int i = 0; i < selector->count; i++)
    {
        if (selector->choices[i].value == selector->effective)
        {
            return selector->choices[i].ref;
        }
    }
    return none;
}

// Adds a "source" object only when there is something to choose or report. No choices means
// nothing is added. A single fixed choice without has_current is also skipped: for example, HDMI
// stream 0 on a device without a frame rate converter gets no "source" key.
void json_add_source_selector(json_value* configuration, const source_selector* selector, uint32_t subset)
{
    if (selector->count < 1 || (selector->count == 1 && !selector->has_current))
    {
        return;
    }
    json_value* source = json_new_object();
    if (source == NULL)
    {
        return;
    }
    if (includes(subset, DEVICE_SUBSET_SETTINGS))
    {
        // A lone choice reports its own value, since configured is only set when a second choice
        // exists.
        int value = selector->count < 2 ? selector->choices[0].value : selector->configured;
        json_put(source, "value", json_new_int(value));
    }
    // With CHOICES, every choice is listed with its value, description and reference. If the array
    // cannot be allocated, the loop does nothing and "choices" is put as NULL. A choice object
    // that fails to allocate is skipped.
    if (includes(subset, DEVICE_SUBSET_CHOICES))
    {
        json_value* choices = json_new_array();
        for (int i = 0; choices != NULL && i < selector->count; i++)
        {
            json_value* choice = json_new_object();
            if (choice == NULL)
            {
                continue;
            }
            json_put(choice, "value", json_new_int(selector->choices[i].value));
            json_put(choice, "description", json_new_string(selector->choices[i].description));
            json_put(choice, "details", json_reference(&selector->choices[i].ref));
            json_put(choices, NULL, choice);
        }
        json_put(source, "choices", choices);
    }
    json_put(configuration, "source", source);
}

// Fills out with the source choices of one stream. The memset leaves count, has_current,
// configured and effective at 0, so unknown types and HDMI indexes above 1 return an empty
// selector.
void json_stream_selector(const device_info* info, int type, int index, source_selector* out)
{
    memset(out, 0, sizeof *out);
    switch (type)
    {
    case STREAM_TYPE_HDMI:
        if (index == 0)
        {
            // HDMI stream 0 can take the decoder (value 0) and, on devices with a frame rate
            // converter, the converter (value 1). The current choice is bit 0 of byte 15 of video
            // stream 0, and it reads as 0 when that stream is absent.
            source_selector_add(out, 0, "HDMI video input", REF_NODE, NODE_HDMI_DECODER, 0);
            if (device_info_has_frame_rate_converter(info))
            {
                source_selector_add(out, 1, "Frame rate converter", REF_NODE, NODE_FRAME_RATE_CONVERTER, 0);
                const uint8_t* stream = device_info_video_stream(info, 0);
                out->has_current = 1;
                out->configured = out->effective = stream != NULL ? (stream[15] & 0x01) : 0;
            }
        }
        else if (index == 1)
        {
            source_selector_add(out, 0, "", REF_NODE, NODE_SCALER, 0);
        }
        break;
    case STREAM_TYPE_THUMBNAIL:
        source_selector_add(out, 0, "", REF_NODE, NODE_THUMBNAIL_GENERATOR, 0);
        break;
    case STREAM_TYPE_HDMI_AUDIO:
        // For the per-index types below, the node index equals the stream index, so HDMI audio
        // stream 2 refers to HDMI decoder node 2.
        source_selector_add(out, 0, "", REF_NODE, NODE_HDMI_DECODER, index);
        break;
    case STREAM_TYPE_I2S_AUDIO:
        // On an audio bridge, I2S streams come from the audio crosspoint input node, not the I2S
        // input node.
        source_selector_add(out, 0, "", REF_NODE,
                            device_info_is_audio_bridge(info) ? NODE_AUDIO_XPT_IN : NODE_I2S_AUDIO_INPUT,
                            index);
        break;
    case STREAM_TYPE_AUDIO:
        source_selector_add(out, 0, "", REF_NODE, NODE_ANALOG_AUDIO_INPUT, index);
        break;
    case STREAM_TYPE_RS232:
        source_selector_add(out, 0, "", REF_NODE, NODE_UART, index);
        break;
    case STREAM_TYPE_INFRARED:
        source_selector_add(out, 0, "", REF_NODE, NODE_INFRARED_DECODER, index);
        break;
    case STREAM_TYPE_CEC:
        source_selector_add(out, 0, "", REF_NODE, NODE_CEC, index);
        break;
    default:
        break;
    }
}

// A stream as the description shows it: address, state, and the RS-232 destination index.
struct stream_record
{
    uint32_t address;
    int state;
    int dest_index;
};

// Finds the stream's element and decodes it into out, returning 0 when the device has none. In
// that case out stays zeroed: address 0 and state 0. Video elements carry the state at byte 14,
// audio elements at byte 9. RS-232, infrared and CEC have no state byte (state_at stays -1).
static int stream_record_of(const device_info* info, int type, int index, stream_record* out)
{
    memset(out, 0, sizeof *out);
    const uint8_t* element = NULL;
    int state_at = -1;
    switch (type)
    {
    case STREAM_TYPE_HDMI:
        element = device_info_video_stream(info, index);
        state_at = 14;
        break;
    case STREAM_TYPE_THUMBNAIL:
        // Thumbnail streams always read video stream 2, whatever the index.
        element = device_info_video_stream(info, 2);
        state_at = 14;
        break;
    case STREAM_TYPE_HDMI_AUDIO:
        element = device_info_hdmi_audio_stream(info, index).element;
        state_at = 9;
        break;
    case STREAM_TYPE_I2S_AUDIO:
        element = device_info_i2s_audio_stream(info, index).element;
        state_at = 9;
        break;
    case STREAM_TYPE_AUDIO:
        element = device_info_audio_stream(info, index).element;
        state_at = 9;
        break;
    case STREAM_TYPE_RS232:
        element = device_info_rs232_stream(info, index);
        break;
    case STREAM_TYPE_INFRARED:
        element = device_info_infrared_stream(info, index);
        break;
    case STREAM_TYPE_CEC:
        // CEC index 0 reads stream 0, and any other index reads stream 1.
        element = index == 0 ? device_info_cec_stream0(info) : device_info_cec_stream1(info);
        break;
    default:
        break;
    }
    if (element == NULL)
    {
        return 0;
    }
    memcpy(&out->address, element, 4);
    // Without a state byte, the state follows the address: nonzero means STREAMING, zero means
    // STOPPED. RS-232 takes its destination index from byte 6.
    if (state_at < 0)
    {
        out->state = out->address != 0 ? STREAM_STATE_STREAMING : STREAM_STATE_STOPPED;
        out->dest_index = type == STREAM_TYPE_RS232 ? element[6] : 0;
        return 1;
    }
    out->state = element[state_at];
    int video = type == STREAM_TYPE_HDMI || type == STREAM_TYPE_THUMBNAIL;
    // A blank video stream is reported as STREAMING, and so is any state value missing from
    // stream_state_names. For example, state 4 becomes 3 for HDMI but stays BLANK for audio, and
    // state 9 becomes STREAMING for every type.
    if ((video && out->state == STREAM_STATE_BLANK) || enum_name(out->state, stream_state_names) == NULL)
    {
        out->state = STREAM_STATE_STREAMING;
    }
    return 1;
}

// Builds one streams[] entry. Every entry carries type and index. Only described entries get
// configuration, status and, under SETTINGS, source.
static json_value* json_stream_entry(const device_info* info, int type, int index, int described,
                                     uint32_t subset)
{
    json_value* entry = json_new_object();
    if (entry == NULL)
    {
        return NULL;
    }
    json_put(entry, "type", json_new_enum(type, stream_type_names));
    json_put(entry, "index", json_new_int(index));
    if (!described)
    {
        return entry;
    }
    int settings = includes(subset, DEVICE_SUBSET_SETTINGS);
    stream_record record;
    stream_record_of(info, type, index, &record);
    json_value* configuration = json_new_object();
    // The configuration object is added even without SETTINGS, because the source selector below
    // checks SETTINGS and CHOICES on its own.
    if (configuration != NULL && settings)
    {
        json_put(configuration, "address", json_new_ipv4_string(record.address));
        if (type == STREAM_TYPE_RS232)
        {
            json_put(configuration, "dest_index", json_new_int(record.dest_index));
        }
        json_put(configuration, "enable", json_bool(record.state != STREAM_STATE_STOPPED));
        // auto_stop can be true only for HDMI stream 1, and only when the device flag is set.
        json_put(configuration, "auto_stop",
                 json_bool(type == STREAM_TYPE_HDMI && index == 1 && device_info_auto_stop(info)));
        if (type == STREAM_TYPE_HDMI)
        {
            // HDMI stream 1 always reports remove_audio true. Stream 0 follows the device setting.
            json_put(configuration, "remove_audio", json_bool(index == 1 || device_info_remove_audio(info)));
        }
    }
    source_selector selector;
    json_stream_selector(info, type, index, &selector);
    if (configuration != NULL)
    {
        json_add_source_selector(configuration, &selector, subset);
    }
    json_put(entry, "configuration", configuration);
    json_value* status = json_new_object();
    if (status != NULL && settings)
    {
        json_put(status, "state", json_new_enum(record.state, stream_state_names));
    }
    json_put(entry, "status", status);
    if (settings)
    {
        // The top-level source is the choice in effect, for example the frame rate converter when
        // bit 0 of that byte is set on HDMI stream 0.
        reference ref = source_selector_reference(&selector);
        json_put(entry, "source", json_reference(&ref));
    }
    return entry;
}

// Appends count entries of one type. Indexes at or above described_below get only type and index.
// For example, three video streams with a limit of 2 leave the third bare.
static void add_streams(json_value* streams, const device_info* info, int type, int count,
                        int described_below, uint32_t subset)
{
    for (int i = 0; i < count; i++)
    {
        json_put(streams, NULL, json_stream_entry(info, type, i, i < described_below, subset));
    }
}

// Streams are listed in a fixed type order. A limit of 256 describes every stream of a type whose
// count is below 256. Only the first two HDMI and CEC streams are described, and the thumbnail
// stream appears only when the device has the generator.
static json_value* json_streams(const device_info* info, uint32_t subset)
{
    json_value* streams = json_new_array();
    if (streams == NULL)
    {
        return NULL;
    }
    add_streams(streams, info, STREAM_TYPE_HDMI, device_info_video_stream_count(info), 2, subset);
    if (device_info_has_thumbnail_generator(info))
    {
        add_streams(streams, info, STREAM_TYPE_THUMBNAIL, 1, 1, subset);
    }
    add_streams(streams, info, STREAM_TYPE_HDMI_AUDIO, device_info_hdmi_audio_stream_count(info), 256,
                subset);
    add_streams(streams, info, STREAM_TYPE_I2S_AUDIO, device_info_i2s_audio_stream_count(info), 256, subset);
    add_streams(streams, info, STREAM_TYPE_AUDIO, device_info_audio_stream_count(info), 256, subset);
    add_streams(streams, info, STREAM_TYPE_RS232, device_info_uart_count(info), 256, subset);
    add_streams(streams, info, STREAM_TYPE_INFRARED, device_info_infrared_decoder_count(info), 256, subset);
    add_streams(streams, info, STREAM_TYPE_CEC, device_info_cec_count(info), 2, subset);
    return streams;
}

// The element a subscription entry reads: {address at 0, state at state_at}; NULL for none.
static const uint8_t* subscription_block(const device_info* info, int type, int index, int* state_at)
{
    *state_at = 9;
    switch (type)
    {
    case STREAM_TYPE_HDMI:
        *state_at = 14;
        // The stream 1 loop is checked first, so when both loop flags are set, video stream 1 is
        // used.
        if (index == 0 && device_info_local_loop_video_stream1(info))
        {
            return device_info_video_stream(info, 1);
        }
        if (index == 0 && device_info_local_loop_video_stream0(info))
        {
            return device_info_video_stream(info, 0);
        }
        return device_info_video_subscription(info, index);
    case STREAM_TYPE_AUDIO:
    case STREAM_TYPE_HDMI_AUDIO:
    case STREAM_TYPE_I2S_AUDIO:
    {
        int stream_kind = type == STREAM_TYPE_AUDIO        ? AUDIO_KIND_AUDIO_STREAM
                          : type == STREAM_TYPE_HDMI_AUDIO ? AUDIO_KIND_HDMI_STREAM
                                                           : AUDIO_KIND_I2S_STREAM;
        int subscription_kind = type == STREAM_TYPE_AUDIO        ? AUDIO_KIND_AUDIO_SUBSCRIPTION
                                : type == STREAM_TYPE_HDMI_AUDIO ? AUDIO_KIND_HDMI_SUBSCRIPTION
                                                                 : AUDIO_KIND_I2S_SUBSCRIPTION;
        // A local loop reads the first outgoing stream of the matching audio kind. It yields NULL
        // when the device has none of that kind.
        if (index == 0 && device_info_local_loop_audio(info, type))
        {
            if (settings_view_audio_kind_count(&info->settings, stream_kind) < 1)
            {
                return NULL;
            }
            return settings_view_audio(&info->settings, stream_kind, 0).element;
        }
        return settings_view_audio(&info->settings, subscription_kind, index).element;
    }
    case STREAM_TYPE_MULTI_AUDIO:
        return device_info_multi_audio_subscription(info, index).element;
    default:
        return NULL;
    }
}

static int fixed_data_subscription(int type, int index)
{
    return (type == STREAM_TYPE_RS232 && index >= 0 && index <= 3) ||
           (type == STREAM_TYPE_INFRARED && index == 0);
}

// Subscription settings: address and enable from the block. The result is an empty object when the
// type has no block, for example RS-232 index 4 or any CEC index.
json_value* json_subscription_configuration(const device_info* info, int type, int index)
{
    json_value* object = json_new_object();
    if (object == NULL)
    {
        return NULL;
    }
    if (fixed_data_subscription(type, index))
    {
        json_put(object, "address", json_new_string("0.0.0.0"));
        json_put(object, "enable", json_bool(1));
        return object;
    }
    int state_at;
    const uint8_t* block = subscription_block(info, type, index, &state_at);
    if (block == NULL)
    {
        return object;
    }
    uint32_t address;
    memcpy(&address, block, 4);
    json_put(object, "address", json_new_ipv4_string(address));
    json_put(object, "enable", json_bool(block[state_at] != STREAM_STATE_STOPPED));
    // Only HDMI audio subscription 0 reports mute_msec.
    if (type == STREAM_TYPE_HDMI_AUDIO && index == 0)
    {
        json_put(object, "mute_msec", json_new_int((int32_t)device_info_mute_msec(info)));
    }
    return object;
}

// Unlike stream entries, subscriptions keep only three states: STOPPED, LINK_DOWN, or STREAMING
// for everything else. For example, CONFLICT (6) and BLANK (4) both become STREAMING. A type
// without a block gives an empty object.
json_value* json_subscription_status(const device_info* info, int type, int index)
{
    json_value* object = json_new_object();
    if (object == NULL)
    {
        return NULL;
    }
    int state;
    if (fixed_data_subscription(type, index))
    {
        state = STREAM_STATE_STREAMING;
    }
    else
    {
        int state_at;
        const uint8_t* block = subscription_block(info, type, index, &state_at);
        if (block == NULL)
        {
            return object;
        }
        state = block[state_at];
        if (state != STREAM_STATE_STOPPED && state != STREAM_STATE_LINK_DOWN)
        {
            state = STREAM_STATE_STREAMING;
        }
    }
    json_put(object, "state", json_new_enum(state, stream_state_names));
    return object;
}

// Builds one entry per index with type, index, configuration and status. An entry that cannot be
// allocated is skipped, so that index is missing from the array.
static void add_subscriptions(json_value* subscriptions, const device_info* info, int type, int count)
{
    for (int i = 0; i < count; i++)
    {
        json_value* entry = json_new_object();
        if (entry == NULL)
        {
            continue;
        }
        json_put(entry, "type", json_new_enum(type, stream_type_names));
        json_put(entry, "index", json_new_int(i));
        json_put(entry, "configuration", json_subscription_configuration(info, type, i));
        json_put(entry, "status", json_subscription_status(info, type, i));
        json_put(subscriptions, NULL, entry);
    }
}

// Subscriptions are listed in a fixed type order, including MULTI_AUDIO, which has no stream
// entries. Infrared subscriptions are counted by encoders, whereas infrared streams are counted by
// decoders.
static json_value* json_subscriptions(const device_info* info)
{
    json_value* subscriptions = json_new_array();
    if (subscriptions == NULL)
    {
        return NULL;
    }
    add_subscriptions(subscriptions, info, STREAM_TYPE_HDMI, device_info_video_subscription_count(info));
    add_subscriptions(subscriptions, info, STREAM_TYPE_HDMI_AUDIO,
                      device_info_hdmi_audio_subscription_count(info));
    add_subscriptions(subscriptions, info, STREAM_TYPE_AUDIO, device_info_audio_subscription_count(info));
    add_subscriptions(subscriptions, info, STREAM_TYPE_I2S_AUDIO,
                      device_info_i2s_audio_subscription_count(info));
    add_subscriptions(subscriptions, info, STREAM_TYPE_MULTI_AUDIO,
                      device_info_multi_audio_subscription_count(info));
    add_subscriptions(subscriptions, info, STREAM_TYPE_RS232, device_info_uart_count(info));
    add_subscriptions(subscriptions, info, STREAM_TYPE_INFRARED, device_info_infrared_encoder_count(info));
    return subscriptions;
}

// Firmware version, rc and the receiver/transmitter flags are always shown. Engine, USB IDs, the
// firmware comment and both firmware records appear only with IDENTITY, whose needs include the
// about block these read.
static json_value* json_identity(const device_info* info, uint32_t subset)
{
    json_value* identity = json_new_object();
    if (identity == NULL)
    {
        return NULL;
    }
    int detailed = includes(subset, DEVICE_SUBSET_IDENTITY);
    if (detailed)
    {
        // The comment is text read from offset 208 of the about block into this 41-byte buffer.
        char comment[41];
        json_put(identity, "engine", json_new_enum(device_info_engine(info), engine_names));
        json_put(identity, "vendor_id", json_new_int((int32_t)device_info_vendor_id(info)));
        json_put(identity, "product_id", json_new_int((int32_t)device_info_product_id(info)));
        json_put(identity, "firmware_comment", json_new_string(device_info_about_text(info, 208, comment)));
    }
    version_number version;
    memset(&version, 0, sizeof version);
    int rc;
    device_info_firmware_version(info, &version.major, &version.minor, &version.patch, &version.build, &rc);
    // A negative build means there is no build number. The flag records that and build is clamped
    // to 0 before formatting.
    version.has_build = version.build >= 0;
    if (version.build < 0)
    {
        version.build = 0;
    }
    json_put(identity, "firmware_version", json_new_version_string(&version));
    json_put(identity, "firmware_rc", json_new_formatted("%d", rc));
    json_put(identity, "is_receiver", json_bool(device_info_is_receiver(info)));
    json_put(identity, "is_transmitter", json_bool(device_info_is_transmitter(info)));
    if (detailed)
    {
        json_value* details = json_new_array();
        if (details != NULL)
        {
            // Records are listed primary first, then golden, matching firmware_image_names.
            json_put(details, NULL, json_firmware_details(info, 0));
            json_put(details, NULL, json_firmware_details(info, 1));
        }
        json_put(identity, "firmware_details", details);
    }
    return identity;
}

// device_name is always present. locate_mode and secure_av need SETTINGS.
static json_value* json_configuration(const device_info* info, uint32_t subset)
{
    json_value* configuration = json_new_object();
    if (configuration == NULL)
    {
        return NULL;
    }
    json_put(configuration, "device_name", json_device_name(info));
    if (includes(subset, DEVICE_SUBSET_SETTINGS))
    {
        json_put(configuration, "locate_mode", json_bool(device_info_locate_mode(info)));
        // secure_av reads "user_defined" only when the device supports secure AV and settings
        // option 0x0100 is set; otherwise it reads "default".
        int user_key = device_info_supports_secure_av(info) && device_info_settings_option(info, 0x0100);
        json_put(configuration, "secure_av", json_new_string(user_key ? "user_defined" : "default"));
    }
    return configuration;
}

// active is always present. Point-to-point, boot status, update progress and the error code need
// SETTINGS. Temperature needs both the TEMPERATURE subset and device support, and the raw reading
// is converted by temperature_from_raw.
static json_value* json_status(const device_info* info, uint32_t subset)
{
    json_value* status = json_new_object();
    if (status == NULL)
    {
        return NULL;
    }
    json_put(status, "active", json_bool(device_info_is_active(info)));
    if (includes(subset, DEVICE_SUBSET_SETTINGS))
    {
        json_put(status, "point_to_point", json_bool(device_info_is_point_to_point(info)));
        json_put(status, "boot_status", json_new_enum(device_info_boot_status(info), boot_status_names));
        json_put(status, "update_in_progress", json_bool(device_info_update_in_progress(info)));
        json_value* error = json_new_object();
        if (error != NULL)
        {
            json_put(error, "has_error_code", json_bool(device_info_has_error_code(info)));
            json_put(error, "error_code", json_new_unsigned((uint32_t)device_info_error_code(info)));
        }
        json_put(status, "error_status", error);
    }
    if (includes(subset, DEVICE_SUBSET_TEMPERATURE) && device_info_supports_temperature(info))
    {
        json_put(status, "temperature", json_new_int(temperature_from_raw(info->temperature)));
    }
    return status;
}

// Assembles the device description for a subset mask: device_id always, identity under HELLO,
// configuration under IDENTITY, status always, and streams plus subscriptions under SETTINGS or
// CHOICES. Nodes are added under HELLO, EDID, CHOICES or GPIO. Parts whose allocation fails are
// passed to json_put as NULL.
json_value* json_device(const device_info* info, uint32_t subset)
{
    TRACE_ENTER();
    // Building with missing info parts is refused: the failure is logged as an assertion and NULL
    // is returned. Every return is preceded by TRACE_RETURN to pair with TRACE_ENTER.
    if (json_device_whats_missing(info, subset) != 0)
    {
        log_assert_failed(__func__, "! json_device_whats_missing(devinfo, subset)");
        TRACE_RETURN();
        return NULL;
    }
    json_value* device = json_new_object();
    if (device == NULL)
    {
        TRACE_RETURN();
        return NULL;
    }
    json_put(device, "device_id", json_new_device_id(info));
    if (includes(subset, DEVICE_SUBSET_HELLO))
    {
        json_put(device, "identity", json_identity(info, subset));
    }
    if (includes(subset, DEVICE_SUBSET_IDENTITY))
    {
        json_put(device, "configuration", json_configuration(info, subset));
    }
    json_put(device, "status", json_status(info, subset));
    if (includes(subset, DEVICE_SUBSET_SETTINGS) || includes(subset, DEVICE_SUBSET_CHOICES))
    {
        json_put(device, "streams", json_streams(info, subset));
        json_put(device, "subscriptions", json_subscriptions(info));
    }
    if (includes(subset, DEVICE_SUBSET_HELLO) || includes(subset, DEVICE_SUBSET_EDID) ||
        includes(subset, DEVICE_SUBSET_CHOICES) || includes(subset, DEVICE_SUBSET_GPIO))
    {
        json_put(device, "nodes", json_device_nodes(info, subset));
    }
    TRACE_RETURN();
    return device;
}
