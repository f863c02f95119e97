// Configuration file: name = value lines read once at start-up into the option variables below.
#ifndef QUILLON_CONFIG_H
#define QUILLON_CONFIG_H

#include "enum_table.h"
#include "strbuf.h"

#include <stdint.h>

#define CONFIG_TYPE_INTEGER 0
#define CONFIG_TYPE_STRING 1
#define CONFIG_TYPE_IPV4 2
#define CONFIG_TYPE_ENUM 3
#define CONFIG_TYPE_END 4

#define CONFIG_DEFAULT_FILE "quillon.conf"
#define CONFIG_FILE_VARIABLE "QUILLON_CONFIG_FILE"

struct config_option
{
    const char* name;
    void* variable; // uint32_t for integers and IPv4 addresses, char* for strings, int for enumerations
    int type;
    const enum_entry* values; // enumeration options only
};

extern const config_option config_options[];

// Option variables (IPv4 addresses in network byte order; strings are malloc'd copies or NULL).
extern int config_dont_bind_rs232[4];
extern char* config_logfile_path;
extern uint32_t config_logfile_maxsize;
extern int config_logfile_log_level;
extern int config_stderr_log_level;
extern int config_stdout_log_level;
extern char* config_firmware_path;
extern uint32_t config_max_concurrent_updates;
extern uint32_t config_multicast_range_start;
extern uint32_t config_multicast_range_end;
extern uint32_t config_multicast_all_tx;
extern uint32_t config_multicast_all_rx;
extern uint32_t config_client_address;
extern uint32_t config_client_port;
extern uint32_t config_device_address;
// The text the debug cookie file must hold for the debug module to be offered; none by default.
extern char* config_debug_access;
// Device records that hellos of new device IDs may create; 0: no bound.
#define CONFIG_DEFAULT_MAX_DEVICES 2048
extern uint32_t config_max_devices;

// A read position on one configuration line; the line ends at CR, LF or `end`.
struct config_cursor
{
    const char* pos;
    const char* end;
};

// Reads the file named by QUILLON_CONFIG_FILE, else "quillon.conf"; every bad line is reported, then
// one fatal error ends the process.
void config_read(void);
// Reads one file into the option variables; returns the number of bad lines, -1 when it cannot be opened.
int config_read_path(const char* path);
// Puts every option variable back to its default.
void config_reset(void);

int config_parse_name(config_cursor* cursor, text_span* out);
int config_parse_number(config_cursor* cursor, uint32_t* out);

#define DEBUG_COOKIE_FILE "quillon_debug.cookie"

// True when the file holds exactly the expected text, with only white space around it.
int debug_cookie_validate(const char* expected, const char* path);
// True when the debug module may be offered: an access value is configured and the cookie file holds it.
int debug_access_granted(const char* cookie_path);

#endif
