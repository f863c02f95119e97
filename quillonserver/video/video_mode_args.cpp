// Reader of the video-mode arguments: a display mode, then keywords with their numbers in any order,
// then the checks of each display mode and the completion of the format from the timing table.
#include "video_mode.h"

#include "av_infoframe.h"
#include "response.h"

// Only these six modes can be named. The fast-switch variants 5 to 9 are reached only through the
// STRETCH, CROP, NO_SCALER and LEGACY keywords.
const enum_entry display_mode_names[] = {{DISPLAY_MODE_GENLOCK, "GENLOCK"},
                                         {DISPLAY_MODE_FASTSWITCH, "FASTSWITCH"},
                                         {DISPLAY_MODE_WALL, "WALL"},
                                         {DISPLAY_MODE_WALL_FS, "WALL_FS"},
                                         {DISPLAY_MODE_MULTIVIEW, "MULTIVIEW"},
                                         {DISPLAY_MODE_GENLOCK_SCALING, "GENLOCK_SCALING"},
                                         {0, ""}};

// Keyword codes. The scaler keywords VM_CROP to VM_LEGACY have no case of their own in
// video_read_keyword and reach video_read_scaler_mode through its default branch.
#define VM_SIZE 0
#define VM_FPS 1
#define VM_OFFSET 2
#define VM_CROP 3
#define VM_STRETCH 4
#define VM_NO_SCALER 5
#define VM_LEGACY 6
#define VM_PULSE 7
#define VM_TOTAL 8
#define VM_FRONT_PORCH 9
#define VM_VIC 10
#define VM_HDMI_VIC 11
#define VM_POLARITY 12
#define VM_QUANTIZATION 13
#define VM_ASPECT 14
#define VM_KEEP 15
#define VM_VIEWPORT 16

const enum_entry video_mode_keywords[] = {{VM_SIZE, "SIZE"},         {VM_FPS, "FPS"},
                                          {VM_OFFSET, "OFFSET"},     {VM_CROP, "CROP"},
                                          {VM_STRETCH, "STRETCH"},   {VM_NO_SCALER, "NO_SCALER"},
                                          {VM_LEGACY, "LEGACY"},     {VM_PULSE, "PULSE"},
                                          {VM_TOTAL, "TOTAL"},       {VM_FRONT_PORCH, "FRONT_PORCH"},
                                          {VM_VIC, "VIC"},           {VM_HDMI_VIC, "HDMI_VIC"},
                                          {VM_POLARITY, "POLARITY"}, {VM_QUANTIZATION, "QUANTIZATION"},
                                          {VM_ASPECT, "ASPECT"},     {VM_KEEP, "KEEP"},
                                          {VM_VIEWPORT, "VIEWPORT"}, {0, ""}};

// INVERT is another name for NEGATIVE; both set the inverted flag to 1.
const enum_entry polarity_names[] = {{0, "POSITIVE"}, {1, "NEGATIVE"}, {1, "INVERT"}, {0, ""}};
// The codes 0 to 3 index the ranges array of video_read_quantization, so both lists must keep the
// same order.
const enum_entry quantization_names[] = {{0, "LIMITED"}, {1, "FULL"}, {2, "AUTO"}, {3, "STANDARD"}, {0, ""}};

static const char* const kWallFormat =
    "Either argument 'vic' or 'hdmi_vic', or arguments 'size' and 'fps' must be "
    "specified";
static const char* const kWallOnly = "Argument 'keep', 'offset' and 'viewport' apply only to mode 'wall'";

// State of one reading: what only lives while the arguments are read.
struct video_mode_reader
{
    // front_porch_given and scaler_given live here because the record has no flags for them.
    // pulse_given in the record stands for both pulse and front porch.
    parse_cursor* c;
    video_mode_args* args;
    uint8_t front_porch_given;
    uint8_t scaler_given;
};

static json_value* video_error(const char* message)
{
    return response_error(API_ERROR_ILLEGAL_ARGUMENT, message);
}

// Two unsigned numbers into the fields; an error naming the one that is missing.
static json_value* video_read_two(parse_cursor* c, uint32_t* first, uint32_t* second,
                                  const char* first_missing, const char* second_missing)
{
    // The first field is written before the second is read, so a missing second number leaves the
    // first one set.
    int value;
    if (!parse_uint(c, &value))
    {
        return video_error(first_missing);
    }
    *first = (uint32_t)value;
    if (!parse_uint(c, &value))
    {
        return video_error(second_missing);
    }
    *second = (uint32_t)value;
    return NULL;
}

