// Fuzz target over the device receive handler: any datagram from any source, of any length, against a
// database of a transmitter, a receiver, a transceiver and a bootloader, with liveness ticks between.
#include "config.h"
#include "device.h"
#include "event.h"
#include "request.h"
#include "log.h"

#include <arpa/inet.h>
#include <stdint.h>
#include <string.h>

namespace
{
int discard_send(Device*, packet*)
{
    return 0;
}

uint32_t source_of(uint8_t selector)
{
    static const char* const sources[] = {"127.0.0.5", "127.0.0.6",  "127.0.0.7",
                                          "127.0.0.8", "127.0.0.99", "10.1.2.3"};
    in_addr a{};
    inet_pton(AF_INET, sources[selector % 6], &a);
    return a.s_addr;
}

void receive(const uint8_t* bytes, size_t length, uint32_t source)
{
    packet* p = packet_create(bytes, (int32_t)length);
    if (p == NULL)
    {
        return;
    }
    p->source_address = source;
    qlnt_rx_handler(NULL, p);
    packet_unref(p);
}

void setup(void)
{
    config_stdout_log_level = LOG_LEVEL_NONE;
    config_stderr_log_level = LOG_LEVEL_NONE;
    config_logfile_log_level = LOG_LEVEL_NONE;
    config_device_address = htonl(0x7F000001);
    device_send_hook = discard_send;
    device_list_create("Device_List");
    const uint8_t roles[4] = {0x01, 0x00, 0x05, 0x08};
    for (int i = 0; i < 4; i++)
    {
        uint8_t hello[26] = {7,    0,    3,    5,    2,    0,          0,        0, 1, 0,
                             0x0a, 0x1b, 0x2c, 0x3d, 0x4e, (uint8_t)i, roles[i], 0, 4};
        receive(hello, sizeof hello, source_of((uint8_t)i));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready)
    {
        setup();
        ready = true;
    }
    if (size < 1)
    {
        return 0;
    }
    // Byte 0: source address (low bits) and a liveness tick before the datagram (bit 7).
    if (data[0] & 0x80)
    {
        device_liveness_tick();
    }
    receive(data + 1, size - 1, source_of(data[0] & 0x7F));
    // Requests advance as on the server; the event queue is emptied now and then instead of by age.
    request_watchdog_tick();
    request_release_completed();
    static unsigned inputs = 0;
    if (++inputs % 1024 == 0)
    {
        event_queue_reset();
    }
    return 0;
}
