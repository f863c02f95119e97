// The API module's switching commands: joins and leaves of subscriptions, starting and stopping
// streams, routing of pass-through data and sending data to devices, with their argument checks.
#include "api_commands.h"

#include "device_operations.h"
#include "ipv4.h"
#include "response.h"
#include "video_mode.h"

#include <stdlib.h>

// Upper bound for infrared payloads in SEND; 1032 is itself a multiple of 4, so a payload at the
// limit also passes the 32-bit alignment check.
#define MAX_INFRARED_BYTES 1032
#define MAX_CEC_BYTES 16
// SEND accepts RS-232 port indices 0 to 3 only; an index of 4 or more is refused after the text
// has been parsed.
#define RS232_PORTS 4

// One-word tables for parse_enum: STOP accepts an optional FREE, and SWITCH accepts API as a
// destination; the callers use only whether the word matched, never the value stored in word.
static const enum_entry free_names[] = {{0, "FREE"}, {0, ""}};
static const enum_entry api_word_names[] = {{0, "API"}, {0, ""}};

// Every argument refusal in this module goes through here, so all of them carry the same error
// code and differ only in their message.
static json_value* illegal(const char* message)
{
    return response_error(API_ERROR_ILLEGAL_ARGUMENT, message);
}

static json_value* end_expected(void)
{
    return illegal("End of command expected");
}

static int is_data_type(int type)
{
    return type == STREAM_RS232 || type == STREAM_INFRARED || type == STREAM_CEC;
}

static int is_audio_type(int type)
{
    return type == STREAM_AUDIO || type == STREAM_HDMI_AUDIO || type == STREAM_I2S_AUDIO;
}

// NULL for an ordinary address, else the refusal naming the address and why it is special.
static json_value* special_address(uint32_t address)
{
    const char* reason = ipv4_reserved_name(address);
    if (reason == NULL)
    {
        return NULL;
    }
    char text[16];
    return response_errorf(API_ERROR_ILLEGAL_ARGUMENT, "Invalid destination IP address %s (%s)",
                           ipv4_to_string(text, address), reason);
}

// JOIN needs a single source device and a destination whose subscription type equals the source
// stream type, with one exception: a multi-audio subscription, which takes only AUDIO or
// HDMI_AUDIO sources.
json_value* api_join(connection* conn, parse_cursor* c)
{
    device_target source, destination;
    int source_type, source_index, destination_type, destination_index;
    if (!parse_device_stream(c, DEVICE_KIND_SINGLE, 1, 0, 1, 0, &source, &source_type, &source_index))
    {
        return illegal("Invalid source argument in command 'join'");
    }
    if (!parse_device_stream(c, DEVICE_KIND_ANY, 0, source_type, 1, 0, &destination, &destination_type,
                             &destination_index))
    {
        return illegal("Invalid destination argument in command 'join'");
    }
    // For example, HDMI_AUDIO joined to MULTI_AUDIO passes, but I2S_AUDIO joined to MULTI_AUDIO is
    // refused by the next check.
    int multi_audio = destination_type == STREAM_MULTI_AUDIO;
    if (multi_audio && source_type != STREAM_AUDIO && source_type != STREAM_HDMI_AUDIO)
    {
        return illegal("This subscription cannot join a stream of this type");
    }
    if (!multi_audio && destination_type != source_type)
    {
        return illegal("Subscription type must match stream type");
    }
    // A bare join is routed by type. RS-232 and infrared report success without calling anything,
    // and the remaining types (CEC among them) are refused with a pointer to SWITCH.
    if (parse_at_end(c))
    {
        if (source_type == STREAM_HDMI)
        {
            return join_video(conn, source.device, source_index, &destination, destination_index);
        }
        if (is_audio_type(source_type))
        {
            return join_audio(conn, source_type, source.device, source_index, &destination, destination_index,
                              multi_audio);
        }
        if (source_type == STREAM_RS232 || source_type == STREAM_INFRARED)
        {
            return response_success(NULL);
        }
        return illegal("Command 'join' not applicable to this stream type (see command 'switch')");
    }
    // Only HDMI joins may carry trailing video mode arguments; any other type with extra text is
    // refused here.
    if (source_type != STREAM_HDMI)
    {
        return end_expected();
    }
    video_mode_args args = {};
    json_value* error = video_mode_args_parse(c, &args, 3840, 2160);
    if (error != NULL)
    {
        return error;
    }
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    // A display mode other than multiview is allowed only with destination index 0, so a mode on
    // index 1 is refused. When no mode is given, this check is skipped.
    if (args.display_mode_given && args.display_mode != DISPLAY_MODE_MULTIVIEW && destination_index != 0)
    {
        return illegal("Invalid destination subscription index in command 'join'");
    }
    return join_video_with_mode(conn, source.device, source_index, &destination, destination_index, &args);
}

