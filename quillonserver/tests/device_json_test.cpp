// Device description JSON: the members of each subset, in order, for records fed with the simulated
// devices' payloads and with hand-made edge cases.
#include "device_fixtures.h"

#include "chipdevice.h"
#include "device_json.h"
#include "written.h"

namespace
{
// A device record fed with a simulated device's hello, about, settings and register answers.
struct SimRecord
{
    // Filled entirely through Apply from the simulated device's own datagrams.
    device_info info{};
    // Loads the named profile text file from the profiles directory. A load failure fails the test
    // with the error text, but the constructor carries on with the profile as loaded.
    SimRecord(const char* i_profile, int i_version = 0)
    {
        chipdevice::Profile profile;
        std::string error;
        EXPECT_TRUE(profile.Load(std::string(CHIPDEVICE_PROFILES_DIR) + "/" + i_profile + ".txt", &error))
            << error;
        chipdevice::ChipDevice sim(profile, kTxId, "10.77.0.41", i_version);
        Bytes hello = sim.HelloPacket();
        // The hello is both the init input and the first applied packet. Applying it activates the
        // record, so the later about, settings and register answers are stored.
        device_info_init(&info, hello.data(), hello.data() + 10);
        Apply(hello);
        Apply(sim.AboutPacket());
        Apply(sim.SettingsPacket(20));
        chipdevice::Datagram ask;
        ask.strPeer = "10.77.0.1";
        // Asks the simulator for each register range with operation 1. Each EDID range spans 256
        // registers (first + 0xFF), and temperature uses its own last address. Only the first
        // reply datagram is applied.
        for (uint32_t first : {REG_EDID0_FIRST, REG_EDID1_FIRST, REG_TEMPERATURE_FIRST})
        {
            uint32_t last = first == REG_TEMPERATURE_FIRST ? REG_TEMPERATURE_LAST : first + 0xFF;
            ask.data = Header(5);
            ask.data.resize(22, 0);
            put_le32(&ask.data[10], 1);
            put_le32(&ask.data[14], first);
            put_le32(&ask.data[18], last);
            Apply(sim.Handle(ask)[0].data);
        }
        // Header-only type-34 request, then a 38-byte type-32 GPIO request with operation 1. Each
        // reply is applied like a received packet.
        ask.data = Header(34);
        Apply(sim.Handle(ask)[0].data);
        ask.data = Header(32);
        ask.data.resize(38, 0);
        put_le32(&ask.data[10], 1);
        Apply(sim.Handle(ask)[0].data);
    }
    ~SimRecord() { device_info_dispose(&info); }
    void Apply(const Bytes& bytes)
    {
        // Uses the simulator's address as the source, which the JSON shows as the network
        // interface IP.
        packet* p = Received(bytes, "10.77.0.41");
        device_info_update_from_packet(&info, p, 0);
        packet_unref(p);
    }
    // Builds the subset as text. "NULL" marks a build that json_device refused, for example
    // because information is missing.
    std::string Json(uint32_t subset)
    {
        json_value* value = json_device(&info, subset);
        std::string text = value != nullptr ? written(value) : "NULL";
        json_unref(value);
        return text;
    }
};

// Writes the value and then releases it, for builders that return a fresh value.
std::string Written(json_value* value)
{
    std::string text = written(value);
    json_unref(value);
    return text;
}
} // namespace

// The list subset has only the ID and the active flag. The hello subset adds identity and the
// network node, whose MAC address comes from the device ID and whose IP address comes from the
// packet source.
TEST(DeviceJson, ListAndHelloSubsets)
{
    SimRecord rx("nt-rx");
    EXPECT_EQ("{\"device_id\":\"0a1b2c3d4e5f\",\"status\":{\"active\":true}}", rx.Json(DEVICE_SUBSET_LIST));
    EXPECT_EQ("{\"device_id\":\"0a1b2c3d4e5f\",\"identity\":{\"firmware_version\":\"3.5.2.4\",\"firmware_"
              "rc\":\"0\","
              "\"is_receiver\":true,\"is_transmitter\":false},\"status\":{\"active\":true},"
              "\"nodes\":[{\"type\":\"NETWORK_INTERFACE\",\"index\":0,\"configuration\":{},\"status\":{\"mac_"
              "address\":"
              "\"0a1b2c3d4e5f\",\"ip\":{\"address\":\"10.77.0.41\"}}}]}",
              rx.Json(DEVICE_SUBSET_HELLO));
}

