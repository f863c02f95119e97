// Debug module and API query commands reach their device operations with the parsed arguments: ranges
// with their exclusive ends and defaults, word orders, masks, erase types, MDIO, subsets and file names.
#include "connection.h"
#include "device.h"
#include "device_operations.h"
#include "multiview_layout.h"
#include "event.h"
#include "module.h"
#include "request.h"
#include "response.h"
#include "written.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The debug module under test: each run asks its require callback for a command set by version,
// then dispatches a command by passing a keyword value and the rest of the line to that set's
// handler.
extern module debug_module;

namespace
{
// Every device operation reached while one command runs appends a line here, in call order. Each
// case clears it first, so the count check sees only that command's operations.
std::vector<std::string> g_calls;

// Installed as device_operation_recorder while a test runs. Pushing the pointer into a vector of
// std::string copies the text, so the stored line stays valid after the caller's buffer is gone.
void record(const char* line)
{
    g_calls.push_back(line);
}

// The exact text written() gives for an operation that answers NOT_IMPLEMENTED: status ERROR, a
// null request id and result, and the error object. Cases compare the whole answer against it, so
// any change in field order or spacing counts as a different answer.
const std::string kNotImplemented = "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{"
                                    "\"reason\":\"NOT_IMPLEMENTED\",\"message\":\"Not implemented\"}}";

// Whether the recorded call is an operation whose requests exist (it answers for itself).
bool Built(const std::string& call)
{
    // Operation names whose answer must differ from kNotImplemented. For any recorded name not in
    // this table, the checks require exactly kNotImplemented. An operation that starts answering
    // for itself must be listed here, or every case that reaches it fails the answer check.
    static const char* const built[] = {"register_read",
                                        "register_write",
                                        "register_write_masked",
                                        "flash_read",
                                        "flash_write",
                                        "flash_erase",
                                        "mdio_read",
                                        "mdio_write",
                                        "factory_reset",
                                        "reboot",
                                        "icron_program",
                                        "multicast_json_allocations",
                                        "debug_about",
                                        "send_infrared",
                                        "send_rs232",
                                        "send_cec",
                                        "switch_data",
                                        "switch_data_to_address",
                                        "switch_data_to_api",
                                        "stop_data_stream",
                                        "firmware_list",
                                        "firmware_update",
                                        "firmware_program",
                                        "set_overlay",
                                        "set_button_action",
                                        "set_audio_xpt_in",
                                        "set_audio_xpt_out",
                                        "set_i2s_input_sampling_frequency",
                                        "set_i2s_input_channel_count",
                                        "set_audio_cfg_channel_allocation",
                                        "set_audio_cfg_sampling_frequency",
                                        "set_audio_cfg_channel_count",
                                        "set_array_horiz_transitions",
                                        "set_array_vert_transitions",
                                        "set_array_horiz_read_pointers",
                                        "set_array_vert_read_pointers",
                                        "set_array_horiz_write_pointers",
                                        "set_array_vert_write_pointers",
                                        "set_array_window_indexes",
                                        "set_array_subscription_indexes",
                                        "device_test",
                                        "multiview_json_layout_list",
                                        "multiview_layout_create",
                                        "multiview_json_layout",
                                        "multiview_layout_delete",
                                        "multiview_layout_delete_surface",
                                        "multiview_layout_set_surface",
                                        "multiview_layout_delete_window",
                                        "multiview_layout_set_window",
                                        "multiview_layout_write_table",
                                        "set_ip",
                                        "set_gpio",
                                        "set_secure_av_default",
                                        "set_secure_av_key",
                                        "set_device_name",
                                        "set_locate_mode",
                                        "set_remove_audio",
                                        "set_auto_stop",
                                        "set_mute_msec",
                                        "set_analog_audio_direction",
                                        "set_analog_audio_io_source",
                                        "set_analog_audio_output_source",
                                        "set_hdmi_decoder_source",
                                        "set_hdcp_support_enable",
                                        "set_hdcp_22_support_disable",
                                        "set_hdmi_encoder_audio_source",
                                        "set_i2s_output_source",
                                        "join_video",
                                        "join_video_with_mode",
                                        "join_audio",
                                        "leave_all",
                                        "leave_video",
                                        "leave_audio",
                                        "start_stream",
                                        "stop_stream",
                                        "set_scaler",
                                        "set_thumbnail",
                                        "set_video",
                                        "set_multiview",
                                        "set_video_source",
                                        "set_frame_buffer_width",
                                        "set_frame_buffer_height",
                                        "set_frame_buffer_horiz_offset",
                                        "set_frame_buffer_vert_offset",
                                        "set_frame_buffer_frame_rate",
                                        "set_led_function",
                                        "set_network_port_speed",
                                        "set_gigabit_port_1_enable",
                                        "set_uart_baud_rate",
                                        "set_uart_data_bits",
                                        "set_uart_stop_bits",
                                        "set_uart_parity",
                                        "set_uart_pins",
                                        "set_usb_extender_type",
                                        "set_always_compress",
                                        "set_compressor_version",
                                        "set_decompressor_version",
                                        "set_color_generator_enable",
                                        "set_color_generator_color"};
    std::string words = call.substr(call.find(' ') + 1);
    // Assumes a group line, whose second word is the group number: the first example above yields
    // "register_read 0x100 8".
    std::string name = words.substr(words.find(' ') + 1);
    if (call.rfind("group ", 0) != 0)
    {
        name = words;
    }
    // Keeps only the operation name by cutting at the first blank. If there are no arguments, find
    // gives npos and the whole remaining text is kept.
    name = name.substr(0, name.find(' '));
    // Linear scan with exact, case-sensitive equality. "register_write" therefore never matches a
    // recorded "register_write_masked", because the whole name must be equal.
    for (const char* b : built)
    {
        if (name == b)
        {
            return true;
        }
    }
    return false;
}

// Runs one command line of the debug module; returns the answer.
std::string RunDebug(const std::string& i_line)
{
    // The version passed to require selects which command set the module returns. A null set fails
    // the expectation below.
    version_number version = {2, 4, 0, 0, 0, {nullptr, 0}};
    command_set* set = debug_module.require(&debug_module, &version);
    EXPECT_NE(nullptr, set);
    // Each run makes its own connection and hands it to the handler. The connection list is
    // cleared only after the answer has been written out.
    connection* conn = connection_create(0, -1, nullptr, nullptr);
    // The first word is the command keyword, looked up by name in the set's keyword table.
    // Everything after the first blank is the argument text; a line with no blank passes an empty
    // string.
    size_t blank = i_line.find(' ');
    std::string word = i_line.substr(0, blank);
    const enum_entry* entry = enum_find_by_name(word.c_str(), set->keywords);
    EXPECT_NE(nullptr, entry) << word;
    json_value* answer =
        set->handler(set, conn, entry->value, blank == std::string::npos ? "" : i_line.c_str() + blank + 1);
    // The answer is turned into text before json_unref drops the reference, so the returned string
    // does not depend on the JSON value staying alive.
    std::string text = written(answer);
    json_unref(answer);
    connection_list_clear();
    return text;
}
} // namespace

