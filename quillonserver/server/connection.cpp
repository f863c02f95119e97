// Connections: creation of the UDP, listener and client connections, non-blocking reads, queued
// non-blocking writes, closing with removal in the next loop pass, and the notification tick.
#include "connection.h"

#include "device_control.h"
#include "log.h"
#include "module.h"
#include "response.h"
#include "server_loop.h"
#include "timer.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

// Class descriptor passed to obj_create: the object size and connection_destroy as the function
// run when the object is destroyed.
const obj_class connection_class = {sizeof(connection), connection_destroy};
obj_list connection_list = OBJ_LIST_STATIC_INIT;

// Incremented on each successful allocation in connection_create, so numbers start at 1 and are
// not handed out twice.
static int connection_next_number = 1;
// Set when an event was queued for an asynchronous client since the notification pass began.
static int connection_notification_work = 0;

// Held answers are sent once this many bytes are queued.
#define CONNECTION_SEND_BATCH 16384u

connection* connection_ref(connection* conn)
{
    return (connection*)obj_ref(conn);
}

void connection_unref(connection* conn)
{
    obj_unref(conn);
}

// Releases what connection_close has not already released. A closed connection has no stream or
// descriptor left, so only the command map and both buffers are freed here.
void connection_destroy(void* obj)
{
    connection* conn = (connection*)obj;
    if (!connection_is_closed(conn))
    {
        if (conn->stream != NULL)
        {
            // fclose flushes the stdio buffer through connection_stream_write into `output`; the
            // cookie's close does nothing, so the descriptor still has to be closed below.
            fclose(conn->stream);
        }
        if (conn->fd >= 0)
        {
            close(conn->fd);
        }
    }
    name_map_unref(conn->commands);
    conn->commands = NULL;
    strbuf_dispose(&conn->input);
    strbuf_dispose(&conn->output);
}

int connection_is_closed(const connection* conn)
{
    return (conn->flags & CONNECTION_CLOSED) != 0;
}

// Bytes from output_sent to the end of `output`; for example, a length of 100 with output_sent 40
// leaves 60 to send.
uint32_t connection_pending_output(const connection* conn)
{
    return conn->output.length - conn->output_sent;
}

// On failure the descriptor is left open and still belongs to the caller; on success the
// connection is in connection_list and the list holds it.
connection* connection_create(uint16_t port, int fd, connection_read_handler read_handler,
                              connection_data_handler data_handler)
{
    connection* conn = (connection*)obj_create(&connection_class);
    if (conn == NULL)
    {
        return NULL;
    }
    conn->port = port;
    conn->fd = fd;
    conn->read_handler = read_handler;
    conn->data_handler = data_handler;
    strbuf_init(&conn->input);
    strbuf_init(&conn->output);
    conn->commands = name_map_create();
    if (conn->input.data == NULL || conn->output.data == NULL || conn->commands == NULL)
    {
        // Setting fd to -1 keeps connection_destroy from closing the caller's descriptor during
        // the unref.
        conn->fd = -1; // stays the caller's
        connection_unref(conn);
        return NULL;
    }
    // A new connection starts at the newest event, so nothing queued before it is shown to it.
    conn->event_read_id = event_get_last_id();
    conn->event_notify_id = conn->event_read_id;
    conn->number = connection_next_number++;
    log_debug("Creating connection #%d with file descriptor %d", conn->number, fd);
    // Runs after the event ids are taken, so anything it queues for this connection lies beyond
    // event_read_id.
    device_create_all_connected_events(conn);
    if (!obj_list_append(&connection_list, conn))
    {
        conn->fd = -1;
        connection_unref(conn);
        return NULL;
    }
    return conn;
}

// ---- Sockets ----------------------------------------------------------------------------------------

static int connection_bind(int fd, uint32_t address, uint16_t port)
{
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    local.sin_port = htons(port);
    return bind(fd, (struct sockaddr*)&local, sizeof local);
}