json_value* api_leave(connection* conn, parse_cursor* c)
{
    device_target target;
    int type, index;
    // The target may name a device with or without a stream type. A negative type means no stream
    // was named, and leave_all handles that case.
    if (!parse_device_stream(c, DEVICE_KIND_ANY, 0, -1, 0, -1, &target, &type, &index))
    {
        return illegal("Invalid argument in command 'leave'");
    }
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    if (type < 0)
    {
        return leave_all(conn, &target);
    }
    if (type == STREAM_HDMI)
    {
        return leave_video(conn, &target, index);
    }
    // MULTI_AUDIO is accepted here even though stream_rules does not list it. Data types such as
    // RS-232 reach the refusal below.
    if (is_audio_type(type) || type == STREAM_MULTI_AUDIO)
    {
        return leave_audio(conn, type, &target, index);
    }
    return illegal("Command 'leave' not applicable to this stream type");
}

// The stream type and index rules shared by START and STOP; NULL when they hold.
static json_value* stream_rules(int type, int index, int stopping)
{
    // A stream index without a type is refused, while having neither passes. A negative index
    // passes every per-type bound below.
    if (type < 0)
    {
        return index >= 0 ? illegal("Must specify stream type if index is specified") : NULL;
    }
    if (type == STREAM_HDMI)
    {
        // HDMI allows indices 0 and 1, and thumbnail allows only 0. For example, START on HDMI
        // with index 2 is refused.
        return index > 1 ? illegal("Invalid stream index") : NULL;
    }
    if (type == STREAM_THUMBNAIL)
    {
        return index > 0 ? illegal("Invalid stream index") : NULL;
    }
    if (is_audio_type(type))
    {
        return NULL;
    }
    // Data streams can be stopped but never started, because starting one is done with SWITCH.
    if (is_data_type(type))
    {
        return stopping ? NULL
                        : illegal("Cannot start a data stream of this type, use command 'switch' instead");
    }
    return illegal("Invalid stream type");
}

json_value* api_start(connection* conn, parse_cursor* c)
{
    device_target target;
    int type, index;
    // The address stays 0 when no IP address follows, and that 0 is what start_stream receives.
    uint32_t address = 0;
    if (!parse_device_stream(c, DEVICE_KIND_ANY, 0, -1, 0, -1, &target, &type, &index))
    {
        return illegal("Invalid device stream argument");
    }
    // The end of the command is checked first, so trailing text is reported before any rule about
    // the address itself.
    if (parse_ipv4(c, &address))
    {
        if (!parse_at_end(c))
        {
            return end_expected();
        }
        // A negative index also covers the case of a type given without an index, so the IP form
        // needs both.
        if (index < 0)
        {
            return illegal("When specifying an IP address, stream type and index must also be specified");
        }
        if (target.group != DEVICE_ONE)
        {
            return illegal("Command 'start' with a specified IP address can only target a single device");
        }
        // Reserved addresses are refused before stream_rules, so an invalid stream type with a
        // reserved address reports the address.
        json_value* refused = special_address(address);
        if (refused != NULL)
        {
            return refused;
        }
    }
    else if (!parse_at_end(c))
    {
        return illegal("IP address or end of command expected");
    }
    json_value* error = stream_rules(type, index, 0);
    if (error != NULL)
    {
        return error;
    }
    return start_stream(conn, &target, type, index, address);
}

json_value* api_stop(connection* conn, parse_cursor* c)
{
    device_target target;
    int type, index, word;
    if (!parse_device_stream(c, DEVICE_KIND_ANY, 0, -1, 0, -1, &target, &type, &index))
    {
        return illegal("Invalid device stream argument");
    }
    // FREE is optional and only affects non-data streams. Data stream stops go to
    // stop_data_stream, which is not given the flag.
    int free_address = parse_enum(c, free_names, &word) ? 1 : 0;
    if (!parse_at_end(c))
    {
        return end_expected();
    }
    json_value* error = stream_rules(type, index, 1);
    if (error != NULL)
    {
        return error;
    }
    if (is_data_type(type))
    {
        return stop_data_stream(conn, &target, type, index);
    }
    return stop_stream(conn, &target, type, index, free_address);
}