// A range start:end is exclusive, so 0x100:0x108 reads 0x108 - 0x100 = 8 bytes. A bare register
// address reads 4 bytes and a bare flash address 256, with 0 printed as 0x0. The target word picks
// the recorded group: ALL_TX gives 0, ALL_RX 1, ALL 2, and "about NULL" gives group 3. reg reads
// with just an address, writes with one value after it, and does a masked write with two, value
// then mask.
TEST(DebugModule, CommandsReachTheirOperations)
{
    // Sends a text line for every device operation to record. It is set back to nullptr at the
    // end, so later tests record nothing unless they install it again.
    device_operation_recorder = record;
    // With no word-order keyword, or with big, each 4-byte word is written reversed: 12345678
    // becomes 78563412, and 1122334455667788 over 8 bytes becomes 4433221188776655. little and
    // BYTES keep the bytes as given. Erase types map block4kb to 2 and CHIP to 1. An MDIO address
    // d.r becomes d shifted left by 16 plus r read as hex, so 31.ffff gives 0x1fffff, and 1.10 and
    // 1.0010 both give 0x10010.
    const std::pair<const char*, const char*> cases[] = {
        {"read_reg ALL 0x80000000", "group 2 register_read 0x80000000 4"},
        {"read_reg ALL_TX 0x100:0x108", "group 0 register_read 0x100 8"},
        {"read_flash ALL 0", "group 2 flash_read 0x0 256"},
        {"write_reg ALL 0x100 12345678", "group 2 register_write 0x100 78563412"},
        {"write_reg ALL 0x100 little 12345678", "group 2 register_write 0x100 12345678"},
        {"write_reg ALL 0x100 BYTES 12345678", "group 2 register_write 0x100 12345678"},
        {"write_reg ALL 0x100:0x108 big 1122334455667788", "group 2 register_write 0x100 4433221188776655"},
        {"reg ALL 0x100", "group 2 register_read 0x100 4"},
        {"reg ALL 0x100 0x12345678", "group 2 register_write 0x100 78563412"},
        {"reg ALL 0x100 5 0xff", "group 2 register_write_masked 0x100 0x5 0xff"},
        {"write_flash ALL 0x200:0x202 a1b2", "group 2 flash_write 0x200 a1b2"},
        {"erase_flash ALL block4kb 0x10000", "group 2 flash_erase 0x10000 2"},
        {"erase_flash ALL CHIP 0", "group 2 flash_erase 0x0 1"},
        {"mdio ALL write 1.10 0x1234", "group 2 mdio_write 0x10010 0x1234"},
        {"mdio ALL write 1.0010 0x1234", "group 2 mdio_write 0x10010 0x1234"},
        {"mdio ALL read 31.ffff", "group 2 mdio_read 0x1fffff"},
        {"about NULL", "group 3 debug_about"},
    };
    for (const auto& c : cases)
    {
        g_calls.clear();
        std::string answer = RunDebug(c.first);
        // Exactly one operation per command. ASSERT ends the test on a wrong count, because the
        // next two lines index g_calls[0].
        ASSERT_EQ(1u, g_calls.size()) << c.first;
        // The answer must be kNotImplemented exactly when Built does not list the recorded
        // operation. This ties the table above to the module's real behaviour.
        EXPECT_EQ(!Built(g_calls[0]), answer == kNotImplemented) << c.first << ": " << answer;
        // The recorded line must match character for character, including hex formatting and
        // argument order.
        EXPECT_EQ(c.second, g_calls[0]) << c.first;
    }
    // An 8-byte range given only 4 bytes of data must be rejected before any device operation
    // runs. Only the absence of a recorded call is checked, not the answer text.
    g_calls.clear();
    RunDebug("write_reg ALL 0x100:0x108 12345678");
    EXPECT_TRUE(g_calls.empty());
    device_operation_recorder = nullptr;
}

// The API module, driven the same way as the debug module but required at its own version.
extern module api_module;

