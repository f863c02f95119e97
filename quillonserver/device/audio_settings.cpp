// Audio settings writes: the input and output crosspoints, the I2S input configuration and the
// AUDIO_CFG nodes' InfoFrame and channel-status fields.
#include "av_infoframe.h"
#include "settings_write.h"

#include <stdio.h>
#include <string.h>

// The arguments own no resources: the crosspoint data is held by value, so there is nothing to
// release.
static void audio_args_destroy(void* obj)
{
    (void)obj;
}

const obj_class audio_setting_args_class = {sizeof(audio_setting_args), audio_args_destroy};

void audio_xpt_args_clear(audio_xpt_args* args)
{
    memset(args, 0, sizeof *args);
}

void audio_xpt_channels_copy(audio_xpt_args* args, const audio_channel_spec* channels)
{
    args->channels = *channels;
}

// I2S input values a device without the I2S input configuration block holds fixed.
#define I2S_FIXED_SAMPLING_FREQUENCY 4 // 48 kHz
// When the I2S input configuration block is absent, a Tolverin engine accepts only 8 channels and
// every other device only 2.
#define I2S_FIXED_CHANNELS_TOLVERIN 8
#define I2S_FIXED_CHANNELS 2

// Returns 0 when the device can take the setting, else DEVICE_ERROR_DEVICE_TYPE. Crosspoint kinds
// need an index below the device's crosspoint count. I2S kinds need an I2S input, and without the
// configuration block only the fixed value is accepted; for example, a sampling frequency code
// other than 4 is refused. The CFG kinds need an audio bridge and a node index in range.
int audio_setting_enqueue_check(const device_info* info, const audio_setting_args* a)
{
    int accepted = 0;
    switch (a->kind)
    {
    case AUDIO_SET_XPT_IN:
        accepted = a->index >= 0 && a->index < device_info_audio_xpt_in_count(info);
        break;
    case AUDIO_SET_XPT_OUT:
        accepted = a->index >= 0 && a->index < device_info_audio_xpt_out_count(info);
        break;
    case AUDIO_SET_I2S_SAMPLING_FREQUENCY:
        accepted = device_info_has_i2s_input(info) &&
                   (device_info_has_i2s_input_config(info) || a->value == I2S_FIXED_SAMPLING_FREQUENCY);
        break;
    case AUDIO_SET_I2S_CHANNEL_COUNT:
        accepted = device_info_has_i2s_input(info) &&
                   (device_info_has_i2s_input_config(info) ||
                    a->value == (device_info_is_tolverin_engine(info) ? I2S_FIXED_CHANNELS_TOLVERIN
                                                                      : I2S_FIXED_CHANNELS));
        break;
    // The three AUDIO_SET_CFG kinds reach this default case.
    default: // the AUDIO_CFG nodes
        accepted = device_info_is_audio_bridge(info) && a->index >= 0 &&
                   a->index < device_info_audio_cfg_count(info);
        break;
    }
    return accepted ? 0 : DEVICE_ERROR_DEVICE_TYPE;
}

// Input and channel of a list entry as written into a crosspoint: 0 and 0xF when muted.
static uint8_t xpt_input(const audio_channel_entry* e)
{
    return e->muted ? 0 : (uint8_t)e->input;
}

static uint8_t xpt_channel_nibble(const audio_channel_entry* e)
{
    return e->muted ? 0x0F : (uint8_t)(e->channel & 0x0F);
}

// Gives NULL when the copy has no AUDIO_CFG node at that index.
static uint8_t* cfg_infoframe(settings_view* copy, int index)
{
    uint8_t* node = settings_view_audio_node(copy, AUDIO_NODE_CFG, index);
    return node != NULL ? audio_block_infoframe(node) : NULL;
}

// An input crosspoint element is 12 bytes: four 3-byte groups, each holding the inputs of two
// entries followed by their two channel nibbles, low then high. For example, entry 0 (input 2,
// channel 1) with entry 1 muted gives the bytes 2, 0, 0xF1.
static void apply_xpt_in(settings_view* copy, const audio_setting_args* a)
{
    const audio_channel_entry* e = a->xpt.channels.entries;
    uint8_t* element = a->xpt.channels_given ? settings_view_xpt_in(copy, a->index) : NULL;
    if (element != NULL)
    {
        for (int k = 0; k < 4; k++)
        {
            element[3 * k] = xpt_input(&e[2 * k]);
            element[3 * k + 1] = xpt_input(&e[2 * k + 1]);
            element[3 * k + 2] =
                (uint8_t)(xpt_channel_nibble(&e[2 * k]) | xpt_channel_nibble(&e[2 * k + 1]) << 4);
        }
    }
    // A given channel allocation is also written into the InfoFrame of the AUDIO_CFG node with the
    // same index. The channel count is updated only when the allocation maps to a count above 0.
    uint8_t* aif = a->xpt.channel_allocation_given ? cfg_infoframe(copy, a->index) : NULL;
    if (aif != NULL)
    {
        audio_infoframe_set_channel_allocation(aif, a->xpt.channel_allocation);
        int count = audio_channel_allocation_count(a->xpt.channel_allocation);
        if (count > 0)
        {
            audio_infoframe_set_channel_count(aif, audio_channel_count_code(count));
        }
    }
}

