// Configuration file reader: one option per line, "name = value", "#" comments; all errors of a file
// are reported before the one fatal error.
#include "config.h"

#include "ipv4.h"
#include "log.h"
#include "util.h"

#include <stdio.h>
#include <stdlib.h>

// One flag per port, set from the bool_names words; 0 unless configured.
int config_dont_bind_rs232[4];
char* config_logfile_path;
// These initial values are repeated in config_reset, so a changed default must be changed in both
// places.
uint32_t config_logfile_maxsize = 10000000;
int config_logfile_log_level = LOG_LEVEL_MESSAGE;
int config_stderr_log_level = LOG_LEVEL_MESSAGE;
int config_stdout_log_level = LOG_LEVEL_NONE;
char* config_firmware_path;
uint32_t config_max_concurrent_updates;
uint32_t config_multicast_range_start;
uint32_t config_multicast_range_end;
uint32_t config_multicast_all_tx;
uint32_t config_multicast_all_rx;
// The API's one client is local, so the listener stays on loopback unless configured wider.
uint32_t config_client_address = IPV4_LOOPBACK;
uint32_t config_client_port = 6970;
uint32_t config_device_address;
char* config_debug_access;
// Far above any real installation: only a flood of made-up device IDs reaches it.
uint32_t config_max_devices = CONFIG_DEFAULT_MAX_DEVICES;

// config_find_option scans this table row by row and matches names without case. The
// CONFIG_TYPE_END row stops the scan. Each variable's C type must match its row's type, because
// config_store writes through a cast chosen by the type.
const config_option config_options[] = {
    {"dont_bind_rs232_0", &config_dont_bind_rs232[0], CONFIG_TYPE_ENUM, bool_names},
    {"dont_bind_rs232_1", &config_dont_bind_rs232[1], CONFIG_TYPE_ENUM, bool_names},
    {"dont_bind_rs232_2", &config_dont_bind_rs232[2], CONFIG_TYPE_ENUM, bool_names},
    {"dont_bind_rs232_3", &config_dont_bind_rs232[3], CONFIG_TYPE_ENUM, bool_names},
    {"logfile_path", &config_logfile_path, CONFIG_TYPE_STRING, NULL},
    {"logfile_maxsize", &config_logfile_maxsize, CONFIG_TYPE_INTEGER, NULL},
    {"logfile_log_level", &config_logfile_log_level, CONFIG_TYPE_ENUM, log_level_names},
    {"stderr_log_level", &config_stderr_log_level, CONFIG_TYPE_ENUM, log_level_names},
    {"stdout_log_level", &config_stdout_log_level, CONFIG_TYPE_ENUM, log_level_names},
    {"firmware_path", &config_firmware_path, CONFIG_TYPE_STRING, NULL},
    {"max_concurrent_updates", &config_max_concurrent_updates, CONFIG_TYPE_INTEGER, NULL},
    {"multicast_range_start", &config_multicast_range_start, CONFIG_TYPE_IPV4, NULL},
    {"multicast_range_end", &config_multicast_range_end, CONFIG_TYPE_IPV4, NULL},
    {"multicast_all_tx", &config_multicast_all_tx, CONFIG_TYPE_IPV4, NULL},
    {"multicast_all_rx", &config_multicast_all_rx, CONFIG_TYPE_IPV4, NULL},
    {"client_address", &config_client_address, CONFIG_TYPE_IPV4, NULL},
    {"client_port", &config_client_port, CONFIG_TYPE_INTEGER, NULL},
    {"device_address", &config_device_address, CONFIG_TYPE_IPV4, NULL},
    {"debug_access", &config_debug_access, CONFIG_TYPE_STRING, NULL},
    {"max_devices", &config_max_devices, CONFIG_TYPE_INTEGER, NULL},
    {NULL, NULL, CONFIG_TYPE_END, NULL},
};

