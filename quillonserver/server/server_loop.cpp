// The main loop and its signal handling. Signal handlers only record the signal; the loop logs the
// ending lines and exits, so no logging runs inside a handler.
#include "server_loop.h"

#include "connection.h"
#include "device_control.h"
#include "log.h"
#include "timer.h"

#include <errno.h>
#include <string.h>

volatile sig_atomic_t server_signal_pending = 0;

void main_on_sigterm(int signal_number)
{
    (void)signal_number;
    // The handler only stores the signal number; server_handle_signal acts on it outside handler
    // context.
    server_signal_pending = SIGTERM;
}

void main_on_sigint(int signal_number)
{
    (void)signal_number;
    server_signal_pending = SIGINT;
}

static void server_set_handler(int signal_number, void (*handler)(int))
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no restart: select() returns at once with EINTR
    action.sa_handler = handler;
    sigaction(signal_number, &action, NULL);
}

void server_install_signal_handlers(void)
{
    server_set_handler(SIGINT, main_on_sigint);
    server_set_handler(SIGTERM, main_on_sigterm);
    server_set_handler(SIGUSR1, SIG_IGN);
    server_set_handler(SIGPIPE, SIG_IGN);
    server_set_handler(SIGURG, SIG_IGN);
}

void server_handle_signal(void)
{
    // The pending value is read once. If both signals arrive between checks, the one stored last
    // decides the ending lines; both exit with status 1.
    int signal_number = server_signal_pending;
    if (signal_number == SIGTERM)
    {
        log_message("Got signal SIGTERM");
        log_message("Terminated.");
        exit(1);
    }
    if (signal_number == SIGINT)
    {
        log_message("Got signal SIGINT");
        log_message("Exiting.");
        exit(1);
    }
}

void server_loop_pass(void)
{
    // Checking before select() ends the loop before it would block; the check after select() below
    // catches a signal that woke it with EINTR.
    server_handle_signal();
    select_args args;
    connection_update_select_args(&args);
    timer_set_select_timeout(&args);
    // The timeout is converted to milliseconds only for the trace line.
    log_trace("Calling select() nfds: %d timeout: %ldms", args.nfds,
              (long)(args.timeout.tv_sec * 1000 + args.timeout.tv_usec / 1000));
    int ready = select(args.nfds, &args.read_set, &args.write_set, NULL, &args.timeout);
    if (ready > 0)
    {
        connection_process_by_fd_set(&args.read_set, &args.write_set);
    }
    else if (ready < 0 && errno != EINTR)
    {
        // errno is copied first so that the logging call cannot change the value that is reported.
        int error = errno;
        log_debug("select() error %i: %s", error, strerror(error));
    }
    server_handle_signal();
    // Due timers run after the socket work, and completed requests are released last in each pass.
    timer_run_due();
    request_release_completed();
}

void server_loop(void)
{
    for (;;)
    {
        server_loop_pass();
    }
}