namespace
{
// Same steps as RunDebug, with api_module and a different version. The query, switching and set
// tests below all go through it.
std::string RunApi(const std::string& i_line)
{
    // Every keyword used by the API cases must be in the set this version yields, or the lookup
    // expectation fails for that line.
    version_number version = {2, 18, 0, 0, 0, {nullptr, 0}};
    command_set* set = api_module.require(&api_module, &version);
    EXPECT_NE(nullptr, set);
    connection* conn = connection_create(0, -1, nullptr, nullptr);
    size_t blank = i_line.find(' ');
    std::string word = i_line.substr(0, blank);
    const enum_entry* entry = enum_find_by_name(word.c_str(), set->keywords);
    EXPECT_NE(nullptr, entry) << word;
    json_value* answer =
        set->handler(set, conn, entry->value, blank == std::string::npos ? "" : i_line.c_str() + blank + 1);
    std::string text = written(answer);
    json_unref(answer);
    connection_list_clear();
    return text;
}
} // namespace

// Query and maintenance commands. A file name may contain blanks: it is taken from the rest of the
// line and recorded quoted after the numeric arguments, as in 'my firmware.zip' 1 2.
TEST(ApiQueries, CommandsReachTheirOperations)
{
    device_operation_recorder = record;
    // list accepts its item in either case and records group 3, and test records only device_test
    // without the memory word. For icron program, none gives 0 0, firmware rs232 3 gives 2 3, and
    // EEPROM RS232 0x1 gives 1 1, so the keywords ignore case and the port number accepts hex.
    const std::pair<const char*, const char*> cases[] = {
        {"list firmware", "group 3 firmware_list"},
        {"list MULTICAST", "group 3 multicast_json_allocations"},
        {"factory ALL_TX", "group 0 factory_reset"},
        {"reboot ALL", "group 2 reboot"},
        {"program ALL 1 2 my firmware.zip", "group 2 firmware_program 'my firmware.zip' 1 2"},
        {"update ALL new image.zip", "group 2 firmware_update 'new image.zip'"},
        {"test ALL memory", "group 2 device_test"},
        {"icron ALL program none", "group 2 icron_program 0 0"},
        {"icron ALL program firmware rs232 3", "group 2 icron_program 2 3"},
        {"icron ALL program EEPROM RS232 0x1", "group 2 icron_program 1 1"},
    };
    for (const auto& c : cases)
    {
        g_calls.clear();
        // Runs one query line. The loop body has the same three checks as the debug test.
        std::string answer = RunApi(c.first);
        ASSERT_EQ(1u, g_calls.size()) << c.first;
        EXPECT_EQ(!Built(g_calls[0]), answer == kNotImplemented) << c.first << ": " << answer;
        EXPECT_EQ(c.second, g_calls[0]) << c.first;
    }
    device_operation_recorder = nullptr;
}

// The multiview module. Its command set is required once in the test below rather than on each
// run.
extern module multiview_module;

// Layout commands name the layout first. A surface given size then position is recorded with
// position first, and window target BLACK becomes -1. Table names map to numbers: WINDOW_INDEX is
// 6 and keeps the bytes as given, while HORIZ_TRANSITION is 0 and reverses each 4-byte word,
// turning 00000780 into 80070000 unless bytes is given. Array writes through set follow the same
// group numbers as other commands, for example ALL_RX giving group 1.
TEST(MultiviewCommands, CommandsReachTheirOperations)
{
    device_operation_recorder = record;
    const std::pair<const char*, const char*> cases[] = {
        {"list layout", "group 3 multiview_json_layout_list"},
        {"layout wall4 create size 3840 2160", "group 3 multiview_layout_create wall4 3840 2160"},
        {"layout wall4 describe", "group 3 multiview_json_layout wall4"},
        {"layout wall4 delete", "group 3 multiview_layout_delete wall4"},
        {"layout wall4 surface 31 delete", "group 3 multiview_layout_delete_surface wall4 31"},
        {"layout wall4 surface 3 size 64 32 position 1 2",
         "group 3 multiview_layout_set_surface wall4 3 position 1 2 size 64 32"},
        {"layout wall4 window 0 Delete", "group 3 multiview_layout_delete_window wall4 0"},
        {"layout wall4 window 0 target BLACK", "group 3 multiview_layout_set_window wall4 0 target -1"},
        {"layout wall4 window 2 position 0 0 size 960 540 offset 8 9 target 4",
         "group 3 multiview_layout_set_window wall4 2 position 0 0 size 960 540 offset 8 9 target 4"},
        {"layout wall4 table WINDOW_INDEX 00000780", "group 3 multiview_layout_write_table wall4 6 00000780"},
        {"layout wall4 table HORIZ_TRANSITION 00000780",
         "group 3 multiview_layout_write_table wall4 0 80070000"},
        {"layout wall4 table HORIZ_TRANSITION bytes 00000780",
         "group 3 multiview_layout_write_table wall4 0 00000780"},
        {"set ALL_RX array subscription_index 01020304", "group 1 set_array_subscription_indexes 01020304"},
        {"set ALL array vert_write_pointer little 01020304",
         "group 2 set_array_vert_write_pointers 01020304"},
    };
    // Required once and reused for every case. ASSERT stops the test if no set is returned, since
    // every case dereferences it.
    version_number version = {1, 1, 0, 0, 0, {nullptr, 0}};
    command_set* set = multiview_module.require(&multiview_module, &version);
    ASSERT_NE(nullptr, set);
    for (const auto& c : cases)
    {
        g_calls.clear();
        // A fresh connection per case, cleared after its answer is written, as in RunDebug.
        connection* conn = connection_create(0, -1, nullptr, nullptr);
        std::string line = c.first;
        size_t blank = line.find(' ');
        // Every case here contains a blank, so line.c_str() + blank + 1 always points inside the
        // line.
        const enum_entry* entry = enum_find_by_name(line.substr(0, blank).c_str(), set->keywords);
        ASSERT_NE(nullptr, entry) << line;
        json_value* answer = set->handler(set, conn, entry->value, line.c_str() + blank + 1);
        std::string text = written(answer);
        json_unref(answer);
        connection_list_clear();
        // Same three checks as the other tests: one operation, the answer matching Built, and the
        // exact recorded line.
        ASSERT_EQ(1u, g_calls.size()) << c.first;
        EXPECT_EQ(!Built(g_calls[0]), text == kNotImplemented) << c.first << ": " << text;
        EXPECT_EQ(c.second, g_calls[0]) << c.first;
    }
    // Clears the multiview registry the layout cases wrote to, so layouts such as wall4 do not
    // carry into later tests.
    multiview_registry_clear();
    device_operation_recorder = nullptr;
}