// String options are freed and set to NULL, so a later reset or file read does not free them twice
// or leak the old copy.
void config_reset(void)
{
    for (int i = 0; i < 4; i++)
    {
        config_dont_bind_rs232[i] = 0;
    }
    free(config_logfile_path);
    config_logfile_path = NULL;
    config_logfile_maxsize = 10000000;
    config_logfile_log_level = LOG_LEVEL_MESSAGE;
    config_stderr_log_level = LOG_LEVEL_MESSAGE;
    config_stdout_log_level = LOG_LEVEL_NONE;
    free(config_firmware_path);
    config_firmware_path = NULL;
    config_max_concurrent_updates = 0;
    config_multicast_range_start = 0;
    config_multicast_range_end = 0;
    config_multicast_all_tx = 0;
    config_multicast_all_rx = 0;
    config_client_address = IPV4_LOOPBACK;
    config_client_port = 6970;
    config_device_address = 0;
    free(config_debug_access);
    config_debug_access = NULL;
    config_max_devices = CONFIG_DEFAULT_MAX_DEVICES;
}

static int config_at_end(const config_cursor* c)
{
    // getline keeps the line break, so CR and LF count as the end of the line just as `end` does.
    return c->pos >= c->end || *c->pos == '\r' || *c->pos == '\n';
}

static void config_skip_blanks(config_cursor* c)
{
    while (c->pos < c->end && (*c->pos == ' ' || *c->pos == '\t'))
    {
        c->pos++;
    }
}