static json_value* video_read_one(parse_cursor* c, uint32_t* out, const char* missing)
{
    int value;
    if (!parse_uint(c, &value))
    {
        return video_error(missing);
    }
    *out = (uint32_t)value;
    return NULL;
}

static json_value* video_read_polarity(parse_cursor* c, video_mode_args* args)
{
    // Both polarities are read before either field is written, so a missing vertical polarity
    // leaves the record unchanged.
    int h, v;
    if (!parse_enum(c, polarity_names, &h))
    {
        return video_error("Horizontal sync polarity expected");
    }
    if (!parse_enum(c, polarity_names, &v))
    {
        return video_error("Vertical sync polarity expected");
    }
    args->h_sync_inverted = (uint8_t)h;
    args->v_sync_inverted = (uint8_t)v;
    return NULL;
}

static json_value* video_read_quantization(parse_cursor* c, video_mode_args* args)
{
    // LIMITED and FULL keep their range, while AUTO and STANDARD both give COLOR_RANGE_AUTO. Only
    // STANDARD also sets standard_quantization.
    static const int ranges[] = {COLOR_RANGE_LIMITED, COLOR_RANGE_FULL, COLOR_RANGE_AUTO, COLOR_RANGE_AUTO};
    int value;
    if (!parse_enum(c, quantization_names, &value))
    {
        return video_error("Invalid color quantization argument");
    }
    args->color_range = ranges[value];
    args->standard_quantization = value == 3;
    return NULL;
}

static json_value* video_read_aspect(parse_cursor* c, video_mode_args* args)
{
    int width, height;
    // A named aspect is tried first. Otherwise a width and height pair is converted without
    // reduction, so 16 and 9 give 2 but 32 and 18 give 0.
    if (parse_enum(c, picture_aspect_names, &args->aspect))
    {
        return NULL;
    }
    if (!parse_pair(c, &width, &height))
    {
        return video_error("Aspect ratio expected");
    }
    args->aspect = picture_aspect_of_ratio(width, height);
    return NULL;
}

// STRETCH, CROP, NO_SCALER and LEGACY refine the fast-switched mode, at most once.
static json_value* video_read_scaler_mode(video_mode_reader* r, int keyword)
{
    // A repeat is reported before the mode check, which matters because the first scaler keyword
    // already changed the display mode away from FASTSWITCH.
    if (r->scaler_given)
    {
        return video_error("Either 'stretch', 'crop', 'no_scaler' or 'legacy' can be specified at most once");
    }
    if (r->args->display_mode != DISPLAY_MODE_FASTSWITCH)
    {
        return video_error(
            "Arguments 'stretch', 'crop', 'no_scaler' and 'legacy' can only be specified for fast "
            "switched mode");
    }
    r->scaler_given = 1;
    switch (keyword)
    {
    case VM_STRETCH:
        r->args->display_mode = DISPLAY_MODE_FASTSWITCH_STRETCH;
        break;
    case VM_CROP:
        r->args->display_mode = DISPLAY_MODE_FASTSWITCH_CROP;
        break;
    case VM_NO_SCALER:
        r->args->display_mode = DISPLAY_MODE_FASTSWITCH_NO_SCALER;
        break;
    default:
        r->args->display_mode = DISPLAY_MODE_FASTSWITCH_LEGACY;
        break;
    }
    return NULL;
}

// Marks an argument given; the error when it was given before.
static json_value* video_once(uint8_t* given, const char* twice)
{
    if (*given)
    {
        return video_error(twice);
    }
    *given = 1;
    return NULL;
}

