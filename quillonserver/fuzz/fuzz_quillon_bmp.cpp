// Fuzz target over the overlay's BMP checks: the input is the file; an accepted file is converted
// (every read must stay inside the file's text).
#include "config.h"
#include "log.h"
#include "overlay.h"
#include "settings_view.h"

#include <stdint.h>
#include <stdlib.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    config_stdout_log_level = LOG_LEVEL_NONE;
    config_stderr_log_level = LOG_LEVEL_NONE;
    config_logfile_log_level = LOG_LEVEL_NONE;
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * size);
    for (size_t i = 0; i < size; i++)
    {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 15];
    }
    text_span span = {text.data(), (int)text.size()};
    uint8_t header[BMP_HEADER_SIZE];
    bmp_header_read(&span, header);
    bmp_info info;
    if (!bmp_check(&info, header, size) || (uint64_t)info.width * info.height > OVERLAY_PIXELS_MAX)
    {
        return 0;
    }
    size_t length = ((size_t)info.width * info.height + 7) / 8;
    uint8_t* out = (uint8_t*)malloc(length);
    if (out != NULL)
    {
        bmp_convert(out, &span, &info, le32(header + 10), bmp_palette_offset(header), size & 1);
        free(out);
    }
    return 0;
}