// Keeps errno across the log call and the close.
static void connection_fail_socket(int fd, const char* message)
{
    // log_error and close may change errno; connection_server_create reads it afterwards through
    // strerror.
    int error = errno;
    log_error("%s", message);
    close(fd);
    errno = error;
}

static void connection_udp_read(connection* conn);
static void connection_tcp_accept(connection* conn);
static void connection_tcp_read(connection* conn);

// The connection of a server socket ("UDP" or "TCP" in the log lines); a negative fd is the socket
// call's failure, its errno still set.
static connection* connection_server_create(const char* kind, uint16_t port, int fd,
                                            connection_read_handler read_handler,
                                            connection_data_handler handler)
{
    if (fd < 0)
    {
        // errno here is still the value left by socket, setsockopt, bind or listen.
        log_error("Cannot create %s server connection on port %u (%s)", kind, port, strerror(errno));
        return NULL;
    }
    connection* conn = connection_create(port, fd, read_handler, handler);
    if (conn == NULL)
    {
        // connection_create leaves the descriptor with the caller on failure. Its failures are
        // allocations or the list append, hence ENOMEM in the log.
        close(fd);
        log_error("Cannot create %s server connection on port %u (%s)", kind, port, strerror(ENOMEM));
        return NULL;
    }
    log_verbose("Creating %s server connection #%d on port %u", kind, conn->number, port);
    return conn;
}

connection* connection_udp_server_create(uint32_t address, uint16_t port, connection_data_handler handler)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // bind runs only if socket succeeded. On a bind failure fd becomes -1 with bind's errno kept
    // for the log line.
    if (fd >= 0 && connection_bind(fd, address, port) < 0)
    {
        connection_fail_socket(fd, "Error binding socket");
        fd = -1;
    }
    return connection_server_create("UDP", port, fd, connection_udp_read, handler);
}

int tcp_listen_socket(uint32_t address, uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
    {
        return -1;
    }
    int one = 1;
    // SO_REUSEADDR lets the port be bound again while earlier connections on it are still in
    // TIME_WAIT, for example after a restart.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) < 0)
    {
        connection_fail_socket(fd, "Option SO_REUSEADDR could not be set on socket");
        return -1;
    }
    if (connection_bind(fd, address, port) < 0)
    {
        connection_fail_socket(fd, "Error binding socket");
        return -1;
    }
    if (listen(fd, 4) < 0)
    {
        connection_fail_socket(fd, "Error listening on socket");
        return -1;
    }
    return fd;
}

connection* connection_tcp_server_create(uint32_t address, uint16_t port, connection_data_handler handler)
{
    return connection_server_create("TCP", port, tcp_listen_socket(address, port), connection_tcp_accept,
                                    handler);
}

connection* telnet_server_create(uint32_t address, uint16_t port)
{
    return connection_tcp_server_create(address, port, telnet_input);
}

// ---- Output -----------------------------------------------------------------------------------------

// Write function of a client's stream: the bytes join the output queue.
static ssize_t connection_stream_write(void* cookie, const char* bytes, size_t size)
{
    // Always reports the full size written, even when the bytes are dropped, so stdio never sees a
    // short write or an error.
    connection* conn = (connection*)cookie;
    if (conn->output_overflow || connection_is_closed(conn))
    {
        return (ssize_t)size; // dropped: the connection is being closed
    }
    // For example, with 4 MiB minus 10 bytes pending, a 20-byte write sets output_overflow. It and
    // every later write are dropped until connection_check_overflow closes the connection.
    if (connection_pending_output(conn) + size > CONNECTION_OUTPUT_LIMIT ||
        !strbuf_append_bytes(&conn->output, bytes, (uint32_t)size))
    {
        conn->output_overflow = 1;
    }
    return (ssize_t)size;
}

// The buffers belong to the connection, so closing the stream has nothing of its own to release.
static int connection_stream_close(void* cookie)
{
    (void)cookie;
    return 0;
}

