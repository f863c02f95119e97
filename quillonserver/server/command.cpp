// The command loop: executes every complete line of a connection's input, answers each with exactly
// one line of JSON, and dispatches a command word over the connection's required command sets.
#include "connection.h"
#include "log.h"
#include "module.h"
#include "parse.h"
#include "response.h"
#include "util.h"

#include <string.h>

// The text that replaces a secure_av key in logged command lines.
#define COMMAND_SECRET_MASK "********"

// ---- Dispatch ---------------------------------------------------------------------------------------

json_value* command_dispatch(connection* conn, const text_span* word, const char* args)
{
    // The error answer kept while later command sets still get their try.
    json_value* held = NULL;
    if (conn->commands == NULL)
    {
        return response_invalid_command();
    }
    obj_list_iter iter;
    // The sets are tried in the map's insertion order, and a set is asked only when its keyword
    // table holds the word.
    for (command_set* set = (command_set*)name_map_iter_begin_value(conn->commands, &iter); set != NULL;
         set = (command_set*)name_map_iter_next_value(&iter))
    {
        const enum_entry* row = enum_find_by_span(word, set->keywords);
        if (row == NULL)
        {
            continue;
        }
        json_value* response = set->handler(set, conn, row->value, args);
        // Order of precedence: a success returns at once; INVALID_COMMAND or NOT_IMPLEMENTED is
        // kept only when nothing is held; ILLEGAL_ARGUMENT replaces what is held; any other error
        // returns at once. For example, set A answering ILLEGAL_ARGUMENT followed by set B
        // answering INVALID_COMMAND gives A's answer.
        int reason = response_error_reason(response);
        if (!response_is_error(response))
        {
            json_unref(held);
            return response;
        }
        if (reason == API_ERROR_INVALID_COMMAND || reason == API_ERROR_NOT_IMPLEMENTED)
        {
            // An earlier held answer wins over a later "don't know".
            if (held == NULL)
            {
                held = response;
            }
            else
            {
                json_unref(response);
            }
            continue;
        }
        if (reason == API_ERROR_ILLEGAL_ARGUMENT)
        {
            // The latest illegal-argument answer replaces whatever is held, including an earlier
            // "don't know".
            json_unref(held);
            held = response;
            continue;
        }
        json_unref(held);
        return response;
    }
    // Reached when no set succeeded or stopped the search: the held answer, or a plain invalid
    // command when no set knew the word.
    return held != NULL ? held : response_invalid_command();
}

// Expects a mode name from the table and an optional boolean, then nothing else. bits must have an
// entry for every value the name table can give.
json_value* command_mode(connection* conn, const char* args, const enum_entry* names, const uint32_t* bits)
{
    parse_cursor c;
    parse_init(&c, args);
    int id;
    if (!parse_enum(&c, names, &id))
    {
        // Lets the "MODE" of a later command set try the same line.
        return response_error(API_ERROR_INVALID_COMMAND, "Invalid mode name in command 'mode'");
    }
    // A missing boolean means on.
    int on = 1;
    if (parse_bool(&c, &on))
    {
        if (!parse_at_end(&c))
        {
            return response_error(API_ERROR_ILLEGAL_ARGUMENT, "End of command expected");
        }
    }
    else if (!parse_at_end(&c))
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT,
                              "Unrecognized argument after mode name in command 'mode'");
    }
    // Sets or clears all of the mode's bits on the connection.
    conn->flags = flags_update(conn->flags, on, bits[id]);
    // Arming happens whenever async is on after the change, even when it was already on.
    if (conn->flags & CONNECTION_ASYNC)
    {
        connection_notification_arm(conn); // events queued before it asked
    }
    return response_success(NULL);
}

// ---- Log text of a command line ---------------------------------------------------------------------

static const char* command_skip_blanks(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
    {
        p++;
    }
    return p;
}

static const char* command_word_end(const char* p, const char* end)
{
    while (p < end && *p != ' ' && *p != '\t')
    {
        p++;
    }
    return p;
}

