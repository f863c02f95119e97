// Element lookups over a settings view: the header slots of versions 7 and 8, then the block elements,
// by index and by kind; counts by stream type.
#include "settings_view.h"

#include "log.h"

#include <string.h>

// Versions 7 and 8 keep their first elements in fixed header slots. Other versions, including 0
// for an unknown payload, use only blocks.
static int is_v78(const settings_view* view)
{
    int version = settings_view_version(view);
    return version == 7 || version == 8;
}

// Element i of a block, when the block holds it.
static uint8_t* block_element(const settings_view* view, int type, int i)
{
    // Element i starts at i times the element size. For example, with size 16, element 2 starts at
    // byte 32.
    const settings_block* block = &view->blocks[type];
    if (block->elements == NULL || i < 0 || i >= block->count)
    {
        return NULL;
    }
    return block->elements + i * block->size;
}

static uint8_t* header_slot(const settings_view* view, int32_t offset, int32_t size)
{
    // NULL when the payload does not reach offset plus size. An example is a short version 7
    // payload asked for a slot near its end.
    return settings_view_holds(view, offset, size) ? view->payload + offset : NULL;
}

// The name for lookup failure lines: at most 20 bytes of the header name.
static void lookup_name(const settings_view* view, char* buffer)
{
    // An unknown version gives the fixed text "(UNKNOWN)". Otherwise the buffer gets the header
    // name, which is left empty when the name field is absent. The buffer must hold
    // DEVICE_NAME_SIZE + 1 bytes.
    if (settings_view_version(view) == 0)
    {
        strcpy(buffer, "(UNKNOWN)");
        return;
    }
    settings_view_name_text(view, buffer);
}

// The n-th element of block `type` whose byte `kind_at` equals kind.
static uint8_t* block_element_of_kind(const settings_view* view, int type, int kind_at, int kind, int n)
{
    // Negative n finds nothing. A block that is absent from the view also gives NULL.
    const settings_block* block = &view->blocks[type];
    if (block->elements == NULL || n < 0)
    {
        return NULL;
    }
    for (int i = 0; i < block->count; i++)
    {
        uint8_t* element = block->elements + i * block->size;
        // Because of &&, n counts down only on matching elements. For example, with kinds 1, 2, 1
        // and a request for kind 1 with n 1, the third element is returned.
        if (element[kind_at] == kind && n-- == 0)
        {
            return element;
        }
    }
    return NULL;
}

// RS-232 and infrared elements share the data block and are told apart by byte 7. A failed lookup
// is logged as an internal error and still returns NULL.
static uint8_t* data_lookup(const settings_view* view, int kind, int n)
{
    uint8_t* element = block_element_of_kind(view, BLOCK_DATA, 7, kind, n);
    if (element == NULL)
    {
        char name[DEVICE_NAME_SIZE + 1];
        lookup_name(view, name);
        log_error("Data block lookup failed type %d index %d device name %.20s (internal error).", kind, n,
                  name);
    }
    return element;
}

uint8_t* settings_view_video_stream(const settings_view* view, int i)
{
    // In versions 7 and 8, streams 0 to 3 are the header slots at offsets 52, 68, 84 and 100, and
    // stream 4 is block element 0.
    if (is_v78(view) && i >= 0 && i <= 3)
    {
        return header_slot(view, 52 + 16 * i, STREAM_ELEMENT_SIZE);
    }
    return block_element(view, BLOCK_VIDEO_STREAMS, is_v78(view) ? i - 4 : i);
}

uint8_t* settings_view_video_subscription(const settings_view* view, int i)
{
    // Non-transceivers in versions 7 and 8 read subscriptions 0 to 3 from the same header slots as
    // the streams. Transceivers, and other versions, index the block directly.
    if (is_v78(view) && !view->transceiver)
    {
        if (i >= 0 && i <= 3)
        {
            return header_slot(view, 52 + 16 * i, STREAM_ELEMENT_SIZE);
        }
        return block_element(view, BLOCK_VIDEO_SUBSCRIPTIONS, i - 4);
    }
    return block_element(view, BLOCK_VIDEO_SUBSCRIPTIONS, i);
}

