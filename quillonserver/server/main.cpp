// Quillon Control Server: start-up in a fixed order, then the main loop for the life of the process.
#include "config.h"
#include "connection.h"
#include "device_control.h"
#include "ipv4.h"
#include "list.h"
#include "log.h"
#include "module.h"
#include "server_info.h"
#include "server_loop.h"
#include "timer.h"

#include <stdio.h>
#include <string.h>

// The RS-232 sockets take the four ports from 10001 up to 10004, one for each index of
// config_dont_bind_rs232, on the same address as the device-control port.
#define DEVICE_CONTROL_PORT 6969
#define RS232_FIRST_PORT 10001

// This is reached for any argument list other than none or exactly "--version". The process exits
// with status 1, so the function never returns.
[[noreturn]] static void main_print_usage(const char* program)
{
    fprintf(stderr,
            "USAGE: %s [--version]\tWhen the --version option is specified, the server prints the version "
            "and exits.",
            program);
    exit(1);
}

// The port is rejected here if it is above 65535, before the (uint16_t) cast in main_open_sockets,
// where 70000 would wrap to 4464. A multicast address is refused as the local address on both the
// client side and the device side.
static void main_check_config(void)
{
    if (config_client_port > 65535)
    {
        log_fatal("Local client TCP port number (%d) is invalid. Please check configuration file.",
                  (int)config_client_port);
    }
    if (ipv4_is_multicast(config_client_address))
    {
        log_fatal("Local client IP address is invalid. Please check configuration file.");
    }
    if (ipv4_is_multicast(config_device_address))
    {
        log_fatal("Device local IP address is invalid. Please check configuration file.");
    }
}

// The device-control socket is opened first, then the RS-232 sockets, then the Telnet server.
// Every UDP socket gets the same qlnt_rx_handler.
static void main_open_sockets(void)
{
    if (connection_udp_server_create(config_device_address, DEVICE_CONTROL_PORT, qlnt_rx_handler) == NULL)
    {
        log_fatal("Cannot open device control UDP port. Is the server already running?");
    }
    for (int n = 0; n < 4; n++)
    {
        int port = RS232_FIRST_PORT + n;
        // A skipped port logs the name of config_options[n], so that table is indexed in the same
        // order as config_dont_bind_rs232.
        if (config_dont_bind_rs232[n])
        {
            log_warning("Not binding UDP port %i because of configuration option %s.", port,
                        config_options[n].name);
            continue;
        }
        if (connection_udp_server_create(config_device_address, (uint16_t)port, qlnt_rx_handler) == NULL)
        {
            log_fatal("Cannot open UDP port %d for RS-232 data. Is the server already running?", port);
        }
    }
    if (telnet_server_create(config_client_address, (uint16_t)config_client_port) == NULL)
    {
        log_fatal("Cannot open TCP server port %d for Telnet connections. Is the server already running?",
                  (int)config_client_port);
    }
}

int main(int argc, char** argv)
{
    if (argc == 2 && strcmp(argv[1], "--version") == 0)
    {
        // The three trailing %s fields get empty strings, so the line holds only the name and the
        // version.
        printf("%s version %s%s%s%s\n", SERVER_NAME, SERVER_VERSION, "", "", "");
        return 0;
    }
    if (argc != 1)
    {
        main_print_usage(argv[0]);
    }
    server_install_signal_handlers();
    config_read();
    log_open_file();
    log_message("Starting %s version %s", SERVER_NAME, SERVER_VERSION);
    log_debug("Source revision %s", SERVER_SOURCE_REVISION);
    log_debug("Development branch %s", SERVER_BRANCH);

    List_of_List_create();
    device_list_create("Device_List");

    // Four periodic ticks are registered: device liveness, request watchdog, event cleanup and
    // connection notifications, with periods 1000, 20, 2000 and 15 in timer_create_periodic's
    // unit.
    timer_create_periodic(1000, device_liveness_tick);
    timer_create_periodic(20, request_watchdog_tick);
    timer_create_periodic(2000, event_cleanup_tick);
    timer_create_periodic(15, connection_notification_tick);

    // The configuration is checked before any socket is bound, so a bad port or address is
    // reported before binding.
    main_check_config();
    main_open_sockets();

    // The debug module is registered only when debug_access_granted accepts the cookie file. The
    // API and multiview modules are registered either way.
    command_modules_register(debug_access_granted(DEBUG_COOKIE_FILE));

    multicast_check_config();
    multiview_init();

    // There is no statement after server_loop. If it returned, main would end with status 0, as
    // C++ defines for falling off the end of main.
    server_loop();
}
