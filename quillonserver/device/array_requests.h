// Array writes to receivers and the test that pairs an "array" reply with the packet it answers.
#ifndef QUILLON_ARRAY_REQUESTS_H
#define QUILLON_ARRAY_REQUESTS_H

#include "packet.h"

#include <stdint.h>

struct device_request;

// The packet selector of a multiview table number (0-7); 0 for another number.
uint32_t array_selector_of_table(int table);
// Same type and selector, and operation 8 answering 2, 6, 7, 9 or 10, or 3 answering 1.
int array_reply_matches(const packet* request_packet, int type, const packet* received);
int request_hook_packet_array_reply(device_request* dr, int type, packet* p);

#endif