// An output element is two bytes: one input shared by both channels, then two channel nibbles.
// With both entries muted it becomes 0, 0xFF. With only one muted it takes the other entry's
// input; for example, entry 0 muted and entry 1 at input 3, channel 2 gives 3, 0x2F.
static void apply_xpt_out(settings_view* copy, const audio_setting_args* a)
{
    const audio_channel_entry* e = a->xpt.channels.entries;
    uint8_t* element = a->xpt.channels_given ? settings_view_xpt_out(copy, a->index) : NULL;
    if (element == NULL)
    {
        return;
    }
    if (e[0].muted && e[1].muted)
    {
        element[0] = 0;
        element[1] = 0xFF;
        return;
    }
    element[0] = e[0].muted ? (uint8_t)e[1].input : (uint8_t)e[0].input;
    element[1] = (uint8_t)(xpt_channel_nibble(&e[0]) | xpt_channel_nibble(&e[1]) << 4);
}

// Changes only the write copy. A missing block or node makes that kind do nothing. The node is
// looked up by a->index for every kind, but only the CFG kinds use it.
void audio_setting_apply(settings_view* copy, const audio_setting_args* a)
{
    uint8_t* i2s = settings_view_block(copy, BLOCK_I2S_INPUT_CONFIG);
    uint8_t* node = settings_view_audio_node(copy, AUDIO_NODE_CFG, a->index);
    switch (a->kind)
    {
    case AUDIO_SET_XPT_IN:
        apply_xpt_in(copy, a);
        break;
    case AUDIO_SET_XPT_OUT:
        apply_xpt_out(copy, a);
        break;
    case AUDIO_SET_I2S_SAMPLING_FREQUENCY:
        if (i2s != NULL)
        {
            // The sampling frequency is stored as the given code. The channel count below is first
            // converted with audio_channel_count_code.
            i2s[0] = (uint8_t)a->value;
        }
        break;
    case AUDIO_SET_I2S_CHANNEL_COUNT:
        if (i2s != NULL)
        {
            i2s[1] = (uint8_t)audio_channel_count_code(a->value);
        }
        break;
    case AUDIO_SET_CFG_CHANNEL_ALLOCATION:
        if (node != NULL)
        {
            audio_infoframe_set_channel_allocation(audio_block_infoframe(node), a->value);
        }
        break;
    case AUDIO_SET_CFG_SAMPLING_FREQUENCY:
        if (node != NULL)
        {
            channel_status_set_sampling_frequency(audio_block_channel_status(node), a->value);
        }
        break;
    case AUDIO_SET_CFG_CHANNEL_COUNT:
        if (node != NULL)
        {
            audio_infoframe_set_channel_count(audio_block_infoframe(node),
                                              audio_channel_count_code(a->value));
        }
        break;
    default:
        break;
    }
}

static void audio_enqueue(device_request* dr)
{
    // The argument object given to settings_write_submit comes back as the parent request's
    // argument, here and in audio_edit.
    int verdict = audio_setting_enqueue_check(&dr->snapshot, (const audio_setting_args*)dr->parent->argument);
    if (verdict != 0)
    {
        request_complete_error(dr, verdict);
    }
}

static void audio_edit(device_request* dr, settings_view* copy)
{
    audio_setting_apply(copy, (const audio_setting_args*)dr->parent->argument);
}

static void audio_run(device_request* dr, int from_watchdog)
{
    settings_write_run(dr, from_watchdog, audio_edit);
}

// If obj_create fails, args is NULL and is still passed to settings_write_submit.
static json_value* submit_audio_setting(connection* conn, const device_target* target, int kind, int index,
                                        int value, const audio_xpt_args* xpt)
{
    audio_setting_args* args = (audio_setting_args*)obj_create(&audio_setting_args_class);
    if (args != NULL)
    {
        args->kind = kind;
        args->index = index;
        args->value = value;
        if (xpt != NULL)
        {
            // The crosspoint arguments are copied whole, so the caller's struct does not need to
            // live beyond this call.
            args->xpt = *xpt;
        }
    }
    return settings_write_submit(conn, target, args, audio_enqueue, audio_run);
}

