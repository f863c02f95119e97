// The connection layer and the command modules as far as start-up and the loop need them today:
// sockets are opened and read, datagrams go to their handler, API clients are accepted and closed at
// once and no command module is registered. The connection layer and command dispatch replace this
// file.
#include "connection.h"
#include "module.h"

#include "log.h"
#include "server_loop.h"

#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// Capacity of the static connection table. Nothing in this file removes an entry, so once eight
// sockets are registered connection_add refuses every later one.
#define CONNECTION_MAX 8
// Size of the stack buffer for one datagram. recvfrom drops the bytes of any longer datagram, so
// the handler then gets a packet of exactly this many bytes.
#define CONNECTION_RECEIVE_SIZE 1536

// One table entry: the socket, the local port it was bound to, listener 1 for a TCP listening
// socket or 0 for a UDP socket, and the datagram handler, which only UDP entries use.
struct connection
{
    // Serial number used only in log messages. It is taken from connection_next_number, starts at
    // 1 and is never reused.
    int number;
    int fd;
    uint16_t port;
    int listener;
    connection_data_handler handler;
};

// Only entries 0 to connection_count-1 are live. Both select helpers scan just that prefix, in
// table order.
static connection connection_table[CONNECTION_MAX];
static int connection_count = 0;
static int connection_next_number = 1;

// Appends an entry and returns a pointer into the static table. On NULL (table full, or fd too
// large for an fd_set) the caller still owns fd and must close it, as both create functions do.
static connection* connection_add(int fd, uint16_t port, int listener, connection_data_handler handler)
{
    // A descriptor at or above FD_SETSIZE cannot be placed in the read set that
    // connection_update_select_args builds, so such sockets are refused here.
    if (connection_count == CONNECTION_MAX || fd >= FD_SETSIZE)
    {
        return NULL;
    }
    connection* conn = &connection_table[connection_count++];
    conn->number = connection_next_number++;
    conn->fd = fd;
    conn->port = port;
    conn->listener = listener;
    conn->handler = handler;
    log_debug("Creating connection #%d with file descriptor %d", conn->number, fd);
    return conn;
}

// The address is stored unchanged, so it must already be in network byte order. The port is given
// in host order and converted with htons. Returns bind's result: -1 with errno set on failure.
static int connection_bind(int fd, uint32_t address, uint16_t port)
{
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(port);
    return bind(fd, (struct sockaddr*)&local, sizeof local);
}

connection* connection_udp_server_create(uint32_t address, uint16_t port, connection_data_handler handler)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // If socket() itself failed, fd is already negative and this block is skipped, so the message
    // below prints socket's errno.
    if (fd >= 0 && connection_bind(fd, address, port) < 0)
    {
        // errno is saved and restored around log_error and close, so the strerror(errno) below
        // reports the bind failure.
        int error = errno;
        log_error("Error binding socket");
        close(fd);
        fd = -1;
        errno = error;
    }
    if (fd < 0)
    {
        log_error("Cannot create UDP server connection on port %u (%s)", port, strerror(errno));
        return NULL;
    }
    connection* conn = connection_add(fd, port, 0, handler);
    if (conn == NULL)
    {
        close(fd);
        return NULL;
    }
    log_verbose("Creating UDP server connection #%d on port %u", conn->number, port);
    return conn;
}

// Returns a listening TCP socket, or -1 with errno taken from the step that failed. The else-if
// chain stops at the first failing step, and one shared path logs it and closes the socket.
static int tcp_listen_socket(uint32_t address, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
    {
        return -1;
    }
    int one = 1;
    const char* failure = NULL;
    // SO_REUSEADDR must be set before bind to take effect. It lets the port be bound again while
    // earlier connections on it are still in TIME_WAIT.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0)
    {
        failure = "Option SO_REUSEADDR could not be set on socket";
    }
    else if (connection_bind(fd, address, port) < 0)
    {
        failure = "Error binding socket";
    }
    else if (listen(fd, 4) < 0)
    {
        failure = "Error listening on socket";
    }
    if (failure != NULL)
    {
        int error = errno;
        log_error("%s", failure);
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

connection* telnet_server_create(uint32_t address, uint16_t port)
{
    int fd = tcp_listen_socket(address, port);
    if (fd < 0)
    {
        log_error("Cannot create TCP server connection on port %u (%s)", port, strerror(errno));
        return NULL;
    }
    // Listener entries get no handler: connection_process_by_fd_set only accepts on them and never
    // reads data.
    connection* conn = connection_add(fd, port, 1, NULL);
    if (conn == NULL)
    {
        close(fd);
        return NULL;
    }
    log_verbose("Creating TCP server connection #%d on port %u", conn->number, port);
    return conn;
}

// Rebuilds the read set from nothing before each select. nfds becomes the highest descriptor plus
// one, which select requires. For example, descriptors 3 and 7 give nfds 8. With no connections,
// nfds stays 0.
void connection_update_select_args(select_args* args)
{
    FD_ZERO(&args->read_set);
    args->nfds = 0;
    for (int i = 0; i < connection_count; i++)
    {
        FD_SET(connection_table[i].fd, &args->read_set);
        if (connection_table[i].fd + 1 > args->nfds)
        {
            args->nfds = connection_table[i].fd + 1;
        }
    }
}

// Takes at most one datagram per ready event without blocking. A length of 0 or -1 (nothing
// pending, or an error) returns without calling the handler.
static void connection_udp_read(connection* conn)
{
    uint8_t buffer[CONNECTION_RECEIVE_SIZE];
    struct sockaddr_in peer;
    socklen_t peer_size = sizeof peer;
    ssize_t length =
        recvfrom(conn->fd, buffer, sizeof buffer, MSG_DONTWAIT, (struct sockaddr*)&peer, &peer_size);
    if (length <= 0)
    {
        return;
    }
    // This function releases its own hold on the packet with packet_unref after the handler
    // returns, so a handler that wants to keep the packet must take its own reference.
    packet* p = packet_create(buffer, (int32_t)length);
    if (p == NULL)
    {
        return;
    }
    // The source address stays in network byte order; both ports are converted to host order.
    p->source_address = peer.sin_addr.s_addr;
    p->peer_port = ntohs(peer.sin_port);
    p->local_port = conn->port;
    if (conn->handler != NULL)
    {
        conn->handler(conn, p);
    }
    packet_unref(p);
}

// ready must be a set returned by select for the set built by connection_update_select_args. A
// ready UDP entry gets one datagram read; a ready listener gets one accept.
void connection_process_by_fd_set(const fd_set* ready)
{
    for (int i = 0; i < connection_count; i++)
    {
        connection* conn = &connection_table[i];
        if (!FD_ISSET(conn->fd, ready))
        {
            continue;
        }
        if (!conn->listener)
        {
            connection_udp_read(conn);
            continue;
        }
        // The peer address is not asked for, because the client socket is closed straight away.
        int client = accept(conn->fd, NULL, NULL);
        if (client >= 0)
        {
            close(client);
        }
    }
}

// There is no per-tick work for the loop to do.
void connection_notification_tick(void) {}

void command_modules_register(int with_debug)
{
    (void)with_debug;
}