// The transmitter identity adds the engine, vendor and product IDs, the firmware comment and
// details, and the device name.
TEST(DeviceJson, IdentityOfATransmitter)
{
    SimRecord tx("tol-tx");
    EXPECT_EQ(
        "{\"device_id\":\"0a1b2c3d4e5f\",\"identity\":{\"engine\":\"TOLVERIN\",\"vendor_id\":1193046,"
        "\"product_id\":66,\"firmware_comment\":\"simulated TOLVERIN transmitter\",\"firmware_version\":"
        "\"3.1.0.7\",\"firmware_rc\":\"0\",\"is_receiver\":false,\"is_transmitter\":true,"
        "\"firmware_details\":[{\"type\":\"PRIMARY\",\"details_available\":true,\"firmware_version\":"
        "\"3.1.0.7\",\"firmware_rc\":\"0\"},{\"type\":\"GOLDEN\",\"details_available\":false,"
        "\"firmware_version\":\"0.0.0.0\",\"firmware_rc\":\"0\"}]},\"configuration\":{\"device_name\":"
        "\"TQ79S\"},\"status\":{\"active\":true},"
        "\"nodes\":[{\"type\":\"NETWORK_INTERFACE\",\"index\":0,\"configuration\":{},\"status\":{\"mac_"
        "address\":"
        "\"0a1b2c3d4e5f\",\"ip\":{\"address\":\"10.77.0.41\"}}}]}",
        tx.Json(DEVICE_SUBSET_IDENTITY));
}

TEST(DeviceJson, SettingsOfAnNtReceiver)
{
    SimRecord rx("nt-rx");
    std::string json = rx.Json(DEVICE_SUBSET_SETTINGS);
    // Cuts the JSON at the nodes member and closes the object again, so only the members before
    // the nodes are compared.
    json = json.substr(0, json.find(",\"nodes\":")) + "}"; // the nodes are shown apart
    EXPECT_EQ(
        "{\"device_id\":\"0a1b2c3d4e5f\",\"identity\":{\"engine\":\"QUILLON_NT\",\"vendor_id\":0,\"product_"
        "id\":0,"
        "\"firmware_comment\":\"simulated NT "
        "receiver\",\"firmware_version\":\"3.5.2.4\",\"firmware_rc\":\"0\","
        "\"is_receiver\":true,\"is_transmitter\":false,\"firmware_details\":[{\"type\":\"PRIMARY\","
        "\"details_available\":true,\"firmware_version\":\"3.5.2.4\",\"firmware_rc\":\"0\"},{\"type\":"
        "\"GOLDEN\",\"details_available\":false,\"firmware_version\":\"0.0.0.0\",\"firmware_rc\":\"0\"}]},"
        "\"configuration\":{\"device_name\":\"RQ66\",\"locate_mode\":false,\"secure_av\":\"default\"},"
        "\"status\":{\"active\":true,\"point_to_point\":false,\"boot_status\":\"PRIMARY\","
        "\"update_in_progress\":false,\"error_status\":{\"has_error_code\":false,\"error_code\":0}},"
        "\"streams\":[{\"type\":\"RS232\",\"index\":0,\"configuration\":{\"address\":\"0.0.0.0\","
        "\"dest_index\":0,\"enable\":false,\"auto_stop\":false},\"status\":{\"state\":\"STOPPED\"},"
        "\"source\":{\"ref_class\":\"NODE\",\"ref_type\":\"UART\",\"ref_index\":0}},{\"type\":\"INFRARED\","
        "\"index\":0,\"configuration\":{\"address\":\"0.0.0.0\",\"enable\":false,\"auto_stop\":false},"
        "\"status\":{\"state\":\"STOPPED\"},\"source\":{\"ref_class\":\"NODE\",\"ref_type\":"
        "\"INFRARED_DECODER\",\"ref_index\":0}}],\"subscriptions\":[{\"type\":\"HDMI\",\"index\":0,"
        "\"configuration\":{\"address\":\"0.0.0.0\",\"enable\":false},\"status\":{\"state\":\"STOPPED\"}},"
        "{\"type\":\"HDMI_AUDIO\",\"index\":0,\"configuration\":{\"address\":\"0.0.0.0\",\"enable\":false,"
        "\"mute_msec\":0},\"status\":{\"state\":\"STOPPED\"}},{\"type\":\"AUDIO\",\"index\":0,"
        "\"configuration\":{\"address\":\"0.0.0.0\",\"enable\":false},\"status\":{\"state\":\"STOPPED\"}},"
        "{\"type\":\"RS232\",\"index\":0,\"configuration\":{\"address\":\"0.0.0.0\",\"enable\":true},"
        "\"status\":{\"state\":\"STREAMING\"}},{\"type\":\"INFRARED\",\"index\":0,\"configuration\":"
        "{\"address\":\"0.0.0.0\",\"enable\":true},\"status\":{\"state\":\"STREAMING\"}}]}",
        json);
}

