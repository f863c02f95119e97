// JSON parser: one character of look-ahead, no backtracking, recursive descent over objects and
// arrays; every error is logged once with its line and column and ends the run.
#include "json_parse.h"

#include "log.h"

#include <stdlib.h>
#include <string.h>
#include <zip.h>

// Token codes are negative so they cannot clash with the 0–255 character codes that
// json_next_token returns as its own token for other characters; TOKEN_END is the -1 that a source
// returns at the end.
#define TOKEN_END -1
#define TOKEN_QUOTE -2
#define TOKEN_COLON -3
#define TOKEN_COMMA -4
#define TOKEN_ARRAY_BEGIN -5
#define TOKEN_ARRAY_END -6
#define TOKEN_OBJECT_BEGIN -7
#define TOKEN_OBJECT_END -8
#define TOKEN_ERROR -10

// Kept at -2 so that a pushed-back end of input (-1) can be told apart from an empty push-back
// slot.
#define CHAR_NONE -2 // no character pushed back

static const char* const kUnexpected = "unexpected character";
static const char* const kExpectedValue = "expected 'null', 'true', 'false', '{' or '['";
static const char* const kNul = "NUL character in JSON file";
static const char* const kNonAscii = "non-ASCII characters are not supported";

// State for one json_parse call; error is sticky, so once set every later read returns the end and
// every later token is TOKEN_ERROR.
struct json_parser
{
    json_source* source;
    // Set after a CR so that the LF of a CRLF pair does not count a second line.
    int after_cr;
    int error;
    // Mirrors the last token returned; json_parse_fail_at forces it to TOKEN_ERROR.
    int lookahead;
    int line;
    // Column of the current token's first character, used for messages about the token as a whole;
    // column tracks the last raw character read.
    int token_column;
    int column;
    int pushed; // a character read ahead by a number, or CHAR_NONE
    int depth;
    // One buffer reused by every string; it is emptied at the start of each string, so its text
    // must be copied before the next string is read.
    strbuf text;
};

// Only the first error is logged; later failures come from the same error as the recursion unwinds
// and only set the flag again.
static void json_parse_fail_at(json_parser* p, int column, const char* message)
{
    if (!p->error)
    {
        log_error("JSON parser line %d column %d: %s", p->line, column, message);
    }
    p->error = 1;
    p->lookahead = TOKEN_ERROR;
}

static void json_parse_fail(json_parser* p, const char* message)
{
    json_parse_fail_at(p, p->column, message);
}

// The next raw character with the position moved onto it; -1 at the end or after an error.
static int json_read_char(json_parser* p)
{
    // The pushed character was counted in line and column when first read, so it is handed back
    // without moving the position.
    if (p->pushed != CHAR_NONE)
    {
        int ch = p->pushed;
        p->pushed = CHAR_NONE;
        return ch;
    }
    // After an error the source is not read any further, so callers see the end of input.
    if (p->error)
    {
        return TOKEN_END;
    }
    int ch = p->source->next(p->source);
    if (ch < 0)
    {
        return TOKEN_END;
    }
    // CR, LF and CRLF each count one line; for "a\r\nb" the CR raises line from 1 to 2 and the LF
    // that follows leaves it at 2.
    if (ch == '\r')
    {
        p->line++;
        p->column = 1;
        p->after_cr = 1;
        return ch;
    }
    if (ch == '\n')
    {
        // LF directly after CR belongs to the same line break.
        if (!p->after_cr)
        {
            p->line++;
        }
        p->column = 1;
        p->after_cr = 0;
        return ch;
    }
    p->after_cr = 0;
    p->column++;
    return ch;
}

