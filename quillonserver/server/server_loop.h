// The main loop: select() over every connection's socket, then the due timers.
#ifndef QUILLON_SERVER_LOOP_H
#define QUILLON_SERVER_LOOP_H

#include <signal.h>
#include <sys/select.h>
#include <sys/time.h>

struct select_args
{
    int nfds;
    fd_set read_set;
    fd_set write_set; // clients with queued output
    struct timeval timeout;
};

// The signal the loop must end on (SIGINT or SIGTERM), 0 while none arrived.
extern volatile sig_atomic_t server_signal_pending;

void main_on_sigterm(int signal_number);
void main_on_sigint(int signal_number);
// Installs the SIGINT and SIGTERM handlers and ignores SIGUSR1, SIGPIPE and SIGURG.
void server_install_signal_handlers(void);
// Logs the ending lines of a received signal and exits with status 1; returns when none is pending.
void server_handle_signal(void);
// One pass of the loop: select(), ready connections, timers, completed requests.
void server_loop_pass(void);
[[noreturn]] void server_loop(void);

#endif
