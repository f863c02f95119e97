// Routing of a device's infrared, RS-232 and CEC streams to another device, a group address or the
// control API, and stopping them: settings writes that set one data stream's destination.
#include "passthrough.h"

#include "device_operations.h"
#include "info_request.h"
#include "ipv4.h"
#include "log.h"
#include "settings_write.h"

#include <string.h>

// Arguments of one routing command. They are made with obj_create through data_route_args_class
// and hung on the parent request, where both hooks read them for each selected device.
struct data_route_args
{
    obj_header header;
    int type;
    int source_index;
    // One of DATA_ROUTE_ADDRESS, DATA_ROUTE_API or DATA_ROUTE_STOP, as set by the public functions
    // at the end of this file.
    int mode;
    uint32_t address; // network order
    // Only RS-232 writes it, at byte 6 of the stream element, but index_check bounds it for every
    // type.
    int destination_index;
};

static const obj_class data_route_args_class = {(uint32_t)sizeof(data_route_args), NULL};

// Counts the streams of the type that the device reports. An unknown type gives 0, so the
// source-index check in the enqueue hook refuses it.
static int data_stream_count(const device_info* info, int type)
{
    switch (type)
    {
    case STREAM_TYPE_INFRARED:
        return device_info_infrared_decoder_count(info);
    case STREAM_TYPE_CEC:
        return device_info_cec_count(info);
    case STREAM_TYPE_RS232:
        return device_info_uart_count(info);
    default:
        return 0;
    }
}

// Runs once per selected device against the request's snapshot. If every check passes, the request
// stays pending; the first failing check completes it with an error.
static void request_hook_enqueue_switch_data(device_request* dr)
{
    const data_route_args* args = (const data_route_args*)dr->parent->argument;
    const device_info* info = &dr->snapshot;
    if (args->mode == DATA_ROUTE_API && !device_info_reports_api_address(info))
    {
        request_complete_error_message(dr, DEVICE_ERROR_DEVICE_TYPE,
                                       "This device does not report the API IP address");
        return;
    }
    // Checked here rather than in switch_data because the source may be a group, so each device is
    // compared with its own address.
    if (args->mode == DATA_ROUTE_ADDRESS && args->address == info->address)
    {
        request_complete_error_message(dr, DEVICE_ERROR_INVALID_OPERATION,
                                       "Device cannot send data to itself");
        return;
    }
    if (args->type == STREAM_TYPE_CEC)
    {
        if (!device_info_has_cec(info))
        {
            request_complete_error_message(dr, DEVICE_ERROR_DEVICE_TYPE,
                                           "This device does not support this stream type");
            return;
        }
        // For CEC, an explicit address is accepted only when it equals the device's API address,
        // so the group and broadcast addresses from switch_data are refused. DATA_ROUTE_API and
        // DATA_ROUTE_STOP skip this check.
        if (args->mode == DATA_ROUTE_ADDRESS && args->address != info->api_address)
        {
            request_complete_error_message(dr, DEVICE_ERROR_INVALID_OPERATION,
                                           "The API is the only allowed destination");
            return;
        }
    }
    // index_check bounds the index only by the type's maximum; this bounds it by what this device
    // has. For example, CEC index 1 on a device that reports one CEC port fails here.
    if (args->source_index >= data_stream_count(info, args->type))
    {
        request_complete_error(dr, DEVICE_ERROR_DEVICE_TYPE);
    }
}

// Edit callback for settings_write_run: it writes the destination into the settings copy.
static void route_edit(device_request* dr, settings_view* copy)
{
    const data_route_args* args = (const data_route_args*)dr->parent->argument;
    // API mode takes the API address from the live device info at edit time, because the args
    // carry 0 for it. Stop mode writes 0.
    uint32_t address = args->mode == DATA_ROUTE_ADDRESS ? args->address
                       : args->mode == DATA_ROUTE_API   ? dr->device->info.api_address
                                                        : 0;
    uint8_t* element = NULL;
    switch (args->type)
    {
    case STREAM_TYPE_INFRARED:
        element = settings_view_infrared_stream(copy, args->source_index);
        break;
    case STREAM_TYPE_CEC:
        // Any CEC index other than 0 selects BLOCK_CEC1; the earlier checks have already limited
        // it to 0 or 1.
        element = settings_view_block(copy, args->source_index == 0 ? BLOCK_CEC0 : BLOCK_CEC1);
        break;
    case STREAM_TYPE_RS232:
        element = settings_view_rs232_stream(copy, args->source_index);
        if (element != NULL)
        {
            element[6] = (uint8_t)args->destination_index;
        }
        break;
    default:
        break;
    }
    // When the copy lacks the stream's element, the copy is left unchanged.
    if (element != NULL)
    {
        // Copies the raw bytes, so the network-order address lands unchanged in the element's
        // first four bytes.
        memcpy(element, &address, 4);
    }
}

