// Bitmap overlay of receivers and scaling transmitters: BMP checks and conversion, the upload into the
// device's bitmap memory (erase, data, header) and the overlay block of its settings.
#include "overlay.h"

#include "firmware.h"
#include "info_request.h"
#include "log.h"
#include "settings_write.h"
#include "util.h"
#include "video_mode.h"

#include <stdlib.h>
#include <string.h>

void overlay_args_clear(overlay_args* args)
{
    memset(args, 0, sizeof *args);
}

// Maps a scaling factor to the code kept in byte 17 of the overlay block: 2 gives 1, 4 gives 2,
// and any other factor, 1 included, gives 0.
int overlay_scaling_code(int factor)
{
    return factor == 2 ? 1 : factor == 4 ? 2 : 0;
}

// Inverse of overlay_scaling_code: code 1 gives 2, code 2 gives 4, and anything else gives 1, so
// an unknown code read from a device block still yields a nonzero factor.
int overlay_scaling_factor(int code)
{
    return code == 1 ? 2 : code == 2 ? 4 : 1;
}

// Scales a percentage to the raw 0-128 range with rounding; for example, 50 percent gives 6400 /
// 100 = 64.
int overlay_transparency_to_raw(int percent)
{
    return divide_rounded(128 * percent, 100);
}

// Rounds back by adding half the divisor: raw 64 gives (6400 + 64) / 128 = 50, and raw 1 gives 164
// / 128 = 1.
int overlay_transparency_to_percent(int raw)
{
    return (100 * raw + 64) / 128;
}

// ---- BMP --------------------------------------------------------------------------------------------------

static uint8_t text_byte(const text_span* text, uint64_t offset)
{
    // Byte offset of a hex text takes two characters, high digit first; a non-hex character counts
    // as 0 rather than failing. Callers must keep offset below half the text length, because
    // nothing here checks it.
    int high = hex_digit_value(text->ptr[2 * offset]);
    int low = hex_digit_value(text->ptr[2 * offset + 1]);
    return (uint8_t)((high < 0 ? 0 : high) << 4 | (low < 0 ? 0 : low));
}

void bmp_header_read(const text_span* text, uint8_t* header)
{
    // Zero-fills first, so a short or empty text leaves a header that bmp_check refuses for its
    // length or signature. An odd trailing character is dropped by the halving.
    memset(header, 0, BMP_HEADER_SIZE);
    uint64_t length = text->length > 0 ? (uint64_t)text->length / 2 : 0;
    for (uint64_t i = 0; i < length && i < BMP_HEADER_SIZE; i++)
    {
        header[i] = text_byte(text, i);
    }
}

uint32_t bmp_palette_offset(const uint8_t* header)
{
    // The DIB header size at offset 14 is counted from offset 14, so a 40-byte DIB header puts the
    // palette at 54.
    return le32(header + 14) + 14;
}

