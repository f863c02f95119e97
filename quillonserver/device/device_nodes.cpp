// Device node JSON: which functional blocks of a device the description lists, in which order, with
// each node type's configuration, live status and inputs (the audio source choices among them).
#include "device_nodes.h"

#include "av_infoframe.h"
#include "util.h"
#include "video_mode.h"

#include <stdio.h>
#include <string.h>

// True when every bit of mask is in subset. For example, SETTINGS (0x07) includes HELLO (0x01) and
// IDENTITY (0x03), DEVICE (0xFFFFFFFF) includes every subset, and IDENTITY does not include
// SETTINGS.
static int includes(uint32_t subset, uint32_t mask)
{
    return (subset & mask) == mask;
}

// True for SETTINGS itself and for any wider subset such as DEVICE. It is false for HELLO,
// IDENTITY, or CHOICES alone.
static int settings_in(uint32_t subset)
{
    return includes(subset, DEVICE_SUBSET_SETTINGS);
}

// Tests the single CHOICES bit (0x10), which decides whether choice arrays are built.
static int choices_in(uint32_t subset)
{
    return includes(subset, DEVICE_SUBSET_CHOICES);
}

// Value 7 has no entry, so enum_name returns NULL for it, and the frame-buffer configuration then
// reports mode 1. Each table in this file ends with a {0, ""} entry; loops over a table stop at
// the empty name.
static const enum_entry frame_buffer_mode_names[] = {
    {0, "GENLOCKED"},
    {1, "FAST_SWITCHED"},
    {2, "WALL_GENLOCKED"},
    {3, "WALL_FAST_SWITCHED"},
    {4, "MULTIVIEW"},
    {5, "FAST_SWITCHED_STRETCH"},
    {6, "FAST_SWITCHED_CROP"},
    {8, "FAST_SWITCHED_NO_SCALER"},
    {9, "FAST_SWITCHED_LEGACY"},
    {10, "GENLOCK_SCALING"},
    {0, ""},
};
// Names the analog audio direction value reported for the analog audio input/output node.
static const enum_entry direction_names[] = {{0, "INPUT"}, {1, "OUTPUT"}, {0, ""}};
// network_interface_configuration only ever passes 1 or 2, so ANY is never produced from the
// stored mode.
static const enum_entry ip_mode_names[] = {{0, "ANY"}, {1, "DHCP"}, {2, "MANUAL"}, {0, ""}};
// Network port speed names. Only port 1 reports a stored speed; every other port reports value 0.
static const enum_entry port_speed_names[] = {
    {0, "SPEED_10G"}, {1, "SPEED_5G"}, {2, "SPEED_2_5G"}, {3, "AUTO_10G"}, {4, "AUTO_5G"}, {0, ""},
};
static const enum_entry parity_names[] = {{0, "NONE"}, {1, "EVEN"}, {2, "ODD"}, {0, ""}};
static const enum_entry pins_names[] = {{0, "DEFAULT"}, {1, "ALTERNATE"}, {0, ""}};
static const enum_entry extender_type_names[] = {{0, "LOCAL"}, {1, "REMOTE"}, {0, ""}};
static const enum_entry program_mode_names[] = {{0, "NONE"}, {1, "EEPROM"}, {2, "FIRMWARE"}, {0, ""}};
static const enum_entry connector_names[] = {{0, "HDMI"}, {1, "DISPLAY_PORT"}, {0, ""}};
static const enum_entry hdcp_version_names[] = {{0, "NONE"}, {1, "HDCP_1_4"}, {2, "HDCP_2_2"}, {0, ""}};
static const enum_entry hdr_names[] = {
    {0, "SDR"},
    {1, "DV_LLAT_RGB10_12"},
    {2, "DV_LLAT_YCBCR10_12_444"},
    {3, "DV_LLAT_YCBCR12_422"},
    {4, "DV_STD_RGB8"},
    {5, "DV_STD_YCBCR12"},
    {6, "HDR10"},
    {7, "HLG"},
    {0, ""},
};
static const enum_entry button_action_names[] = {
    {0, "NONE"}, {1, "SEND_EDID"}, {2, "API_EVENT"}, {3, "SWITCH_VIDEO_INPUT"}, {0, ""},
};
// Values follow the LED function numbers used by led_register_values: 1 blink, 2 to 5 the per-LED
// indicators, 6 on, 7 off, 8 default.
static const enum_entry led_names[] = {
    {0, "UNKNOWN"},    {1, "BLINK"},     {2, "POWER"},      {3, "VIDEO_STABLE"}, {4, "NETWORK_TX"},
    {5, "NETWORK_RX"}, {6, "ALWAYS_ON"}, {7, "ALWAYS_OFF"}, {8, "DEFAULT"},      {0, ""},
};
// Paired by position with frequency_texts. add_frequency_choices walks all 10 entries of both
// arrays.
static const int frequency_choices[] = {22050, 24000, 32000,  44100,  48000,
                                        88200, 96000, 176400, 192000, 768000};
static const char* const frequency_texts[] = {"22.05kHz", "24kHz", "32kHz",    "44.1kHz", "48kHz",
                                              "88.2kHz",  "96kHz", "176.4kHz", "192kHz",  "768kHz"};

// ---- Small builders -----------------------------------------------------------------------------------

static json_value* choice(int value, json_value* description, json_value* details)
{
    // Takes over description and details. If the object cannot be allocated they are released
    // here, so callers can pass freshly built values without checking them.
    json_value* object = json_new_object();
    if (object != NULL)
    {
        json_put(object, "value", json_new_int(value));
        json_put(object, "description", description);
        json_put(object, "details", details);
    }
    else
    {
        json_unref(description);
        json_unref(details);
    }
    return object;
}

// A {value, choices} group: value under SETTINGS, choices under CHOICES; the caller fills choices.
static json_value* value_group(json_value* configuration, const char* name, int value, uint32_t subset,
                               json_value** choices)
{
    *choices = NULL;
    // With neither SETTINGS nor CHOICES in the subset, no group is added and *choices stays NULL,
    // so the callers' choice-filling steps do nothing.
    if (!settings_in(subset) && !choices_in(subset))
    {
        return NULL;
    }
    json_value* group = json_new_object();
    if (group == NULL)
    {
        return NULL;
    }
    // The value appears only under SETTINGS and the choices array only under CHOICES. A subset of
    // 0x10 alone gives a group holding an empty choices array and no value.
    if (settings_in(subset))
    {
        json_put(group, "value", json_new_int(value));
    }
    if (choices_in(subset))
    {
        *choices = json_new_array();
        json_put(group, "choices", *choices);
    }
    // The group is put into the configuration before the caller fills *choices. The caller fills
    // the array in place through the pointer it got back.
    json_put(configuration, name, group);
    return group;
}

static void add_frequency_choices(json_value* choices)
{
    // The NULL test lets callers pass the choices pointer straight from value_group; without
    // CHOICES the loop adds nothing.
    for (int i = 0; choices != NULL && i < 10; i++)
    {
        json_put(choices, NULL, choice(frequency_choices[i], json_new_string(frequency_texts[i]), NULL));
    }
}

static void add_channel_count_choices(json_value* choices)
{
    // Adds seven choices, values 2 through 8, labelled "2 Channels" through "8 Channels".
    for (int n = 2; choices != NULL && n <= 8; n++)
    {
        json_put(choices, NULL, choice(n, json_new_formatted("%d Channels", n), NULL));
    }
}

static int frequency_hz(int code)
{
    // Every sampling-frequency code in this file goes through here, so all of them pass the same
    // second argument of 48000.
    return sampling_frequency_hz_of_code(code, 48000);
}

static video_format format_of_element(const uint8_t* element)
{
    // Used as is when element is NULL: zero size and rate, color space 0 (RGB), 8 bits per pixel,
    // scan mode 0 (progressive).
    video_format format = {0, 0, 0, 0, 8, 0};
    if (element != NULL)
    {
        // Stream and subscription elements share this layout: width at byte 4, height at 6, frames
        // per second at 12, color space and depth in byte 13, and the scan-mode bit in byte 15.
        format.width = le16(element + 4);
        format.height = le16(element + 6);
        format.frames_per_second = element[12];
        format.color_space = bits_5_6(element[13]);
        format.bits_per_pixel = color_depth_bits(element[13]);
        format.scan_mode = bit_2(element[15]);
    }
    return format;
}

static json_value* channel_selection(int input, int channel)
{
    json_value* entry = json_new_object();
    if (entry != NULL)
    {
        // A negative channel means mute, and the input and channel are then reported as 0. For
        // example, (1, -1) gives mute true, input_index 0, audio_channel 0.
        int mute = channel < 0;
        json_put(entry, "mute", json_bool(mute));
        json_put(entry, "input_index", json_new_int(mute ? 0 : input));
        json_put(entry, "audio_channel", json_new_int(mute ? 0 : channel));
    }
    return entry;
}

static json_value* color_text(const uint8_t* rgb)
{
    // Six lowercase hex digits from the first three bytes. Bytes 0xFF, 0x80, 0x00 give "ff8000".
    return json_new_formatted("%02x%02x%02x", rgb[0], rgb[1], rgb[2]);
}