namespace
{
// A transmitter known to the database, for commands whose source must be one device.
struct KnownTransmitter
{
    // Creates Device_List and feeds one packet to qlnt_rx_handler without a connection. The
    // destructor reads the first list entry, so it relies on this packet having added a device.
    KnownTransmitter()
    {
        device_list_create("Device_List");
        // Elements not given in the initializer are zero, so all 26 bytes are defined when the
        // packet is built from sizeof hello.
        uint8_t hello[26] = {7, 0, 3, 5, 2, 0, 0, 0, 1, 0, 0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x01};
        packet* p = packet_create(hello, sizeof hello);
        qlnt_rx_handler(nullptr, p);
        // Releases this code's own reference once the handler has returned.
        packet_unref(p);
    }
    // Teardown order: pending requests on the first device fail as disconnected, completed
    // requests are released, and queued events are reset, all before device_list_destroy frees the
    // records they point at.
    ~KnownTransmitter()
    {
        // Its new-device request and events hold references to the record.
        device_requests_fail((Device*)List_first(Device_List)->data, DEVICE_ERROR_DISCONNECTED);
        request_release_completed();
        event_queue_reset();
        device_list_destroy();
    }
};
} // namespace

// Sources are device:TYPE:index; destinations are group:index or group:TYPE:index. HDMI:1 joined
// to ALL_RX:2 with multiview fps 60 records join_video_with_mode 1 2, stream index then
// subscription index. leave ALL_RX:4 still records leave_all, because an index without a type does
// not narrow it.
TEST(ApiSwitching, CommandsReachTheirOperations)
{
    // Provides the single device addressed below as 0a1b2c3d4e5f. Commands naming it record
    // "device" instead of a group number.
    KnownTransmitter known;
    device_operation_recorder = record;
    const std::pair<const char*, const char*> cases[] = {
        {"join 0a1b2c3d4e5f:HDMI:0 ALL_RX:0", "group 1 join_video 0 0"},
        {"join 0a1b2c3d4e5f:HDMI:1 ALL_RX:2 multiview fps 60", "group 1 join_video_with_mode 1 2"},
        {"join 0a1b2c3d4e5f:AUDIO:0 ALL_RX:MULTI_AUDIO:3", "group 1 join_audio 2 0 3 1"},
        {"join 0a1b2c3d4e5f:HDMI_AUDIO:0 ALL:1", "group 2 join_audio 5 0 1 0"},
        {"leave ALL_RX", "group 1 leave_all"},
        {"leave ALL_RX:4", "group 1 leave_all"},
        {"leave ALL_RX:HDMI_AUDIO:0", "group 1 leave_audio 5 0"},
        {"leave ALL_RX:HDMI:1", "group 1 leave_video 1"},
        {"start ALL", "group 2 start_stream -1 -1 0.0.0.0"},
        {"start 0a1b2c3d4e5f:THUMBNAIL:0 192.168.1.5", "device start_stream 9 0 192.168.1.5"},
        {"stop ALL_TX:RS232:0", "group 0 stop_data_stream 3 0"},
        {"stop ALL free", "group 2 stop_stream -1 -1 1"},
        {"switch ALL_TX:RS232:0 ALL_RX:RS232:2", "group 0 switch_data 3 0 2"},
        {"switch ALL_TX:INFRARED:0 239.1.2.3", "group 0 switch_data_to_address 239.1.2.3 4 0 0"},
        {"switch ALL_TX:CEC:1 api", "group 0 switch_data_to_api 7 1 1"},
        {"send ALL INFRARED 00112233", "group 2 send_infrared 00112233"},
        {"send ALL RS232 hello world", "group 2 send_rs232 'hello world' 0"},
        {"send ALL RS232:3 x", "group 2 send_rs232 'x' 3"},
        {"send ALL CEC:1 0f36", "group 2 send_cec 0f36 1"},
    };
    for (const auto& c : cases)
    {
        g_calls.clear();
        std::string answer = RunApi(c.first);
        ASSERT_EQ(1u, g_calls.size()) << c.first;
        EXPECT_EQ(!Built(g_calls[0]), answer == kNotImplemented) << c.first << ": " << answer;
        EXPECT_EQ(c.second, g_calls[0]) << c.first;
    }
    // Joining an RS232 stream is expected to answer SUCCESS with a null result and reach no device
    // operation at all.
    g_calls.clear();
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":null,\"error\":null}",
              RunApi("join 0a1b2c3d4e5f:RS232:0 ALL_RX:0"));
    EXPECT_TRUE(g_calls.empty());
    device_operation_recorder = nullptr;
}