static FILE* connection_open_stream(connection* conn)
{
    cookie_io_functions_t functions;
    memset(&functions, 0, sizeof functions);
    functions.write = connection_stream_write;
    functions.close = connection_stream_close;
    // fopencookie (glibc) makes a stdio stream whose writes call connection_stream_write with
    // `conn` as the cookie.
    return fopencookie(conn, "w", functions);
}

// Sends as much of the queue as the socket takes without blocking.
static void connection_send_pending(connection* conn)
{
    while (connection_pending_output(conn) > 0 && !connection_is_closed(conn))
    {
        // MSG_DONTWAIT keeps the loop from blocking, and MSG_NOSIGNAL turns a write to a vanished
        // peer into an error instead of SIGPIPE.
        ssize_t sent = send(conn->fd, conn->output.data + conn->output_sent, connection_pending_output(conn),
                            MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0)
        {
            conn->output_sent += (uint32_t)sent;
            continue;
        }
        if (sent < 0 && errno == EINTR)
        {
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            break;
        }
        // The client has gone; the next read sees the end of the stream and closes it.
        log_debug("TCP write error (%s)", strerror(errno));
        // Marking everything as sent drops the queue and ends the loop.
        conn->output_sent = conn->output.length;
    }
    if (conn->output_sent == conn->output.length)
    {
        // A fully sent queue is emptied, so the next answer starts at offset 0.
        strbuf_truncate(&conn->output, 0);
        conn->output_sent = 0;
    }
    else if (conn->output_sent >= 65536 && conn->output_sent * 2 >= conn->output.length)
    {
        // Sent bytes are dropped from the front only once they are at least 64 KiB and at least
        // half the buffer. With length 100000, 70000 sent is removed and 30000 kept; 40000 sent is
        // kept.
        strbuf_remove_front(&conn->output, conn->output_sent);
        conn->output_sent = 0;
    }
}

// Closing is deferred to here, after a write ends, instead of happening inside the stream's write
// callback.
static void connection_check_overflow(connection* conn)
{
    if (conn->output_overflow && !connection_is_closed(conn))
    {
        log_error("Client on connection #%d does not take its output (more than %u bytes queued); closing it",
                  conn->number, CONNECTION_OUTPUT_LIMIT);
        connection_close(conn);
    }
}

void connection_end_write(connection* conn, int with_line_end)
{
    if (conn == NULL || conn->stream == NULL || connection_is_closed(conn))
    {
        return;
    }
    if (with_line_end)
    {
        fputs("\r\n", conn->stream);
    }
    // Pushes the stdio buffer through connection_stream_write, so `output` holds the whole answer
    // before any send.
    fflush(conn->stream);
    // Answers to one read leave in one send unless they pile up.
    if (!conn->hold_output || connection_pending_output(conn) >= CONNECTION_SEND_BATCH)
    {
        // For example, with hold_output set and 20000 bytes pending, the batch limit of 16384 is
        // passed, so the output goes out now.
        connection_send_pending(conn);
    }
    connection_check_overflow(conn);
}

// Sends queued output that connection_end_write held back.
void connection_send_output(connection* conn)
{
    if (conn == NULL || conn->stream == NULL || connection_is_closed(conn))
    {
        return;
    }
    connection_send_pending(conn);
}

// Closed connections stay in connection_list until connection_process_by_fd_set removes them;
// callers still holding the object see the CLOSED flag.
void connection_close(connection* conn)
{
    if (connection_is_closed(conn))
    {
        log_warning("Trying to close connection #%d that is already closed", conn->number);
        return;
    }
    log_verbose("Closing connection #%d", conn->number);
    // The flag is set before fclose, so the flush inside fclose goes to connection_stream_write,
    // which drops those bytes.
    conn->flags |= CONNECTION_CLOSED;
    shutdown(conn->fd, SHUT_RDWR);
    if (conn->stream != NULL)
    {
        fclose(conn->stream);
        conn->stream = NULL;
    }
    close(conn->fd);
    conn->fd = -1;
    // Unsent output is discarded; nothing more can be sent on a closed descriptor.
    strbuf_truncate(&conn->output, 0);
    conn->output_sent = 0;
    // Events queued for this connection are removed so they are not kept for a client that is
    // gone.
    event_remove_for_connection(conn);
}

