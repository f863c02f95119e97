// Device operations that the command handlers call with their parsed arguments. Each answers with the
// response of its request; the ones whose request work is not built yet answer NOT_IMPLEMENTED.
#ifndef QUILLON_DEVICE_OPERATIONS_H
#define QUILLON_DEVICE_OPERATIONS_H

#include "connection.h"
#include "device_control.h"
#include "json.h"

#include <stdint.h>

#define FLASH_ERASE_CHIP 1
#define FLASH_ERASE_BLOCK4KB 2
#define FLASH_ERASE_BLOCK64KB 3

json_value* debug_about(connection* conn, const device_target* target);
json_value* register_read(connection* conn, const device_target* target, uint32_t address, uint32_t length);
json_value* register_write(connection* conn, const device_target* target, uint32_t address,
                           const uint8_t* data, uint32_t length);
json_value* register_write_masked(connection* conn, const device_target* target, uint32_t address,
                                  uint32_t value, uint32_t mask);
json_value* flash_read(connection* conn, const device_target* target, uint32_t address, uint32_t length);
json_value* flash_write(connection* conn, const device_target* target, uint32_t address, const uint8_t* data,
                        uint32_t length);
json_value* flash_erase(connection* conn, const device_target* target, uint32_t address, int erase_type);
json_value* mdio_read(connection* conn, const device_target* target, uint32_t address);
json_value* mdio_write(connection* conn, const device_target* target, uint32_t address, uint16_t value);

// Test seam: when set, every operation first reports its name and arguments as one line of text.
extern void (*device_operation_recorder)(const char* line);

#endif
