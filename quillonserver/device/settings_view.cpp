// Settings payload: parsing a device's settings packet into a view of its header and blocks, change
// detection against the previous packet, the write copy and the header field accessors.
#include "settings_view.h"

#include "log.h"

#include <string.h>

// Smallest element size under which a block's elements count as absent (the layouts read up to there).
static const uint16_t block_min_size[SETTINGS_BLOCK_TYPES] = {0,
                                                              16,
                                                              VIDEO_TIMING_SIZE,
                                                              16,
                                                              1,
                                                              12,
                                                              8,
                                                              2,
                                                              2,
                                                              1,
                                                              4,
                                                              5,
                                                              2,
                                                              0,
                                                              0,
                                                              VIDEO_DESCRIPTION_SIZE + VIDEO_TIMING_SIZE,
                                                              4,
                                                              16,
                                                              12,
                                                              8,
                                                              8,
                                                              16,
                                                              2,
                                                              12,
                                                              18,
                                                              15};

// These read and write multi-byte fields in little-endian order. For example, bytes 0x34 0x12 read
// as 0x1234.
uint16_t le16(const uint8_t* p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}

uint32_t le32(const uint8_t* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void put_le16(uint8_t* p, uint16_t v)
{
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

void put_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
    {
        p[i] = (uint8_t)(v >> (8 * i));
    }
}

static int version_of(const uint8_t* payload, int32_t length)
{
    if (payload == NULL || length < 1)
    {
        return 0;
    }
    // Only first bytes 7, 8 and 9 are known versions. Anything else, or an empty payload, counts
    // as version 0.
    return payload[0] >= 7 && payload[0] <= 9 ? payload[0] : 0;
}

static int audio_kind_slot(int kind)
{
    switch (kind)
    {
    case AUDIO_KIND_AUDIO_STREAM:
        return 0;
    case AUDIO_KIND_I2S_STREAM:
        return 1;
    case AUDIO_KIND_HDMI_STREAM:
        return 2;
    case AUDIO_KIND_AUDIO_SUBSCRIPTION:
        return 3;
    case AUDIO_KIND_I2S_SUBSCRIPTION:
        return 4;
    case AUDIO_KIND_HDMI_SUBSCRIPTION:
        return 5;
    case AUDIO_KIND_MULTI_SUBSCRIPTION:
        return 6;
    default:
        return -1;
    }
}

// A pixel clock change beyond 1/128 of the smaller value.
static int pixel_clock_changed(uint32_t n, uint32_t o)
{
    // The tolerance is 1/128 of the smaller value. For example, with o = 12800, n = 12900 differs
    // by 100, which is not above 100, so it is unchanged, while 12901 counts as a change.
    return n > o ? n - o > o / 128 : o - n > n / 128;
}

static int block_elements_differ(int type, const uint8_t* a, const uint8_t* b, uint32_t total)
{
    // The pixel clock is at byte 0 of a timing block and at byte 8 of a second-video block. Other
    // types have no clock and are compared byte for byte.
    uint32_t clock_at = type == BLOCK_VIDEO_TIMING ? 0 : type == BLOCK_SECOND_VIDEO ? 8 : UINT32_MAX;
    if (clock_at == UINT32_MAX || total < clock_at + 4)
    {
        return memcmp(a, b, total) != 0;
    }
    // Bytes before and after the 4-byte clock must match exactly. Only the clock itself gets the
    // tolerance.
    if (memcmp(a, b, clock_at) != 0 || memcmp(a + clock_at + 4, b + clock_at + 4, total - clock_at - 4) != 0)
    {
        return 1;
    }
    return pixel_clock_changed(le32(a + clock_at), le32(b + clock_at));
}

static void set_initial_counts(settings_view* view, int version)
{
    // The header slots of versions 7 and 8 are counted here. Block elements are added on top by
    // count_block.
    if (version == 7 || version == 8)
    {
        view->video_stream_count = 4;
        view->video_subscription_count = version == 8 && view->transceiver ? 0 : 4;
        for (int slot = 0; slot < 6; slot++)
        {
            view->audio_kind_count[slot] = 1;
        }
        view->rs232_count = version == 7 ? 1 : 4;
        view->infrared_count = 1;
        // Version 7, or a payload shorter than the full header, has only UART 0.
        view->uart_count = version == 7 || view->length < SETTINGS_V78_HEADER ? 1 : 4;
    }
}

static void count_block(settings_view* view, int type, uint8_t* elements, int count, int size)
{
    switch (type)
    {
    case BLOCK_VIDEO_SUBSCRIPTIONS:
        // These add to the header-slot counts. For example, a version 8 non-transceiver with 3
        // subscription block elements has 4 + 3 = 7 subscriptions.
        view->video_subscription_count += count;
        break;
    case BLOCK_VIDEO_STREAMS:
        view->video_stream_count += count;
        break;
    case BLOCK_UARTS:
        view->uart_count += count;
        break;
    case BLOCK_AUDIO:
        view->audio_element_count = count;
        for (int i = 0; i < count; i++)
        {
            // The audio kind is read from byte 5 of each element. Kinds outside the seven known
            // ones are not counted, but they are kept in audio_element_count.
            int slot = audio_kind_slot(elements[i * size + 5]);
            if (slot >= 0)
            {
                view->audio_kind_count[slot]++;
            }
        }
        break;
    case BLOCK_DATA:
        view->data_element_count = count;
        for (int i = 0; i < count; i++)
        {
            uint8_t kind = elements[i * size + 7];
            view->rs232_count += kind == DATA_KIND_RS232;
            view->infrared_count += kind == DATA_KIND_INFRARED;
        }
        break;
    case BLOCK_AUDIO_NODES:
        for (int i = 0; i < count; i++)
        {
            int kind = elements[i * size + 12] & 0x1F;
            // Only node kinds 0 to 6 and 16 to 18 are counted. Other kinds still sit in the block
            // but count 0.
            if (kind <= 6 || (kind >= 16 && kind <= 18))
            {
                view->audio_node_count[kind]++;
            }
        }
        break;
    case BLOCK_AUDIO_XPT_OUT:
        view->xpt_out_count = count;
        break;
    case BLOCK_AUDIO_XPT_IN:
        view->xpt_in_count = count;
        break;
    default:
        break;
    }
}

// Walks the block list from `header`; compares with the previous payload while `comparing`.
static void walk_blocks(settings_view* view, int32_t header, const uint8_t* previous, int comparing)
{
    // Each block is a 4-byte head (type, element count, little-endian element size) followed by
    // count times size bytes.
    uint8_t* base = view->payload + header;
    int32_t tail = view->length - header;
    int32_t p = 0;
    while (tail - p >= 4)
    {
        uint8_t* block = base + p;
        // The previous payload has the same length, because parse compares only in that case, so
        // this read stays inside it. The first difference stops all later comparing.
        if (comparing && memcmp(block, previous + header + p, 4) != 0)
        {
            view->flags |= SETTINGS_STRUCTURE_CHANGED;
            comparing = 0;
        }
        int type = block[0];
        int count = block[1];
        int size = le16(block + 2);
        int32_t total = count * size;
        // The walk stops at type 0, or at a block whose elements would run past the payload. Later
        // bytes are then ignored.
        if (p + 4 + total > tail || type == 0)
        {
            break;
        }
        if (comparing && block_elements_differ(type, block + 4, previous + header + p + 4, (uint32_t)total))
        {
            view->flags |= SETTINGS_CONTENT_CHANGED;
            comparing = 0;
        }
        // A block without elements, or with elements smaller than their layout, counts as absent.
        if (type < SETTINGS_BLOCK_TYPES && block_min_size[type] > 0 && size >= block_min_size[type] &&
            count > 0)
        {
            settings_block* slot = &view->blocks[type];
            slot->elements = block + 4;
            slot->count = (uint8_t)count;
            slot->size = (uint16_t)size;
            count_block(view, type, block + 4, count, size);
            if (type == BLOCK_VIDEO_TIMING)
            {
                view->hdr_present = size > 44;
            }
            else if (type == BLOCK_MULTICAST)
            {
                view->multicast_range_present = size >= 20;
            }
            else if (type == BLOCK_STATUS)
            {
                // Each flag records whether the element reaches a byte that accessors read. For
                // example, status_above_15 lets bytes 12 to 15 be written.
                view->status_above_7 = size > 7;
                view->status_above_10 = size > 10;
                view->status_above_15 = size > 15;
            }
        }
        p += 4 + total;
    }
}

void settings_view_parse(settings_view* view, packet* p, int transceiver)
{
    // The previous packet is kept referenced until the end of parsing, so its payload stays
    // readable during comparison.
    packet* previous_packet = view->pkt;
    const uint8_t* previous = view->payload;
    int32_t previous_length = view->length;
    int previous_version = version_of(previous, previous_length);
    view->flags = 0;

    view->pkt = packet_ref(p);
    // The first 10 packet bytes are skipped. A packet of 10 bytes or less gives an empty payload
    // pointing at its end.
    view->payload = p->length > 10 ? p->data + 10 : p->data + p->length;
    view->length = p->length > 10 ? p->length - 10 : 0;
    int version = version_of(view->payload, view->length);

    int comparing = 0;
    // A first parse gets SETTINGS_FIRST. A length or version change is marked as a structure
    // change with no byte comparison. Only packets of equal shape are compared.
    if (previous_packet == NULL)
    {
        view->flags = SETTINGS_FIRST;
    }
    else if (previous_length != view->length || version != previous_version)
    {
        view->flags |= SETTINGS_STRUCTURE_CHANGED;
    }
    else
    {
        comparing = 1;
    }

    view->transceiver = transceiver;
    memset(view->blocks, 0, sizeof view->blocks);
    view->video_stream_count = view->video_subscription_count = view->audio_element_count = 0;
    memset(view->audio_kind_count, 0, sizeof view->audio_kind_count);
    memset(view->audio_node_count, 0, sizeof view->audio_node_count);
    view->data_element_count = view->rs232_count = view->infrared_count = view->uart_count = 0;
    view->xpt_out_count = view->xpt_in_count = 0;
    view->multicast_range_present = view->status_above_7 = view->status_above_10 = view->status_above_15 = 0;
    view->hdr_present = 0;
    set_initial_counts(view, version);

    if (version == 7 || version == 0)
    {
        // Version 7 and unknown payloads have no block list, so the whole payload is compared at
        // once.
        if (comparing && memcmp(view->payload, previous, (size_t)view->length) != 0)
        {
            view->flags |= SETTINGS_CONTENT_CHANGED;
        }
        // The extension holds 12 more subscriptions at offset 272. Added to the 4 header slots,
        // this makes 16.
        if (version == 7 && view->length >= SETTINGS_V7_EXTENSION)
        {
            view->blocks[BLOCK_VIDEO_SUBSCRIPTIONS].elements = view->payload + 272;
            view->blocks[BLOCK_VIDEO_SUBSCRIPTIONS].count = 12;
            view->blocks[BLOCK_VIDEO_SUBSCRIPTIONS].size = STREAM_ELEMENT_SIZE;
            view->video_subscription_count = 16;
        }
    }
    else
    {
        int32_t header = version == 8 ? SETTINGS_V78_HEADER : SETTINGS_V9_HEADER;
        // Version 8 compares its whole header. Version 9 compares only its first 24 bytes before
        // the blocks are walked.
        int32_t compared = version == 8 ? header : 24;
        if (compared > view->length)
        {
            compared = view->length;
        }
        if (comparing && memcmp(view->payload, previous, (size_t)compared) != 0)
        {
            view->flags |= SETTINGS_CONTENT_CHANGED;
            comparing = 0;
        }
        if (view->length > header)
        {
            walk_blocks(view, header, previous, comparing);
        }
    }
    packet_unref(previous_packet);
}

void settings_view_dispose(settings_view* view)
{
    packet_unref(view->pkt);
    // Zeroing after the unref leaves the view absent, so settings_view_present returns 0.
    memset(view, 0, sizeof *view);
}

void settings_view_copy(settings_view* dst, const settings_view* src)
{
    *dst = *src;
    // The copy takes its own reference, so disposing either view leaves the other's packet alive.
    if (dst->pkt != NULL)
    {
        packet_ref(dst->pkt);
    }
}

// Makes an independent writable copy of the packet and rebases every payload and block pointer
// onto it. It returns 0 and leaves dst untouched when there is no packet or the copy cannot be
// created.
int settings_view_clone_for_write(settings_view* dst, const settings_view* src)
{
    if (src->pkt == NULL)
    {
        return 0;
    }
    packet* copy = packet_create(src->pkt->data, src->pkt->length);
    if (copy == NULL)
    {
        return 0;
    }
    // The first 10 bytes lie before the payload. They are zeroed, and then byte 0 is set to 7 and
    // bytes 8 to 9 to 19, little-endian.
    memset(copy->data, 0, copy->length < 10 ? (size_t)copy->length : 10);
    if (copy->length >= 10)
    {
        copy->data[0] = 7;
        put_le16(copy->data + 8, 19);
    }
    *dst = *src;
    dst->pkt = copy;
    // All pointers move by the distance between the two buffers. For example, if the data moves
    // from 1000 to 5000, a payload at 1010 becomes 5010.
    ptrdiff_t moved = copy->data - src->pkt->data;
    dst->payload = src->payload + moved;
    for (int t = 0; t < SETTINGS_BLOCK_TYPES; t++)
    {
        if (dst->blocks[t].elements != NULL)
        {
            dst->blocks[t].elements += moved;
        }
    }
    return 1;
}

void settings_view_release(settings_view* view)
{
    settings_view_dispose(view);
}

int settings_view_present(const settings_view* view)
{
    return view->payload != NULL && view->pkt != NULL;
}

int settings_view_version(const settings_view* view)
{
    return settings_view_present(view) ? version_of(view->payload, view->length) : 0;
}

const uint8_t* settings_payload_device_id(const packet* p)
{
    // Packet byte 10 is payload byte 0, the version. A known version returns the address of packet
    // byte 12.
    if (p == NULL || p->length < 18)
    {
        return NULL;
    }
    return p->data[10] >= 7 && p->data[10] <= 9 ? p->data + 12 : NULL;
}

int settings_view_holds(const settings_view* view, int32_t offset, int32_t size)
{
    // Every fixed-offset access in these files goes through this range test. A view without a
    // packet holds nothing.
    return settings_view_present(view) && offset >= 0 && size >= 0 && offset + size <= view->length;
}

int settings_view_has_block(const settings_view* view, int type)
{
    // Type 0 never counts as a block. It also ends the walk in walk_blocks.
    return type > 0 && type < SETTINGS_BLOCK_TYPES && view->blocks[type].elements != NULL;
}

uint8_t* settings_view_block(const settings_view* view, int type)
{
    return settings_view_has_block(view, type) ? view->blocks[type].elements : NULL;
}

static uint8_t* header_field(const settings_view* view, int32_t v78_offset, int32_t v9_offset, int32_t size)
{
    int version = settings_view_version(view);
    // Version 9 uses its own offsets. For example, the device name is at 24 in version 9 and at 32
    // in versions 7 and 8. Other versions get NULL.
    int32_t offset = version == 9 ? v9_offset : version == 7 || version == 8 ? v78_offset : -1;
    return offset >= 0 && settings_view_holds(view, offset, size) ? view->payload + offset : NULL;
}

uint8_t* settings_view_ip_config(const settings_view* view)
{
    return header_field(view, 19, 11, IP_CONFIG_SIZE);
}

uint8_t* settings_view_device_name(const settings_view* view)
{
    return header_field(view, 32, 24, DEVICE_NAME_SIZE);
}

char* settings_view_name_text(const settings_view* view, char* buffer)
{
    const uint8_t* name = settings_view_device_name(view);
    // The buffer must hold DEVICE_NAME_SIZE + 1 bytes. It gets an empty string when the name field
    // is absent, and otherwise an added terminator, because the stored name need not carry one.
    buffer[0] = '\0';
    if (name != NULL)
    {
        memcpy(buffer, name, DEVICE_NAME_SIZE);
        buffer[DEVICE_NAME_SIZE] = '\0';
    }
    return buffer;
}

void settings_view_set_factory_reset(settings_view* view)
{
    int version = settings_view_version(view);
    // Version 9 sets status bit 0x0080. Versions 7 and 8 set payload byte 1 to 1. Other versions
    // are left unchanged.
    if (version == 9)
    {
        settings_view_set_status(view, 0x0080);
    }
    else if ((version == 7 || version == 8) && settings_view_holds(view, 1, 1))
    {
        view->payload[1] = 1;
    }
}

// Fixed fields at offsets 16, 17, 18, 260 and 262 exist in version 7 and 8 payloads that hold them.
int settings_view_has_fixed_field(const settings_view* view, int32_t offset)
{
    int version = settings_view_version(view);
    return (version == 7 || version == 8) && settings_view_holds(view, offset, 1);
}

static int fixed_byte(const settings_view* view, int32_t offset)
{
    // A version 9 payload has none of these fields. Reads then return 0, and set_fixed_byte skips
    // the write.
    return settings_view_has_fixed_field(view, offset) ? view->payload[offset] : 0;
}

static void set_fixed_byte(settings_view* view, int32_t offset, int value)
{
    if (settings_view_has_fixed_field(view, offset))
    {
        view->payload[offset] = (uint8_t)value;
    }
}

int settings_view_display_mode(const settings_view* view)
{
    return fixed_byte(view, 18);
}

void settings_view_set_display_mode(settings_view* view, int mode)
{
    set_fixed_byte(view, 18, mode);
}

int settings_view_encoder_audio_source(const settings_view* view)
{
    return fixed_byte(view, 16);
}

void settings_view_set_encoder_audio_source(settings_view* view, int code)
{
    set_fixed_byte(view, 16, code);
}

int settings_view_analog_audio_source(const settings_view* view)
{
    return fixed_byte(view, 17);
}

void settings_view_set_analog_audio_source(settings_view* view, int code)
{
    set_fixed_byte(view, 17, code);
}

int settings_view_video_input_selection(const settings_view* view)
{
    return fixed_byte(view, 260);
}

void settings_view_set_video_input_selection(settings_view* view, int value)
{
    set_fixed_byte(view, 260, value);
}

uint8_t* settings_view_video_description(const settings_view* view)
{
    int version = settings_view_version(view);
    return (version == 7 || version == 8) && settings_view_holds(view, 262, VIDEO_DESCRIPTION_SIZE)
               ? view->payload + 262
               : NULL;
}

static uint8_t* flags_byte(const settings_view* view)
{
    // The flags byte is at offset 261 in versions 7 and 8 and at offset 10 in version 9.
    return header_field(view, 261, 10, 1);
}

int settings_view_test_flags(const settings_view* view, uint32_t mask)
{
    uint8_t* flags = flags_byte(view);
    // Every bit in the mask must be set. For example, mask 0x03 against a byte of 0x01 returns 0.
    return flags != NULL && (*flags & mask) == mask;
}

void settings_view_set_flags(settings_view* view, uint32_t mask)
{
    uint8_t* flags = flags_byte(view);
    if (flags != NULL)
    {
        *flags = (uint8_t)(*flags | mask);
    }
}

void settings_view_clear_flags(settings_view* view, uint32_t mask)
{
    uint8_t* flags = flags_byte(view);
    if (flags != NULL)
    {
        *flags = (uint8_t)(*flags & ~mask);
    }
}

// The status and option word: version 9 header, or block 9 larger than 7 bytes.
static uint8_t* status_word(const settings_view* view)
{
    int version = settings_view_version(view);
    if (version == 9)
    {
        // Version 9 keeps the word in payload bytes 8 to 9. Otherwise it is at bytes 4 to 5 of the
        // status block element, which the size > 7 test keeps in range.
        return settings_view_holds(view, 8, 2) ? view->payload + 8 : NULL;
    }
    if (view->status_above_7 && settings_view_has_block(view, BLOCK_STATUS))
    {
        return view->blocks[BLOCK_STATUS].elements + 4;
    }
    return NULL;
}

int settings_view_has_status(const settings_view* view)
{
    return status_word(view) != NULL;
}

int settings_view_test_status(const settings_view* view, uint32_t mask)
{
    uint8_t* word = status_word(view);
    return word != NULL && (le16(word) & mask) == mask;
}

void settings_view_set_status(settings_view* view, uint32_t mask)
{
    uint8_t* word = status_word(view);
    if (word != NULL)
    {
        // Read-modify-write of the 16-bit word, so bits outside the mask are kept.
        put_le16(word, (uint16_t)(le16(word) | mask));
    }
}

void settings_view_clear_status(settings_view* view, uint32_t mask)
{
    uint8_t* word = status_word(view);
    if (word != NULL)
    {
        put_le16(word, (uint16_t)(le16(word) & ~mask));
    }
}

int settings_view_has_error_code(const settings_view* view)
{
    return settings_view_test_status(view, 0x0001);
}

int settings_view_error_code(const settings_view* view)
{
    // A set error bit means a status word exists. For payloads other than version 9, that means
    // the status block has more than 7 bytes, so byte 6 is in range.
    if (!settings_view_has_error_code(view))
    {
        return 0;
    }
    if (settings_view_version(view) == 9)
    {
        return view->payload[1];
    }
    return view->blocks[BLOCK_STATUS].elements[6];
}

int settings_view_port1_active(const settings_view* view)
{
    // Port 1 counts as active only when a status word exists and its bit 0x0008 is clear.
    return settings_view_has_status(view) && !settings_view_test_status(view, 0x0008);
}