// ---- Read handlers ----------------------------------------------------------------------------------

// Hands the bytes read to the data handler as one packet; `peer` is the sender of a datagram.
static void connection_deliver(connection* conn, const uint8_t* bytes, ssize_t length,
                               const struct sockaddr_in* peer)
{
    log_trace("Received %d bytes from connection #%d", (int)length, conn->number);
    // If the packet cannot be allocated, the bytes are dropped without notice.
    packet* p = packet_create(bytes, (int32_t)length);
    if (p == NULL)
    {
        return;
    }
    // Only datagrams have a peer; TCP reads pass NULL and the packet's address fields stay as
    // packet_create set them.
    if (peer != NULL)
    {
        p->source_address = peer->sin_addr.s_addr;
        p->peer_port = ntohs(peer->sin_port);
    }
    p->local_port = conn->port;
    if (conn->data_handler != NULL)
    {
        conn->data_handler(conn, p);
    }
    // The packet is released right after the handler returns; a handler that keeps it must take
    // its own reference.
    packet_unref(p);
}

static void connection_udp_read(connection* conn)
{
    log_trace("Receiving UDP packet from connection #%d with file descriptor %d", conn->number, conn->fd);
    // A datagram longer than this buffer is truncated by recvfrom, and its excess bytes are lost.
    uint8_t buffer[CONNECTION_RECEIVE_SIZE];
    struct sockaddr_in peer;
    socklen_t peer_size = sizeof peer;
    memset(&peer, 0, sizeof peer);
    ssize_t length =
        recvfrom(conn->fd, buffer, sizeof buffer, MSG_DONTWAIT, (struct sockaddr*)&peer, &peer_size);
    // Empty datagrams are valid in UDP and are ignored; UDP sockets are never closed here.
    if (length == 0)
    {
        log_debug("zero-length UDP read");
        return;
    }
    if (length < 0)
    {
        if (errno == EINTR)
        {
            log_trace("UDP read interrupted");
        }
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
        {
            log_debug("UDP read would block");
        }
        else
        {
            log_error("UDP read error (%s)", strerror(errno));
        }
        return;
    }
    connection_deliver(conn, buffer, length, &peer);
}