// The NT transmitter's stream 0 state byte in the settings payload is overwritten before the JSON
// is built.
TEST(DeviceJson, VideoStreamsOfAnNtTransmitter)
{
    SimRecord tx("nt-tx");
    tx.info.settings.payload[52 + 14] = STREAM_STATE_BLANK;
    json_value* device = json_device(&tx.info, DEVICE_SUBSET_SETTINGS | DEVICE_SUBSET_CHOICES);
    ASSERT_NE(nullptr, device);
    json_value* stream0 = json_array_get(json_object_get(device, "streams"), 0);
    // No frame rate converter: no "source" in the configuration, but the status-side source.
    EXPECT_EQ("{\"type\":\"HDMI\",\"index\":0,\"configuration\":{\"address\":\"239.0.95.1\",\"enable\":true,"
              "\"auto_stop\":false,\"remove_audio\":false},\"status\":{\"state\":\"STREAMING\"},\"source\":"
              "{\"ref_class\":\"NODE\",\"ref_type\":\"HDMI_DECODER\",\"ref_index\":0}}",
              written(stream0));
    json_unref(device);
}

TEST(DeviceJson, FrameRateConverterSelectorAndChoices)
{
    SimRecord tx("tol-tx");
    // Setting bit 0x01 of stream 0's byte 15 selects the frame rate converter. The configuration
    // source then reads value 1 with both choices listed, and the status-side source names the
    // converter.
    tx.info.settings.payload[52 + 15] |= 0x01;
    json_value* device = json_device(&tx.info, DEVICE_SUBSET_SETTINGS | DEVICE_SUBSET_CHOICES);
    ASSERT_NE(nullptr, device);
    json_value* streams = json_object_get(device, "streams");
    EXPECT_EQ(
        "{\"value\":1,\"choices\":[{\"value\":0,\"description\":\"HDMI video "
        "input\",\"details\":{\"ref_class\":"
        "\"NODE\",\"ref_type\":\"HDMI_DECODER\",\"ref_index\":0}},{\"value\":1,\"description\":\"Frame rate "
        "converter\",\"details\":{\"ref_class\":\"NODE\",\"ref_type\":\"FRAME_RATE_CONVERTER\","
        "\"ref_index\":0}}]}",
        written(json_object_get(json_object_get(json_array_get(streams, 0), "configuration"), "source")));
    EXPECT_EQ("{\"ref_class\":\"NODE\",\"ref_type\":\"FRAME_RATE_CONVERTER\",\"ref_index\":0}",
              written(json_object_get(json_array_get(streams, 0), "source")));
    json_value* stream1 = json_array_get(streams, 1);
    EXPECT_EQ("{\"address\":\"239.0.95.2\",\"enable\":false,\"auto_stop\":false,\"remove_audio\":true}",
              written(json_object_get(stream1, "configuration")));
    EXPECT_EQ("\"THUMBNAIL\"", written(json_object_get(json_array_get(streams, 2), "type")));
    json_unref(device);
}

