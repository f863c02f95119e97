// Telnet input of API clients: every option the client offers or asks for is refused, Telnet commands
// are stripped, and the remaining bytes go to the command loop. The state survives between reads.
#include "connection.h"
#include "log.h"
#include "module.h"

#define TELNET_IAC 255
#define TELNET_DONT 254
#define TELNET_DO 253
#define TELNET_WONT 252
#define TELNET_WILL 251

#define TELNET_STATE_DATA 0
#define TELNET_STATE_IAC 1
#define TELNET_STATE_DO 2
#define TELNET_STATE_WILL 3
#define TELNET_STATE_OPTION 4

// Data bytes of one packet, handed to the input buffer in blocks.
struct telnet_collector
{
    char bytes[CONNECTION_RECEIVE_SIZE];
    uint32_t count;
    int collected;
    int failed;
};

static void telnet_flush_data(connection* conn, telnet_collector* data)
{
    if (data->count > 0 && !strbuf_append_bytes(&conn->input, data->bytes, data->count))
    {
        data->failed = 1;
    }
    data->count = 0;
}

static void telnet_add_data(connection* conn, telnet_collector* data, uint8_t byte)
{
    // NUL is a no-op in Telnet ("CR NUL" is a bare CR); in the command text it would end the line early.
    if (byte == 0)
    {
        return;
    }
    if (data->count == sizeof data->bytes)
    {
        telnet_flush_data(conn, data);
    }
    data->bytes[data->count++] = (char)byte;
    data->collected = 1;
}

static void telnet_refuse(connection* conn, uint8_t verb, uint8_t option)
{
    if (conn->stream == NULL)
    {
        return;
    }
    fputc(TELNET_IAC, conn->stream);
    fputc(verb, conn->stream);
    fputc(option, conn->stream);
}

void telnet_input(connection* conn, packet* p)
{
    telnet_collector data;
    data.count = 0;
    data.collected = 0;
    data.failed = 0;
    int refused = 0;
    for (int32_t i = 0; i < p->length; i++)
    {
        uint8_t byte = p->data[i];
        switch (conn->telnet_state)
        {
        case TELNET_STATE_DATA:
            if (byte == TELNET_IAC)
            {
                conn->telnet_state = TELNET_STATE_IAC;
            }
            else
            {
                telnet_add_data(conn, &data, byte);
            }
            break;
        case TELNET_STATE_IAC:
            conn->telnet_state = TELNET_STATE_DATA;
            if (byte == TELNET_WILL)
            {
                conn->telnet_state = TELNET_STATE_WILL;
            }
            else if (byte == TELNET_DO)
            {
                conn->telnet_state = TELNET_STATE_DO;
            }
            else if (byte == TELNET_WONT || byte == TELNET_DONT)
            {
                conn->telnet_state = TELNET_STATE_OPTION;
            }
            else if (byte == TELNET_IAC)
            {
                telnet_add_data(conn, &data, byte);
            }
            break;
        case TELNET_STATE_DO:
            telnet_refuse(conn, TELNET_WONT, byte);
            refused = 1;
            conn->telnet_state = TELNET_STATE_DATA;
            break;
        case TELNET_STATE_WILL:
            telnet_refuse(conn, TELNET_DONT, byte);
            refused = 1;
            conn->telnet_state = TELNET_STATE_DATA;
            break;
        default:
            conn->telnet_state = TELNET_STATE_DATA;
            break;
        }
    }
    if (refused)
    {
        connection_end_write(conn, 0);
    }
    if (data.collected)
    {
        telnet_flush_data(conn, &data);
        if (data.failed)
        {
            log_error("Out of memory reading from connection #%d", conn->number);
            if (!connection_is_closed(conn))
            {
                connection_close(conn);
            }
            return;
        }
        conn->hold_output = 1;
        command_process_input(conn);
        conn->hold_output = 0;
        connection_send_output(conn);
    }
    if ((conn->flags & CONNECTION_QUIT) && !connection_is_closed(conn))
    {
        log_verbose("Client on connection #%d requested disconnection through API command", conn->number);
        // The answers still queued leave first; the loop closes the connection once they are sent.
        if (connection_pending_output(conn) == 0)
        {
            connection_close(conn);
        }
    }
}
