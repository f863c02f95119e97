// The server's sockets as seen by the main program and loop: device-control and RS-232 UDP sockets,
// the Telnet listener of the API, and the two halves of a loop pass.
#ifndef QUILLON_CONNECTION_H
#define QUILLON_CONNECTION_H

#include "packet.h"

#include <sys/select.h>

struct connection;
struct select_args;

// Receives each datagram (or block of client bytes) read from a connection.
typedef void (*connection_data_handler)(connection* conn, packet* p);

// UDP socket bound to the address (network order) and port; NULL on failure.
connection* connection_udp_server_create(uint32_t address, uint16_t port, connection_data_handler handler);
// Listener for API clients; NULL on failure.
connection* telnet_server_create(uint32_t address, uint16_t port);
// Read set and nfds of all open connections.
void connection_update_select_args(select_args* args);
// Runs the read handler of every connection whose socket is in the ready set.
void connection_process_by_fd_set(const fd_set* ready);
// Timer entry point: pushes queued events to clients in asynchronous mode.
void connection_notification_tick(void);

#endif