static int command_word_is(const char* start, const char* stop, const char* word)
{
    text_span span;
    span_init(&span, start, (int)(stop - start));
    return span_equals_ignore_case(&span, word);
}

// The line as it may appear in the log: the key of "set <target> secure_av <key>" is masked.
static void command_log_text(const char* line, int length, strbuf* out)
{
    const char* end = line + length;
    const char* word[3];
    const char* stop[3];
    const char* p = line;
    // Finds the first three blank-separated words; an absent word is an empty range at the end.
    for (int i = 0; i < 3; i++)
    {
        word[i] = command_skip_blanks(p, end);
        stop[i] = command_word_end(word[i], end);
        p = stop[i];
    }
    const char* key = command_skip_blanks(p, end);
    const char* key_end = command_word_end(key, end);
    // A line is secret when word 1 is "set" and word 3 is "secure_av" (any case), a key follows,
    // and it is not just "default". For example, "set x secure_av abc" logs as "set x secure_av
    // ********", while "set x secure_av default" is logged whole.
    int secret = command_word_is(word[0], stop[0], "set") && command_word_is(word[2], stop[2], "secure_av") &&
                 key < end &&
                 !(command_word_is(key, key_end, "default") && command_skip_blanks(key_end, end) == end);
    if (!secret)
    {
        strbuf_append_bytes(out, line, (uint32_t)length);
        return;
    }
    strbuf_append_bytes(out, line, (uint32_t)(key - line));
    // The mask replaces everything from the key to the end of the line.
    strbuf_append(out, COMMAND_SECRET_MASK);
}

// ---- Command loop -----------------------------------------------------------------------------------

static void command_write_response(connection* conn, const json_value* response)
{
    log_debug("Writing response to connection #%d", conn->number);
    // Nothing is written once the stream is gone or the connection is closed, but the caller still
    // logs and releases the answer.
    if (conn->stream != NULL && !connection_is_closed(conn))
    {
        // The human-readable flag chooses how the JSON is laid out.
        json_write(conn->stream, response, (conn->flags & CONNECTION_HUMAN) != 0);
        connection_end_write(conn, 1);
    }
    log_debug("Done writing to connection #%d", conn->number);
}

static void command_log_result(connection* conn, const strbuf* shown, const json_value* response)
{
    int status = response_status(response);
    // Errors show their reason name, other answers their status name; a name not found shows as
    // empty.
    const char* outcome = status == RESPONSE_ERROR
                              ? enum_name(response_error_reason(response), api_error_names)
                              : enum_name(status, response_status_names);
    char request[32] = "";
    if (status == RESPONSE_PROCESSING)
    {
        snprintf(request, sizeof request, " request ID %d", response_request_id(response));
    }
    log_verbose("Command '%.*s' from connection #%d returned %s%s", (int)strbuf_length(shown),
                strbuf_text(shown), conn->number, outcome != NULL ? outcome : "", request);
}

static void command_execute_line(connection* conn, const char* line)
{
    parse_cursor c;
    parse_init(&c, line);
    // The log text of the line is only made when a log line will show it.
    int logged = log_enabled(LOG_LEVEL_VERBOSE);
    // Zeroed so that the buffer is only initialised and disposed when logging is on.
    strbuf shown = {0, 0, NULL};
    if (logged)
    {
        strbuf_init(&shown);
        command_log_text(line, parse_line_length(&c), &shown);
        log_debug("Processing command '%.*s' from connection #%d", (int)strbuf_length(&shown),
                  strbuf_text(&shown), conn->number);
    }

    text_span word;
    // The arguments are the rest of the line after the keyword; a line with no keyword is answered
    // as an invalid command.
    json_value* response = parse_keyword(&c, &word) ? command_dispatch(conn, &word, parse_position(&c))
                                                    : response_invalid_command();
    if (logged)
    {
        command_log_result(conn, &shown, response);
        strbuf_dispose(&shown);
    }
    command_write_response(conn, response);
    // The answer is released only after it has been both logged and written.
    json_unref(response);
}

static int command_is_line_end(char ch)
{
    return ch == '\r' || ch == '\n';
}