// Returns 1 only for a one-plane, one-bit image whose palette and pixel rows fit in length bytes,
// and fills out with size, row order, stride and palette entry size. On 0, out may be partly
// filled.
int bmp_check(bmp_info* out, const uint8_t* header, uint64_t length)
{
    // The size field at offset 2 must equal the decoded length exactly, so a truncated or padded
    // text is refused.
    if (length < 18 || header[0] != 'B' || header[1] != 'M' || le32(header + 2) != length)
    {
        return 0;
    }
    uint64_t dib = le32(header + 14);
    if (dib > 16777216)
    {
        return 0;
    }
    uint64_t palette = dib + 14;
    // A 12-byte DIB header has 16-bit width and height, is always bottom-up and has 3-byte palette
    // entries. Any other size is read with 32-bit fields and 4-byte entries.
    if (dib == 12)
    {
        if (length < 26 || le16(header + 24) != 1 || le16(header + 22) != 1)
        {
            return 0;
        }
        out->width = le16(header + 18);
        out->height = le16(header + 20);
        out->bottom_up = 1;
        out->palette_entry_size = 3;
    }
    else
    {
        // Requires the DIB header to reach offset 30, so planes at 26 and bit count at 28 belong
        // to it. Both must be 1.
        if (palette < 30 || length < 30 || le16(header + 26) != 1 || le16(header + 28) != 1)
        {
            return 0;
        }
        out->width = le32(header + 18);
        if (out->width > 65536)
        {
            return 0;
        }
        // A negative height marks rows stored top-down; for example, -100 gives height 100 with
        // bottom_up 0. Both signs are limited to 65536 rows.
        int32_t height = (int32_t)le32(header + 22);
        if (height < 0)
        {
            if (height <= -65537)
            {
                return 0;
            }
            out->height = (uint32_t)-height;
            out->bottom_up = 0;
        }
        else
        {
            if (height > 65536)
            {
                return 0;
            }
            out->height = (uint32_t)height;
            out->bottom_up = 1;
        }
        out->stride = ((out->width + 31) / 32) * 4;
        // The compression field at 30 and the image size at 34 are checked only when the DIB
        // header covers them. A nonzero image size must equal stride times height.
        if (palette > 33 && le32(header + 30) != 0)
        {
            return 0;
        }
        if (palette > 37 && le32(header + 34) != 0 &&
            (uint64_t)le32(header + 34) != (uint64_t)out->stride * out->height)
        {
            return 0;
        }
        out->palette_entry_size = 4;
    }
    // Rows are padded to 32-bit words: width 100 gives (131 / 32) * 4 = 16 bytes. Computed here as
    // well, so the 12-byte branch also gets a stride.
    out->stride = ((out->width + 31) / 32) * 4;
    if (out->width == 0 || out->height == 0)
    {
        return 0;
    }
    uint64_t data = le32(header + 10);
    // For a 40-byte DIB header, the pixel data must start at 54 + 2 * 4 = 62 or later. The pixel
    // test is written as length - data, after data <= length, so the sum cannot overflow.
    uint64_t pixels = (uint64_t)out->stride * out->height;
    // The palette and the pixel rows must lie inside the file.
    return data >= palette + 2u * out->palette_entry_size && data <= length && pixels <= length - data;
}

