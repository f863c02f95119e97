// Handlers of the API module's switching commands ("JOIN", "LEAVE", "START", "STOP", "SWITCH", "SEND")
// and of "SET": each reads the rest of the command line and answers it.
#ifndef QUILLON_API_COMMANDS_H
#define QUILLON_API_COMMANDS_H

#include "connection.h"
#include "json.h"
#include "parse.h"

json_value* api_join(connection* conn, parse_cursor* c);
json_value* api_leave(connection* conn, parse_cursor* c);
json_value* api_start(connection* conn, parse_cursor* c);
json_value* api_stop(connection* conn, parse_cursor* c);
json_value* api_switch(connection* conn, parse_cursor* c);
json_value* api_send(connection* conn, parse_cursor* c);
json_value* api_set(connection* conn, parse_cursor* c);

#endif
