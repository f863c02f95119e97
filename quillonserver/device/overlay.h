// Bitmap overlay: the monochrome BMP checks and conversion into the device's bitmap format, the
// argument conversions, and the request that uploads the bitmap and writes the overlay settings.
#ifndef QUILLON_OVERLAY_H
#define QUILLON_OVERLAY_H

#include "device_operations.h"
#include "strbuf.h"

#include <stdint.h>

#define BMP_HEADER_SIZE 38
#define OVERLAY_PIXELS_MAX 65536
#define OVERLAY_BITMAP_MAX 12272 // bitmap memory below the header at 0x2FF0
#define OVERLAY_HEADER_ADDRESS 0x2FF0
#define OVERLAY_UPLOAD_CHUNK 1024

struct bmp_info
{
    uint32_t width;
    uint32_t height;
    uint32_t stride;
    int bottom_up;
    uint32_t palette_entry_size;
};

void overlay_args_clear(overlay_args* args);
int overlay_scaling_code(int factor);
int overlay_scaling_factor(int code);
int overlay_transparency_to_raw(int percent);
int overlay_transparency_to_percent(int raw);

// The first min(38, length / 2) bytes of the hexadecimal text; the rest of the buffer zero.
void bmp_header_read(const text_span* text, uint8_t* header);
uint32_t bmp_palette_offset(const uint8_t* header);
// Whether the file of `length` bytes is an accepted monochrome BMP.
int bmp_check(bmp_info* out, const uint8_t* header, uint64_t length);
// Converts the checked file into (width x height + 7) / 8 bytes.
void bmp_convert(uint8_t* out, const text_span* text, const bmp_info* info, uint32_t data_offset,
                 uint32_t palette_offset, int invert);

#endif