static void connection_tcp_read(connection* conn)
{
    log_trace("Reading from TCP connection #%d with file descriptor %d", conn->number, conn->fd);
    uint8_t buffer[CONNECTION_RECEIVE_SIZE];
    // One non-blocking read per ready pass; any bytes left in the socket make select report it
    // readable again.
    ssize_t length = recv(conn->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (length > 0)
    {
        connection_deliver(conn, buffer, length, NULL);
        return;
    }
    // An interrupted or would-block read leaves the connection open for the next pass.
    if (length < 0 && errno == EINTR)
    {
        log_trace("TCP read interrupted");
        return;
    }
    if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
    {
        log_debug("TCP read would block");
        return;
    }
    // Reaching here means end of stream (0) or a hard error. Aborts and resets are the usual ways
    // a client leaves, so only other errors are logged; every case closes.
    if (length < 0 && errno != ECONNABORTED && errno != ECONNRESET)
    {
        log_debug("TCP read error (%s)", strerror(errno));
    }
    connection_close(conn);
}

connection* connection_client_create(uint16_t port, int fd, connection_data_handler handler)
{
    connection* conn = connection_create(port, fd, connection_tcp_read, handler);
    if (conn == NULL)
    {
        log_error("Error creating connection object (out of memory?).");
        // connection_create leaves the descriptor with the caller on failure, so it is closed
        // here.
        close(fd);
        return NULL;
    }
    log_trace("fdopen()");
    conn->stream = connection_open_stream(conn);
    if (conn->stream == NULL)
    {
        log_error("Call to fdopen() failed when creating write stream for incoming connection.");
        // After connection_close the object is still in connection_list; the next loop pass
        // removes it.
        connection_close(conn);
        return NULL;
    }
    // Registers the core command set under CORE_SET_NAME in the connection's command map.
    if (!name_map_set(conn->commands, CORE_SET_NAME, &core_command_set))
    {
        log_error("Error creating connection object (out of memory?).");
        connection_close(conn);
        return NULL;
    }
    return conn;
}

static void connection_tcp_accept(connection* listener)
{
    TRACE_ENTER();
    log_trace("accept()");
    struct sockaddr_in peer;
    socklen_t peer_size = sizeof peer;
    memset(&peer, 0, sizeof peer);
    // Called only when select reported the listener readable, so a pending connection is expected.
    int fd = accept(listener->fd, (struct sockaddr*)&peer, &peer_size);
    if (fd < 0)
    {
        log_error("Error accepting TCP connection on port %u (%s)", listener->port, strerror(errno));
        TRACE_RETURN();
        return;
    }
    // select() cannot watch a descriptor past its set size.
    if (fd >= FD_SETSIZE)
    {
        log_error("Refusing TCP connection on port %u: file descriptor %d is beyond the select() limit %d",
                  listener->port, fd, FD_SETSIZE);
        close(fd);
        TRACE_RETURN();
        return;
    }
    log_trace("set TCP_NODELAY");
    int one = 1;
    // TCP_NODELAY turns off Nagle's algorithm, so short answers and notifications are not held
    // back waiting for more data.
    if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) < 0)
    {
        log_warning("Option TCP_NODELAY could not be set on socket. Asynchronous notification latency may be "
                    "affected.");
    }
    // The client records the listener's port and gets the listener's data handler.
    connection* conn = connection_client_create(listener->port, fd, listener->data_handler);
    if (conn != NULL)
    {
        char address[INET_ADDRSTRLEN] = "";
        // The address starts empty, so the log line still has a string if inet_ntop fails.
        inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
        log_verbose("Accepting TCP connection #%d from %s on TCP port %u", conn->number, address,
                    listener->port);
    }
    TRACE_RETURN();
}

// ---- Loop pass ----------------------------------------------------------------------------------------

static void connection_warn_closed(const char* function)
{
    log_warning("%s() found a closed connection in the global connections list (internal error)", function);
}

// Rebuilds both sets and nfds on each pass from the current list.
void connection_update_select_args(select_args* args)
{
    FD_ZERO(&args->read_set);
    FD_ZERO(&args->write_set);
    args->nfds = 0;
    obj_list_iter iter;
    for (connection* conn = (connection*)obj_list_iter_begin(&connection_list, &iter); conn != NULL;
         conn = (connection*)obj_list_iter_next(&iter))
    {
        if (connection_is_closed(conn))
        {
            connection_warn_closed("connection_update_select_args");
            continue;
        }
        // A client that asked to quit is only waited on until its last answer has left.
        if (!(conn->flags & CONNECTION_QUIT))
        {
            FD_SET(conn->fd, &args->read_set);
        }
        // The write set is used only while output waits; an idle socket would otherwise be
        // reported writable on every pass.
        if (connection_pending_output(conn) > 0)
        {
            FD_SET(conn->fd, &args->write_set);
        }
        // nfds ends as the highest descriptor plus one, as select requires.
        if (conn->fd + 1 > args->nfds)
        {
            args->nfds = conn->fd + 1;
        }
    }
}

static void connection_handle_ready(connection* conn, const fd_set* readable, const fd_set* writable)
{
    // Writing comes first, so a client that asked to quit is closed as soon as its last bytes have
    // left, and its read is skipped.
    if (writable != NULL && FD_ISSET(conn->fd, writable))
    {
        connection_send_pending(conn);
        if ((conn->flags & CONNECTION_QUIT) && connection_pending_output(conn) == 0)
        {
            connection_close(conn);
            return;
        }
    }
    if (readable != NULL && FD_ISSET(conn->fd, readable) && !(conn->flags & CONNECTION_QUIT))
    {
        log_trace("Handling connection #%d with file descriptor %d", conn->number, conn->fd);
        // The handler may close the connection; connection_process_by_fd_set checks for that
        // afterwards.
        conn->read_handler(conn);
        log_trace("Done with connection #%d", conn->number);
    }
}