// Each malformed command must answer exactly ILLEGAL_ARGUMENT with the given message. No recorder
// is installed, and only the answer text is compared.
TEST(ApiSwitching, ArgumentErrors)
{
    KnownTransmitter known;
    // Builds the same JSON layout as kNotImplemented, with reason ILLEGAL_ARGUMENT and the given
    // message.
    auto error = [](const char* message)
    {
        return std::string("{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":"
                           "\"ILLEGAL_ARGUMENT\",\"message\":\"") +
               message + "\"}}";
    };
    // The identifier of the transmitter that KnownTransmitter provides. Using ALL_TX where join
    // needs this single source is the first rejected case.
    const std::string t = "0a1b2c3d4e5f";
    // Worked lengths: infrared 001122 is 3 bytes, not a multiple of 4; 2 * 1036 hex digits make
    // 1036 bytes, over the 1032 limit; 34 CEC digits make 17 bytes, over 16. "0x" carries no data
    // at all. HDMI:2 and THUMBNAIL:1 are out of range for start, and RS232:4 is out of range for
    // switch and send.
    const std::pair<std::string, std::string> cases[] = {
        {"join ALL_TX:HDMI:0 ALL_RX:0", error("Invalid source argument in command 'join'")},
        {"join " + t + ":HDMI:0 ALL_RX", error("Invalid destination argument in command 'join'")},
        {"join " + t + ":HDMI:0 ALL_RX:MULTI_AUDIO:0",
         error("This subscription cannot join a stream of this type")},
        {"join " + t + ":I2S_AUDIO:0 ALL_RX:MULTI_AUDIO:0",
         error("This subscription cannot join a stream of this type")},
        {"join " + t + ":HDMI:0 ALL_RX:AUDIO:0", error("Subscription type must match stream type")},
        {"join " + t + ":HDMI:0 ALL_RX:1 fastswitch vic 16",
         error("Invalid destination subscription index in command 'join'")},
        {"join " + t + ":CEC:0 ALL_RX:0",
         error("Command 'join' not applicable to this stream type (see command 'switch')")},
        {"join " + t + ":AUDIO:0 ALL_RX:0 x", error("End of command expected")},
        {"leave x", error("Invalid argument in command 'leave'")},
        {"leave ALL_RX:RS232:0", error("Command 'leave' not applicable to this stream type")},
        {"start ALL:HDMI:2", error("Invalid stream index")},
        {"start ALL:THUMBNAIL:1", error("Invalid stream index")},
        {"start ALL 239.1.1.1",
         error("When specifying an IP address, stream type and index must also be specified")},
        {"start ALL:HDMI:0 239.1.1.1",
         error("Command 'start' with a specified IP address can only target a single device")},
        {"start " + t + ":HDMI:0 127.0.0.1",
         error("Invalid destination IP address 127.0.0.1 (loopback address - RFC 5735 section 3)")},
        {"start " + t + ":HDMI:0 224.0.1.9", error("Invalid destination IP address 224.0.1.9 (Internetwork "
                                                   "Network Control Block - RFC 5771 section "
                                                   "5)")},
        {"start ALL:RS232:0", error("Cannot start a data stream of this type, use command 'switch' instead")},
        {"start ALL:MULTI_AUDIO:0", error("Invalid stream type")},
        {"start ALL:2", error("Must specify stream type if index is specified")},
        {"start ALL x", error("IP address or end of command expected")},
        {"stop x", error("Invalid device stream argument")},
        {"stop ALL free now", error("End of command expected")},
        {"switch ALL:RS232:4 api", error("Source stream index out of range in command 'switch'")},
        {"switch ALL:CEC:0 127.0.0.1",
         error("Invalid destination IP address 127.0.0.1 (loopback address - RFC 5735 section 3)")},
        {"switch ALL:INFRARED:0 ALL_RX:1",
         error("Invalid destination subscription index in command 'switch'")},
        {"switch ALL:HDMI:0 ALL_RX:0", error("Command 'switch' unsupported for this stream type")},
        {"switch ALL:RS232:0 ALL_RX:INFRARED:0", error("Subscription type must match stream type")},
        {"switch ALL:RS232:0 nowhere", error("Invalid destination argument in command 'switch'")},
        {"switch ALL:RS232 api", error("Invalid source argument in command 'switch'")},
        {"send x INFRARED 00112233", error("Invalid device argument in command 'send'")},
        {"send ALL HDMI 00", error("Invalid data type argument in command 'send'")},
        {"send ALL INFRARED 001122", error("Length of infrared data must be a multiple of 32 bits.")},
        {"send ALL INFRARED " + std::string(2 * 1036, 'a'),
         error("Length of infrared data must be at most 1032 bytes.")},
        {"send ALL INFRARED:1 00112233", error("Command 'send' for infrared data must not specify an index")},
        {"send ALL INFRARED", error("Expected infrared data in command 'send'")},
        {"send ALL RS232:4 hello", error("Invalid port index")},
        {"send ALL RS232", error("Expected RS-232 data in command 'send'")},
        {"send ALL CEC " + std::string(2 * 17, '0'), error("Length of CEC data must be at most 16 bytes.")},
        {"send ALL CEC 0x", error("Expected CEC data in command 'send'")},
    };
    for (const auto& c : cases)
    {
        // The whole answer, including status and reason, must equal the expected text.
        EXPECT_EQ(c.second, RunApi(c.first)) << c.first;
    }
}