static json_value* video_read_keyword(video_mode_reader* r, int keyword)
{
    video_mode_args* a = r->args;
    parse_cursor* c = r->c;
    json_value* error = NULL;
    switch (keyword)
    {
    case VM_SIZE:
        if ((error = video_once(&a->size_given, "Argument 'size' specified twice")) != NULL)
        {
            return error;
        }
        return video_read_two(c, &a->width, &a->height, "Width expected", "Height expected");
    case VM_FPS:
        if ((error = video_once(&a->fps_given, "Argument 'fps' specified twice")) != NULL)
        {
            return error;
        }
        return parse_frame_rate(c, &a->frame_rate) ? NULL : video_error("Frame rate expected");
    case VM_OFFSET:
        if ((error = video_once(&a->h_offset_given, "Argument 'offset' specified twice")) != NULL)
        {
            return error;
        }
        // OFFSET sets both offset flags, so video_once guards only the horizontal one.
        a->v_offset_given = 1;
        return video_read_two(c, &a->h_offset, &a->v_offset, "Horizontal offset expected",
                              "Vertical offset expected");
    case VM_PULSE:
        if ((error = video_once(&a->pulse_given, "Argument 'pulse' specified twice")) != NULL)
        {
            return error;
        }
        return video_read_two(c, &a->h_pulse, &a->v_pulse, "Horizontal pulse position expected",
                              "Vertical pulse position expected");
    case VM_TOTAL:
        if ((error = video_once(&a->total_given, "Argument 'total' specified twice")) != NULL)
        {
            return error;
        }
        return video_read_two(c, &a->h_total, &a->v_total, "Total pixels per line expected",
                              "Total video lines expected");
    case VM_FRONT_PORCH:
        if ((error = video_once(&r->front_porch_given, "Argument 'front_porch' specified twice")) != NULL)
        {
            return error;
        }
        return video_read_two(c, &a->h_front_porch, &a->v_front_porch, "Horizontal front porch expected",
                              "Vertical front porch expected");
    case VM_VIC:
        if ((error = video_once(&a->vic_given, "Argument 'vic' specified twice")) != NULL)
        {
            return error;
        }
        return video_read_one(c, &a->vic, "CEA 861-f Video Identification Code (VIC) expected");
    case VM_HDMI_VIC:
        if ((error = video_once(&a->hdmi_vic_given, "Argument 'hdmi_vic' specified twice")) != NULL)
        {
            return error;
        }
        return video_read_one(
            c, &a->hdmi_vic,
            "HDMI proprietary/vendor-specific Video Identification Code (HDMI_VIC) expected");
    case VM_POLARITY:
        if ((error = video_once(&a->polarity_given, "Argument 'polarity' specified twice")) != NULL)
        {
            return error;
        }
        return video_read_polarity(c, a);
    case VM_QUANTIZATION:
        if ((error = video_once(&a->quantization_given, "Argument 'quantization' specified twice")) != NULL)
        {
            return error;
        }
        return video_read_quantization(c, a);
    case VM_ASPECT:
        if ((error = video_once(&a->aspect_given, "Argument 'aspect' specified twice")) != NULL)
        {
            return error;
        }
        return video_read_aspect(c, a);
    case VM_KEEP:
        if ((error = video_once(&a->keep_given, "Argument 'keep' specified twice")) != NULL)
        {
            return error;
        }
        return video_read_two(c, &a->keep_width, &a->keep_height, "Keep region width expected",
                              "Keep region height expected");
    case VM_VIEWPORT:
        if ((error = video_once(&a->viewport_given, "Argument 'viewport' specified twice")) != NULL)
        {
            return error;
        }
        // A viewport is four numbers: the position first, then the size.
        if ((error =
                 video_read_two(c, &a->viewport_x, &a->viewport_y, "Viewport horizontal position expected",
                                "Viewport vertical position expected")) != NULL)
        {
            return error;
        }
        return video_read_two(c, &a->viewport_width, &a->viewport_height, "Viewport width expected",
                              "Viewport height expected");
    default:
        // Reached by STRETCH, CROP, NO_SCALER and LEGACY, the keyword codes without a case above.
        return video_read_scaler_mode(r, keyword);
    }
}

static int video_has_format(const video_mode_args* a)
{
    // A format is known from size together with fps, or from vic, or from hdmi_vic.
    return (a->size_given && a->fps_given) || a->vic_given || a->hdmi_vic_given;
}