void connection_process_by_fd_set(const fd_set* readable, const fd_set* writable)
{
    obj_list_iter iter;
    connection* conn = (connection*)obj_list_iter_begin(&connection_list, &iter);
    while (conn != NULL)
    {
        if (connection_is_closed(conn))
        {
            connection_warn_closed("connection_process_by_fd_set");
            // obj_list_iter_remove returns the next connection, so the loop continues without
            // calling obj_list_iter_next.
            conn = (connection*)obj_list_iter_remove(&iter);
            continue;
        }
        connection_handle_ready(conn, readable, writable);
        // Connections closed by their own read or write are removed in the same pass.
        if (connection_is_closed(conn))
        {
            conn = (connection*)obj_list_iter_remove(&iter);
            continue;
        }
        conn = (connection*)obj_list_iter_next(&iter);
    }
}

static int connection_is_async(const connection* conn)
{
    // True only when ASYNC is set and CLOSED is not.
    return (conn->flags & (CONNECTION_ASYNC | CONNECTION_CLOSED)) == CONNECTION_ASYNC;
}

void connection_notification_arm(const connection* target)
{
    // With a target, only that connection is checked. With NULL, the loop scans the list and stops
    // at the first asynchronous connection.
    int wanted = target != NULL && connection_is_async(target);
    for (obj_list_node* node = connection_list.head; target == NULL && node != NULL && !wanted;
         node = node->next)
    {
        wanted = connection_is_async((const connection*)node->item);
    }
    if (wanted)
    {
        // Setting the flag also stops a pass that is already running from disarming the timer when
        // it ends.
        connection_notification_work = 1;
        timer_arm(connection_notification_tick);
    }
}

void connection_notification_tick(void)
{
    // Cleared first, so an arm made during this pass, for example by events queued while writing,
    // keeps the timer armed.
    connection_notification_work = 0;
    obj_list_iter iter;
    for (connection* conn = (connection*)obj_list_iter_begin(&connection_list, &iter); conn != NULL;
         conn = (connection*)obj_list_iter_next(&iter))
    {
        if (connection_is_closed(conn))
        {
            connection_warn_closed("connection_notification_tick");
            continue;
        }
        if (!(conn->flags & CONNECTION_ASYNC))
        {
            continue;
        }
        json_value* events = event_json_pending(conn);
        const json_value* list = json_object_get(events, "events");
        // A missing or empty "events" array means there is nothing to send to this client.
        if (json_type(list) != JSON_ARRAY || list->a.first == NULL)
        {
            json_unref(events);
            continue;
        }
        json_value* response = response_notification(events);
        log_debug("Writing notifications to connection #%d", conn->number);
        if (conn->stream != NULL)
        {
            // The CONNECTION_HUMAN flag is passed as json_write's third argument.
            json_write(conn->stream, response, (conn->flags & CONNECTION_HUMAN) != 0);
            // Ends the notification with CR LF. Output may stay queued if hold_output is set and
            // the batch is small.
            connection_end_write(conn, 1);
        }
        log_debug("Done writing to connection #%d", conn->number);
        json_unref(response);
    }
    // Every asynchronous client has been told all that was queued for it.
    if (!connection_notification_work)
    {
        // The timer stays disarmed until connection_notification_arm sets it again.
        timer_disarm(connection_notification_tick);
    }
}

void connection_list_clear(void)
{
    obj_list_iter iter;
    for (connection* conn = (connection*)obj_list_iter_begin(&connection_list, &iter); conn != NULL;
         conn = (connection*)obj_list_iter_next(&iter))
    {
        if (!connection_is_closed(conn))
        {
            // Already-closed connections are skipped, so connection_close does not log its warning
            // for them.
            connection_close(conn);
        }
    }
    // Empties the list, which gives up the list's hold on each connection.
    obj_list_clear(&connection_list);
}