// ---- Inputs -------------------------------------------------------------------------------------------

json_value* json_node_input(const node_input* input, uint32_t subset)
{
    json_value* object = json_new_object();
    if (object == NULL)
    {
        return NULL;
    }
    json_put(object, "name", json_new_string(input->name));
    json_put(object, "index", json_new_int(input->index));
    // The configuration carries the selector, with its value under SETTINGS and its choices under
    // CHOICES. It is omitted when the subset has neither.
    if (settings_in(subset) || choices_in(subset))
    {
        json_value* configuration = json_new_object();
        if (configuration != NULL)
        {
            json_add_source_selector(configuration, &input->selector, subset);
        }
        json_put(object, "configuration", configuration);
    }
    // Status appears only under SETTINGS. It reports the reference of the choice in effect, which
    // can differ from the configured value, as with the HDMI decoder's automatic selection.
    if (settings_in(subset))
    {
        json_value* status = json_new_object();
        if (status != NULL)
        {
            reference ref = source_selector_reference(&input->selector);
            json_put(status, "source", json_reference(&ref));
        }
        json_put(object, "status", status);
    }
    return object;
}

static void init_input(node_input* input, const char* name, int index)
{
    // Zeroing the selector leaves count 0 and has_current 0, with configured and effective both 0,
    // until the caller fills them.
    memset(input, 0, sizeof *input);
    input->name = name;
    input->index = index;
}

// An input with a single fixed choice and no current value.
static void add_single_input(json_value* inputs, const char* name, int index, int ref_class, int ref_type,
                             int ref_index, uint32_t subset)
{
    node_input input;
    init_input(&input, name, index);
    // The single choice has value 0 and an empty description. has_current stays 0 from init_input.
    source_selector_add(&input.selector, 0, "", ref_class, ref_type, ref_index);
    json_put(inputs, NULL, json_node_input(&input, subset));
}

// A possible source, filtered by the device's own validity test before it becomes a selector
// choice. Its reference index is always 0.
struct candidate
{
    int value;
    const char* description;
    int ref_class;
    int ref_type;
};

// Keeps the valid candidates; the fallback choice when none is valid and a fallback is given.
static void add_candidates(source_selector* selector, const candidate* list, int count,
                           const device_info* info, int (*valid)(const device_info*, int), int fallback)
{
    for (int i = 0; i < count; i++)
    {
        // Entries with a NULL description are skipped. The rest are kept only when the
        // device-specific test accepts their value.
        if (list[i].description != NULL && valid(info, list[i].value))
        {
            source_selector_add(selector, list[i].value, list[i].description, list[i].ref_class,
                                list[i].ref_type, 0);
        }
    }
    // When nothing passed and fallback is set, the selector gets one choice of value 0 referencing
    // the null-source node, so it is never left without a choice.
    if (selector->count == 0 && fallback)
    {
        source_selector_add(selector, 0, "No Audio Source Available", REF_NODE, NODE_NULL_SOURCE, 0);
    }
}

json_value* json_analog_audio_io_inputs(const device_info* info, int index, uint32_t subset)
{
    json_value* inputs = json_new_array();
    // Only index 0 has inputs. Other indexes get an empty array, and NULL comes back only when the
    // array itself cannot be allocated.
    if (inputs == NULL || index != 0)
    {
        return inputs;
    }
    int receiver = device_info_is_receiver(info);
    int transceiver = device_info_is_transceiver(info);
    candidate list[6];
    int n = 0;
    // A receiver offers value 2 as the HDMI audio subscription. A plain transmitter offers value 2
    // as the local HDMI decoder loop. A transceiver has no value 2 and gets value 12 below. At
    // most five of the six slots are used, when a device is both receiver and transceiver.
    if (receiver)
    {
        list[n++] = {2, "HDMI Audio (Downmix)", REF_SUBSCRIPTION, STREAM_TYPE_HDMI_AUDIO};
    }
    else if (!transceiver)
    {
        list[n++] = {2, "HDMI Audio Local Loop Out (Downmix)", REF_NODE, NODE_HDMI_DECODER};
    }
    list[n++] = {3, "Analog Audio", REF_SUBSCRIPTION, STREAM_TYPE_AUDIO};
    list[n++] =
        receiver ? candidate{8, "I2S Audio", REF_SUBSCRIPTION, STREAM_TYPE_I2S_AUDIO}
                 : candidate{8, "I2S Audio (Audio Return Channel)", REF_SUBSCRIPTION, STREAM_TYPE_I2S_AUDIO};
    list[n++] = {9, "I2S Audio Local Loop Out", REF_NODE, NODE_I2S_AUDIO_INPUT};
    if (transceiver)
    {
        list[n++] = {12, "HDMI Audio Local Loop Out (Downmix)", REF_NODE, NODE_HDMI_DECODER};
    }
    node_input input;
    init_input(&input, "main", 0);
    // Candidates are filtered by the device's analog I/O test, with the null-source fallback when
    // none survives.
    add_candidates(&input.selector, list, n, info, device_info_analog_audio_io_source_valid, 1);
    input.selector.has_current = 1;
    // The configured and effective values are the same here: both are derived from the stored
    // analog audio source by the device's effective-source rule.
    input.selector.configured = input.selector.effective =
        device_info_analog_audio_io_effective_source(info, device_info_analog_audio_source(info));
    json_put(inputs, NULL, json_node_input(&input, subset));
    return inputs;
}

json_value* json_analog_audio_output_inputs(const device_info* info, int index, uint32_t subset)
{
    json_value* inputs = json_new_array();
    if (inputs == NULL || index != 0)
    {
        return inputs;
    }
    // Value 2 is the HDMI audio subscription on devices with genlock HDMI audio. Other devices get
    // the audio carried in the HDMI video subscription.
    candidate list[5] = {
        device_info_supports_genlock_hdmi_audio(info)
            ? candidate{2, "HDMI Audio (Downmix)", REF_SUBSCRIPTION, STREAM_TYPE_HDMI_AUDIO}
            : candidate{2, "Audio from HDMI Video Subscription", REF_SUBSCRIPTION, STREAM_TYPE_HDMI},
        {3, "Analog Audio", REF_SUBSCRIPTION, STREAM_TYPE_AUDIO},
        {8, "I2S Audio", REF_SUBSCRIPTION, STREAM_TYPE_I2S_AUDIO},
        {9, "I2S Audio Local Loop Out", REF_NODE, NODE_I2S_AUDIO_INPUT},
        {12, "HDMI Audio Local Loop Out (Downmix)", REF_NODE, NODE_HDMI_DECODER},
    };
    node_input input;
    init_input(&input, "main", 0);
    // No fallback is given, so a device that accepts none of the five gets an input with no
    // choices.
    add_candidates(&input.selector, list, 5, info, device_info_analog_audio_output_source_valid, 0);
    input.selector.has_current = 1;
    input.selector.configured = input.selector.effective =
        device_info_analog_audio_output_effective_source(info, device_info_analog_audio_source(info));
    json_put(inputs, NULL, json_node_input(&input, subset));
    return inputs;
}

json_value* json_hdmi_encoder_inputs(const device_info* info, int index, uint32_t subset)
{
    json_value* inputs = json_new_array();
    if (inputs == NULL || index != 0)
    {
        return inputs;
    }
    node_input main_input;
    init_input(&main_input, "main", 0);
    // Genlock mode, value 0, is always offered. Frame buffer mode, value 1, is offered only when
    // the device supports it.
    source_selector_add(&main_input.selector, 0, "Genlock Mode", REF_SUBSCRIPTION, STREAM_TYPE_HDMI, 0);
    int frame_buffer = device_info_supports_frame_buffer_mode(info);
    if (frame_buffer)
    {
        source_selector_add(&main_input.selector, 1, "Frame Buffer Mode", REF_NODE, NODE_FRAME_BUFFER, 0);
    }
    main_input.selector.has_current = 1;
    // The current value is 1 only when the display mode is nonzero and the frame buffer is
    // supported. For example, display mode 3 on a device without frame buffer support reports 0.
    main_input.selector.configured = main_input.selector.effective =
        device_info_display_mode(info) != 0 && frame_buffer ? 1 : 0;
    json_put(inputs, NULL, json_node_input(&main_input, subset));
    candidate list[6] = {
        device_info_supports_genlock_hdmi_audio(info)
            ? candidate{2, "HDMI Audio (from HDMI Video in Genlock Mode)", REF_SUBSCRIPTION,
                        STREAM_TYPE_HDMI_AUDIO}
            : candidate{2, "Audio from HDMI Video Subscription", REF_SUBSCRIPTION, STREAM_TYPE_HDMI},
        {3, "Analog Audio", REF_SUBSCRIPTION, STREAM_TYPE_AUDIO},
        {6, "HDMI Audio (Stereo Downmix)", REF_SUBSCRIPTION, STREAM_TYPE_HDMI_AUDIO},
        {7, "HDMI Audio (All Available Channels)", REF_SUBSCRIPTION, STREAM_TYPE_HDMI_AUDIO},
        {8, "I2S Audio", REF_SUBSCRIPTION, STREAM_TYPE_I2S_AUDIO},
        {9, "I2S Audio Local Loop Out", REF_NODE, NODE_I2S_AUDIO_INPUT},
    };
    node_input audio;
    init_input(&audio, "audio", 0);
    // The audio input has no fallback. Unlike the main input, has_current is left at 0 from
    // init_input.
    add_candidates(&audio.selector, list, 6, info, device_info_hdmi_encoder_audio_source_valid, 0);
    audio.selector.configured = audio.selector.effective =
        device_info_hdmi_encoder_effective_audio_source(info, device_info_hdmi_encoder_audio_source(info));
    json_put(inputs, NULL, json_node_input(&audio, subset));
    return inputs;
}