// A bootloader lacks nothing for the full device subset. Its name is "BOOT:" followed by the
// device ID, and its engine is BOOTLOADER.
TEST(DeviceJson, BootloaderNameAndEngine)
{
    SimRecord boot("bootloader");
    EXPECT_EQ(0u, json_device_whats_missing(&boot.info, DEVICE_SUBSET_DEVICE));
    json_value* device = json_device(&boot.info, DEVICE_SUBSET_IDENTITY);
    ASSERT_NE(nullptr, device);
    EXPECT_EQ("\"BOOT:0a1b2c3d4e5f\"", written(json_get_path(device, "configuration.device_name")));
    EXPECT_EQ("\"BOOTLOADER\"", written(json_get_path(device, "identity.engine")));
    json_unref(device);
}

TEST(DeviceJson, TemperatureRoundsTowardZero)
{
    SimRecord rx("nt-rx");
    // Raw 279706 reads as 0 and each 1024 raw units are one degree, so 278682 (279706 - 1024) is
    // -1. 279705 lies just below zero but truncates to 0 rather than -1.
    for (auto [raw, celsius] : {std::pair<int32_t, const char*>{279706, "0"},
                                {279705, "0"},
                                {278682, "-1"},
                                {279706 + 52 * 1024, "52"}})
    {
        rx.info.temperature = raw;
        json_value* device = json_device(&rx.info, DEVICE_SUBSET_TEMPERATURE);
        EXPECT_EQ(celsius, written(json_get_path(device, "status.temperature"))) << raw;
        json_unref(device);
    }
}

TEST(DeviceJson, MissingInformationGivesNullAndAnErrorLine)
{
    // A hello-only transmitter record, built without the wrapper and disposed by hand.
    Bytes hello = Hello(kTxId, 0x01);
    device_info info;
    device_info_init(&info, hello.data(), hello.data() + 10);
    EXPECT_EQ(INFO_TEMPERATURE, json_device_whats_missing(&info, DEVICE_SUBSET_TEMPERATURE));
    // The device subset needs 0x7F, but a role 0x01 record misses only 0x3F, the same mask
    // WhatsMissingByType gives for that role.
    EXPECT_EQ(0x3Fu, json_device_whats_missing(&info, DEVICE_SUBSET_DEVICE));
    config_stdout_log_level = LOG_LEVEL_ERROR;
    ::testing::internal::CaptureStdout();
    // With information missing, json_device returns null and logs its failed assertion at error
    // level.
    EXPECT_EQ(nullptr, json_device(&info, DEVICE_SUBSET_SETTINGS));
    std::string log = ::testing::internal::GetCapturedStdout();
    config_stdout_log_level = LOG_LEVEL_NONE;
    EXPECT_TRUE(
        HasText(log, " json_device(): ASSERT \"! json_device_whats_missing(devinfo, subset)\" FAILED"))
        << log;
    device_info_dispose(&info);
    // Per-subset needs masks. Hello and choices need nothing, so they can be built from a bare
    // hello.
    EXPECT_EQ(0x23u, json_subset_needs(DEVICE_SUBSET_SETTINGS));
    EXPECT_EQ(0x7Fu, json_subset_needs(DEVICE_SUBSET_DEVICE));
    EXPECT_EQ(0x45u, json_subset_needs(DEVICE_SUBSET_EDID));
    EXPECT_EQ(0u, json_subset_needs(DEVICE_SUBSET_HELLO | DEVICE_SUBSET_CHOICES));
}