uint8_t* settings_view_uart(const settings_view* view, int i)
{
    if (is_v78(view))
    {
        if (i == 0)
        {
            // UART 0 sits at header offset 8 in both versions 7 and 8.
            return header_slot(view, 8, UART_ELEMENT_SIZE);
        }
        if (i >= 1 && i <= 3)
        {
            // UARTs 1 to 3 exist only in version 8, at offsets 272, 280 and 288. Version 7 gives
            // NULL for them.
            return settings_view_version(view) == 8 ? header_slot(view, 264 + 8 * i, UART_ELEMENT_SIZE)
                                                    : NULL;
        }
        return block_element(view, BLOCK_UARTS, i - 4);
    }
    return block_element(view, BLOCK_UARTS, i);
}

uint8_t* settings_view_rs232_stream(const settings_view* view, int i)
{
    if (is_v78(view))
    {
        if (i == 0)
        {
            return header_slot(view, 212, DATA_ELEMENT_SIZE);
        }
        if (i >= 1 && i <= 3)
        {
            // Streams 1 to 3 sit at offsets 236, 244 and 252. From index 4 on, the data block is
            // searched for RS-232 elements counted from 0.
            return header_slot(view, 228 + 8 * i, DATA_ELEMENT_SIZE);
        }
        return data_lookup(view, DATA_KIND_RS232, i - 4);
    }
    return data_lookup(view, DATA_KIND_RS232, i);
}

uint8_t* settings_view_infrared_stream(const settings_view* view, int i)
{
    if (is_v78(view))
    {
        if (i == 0)
        {
            return header_slot(view, 220, DATA_ELEMENT_SIZE);
        }
        // Only one infrared stream has a header slot, so index 1 maps to the first infrared data
        // element.
        return data_lookup(view, DATA_KIND_INFRARED, i - 1);
    }
    return data_lookup(view, DATA_KIND_INFRARED, i);
}

// Header offsets of the single version 7 and 8 slot for each audio kind, 16 bytes apart. A kind
// without a slot, such as a multi subscription, gives -1.
static int32_t legacy_audio_slot(int kind)
{
    switch (kind)
    {
    case AUDIO_KIND_AUDIO_STREAM:
        return 116;
    case AUDIO_KIND_I2S_STREAM:
        return 132;
    case AUDIO_KIND_HDMI_STREAM:
        return 148;
    case AUDIO_KIND_AUDIO_SUBSCRIPTION:
        return 164;
    case AUDIO_KIND_I2S_SUBSCRIPTION:
        return 180;
    case AUDIO_KIND_HDMI_SUBSCRIPTION:
        return 196;
    default:
        return -1;
    }
}

audio_view settings_view_audio(const settings_view* view, int kind, int i)
{
    audio_view result = {AUDIO_FORM_BLOCK, NULL};
    int32_t legacy = legacy_audio_slot(kind);
    int n = i;
    // Kinds that have a legacy slot give their index 0 in legacy form. Later indices are shifted
    // by one into the audio block, where the kind is read from byte 5 of each element.
    if (is_v78(view) && legacy >= 0)
    {
        if (i == 0)
        {
            result.form = AUDIO_FORM_LEGACY;
            result.element = header_slot(view, legacy, LEGACY_AUDIO_ELEMENT_SIZE);
            return result;
        }
        n = i - 1;
    }
    result.element = block_element_of_kind(view, BLOCK_AUDIO, 5, kind, n);
    if (result.element == NULL)
    {
        char name[DEVICE_NAME_SIZE + 1];
        lookup_name(view, name);
        log_error("Audio block lookup failed type %d index %d device name %.20s (internal error).", kind, n,
                  name);
    }
    return result;
}

uint8_t* settings_view_audio_node(const settings_view* view, int kind, int i)
{
    const settings_block* block = &view->blocks[BLOCK_AUDIO_NODES];
    if (block->elements == NULL || i < 0)
    {
        return NULL;
    }
    for (int e = 0; e < block->count; e++)
    {
        uint8_t* element = block->elements + e * block->size;
        // The node kind is held in the low 5 bits of byte 12. The upper 3 bits are ignored when
        // matching.
        if ((element[12] & 0x1F) == kind && i-- == 0)
        {
            return element;
        }
    }
    return NULL;
}