json_value* api_switch(connection* conn, parse_cursor* c)
{
    device_target source, destination;
    int type, index, destination_type, destination_index, word;
    uint32_t address;
    if (!parse_device_stream(c, DEVICE_KIND_ANY, 1, 0, 1, 0, &source, &type, &index))
    {
        return illegal("Invalid source argument in command 'switch'");
    }
    // Source indices above 3 are refused before the destination is parsed.
    if (index > 3)
    {
        return illegal("Source stream index out of range in command 'switch'");
    }
    // There are three destination forms, tried in order: a device stream, an IP address, or the
    // word API. If none matches, the last line refuses the command.
    if (parse_device_stream(c, DEVICE_KIND_ANY, 0, type, 1, 0, &destination, &destination_type,
                            &destination_index))
    {
        if (!parse_at_end(c))
        {
            return end_expected();
        }
        if (destination_type != type)
        {
            return illegal("Subscription type must match stream type");
        }
        // Only RS-232 may change index on the way, so port 1 may be routed to port 3. Other data
        // types must keep the same index. This check runs before the data-type check, which
        // affects which message a non-data stream receives.
        if (type != STREAM_RS232 && destination_index != index)
        {
            return illegal("Invalid destination subscription index in command 'switch'");
        }
        if (!is_data_type(type))
        {
            return illegal("Command 'switch' unsupported for this stream type");
        }
        return switch_data(conn, &source, &destination, type, index, destination_index);
    }
    if (parse_ipv4(c, &address))
    {
        if (!parse_at_end(c))
        {
            return end_expected();
        }
        json_value* refused = special_address(address);
        if (refused != NULL)
        {
            return refused;
        }
        if (!is_data_type(type))
        {
            return illegal("Command 'switch' unsupported for this stream type");
        }
        // With an address or API as the destination, the source index is reused as the destination
        // index.
        return switch_data_to_address(conn, &source, address, type, index, index);
    }
    if (parse_enum(c, api_word_names, &word))
    {
        if (!parse_at_end(c))
        {
            return end_expected();
        }
        if (!is_data_type(type))
        {
            return illegal("Command 'switch' unsupported for this stream type");
        }
        return switch_data_to_api(conn, &source, type, index, index);
    }
    return illegal("Invalid destination argument in command 'switch'");
}

json_value* api_send(connection* conn, parse_cursor* c)
{
    device_target target;
    int type, index;
    if (!parse_device(c, DEVICE_KIND_ANY, &target))
    {
        return illegal("Invalid device argument in command 'send'");
    }
    if (!parse_stream(c, 0, -1, &type, &index) || !is_data_type(type))
    {
        return illegal("Invalid data type argument in command 'send'");
    }
    // Infrared takes no index. For RS-232 and CEC, a missing index defaults to 0.
    if (type == STREAM_INFRARED && index >= 0)
    {
        return illegal("Command 'send' for infrared data must not specify an index");
    }
    if (index < 0)
    {
        index = 0;
    }
    if (type == STREAM_RS232)
    {
        text_span text;
        // RS-232 data must be non-empty printable text, and the port range is checked only after
        // the end of the command.
        if (!parse_printable(c, &text) || text.length == 0)
        {
            return illegal("Expected RS-232 data in command 'send'");
        }
        if (!parse_at_end(c))
        {
            return end_expected();
        }
        if (index >= RS232_PORTS)
        {
            return illegal("Invalid port index");
        }
        return send_rs232(conn, &target, &text, index);
    }
    // parse_hex_data allocates the buffer. The checks below assign response instead of returning
    // early, so the single free at the end runs on every path once parsing has succeeded.
    uint8_t* data = NULL;
    text_span bytes;
    if (!parse_hex_data(c, &data, &bytes))
    {
        return illegal(type == STREAM_INFRARED ? "Expected infrared data in command 'send'"
                                               : "Expected CEC data in command 'send'");
    }
    json_value* response;
    if (!parse_at_end(c))
    {
        response = end_expected();
    }
    else if (type == STREAM_INFRARED && bytes.length % 4 != 0)
    {
        response = illegal("Length of infrared data must be a multiple of 32 bits.");
    }
    else if (type == STREAM_INFRARED && bytes.length > MAX_INFRARED_BYTES)
    {
        response = illegal("Length of infrared data must be at most 1032 bytes.");
    }
    else if (type == STREAM_CEC && bytes.length > MAX_CEC_BYTES)
    {
        response = illegal("Length of CEC data must be at most 16 bytes.");
    }
    else if (type == STREAM_INFRARED)
    {
        response = send_infrared(conn, &target, data, (uint32_t)bytes.length);
    }
    else
    {
        // The index is passed narrowed to uint8_t. RS-232 is the only type whose index is
        // range-checked in this command.
        response = send_cec(conn, &target, data, (uint32_t)bytes.length, (uint8_t)index);
    }
    free(data);
    return response;
}