static void request_hook_send_packet_switch_data(device_request* dr, int from_watchdog)
{
    const data_route_args* args = (const data_route_args*)dr->parent->argument;
    // route_edit would quietly write nothing for another type, so an unknown type is logged and
    // nothing is run.
    if (args->type != STREAM_TYPE_INFRARED && args->type != STREAM_TYPE_CEC &&
        args->type != STREAM_TYPE_RS232)
    {
        log_error("Function %s() called with invalid stream type", "request_hook_send_packet_switch_data");
        return;
    }
    settings_write_run(dr, from_watchdog, route_edit);
}

// Returns NULL to accept, or the error response. For example, RS-232 with source 2 and destination
// 4 is refused because 4 >= 4.
static json_value* index_check(int type, int source_index, int destination_index)
{
    if (source_index < 0 || destination_index < 0)
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "Invalid stream index");
    }
    int limit;
    switch (type)
    {
    case STREAM_TYPE_INFRARED:
        limit = 1;
        break;
    case STREAM_TYPE_CEC:
        limit = 2;
        break;
    case STREAM_TYPE_RS232:
        limit = 4;
        break;
    default:
        return response_internal_error();
    }
    if (source_index >= limit || destination_index >= limit)
    {
        return response_error(API_ERROR_ILLEGAL_ARGUMENT, "Invalid stream index");
    }
    return NULL;
}

static json_value* submit_route(connection* conn, const device_target* source, int type, int source_index,
                                int mode, uint32_t address, int destination_index)
{
    // Refusing before args are made means a bad call creates no request.
    json_value* refusal = index_check(type, source_index, destination_index);
    if (refusal != NULL)
    {
        return refusal;
    }
    data_route_args* args = (data_route_args*)obj_create(&data_route_args_class);
    if (args != NULL)
    {
        args->type = type;
        args->source_index = source_index;
        args->mode = mode;
        args->address = address;
        args->destination_index = destination_index;
    }
    // The enqueue hook filters each device, and the send hook performs the write through
    // route_edit.
    return settings_write_submit(conn, source, args, request_hook_enqueue_switch_data,
                                 request_hook_send_packet_switch_data);
}

json_value* switch_data(connection* conn, const device_target* source, const device_target* destination,
                        int type, int source_index, int destination_index)
{
    device_operation_record(source, "switch_data %d %d %d", type, source_index, destination_index);
    uint32_t address;
    // Group destinations map to fixed multicast or broadcast addresses. DEVICE_NONE gives address
    // 0, which is still written in address mode.
    switch (destination->group)
    {
    case DEVICE_ALL_TX:
        address = ipv4_make(224, 1, 1, 253);
        break;
    case DEVICE_ALL_RX:
        address = ipv4_make(224, 1, 1, 254);
        break;
    case DEVICE_ALL:
        address = ipv4_make(255, 255, 255, 255);
        break;
    case DEVICE_NONE:
        address = 0;
        break;
    default:
        // A single destination must be known, active and have a nonzero address, since that
        // address is what gets written.
        if (destination->device == NULL || !device_info_is_active(&destination->device->info))
        {
            return response_error(API_ERROR_INVALID_STATE, "Destination device is disconnected");
        }
        address = destination->device->info.address;
        if (address == 0)
        {
            return response_error(API_ERROR_INTERNAL_ERROR, "Cannot retrieve IP address of RX device");
        }
        break;
    }
    return submit_route(conn, source, type, source_index, DATA_ROUTE_ADDRESS, address, destination_index);
}

json_value* switch_data_to_address(connection* conn, const device_target* source, uint32_t address, int type,
                                   int source_index, int destination_index)
{
    // Sixteen bytes hold a dotted quad of up to 15 characters plus its terminator.
    char text[16];
    device_operation_record(source, "switch_data_to_address %s %d %d %d", ipv4_to_string(text, address), type,
                            source_index, destination_index);
    return submit_route(conn, source, type, source_index, DATA_ROUTE_ADDRESS, address, destination_index);
}

json_value* switch_data_to_api(connection* conn, const device_target* source, int type, int source_index,
                               int destination_index)
{
    device_operation_record(source, "switch_data_to_api %d %d %d", type, source_index, destination_index);
    // This address of 0 is never written; route_edit reads the API address instead.
    return submit_route(conn, source, type, source_index, DATA_ROUTE_API, 0, destination_index);
}

json_value* stop_data_stream(connection* conn, const device_target* target, int type, int index)
{
    device_operation_record(target, "stop_data_stream %d %d", type, index);
    // A destination of 0 leaves index_check bounding only the source index. route_edit then writes
    // address 0, and for RS-232 also destination index 0.
    return submit_route(conn, target, type, index, DATA_ROUTE_STOP, 0, 0);
}