TEST(DeviceJson, DataStreamsAndSubscriptionsBeyondTheFixedOnes)
{
    SimRecord rx("nt-rx");
    uint8_t* rs232 = rx.info.settings.payload + 212;
    rs232[0] = 10;
    rs232[3] = 7;
    rs232[6] = 2;
    // Indexes beyond the fixed subscriptions give an empty object rather than failing. Infrared
    // index 0 has content, but index 1 is empty.
    EXPECT_EQ("{}", Written(json_subscription_configuration(&rx.info, STREAM_TYPE_RS232, 5)));
    EXPECT_EQ("{}", Written(json_subscription_status(&rx.info, STREAM_TYPE_RS232, 5)));
    EXPECT_EQ("{\"address\":\"0.0.0.0\",\"enable\":true}",
              Written(json_subscription_configuration(&rx.info, STREAM_TYPE_INFRARED, 0)));
    EXPECT_EQ("{}", Written(json_subscription_configuration(&rx.info, STREAM_TYPE_INFRARED, 1)));
    json_value* device = json_device(&rx.info, DEVICE_SUBSET_SETTINGS);
    EXPECT_EQ("{\"address\":\"10.0.0.7\",\"dest_index\":2,\"enable\":true,\"auto_stop\":false}",
              written(json_get_path(device, "streams[0].configuration")));
    json_unref(device);
}

TEST(DeviceJson, SmallBuilders)
{
    // Hex is zero-padded to eight digits.
    EXPECT_EQ("\"000000ff\"", Written(json_new_hex32(255)));
    // A null EDID writes as an empty string.
    EXPECT_EQ("\"\"", Written(json_new_edid_hex(nullptr)));
    uint8_t edid[256] = {0x00, 0xff};
    // A 256-byte EDID writes as 512 hex digits plus the two quotes, 514 characters in all.
    EXPECT_EQ(514u, Written(json_new_edid_hex(edid)).size());
    // A null record gives a null device_id; error code 10 is named "Out of memory".
    EXPECT_EQ("{\"device_id\":null}", Written(json_device_id_object(nullptr)));
    EXPECT_EQ("{\"device_id\":null,\"reason\":\"Out of memory\",\"message\":\"x\"}",
              Written(json_device_error(nullptr, 10, "x")));
    // An unknown reference class writes a null ref_type whatever type number it holds.
    reference none = {REF_UNKNOWN, 3, 0};
    EXPECT_EQ("{\"ref_class\":\"UNKNOWN\",\"ref_type\":null,\"ref_index\":0}",
              Written(json_reference(&none)));
    reference sub = {REF_SUBSCRIPTION, STREAM_TYPE_MULTI_AUDIO, 2};
    EXPECT_EQ("{\"ref_class\":\"SUBSCRIPTION\",\"ref_type\":\"MULTI_AUDIO\",\"ref_index\":2}",
              Written(json_reference(&sub)));
    video_format format = {1920, 1080, 60, 3, 30, 1};
    EXPECT_EQ("{\"width\":1920,\"height\":1080,\"frames_per_second\":60,\"color_space\":\"YCBCR_420\","
              "\"bits_per_pixel\":30,\"scan_mode\":\"INTERLACED\"}",
              Written(json_video_format(&format)));
    // Enum builders pick names by index from the given table.
    EXPECT_EQ("\"Out of memory\"", Written(json_new_enum(10, device_error_names)));
    EXPECT_EQ("\"COLOR_GENERATOR\"", Written(json_new_enum(34, node_type_names)));
    EXPECT_EQ("\"FIRMWARE_UPDATE_PROGRESS\"", Written(json_new_enum(11, event_type_names)));
}
