// Register, flash and MDIO access on devices: the argument checks, the register packets, how a device's
// answer is recognised, the result entries, and the requests of the debug commands.
#ifndef QUILLON_REGISTER_ACCESS_H
#define QUILLON_REGISTER_ACCESS_H

#include "device_info.h"
#include "json.h"
#include "packet.h"

#include <stdint.h>

// Register packet operations.
#define REGISTER_OP_READ 1
#define REGISTER_OP_WRITE 2
#define REGISTER_OP_READ_ANSWER 3
#define REGISTER_OP_ERASE_64K 6
#define REGISTER_OP_ERASE_CHIP 7
#define REGISTER_OP_ACK 8
#define REGISTER_OP_ERASE_4K 9
#define REGISTER_OP_MASKED_WRITE 10

#define REGISTER_ALIGNMENT 4
#define FLASH_ALIGNMENT 256
#define REGISTER_ACCESS_MAX 1024
// Byte offset of the data in a device's answer.
#define REGISTER_ANSWER_DATA 38

// Result entries of the register requests.
#define REGISTER_ENTRY_VALUES 0       // "address" of the answer, "values"
#define REGISTER_ENTRY_ADDRESS 1      // "address" of the request packet
#define REGISTER_ENTRY_FLASH_DATA 2   // "address" of the answer, "data"
#define REGISTER_ENTRY_MDIO_VALUE 3   // MDIO "address" of the answer, "value"
#define REGISTER_ENTRY_MDIO_ADDRESS 4 // MDIO "address" of the request packet

// Whether the received packet answers the request packet (same type and start, the right operation;
// a read answer also with the same end and all the data it announces).
int register_reply_matches(const packet* request, int type, const packet* received);
// NULL when the range passes the checks of its alignment, else the ILLEGAL_ARGUMENT response.
json_value* register_range_check(uint32_t address, uint32_t length, uint32_t alignment);
// NULL with the operation set when the erase type and address pass, else the ILLEGAL_ARGUMENT response.
json_value* flash_erase_check(int erase_type, uint32_t address, uint32_t* operation);
// The entry {"device_id", ...} of one device for the kind; NULL when memory runs out.
json_value* register_result_entry(const device_info* info, int kind, const packet* request,
                                  const packet* reply);

#endif