// "index channels ..." as the recorder shows a crosspoint call.
static void xpt_text(char* out, size_t size, int index, const audio_xpt_args* args)
{
    int used = snprintf(out, size, "%d", index);
    if (args->channels_given)
    {
        used += snprintf(out + used, size - (size_t)used, " channels");
        // Writing stops once used reaches size. A truncated snprintf returns the full length, so
        // used can pass size, and size - used would then wrap around.
        for (int i = 0; i < AUDIO_CHANNEL_COUNT && used < (int)size; i++)
        {
            const audio_channel_entry* e = &args->channels.entries[i];
            // A muted entry shows as "-" and any other as input.channel. For example, "3 channels
            // 1.0 1.1 -".
            used += e->muted ? snprintf(out + used, size - (size_t)used, " -")
                             : snprintf(out + used, size - (size_t)used, " %d.%d", e->input, e->channel);
        }
    }
    if (args->channel_allocation_given && used < (int)size)
    {
        snprintf(out + used, size - (size_t)used, " allocation %d", args->channel_allocation);
    }
}

// Whether any of the list entries from `first` on is given.
static int channels_beyond(const audio_xpt_args* args, int first)
{
    // Returns 0 whenever no channel list was given.
    for (int i = first; args->channels_given && i < AUDIO_CHANNEL_COUNT; i++)
    {
        if (!args->channels.entries[i].muted)
        {
            return 1;
        }
    }
    return 0;
}

json_value* set_audio_xpt_in(connection* conn, const device_target* target, int index,
                             const audio_xpt_args* args)
{
    char text[256];
    xpt_text(text, sizeof text, index, args);
    device_operation_record(target, "set_audio_xpt_in %s", text);
    // An input crosspoint holds eight entries (four groups of two), so any unmuted entry from
    // index 8 on is refused before a request is made.
    if (channels_beyond(args, 8))
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT,
                              "Channels specification must specify at most 8 channels");
    }
    return submit_audio_setting(conn, target, AUDIO_SET_XPT_IN, index, 0, args);
}

json_value* set_audio_xpt_out(connection* conn, const device_target* target, int index,
                              const audio_xpt_args* args)
{
    char text[256];
    xpt_text(text, sizeof text, index, args);
    device_operation_record(target, "set_audio_xpt_out %s", text);
    if (channels_beyond(args, 2))
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT,
                              "Channels specification must specify at most 2 channels");
    }
    const audio_channel_entry* e = args->channels.entries;
    // An output element has a single input byte, so two unmuted entries with different inputs
    // cannot both be stored.
    if (args->channels_given && !e[0].muted && !e[1].muted && e[0].input != e[1].input)
    {
        return response_error(
            API_ERROR_ILLEGAL_ARGUMENT,
            "For the audio output crosspoint, each pair of channels must specify the same source.");
    }
    return submit_audio_setting(conn, target, AUDIO_SET_XPT_OUT, index, 0, args);
}

struct audio_setter
{
    const char* name;
    int kind;
};
static const audio_setter audio_setters[] = {
    {"set_i2s_input_sampling_frequency", AUDIO_SET_I2S_SAMPLING_FREQUENCY},
    {"set_i2s_input_channel_count", AUDIO_SET_I2S_CHANNEL_COUNT},
    {"set_audio_cfg_channel_allocation", AUDIO_SET_CFG_CHANNEL_ALLOCATION},
    {"set_audio_cfg_sampling_frequency", AUDIO_SET_CFG_SAMPLING_FREQUENCY},
    {"set_audio_cfg_channel_count", AUDIO_SET_CFG_CHANNEL_COUNT},
};

// When setter is one of the five names, sets *handled to 1 and submits that kind. For example,
// "set_audio_cfg_channel_count" with instance 2 targets AUDIO_CFG node 2. Any other name sets
// *handled to 0 and returns NULL.
json_value* audio_setting_set(connection* conn, const device_target* target, const char* setter, int instance,
                              uint32_t value, int* handled)
{
    for (const audio_setter& s : audio_setters)
    {
        if (strcmp(s.name, setter) == 0)
        {
            *handled = 1;
            // Only kinds numbered at or above AUDIO_SET_CFG_CHANNEL_ALLOCATION use instance as the
            // node index. The two I2S kinds always use index 0.
            int index = s.kind >= AUDIO_SET_CFG_CHANNEL_ALLOCATION ? instance : 0;
            return submit_audio_setting(conn, target, s.kind, index, (int)value, NULL);
        }
    }
    *handled = 0;
    return NULL;
}
