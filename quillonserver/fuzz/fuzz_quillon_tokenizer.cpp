// Fuzz target over the command tokenizer: every reader is tried at every argument position of every
// line; a refusal must leave the cursor in place and an acceptance must stay inside the line.
#include "fuzz_support.h"
#include "parse.h"

#include <stdlib.h>
#include <string.h>
#include <string>

namespace
{
// The current line ends at the first NUL, CR or LF.
const char* line_end(const char* p)
{
    while (*p != '\0' && *p != '\r' && *p != '\n')
    {
        p++;
    }
    return p;
}

// Runs reader n at the cursor; returns whether it accepted.
bool run_reader(int n, parse_cursor* c)
{
    // Every destination any reader can fill lives here, so each case has somewhere to write.
    text_span span;
    int a = 0, b = 0;
    uint32_t u = 0, v = 0;
    // NULL so that the free below is harmless when a hex reader refuses or allocates nothing;
    // free(NULL) does nothing.
    uint8_t* block = NULL;
    bool ok = false;
    switch (n)
    {
    case 0:
        return parse_word(c, &span);
    case 1:
        return parse_keyword(c, &span);
    case 2:
        return parse_enum_word(c, stream_type_names, &a);
    case 3:
        return parse_enum(c, byte_order_names, &a);
    case 4:
        return parse_literal(c, "human");
    case 5:
        return parse_bool(c, &a);
    case 6:
        return parse_printable(c, &span);
    case 7:
        return parse_path(c, &span);
    case 8:
        return parse_number(c, 0, &u);
    case 9:
        return parse_number(c, 16, &u);
    case 10:
        return parse_number(c, 2, &u);
    case 11:
        return parse_nonneg(c, &a);
    case 12:
        return parse_signed(c, &a);
    case 13:
        return parse_uint(c, &a);
    case 14:
        return parse_int(c, &a);
    case 15:
        return parse_u32(c, &u);
    case 16:
        return parse_pair(c, &a, &b);
    case 17:
        return parse_range(c, 256, &u, &v);
    case 18:
        return parse_fixed(c, 3, &a);
    case 19:
        return parse_fixed_arg(c, 9, &a);
    case 20:
        return parse_frame_rate(c, &a);
    case 21:
    {
        mdio_address m;
        return parse_mdio_address(c, &m);
    }
    case 22:
        return parse_ipv4(c, &u);
    case 23:
    {
        version_number ver;
        return parse_version(c, &ver);
    }
    case 24:
        return parse_hex_span(c, &span);
    case 25:
        return parse_hex_arg(c, &span);
    case 26:
        // The four block readers break instead of returning, so the block they allocate is freed
        // before run_reader returns.
        ok = parse_hex_bytes(c, &block, &span);
        break;
    case 27:
        ok = parse_hex_data(c, &block, NULL);
        break;
    case 28:
        ok = parse_hex_words(c, BYTE_ORDER_BIG, &block, &span);
        break;
    case 29:
        ok = parse_hex_words(c, BYTE_ORDER_LITTLE, &block, &span);
        break;
    case 30:
        return parse_color(c, &u);
    case 31:
        return parse_stream(c, 0, 0, &a, &b);
    case 32:
        return parse_stream(c, 1, 0, &a, &b);
    case 33:
    {
        device_target t;
        return parse_device(c, 0, &t);
    }
    case 34:
    {
        device_target t;
        return parse_device_word(c, 6, &t);
    }
    case 35:
    {
        device_target t;
        return parse_device_stream(c, 1, 1, 0, 0, 0, &t, &a, &b);
    }
    case 36:
    {
        device_target t;
        return parse_device_stream(c, 0, 0, 1, 1, 0, &t, &a, &b);
    }
    case 37:
    {
        device_target t;
        return parse_device_stream(c, 2, 0, 1, 0, 2, &t, &a, &b);
    }
    case 38:
    {
        audio_channel_spec s;
        return parse_audio_channels(c, &s);
    }
    // Any n outside 0 to 38 is a refusal that leaves the cursor where it was.
    default:
        return false;
    }
    free(block);
    return ok;
}

// Must match the cases 0 to 38 above; a larger count only adds refusals through the default case.
const int reader_count = 39;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The copy adds a terminating NUL, so an embedded NUL ends the tokenizer's text early.
    std::string text((const char*)data, size); // the tokenizer sees NUL-terminated text
    parse_cursor line;
    parse_init(&line, text.c_str());
    // At most 1000 lines are walked per input.
    for (int guard = 0; guard < 1000; guard++)
    {
        const char* end = line_end(parse_position(&line));
        // The line length the tokenizer reports must equal this scan up to CR, LF or NUL.
        fuzz_check(parse_line_length(&line) == end - parse_position(&line));
        // The argument walk uses a copy, so the line cursor stays at the start of the line until
        // parse_next_line.
        parse_cursor c = line;
        // Walk the arguments: at each place try every reader, then step with the first that accepts.
        while (!parse_at_end(&c))
        {
            const char* before = parse_position(&c);
            int accepted = -1;
            for (int n = 0; n < reader_count; n++)
            {
                // Each reader probes its own copy, so one reader's advance never shifts the start
                // for the next.
                parse_cursor probe = c;
                bool ok = run_reader(n, &probe);
                const char* after = parse_position(&probe);
                fuzz_check(ok ? (after >= before && after <= end) : after == before);
                // Only a reader that consumed something is chosen to step; stepping with an empty
                // acceptance would leave the walk stuck on the same place.
                if (ok && accepted < 0 && after > before)
                {
                    accepted = n;
                }
            }
            // The chosen reader is run again on the real cursor from the same start; if it refuses
            // this time, the walk falls back to the one-character skip.
            if (accepted < 0 || !run_reader(accepted, &c))
            {
                c.pos = before + 1; // skip a character nothing reads
            }
            fuzz_check(parse_position(&c) <= end);
        }
        // NUL ends the input; otherwise the cursor moves past the CR or LF, so the next line must
        // begin after the current end.
        if (*end == '\0')
        {
            break;
        }
        parse_next_line(&line);
        fuzz_check(parse_position(&line) > end);
    }
    return 0;
}