// The audio crosspoint always records 10 channel slots: each card:channel becomes card.channel,
// and mute or an unused slot becomes "-". gpio 3 sets bit 1 << 3 = 0x8 in the first mask. mode
// input also sets it in the second mask, and value 1 sets it in the third. A later value overrides
// an earlier one, and index 32 gives all-zero masks instead of an error.
TEST(ApiSet, CommandsReachTheirOperations)
{
    KnownTransmitter known;
    device_operation_recorder = record;
    // Overlay transparency percent is scaled by 128 / 100: 50 gives 64, 25 gives 32, 100 gives
    // 128, 99 gives 126.72, recorded as 127. scaling 4 records 2, and off records zeros with an
    // empty bitmap. Thumbnail fps is recorded times 1000000: 29.97 gives 29970000, and 60m gives
    // 60000 / 1001 = 59.94005994, recorded as 59940059. udp defaults to 6972. Color 12ab34 is
    // recorded as decimal 1223476, which is 0x12ab34.
    const std::pair<const char*, const char*> cases[] = {
        {"set ALL audio_xpt_in 2 channels 1:0,1:1 channel_allocation 49",
         "group 2 set_audio_xpt_in 2 channels 1.0 1.1 - - - - - - - - allocation 49"},
        {"set ALL audio_xpt_out 0 CHANNELS 0:3,mute,2:1",
         "group 2 set_audio_xpt_out 0 channels 0.3 - 2.1 - - - - - - -"},
        {"set 0a1b2c3d4e5f ip mode dhcp", "device set_ip 1 0.0.0.0 0.0.0.0 0.0.0.0"},
        {"set 0a1b2c3d4e5f ip gateway 10.0.0.1 mask 255.255.255.0 address 10.0.0.9 mode MANUAL",
         "device set_ip 2 10.0.0.9 255.255.255.0 10.0.0.1"},
        {"set ALL gpio 3 mode input", "group 2 set_gpio 0x8 0x8 0x0"},
        {"set ALL gpio 3 value 0 mode output value 1", "group 2 set_gpio 0x8 0x0 0x8"},
        {"set ALL gpio 32 mode input", "group 2 set_gpio 0x0 0x0 0x0"},
        {"set ALL overlay off",
         "group 2 set_overlay 0 invert 0 position 0 0 color 000000 000000 transparency 0 0 "
         "scaling 0 bmp "},
        {"set ALL overlay on bmp 0a0b invert position 10 4 color ff8000 0000ff transparency 50 100 scaling 4",
         "group 2 set_overlay 1 invert 1 position 10 4 color ff8000 0000ff transparency 64 128 scaling 2 bmp "
         "0a0b"},
        // A background below 100 percent is taken, rounded to the device scale.
        {"set ALL overlay on transparency 100 25", "group 2 set_overlay 1 invert 0 position 0 0 color 000000 "
                                                   "000000 transparency 128 32 scaling 0 bmp "},
        {"set ALL overlay on transparency 0 99",
         "group 2 set_overlay 1 invert 0 position 0 0 color 000000 000000 transparency 0 127 scaling 0 bmp "},
        {"set ALL scaler", "group 2 set_scaler 0 0"},
        {"set ALL scaler size 1920 1080", "group 2 set_scaler 1920 1080"},
        {"set ALL secure_av default", "group 2 set_secure_av_default"},
        {"set ALL secure_av 00112233445566778899aabbccddeeff", "group 2 set_secure_av_key (32 bytes)"},
        {"set ALL thumbnail fps 29.97 ssrc 1", "group 2 set_thumbnail 29970000 1 6972"},
        {"set ALL thumbnail udp 5004 ssrc 7 fps 60m", "group 2 set_thumbnail 59940059 7 5004"},
        {"set ALL_RX video fastswitch vic 16", "group 1 set_video 0"},
        {"set 0a1b2c3d4e5f property configuration.device_name Lobby wall",
         "device set_device_name 'Lobby wall'"},
        {"set ALL property configuration.locate_mode true", "group 2 set_locate_mode 0 1"},
        {"set ALL property NODES[uart:1].configuration.baud_rate 9600", "group 2 set_uart_baud_rate 1 9600"},
        {"set ALL property nodes[AUDIO_CFG:2].configuration.sampling_frequency.value 44100",
         "group 2 set_audio_cfg_sampling_frequency 2 0"},
        {"set ALL property nodes[AUDIO_CFG:3].configuration.sampling_frequency.value 768000",
         "group 2 set_audio_cfg_sampling_frequency 3 9"},
        {"set ALL property nodes[AUDIO_CFG:1].configuration.channel_allocation.value 49",
         "group 2 set_audio_cfg_channel_allocation 1 49"},
        {"set ALL property nodes[BUTTON:1].configuration.action.value 0", "group 2 set_button_action 1 0"},
        {"set ALL property nodes[BUTTON:0].configuration.action.value 3", "group 2 set_button_action 0 3"},
        {"set ALL property nodes[ANALOG_AUDIO_INPUT_OUTPUT:0].configuration.direction output",
         "group 2 set_analog_audio_direction 0 3"},
        {"set ALL property nodes[FRAME_BUFFER:0].configuration.frames_per_second 30",
         "group 2 set_frame_buffer_frame_rate 0 30000000"},
        {"set ALL property nodes[NETWORK_PORT:1].configuration.speed auto_5g",
         "group 2 set_network_port_speed 1 4"},
        {"set ALL property nodes[SCALER:0].inputs[main:0].configuration.source.value 1",
         "group 2 set_video_source 1 1"},
        {"set ALL property nodes[UART:3].configuration.parity odd", "group 2 set_uart_parity 3 2"},
        {"set ALL property nodes[USB_ICRON_CHIP_LOCAL:0].configuration.extender_type remote",
         "group 2 set_usb_extender_type 0 1"},
        {"set ALL property nodes[USB_ICRON_CHIP_REMOTE:0].configuration.extender_type local",
         "group 2 set_usb_extender_type 1 1"},
        {"set ALL property nodes[COLOR_GENERATOR:0].configuration.color 12ab34",
         "group 2 set_color_generator_color 0 1223476"},
        {"set ALL property subscriptions[HDMI_AUDIO:0].configuration.mute_msec 5000",
         "group 2 set_mute_msec 0 5000"},
        {"set ALL property streams[HDMI:1].configuration.auto_stop off", "group 2 set_auto_stop 0 0"},
        {"set ALL property nodes[LED:2].configuration.function.value 7", "group 2 set_led_function 2 7"},
    };
    // Property paths ignore case in NODES, uart and similar names. AUDIO_CFG sampling frequency is
    // recorded as a number other than the frequency: 44100 gives 0 and 768000 gives 9. The
    // secure_av key never appears in the recorded line, which shows only a size.
    for (const auto& c : cases)
    {
        g_calls.clear();
        // Same three checks per case as the other operation tests.
        std::string answer = RunApi(c.first);
        ASSERT_EQ(1u, g_calls.size()) << c.first;
        EXPECT_EQ(!Built(g_calls[0]), answer == kNotImplemented) << c.first << ": " << answer;
        EXPECT_EQ(c.second, g_calls[0]) << c.first;
    }
    device_operation_recorder = nullptr;
}

