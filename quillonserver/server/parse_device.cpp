// Command tokenizer: stream arguments, device arguments and audio channel lists.
#include "parse.h"

#include "parse_internal.h"

// A stream type word other than UNKNOWN.
static bool parse_raw_stream_type(const char** p, int* type)
{
    // The probe copy keeps the caller's position in place when no word matches or the word is
    // UNKNOWN; *p advances only on success.
    parse_cursor probe = {*p};
    int value;
    if (!parse_enum_word(&probe, stream_type_names, &value) || value == STREAM_UNKNOWN)
    {
        return false;
    }
    *type = value;
    *p = probe.pos;
    return true;
}

// After a stream type: the end of the argument (index optional) or ":" and an index.
static bool parse_raw_stream_index(const char** p, int index_required, int default_index, int* index)
{
    // A ':' must be followed directly by a non-negative number: "video:2" gives index 2, and
    // "video:" or "video:x" fails without moving *p.
    if (**p == ':')
    {
        const char* q = *p + 1;
        if (!parse_raw_nonneg(&q, index))
        {
            return false;
        }
        *p = q;
        return true;
    }
    // Without ':', the type word must end the argument, so a blank or the line end has to follow
    // before the default index is used.
    if (index_required || !(parse_is_blank(**p) || parse_is_end(**p)))
    {
        return false;
    }
    *index = default_index;
    return true;
}

bool parse_stream(parse_cursor* c, int index_required, int default_index, int* type, int* index)
{
    // All three steps work on a local position, so the cursor and the outputs change only when
    // type, index and separator all succeed; the separator also skips the blanks that follow.
    const char* p = c->pos;
    int t, i;
    if (!parse_raw_stream_type(&p, &t) || !parse_raw_stream_index(&p, index_required, default_index, &i) ||
        !parse_take_separator(&p))
    {
        return false;
    }
    *type = t;
    *index = i;
    c->pos = p;
    return true;
}

bool parse_device_word(parse_cursor* c, int kind, device_target* out)
{
    // Group words are tried only for kinds in the range [DEVICE_KIND_ANY, DEVICE_KIND_SINGLE); a
    // group result carries no device pointer.
    if (kind >= DEVICE_KIND_ANY && kind < DEVICE_KIND_SINGLE)
    {
        parse_cursor probe = *c;
        int group;
        if (parse_enum_word(&probe, device_group_names, &group))
        {
            out->group = group;
            out->device = NULL;
            *c = probe;
            return true;
        }
    }
    const char* p = c->pos;
    // The ID must be exactly 2 * DEVICE_ID_SIZE hex digits. The scan stops at the first non-hex
    // character, and since the terminator is not hex, it never runs past the end of the text.
    for (int i = 0; i < 2 * DEVICE_ID_SIZE; i++)
    {
        if (!parse_is_hex(p[i]))
        {
            return false;
        }
    }
    // Another hex digit after the expected length means a longer ID, which is rejected rather than
    // cut short.
    if (parse_is_hex(p[2 * DEVICE_ID_SIZE]))
    {
        return false;
    }
    uint8_t id[DEVICE_ID_SIZE];
    hex_to_bytes(id, p, DEVICE_ID_SIZE);
    // The lookup is filtered by kind, so a well-formed ID of a device of another kind fails just
    // like an unknown one, and the cursor stays where it was.
    Device* device = device_find_by_id(id, kind);
    if (device == NULL)
    {
        return false;
    }
    out->group = DEVICE_ONE;
    out->device = device;
    // The cursor stops right after the digits and no separator is taken here, so
    // parse_device_stream can still read a ':' suffix.
    c->pos = p + 2 * DEVICE_ID_SIZE;
    return true;
}

bool parse_device(parse_cursor* c, int kind, device_target* out)
{
    parse_cursor probe = *c;
    device_target target;
    // parse_device is the stand-alone form, where the device word must end the argument.
    if (!parse_device_word(&probe, kind, &target) || !parse_take_separator(&probe.pos))
    {
        return false;
    }
    *out = target;
    *c = probe;
    return true;
}

bool parse_device_stream(parse_cursor* c, int kind, int type_required, int default_type, int index_required,
                         int default_index, device_target* target, int* type, int* index)
{
    parse_cursor probe = *c;
    device_target t;
    if (!parse_device_word(&probe, kind, &t))
    {
        return false;
    }
    const char* p = probe.pos;
    int stream_type = default_type;
    int stream_index = default_index;
    // Accepted forms are "dev", "dev:type", "dev:type:index" and "dev:index"; any part that is
    // missing takes its default.
    if (*p == ':')
    {
        p++;
        if (parse_raw_stream_type(&p, &stream_type))
        {
            if (!parse_raw_stream_index(&p, index_required, default_index, &stream_index))
            {
                return false;
            }
        }
        else
        {
            // Not a stream type word (UNKNOWN included): an index in place of the type.
            text_span word;
            parse_cursor word_probe = {p};
            // The index-only form fails when a type is required, or when any word can be read at
            // this point (for example UNKNOWN or a misspelt type), or when no number follows;
            // word_probe is only a test and is then discarded.
            if (type_required || parse_word(&word_probe, &word) || !parse_raw_nonneg(&p, &stream_index))
            {
                return false;
            }
            stream_type = default_type;
        }
    }
    else if (type_required || index_required)
    {
        return false;
    }
    if (!parse_take_separator(&p))
    {
        return false;
    }
    *target = t;
    *type = stream_type;
    *index = stream_index;
    c->pos = p;
    return true;
}

bool parse_audio_channels(parse_cursor* c, audio_channel_spec* out)
{
    audio_channel_spec spec;
    // Every entry starts muted, so entries past the last one listed stay muted.
    for (int i = 0; i < AUDIO_CHANNEL_COUNT; i++)
    {
        spec.entries[i].muted = 1;
        spec.entries[i].input = 0;
        spec.entries[i].channel = 0;
    }
    const char* p = c->pos;
    int n = 0;
    for (;;)
    {
        parse_cursor probe = {p};
        int mute;
        // A MUTE word still uses up slot n, which keeps its muted preset.
        if (parse_enum_word(&probe, audio_channel_names, &mute))
        {
            p = probe.pos; // a MUTE entry after the tenth is ignored
        }
        else
        {
            int input, channel;
            // Each other entry is "input:channel". For example, "0:1,MUTE,2:0" gives entry 0 input
            // 0 channel 1, entry 1 muted, and entry 2 input 2 channel 0; an explicit entry beyond
            // AUDIO_CHANNEL_COUNT fails.
            if (n >= AUDIO_CHANNEL_COUNT || !parse_raw_nonneg(&p, &input) || *p != ':')
            {
                return false;
            }
            p++;
            if (!parse_raw_nonneg(&p, &channel))
            {
                return false;
            }
            spec.entries[n].muted = 0;
            spec.entries[n].input = input;
            spec.entries[n].channel = channel;
        }
        n++;
        // Only a ',' continues the list; whatever else follows must pass the separator check
        // below.
        if (*p != ',')
        {
            break;
        }
        p++;
    }
    if (!parse_take_separator(&p))
    {
        return false;
    }
    *out = spec;
    c->pos = p;
    return true;
}