json_value* json_i2s_output_inputs(const device_info* info, int index, uint32_t subset)
{
    json_value* inputs = json_new_array();
    if (inputs == NULL)
    {
        return NULL;
    }
    // Indexes other than 0, and all indexes on engines other than Tolverin, get one fixed input
    // from the audio crosspoint output with the same index.
    if (index != 0 || !device_info_is_tolverin_engine(info))
    {
        add_single_input(inputs, "main", index, REF_NODE, NODE_AUDIO_XPT_OUT, index, subset);
        return inputs;
    }
    int receiver = device_info_is_receiver(info);
    int transceiver = device_info_is_transceiver(info);
    candidate list[8];
    int n = 0;
    // Up to eight candidates: three for receivers, one for transceivers, three for transmitters
    // and one final I2S entry, which fills list exactly in the worst case.
    if (receiver)
    {
        list[n++] = {3, "Analog Audio", REF_SUBSCRIPTION, STREAM_TYPE_AUDIO};
        list[n++] = {6, "HDMI Audio (Stereo Downmix)", REF_SUBSCRIPTION, STREAM_TYPE_HDMI_AUDIO};
        list[n++] = {7, "HDMI Audio (All Available Channels)", REF_SUBSCRIPTION, STREAM_TYPE_HDMI_AUDIO};
    }
    if (transceiver)
    {
        list[n++] = {8, "I2S Audio", REF_SUBSCRIPTION, STREAM_TYPE_I2S_AUDIO};
    }
    if (device_info_is_transmitter(info))
    {
        int analog_node = device_info_has_analog_audio_input_output(info) ? NODE_ANALOG_AUDIO_INPUT_OUTPUT
                                                                          : NODE_ANALOG_AUDIO_INPUT;
        // A transceiver moves its local-loop values to 10, 12 and 11. Otherwise they reuse 3, 6
        // and 7, so a plain transmitter's analog loop out has value 3.
        list[n++] = {transceiver ? 10 : 3, "Analog Audio Local Loop Out", REF_NODE, analog_node};
        list[n++] = {transceiver ? 12 : 6, "HDMI Audio Local Loop Out (Downmix)", REF_NODE,
                     NODE_HDMI_DECODER};
        list[n++] = {transceiver ? 11 : 7, "HDMI Audio Local Loop Out (All Channels)", REF_NODE,
                     NODE_HDMI_DECODER};
    }
    if (!receiver)
    {
        list[n++] = {8, "I2S Audio (Audio Return Channel)", REF_SUBSCRIPTION, STREAM_TYPE_I2S_AUDIO};
    }
    else if (!transceiver)
    {
        list[n++] = {8, "I2S Audio", REF_SUBSCRIPTION, STREAM_TYPE_I2S_AUDIO};
    }
    node_input input;
    init_input(&input, "main", 0);
    add_candidates(&input.selector, list, n, info, device_info_i2s_output_source_valid, 1);
    const uint8_t* configured = device_info_i2s_output_source(info);
    // The configured source is the first byte of the stored I2S output source. Without one, both
    // the configured and effective values are 0.
    int source = configured != NULL ? device_info_i2s_output_effective_source(info, configured[0]) : 0;
    input.selector.configured = input.selector.effective = source;
    json_put(inputs, NULL, json_node_input(&input, subset));
    return inputs;
}

static json_value* json_node_inputs(const device_info* info, int type, int index, uint32_t subset)
{
    // These four node types build their own input arrays, each with a selector of alternative
    // sources. All others get fixed single inputs below.
    switch (type)
    {
    case NODE_ANALOG_AUDIO_INPUT_OUTPUT:
        return json_analog_audio_io_inputs(info, index, subset);
    case NODE_ANALOG_AUDIO_OUTPUT:
        return json_analog_audio_output_inputs(info, index, subset);
    case NODE_HDMI_ENCODER:
        return json_hdmi_encoder_inputs(info, index, subset);
    case NODE_I2S_AUDIO_OUTPUT:
        return json_i2s_output_inputs(info, index, subset);
    default:
        break;
    }
    json_value* inputs = json_new_array();
    if (inputs == NULL)
    {
        return NULL;
    }
    switch (type)
    {
    case NODE_AUDIO_STATUS:
        if (index == 0)
        {
            add_single_input(inputs, "main", 0, REF_SUBSCRIPTION, STREAM_TYPE_MULTI_AUDIO, 0, subset);
        }
        break;
    case NODE_AUDIO_XPT_IN:
        // One fixed input per I2S audio input, each referencing the I2S input node of the same
        // number, for each crosspoint-in index within range.
        if (index < device_info_audio_xpt_in_count(info))
        {
            for (int j = 0; j < device_info_i2s_audio_input_count(info); j++)
            {
                add_single_input(inputs, "main", j, REF_NODE, NODE_I2S_AUDIO_INPUT, j, subset);
            }
        }
        break;
    case NODE_AUDIO_XPT_OUT:
        if (index < device_info_audio_xpt_out_count(info))
        {
            // One fixed input per multi-audio subscription, each referencing the subscription of
            // the same number.
            for (int j = 0; j < device_info_multi_audio_subscription_count(info); j++)
            {
                add_single_input(inputs, "main", j, REF_SUBSCRIPTION, STREAM_TYPE_MULTI_AUDIO, j, subset);
            }
        }
        break;
    case NODE_FRAME_BUFFER:
        if (index == 0)
        {
            // The main input comes from HDMI subscription 0. Each video subscription is added
            // again as a "multiview" input with its own index.
            add_single_input(inputs, "main", 0, REF_SUBSCRIPTION, STREAM_TYPE_HDMI, 0, subset);
            for (int j = 0; j < device_info_video_subscription_count(info); j++)
            {
                add_single_input(inputs, "multiview", j, REF_SUBSCRIPTION, STREAM_TYPE_HDMI, j, subset);
            }
        }
        break;
    case NODE_FRAME_RATE_CONVERTER:
        if (index == 0)
        {
            add_single_input(inputs, "main", 0, REF_NODE, NODE_HDMI_DECODER, 0, subset);
        }
        break;
    case NODE_HDMI_DECODER:
        if (index == 0)
        {
            node_input input;
            init_input(&input, "main", 0);
            source_selector_add(&input.selector, 0, "HDMI Input 1", REF_NODE, NODE_VIDEO_INPUT, 0);
            // Without a second video input, the selector has the single HDMI choice and no current
            // value.
            if (device_info_has_second_video_input(info))
            {
                source_selector_add(&input.selector, 1, "Display Port Input 1", REF_NODE, NODE_VIDEO_INPUT,
                                    1);
                source_selector_add(&input.selector, 32, "Automatic Input Selection (HDMI Input 1)",
                                    REF_AUTOMATIC, 0, 0);
                int selection = device_info_video_input_selection(info);
                input.selector.has_current = 1;
                // Bits 4 to 5 of the selection give the chosen input, bit 3 adds 32 for automatic
                // selection, and bits 6 to 7 give the input in effect. Selection 0x48 gives
                // configured 32 (automatic) with effective 1 (the Display Port input).
                input.selector.configured = ((selection >> 4) & 0x03) + ((selection & 0x08) ? 32 : 0);
                input.selector.effective = (selection >> 6) & 0x03;
            }
            json_put(inputs, NULL, json_node_input(&input, subset));
        }
        break;
    case NODE_HDMI_MONITOR:
        if (index == 0)
        {
            add_single_input(inputs, "main", 0, REF_NODE, NODE_HDMI_ENCODER, 0, subset);
        }
        break;
    case NODE_INFRARED_ENCODER:
        if (index == 0)
        {
            add_single_input(inputs, "network", 0, REF_SUBSCRIPTION, STREAM_TYPE_INFRARED, 0, subset);
        }
        break;
    case NODE_SCALER:
    {
        node_input input;
        init_input(&input, "main", 0);
        source_selector_add(&input.selector, 0, "HDMI video input", REF_NODE, NODE_HDMI_DECODER, 0);
        if (device_info_has_frame_rate_converter(info))
        {
            source_selector_add(&input.selector, 1, "Frame rate converter", REF_NODE,
                                NODE_FRAME_RATE_CONVERTER, 0);
        }
        const uint8_t* stream = device_info_video_stream(info, 1);
        input.selector.has_current = 1;
        // The choice in use is bit 0 of byte 15 of video stream 1: 0 for the HDMI decoder and 1
        // for the frame rate converter. It is 0 when the stream is absent.
        input.selector.configured = input.selector.effective = stream != NULL ? (stream[15] & 0x01) : 0;
        json_put(inputs, NULL, json_node_input(&input, subset));
        break;
    }
    case NODE_UART:
        // Every UART index gets one input, from the RS232 subscription with the same index.
        add_single_input(inputs, "network", index, REF_SUBSCRIPTION, STREAM_TYPE_RS232, index, subset);
        break;
    default:
        break;
    }
    return inputs;
}

