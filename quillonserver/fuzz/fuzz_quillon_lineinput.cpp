// Fuzz target over an API client's input: the bytes arrive in reads of a size chosen by the first
// byte and pass the Telnet input, the command loop and dispatch over every module. The connection
// must keep its limits: an unfinished line never grows far past the line limit.
#include "config.h"
#include "connection.h"
#include "fuzz_support.h"
#include "log.h"
#include "module.h"

#include <stdint.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

static void drain(int fd)
{
    char buffer[65536];
    while (recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0)
    {
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready)
    {
        config_stderr_log_level = LOG_LEVEL_NONE;
        config_logfile_log_level = LOG_LEVEL_NONE;
        command_modules_register(1);
        ready = true;
    }
    if (size == 0)
    {
        return 0;
    }
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) < 0)
    {
        return 0;
    }
    connection* conn = connection_client_create(6970, fds[0], telnet_input);
    fuzz_check(conn != NULL);
    size_t chunk = (size_t)(data[0] % 64) + 1;
    for (size_t pos = 1; pos < size && !connection_is_closed(conn); pos += chunk)
    {
        size_t count = size - pos < chunk ? size - pos : chunk;
        packet* p = packet_create(data + pos, (int32_t)count);
        fuzz_check(p != NULL);
        telnet_input(conn, p);
        packet_unref(p);
        fuzz_check(conn->input.length <= CONNECTION_LINE_LIMIT + CONNECTION_RECEIVE_SIZE);
        fuzz_check(conn->telnet_state >= 0 && conn->telnet_state <= 4);
        drain(fds[1]);
        if (conn->flags & CONNECTION_QUIT)
        {
            break;
        }
    }
    connection_list_clear();
    close(fds[1]);
    return 0;
}