static uint8_t reverse_bits(uint8_t b)
{
    // Swaps nibbles, then bit pairs, then single bits; 0x01 becomes 0x80.
    b = (uint8_t)((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = (uint8_t)((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return (uint8_t)((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

void bmp_convert(uint8_t* out, const text_span* text, const bmp_info* info, uint32_t data_offset,
                 uint32_t palette_offset, int invert)
{
    // Packs width * height pixels row by row from the top into out, one bit each with no row
    // padding, so out needs (total + 7) / 8 bytes. The offsets are byte offsets into the hex text
    // that bmp_check has already validated.
    uint32_t e = info->palette_entry_size;
    // Weighs the three colour bytes of palette entries 0 and 1. When entry 1 scores lower, all
    // bits are flipped, so without invert a set output bit always means the higher-scoring entry,
    // whatever the palette order.
    uint32_t lum0 = 72u * text_byte(text, palette_offset) + 715u * text_byte(text, palette_offset + 1) +
                    213u * text_byte(text, palette_offset + 2);
    uint32_t lum1 = 72u * text_byte(text, palette_offset + e) +
                    715u * text_byte(text, palette_offset + e + 1) +
                    213u * text_byte(text, palette_offset + e + 2);
    int flip = lum1 < lum0;
    if (invert)
    {
        flip = !flip;
    }
    uint64_t total = (uint64_t)info->width * info->height;
    // Cleared first because the loop below only sets bits.
    memset(out, 0, (size_t)((total + 7) / 8));
    uint64_t bit = 0;
    for (uint32_t r = 0; r < info->height; r++)
    {
        // Bottom-up files store the last picture row first, so output row r reads source row
        // height - 1 - r.
        uint32_t source = info->bottom_up ? info->height - 1 - r : r;
        uint64_t row = (uint64_t)data_offset + (uint64_t)source * info->stride;
        for (uint32_t x = 0; x < info->width; x++, bit++)
        {
            // Within a source row, pixel x is in byte x / 8, most significant bit first.
            uint8_t byte = text_byte(text, row + x / 8);
            if (byte & (0x80u >> (x % 8)))
            {
                out[bit / 8] |= (uint8_t)(0x80u >> (bit % 8));
            }
        }
    }
    // The packing put pixels most significant bit first; reversing each byte moves the first pixel
    // of each byte to bit 0. When flip is set, the unused bits of the last byte are flipped too.
    for (uint64_t i = 0; i < (total + 7) / 8; i++)
    {
        out[i] = reverse_bits(out[i]);
        if (flip)
        {
            out[i] = (uint8_t)~out[i];
        }
    }
}

// ---- The request ------------------------------------------------------------------------------------------

#define PHASE_ERASE 0
// The request runs through the phases in this order. A request without a bitmap starts at
// PHASE_SETTINGS.
#define PHASE_UPLOAD 1
#define PHASE_HEADER 2
#define PHASE_SETTINGS 3

struct overlay_request_args
{
    obj_header header;
    overlay_args args; // the bitmap span is not kept
    uint32_t width;
    uint32_t height;
    uint8_t* bitmap; // converted; owned
    // Byte count of bitmap, (width * height + 7) / 8.
    uint32_t bitmap_length;
};

static void overlay_request_args_destroy(void* obj)
{
    overlay_request_args* a = (overlay_request_args*)obj;
    // The bitmap is set to NULL after free, so a second destroy frees nothing.
    free(a->bitmap);
    a->bitmap = NULL;
}

static const obj_class overlay_request_args_class = {(uint32_t)sizeof(overlay_request_args),
                                                     overlay_request_args_destroy};

struct overlay_request
{
    device_request base;
    int32_t phase;
    // During the erase and upload phases, the device address of the packet in flight; its
    // acknowledgement must carry the same address.
    uint32_t address;
};

static const obj_class overlay_request_class = DEVICE_REQUEST_CLASS(overlay_request);

static const overlay_request_args* overlay_of(const device_request* dr)
{
    // The arguments hang on the parent request, so every device request of one submission reads
    // the same converted bitmap.
    return (const overlay_request_args*)dr->parent->argument;
}

static uint32_t upload_end(const overlay_request_args* a)
{
    // The upload stops at the smaller of the bitmap length and OVERLAY_BITMAP_MAX.
    return a->bitmap_length < OVERLAY_BITMAP_MAX ? a->bitmap_length : OVERLAY_BITMAP_MAX;
}

static void request_hook_enqueue_overlay(device_request* dr)
{
    overlay_request* o = (overlay_request*)dr;
    // Progress is reset on every enqueue, so the erase restarts from address 0 whenever a bitmap
    // was given.
    o->phase = overlay_of(dr)->args.bitmap_given ? PHASE_ERASE : PHASE_SETTINGS;
    o->address = 0;
}

static int request_hook_start_overlay(device_request* dr)
{
    // Runs the common settings-write start checks first and stops if they already completed the
    // request. Every path returns 1, and a check that fails completes the request with an error.
    request_hook_start_settings_write(dr);
    if (dr->status != DEVICE_REQUEST_PENDING)
    {
        return 1;
    }
    const device_info* info = &dr->snapshot;
    const overlay_request_args* a = overlay_of(dr);
    if (!device_info_has_bitmap_overlay(info))
    {
        request_complete_error(dr, DEVICE_ERROR_DEVICE_TYPE);
        return 1;
    }
    // Switching the overlay off needs none of the picture checks below.
    if (!a->args.overlay_on)
    {
        return 1;
    }
    uint32_t picture_width, picture_height;
    // With HDMI output video, the picture size comes from bytes 2-5 of that block. Otherwise the
    // device needs a usable scaler, and the size comes from bytes 4-7 of video stream 1.
    if (device_info_has_hdmi_output_video(info))
    {
        const uint8_t* v = device_info_hdmi_output_video(info);
        picture_width = le16(v + 2);
        picture_height = le16(v + 4);
        if (device_info_display_mode(info) == DISPLAY_MODE_GENLOCK)
        {
            request_complete_error_message(dr, DEVICE_ERROR_INVALID_STATE,
                                           "Bitmap overlay is not supported in genlock mode");
            return 1;
        }
    }
    else
    {
        if (!device_info_scaler_usable(info))
        {
            request_complete_error(dr, DEVICE_ERROR_DEVICE_TYPE);
            return 1;
        }
        const uint8_t* stream = device_info_video_stream(info, 1);
        picture_width = stream != NULL ? le16(stream + 4) : 0;
        picture_height = stream != NULL ? le16(stream + 6) : 0;
        if (picture_width == 0 || picture_height == 0)
        {
            request_complete_error_message(
                dr, DEVICE_ERROR_INVALID_STATE,
                "Scaler resolution must be set before the bitmap overlay can be enabled "
                "on the video scaler stream");
            return 1;
        }
    }
    const uint8_t* block = device_info_bitmap_overlay(info);
    // Each value prefers the new argument, then the device's current overlay block, then 0. The
    // factor is at least 1, so the product test is zero exactly when width or height is.
    uint64_t width = a->args.bitmap_given ? a->width : block != NULL ? le16(block) : 0;
    uint64_t height = a->args.bitmap_given ? a->height : block != NULL ? le16(block + 2) : 0;
    uint64_t factor = overlay_scaling_factor(a->args.scaling_given ? a->args.scaling
                                             : block != NULL       ? block[17]
                                                                   : 0);
    uint32_t x = a->args.position_given ? a->args.x : block != NULL ? le16(block + 4) : 0;
    uint32_t y = a->args.position_given ? a->args.y : block != NULL ? le16(block + 6) : 0;
    if (width * factor == 0 || height * factor == 0)
    {
        request_complete_error_message(dr, DEVICE_ERROR_INVALID_STATE,
                                       "Bitmap overlay size has not been defined or no bitmap has been set");
        return 1;
    }
    // Only the top-left corner is compared with the picture size.
    if (x >= picture_width || y >= picture_height)
    {
        request_complete_error_message(dr, DEVICE_ERROR_INVALID_STATE,
                                       "Bitmap overlay cannot be positioned outside the picture");
    }
    return 1;
}

static void overlay_edit(device_request* dr, settings_view* copy)
{
    // Patches only the given fields into the bitmap overlay block of the settings copy; settings
    // without that block are left as they are. Bit 0 of byte 16 is the on flag, and bit 1 is set
    // when a bitmap was uploaded.
    const overlay_request_args* a = overlay_of(dr);
    uint8_t* block = settings_view_block(copy, BLOCK_BITMAP_OVERLAY);
    if (block == NULL)
    {
        return;
    }
    // Changes only bit 0 and keeps the other bits of byte 16.
    block[16] = (uint8_t)((block[16] & ~0x01u) | (a->args.overlay_on ? 0x01u : 0));
    if (a->args.color_given)
    {
        memcpy(block + 8, a->args.foreground, 3);
        memcpy(block + 12, a->args.background, 3);
    }
    if (a->args.transparency_given)
    {
        block[11] = a->args.foreground_transparency;
        block[15] = a->args.background_transparency;
    }
    if (a->args.position_given)
    {
        put_le16(block + 4, (uint16_t)a->args.x);
        put_le16(block + 6, (uint16_t)a->args.y);
    }
    if (a->args.scaling_given)
    {
        block[17] = (uint8_t)a->args.scaling;
    }
    if (a->args.bitmap_given)
    {
        block[16] |= 0x02;
        put_le16(block, (uint16_t)a->width);
        put_le16(block + 2, (uint16_t)a->height);
    }
}

static void request_hook_send_packet_overlay(device_request* dr, int from_watchdog)
{
    // Sends only the packet of the current phase; the packet hook advances the phase and address.
    // The settings phase is handed to settings_write_run with overlay_edit.
    overlay_request* o = (overlay_request*)dr;
    const overlay_request_args* a = overlay_of(dr);
    packet* p = NULL;
    switch (o->phase)
    {
    case PHASE_ERASE:
        p = Create_Ethernet_packet_register(PACKET_OVERLAY_DATA, 9, o->address, 0, NULL, 0);
        break;
    case PHASE_UPLOAD:
    {
        // A chunk holds at most OVERLAY_UPLOAD_CHUNK bytes and never passes upload_end. For
        // example, with a chunk of 1024 and 2500 bytes, chunks start at 0, 1024 and 2048, and the
        // last carries 452 bytes.
        uint32_t n = upload_end(a) - o->address;
        if (n > OVERLAY_UPLOAD_CHUNK)
        {
            n = OVERLAY_UPLOAD_CHUNK;
        }
        p = Create_Ethernet_packet_register(PACKET_OVERLAY_DATA, 2, o->address, o->address + n - 1,
                                            a->bitmap + o->address, (int32_t)n);
        break;
    }
    case PHASE_HEADER:
    {
        // The checksum is the wrapping 32-bit sum of all bitmap_length bytes.
        uint32_t sum = 0;
        for (uint32_t i = 0; i < a->bitmap_length; i++)
        {
            sum += a->bitmap[i];
        }
        uint8_t header[FLASH_SECTION_HEADER_SIZE];
        flash_section_header(header, sum, a->bitmap_length, FLASH_CHECKSUM_DEFAULT);
        p = Create_Ethernet_packet_register(PACKET_OVERLAY_DATA, 2, OVERLAY_HEADER_ADDRESS,
                                            OVERLAY_HEADER_ADDRESS + FLASH_SECTION_HEADER_SIZE - 1, header,
                                            FLASH_SECTION_HEADER_SIZE);
        break;
    }
    default:
        settings_write_run(dr, from_watchdog, overlay_edit);
        return;
    }
    if (p == NULL)
    {
        request_complete_error(dr, DEVICE_ERROR_OUT_OF_MEMORY);
        return;
    }
    device_send_packet(dr->device, p);
    // Drops this function's packet reference once the packet has been sent.
    packet_unref(p);
}

static int request_hook_packet_overlay(device_request* dr, int type, packet* p)
{
    // Returns 0 for packets that are not the expected acknowledgement, leaving them unclaimed. In
    // the settings phase the settings confirmation hook decides.
    overlay_request* o = (overlay_request*)dr;
    if (o->phase == PHASE_SETTINGS)
    {
        return request_hook_packet_confirm_settings(dr, type, p);
    }
    // Accepts only an overlay data reply of at least 18 bytes with 8 at offset 10 and the current
    // address at offset 14, so a late reply for an earlier address is ignored.
    if (type != PACKET_OVERLAY_DATA || p->length < 18 || le32(p->data + 10) != 8 ||
        le32(p->data + 14) != o->address)
    {
        return 0;
    }
    const overlay_request_args* a = overlay_of(dr);
    switch (o->phase)
    {
    case PHASE_ERASE:
        // Erase runs at 0, 4096 and 8192. After the third acknowledgement the address becomes
        // 12288, which passes 8192, so the upload starts at 0.
        o->address += 4096;
        if (o->address > 8192)
        {
            o->phase = PHASE_UPLOAD;
            o->address = 0;
        }
        break;
    case PHASE_UPLOAD:
        o->address += OVERLAY_UPLOAD_CHUNK;
        if (o->address >= upload_end(a))
        {
            o->phase = PHASE_HEADER;
            o->address = OVERLAY_HEADER_ADDRESS;
        }
        break;
    // The acknowledgement of the header moves the request to the settings write.
    default:
        o->phase = PHASE_SETTINGS;
        break;
    }
    return 1;
}

json_value* set_overlay(connection* conn, const device_target* target, const overlay_args* a)
{
    // Records the call, including at most 64 characters of the hex bitmap text.
    device_operation_record(target,
                            "set_overlay %d invert %d position %u %u color %02x%02x%02x %02x%02x%02x "
                            "transparency %d %d scaling %d bmp %.*s",
                            a->overlay_on, a->invert, a->x, a->y, a->foreground[0], a->foreground[1],
                            a->foreground[2], a->background[0], a->background[1], a->background[2],
                            a->foreground_transparency, a->background_transparency, a->scaling,
                            a->bitmap.length > 64 ? 64 : a->bitmap.length,
                            a->bitmap.ptr != NULL ? a->bitmap.ptr : "");
    overlay_request_args* args = (overlay_request_args*)obj_create(&overlay_request_args_class);
    if (args == NULL)
    {
        return response_out_of_memory();
    }
    args->args = *a;
    // The span points into the caller's memory, so the copy drops it and keeps only the converted
    // bitmap.
    args->args.bitmap.ptr = NULL;
    args->args.bitmap.length = 0;
    // A bitmap is refused with an illegal-argument error if it is not a valid monochrome BMP, has
    // an odd width or has too many pixels. A failure to allocate gives out of memory.
    if (a->bitmap_given)
    {
        uint8_t header[BMP_HEADER_SIZE];
        bmp_header_read(&a->bitmap, header);
        uint64_t length = a->bitmap.length > 0 ? (uint64_t)a->bitmap.length / 2 : 0;
        bmp_info info;
        memset(&info, 0, sizeof info);
        const char* refusal = NULL;
        if (!bmp_check(&info, header, length))
        {
            refusal = "Invalid bitmap file argument - not a valid monochrome BMP file";
        }
        else if (info.width % 2 != 0)
        {
            refusal = "Unsupported bitmap file - image width must be even";
        }
        else if ((uint64_t)info.width * info.height > OVERLAY_PIXELS_MAX)
        {
            refusal = "Unsupported bitmap file - total number of pixels must be at most 65536";
        }
        if (refusal != NULL)
        {
            obj_unref(args);
            return response_error(API_ERROR_ILLEGAL_ARGUMENT, refusal);
        }
        args->width = info.width;
        args->height = info.height;
        // The pixel limit checked above keeps this product small; for example, 100 x 50 pixels
        // gives 625 bytes.
        args->bitmap_length = (info.width * info.height + 7) / 8;
        args->bitmap = (uint8_t*)malloc(args->bitmap_length);
        if (args->bitmap == NULL)
        {
            obj_unref(args);
            return response_out_of_memory();
        }
        // The pixel data offset at 10 and the palette offset were both placed inside the file by
        // bmp_check.
        bmp_convert(args->bitmap, &a->bitmap, &info, le32(header + 10), bmp_palette_offset(header),
                    a->invert);
    }
    request* r = settings_write_request_create(conn, args);
    // Drops this function's reference whether or not creation succeeded.
    obj_unref(args);
    if (r == NULL)
    {
        return response_out_of_memory();
    }
    // Replaces the request's hooks with the overlay phase machine, ticking every 50.
    r->device_request_class = &overlay_request_class;
    r->enqueue_hook = request_hook_enqueue_overlay;
    r->start_hook = request_hook_start_overlay;
    r->run_hook = request_hook_send_packet_overlay;
    r->packet_hook = request_hook_packet_overlay;
    r->tick_period = 50;
    return request_submit_and_release(r, target);
}