// ---- HDMI status --------------------------------------------------------------------------------------

static json_value* json_video_details(const uint8_t* timing)
{
    json_value* details = json_new_object();
    // A NULL timing block yields an empty details object. json_hdmi_status still adds it, with
    // has_video_details false.
    if (details == NULL || timing == NULL)
    {
        return details;
    }
    // Timing layout: pixel clock at byte 0, total width and height at 4 and 6, sync widths at 8
    // and 10, front porches at 12 and 14, and flags at 16. The AVI infoframe follows at
    // VIDEO_SETTINGS_AVI_OFFSET.
    uint32_t clock = le32(timing);
    uint16_t flags = le16(timing + 16);
    const uint8_t* avi = timing + VIDEO_SETTINGS_AVI_OFFSET;
    int64_t rate = video_frame_rate(le16(timing + 4), le16(timing + 6), clock);
    // A negative computed rate is reported as 0 rather than being cast to a large unsigned value.
    json_put(details, "frame_rate", json_new_frame_rate((uint32_t)(rate > 0 ? rate : 0)));
    json_put(details, "pixel_clock", json_new_int((int32_t)clock));
    json_put(details, "total_width", json_new_int(le16(timing + 4)));
    json_put(details, "total_height", json_new_int(le16(timing + 6)));
    json_put(details, "hsync_width", json_new_int(le16(timing + 8)));
    json_put(details, "hsync_front_porch", json_new_int(le16(timing + 12)));
    // Flag bit 1 marks negative hsync, bit 0 negative vsync and bit 2 an HDMI VIC, whose number is
    // at byte 23.
    json_put(details, "hsync_negative", json_bool(flags & 0x02));
    json_put(details, "vsync_width", json_new_int(le16(timing + 10)));
    json_put(details, "vsync_front_porch", json_new_int(le16(timing + 14)));
    json_put(details, "vsync_negative", json_bool(flags & 0x01));
    json_put(details, "vic", json_new_int(avi_infoframe_vic(avi)));
    json_put(details, "has_hdmi_vic", json_bool(flags & 0x04));
    json_put(details, "hdmi_vic", json_new_int(timing[23]));
    json_put(details, "picture_aspect",
             json_new_enum(avi_infoframe_picture_aspect(avi), picture_aspect_names));
    json_put(details, "has_active_format", json_bool(avi_infoframe_has_active_format(avi)));
    json_put(details, "active_format", json_new_int(avi_infoframe_active_format(avi)));
    json_put(details, "it_content_type", json_new_enum(avi_infoframe_content_type(avi), content_type_names));
    json_put(details, "scan_information",
             json_new_enum(avi_infoframe_scan_information(avi), scan_information_names));
    json_put(details, "colorimetry", json_new_enum(avi_infoframe_colorimetry(avi), colorimetry_names));
    json_put(details, "rgb_range", json_new_enum(avi_infoframe_rgb_range(avi), quantization_range_names));
    json_put(details, "ycc_range", json_new_enum(avi_infoframe_ycc_range(avi), quantization_range_names));
    return details;
}

json_value* json_hdmi_status(const device_info* info, int index, int bits, int color_space, int side)
{
    json_value* status = json_new_object();
    // Only index 0 has HDMI status. Other indexes get an empty object.
    if (status == NULL || index != 0)
    {
        return status;
    }
    const uint8_t* video = NULL;
    const uint8_t* timing = NULL;
    // Side 0 reads the input blocks, as used by the HDMI decoder. Side 1 reads the output blocks,
    // as used by the HDMI encoder.
    if (side == 0)
    {
        video = device_info_has_hdmi_input_video(info) ? device_info_hdmi_input_video(info) : NULL;
        timing = device_info_has_hdmi_input_timing(info) ? device_info_hdmi_input_timing(info) : NULL;
    }
    else
    {
        video = device_info_has_hdmi_output_video(info) ? device_info_hdmi_output_video(info) : NULL;
        timing = device_info_has_hdmi_output_timing(info) ? device_info_hdmi_output_timing(info) : NULL;
    }
    // Color space and depth come from the caller because the video block supplies only size, rate
    // and scan. Its byte 1 is frames per second and bit 2 of byte 0 is the scan mode.
    video_format format = {0, 0, 0, color_space, bits, 0};
    if (video != NULL)
    {
        format.width = le16(video + 2);
        format.height = le16(video + 4);
        format.frames_per_second = video[1];
        format.scan_mode = bit_2(video[0]);
    }
    json_put(status, "video", json_video_format(&format));
    json_put(status, "has_video_details", json_bool(timing != NULL));
    json_value* details = json_video_details(timing);
    // HDR fields are added only to real timing details. Without HDR the type is reported as 0
    // (SDR).
    if (details != NULL && timing != NULL)
    {
        int hdr = device_info_has_hdr(info);
        json_put(details, "has_hdr", json_bool(hdr));
        json_put(details, "hdr", json_new_enum(hdr ? device_info_hdr_type(info) : 0, hdr_names));
    }
    json_put(status, "video_details", details);
    const uint8_t* audio = device_info_has_audio_details(info) ? device_info_audio_details(info) : NULL;
    json_put(status, "has_audio_details", json_bool(audio != NULL));
    json_value* audio_details = json_new_object();
    if (audio_details != NULL && audio != NULL)
    {
        json_put(audio_details, "sampling_frequency", json_new_int(frequency_hz(audio[0])));
        // Byte 1 holds channels minus one, accepted from 1 to 7. A value of 5 gives 6 channels,
        // while 0 or 9 give the default of 2.
        json_put(audio_details, "number_of_channels",
                 json_new_int(audio[1] >= 1 && audio[1] <= 7 ? audio[1] + 1 : 2));
    }
    json_put(status, "audio_details", audio_details);
    const uint8_t* extended =
        device_info_has_audio_details_extended(info) ? device_info_audio_details_extended(info) : NULL;
    json_put(status, "has_audio_details_extended", json_bool(extended != NULL));
    json_value* ext = json_new_object();
    if (ext != NULL && extended != NULL)
    {
        const uint8_t* aif = extended + AUDIO_BLOCK_INFOFRAME_OFFSET;
        // Encoding is 1 when byte 15 is 9, otherwise 2 when bit 0x40 of byte 12 is set, otherwise
        // 0. Any nonzero encoding reports a sample size of 16 instead of the channel-status word
        // length.
        int encoding = extended[15] == 9 ? 1 : (extended[12] & 0x40) ? 2 : 0;
        int word = int_table_lookup(channel_status_word_length(extended), word_length_table);
        json_put(ext, "channel_allocation", json_new_int(audio_infoframe_channel_allocation(aif)));
        json_put(ext, "sample_size", json_new_int(encoding != 0 ? 16 : word));
        json_put(ext, "level_shift_value", json_new_int(audio_infoframe_level_shift(aif)));
        json_put(ext, "lfe_playback_level",
                 json_new_int(audio_infoframe_lfe_playback_level(aif) == 2 ? 10 : 0));
        json_put(ext, "audio_encoding_type", json_new_string(enum_name(encoding, audio_encoding_names)));
        json_put(ext, "is_downmix_inhibited", json_bool(audio_infoframe_downmix_inhibit(aif)));
    }
    json_put(status, "audio_details_extended", ext);
    int flags = video != NULL ? video[0] : 0;
    // Byte 0 of the video block: bit 1 marks HDCP protection, and bit 6 then selects HDCP 2.2 over
    // 1.4. Flags 0x42 give HDCP_2_2, while 0x40 alone gives NONE because bit 1 is clear.
    int protected_ = (flags & 0x02) != 0;
    json_put(status, "hdcp_protected", json_bool(protected_));
    json_put(status, "hdcp_version",
             json_new_enum(!protected_      ? 0
                           : (flags & 0x40) ? 2
                                            : 1,
                           hdcp_version_names));
    json_put(status, "hdmi_2_0_support", json_bool(device_info_supports_hdmi_2_0(info)));
    int stable;
    if (side == 0)
    {
        // The input side is stable when bit 4 of its video flags is set. With no input video block
        // the flags are 0, so the source is not stable.
        stable = (flags & 0x10) != 0;
    }
    else
    {
        const uint8_t* sub = device_info_video_subscription(info, 0);
        // The output side is stable only when video subscription 0 is STREAMING (byte 14) and bit
        // 4 of its byte 15 is set.
        stable = sub != NULL && sub[14] == STREAM_STATE_STREAMING && (sub[15] & 0x10);
    }
    json_put(status, "source_stable", json_bool(stable));
    return status;
}

