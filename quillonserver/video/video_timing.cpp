// The CEA-861 timing table and the completion of a requested video mode from it: row search by size,
// VIC or HDMI_VIC and frame rate, VIC decision, filling of what was not given, and viewport fitting.
#include "video_mode.h"

#include <stdlib.h>
#include <string.h>

// clang-format off
const cea861_timing cea861_timing_table[] = {
    {640, 480, 60000000, 1, 800, 525, 16, 96, 10, 2, 1, 1, 1},
    {720, 480, 59940060, 2, 858, 525, 16, 62, 9, 6, 1, 1, 1},
    {720, 480, 59940060, 3, 858, 525, 16, 62, 9, 6, 1, 1, 2},
    {1280, 720, 59940060, 4, 1650, 750, 110, 40, 5, 5, 0, 0, 2},
    {1920, 1080, 59940060, 16, 2200, 1125, 88, 44, 4, 5, 0, 0, 2},
    {720, 576, 50000000, 17, 864, 625, 12, 64, 5, 5, 1, 1, 1},
    {720, 576, 50000000, 18, 864, 625, 12, 64, 5, 5, 1, 1, 2},
    {1280, 720, 50000000, 19, 1980, 750, 440, 40, 5, 5, 0, 0, 2},
    {1920, 1080, 50000000, 31, 2640, 1125, 528, 44, 4, 5, 0, 0, 2},
    {1920, 1080, 24000000, 32, 2750, 1125, 638, 44, 4, 5, 0, 0, 2},
    {1920, 1080, 25000000, 33, 2640, 1125, 528, 44, 4, 5, 0, 0, 2},
    {1920, 1080, 29970030, 34, 2200, 1125, 88, 44, 4, 5, 0, 0, 2},
    {1280, 720, 100000000, 41, 1980, 750, 440, 40, 5, 5, 0, 0, 2},
    {720, 576, 100000000, 42, 864, 625, 12, 64, 5, 5, 1, 1, 1},
    {720, 480, 119880120, 48, 858, 525, 16, 62, 9, 6, 1, 1, 1},
    {1280, 720, 24000000, 60, 3300, 750, 1760, 40, 5, 5, 0, 0, 2},
    {1280, 720, 25000000, 61, 3960, 750, 2420, 40, 5, 5, 0, 0, 2},
    {1280, 720, 29970029, 62, 3300, 750, 1760, 40, 5, 5, 0, 0, 2},
    {1920, 1080, 119880120, 63, 2200, 1125, 88, 44, 4, 5, 0, 0, 2},
    {1920, 1080, 100000000, 64, 2640, 1125, 528, 44, 4, 5, 0, 0, 2},
    {3840, 2160, 24000000, 93, 5500, 2250, 1276, 88, 8, 10, 0, 0, 2},
    {3840, 2160, 25000000, 94, 5280, 2250, 1056, 88, 8, 10, 0, 0, 2},
    {3840, 2160, 29970030, 95, 4400, 2250, 176, 88, 8, 10, 0, 0, 2},
    {3840, 2160, 50000000, 96, 5280, 2250, 1056, 88, 8, 10, 0, 0, 2},
    {3840, 2160, 59940060, 97, 4400, 2250, 176, 88, 8, 10, 0, 0, 2},
    {4096, 2160, 24000000, 98, 5500, 2250, 1020, 88, 8, 10, 0, 0, 16},
    {4096, 2160, 25000000, 99, 5280, 2250, 968, 88, 8, 10, 0, 0, 16},
    {4096, 2160, 29970030, 100, 4400, 2250, 88, 88, 8, 10, 0, 0, 16},
    {4096, 2160, 50000000, 101, 5280, 2250, 968, 88, 8, 10, 0, 0, 16},
    {4096, 2160, 59940060, 102, 4400, 2250, 88, 88, 8, 10, 0, 0, 16},
    {800, 600, 60316541, 0, 1056, 628, 40, 128, 1, 4, 0, 0, 0},
    {1024, 768, 59920132, 0, 1344, 806, 24, 136, 3, 6, 1, 1, 0},
    {1152, 864, 59958634, 0, 1520, 897, 64, 120, 3, 4, 1, 0, 0},
    {1280, 768, 59870228, 0, 1664, 798, 64, 128, 3, 7, 1, 0, 0},
    {1280, 800, 59810326, 0, 1680, 831, 72, 128, 3, 6, 1, 0, 0},
    {1280, 960, 60000000, 0, 1800, 1000, 96, 112, 1, 3, 0, 0, 0},
    {1280, 1024, 60019740, 0, 1688, 1066, 48, 112, 1, 3, 0, 0, 0},
    {1360, 768, 60015162, 0, 1792, 795, 64, 112, 3, 6, 0, 0, 0},
    {1366, 768, 60015162, 0, 1792, 795, 64, 112, 3, 5, 0, 0, 0},
    {1400, 1050, 60000000, 0, 1864, 1089, 88, 144, 3, 4, 1, 0, 0},
    {1440, 900, 59887445, 0, 1904, 934, 80, 152, 3, 6, 1, 0, 0},
    {1600, 900, 59946021, 0, 2112, 934, 88, 168, 3, 5, 1, 0, 0},
    {1600, 1200, 59923629, 0, 2160, 1250, 64, 192, 1, 3, 0, 0, 0},
    {1680, 1050, 59883253, 0, 2240, 1089, 104, 176, 3, 6, 1, 0, 0},
    {1768, 962, 59944485, 0, 1928, 1021, 48, 32, 3, 10, 0, 1, 0},
    {1920, 1200, 59950171, 0, 2080, 1235, 48, 32, 3, 6, 0, 1, 2},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
// clang-format on

// Score window of the frame-rate match, and how close a rate must be to keep the row's VIC.
#define VIDEO_RATE_WINDOW 256000000
#define VIDEO_RATE_TOLERANCE 100000

// Maps HDMI_VIC 1, 2, 3 and 4 to the table's VICs 95, 94, 93 and 98. Any other value, 0 included,
// gives 0, which video_mode_find treats as no match.
int hdmi_vic_to_vic(int hdmi_vic)
{
    static const int vics[] = {0, 95, 94, 93, 98};
    return hdmi_vic >= 1 && hdmi_vic <= 4 ? vics[hdmi_vic] : 0;
}

// Inverse of hdmi_vic_to_vic over VICs 93 to 98. For example VIC 93 reads index 0 and gives 3, and
// VIC 98 reads index 5 and gives 4. VICs 96 and 97 and anything outside the range give 0, meaning
// no HDMI_VIC.
int vic_to_hdmi_vic(int vic)
{
    static const int hdmi_vics[] = {3, 2, 1, 0, 0, 4};
    return vic >= 93 && vic <= 98 ? hdmi_vics[vic - 93] : 0;
}

// Rate in millionths of a hertz, rounded to nearest by adding half the frame total before
// dividing. For example 25200000 / (800 * 525) gives 60000000. An empty frame (either total 0)
// gives 0 rather than dividing by zero.
int64_t video_frame_rate(uint32_t h_total, uint32_t v_total, uint64_t pixel_clock)
{
    uint64_t total = (uint64_t)h_total * v_total;
    if (total == 0)
    {
        return 0;
    }
    return (int64_t)((pixel_clock * 1000000 + total / 2) / total);
}

// Inverse of video_frame_rate, truncating. For example 800 * 525 * 60000000 / 1000000 gives
// 25200000.
uint64_t video_pixel_clock(uint32_t h_total, uint32_t v_total, uint32_t frame_rate)
{
    return (uint64_t)h_total * v_total * frame_rate / 1000000;
}

json_value* json_new_frame_rate(uint32_t frame_rate)
{
    // Converts millionths to hundredths, rounding half up on the next digit only. For example
    // 60316541 gives 6031 plus 1 (digit 6), printed as 60.32, and 59940060 gives 5994 (digit 0),
    // printed as 59.94.
    uint32_t hundredths = frame_rate / 10000 + ((frame_rate / 1000) % 10 >= 5 ? 1 : 0);
    return json_new_decimal(hundredths, 2);
}

// Only the exact reduced pairs are known. An unreduced or swapped pair such as 32:18 or 9:16 gives
// 0.
int picture_aspect_of_ratio(int width, int height)
{
    if (width == 4 && height == 3)
    {
        return 1;
    }
    if (width == 16 && height == 9)
    {
        return 2;
    }
    if (width == 64 && height == 27)
    {
        return 17;
    }
    if (width == 256 && height == 135)
    {
        return 16;
    }
    return 0;
}

void video_mode_args_clear(video_mode_args* args)
{
    memset(args, 0, sizeof *args);
}

// VIC 1 and VIC 0 count as IT formats, so a 640x480 mode requested by VIC stays full range. A VIC
// or HDMI_VIC that is stored but not marked given is ignored.
int video_mode_is_ce_format(const video_mode_args* args)
{
    return (args->hdmi_vic_given && args->hdmi_vic >= 1 && args->hdmi_vic <= 4) ||
           (args->vic_given && args->vic > 1);
}

int video_mode_is_it_format(const video_mode_args* args)
{
    return !video_mode_is_ce_format(args);
}

int video_mode_default_rgb_range(const video_mode_args* args)
{
    return video_mode_is_ce_format(args) ? COLOR_RANGE_LIMITED : COLOR_RANGE_FULL;
}

// Ranks candidate rows for video_mode_find. Without a requested rate every row scores 1, so the
// first matching row in table order wins. Otherwise the closer the rate, the higher the score. For
// example, a request of 60000000 scores the 59940060 row 255940060 and the 50000000 row 246000000.
// Rows 256000000 or more away still score 1, so they remain candidates.
static int video_row_score(const video_mode_args* args, const cea861_timing* row)
{
    if (!args->fps_given)
    {
        return 1;
    }
    int64_t difference = llabs((int64_t)row->frame_rate - args->frame_rate);
    return difference < VIDEO_RATE_WINDOW ? (int)(VIDEO_RATE_WINDOW - difference) : 1;
}

const cea861_timing* video_mode_find(const video_mode_args* args)
{
    // A size takes precedence: when it is given, the search is by size and any VIC or HDMI_VIC is
    // ignored here.
    int by_size = args->size_given;
    int vic = -1;
    if (args->hdmi_vic_given)
    {
        if (!by_size)
        {
            // An HDMI_VIC outside 1 to 4 maps to 0 and fails at once. Without this, VIC 0 would
            // match every row that has no VIC.
            vic = hdmi_vic_to_vic((int)args->hdmi_vic);
            if (vic == 0)
            {
                return NULL;
            }
        }
    }
    else if (!by_size)
    {
        if (!args->vic_given)
        {
            return NULL;
        }
        // A given VIC 0 searches the rows without a VIC (800x600 onward), so the requested rate or
        // else the first such row decides.
        vic = (int)args->vic;
    }
    const cea861_timing* best = NULL;
    // Every score is at least 1, so any candidate beats the starting 0. The strict comparison
    // keeps the earlier row on a tie.
    int best_score = 0;
    // The all-zero last row ends the table, so the loop relies on width being 0 there.
    for (const cea861_timing* row = cea861_timing_table; row->width != 0; row++)
    {
        int candidate = by_size ? (uint32_t)row->width == args->width && (uint32_t)row->height == args->height
                                : row->vic == vic;
        if (!candidate)
        {
            continue;
        }
        int score = video_row_score(args, row);
        if (score > best_score)
        {
            best = row;
            best_score = score;
        }
    }
    return best;
}

// True when every value the record gives agrees with the row.
static int video_mode_agrees(const video_mode_args* args, const cea861_timing* row)
{
    if (args->size_given && ((uint32_t)row->width != args->width || (uint32_t)row->height != args->height))
    {
        return 0;
    }
    if (args->total_given &&
        ((uint32_t)row->h_total != args->h_total || (uint32_t)row->v_total != args->v_total))
    {
        return 0;
    }
    if (args->pulse_given &&
        ((uint32_t)row->h_sync != args->h_pulse || (uint32_t)row->v_sync != args->v_pulse ||
         (uint32_t)row->h_front_porch != args->h_front_porch ||
         (uint32_t)row->v_front_porch != args->v_front_porch))
    {
        return 0;
    }
    if (args->polarity_given &&
        (row->h_sync_negative != args->h_sync_inverted || row->v_sync_negative != args->v_sync_inverted))
    {
        return 0;
    }
    if (args->aspect_given && row->aspect != args->aspect)
    {
        return 0;
    }
    if (args->fps_given && llabs((int64_t)row->frame_rate - args->frame_rate) > VIDEO_RATE_TOLERANCE)
    {
        return 0;
    }
    return 1;
}

// Must run before video_mode_fill_from_row. After filling, every value would come from the row,
// and the agreement check would then pass even when the caller's own values differ.
static void video_mode_decide_vic(video_mode_args* args, const cea861_timing* row)
{
    if (args->vic_given)
    {
        return;
    }
    args->vic_given = 1;
    // A given HDMI_VIC already names the format, so the VIC is set to 0. A record that differs
    // from the row in any given value also gets VIC 0, since it is not that table format.
    if (args->hdmi_vic_given || !video_mode_agrees(args, row))
    {
        args->vic = 0;
        return;
    }
    args->vic = (uint32_t)row->vic;
    // Rows whose VIC has an HDMI_VIC counterpart are reported that way instead. For example
    // 3840x2160 at 24000000 finds VIC 93 and leaves hdmi_vic 3 with vic 0.
    int hdmi_vic = vic_to_hdmi_vic(row->vic);
    if (hdmi_vic != 0)
    {
        args->hdmi_vic = (uint32_t)hdmi_vic;
        args->hdmi_vic_given = 1;
        args->vic = 0;
    }
}

// Copies each group of row values only where the caller gave none. Given values are kept even when
// they differ from the row.
static void video_mode_fill_from_row(video_mode_args* args, const cea861_timing* row)
{
    if (!args->size_given)
    {
        args->width = (uint32_t)row->width;
        args->height = (uint32_t)row->height;
        args->size_given = 1;
    }
    if (!args->fps_given)
    {
        args->frame_rate = row->frame_rate;
        args->fps_given = 1;
    }
    if (!args->total_given)
    {
        args->h_total = (uint32_t)row->h_total;
        args->v_total = (uint32_t)row->v_total;
        args->total_given = 1;
    }
    if (!args->pulse_given)
    {
        args->h_pulse = (uint32_t)row->h_sync;
        args->v_pulse = (uint32_t)row->v_sync;
        args->h_front_porch = (uint32_t)row->h_front_porch;
        args->v_front_porch = (uint32_t)row->v_front_porch;
        args->pulse_given = 1;
    }
    if (!args->polarity_given)
    {
        args->h_sync_inverted = row->h_sync_negative;
        args->v_sync_inverted = row->v_sync_negative;
        args->polarity_given = 1;
    }
    if (!args->aspect_given)
    {
        args->aspect = row->aspect;
        args->aspect_given = 1;
    }
}

// A size and frame rate outside the table: timing computed from the size.
static void video_mode_fill_computed(video_mode_args* args)
{
    // Called only when both size and rate were given, so width, height and frame_rate are already
    // set.
    if (!args->total_given)
    {
        // Adds an eighth plus a forty-eighth of the width for horizontal blanking and a
        // twenty-fourth of the height for vertical, with each total at least 800. For example
        // 2560x1440 gives 2933 by 1500, and 640x360 gives 733 by 375, both raised to 800 by 800.
        uint32_t h_total = args->width + args->width / 8 + args->width / 48;
        uint32_t v_total = args->height + args->height / 24;
        args->h_total = h_total < 800 ? 800 : h_total;
        args->v_total = v_total < 800 ? 800 : v_total;
        args->total_given = 1;
    }
    if (!args->pulse_given)
    {
        args->h_pulse = 50;
        args->v_pulse = 10;
        args->h_front_porch = 30;
        args->v_front_porch = 5;
        args->pulse_given = 1;
    }
    if (!args->polarity_given)
    {
        args->h_sync_inverted = 0;
        args->v_sync_inverted = 0;
        args->polarity_given = 1;
    }
    if (!args->aspect_given)
    {
        args->aspect = 0;
        args->aspect_given = 1;
    }
    if (!args->vic_given)
    {
        args->vic = 0;
        args->vic_given = 1;
    }
}

int video_mode_resolve(video_mode_args* args)
{
    // A size alone is not enough to resolve a mode without a rate, a VIC or an HDMI_VIC. It can
    // still steer the search when one of those is given.
    int size_and_rate = args->size_given && args->fps_given;
    if (!size_and_rate && !args->vic_given && !args->hdmi_vic_given)
    {
        return 0;
    }
    const cea861_timing* row = video_mode_find(args);
    if (row == NULL)
    {
        // With a table miss, only a full size and rate can be completed by computation. A VIC or
        // HDMI_VIC that matches no row fails.
        if (!size_and_rate)
        {
            return 0;
        }
        video_mode_fill_computed(args);
    }
    else
    {
        video_mode_decide_vic(args, row);
        video_mode_fill_from_row(args, row);
    }
    // Quantization is defaulted for both paths. Returning 1 means every group's given flag is now
    // set.
    if (!args->quantization_given)
    {
        args->standard_quantization = 1;
        args->color_range = COLOR_RANGE_AUTO;
        args->quantization_given = 1;
    }
    return 1;
}

int video_mode_fit_viewport(video_mode_args* args)
{
    // Viewports matter only for the two wall display modes. Other modes, or a record without a
    // size, pass unchanged.
    if ((args->display_mode != DISPLAY_MODE_WALL && args->display_mode != DISPLAY_MODE_WALL_FS) ||
        !args->size_given)
    {
        return 1;
    }
    if (args->viewport_given)
    {
        // The sums are widened to 64 bits so that a large offset plus width cannot wrap past the
        // check. For example x 1000 with width 1000 on a 1920 frame gives 2000 and fails.
        if ((uint64_t)args->viewport_x + args->viewport_width > args->width ||
            (uint64_t)args->viewport_y + args->viewport_height > args->height)
        {
            return 0;
        }
    }
    else
    {
        args->viewport_x = 0;
        args->viewport_y = 0;
        args->viewport_width = args->width;
        args->viewport_height = args->height;
        args->viewport_given = 1;
    }
    // The kept size defaults to the viewport's size, whether the viewport was given or just
    // filled.
    if (!args->keep_given)
    {
        args->keep_width = args->viewport_width;
        args->keep_height = args->viewport_height;
        args->keep_given = 1;
    }
    return 1;
}