static int config_is_letter(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

static int config_is_digit(char ch)
{
    return ch >= '0' && ch <= '9';
}

// A name or number must be followed by a blank, "=", "#" or the end of the line.
static int config_followed_well(const config_cursor* c)
{
    return config_at_end(c) || *c->pos == ' ' || *c->pos == '\t' || *c->pos == '=' || *c->pos == '#';
}

int config_parse_name(config_cursor* cursor, text_span* out)
{
    const char* p = cursor->pos;
    // A name must start with a letter and may go on with letters, digits and '_'. For
    // "client_port=1" the span is "client_port" and the cursor stops at '='. On failure the cursor
    // does not move.
    if (p >= cursor->end || !config_is_letter(*p))
    {
        return 0;
    }
    while (p < cursor->end && (config_is_letter(*p) || config_is_digit(*p) || *p == '_'))
    {
        p++;
    }
    span_init(out, cursor->pos, (int)(p - cursor->pos));
    cursor->pos = p;
    return 1;
}

int config_parse_number(config_cursor* cursor, uint32_t* out)
{
    const char* p = cursor->pos;
    if (p >= cursor->end || !config_is_digit(*p))
    {
        return 0;
    }
    uint64_t value = 0;
    // A leading zero is allowed only alone: "0" is read, but "007" is rejected.
    if (*p == '0')
    {
        p++;
        if (p < cursor->end && config_is_digit(*p))
        {
            return 0;
        }
    }
    else
    {
        while (p < cursor->end && config_is_digit(*p))
        {
            value = value * 10 + (uint64_t)(*p - '0');
            // The check runs after each digit, so "4294967296" fails at its last digit. The cursor
            // moves only on success.
            if (value > UINT32_MAX)
            {
                return 0;
            }
            p++;
        }
    }
    *out = (uint32_t)value;
    cursor->pos = p;
    return 1;
}

static int config_read_integer(config_cursor* c, uint32_t* out)
{
    // The cursor advances only when the number is well followed, so "12abc" is rejected without
    // moving it.
    config_cursor probe = *c;
    if (!config_parse_number(&probe, out) || !config_followed_well(&probe))
    {
        return 0;
    }
    *c = probe;
    return 1;
}

static int config_read_ipv4(config_cursor* c, uint32_t* out)
{
    config_cursor probe = *c;
    uint32_t octets[4];
    for (int i = 0; i < 4; i++)
    {
        if (i > 0)
        {
            if (probe.pos >= probe.end || *probe.pos != '.')
            {
                return 0;
            }
            probe.pos++;
        }
        if (!config_parse_number(&probe, &octets[i]) || octets[i] > 255)
        {
            return 0;
        }
    }
    if (!config_followed_well(&probe))
    {
        return 0;
    }
    *out = ipv4_make(octets[0], octets[1], octets[2], octets[3]);
    *c = probe;
    return 1;
}

// A string runs over printable characters up to a tab or the end of the line; anything else is bad.
static int config_read_string(config_cursor* c, char** out)
{
    // The accepted range runs from ' ' to '~', which includes spaces and '#'. So "path  # note" is
    // taken whole as the value, trailing spaces included. An empty value is rejected.
    const char* p = c->pos;
    while (p < c->end && *p >= ' ' && *p <= '~')
    {
        p++;
    }
    if (p == c->pos || !(p >= c->end || *p == '\t' || *p == '\r' || *p == '\n'))
    {
        return 0;
    }
    text_span text;
    span_init(&text, c->pos, (int)(p - c->pos));
    // The value is stored as a heap copy. If the copy cannot be made, the line counts as bad.
    char* copy = span_duplicate(&text);
    if (copy == NULL)
    {
        return 0;
    }
    *out = copy;
    c->pos = p;
    return 1;
}

static int config_read_enum(config_cursor* c, const enum_entry* table, int* out)
{
    config_cursor probe = *c;
    text_span word;
    // The word must have the shape of a name, so "1" is not a valid boolean. The match ignores
    // case, so "on" gives 1.
    if (!config_parse_name(&probe, &word) || !config_followed_well(&probe))
    {
        return 0;
    }
    const enum_entry* row = enum_find_by_span(&word, table);
    if (row == NULL)
    {
        return 0;
    }
    *out = row->value;
    *c = probe;
    return 1;
}

static const config_option* config_find_option(const text_span* name)
{
    // The option name must match over its whole length, ignoring case. An unknown name gives NULL.
    for (const config_option* option = config_options; option->type != CONFIG_TYPE_END; option++)
    {
        if (span_equals_ignore_case(name, option->name))
        {
            return option;
        }
    }
    return NULL;
}

// One value holder for every option type, stored only once the whole line has been accepted.
struct config_value
{
    // Used by integer and IPv4 options.
    uint32_t number;
    int enumeration;
    // Owned here until config_store takes it; it is freed if the line is rejected after the value
    // was read.
    char* string;
};

// Reads the value by the option's type; logs the error and returns 0 when it is bad.
static int config_read_value(config_cursor* c, const config_option* option, const text_span* name, int line,
                             config_value* value)
{
    // Each case logs the option name and line number itself, so the caller only counts the
    // failure.
    switch (option->type)
    {
    case CONFIG_TYPE_INTEGER:
        if (config_read_integer(c, &value->number))
        {
            return 1;
        }
        log_error("Invalid integer value for option '%.*s' on configuration file line %d", name->length,
                  name->ptr, line);
        return 0;
    case CONFIG_TYPE_STRING:
        if (config_read_string(c, &value->string))
        {
            return 1;
        }
        log_error("Invalid string value for option '%.*s' on configuration file line %d: ", name->length,
                  name->ptr, line);
        return 0;
    case CONFIG_TYPE_IPV4:
        if (config_read_ipv4(c, &value->number))
        {
            return 1;
        }
        log_error("Invalid IP address value for option '%.*s' on configuration file line %d", name->length,
                  name->ptr, line);
        return 0;
    case CONFIG_TYPE_ENUM:
        if (config_read_enum(c, option->values, &value->enumeration))
        {
            return 1;
        }
        log_error("Invalid value for option '%.*s' on configuration file line %d", name->length, name->ptr,
                  line);
        return 0;
    default:
        log_error("Unknown type for option '%.*s' (internal error)", name->length, name->ptr);
        return 0;
    }
}

static void config_store(const config_option* option, config_value* value)
{
    switch (option->type)
    {
    case CONFIG_TYPE_INTEGER:
    case CONFIG_TYPE_IPV4:
        *(uint32_t*)option->variable = value->number;
        break;
    case CONFIG_TYPE_STRING:
        // The previous string is freed, and ownership of the new one moves to the option variable.
        // Clearing value->string keeps the caller from freeing it.
        free(*(char**)option->variable);
        *(char**)option->variable = value->string;
        value->string = NULL;
        break;
    case CONFIG_TYPE_ENUM:
        *(int*)option->variable = value->enumeration;
        break;
    default:
        break;
    }
}

// Returns 1 for a good (or ignored) line, 0 for a bad one, which has been logged.
static int config_parse_line(const char* text, size_t length, int line)
{
    // Steps: skip blanks, accept an empty or comment line, then read the name, '=', the value by
    // type, and an optional trailing comment. The value is stored only after all of these pass.
    config_cursor c = {text, text + length};
    config_skip_blanks(&c);
    if (config_at_end(&c) || *c.pos == '#')
    {
        return 1;
    }
    text_span name;
    // The name must be well followed, so "a-b = 1" is rejected here.
    if (!config_parse_name(&c, &name) || !config_followed_well(&c))
    {
        log_error("Expected option name on configuration file line %d", line);
        return 0;
    }
    config_skip_blanks(&c);
    if (config_at_end(&c) || *c.pos != '=')
    {
        log_error("Expected '=' on configuration file line %d", line);
        return 0;
    }
    c.pos++;
    config_skip_blanks(&c);
    const config_option* option = config_find_option(&name);
    if (option == NULL)
    {
        log_warning("Unknown option name '%.*s' on configuration file line %d", name.length, name.ptr, line);
        // An unknown name only warns and returns 1, so the line is not counted as bad.
        return 1;
    }
    config_value value = {0, 0, NULL};
    if (!config_read_value(&c, option, &name, line, &value))
    {
        return 0;
    }
    config_skip_blanks(&c);
    // Trailing text such as "client_port = 80 x" rejects the line, and the string already read is
    // freed.
    if (!config_at_end(&c) && *c.pos != '#')
    {
        free(value.string);
        log_error("Expected end of line on configuration file line %d", line);
        return 0;
    }
    config_store(option, &value);
    return 1;
}

int config_read_path(const char* path)
{
    FILE* file = fopen(path, "r");
    if (file == NULL)
    {
        return -1;
    }
    char* text = NULL;
    size_t capacity = 0;
    ssize_t length;
    int line = 0;
    int bad = 0;
    // getline grows `text` as needed and returns the length including the line break, or -1 at end
    // of file. Line numbers start at 1, and each line is parsed even after errors so that all of
    // them are logged.
    while ((length = getline(&text, &capacity, file)) >= 0)
    {
        line++;
        if (!config_parse_line(text, (size_t)length, line))
        {
            bad++;
        }
    }
    free(text);
    fclose(file);
    return bad;
}

void config_read(void)
{
    // The environment variable, when set, takes the place of the default file name.
    const char* path = getenv(CONFIG_FILE_VARIABLE);
    if (path == NULL)
    {
        path = CONFIG_DEFAULT_FILE;
    }
    int bad = config_read_path(path);
    if (bad < 0)
    {
        log_fatal("Can't open configuration file");
    }
    if (bad > 0)
    {
        log_fatal("There were errors in configuration file %s. Exitting.", path);
    }
}

static int cookie_is_space(int ch)
{
    // The same six characters that isspace accepts in the C locale.
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

int debug_cookie_validate(const char* expected, const char* path)
{
    log_trace("Cookie validation");
    // Leading white space is skipped, `expected` is matched byte by byte, then only white space
    // may follow until EOF. With "abc" expected, "  abc\n" passes while "abcd" and "ab" fail. A
    // NULL `expected` or a file that cannot be opened gives 0.
    if (expected == NULL)
    {
        return 0;
    }
    FILE* file = fopen(path, "r");
    if (file == NULL)
    {
        return 0;
    }
    int ch = fgetc(file);
    while (ch != EOF && cookie_is_space(ch))
    {
        ch = fgetc(file);
    }
    int ok = 1;
    for (const char* p = expected; *p != '\0'; p++)
    {
        // EOF never equals an unsigned char value, so a file that ends early fails here.
        if (ch != (unsigned char)*p)
        {
            ok = 0;
            break;
        }
        ch = fgetc(file);
    }
    while (ok && ch != EOF)
    {
        if (!cookie_is_space(ch))
        {
            ok = 0;
        }
        ch = fgetc(file);
    }
    fclose(file);
    if (ok)
    {
        log_debug("Successfully validated cookie %s", path);
    }
    return ok;
}

int debug_access_granted(const char* cookie_path)
{
    // Without a configured access value nothing opens the debug module, whatever the file holds.
    if (config_debug_access == NULL || config_debug_access[0] == '\0')
    {
        return 0;
    }
    return debug_cookie_validate(config_debug_access, cookie_path);
}
