// Connections: every socket of the server (device UDP sockets, the API listener and each API client)
// as one counted object in one global list, read from the main loop; client output is queued and
// sent without blocking.
#ifndef QUILLON_CONNECTION_H
#define QUILLON_CONNECTION_H

#include "name_map.h"
#include "obj_list.h"
#include "packet.h"
#include "strbuf.h"

#include <stdint.h>
#include <stdio.h>
#include <sys/select.h>

#define CONNECTION_HUMAN 0x01u
#define CONNECTION_ASYNC 0x02u
#define CONNECTION_SPLIT_HDMI_AUDIO 0x04u
#define CONNECTION_QUIT 0x08u
#define CONNECTION_CLOSED 0x10u
#define CONNECTION_TEST_MULTICAST 0x20u
#define CONNECTION_FILTER_RS232_EVENT 0x40u
#define CONNECTION_HDCP_THUMBNAIL 0x80u

// Every read takes at most this many bytes.
#define CONNECTION_RECEIVE_SIZE 1536
// An unfinished command line longer than this is refused and discarded.
#define CONNECTION_LINE_LIMIT 65536u
// A client whose unsent output grows past this is closed.
#define CONNECTION_OUTPUT_LIMIT (4u * 1024u * 1024u)

struct connection;
struct select_args;

typedef void (*connection_read_handler)(connection* conn);
// Receives each datagram (or block of client bytes) read from a connection.
typedef void (*connection_data_handler)(connection* conn, packet* p);

struct connection
{
    obj_header header;
    uint16_t port; // local port; for a client, the listener's
    int number;    // from 1, never reused
    int fd;
    FILE* stream; // write stream of a client (into `output`); NULL for UDP and listener connections
    connection_read_handler read_handler;
    connection_data_handler data_handler;
    name_map* commands;     // required command sets, in dispatch order
    strbuf input;           // received command text not yet executed
    uint32_t input_checked; // leading bytes of `input` known to hold no line end
    uint8_t in_line_end;    // the last executed line's CR/LF run reached the end of the input
    uint8_t discarding;     // dropping the rest of an overlong line up to its line end
    strbuf output;          // bytes written to `stream`; those from `output_sent` on are not yet sent
    uint32_t output_sent;
    uint8_t output_overflow;  // the client stopped taking its output; closed at the next write end
    uint8_t hold_output;      // answers to one read are sent together when its input is done
    uint32_t event_read_id;   // "EVENT" shows nothing up to this event
    uint32_t event_notify_id; // last event delivered by notification
    uint32_t flags;
    int telnet_state; // 0-4, kept between reads
};

extern const obj_class connection_class;
// Every connection, in creation order; owns them.
extern obj_list connection_list;

connection* connection_create(uint16_t port, int fd, connection_read_handler read_handler,
                              connection_data_handler data_handler);
// An API client on an accepted socket: write stream and the core command set; NULL on failure (the
// socket is then closed).
connection* connection_client_create(uint16_t port, int fd, connection_data_handler handler);
// UDP socket bound to the address (network order) and port; NULL on failure.
connection* connection_udp_server_create(uint32_t address, uint16_t port, connection_data_handler handler);
// Listener whose clients get the data handler; NULL on failure.
connection* connection_tcp_server_create(uint32_t address, uint16_t port, connection_data_handler handler);
// Listener for API clients (Telnet input); NULL on failure.
connection* telnet_server_create(uint32_t address, uint16_t port);
// Listening TCP socket with SO_REUSEADDR and a backlog of 4; negative on failure.
int tcp_listen_socket(uint32_t address, uint16_t port);

connection* connection_ref(connection* conn);
void connection_unref(connection* conn);
void connection_destroy(void* conn);
void connection_close(connection* conn);
int connection_is_closed(const connection* conn);
// Writes CR LF when asked, then sends what the stream holds (held while one read's input is being
// answered, see connection_send_output); nothing for NULL.
void connection_end_write(connection* conn, int with_line_end);
// Sends the queued output without blocking; what the socket does not take waits for the next pass.
void connection_send_output(connection* conn);
// Queued output bytes not yet sent.
uint32_t connection_pending_output(const connection* conn);

// The two halves of a loop pass.
void connection_update_select_args(select_args* args);
void connection_process_by_fd_set(const fd_set* readable, const fd_set* writable);
// Timer entry point: pushes queued events to clients in asynchronous mode. It runs only while an event
// waits for such a client: it disarms itself after a pass, and connection_notification_arm brings it back.
void connection_notification_tick(void);
// An event was queued for the connection (NULL: for every connection), or the connection has just asked
// for asynchronous mode: arms the notification tick when an asynchronous client is to be told.
void connection_notification_arm(const connection* target);
// Closes and releases every connection (tests).
void connection_list_clear(void);

// Data handler of API clients: Telnet option refusal, then the command loop.
void telnet_input(connection* conn, packet* p);

#endif