// ---- Configuration ------------------------------------------------------------------------------------

static void audio_cfg_configuration(json_value* configuration, const device_info* info, int index,
                                    uint32_t subset)
{
    // Indexes past the configuration count leave the configuration empty.
    if (index >= device_info_audio_cfg_count(info))
    {
        return;
    }
    const uint8_t* node = device_info_audio_cfg(info, index);
    const uint8_t* aif = node != NULL ? node + AUDIO_BLOCK_INFOFRAME_OFFSET : NULL;
    int allocation = aif != NULL ? audio_infoframe_channel_allocation(aif) : 0;
    // An allocation code that has no name is reported as 0, so the value always matches one of the
    // choices listed below.
    if (enum_name(allocation, channel_allocation_names) == NULL)
    {
        allocation = 0;
    }
    json_value* choices;
    value_group(configuration, "channel_allocation", allocation, subset, &choices);
    for (const enum_entry* e = channel_allocation_names; choices != NULL && e->name[0] != '\0'; e++)
    {
        json_put(choices, NULL, choice(e->value, json_new_string(e->name), NULL));
    }
    // The infoframe holds channels minus one. Counts outside 2 to 8, or a missing node, report 2.
    int count = aif != NULL ? audio_infoframe_channel_count(aif) + 1 : 2;
    value_group(configuration, "number_of_channels", count >= 2 && count <= 8 ? count : 2, subset, &choices);
    add_channel_count_choices(choices);
    int hz = node != NULL ? frequency_hz(channel_status_sampling_frequency(node)) : 48000;
    value_group(configuration, "sampling_frequency", hz, subset, &choices);
    add_frequency_choices(choices);
}

static void button_configuration(json_value* configuration, const device_info* info, int index,
                                 uint32_t subset)
{
    // Only buttons 0 and 1 have an action. json_device_nodes can list buttons up to index 3, and
    // those get an empty configuration.
    if (index > 1)
    {
        return;
    }
    int edid = device_info_button_supports_send_edid(info, index);
    int input = device_info_button_supports_switch_input(info, index);
    int value = 0;
    // Send EDID (1) applies when supported and settings flag 0x04 is clear. Otherwise a button
    // that can switch input reports 3 when flag 0x08 is set, else 0. For example, with EDID
    // supported, flag 0x04 set and input switching off, the value is 0.
    if (edid && !device_info_settings_flag(info, 0x04))
    {
        value = 1;
    }
    else if (input)
    {
        value = device_info_settings_flag(info, 0x08) ? 3 : 0;
    }
    json_value* choices;
    value_group(configuration, "action", value, subset, &choices);
    if (choices == NULL)
    {
        return;
    }
    json_put(choices, NULL, choice(0, json_new_string("No action"), json_new_enum(0, button_action_names)));
    if (edid)
    {
        json_put(choices, NULL,
                 choice(1, json_new_string("Send monitor EDID to all transmitter devices"),
                        json_new_enum(1, button_action_names)));
    }
    if (input)
    {
        json_put(choices, NULL,
                 choice(3, json_new_string("Switch video input"), json_new_enum(3, button_action_names)));
    }
}

static void led_configuration(json_value* configuration, const device_info* info, int index, uint32_t subset)
{
    if (index > 3)
    {
        return;
    }
    json_value* choices;
    // The current function is always reported as 0 (UNKNOWN): no stored LED function is read.
    value_group(configuration, "function", 0, subset, &choices);
    if (choices == NULL)
    {
        return;
    }
    static const char* const texts[] = {"(Unknown)",
                                        "Blink LED",
                                        "Power indicator LED",
                                        "Video indicator LED",
                                        "Network TX activity LED",
                                        "Network RX activity LED",
                                        "LED always on",
                                        "LED always off",
                                        "Default functionality"};
    int values[6];
    int n = 0;
    // "(Unknown)" is always listed. Tolverin LED 0 adds blink and default. NT engines add blink,
    // default, the LED's own indicator (2 + index, so power for LED 0 and RX for LED 3), on and
    // off. These match the combinations led_register_values accepts. Any other LED lists only
    // "(Unknown)".
    values[n++] = 0;
    if (device_info_is_tolverin_engine(info) && index == 0)
    {
        values[n++] = 1;
        values[n++] = 8;
    }
    else if (device_info_is_nt_engine(info))
    {
        values[n++] = 1;
        values[n++] = 8;
        values[n++] = 2 + index;
        values[n++] = 6;
        values[n++] = 7;
    }
    for (int i = 0; i < n; i++)
    {
        // Values run from 0 to 8, so they index texts directly and share their numbering with
        // led_names.
        json_put(choices, NULL,
                 choice(values[i], json_new_string(texts[values[i]]), json_new_enum(values[i], led_names)));
    }
}

static void i2s_input_configuration(json_value* configuration, const device_info* info, int index,
                                    uint32_t subset)
{
    int tolverin = device_info_is_tolverin_engine(info);
    // Stored I2S input configuration is read only for index 0 on Tolverin engines. Everything else
    // shows fixed defaults.
    const uint8_t* config = index == 0 && tolverin && device_info_has_i2s_input_config(info)
                                ? device_info_i2s_input_config(info)
                                : NULL;
    json_value* choices;
    value_group(configuration, "sampling_frequency", config != NULL ? frequency_hz(config[0]) : 48000, subset,
                &choices);
    // With stored configuration the full frequency list is offered. Without it, the only choice is
    // 48kHz, matching the reported value.
    if (config != NULL)
    {
        add_frequency_choices(choices);
    }
    else if (choices != NULL)
    {
        json_put(choices, NULL, choice(48000, json_new_string("48kHz"), NULL));
    }
    int count = 2;
    if (index == 0 && tolverin)
    {
        count = 8;
        if (config != NULL)
        {
            // Byte 1 holds channels minus one. Values outside 2 to 8 fall back to 8. Without
            // stored configuration, Tolverin index 0 reports 8 and other inputs report 2.
            int n = config[1] + 1;
            count = n >= 2 && n <= 8 ? n : 8;
        }
    }
    value_group(configuration, "number_of_channels", count, subset, &choices);
    if (config != NULL)
    {
        add_channel_count_choices(choices);
    }
    else if (choices != NULL)
    {
        // Without stored configuration the only choice offered is the reported count, for example
        // "2 Channels".
        json_put(choices, NULL, choice(count, json_new_formatted("%d Channels", count), NULL));
    }
}

static void network_interface_configuration(json_value* configuration, const device_info* info)
{
    json_put(configuration, "hostname", json_device_name(info));
    json_value* ip = json_new_object();
    if (ip == NULL)
    {
        return;
    }
    const uint8_t* config = device_info_has_settings(info) ? device_info_ip_config(info) : NULL;
    uint32_t address = 0, mask = 0, gateway = 0;
    int mode = 1;
    if (config != NULL)
    {
        // Stored mode 2 is MANUAL and every other value reports DHCP. Addresses are copied raw
        // from bytes 1, 5 and 9, the same offsets device_settings_apply writes. Without settings,
        // all three read as 0 with DHCP.
        mode = config[0] == 2 ? 2 : 1;
        memcpy(&address, config + 1, 4);
        memcpy(&mask, config + 5, 4);
        memcpy(&gateway, config + 9, 4);
    }
    json_put(ip, "address", json_new_ipv4_string(address));
    json_put(ip, "mode", json_new_enum(mode, ip_mode_names));
    json_put(ip, "mask", json_new_ipv4_string(mask));
    json_put(ip, "gateway", json_new_ipv4_string(gateway));
    json_put(configuration, "ip", ip);
}

