// Information requests: "get" with its subsets, the new-device request that fills a device's record,
// "set edid", and the hooks other requests share to ask for missing information and describe results.
#ifndef QUILLON_INFO_REQUEST_H
#define QUILLON_INFO_REQUEST_H

#include "request.h"

// "get" (also in device_operations.h), the new-device request and "set edid".
json_value* get_device_info(connection* conn, const device_target* target, uint32_t snapshot_mask,
                            uint32_t subset);
void new_device_request(Device* device, connection* conn);
json_value* set_edid(connection* conn, const device_target* target, const uint8_t* data, uint32_t length);

void request_hook_enqueue_ask_info(device_request* dr);
int request_hook_start_ask_info(device_request* dr);
// Sends one ask for the first kind the snapshot still lacks for the request's subset; completes
// the device request successfully when nothing is missing.
void request_hook_ask_missing_info(device_request* dr, int from_watchdog);
void request_result_device_subset(device_request* dr, json_value* array);
void request_hook_new_device_complete(device_request* dr);
// Whether the request is a new-device request.
int request_is_new_device(const request* r);
// Keeps a register acknowledgement of the request packet as the reply (packet A).
int request_hook_packet_register_ack(device_request* dr, int type, packet* p);
// Resends the request packet until a reply is held, then asks for missing information.
void request_hook_send_until_acknowledged(device_request* dr, int from_watchdog);

#endif