uint8_t* settings_view_xpt_in(const settings_view* view, int i)
{
    return block_element(view, BLOCK_AUDIO_XPT_IN, i);
}

uint8_t* settings_view_xpt_out(const settings_view* view, int i)
{
    return block_element(view, BLOCK_AUDIO_XPT_OUT, i);
}

// A block-form element is copied whole. A legacy element fills only bytes 0 to 3 and byte 9, so
// the other bytes of the target keep their values. Nothing happens when either pointer is NULL.
void audio_view_copy_to_block(uint8_t* block_element, const audio_view* view)
{
    if (block_element == NULL || view->element == NULL)
    {
        return;
    }
    if (view->form == AUDIO_FORM_BLOCK)
    {
        memmove(block_element, view->element, AUDIO_ELEMENT_SIZE);
        return;
    }
    memmove(block_element, view->element, 4);
    block_element[9] = view->element[9];
}

int settings_view_audio_kind_count(const settings_view* view, int kind)
{
    // The array slots follow the same kind order that parsing uses to fill them.
    switch (kind)
    {
    case AUDIO_KIND_AUDIO_STREAM:
        return view->audio_kind_count[0];
    case AUDIO_KIND_I2S_STREAM:
        return view->audio_kind_count[1];
    case AUDIO_KIND_HDMI_STREAM:
        return view->audio_kind_count[2];
    case AUDIO_KIND_AUDIO_SUBSCRIPTION:
        return view->audio_kind_count[3];
    case AUDIO_KIND_I2S_SUBSCRIPTION:
        return view->audio_kind_count[4];
    case AUDIO_KIND_HDMI_SUBSCRIPTION:
        return view->audio_kind_count[5];
    case AUDIO_KIND_MULTI_SUBSCRIPTION:
        return view->audio_kind_count[6];
    default:
        return 0;
    }
}

int settings_view_audio_node_count(const settings_view* view, int kind)
{
    // Kinds outside 0 to 31 would index past the array, so they give 0.
    return kind >= 0 && kind < 32 ? view->audio_node_count[kind] : 0;
}

int settings_view_audio_stream_count(const settings_view* view, int stream_type)
{
    // Maps stream types onto audio kinds. Types without an audio stream count, such as multi
    // audio, give 0.
    switch (stream_type)
    {
    case STREAM_TYPE_AUDIO:
        return settings_view_audio_kind_count(view, AUDIO_KIND_AUDIO_STREAM);
    case STREAM_TYPE_HDMI_AUDIO:
        return settings_view_audio_kind_count(view, AUDIO_KIND_HDMI_STREAM);
    case STREAM_TYPE_I2S_AUDIO:
        return settings_view_audio_kind_count(view, AUDIO_KIND_I2S_STREAM);
    default:
        return 0;
    }
}

int settings_view_audio_subscription_count(const settings_view* view, int stream_type)
{
    switch (stream_type)
    {
    case STREAM_TYPE_AUDIO:
        return settings_view_audio_kind_count(view, AUDIO_KIND_AUDIO_SUBSCRIPTION);
    case STREAM_TYPE_HDMI_AUDIO:
        return settings_view_audio_kind_count(view, AUDIO_KIND_HDMI_SUBSCRIPTION);
    case STREAM_TYPE_I2S_AUDIO:
        return settings_view_audio_kind_count(view, AUDIO_KIND_I2S_SUBSCRIPTION);
    case STREAM_TYPE_MULTI_AUDIO:
        return settings_view_audio_kind_count(view, AUDIO_KIND_MULTI_SUBSCRIPTION);
    default:
        return 0;
    }
}

// Loop bits per stream type: audio 0x04, HDMI audio 0x02, I2S audio 0x08. Any other type gives 0,
// which selects no bit.
uint32_t settings_view_local_loop_mask(int stream_type)
{
    switch (stream_type)
    {
    case STREAM_TYPE_AUDIO:
        return 0x04;
    case STREAM_TYPE_HDMI_AUDIO:
        return 0x02;
    case STREAM_TYPE_I2S_AUDIO:
        return 0x08;
    default:
        return 0;
    }
}