static int json_is_blank(int ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// The next token outside strings; the position of its character is kept in token_column.
static int json_next_token(json_parser* p)
{
    if (p->error)
    {
        return p->lookahead = TOKEN_ERROR;
    }
    int ch = json_read_char(p);
    while (json_is_blank(ch))
    {
        ch = json_read_char(p);
    }
    // At the end there is no character, so the column just past the last one is reported.
    p->token_column = ch == TOKEN_END ? p->column + 1 : p->column;
    switch (ch)
    {
    case TOKEN_END:
        return p->lookahead = p->error ? TOKEN_ERROR : TOKEN_END;
    case '"':
        return p->lookahead = TOKEN_QUOTE;
    case ':':
        return p->lookahead = TOKEN_COLON;
    case ',':
        return p->lookahead = TOKEN_COMMA;
    case '[':
        return p->lookahead = TOKEN_ARRAY_BEGIN;
    case ']':
        return p->lookahead = TOKEN_ARRAY_END;
    case '{':
        return p->lookahead = TOKEN_OBJECT_BEGIN;
    case '}':
        return p->lookahead = TOKEN_OBJECT_END;
    default:
        break;
    }
    // Any other character below 127 is returned as its own code, for json_parse_value to classify
    // as a digit, a word letter or '-'.
    if (ch == 0)
    {
        json_parse_fail(p, kNul);
        return TOKEN_ERROR;
    }
    if (ch >= 127)
    {
        json_parse_fail(p, kNonAscii);
        return TOKEN_ERROR;
    }
    return p->lookahead = ch;
}

// The character of a \u escape; -1 after an error.
static int json_read_unicode_escape(json_parser* p)
{
    int code = 0;
    for (int i = 0; i < 4; i++)
    {
        int digit = strbuf_hex_value((char)json_read_char(p));
        if (digit < 0)
        {
            json_parse_fail(p, "unexpected character in escape sequence");
            return -1;
        }
        code = code * 16 + digit;
    }
    if (code == 0)
    {
        json_parse_fail(p, kNul);
        return -1;
    }
    if (code > 126)
    {
        json_parse_fail(p, kNonAscii);
        return -1;
    }
    return code;
}

static int json_read_escape(json_parser* p)
{
    int ch = json_read_char(p);
    switch (ch)
    {
    case '"':
    case '/':
    case '\\':
        return ch;
    case 'b':
        return 0x08;
    case 'f':
        return 0x0c;
    case 'n':
        return 0x0a;
    case 'r':
        return 0x0d;
    case 't':
        return 0x09;
    case 'u':
        return json_read_unicode_escape(p);
    default:
        json_parse_fail(p, "unexpected character in escape sequence");
        return -1;
    }
}

// Reads a string after its opening quote into the text buffer; 0 after an error.
static int json_read_string(json_parser* p)
{
    // Emptied so that this string's text replaces the previous one.
    strbuf_truncate(&p->text, 0);
    for (;;)
    {
        int ch = json_read_char(p);
        if (ch == TOKEN_END)
        {
            // An end of input inside a string is reported one column past its last character.
            json_parse_fail_at(p, p->column + 1, kUnexpected);
            return 0;
        }
        if (ch == '"')
        {
            return 1;
        }
        if (ch == '\\')
        {
            // Escaped characters skip the control-character checks below, so "\n" or "\t" yield
            // bytes 10 and 9 that may not appear raw.
            ch = json_read_escape(p);
            if (ch < 0)
            {
                return 0;
            }
        }
        else if (ch == 0)
        {
            json_parse_fail(p, kNul);
            return 0;
        }
        else if (ch < 32)
        {
            json_parse_fail(p, "control characters in string must be escaped");
            return 0;
        }
        else if (ch >= 127)
        {
            json_parse_fail(p, kNonAscii);
            return 0;
        }
        // A character that cannot be stored is only logged; the rest of the string is still read.
        if (!strbuf_append_char(&p->text, (char)ch))
        {
            log_error("JSON parser: out of memory");
        }
    }
}

static json_value* json_parse_number(json_parser* p, int first)
{
    // first is a digit already read as a token, so the value starts at 0–9.
    int32_t value = first - '0';
    if (value == 0)
    {
        // Nothing further is read, so in "01" the '1' becomes the next token and the caller
        // rejects it as an unexpected character.
        return json_new_int(0); // a leading 0 is the whole number
    }
    int ch = json_read_char(p);
    while (ch >= '0' && ch <= '9')
    {
        int digit = ch - '0';
        // Keeps value*10+digit at most 2147483647: 214748364*10+7 is accepted, while "2147483648"
        // fails when digit 8 meets value 214748364.
        if (!(value < 214748364 || (value == 214748364 && digit <= 7)))
        {
            json_parse_fail(p, "integer overflow");
            return NULL;
        }
        value = value * 10 + digit;
        ch = json_read_char(p);
    }
    // Blanks after the digits are skipped so that "1 .5" or "1 e3" still reach the messages below
    // instead of a generic one.
    while (json_is_blank(ch))
    {
        ch = json_read_char(p);
    }
    if (ch == '.')
    {
        json_parse_fail(p, "fractional part is not supported");
        return NULL;
    }
    if (ch == 'e' || ch == 'E')
    {
        json_parse_fail(p, "exponent is not supported");
        return NULL;
    }
    // The character that ended the number, possibly the end (-1), is pushed back for the next
    // json_next_token call.
    p->pushed = ch;
    return json_new_int(value);
}

// true, false or null, spelled out exactly; `first` has been read.
static json_value* json_parse_word(json_parser* p, int first)
{
    // The first letter picks the word and every remaining letter must follow exactly; what comes
    // after the word is judged by the next token, so "truex" fails there.
    const char* word = first == 't' ? "true" : first == 'f' ? "false" : "null";
    for (const char* letter = word + 1; *letter != '\0'; letter++)
    {
        if (json_read_char(p) != *letter)
        {
            json_parse_fail(p, kUnexpected);
            return NULL;
        }
    }
    // null is returned as NULL; callers tell it from a failure by checking p->error.
    if (first == 'n')
    {
        return NULL;
    }
    return json_bool(first == 't');
}

static json_value* json_parse_object(json_parser* p);
static json_value* json_parse_array(json_parser* p);

// A value beginning with the token just read. NULL is JSON null unless p->error is set.
static json_value* json_parse_value(json_parser* p, int token)
{
    switch (token)
    {
    case TOKEN_OBJECT_BEGIN:
        return json_parse_object(p);
    case TOKEN_ARRAY_BEGIN:
        return json_parse_array(p);
    case TOKEN_QUOTE:
        // The string is copied out of the reused text buffer.
        return json_read_string(p) ? json_new_string(strbuf_text(&p->text)) : NULL;
    case TOKEN_ERROR:
        return NULL;
    default:
        break;
    }
    if (token >= '0' && token <= '9')
    {
        return json_parse_number(p, token);
    }
    if (token == 't' || token == 'f' || token == 'n')
    {
        return json_parse_word(p, token);
    }
    // '-' gets its own message because only non-negative integers are parsed.
    json_parse_fail_at(p, p->token_column,
                       token == '-' ? "negative numbers are not supported" : kExpectedValue);
    return NULL;
}

// Each successful enter is matched by exactly one depth decrement, on the closing token or in
// json_parse_fail_release; with a limit of 64, the 65th nested '{' or '[' fails.
static int json_enter(json_parser* p)
{
    if (p->depth >= JSON_PARSE_MAX_DEPTH)
    {
        json_parse_fail_at(p, p->token_column, kUnexpected);
        return 0;
    }
    p->depth++;
    return 1;
}

// Adds a member or element; a value that could not be added is released.
static void json_parse_put(json_value* container, const char* name, json_value* value)
{
    // json_put already released a value it could not add, so the only thing left to do is log.
    if (!json_put(container, name, value))
    {
        log_error("JSON parser: out of memory");
    }
}

// Undoes the enter and releases the partly built container with every member added so far;
// json_unref ignores NULL, so a container whose allocation failed takes the same path.
static json_value* json_parse_fail_release(json_parser* p, json_value* container)
{
    p->depth--;
    json_unref(container);
    return NULL;
}

// After "{": members separated by ",", then "}".
static json_value* json_parse_object(json_parser* p)
{
    if (!json_enter(p))
    {
        return NULL;
    }
    // When allocation fails this is NULL, and the loop still reads the whole object, releasing
    // each value, so the input is consumed and errors are still found.
    json_value* object = json_new_object();
    for (;;)
    {
        // A member must begin with a quote, so "{}" and a comma before "}" are both rejected here.
        if (json_next_token(p) != TOKEN_QUOTE)
        {
            json_parse_fail_at(p, p->token_column, kUnexpected);
            return json_parse_fail_release(p, object);
        }
        if (!json_read_string(p))
        {
            return json_parse_fail_release(p, object);
        }
        // The name must be copied before the value is parsed, because a string value would
        // overwrite the text buffer.
        char* name = strbuf_dup(&p->text);
        if (json_next_token(p) != TOKEN_COLON)
        {
            free(name);
            json_parse_fail_at(p, p->token_column, kUnexpected);
            return json_parse_fail_release(p, object);
        }
        // p->error is checked instead of the value, since NULL is a valid JSON null.
        json_value* value = json_parse_value(p, json_next_token(p));
        if (p->error)
        {
            free(name);
            return json_parse_fail_release(p, object);
        }
        // A NULL name means the copy failed; the value is then released instead of kept. Duplicate
        // names are all appended, and json_object_get finds the first.
        if (object != NULL && name != NULL)
        {
            json_parse_put(object, name, value);
        }
        else
        {
            json_unref(value);
        }
        free(name);
        int token = json_next_token(p);
        if (token == TOKEN_OBJECT_END)
        {
            p->depth--;
            return object;
        }
        if (token != TOKEN_COMMA)
        {
            json_parse_fail_at(p, p->token_column, kUnexpected);
            return json_parse_fail_release(p, object);
        }
    }
}

// After "[": values separated by ",", then "]".
static json_value* json_parse_array(json_parser* p)
{
    if (!json_enter(p))
    {
        return NULL;
    }
    json_value* array = json_new_array();
    for (;;)
    {
        // The first token after "[" must start a value, so "[]" fails in json_parse_value with the
        // expected-value message.
        json_value* value = json_parse_value(p, json_next_token(p));
        if (p->error)
        {
            return json_parse_fail_release(p, array);
        }
        if (array != NULL)
        {
            json_parse_put(array, NULL, value);
        }
        int token = json_next_token(p);
        if (token == TOKEN_ARRAY_END)
        {
            p->depth--;
            return array;
        }
        if (token != TOKEN_COMMA)
        {
            json_parse_fail_at(p, p->token_column, kUnexpected);
            return json_parse_fail_release(p, array);
        }
    }
}

json_value* json_parse(json_source* source)
{
    json_parser p;
    // Zeroing sets error, depth and column to 0; line and pushed need non-zero starting values.
    memset(&p, 0, sizeof p);
    p.source = source;
    p.line = 1;
    p.pushed = CHAR_NONE;
    strbuf_init(&p.text);
    json_value* result = NULL;
    // The whole text must be one object.
    if (json_next_token(&p) != TOKEN_OBJECT_BEGIN)
    {
        // Logged even after an earlier error: a bad first byte reports both.
        log_error("JSON parser line %d column %d: %s", p.line, p.token_column,
                  "expected '{' (JSON text must be a JSON object)");
        p.error = 1;
    }
    else
    {
        result = json_parse_object(&p);
        // Only blanks may follow the closing "}".
        if (!p.error && json_next_token(&p) != TOKEN_END)
        {
            json_parse_fail_at(&p, p.token_column, "expected end of file");
        }
        // A partial result is released so that the caller gets either a complete object or NULL.
        if (p.error)
        {
            json_unref(result);
            result = NULL;
        }
    }
    strbuf_dispose(&p.text);
    // The source is closed on every path, failures included; the value close returns is not used.
    source->close(source);
    return result;
}

// ---- Sources ------------------------------------------------------------------------------------------

json_source* json_source_init(json_source* source, json_source_next_fn next, json_source_close_fn close)
{
    // Clearing also resets handle, at_end and the buffer counters that archive members rely on.
    memset(source, 0, sizeof *source);
    source->next = next;
    source->close = close;
    return source;
}

// getc returns 0–255 or EOF (-1), which already matches the json_source_next_fn contract.
static int json_stream_next(json_source* source)
{
    return getc((FILE*)source->handle);
}

static int json_stream_close(json_source* source)
{
    return fclose((FILE*)source->handle) == 0 ? 0 : -1;
}

json_source* json_source_stream(json_source* source, FILE* stream)
{
    // A NULL stream gives NULL, so json_source_path returns NULL when fopen fails.
    if (stream == NULL)
    {
        return NULL;
    }
    json_source_init(source, json_stream_next, json_stream_close);
    source->handle = stream;
    return source;
}

json_source* json_source_path(json_source* source, const char* path)
{
    return json_source_stream(source, fopen(path, "rb"));
}

static int json_zip_next(json_source* source)
{
    // at_end is sticky, so after an end or failed read zip_fread is not called again.
    if (source->at_end)
    {
        return -1;
    }
    if (source->position < source->buffered)
    {
        return source->buffer[source->position++];
    }
    // Refills up to 512 bytes; position is set to 1 because byte 0 is returned now, so with 200
    // bytes read, indexes 1–199 are served before the next read.
    zip_int64_t count = zip_fread((zip_file_t*)source->handle, source->buffer, sizeof source->buffer);
    if (count <= 0)
    {
        source->at_end = 1;
        return -1;
    }
    source->buffered = count;
    source->position = 1;
    return source->buffer[0];
}

static int json_zip_close(json_source* source)
{
    return zip_fclose((zip_file_t*)source->handle) == 0 ? 0 : -1;
}

json_source* json_source_zip(json_source* source, zip_file* member)
{
    if (member == NULL)
    {
        return NULL;
    }
    json_source_init(source, json_zip_next, json_zip_close);
    source->handle = member;
    return source;
}