// Drops what is left of a line-end run from the previous read and of an overlong line; 0 when the
// input is used up.
static int command_skip_leftovers(connection* conn)
{
    strbuf* in = &conn->input;
    const char* p = in->data;
    const char* end = in->data + in->length;
    // The last read ended inside a run of CR/LF, so the rest of that run is dropped here rather
    // than read as an empty line, as with "\r" ending one read and "\n" starting the next. The
    // flag stays set when the whole input was line ends.
    if (conn->in_line_end)
    {
        while (p < end && command_is_line_end(*p))
        {
            p++;
        }
        conn->in_line_end = p == end;
    }
    // A discarded overlong line is dropped up to and including its line end; until a line end
    // arrives, discarding stays on.
    if (conn->discarding && p < end)
    {
        while (p < end && !command_is_line_end(*p))
        {
            p++;
        }
        if (p < end)
        {
            conn->discarding = 0;
            while (p < end && command_is_line_end(*p))
            {
                p++;
            }
            conn->in_line_end = p == end;
        }
    }
    // Removes everything skipped from the front of the input.
    strbuf_consume_to(in, p);
    return in->length > 0;
}

static int command_has_line_end(connection* conn)
{
    strbuf* in = &conn->input;
    // input_checked marks how far earlier calls scanned, so text arriving in pieces is not scanned
    // twice. It is moved forward only when no line end is found.
    for (uint32_t i = conn->input_checked; i < in->length; i++)
    {
        if (command_is_line_end(in->data[i]))
        {
            return 1;
        }
    }
    conn->input_checked = in->length;
    return 0;
}

static int command_stopped(const connection* conn)
{
    return (conn->flags & (CONNECTION_QUIT | CONNECTION_CLOSED)) != 0;
}

// An unfinished line past the limit is answered once and discarded up to its line end.
static void command_limit_line(connection* conn)
{
    // Acts only while the connection runs and the unfinished line is over the limit.
    if (command_stopped(conn) || conn->input.length <= CONNECTION_LINE_LIMIT)
    {
        return;
    }
    log_warning("Discarding command line of more than %u characters from connection #%d",
                CONNECTION_LINE_LIMIT, conn->number);
    json_value* response = response_errorf(API_ERROR_ILLEGAL_ARGUMENT,
                                           "Command line longer than %u characters", CONNECTION_LINE_LIMIT);
    command_write_response(conn, response);
    json_unref(response);
    // Empties the input and turns discarding on, so the rest of the line up to its end is dropped
    // by command_skip_leftovers on later reads.
    strbuf_truncate(&conn->input, 0);
    conn->input_checked = 0;
    conn->discarding = 1;
}

void command_process_input(connection* conn)
{
    // Either there is no storage, or nothing is left after the leftovers are skipped, so the scan
    // mark starts over.
    if (conn->input.data == NULL || !command_skip_leftovers(conn))
    {
        conn->input_checked = 0;
        return;
    }
    // With no complete line yet, the function waits for more input, unless the partial line is
    // already too long.
    if (!command_has_line_end(conn))
    {
        command_limit_line(conn);
        return;
    }
    parse_cursor c;
    parse_init(&c, conn->input.data);
    int executed = 0;
    // Lines run one after another until the connection quits or closes, or parse_next_line reports
    // no further line.
    while (!command_stopped(conn))
    {
        command_execute_line(conn, parse_position(&c));
        executed = 1;
        if (!parse_next_line(&c))
        {
            break;
        }
    }
    const char* end = conn->input.data + conn->input.length;
    // When the input ended on a line end, the CR/LF run may continue in the next read, so it is
    // marked to be skipped.
    if (executed && parse_position(&c) == end && command_is_line_end(end[-1]))
    {
        conn->in_line_end = 1;
    }
    // Drops the executed lines and keeps any unfinished last line.
    strbuf_consume_to(&conn->input, parse_position(&c));
    conn->input_checked = 0;
    if (!command_stopped(conn))
    {
        // Rescans the unfinished rest, so a leftover that is already too long is answered now
        // instead of on the next read.
        command_has_line_end(conn);
        command_limit_line(conn);
    }
}
