// Pass-through data of chip-family devices: infrared, RS-232 and CEC data sent for API clients (with
// the RS-232 pacing per UART), data received from devices as events, and the routing of data streams.
#ifndef QUILLON_PASSTHROUGH_H
#define QUILLON_PASSTHROUGH_H

#include "device.h"
#include "device_info.h"

#include <stdint.h>

#define INFRARED_PACKET_SIZE 1046
#define INFRARED_DATA_MAX 1032
#define CEC_PACKET_SIZE 28
#define CEC_DATA_MAX 16
#define RS232_SLOT_BYTES_MAX 64
#define RS232_PACKET_BYTES_MAX 768
#define RS232_SLOT_FRESH 0x80u

// Routing modes.
#define DATA_ROUTE_ADDRESS 0
#define DATA_ROUTE_API 1
#define DATA_ROUTE_STOP 2

// Characters per 20-ms tick that the UART carries (its budget E); 0 when the settings lack the UART.
int rs232_uart_budget(const device_info* info, int uart);
// Bytes of the UART in flight by the pacing slots, as the first (from_watchdog 0) or a periodic run of
// the send counts them.
int rs232_in_flight(const Device* device, int uart, int from_watchdog);
// Fills free slots for the UART with up to `wanted` bytes (at most 64 a slot), keeping one slot for
// every other UART that holds none; returns the bytes assigned.
int rs232_assign_slots(Device* device, int uart, int wanted, int from_watchdog);

// The packets (NULL when memory runs out).
packet* infrared_packet_create(const uint8_t* data, uint32_t length);
packet* cec_packet_create(const uint8_t* data, uint32_t length, uint8_t port);

#endif