json_value* json_node_configuration(const device_info* info, int type, int index, uint32_t subset)
{
    json_value* c = json_new_object();
    if (c == NULL)
    {
        return NULL;
    }
    int s = settings_in(subset);
    switch (type)
    {
    case NODE_ANALOG_AUDIO_INPUT_OUTPUT:
        // Only index 0 has a direction, and only under SETTINGS.
        if (s && index == 0)
        {
            json_put(c, "direction",
                     json_new_enum(device_info_analog_audio_direction(info), direction_names));
        }
        break;
    case NODE_AUDIO_CFG:
        audio_cfg_configuration(c, info, index, subset);
        break;
    case NODE_AUDIO_XPT_IN:
        if (s && index < device_info_audio_xpt_in_count(info))
        {
            json_value* list = json_new_array();
            const uint8_t* element = device_info_audio_xpt_in(info, index);
            // Four pairs of two give eight channel selections per crosspoint-in element. A missing
            // element leaves the list empty.
            for (int pair = 0; list != NULL && element != NULL && pair < 4; pair++)
            {
                xpt_pair p = xpt_in_pair(element, pair);
                json_put(list, NULL, channel_selection(p.input[0], p.channel[0]));
                json_put(list, NULL, channel_selection(p.input[1], p.channel[1]));
            }
            json_put(c, "channel_selections", list);
        }
        break;
    case NODE_AUDIO_XPT_OUT:
        if (s && index < device_info_audio_xpt_out_count(info))
        {
            json_value* list = json_new_array();
            const uint8_t* element = device_info_audio_xpt_out(info, index);
            if (list != NULL && element != NULL)
            {
                // A crosspoint-out element holds a single pair, so it yields two selections.
                xpt_pair p = xpt_out_pair(element);
                json_put(list, NULL, channel_selection(p.input[0], p.channel[0]));
                json_put(list, NULL, channel_selection(p.input[1], p.channel[1]));
            }
            json_put(c, "channel_selections", list);
        }
        break;
    case NODE_BITMAP_OVERLAY:
    {
        const uint8_t* b = device_info_bitmap_overlay(info);
        if (s && index == 0 && b != NULL)
        {
            json_put(c, "enable", json_bool(b[16] & 0x01));
            json_put(c, "width", json_new_int(le16(b)));
            json_put(c, "height", json_new_int(le16(b + 2)));
            json_put(c, "horiz_position", json_new_int(le16(b + 4)));
            json_put(c, "vert_position", json_new_int(le16(b + 6)));
            // A scaling code of 1 means 2 and 2 means 4. Any other code reports 1.
            json_put(c, "scaling_factor", json_new_int(b[17] == 1 ? 2 : b[17] == 2 ? 4 : 1));
            json_put(c, "foreground_color", color_text(b + 8));
            json_put(c, "background_color", color_text(b + 12));
            // Transparency bytes run up to 128 and are turned into percent with rounding. 64 gives
            // 50 and 128 gives 100.
            json_put(c, "foreground_transparency", json_new_int(divide_rounded(b[11] * 100, 128)));
            json_put(c, "background_transparency", json_new_int(divide_rounded(b[15] * 100, 128)));
        }
        break;
    }
    case NODE_BUTTON:
        button_configuration(c, info, index, subset);
        break;
    case NODE_FRAME_BUFFER:
        if (s && index == 0)
        {
            int mode = device_info_display_mode(info);
            // A display mode of 0, or one missing from the name table such as 7, is reported as 1
            // (FAST_SWITCHED).
            if (mode == 0 || enum_name(mode, frame_buffer_mode_names) == NULL)
            {
                mode = 1;
            }
            const uint8_t* out =
                device_info_has_hdmi_output_video(info) ? device_info_hdmi_output_video(info) : NULL;
            const uint8_t* sub = device_info_video_subscription(info, 0);
            json_put(c, "display_mode", json_new_enum(mode, frame_buffer_mode_names));
            json_put(c, "width", json_new_int(out != NULL ? le16(out + 2) : 0));
            json_put(c, "height", json_new_int(out != NULL ? le16(out + 4) : 0));
            json_put(c, "horiz_offset", json_new_int(sub != NULL ? le16(sub + 8) : 0));
            json_put(c, "vert_offset", json_new_int(sub != NULL ? le16(sub + 10) : 0));
            json_put(c, "frames_per_second", json_new_int(out != NULL ? out[1] : 0));
        }
        break;
    case NODE_GPIO:
        // gpio[0] marks the pins present, gpio[1] and gpio[2] hold per-pin tristate and configured
        // values, and gpio[3] holds status. The index < 32 test keeps the shift within a 32-bit
        // word.
        if (includes(subset, DEVICE_SUBSET_GPIO) && index < 32 && (info->gpio[0] >> index) & 1u)
        {
            json_put(c, "tristate", json_new_int((int)((info->gpio[1] >> index) & 1u)));
            json_put(c, "cfg_val", json_new_int((int)((info->gpio[2] >> index) & 1u)));
        }
        break;
    case NODE_HDMI_DECODER:
        if (index == 0)
        {
            if (includes(subset, DEVICE_SUBSET_EDID))
            {
                json_put(c, "edid", json_new_edid_hex(info->edid[0]));
            }
            if (s)
            {
                // Settings flag 0x20 disables HDCP, so the enable field is its negation. Flag 0x40
                // is reported directly as the HDCP 2.2 disable.
                json_put(c, "hdcp_support_enable", json_bool(!device_info_settings_flag(info, 0x20)));
                json_put(c, "hdcp_22_support_disable", json_bool(device_info_settings_flag(info, 0x40)));
            }
        }
        break;
    case NODE_I2S_AUDIO_INPUT:
        i2s_input_configuration(c, info, index, subset);
        break;
    case NODE_LED:
        led_configuration(c, info, index, subset);
        break;
    case NODE_NETWORK_INTERFACE:
        if (s && index == 0)
        {
            network_interface_configuration(c, info);
        }
        break;
    case NODE_NETWORK_PORT:
        if (s)
        {
            // Only port 1 has a selectable speed. Port 0 always reports value 0 (SPEED_10G).
            json_put(c, "speed",
                     json_new_enum(index == 1 ? device_info_network_port_speed(info) : 0, port_speed_names));
        }
        break;
    case NODE_NETWORK_SWITCH:
        if (s && index == 0)
        {
            json_put(c, "gigabit_port_1_enable",
                     json_bool(!flags_all_set(device_info_settings_flag(info, 0x03), 0x03)));
        }
        break;
    case NODE_SCALER:
        if (s && index == 0)
        {
            const uint8_t* stream = device_info_video_stream(info, 1);
            json_put(c, "width", json_new_int(stream != NULL ? le16(stream + 4) : 0));
            json_put(c, "height", json_new_int(stream != NULL ? le16(stream + 6) : 0));
        }
        break;
    case NODE_THUMBNAIL_GENERATOR:
    {
        const uint8_t* t = device_info_thumbnail_config(info);
        if (s && index == 0 && t != NULL)
        {
            // The rate is stored at byte 8 and shown as a decimal with two places.
            json_put(c, "frame_rate", json_new_decimal(le16(t + 8), 2));
            json_put(c, "hdcp", json_bool(t[2] & 0x02));
            json_put(c, "ssrc", json_new_unsigned(le32(t + 4)));
            json_put(c, "udp_port", json_new_int(le16(t)));
        }
        break;
    }
    case NODE_UART:
    {
        const uint8_t* u = device_info_uart_config(info, index);
        if (s && u != NULL)
        {
            json_put(c, "baud_rate", json_new_int((int32_t)le32(u)));
            json_put(c, "data_bits", json_new_int(u[4]));
            json_put(c, "stop_bits", json_new_int(u[5]));
            // Parity codes other than 1 (EVEN) and 2 (ODD) are reported as NONE.
            json_put(c, "parity", json_new_enum(u[6] == 1 || u[6] == 2 ? u[6] : 0, parity_names));
            // The pin choice is shown only for UART 0 on devices with alternate pins, taken from
            // bit 0 of byte 7.
            if (index == 0 && device_info_uart_has_alternate_pins(info))
            {
                json_put(c, "has_alternate_pins", json_bool(1));
                json_put(c, "pins", json_new_enum(u[7] & 0x01, pins_names));
            }
        }
        break;
    }
    case NODE_USB_ICRON_CHIP_LOCAL:
    case NODE_USB_ICRON_CHIP_REMOTE:
        if (s && index == 0)
        {
            // The local node reports the flag and the remote node its opposite. With flag 0x10
            // set, the local chip reads REMOTE and the remote chip reads LOCAL.
            int flag = device_info_settings_flag(info, 0x10) ? 1 : 0;
            const uint8_t* usb =
                device_info_has_usb_extender_config(info) ? device_info_usb_extender_config(info) : NULL;
            json_put(c, "extender_type",
                     json_new_enum(type == NODE_USB_ICRON_CHIP_LOCAL ? flag : !flag, extender_type_names));
            json_put(c, "program_mode",
                     json_new_enum(usb != NULL && usb[0] <= 2 ? usb[0] : 0, program_mode_names));
            json_put(c, "rs232_port", json_new_int(usb != NULL ? usb[1] : 0));
        }
        break;
    case NODE_VIDEO_COMPRESSOR:
        if (s && index == 0)
        {
            json_put(
                c, "always_compress",
                json_bool(device_info_has_status_word(info) && device_info_settings_option(info, 0x4000)));
            json_put(c, "version", json_new_int(device_info_compression_version(info)));
        }
        break;
    case NODE_VIDEO_DECOMPRESSOR:
        if (s && index == 0)
        {
            json_put(c, "version", json_new_int(device_info_compression_version(info)));
        }
        break;
    case NODE_COLOR_GENERATOR:
    {
        const uint8_t* g = device_info_has_color_generator(info) ? device_info_color_generator(info) : NULL;
        if (s && g != NULL)
        {
            json_put(c, "enable", json_bool(g[4] != 0));
            json_put(c, "color", json_new_formatted("%06x", le32(g)));
        }
        break;
    }
    default:
        break;
    }
    return c;
}

// ---- Status -------------------------------------------------------------------------------------------