// Malformed set commands. An unknown sub-command answers INVALID_COMMAND; every other case answers
// ILLEGAL_ARGUMENT.
TEST(ApiSet, ArgumentErrors)
{
    KnownTransmitter known;
    // The reason is passed in here, unlike the switching errors, because both INVALID_COMMAND and
    // ILLEGAL_ARGUMENT answers occur below.
    auto error = [](const char* reason, const std::string& message)
    {
        return std::string(
                   "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"") +
               reason + "\",\"message\":\"" + message + "\"}}";
    };
    // Shorthand for the ILLEGAL_ARGUMENT answer used by most cases.
    auto bad = [&](const std::string& message) { return error("ILLEGAL_ARGUMENT", message); };
    const std::string t = "0a1b2c3d4e5f";
    // Property cases share this prefix and, where the module gives them, the shared range and
    // value messages below.
    const std::string prop = "set ALL property ";
    const std::string range = "Argument value is not in range in command 'set property'";
    const std::string value = "Invalid value argument in command 'set property'";
    const std::pair<std::string, std::string> cases[] = {
        {"set ALL multiview x", error("INVALID_COMMAND", "Invalid sub-command name in command 'set'")},
        {"set ALL_RX:HDMI:0 multiview x",
         error("INVALID_COMMAND", "Invalid sub-command name in command 'set'")},
        {"set ALL_RX:HDMI:0 video fastswitch", bad("Invalid target argument in command 'set'")},
        {"set nowhere video fastswitch", bad("Invalid target argument in command 'set'")},
        {"set ALL audio_xpt_in x", bad("Invalid index argument in command AUDIO_XPT_IN")},
        {"set ALL audio_xpt_in 0", bad("'channels' argument is required")},
        {"set ALL audio_xpt_in 0 channels 1:0 channels 1:1", bad("Argument channels specified twice")},
        {"set ALL audio_xpt_in 0 channels 1:0 channel_allocation 50",
         bad("Invalid channel_allocation argument")},
        {"set ALL audio_xpt_out 0 channels 1:0 channel_allocation 1",
         bad("'channel_allocation' argument only applies to input audio crosspoint")},
        {"set ALL audio_xpt_out 0 channels 1:0 x", bad("Argument keyword or end of command expected")},
        {"set ALL_RX edid 00", bad("Command 'set edid' only applies to transmitter devices")},
        {"set ALL edid 0", bad("Invalid EDID data in command 'set edid'")},
        {"set ALL ip mode dhcp", bad("Command 'set ip' only applies to a single device")},
        {"set " + t + " ip", bad("Mode must be specified in command 'set ip'")},
        {"set " + t + " ip mode static", bad("Mode expected in command 'set ip'")},
        {"set " + t + " ip mode dhcp mode dhcp", bad("Argument 'mode' specified twice in command 'set ip'")},
        {"set " + t + " ip mask 1.2.3.4 mask 1.2.3.4",
         bad("Argument 'mask' specified twice in command 'set ip'")},
        {"set " + t + " ip address x", bad("IP address expected in command 'set ip'")},
        {"set " + t + " ip gateway x", bad("Gateway address expected in command 'set ip'")},
        {"set " + t + " ip mode dhcp x", bad("End of command expected")},
        {"set " + t + " ip mode dhcp address 1.2.3.4",
         bad("Argument 'address' not applicable to mode 'DHCP' in command 'set ip'")},
        {"set " + t + " ip mode dhcp gateway 1.2.3.4",
         bad("Argument 'gateway' not applicable to mode 'DHCP' in command 'set ip'")},
        {"set " + t + " ip mode any", bad("Invalid IP mode in command 'set ip'")},
        {"set " + t + " ip mode manual address 10.0.0.1 gateway 10.0.0.2",
         bad("Argument 'mask' required for mode 'MANUAL' in command 'set ip'")},
        {"set " + t + " ip mode manual address 192.168.1.255 mask 255.255.255.0 gateway 192.168.1.1",
         bad("Invalid host IP address (broadcast address) in command 'set ip'")},
        {"set " + t + " ip mode manual address 192.168.1.0 mask 255.255.255.0 gateway 192.168.1.1",
         bad("Invalid host IP address (subnet address) in command 'set ip'")},
        {"set " + t + " ip mode manual address 192.168.1.5 mask 255.255.255.255 gateway 192.168.1.1",
         bad("Invalid subnet mask in command 'set ip'")},
        {"set " + t + " ip mode manual address 192.168.1.5 mask 255.0.255.0 gateway 192.168.1.1",
         bad("Invalid subnet mask in command 'set ip'")},
        {"set " + t + " ip mode manual address 127.0.0.5 mask 255.255.255.0 gateway 192.168.1.1",
         bad("Invalid host IP address (loopback address) in command 'set ip'")},
        {"set " + t + " ip mode manual address 0.1.1.5 mask 255.255.255.0 gateway 192.168.1.1",
         bad("Invalid host IP address (0.x.x.x) in command 'set ip'")},
        {"set " + t + " ip mode manual address 224.1.1.5 mask 255.255.255.0 gateway 192.168.1.1",
         bad("Invalid host IP address (multicast address) in command 'set ip'")},
        {"set " + t + " ip mode manual address 10.1.1.5 mask 255.255.255.0 gateway 127.0.0.1",
         bad("Invalid default gateway IP address (loopback address) in command 'set ip'")},
        {"set " + t + " ip mode manual address 10.1.1.5 mask 255.255.255.0 gateway 255.255.255.255",
         bad("Invalid default gateway IP address (broadcast address) in command 'set ip'")},
        {"set " + t + " ip mode manual address 10.1.1.5 mask 255.255.255.0 gateway 239.0.0.1",
         bad("Invalid default gateway IP address (multicast address) in command 'set ip'")},
        {"set ALL gpio x", bad("Index expected")},
        {"set ALL gpio 3 mode output", bad(":missing arguments")},
        {"set ALL gpio 3", bad(":missing arguments")},
        {"set ALL gpio 3 mode sideways", bad("Mode expected")},
        {"set ALL gpio 3 value x", bad("Set value expected")},
        {"set ALL gpio 3 value 2", bad("Value must be 0 or 1")},
        {"set ALL gpio 3 mode input x", bad("End of command expected")},
        {"set ALL overlay maybe", bad("Keyword on or off expected")},
        {"set ALL overlay on invert",
         bad("Argument keyword invert only allowed when specifying a bitmap file")},
        {"set ALL overlay on transparency 50 150",
         bad("Invalid background transparency argument - must be between 0 and 100")},
        {"set ALL overlay on transparency 101 0",
         bad("Invalid foreground transparency argument - must be between 0 and 100")},
        {"set ALL overlay on transparency x", bad("Invalid foreground transparency argument")},
        {"set ALL overlay off scaling 2", bad("Argument keyword or end of command expected")},
        {"set ALL overlay on scaling 3", bad("Invalid scaling factor argument - must be 1, 2 or 4")},
        {"set ALL overlay on scaling 1 scaling 1", bad("Argument scaling was specified more than once")},
        {"set ALL overlay on position 3 0", bad("Invalid horizontal position argument - must be even")},
        {"set ALL overlay on position 2", bad("Invalid vertical position argument")},
        {"set ALL overlay on color ff0000", bad("Invalid background color argument")},
        {"set ALL overlay on color red", bad("Invalid foreground color argument")},
        {"set ALL overlay on bmp xyz", bad("Invalid bitmap file argument - not an hexadecimal string")},
        {"set ALL scaler size 10", bad("Height expected")},
        {"set ALL scaler size", bad("Width expected")},
        {"set ALL scaler big", bad("End of command expected")},
        {"set ALL_RX secure_av default",
         bad("Destination cannot be all receiver devices in command 'set secure_av'")},
        {"set ALL_TX secure_av 0011",
         bad("Destination cannot be all transmitter devices in command 'set secure_av'")},
        {"set ALL secure_av", bad("Invalid key argument in command 'set secure_av'")},
        {"set ALL thumbnail fps 0.4 ssrc 1", bad("Frame rate must be between 0.5 and 200")},
        {"set ALL thumbnail fps 200.1 ssrc 1", bad("Frame rate must be between 0.5 and 200")},
        {"set ALL thumbnail fps x", bad("Frame rate expected")},
        {"set ALL thumbnail fps 30 fps 30", bad("Argument FPS was specified more than once")},
        {"set ALL thumbnail ssrc x",
         bad("RTP synchronization source identifier (SSRC) port expected - see RFC 3550 sections 3 and 8")},
        {"set ALL thumbnail fps 30 ssrc 1 udp 65536", bad("UDP port must be in range 0 to 65535")},
        {"set ALL thumbnail ssrc 1", bad("Argument FPS must be specified")},
        {"set ALL thumbnail fps 30", bad("Argument SSRC must be specified")},
        {"set ALL thumbnail fps 30 ssrc 1 more", bad("Argument keyword or end of command expected")},
        {"set ALL_TX video fastswitch", bad("Destination must be a receiver device in command 'set video'")},
        {"set ALL_RX video fastswitch vic 16 x", bad("End of command expected")},
        {prop + "configuration.device_name x", bad("This property can only be set for one device at a time")},
        {prop + "configuration.nickname x", bad("Invalid key argument in command 'set property'")},
        {prop + "9nodes x", bad("Invalid key argument in command 'set property'")},
        {prop + "NODES[uart:1].configuration.baud_rate 1200", bad(range)},
        {prop + "nodes[UART:0].configuration.data_bits 9", bad(range)},
        {prop + "nodes[UART:0].configuration.baud_rate x", bad(value)},
        {prop + "nodes[BUTTON:1].configuration.action.value 3", bad("Action not supported for this button")},
        {prop + "nodes[BUTTON:1].configuration.action.value 2", bad(value)},
        {prop + "nodes[BUTTON:0].configuration.action.value 2", bad(value)},
        {prop + "nodes[AUDIO_CFG:2].configuration.sampling_frequency.value 44000", bad(value)},
        {prop + "nodes[AUDIO_CFG:0].configuration.channel_allocation.value 50", bad(value)},
        {prop + "nodes[AUDIO_CFG:0].configuration.number_of_channels.value 9", bad(value)},
        {prop + "streams[HDMI:0].configuration.source.value 2", bad("Invalid property value")},
        {prop + "subscriptions[HDMI_AUDIO:0].configuration.mute_msec 5001", bad(value)},
        {prop + "nodes[FRAME_BUFFER:0].configuration.width 65536", bad(value)},
        {prop + "nodes[COLOR_GENERATOR:0].configuration.color 12ab", bad(value)},
        {prop + "nodes[UART:0].configuration.pins middle", bad(value)},
        {prop + "configuration.locate_mode true x", bad("End of command expected")},
    };
    for (const auto& c : cases)
    {
        // The full answer text must match. No recorder is installed, so operations are not checked
        // here.
        EXPECT_EQ(c.second, RunApi(c.first)) << c.first;
    }
}