// The checks of each display mode before the format is completed.
static json_value* video_check_mode(video_mode_args* a, uint32_t default_width, uint32_t default_height)
{
    if (a->display_mode == DISPLAY_MODE_GENLOCK)
    {
        // front_porch is not listed here because, by this point, it has been given exactly when
        // pulse has.
        if (a->size_given || a->fps_given || a->pulse_given || a->total_given || a->vic_given ||
            a->polarity_given || a->aspect_given || a->hdmi_vic_given || a->keep_given || a->viewport_given ||
            a->quantization_given)
        {
            return video_error(
                "Arguments 'size', 'fps', 'total', 'pulse', 'front_porch', 'polarity', 'aspect', "
                "'vic', 'hdmi_vic', 'keep', 'viewport' and 'quantization' are not applicable to "
                "mode 'genlock'");
        }
        // An offset in genlock mode is refused with the wall-only message.
        return a->h_offset_given ? video_error(kWallOnly) : NULL;
    }
    if (a->display_mode == DISPLAY_MODE_WALL || a->display_mode == DISPLAY_MODE_WALL_FS)
    {
        if (!a->h_offset_given)
        {
            return video_error("Argument 'offset' required for mode 'wall'");
        }
        return video_has_format(a) ? NULL : video_error(kWallFormat);
    }
    if (a->h_offset_given || a->keep_given || a->viewport_given)
    {
        return video_error(kWallOnly);
    }
    // Fast-switch and genlock-scaling modes need a full format, just as the wall modes do.
    if (a->display_mode != DISPLAY_MODE_MULTIVIEW)
    {
        return video_has_format(a) ? NULL : video_error(kWallFormat);
    }
    if (a->fps_given)
    {
        // Multiview with fps but no size or vic takes the default picture size; for example,
        // defaults of 1920 and 1080 fill width and height.
        if (!a->size_given && !a->vic_given)
        {
            a->width = default_width;
            a->height = default_height;
            a->size_given = 1;
        }
        return NULL;
    }
    if (a->vic_given)
    {
        return NULL;
    }
    if (!a->hdmi_vic_given)
    {
        return video_error("Either argument 'vic', 'hdmi_vic' or 'fps' must be specified");
    }
    // Multiview with hdmi_vic alone also takes the default size when none was given.
    if (!a->size_given)
    {
        a->width = default_width;
        a->height = default_height;
        a->size_given = 1;
    }
    return NULL;
}

// Completes the format and the picture regions after the checks.
static json_value* video_complete(video_mode_args* a, uint32_t default_width, uint32_t default_height)
{
    // Genlock takes its format from the source, so nothing is resolved.
    if (a->display_mode == DISPLAY_MODE_GENLOCK)
    {
        return NULL;
    }
    if (!video_mode_resolve(a))
    {
        return video_error(
            "Unknown video format - specify either the 'size' and 'fps' arguments or a supported "
            "format via the 'vic' or 'hdmi_vic' argument");
    }
    if (!video_mode_fit_viewport(a))
    {
        return video_error("Viewport does not fit within picture");
    }
    if (a->display_mode == DISPLAY_MODE_MULTIVIEW)
    {
        // Multiview defaults the keep region to the default size and the viewport to the whole
        // resolved picture.
        if (!a->keep_given)
        {
            a->keep_width = default_width;
            a->keep_height = default_height;
            a->keep_given = 1;
        }
        if (a->size_given && !a->viewport_given)
        {
            a->viewport_x = 0;
            a->viewport_y = 0;
            a->viewport_width = a->width;
            a->viewport_height = a->height;
            a->viewport_given = 1;
        }
    }
    return NULL;
}

json_value* video_mode_args_parse(parse_cursor* c, video_mode_args* args, uint32_t default_width,
                                  uint32_t default_height)
{
    // A caller that preset the display mode skips reading it, so the keywords follow directly.
    if (!args->display_mode_given)
    {
        if (!parse_enum(c, display_mode_names, &args->display_mode))
        {
            return video_error("Invalid display mode argument");
        }
        args->display_mode_given = 1;
    }
    video_mode_reader reader = {c, args, 0, 0};
    int keyword;
    // The loop ends at the first token that is not a keyword; that token and the rest are left for
    // the caller.
    while (parse_enum(c, video_mode_keywords, &keyword))
    {
        json_value* error = video_read_keyword(&reader, keyword);
        if (error != NULL)
        {
            return error;
        }
    }
    // Both flags are 0 or 1, so a difference means exactly one of pulse and front_porch was given.
    if (args->pulse_given != reader.front_porch_given)
    {
        return video_error("Both arguments 'pulse' and 'front_porch' must be specified");
    }
    // Odd widths are refused, so 1921 fails while 1920 passes.
    if (args->size_given && args->width % 2 != 0)
    {
        return video_error("Video width must be a multiple of 2");
    }
    if (args->h_offset_given && args->h_offset % 2 != 0)
    {
        return video_error("Horizontal offset must be a multiple of 2");
    }
    // The mode checks run first because they may fill in a default size, which video_complete then
    // resolves against the timing table.
    json_value* error = video_check_mode(args, default_width, default_height);
    if (error != NULL)
    {
        return error;
    }
    return video_complete(args, default_width, default_height);
}