static json_value* json_node_status(const device_info* info, int type, int index, uint32_t subset)
{
    json_value* st = json_new_object();
    if (st == NULL)
    {
        return NULL;
    }
    int s = settings_in(subset);
    switch (type)
    {
    case NODE_AUDIO_STATUS:
        if (s && index < device_info_audio_status_count(info))
        {
            // The status node and the multi-audio subscription of the same index are read
            // together. The node is active when the subscription exists and its state byte 9 is
            // not STOPPED.
            const uint8_t* node = device_info_audio_status(info, index);
            audio_view multi = device_info_multi_audio_subscription(info, index);
            const uint8_t* aif = node + AUDIO_BLOCK_INFOFRAME_OFFSET;
            json_put(st, "active",
                     json_bool(multi.element != NULL && multi.element[9] != STREAM_STATE_STOPPED));
            json_put(st, "channel_allocation", json_new_int(audio_infoframe_channel_allocation(aif)));
            // The infoframe stores channels minus one, so the count here is raw plus one, with no
            // range clamp.
            json_put(st, "number_of_channels", json_new_int(audio_infoframe_channel_count(aif) + 1));
            json_put(st, "sampling_frequency",
                     json_new_int(frequency_hz(channel_status_sampling_frequency(node))));
        }
        break;
    case NODE_AUDIO_XPT_IN:
        if (s && index < device_info_audio_xpt_in_count(info))
        {
            // Fixed value: each crosspoint-in input carries 2 channels.
            json_put(st, "audio_channels_per_input", json_new_int(2));
        }
        break;
    case NODE_AUDIO_XPT_OUT:
        if (s && index < device_info_audio_xpt_out_count(info))
        {
            // Fixed value: each crosspoint-out input carries 10 channels.
            json_put(st, "audio_channels_per_input", json_new_int(10));
        }
        break;
    case NODE_FRAME_BUFFER:
        if (s && index == 0)
        {
            // The source video is video subscription 0 in the shared element layout. Without it,
            // the format defaults of format_of_element are shown.
            video_format format = format_of_element(device_info_video_subscription(info, 0));
            json_put(st, "source_video", json_video_format(&format));
        }
        break;
    case NODE_FRAME_RATE_CONVERTER:
        if (s && index == 0)
        {
            json_put(st, "divide_factor", json_new_int(2));
        }
        break;
    case NODE_GPIO:
        if (includes(subset, DEVICE_SUBSET_GPIO) && index < 32 && (info->gpio[0] >> index) & 1u)
        {
            json_put(st, "stat_val", json_new_int((int)((info->gpio[3] >> index) & 1u)));
        }
        break;
    case NODE_HDMI_DECODER:
        if (s)
        {
            // The empty object is replaced by the full HDMI input status. Depth and color space
            // come from byte 13 of video stream 0, or 8-bit RGB without it.
            json_unref(st);
            const uint8_t* stream = device_info_video_stream(info, 0);
            st = json_hdmi_status(info, index, stream != NULL ? color_depth_bits(stream[13]) : 8,
                                  stream != NULL ? bits_5_6(stream[13]) : 0, 0);
            if (st != NULL)
            {
                json_put(st, "audio_downmix_support", json_bool(device_info_supports_audio_downmix(info)));
            }
        }
        break;
    case NODE_HDMI_ENCODER:
        if (s)
        {
            json_unref(st);
            const uint8_t* sub = device_info_video_subscription(info, 0);
            int space = sub != NULL ? bits_5_6(sub[13]) : 0;
            int bits = sub != NULL ? color_depth_bits(sub[13]) : 8;
            // With a nonzero display mode (frame buffer), output is reported as 8-bit RGB. The
            // exception is NT engines, whose subscription space 3 (YCBCR_420 in the video_format
            // numbering) is kept.
            if (device_info_display_mode(info) != 0 && !(space == 3 && device_info_is_nt_engine(info)))
            {
                space = 0;
                bits = 8;
            }
            st = json_hdmi_status(info, index, bits, space, 1);
        }
        break;
    case NODE_HDMI_MONITOR:
        if (index == 0)
        {
            const uint8_t* out =
                device_info_has_hdmi_output_video(info) ? device_info_hdmi_output_video(info) : NULL;
            // The monitor counts as connected when bit 3 of output video byte 0 is set.
            int connected = out != NULL && (out[0] & 0x08);
            if (s || includes(subset, DEVICE_SUBSET_EDID))
            {
                json_put(st, "connected", json_bool(connected));
            }
            if (includes(subset, DEVICE_SUBSET_EDID))
            {
                // Transceivers keep the monitor EDID in slot 1, other devices in slot 0. A
                // disconnected monitor passes NULL to json_new_edid_hex.
                const uint8_t* edid = connected ? info->edid[device_info_is_transceiver(info) ? 1 : 0] : NULL;
                json_put(st, "edid", json_new_edid_hex(edid));
            }
        }
        break;
    case NODE_I2S_AUDIO_INPUT:
    case NODE_I2S_AUDIO_OUTPUT:
        if (s)
        {
            // Audio bridges report one data lane. Every other device reports four.
            json_put(st, "data_lanes", json_new_int(device_info_is_audio_bridge(info) ? 1 : 4));
        }
        break;
    case NODE_INFRARED_ENCODER:
        if (index == 0)
        {
            json_put(st, "data_length_max", json_new_int(device_info_infrared_data_length_max(info)));
        }
        break;
    case NODE_NETWORK_INTERFACE:
        if (index == 0)
        {
            json_value* ip = json_new_object();
            json_put(st, "mac_address", json_new_device_id(info));
            if (ip != NULL)
            {
                json_put(ip, "address", json_new_ipv4_string(info->address));
            }
            json_put(st, "ip", ip);
        }
        break;
    case NODE_NETWORK_PORT:
        if (s)
        {
            int link = device_info_network_port_link_speed(info);
            // Speed is in tenths of a gigabit. Port 1 at link code 1 gives 50 (5.0), at code 2
            // gives 25 (2.5), and every other case gives 100 (10.0).
            uint32_t tenths = index == 1 && link == 1 ? 50 : index == 1 && link == 2 ? 25 : 100;
            json_put(st, "active", json_bool(device_info_network_port_active(info, index)));
            json_put(st, "speed", json_new_decimal(tenths, 1));
            int port1 = index == 1;
            // Port 0 reports only 10G support, fixed true. Port 1 reads each of the five speeds
            // from the device record.
            json_put(st, "supports_speed_10g",
                     json_bool(!port1 || device_info_network_port_supports_speed(info, 0)));
            json_put(st, "supports_speed_5g",
                     json_bool(port1 && device_info_network_port_supports_speed(info, 1)));
            json_put(st, "supports_speed_2_5g",
                     json_bool(port1 && device_info_network_port_supports_speed(info, 2)));
            json_put(st, "supports_auto_10g",
                     json_bool(port1 && device_info_network_port_supports_speed(info, 3)));
            json_put(st, "supports_auto_5g",
                     json_bool(port1 && device_info_network_port_supports_speed(info, 4)));
        }
        break;
    case NODE_SCALER:
        if (s && index == 0)
        {
            video_format format = format_of_element(device_info_video_stream(info, 1));
            json_put(st, "video", json_video_format(&format));
        }
        break;
    case NODE_THUMBNAIL_GENERATOR:
        if (s && index == 0)
        {
            const uint8_t* stream = device_info_video_stream(info, 2);
            const uint8_t* t = device_info_thumbnail_config(info);
            const uint8_t* in =
                device_info_has_hdmi_input_video(info) ? device_info_hdmi_input_video(info) : NULL;
            int divider = t != NULL ? t[12] : 0;
            // The thumbnail rate, in hundredths, is the input frames per second times 100 divided
            // by byte 12 of the thumbnail configuration. For example, 60 fps with divider 4 gives
            // 1500, shown as 15.00. A zero divider or no input video gives 0.
            uint32_t rate = divider != 0 && in != NULL ? (uint32_t)in[1] * 100u / (uint32_t)divider : 0;
            json_put(st, "width", json_new_int(stream != NULL ? le16(stream + 4) : 0));
            json_put(st, "height", json_new_int(stream != NULL ? le16(stream + 6) : 0));
            json_put(st, "frame_rate", json_new_decimal(rate, 2));
            json_put(st, "bits_per_comp", json_new_int(stream != NULL ? color_depth_bits(stream[13]) : 8));
            json_put(st, "color_space",
                     json_new_enum(stream != NULL ? bits_5_6(stream[13]) : 0, color_space_names));
            json_put(st, "colorimetry",
                     json_new_enum(colorimetry_from_index(t != NULL ? t[14] : 5), colorimetry_names));
        }
        break;
    case NODE_USB_ICRON_CHIP_LOCAL:
    case NODE_USB_ICRON_CHIP_REMOTE:
        if (s && index == 0)
        {
            int present = type == NODE_USB_ICRON_CHIP_LOCAL ? device_info_has_usb_icron_chip_local(info)
                                                            : device_info_has_usb_icron_chip_remote(info);
            uint8_t mac[6];
            json_put(st, "chip_present", json_bool(present));
            // The MAC is shown as hex only when the chip is present and its address could be read.
            // Otherwise an empty string is shown.
            if (present && device_info_usb_icron_chip_mac(info, mac))
            {
                json_put(st, "mac_address", json_new_hex_string(mac, 6));
            }
            else
            {
                json_put(st, "mac_address", json_new_string(""));
            }
        }
        break;
    case NODE_VIDEO_COMPRESSOR:
    case NODE_VIDEO_DECOMPRESSOR:
        if (s && index == 0)
        {
            json_put(st, "version_support",
                     json_new_int(device_info_supports_compression_version_2(info) ? 2 : 1));
        }
        break;
    case NODE_VIDEO_INPUT:
        if (s && index <= 1)
        {
            // Index 0 is reported as HDMI and index 1 as DISPLAY_PORT, matching the two inputs the
            // HDMI decoder selector offers.
            json_put(st, "connector_type", json_new_enum(index, connector_names));
        }
        break;
    default:
        break;
    }
    return st;
}

// ---- Nodes --------------------------------------------------------------------------------------------

json_value* json_node(const device_info* info, int type, int index, uint32_t subset)
{
    json_value* node = json_new_object();
    if (node == NULL)
    {
        return NULL;
    }
    // Type, index, configuration and status are always present, though configuration and status
    // may be empty objects for the subset. Inputs appear only with SETTINGS or CHOICES.
    json_put(node, "type", json_new_enum(type, node_type_names));
    json_put(node, "index", json_new_int(index));
    json_put(node, "configuration", json_node_configuration(info, type, index, subset));
    json_put(node, "status", json_node_status(info, type, index, subset));
    if (settings_in(subset) || choices_in(subset))
    {
        json_put(node, "inputs", json_node_inputs(info, type, index, subset));
    }
    return node;
}

static void add_nodes(json_value* nodes, const device_info* info, int type, int count, uint32_t subset)
{
    // Adds count nodes of one type, indexed from 0. A count of 0 adds none, which is how the has_*
    // tests above exclude absent blocks.
    for (int i = 0; i < count; i++)
    {
        json_put(nodes, NULL, json_node(info, type, i, subset));
    }
}

json_value* json_device_nodes(const device_info* info, uint32_t subset)
{
    json_value* nodes = json_new_array();
    if (nodes == NULL)
    {
        return NULL;
    }
    // s covers SETTINGS. sc covers SETTINGS or CHOICES, and lists the nodes that have choices.
    // edid lets the EDID subset list HDMI decoders and monitors without SETTINGS.
    int s = settings_in(subset);
    int sc = s || choices_in(subset);
    int edid = includes(subset, DEVICE_SUBSET_EDID);
    // An analog input/output node replaces the plain analog input node, so a device never lists
    // both.
    if (s && device_info_has_analog_audio_input_output(info))
    {
        add_nodes(nodes, info, NODE_ANALOG_AUDIO_INPUT_OUTPUT, 1, subset);
    }
    else if (s && device_info_has_analog_audio_input(info))
    {
        add_nodes(nodes, info, NODE_ANALOG_AUDIO_INPUT, 1, subset);
    }
    if (sc && device_info_has_analog_audio_output(info))
    {
        add_nodes(nodes, info, NODE_ANALOG_AUDIO_OUTPUT, 1, subset);
    }
    if (sc)
    {
        add_nodes(nodes, info, NODE_AUDIO_CFG, device_info_audio_cfg_count(info), subset);
    }
    if (s)
    {
        add_nodes(nodes, info, NODE_AUDIO_STATUS, device_info_audio_status_count(info), subset);
        add_nodes(nodes, info, NODE_AUDIO_XPT_IN, device_info_audio_xpt_in_count(info), subset);
        add_nodes(nodes, info, NODE_AUDIO_XPT_OUT, device_info_audio_xpt_out_count(info), subset);
        add_nodes(nodes, info, NODE_BITMAP_OVERLAY, device_info_has_bitmap_overlay(info) ? 1 : 0, subset);
    }
    // Buttons 0 to 3 are tested one by one and listed under their own index, so gaps in the
    // numbering are kept.
    for (int i = 0; sc && i < 4; i++)
    {
        if (device_info_has_button(info, i))
        {
            json_put(nodes, NULL, json_node(info, NODE_BUTTON, i, subset));
        }
    }
    if (s)
    {
        add_nodes(nodes, info, NODE_CEC, device_info_cec_count(info), subset);
        add_nodes(nodes, info, NODE_COLOR_GENERATOR, device_info_has_color_generator(info) ? 1 : 0, subset);
    }
    if (sc && device_info_has_frame_buffer(info))
    {
        add_nodes(nodes, info, NODE_FRAME_BUFFER, 1, subset);
    }
    if (s && device_info_has_frame_rate_converter(info))
    {
        add_nodes(nodes, info, NODE_FRAME_RATE_CONVERTER, 1, subset);
    }
    if (includes(subset, DEVICE_SUBSET_GPIO) && device_info_has_gpio(info))
    {
        // One GPIO node per pin present in gpio[0], using the pin number as its index.
        for (int pin = 0; pin < 32; pin++)
        {
            if ((info->gpio[0] >> pin) & 1u)
            {
                json_put(nodes, NULL, json_node(info, NODE_GPIO, pin, subset));
            }
        }
    }
    // Transmitters list the HDMI decoder. Receivers list the HDMI encoder, under SETTINGS or
    // CHOICES, and the HDMI monitor, under SETTINGS or EDID.
    if ((s || edid) && device_info_is_transmitter(info))
    {
        add_nodes(nodes, info, NODE_HDMI_DECODER, 1, subset);
    }
    if (sc && device_info_is_receiver(info))
    {
        add_nodes(nodes, info, NODE_HDMI_ENCODER, 1, subset);
    }
    if ((s || edid) && device_info_is_receiver(info))
    {
        add_nodes(nodes, info, NODE_HDMI_MONITOR, 1, subset);
    }
    if (s)
    {
        add_nodes(nodes, info, NODE_I2S_AUDIO_INPUT, device_info_i2s_audio_input_count(info), subset);
        add_nodes(nodes, info, NODE_I2S_AUDIO_OUTPUT, device_info_i2s_audio_output_count(info), subset);
        add_nodes(nodes, info, NODE_INFRARED_ENCODER, device_info_infrared_encoder_count(info), subset);
        add_nodes(nodes, info, NODE_INFRARED_DECODER, device_info_infrared_decoder_count(info), subset);
    }
    if (sc)
    {
        add_nodes(nodes, info, NODE_LED, device_info_led_count(info), subset);
    }
    // The network interface is listed for every subset that includes HELLO, which covers IDENTITY,
    // SETTINGS and DEVICE as well.
    if (includes(subset, DEVICE_SUBSET_HELLO))
    {
        add_nodes(nodes, info, NODE_NETWORK_INTERFACE, 1, subset);
    }
    if (s)
    {
        // Ports 0 and 1 are tested separately and keep their own indexes, since port 1 reports
        // speeds that port 0 does not.
        if (device_info_has_network_port_0(info))
        {
            json_put(nodes, NULL, json_node(info, NODE_NETWORK_PORT, 0, subset));
        }
        if (device_info_has_network_port_1(info))
        {
            json_put(nodes, NULL, json_node(info, NODE_NETWORK_PORT, 1, subset));
        }
        add_nodes(nodes, info, NODE_NETWORK_SWITCH, device_info_has_network_switch(info) ? 1 : 0, subset);
        add_nodes(nodes, info, NODE_NULL_SOURCE, device_info_has_null_source(info) ? 1 : 0, subset);
        add_nodes(nodes, info, NODE_SCALER, device_info_has_scaler(info) ? 1 : 0, subset);
        add_nodes(nodes, info, NODE_THUMBNAIL_GENERATOR, device_info_has_thumbnail_generator(info) ? 1 : 0,
                  subset);
        add_nodes(nodes, info, NODE_UART, device_info_uart_count(info), subset);
        add_nodes(nodes, info, NODE_USB_ICRON_CHIP_LOCAL, device_info_has_usb_icron_chip_local(info) ? 1 : 0,
                  subset);
        add_nodes(nodes, info, NODE_USB_ICRON_CHIP_REMOTE,
                  device_info_has_usb_icron_chip_remote(info) ? 1 : 0, subset);
        add_nodes(nodes, info, NODE_VIDEO_COMPRESSOR, device_info_has_video_compressor(info) ? 1 : 0, subset);
        add_nodes(nodes, info, NODE_VIDEO_DECOMPRESSOR, device_info_has_video_decompressor(info) ? 1 : 0,
                  subset);
        // Video input 0 belongs to transmitters. Input 1 depends only on the second-input test,
        // matching the two choices of the HDMI decoder selector.
        if (device_info_is_transmitter(info))
        {
            json_put(nodes, NULL, json_node(info, NODE_VIDEO_INPUT, 0, subset));
        }
        if (device_info_has_second_video_input(info))
        {
            json_put(nodes, NULL, json_node(info, NODE_VIDEO_INPUT, 1, subset));
        }
    }
    return nodes;
}
