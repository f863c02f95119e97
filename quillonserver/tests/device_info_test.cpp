// Device information record: updates from each packet type and their change bits, the about payload,
// availability, and the capability tests as truth tables over role, hardware, features and settings.
#include "device_fixtures.h"

#include "util.h"

namespace
{
// Wraps one device_info built from a hand-made hello. The record starts inactive until a hello is
// applied through Apply or Activate, and it is disposed when the wrapper goes out of scope.
struct Info
{
    device_info info{};
    // The defaults match Hello's defaults: a role 0x01 record with firmware 3.5.2 build 0 and type
    // 0.
    explicit Info(uint8_t role = 0x01, uint8_t type = 0, uint8_t build = 0, uint8_t major = 3,
                  uint8_t minor = 5, uint8_t patch = 2)
    {
        Bytes hello = Hello(kTxId, role, type, build, major, minor, patch);
        // Passes the ten-byte header and the body after it. The body therefore starts with the six
        // ID bytes, followed by role, type and build, which Activate reads back as identity[6],
        // identity[7] and identity[8].
        device_info_init(&info, hello.data(), hello.data() + 10);
    }
    ~Info() { device_info_dispose(&info); }
    // Clears the change bits before the update, so the returned mask reports only what this one
    // packet changed. The record keeps no need for the packet afterwards, since it is released
    // right after the call.
    uint32_t Apply(const Bytes& bytes, const char* from = "127.0.0.5")
    {
        device_info_clear_changes(&info);
        packet* p = Received(bytes, from);
        device_info_update_from_packet(&info, p, 0);
        packet_unref(p);
        return info.changes;
    }
    // Rebuilds a hello that matches the stored identity and version bytes and applies it. On a
    // fresh record this yields INFO_CHANGED_CONNECTED and a liveness of 6, after which packets
    // such as about and settings are stored rather than rejected as inactive.
    void Activate()
    {
        Apply(Hello(kTxId, info.identity[6], info.identity[7], info.identity[8], info.hello_header[2],
                    info.hello_header[3], info.hello_header[4]));
    }
    // Stores the about payload directly, without going through Apply. The Capabilities tests
    // therefore set about on records that were never activated.
    void SetAbout(const Bytes& about) { device_info_store_about(&info, about.data(), (int32_t)about.size()); }
    // Wraps the payload in a type-20 packet and stores it as settings directly. As the
    // Capabilities tests show, this works on records that were never activated.
    void SetSettings(const Bytes& payload)
    {
        packet* p = Received(Packet(20, payload));
        device_info_update_settings(&info, p);
        packet_unref(p);
    }
};

// Builds a type-5 register answer. It holds an operation word of 3 at offset 10, the first and
// last register addresses at 14 and 18, and the device ID at 22, zero-padded to 38 bytes, with the
// register data after that.
Bytes RegisterAnswer(uint32_t first, uint32_t last, const Bytes& data, const uint8_t* id = kTxId)
{
    Bytes b = Header(5);
    b.resize(38, 0);
    put_le32(&b[10], 3);
    put_le32(&b[14], first);
    put_le32(&b[18], last);
    memcpy(&b[22], id, 6);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}
} // namespace

// The first hello on a fresh record reports only CONNECTED and sets liveness to 6. Repeating the
// identical hello reports nothing.
TEST(DeviceInfo, HelloChangeBits)
{
    Info d;
    Bytes hello = Hello(kTxId, 0x01);
    EXPECT_EQ(INFO_CHANGED_CONNECTED, d.Apply(hello));
    EXPECT_EQ(6, d.info.liveness);
    EXPECT_EQ(0u, d.Apply(hello));
    // Each case flips bit 0x40 of one hello byte. Body bytes 9, 12 and 15 (past role, type and
    // build) and header byte 6 change nothing. Body byte 10, the role byte (body 6), the build
    // byte (body 8) and the major version (header byte 2) each report DESCRIPTION.
    struct Case
    {
        size_t offset;
        uint32_t changes;
    } cases[] = {{10 + 9, 0},
                 {10 + 12, 0},
                 {10 + 15, 0},
                 {10 + 10, INFO_CHANGED_DESCRIPTION},
                 {10 + 6, INFO_CHANGED_DESCRIPTION},
                 {10 + 8, INFO_CHANGED_DESCRIPTION},
                 {2, INFO_CHANGED_DESCRIPTION},
                 {6, 0}};
    for (const Case& c : cases)
    {
        Bytes changed = hello;
        changed[c.offset] ^= 0x40;
        // Reapplying the original hello before each case puts the stored hello back to the same
        // baseline, so each flipped byte is compared only against the unmodified datagram.
        d.Apply(hello);
        EXPECT_EQ(c.changes, d.Apply(changed)) << c.offset;
    }
}

// A settings packet for a record that never saw a hello reports only INACTIVE. No settings are
// kept and liveness stays 0.
TEST(DeviceInfo, PacketsWhileInactiveStoreNothing)
{
    Info d;
    EXPECT_EQ(INFO_CHANGED_INACTIVE, d.Apply(Packet(20, SettingsV78(8, 296, kTxId))));
    EXPECT_FALSE(device_info_has_settings(&d.info));
    EXPECT_EQ(0, d.info.liveness);
}

// A 100-byte about payload is stored zero-padded to 258 bytes. The security chip ID reads as 255
// instead of the zero that padding would give at byte 119.
TEST(DeviceInfo, ShortAboutForcesSecurityChip255)
{
    Info d;
    d.Activate();
    Bytes about(100, 0x11);
    EXPECT_EQ(INFO_CHANGED_FIRST_ABOUT | INFO_CHANGED_INFORMATION, d.Apply(Packet(17, about)));
    EXPECT_EQ(255, device_info_security_chip_id(&d.info));
    EXPECT_EQ(0x11, d.info.about[99]);
    for (int i = 100; i < 258; i++)
    {
        if (i != 119)
        {
            ASSERT_EQ(0, d.info.about[i]) << i;
        }
    }
    // USB chip MAC bytes change: a settings change only while settings are stored.
    Bytes changed = about;
    // The 258-byte copy with byte 119 set to 255 is then altered step by step. Byte 108 only
    // reports INFORMATION while no settings are stored. Byte 109 reports SETTINGS once settings
    // exist, and byte 50 reports DESCRIPTION.
    changed.resize(258, 0);
    changed[119] = 255;
    EXPECT_EQ(INFO_CHANGED_INFORMATION, d.Apply(Packet(17, changed)));
    changed[108] = 1;
    EXPECT_EQ(INFO_CHANGED_INFORMATION, d.Apply(Packet(17, changed)));
    d.SetSettings(SettingsV78(8, 296, kTxId));
    changed[109] = 1;
    EXPECT_EQ(INFO_CHANGED_SETTINGS | INFO_CHANGED_INFORMATION, d.Apply(Packet(17, changed)));
    changed[50] = 1;
    EXPECT_EQ(INFO_CHANGED_DESCRIPTION | INFO_CHANGED_INFORMATION, d.Apply(Packet(17, changed)));
}

// A temperature answer carrying 0xA5A shifted up 12 bits is stored as 0xA5A * 126. This converts
// to 52 degrees and marks INFO_TEMPERATURE available.
TEST(DeviceInfo, RegisterAnswers)
{
    Info d;
    d.Activate();
    Bytes word(4, 0);
    put_le32(word.data(), 0xA5Au << 12);
    EXPECT_EQ(INFO_CHANGED_INFORMATION,
              d.Apply(RegisterAnswer(REG_TEMPERATURE_FIRST, REG_TEMPERATURE_LAST, word)));
    EXPECT_EQ(0xA5A * 126, d.info.temperature);
    EXPECT_EQ(52, temperature_from_raw(d.info.temperature));
    EXPECT_TRUE(device_info_available(&d.info) & INFO_TEMPERATURE);

    Bytes edid(256, 0x5A);
    // A full 256-byte answer for the EDID1 range makes EDID1 available while EDID0 stays
    // unavailable.
    EXPECT_EQ(INFO_CHANGED_INFORMATION, d.Apply(RegisterAnswer(REG_EDID1_FIRST, REG_EDID1_LAST, edid)));
    EXPECT_EQ(INFO_EDID1, device_info_available(&d.info) & (INFO_EDID0 | INFO_EDID1));
    // Data shorter than the range, another last address, another operation: nothing stored.
    EXPECT_EQ(0u, d.Apply(RegisterAnswer(REG_EDID0_FIRST, REG_EDID0_LAST, Bytes(255, 1))));
    EXPECT_EQ(0u, d.Apply(RegisterAnswer(REG_EDID0_FIRST, REG_EDID0_FIRST + 3, Bytes(4, 1))));
    Bytes read = RegisterAnswer(REG_EDID0_FIRST, REG_EDID0_LAST, edid);
    put_le32(&read[10], 1);
    EXPECT_EQ(0u, d.Apply(read));
    EXPECT_FALSE(device_info_available(&d.info) & INFO_EDID0);
    // Liveness is still 6 after all the register answers, accepted or rejected.
    EXPECT_EQ(6, d.info.liveness);
}

TEST(DeviceInfo, GpioEchoAndAvailability)
{
    // Role 0x07 record used for the GPIO and API address availability checks.
    Info d(0x07);
    d.Activate();
    // A type-32 GPIO packet with operation 3 whose words sit on a four-byte stride. The word at 38
    // lands in gpio[0], and the word at 50 (38 + 12) lands in gpio[3].
    Bytes gpio = Header(32);
    gpio.resize(54, 0);
    put_le32(&gpio[10], 3);
    put_le32(&gpio[38], 0xF);
    put_le32(&gpio[50], 0x5);
    EXPECT_EQ(INFO_CHANGED_INFORMATION, d.Apply(gpio));
    EXPECT_EQ(0xFu, d.info.gpio[0]);
    EXPECT_EQ(0x5u, d.info.gpio[3]);
    // A type-35 echo carrying an IPv4 address at offset 10. It is copied in network byte order, so
    // it is compared against Ip() without conversion.
    Bytes echo = Header(35);
    echo.resize(14, 0);
    uint32_t address = Ip("10.77.0.1");
    memcpy(&echo[10], &address, 4);
    d.Apply(echo);
    EXPECT_EQ(address, d.info.api_address);
    EXPECT_EQ(INFO_GPIO | INFO_API_ADDRESS, device_info_available(&d.info));
    // A transceiver can provide all seven kinds; GPIO and the API address drop out once the about
    // payload lacks their features.
    EXPECT_EQ(0x7Fu & ~(INFO_GPIO | INFO_API_ADDRESS), device_info_whats_missing(&d.info, 0x7F));
    d.SetAbout(About({}, 0));
    EXPECT_EQ(INFO_SETTINGS | INFO_EDID0 | INFO_TEMPERATURE | INFO_EDID1,
              device_info_whats_missing(&d.info, 0x7F));
    // Clearing drops every available kind and the active state together.
    device_info_clear(&d.info);
    EXPECT_EQ(0u, device_info_available(&d.info));
    EXPECT_FALSE(device_info_is_active(&d.info));
}

// Each case gives the missing mask of a fresh hello-only record for a role and type, asked with
// the full 0x7F mask. Role 0x05 (a transceiver) needs all seven kinds, while type 5 needs none.
// The masks show that what is missing is limited to what the device kind can provide.
TEST(DeviceInfo, WhatsMissingByType)
{
    struct Case
    {
        uint8_t role;
        uint8_t type;
        uint32_t missing;
    } cases[] = {{0x01, 0, 0x3F}, {0x02, 0, 0x3F}, {0x05, 0, 0x7F}, {0x08, 0, 0x02},
                 {0x00, 2, 0x03}, {0x00, 1, 0x23}, {0x00, 5, 0x00}};
    for (const Case& c : cases)
    {
        Info d(c.role, c.type);
        EXPECT_EQ(c.missing, device_info_whats_missing(&d.info, 0x7F)) << (int)c.role << "/" << (int)c.type;
    }
}

// After activation liveness is 6. Five ticks report nothing, the sixth reports DISCONNECTED once,
// and a seventh tick reports nothing further.
TEST(DeviceInfo, LivenessTicks)
{
    Info d;
    d.Activate();
    for (int tick = 1; tick <= 5; tick++)
    {
        device_info_clear_changes(&d.info);
        device_info_liveness_tick(&d.info);
        EXPECT_EQ(0u, d.info.changes) << tick;
    }
    device_info_clear_changes(&d.info);
    device_info_liveness_tick(&d.info);
    EXPECT_EQ(INFO_CHANGED_DISCONNECTED, d.info.changes);
    device_info_clear_changes(&d.info);
    device_info_liveness_tick(&d.info);
    EXPECT_EQ(0u, d.info.changes);
}

// Without an about payload, the vendor and FPGA ID getters return 0 and each logs a debug line
// naming itself.
TEST(DeviceInfo, AboutIdsNeedTheAboutPayload)
{
    Info d;
    config_stdout_log_level = LOG_LEVEL_DEBUG;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(0u, device_info_vendor_id(&d.info));
    EXPECT_EQ(0u, device_info_fpga_id(&d.info));
    std::string log = ::testing::internal::GetCapturedStdout();
    config_stdout_log_level = LOG_LEVEL_NONE;
    EXPECT_TRUE(HasText(log,
                        "DEBUG: Calling device_info_vendor_id on a device for which we do not yet have about "
                        "packet information."));
    EXPECT_TRUE(HasText(log, "Calling device_info_fpga_id on"));
    // Sets the about fields read by the getters. The vendor ID is at 120 and the product ID at
    // 124; a value of 0x1000000 there reads back as 0. The board ID is at 104 and the FPGA ID at
    // 106. The text at 208 is longer than the 40-byte field.
    Bytes about = About({}, 0);
    put_le32(&about[120], 0x123456);
    put_le32(&about[124], 0x1000000);
    about[104] = 3;
    about[105] = 255;
    about[106] = 9;
    memset(&about[208], 'c', 50); // no terminator inside the 40 bytes
    d.SetAbout(about);
    EXPECT_EQ(0x123456u, device_info_vendor_id(&d.info));
    EXPECT_EQ(0u, device_info_product_id(&d.info));
    EXPECT_EQ(3u, device_info_board_id(&d.info));
    EXPECT_EQ(9u, device_info_fpga_id(&d.info));
    // 41 bytes: the 40-character cap plus a terminator, so the returned text is cut at 40
    // characters.
    char text[41];
    EXPECT_EQ(std::string(40, 'c'), device_info_about_text(&d.info, 208, text));
    // Twelve lowercase hex digits of the six ID bytes plus a terminator.
    char id[13];
    EXPECT_STREQ("0a1b2c3d4e5f", device_info_device_id_text(&d.info, id));
}

// Role and type truth table. Roles 0x04 and 0x05 count as transmitter, receiver and transceiver at
// once. Roles 0x00 and 0x02 are receivers, and 0x09 is a bootloader. With role 0x01, type 2 makes
// a bootloader, type 1 an audio bridge, and type 3 matches no predicate.
TEST(DeviceInfo, RolePredicates)
{
    struct Case
    {
        uint8_t role, type;
        int tx, rx, trx, boot, bridge;
    } cases[] = {
        {0x01, 0, 1, 0, 0, 0, 0}, {0x00, 0, 0, 1, 0, 0, 0}, {0x02, 0, 0, 1, 0, 0, 0},
        {0x05, 0, 1, 1, 1, 0, 0}, {0x04, 0, 1, 1, 1, 0, 0}, {0x09, 0, 0, 0, 0, 1, 0},
        {0x01, 2, 0, 0, 0, 1, 0}, {0x01, 1, 0, 0, 0, 0, 1}, {0x01, 3, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        Info d(c.role, c.type);
        EXPECT_EQ(c.tx, !!device_info_is_transmitter(&d.info)) << (int)c.role << "/" << (int)c.type;
        EXPECT_EQ(c.rx, !!device_info_is_receiver(&d.info)) << (int)c.role << "/" << (int)c.type;
        EXPECT_EQ(c.trx, !!device_info_is_transceiver(&d.info)) << (int)c.role << "/" << (int)c.type;
        EXPECT_EQ(c.boot, !!device_info_is_bootloader(&d.info)) << (int)c.role << "/" << (int)c.type;
        EXPECT_EQ(c.bridge, !!device_info_is_audio_bridge(&d.info)) << (int)c.role << "/" << (int)c.type;
    }
}

// Mute time by build and version. On 3.5.2, builds 3 and 4 give 1900 ms and build 2 gives 550 ms.
// Build 5, or patch 3 instead of 2, gives 0.
TEST(DeviceInfo, MuteTimeByFirmware)
{
    struct Case
    {
        uint8_t build, major, minor, patch;
        uint32_t msec;
    } cases[] = {{4, 3, 5, 2, 1900}, {3, 3, 5, 2, 1900}, {2, 3, 5, 2, 550}, {5, 3, 5, 2, 0}, {4, 3, 5, 3, 0}};
    for (const Case& c : cases)
    {
        Info d(0x03, 0, c.build, c.major, c.minor, c.patch);
        EXPECT_EQ(c.msec, device_info_mute_msec(&d.info)) << (int)c.build;
    }
    // A status block whose word at offset 12 is 777 overrides the firmware-based 1900 ms for build
    // 4.
    Info d(0x03, 0, 4);
    Bytes s = SettingsV78(8, 296, kTxId);
    Bytes status(16, 0);
    put_le32(&status[12], 777);
    AddBlock(s, BLOCK_STATUS, 1, 16, status);
    d.SetSettings(s);
    EXPECT_EQ(777u, device_info_mute_msec(&d.info));
}

// After copying with INFO_ABOUT, the destination has settings but not about, and takes the
// source's liveness of 6.
TEST(DeviceInfo, CopySelectedAndSnapshot)
{
    Info src(0x02);
    src.Activate();
    src.SetSettings(SettingsV78(8, 296, kRxId));
    src.SetAbout(About({39}, 0x1));
    Info dst(0x02);
    device_info_copy_selected(&dst.info, &src.info, INFO_ABOUT);
    EXPECT_EQ(INFO_SETTINGS, device_info_available(&dst.info));
    EXPECT_EQ(6, dst.info.liveness);
    device_info snap;
    device_info_snapshot(&snap, &src.info);
    EXPECT_EQ(snap.settings.pkt, src.info.settings.pkt);
    // The snapshot shares the same settings packet rather than a new one, so its reference count
    // rises to three.
    EXPECT_EQ(3, snap.settings.pkt->header.ref_count); // the source, its copy in dst and the snapshot
    device_info_dispose(&snap);
}

// Defaults when no about payload is stored. These are a 512-byte infrared limit, register packet
// type 5, 64k erase support, the NT engine, tier 0, only port 0 active and four LEDs. The
// fallbacks go through has_firmware_features, which logs its debug line.
TEST(Capabilities, DefaultsWithoutAbout)
{
    Info d(0x01);
    config_stdout_log_level = LOG_LEVEL_DEBUG;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(512, device_info_infrared_data_length_max(&d.info));
    std::string log = ::testing::internal::GetCapturedStdout();
    config_stdout_log_level = LOG_LEVEL_NONE;
    EXPECT_TRUE(HasText(log,
                        "Calling has_firmware_features on a device for which we do not yet have about packet "
                        "information."));
    EXPECT_EQ(5, device_info_register_packet_type(&d.info));
    EXPECT_TRUE(device_info_supports_64k_erase(&d.info));
    EXPECT_TRUE(device_info_is_nt_engine(&d.info));
    EXPECT_EQ(ENGINE_QUILLON_NT, device_info_engine(&d.info));
    EXPECT_EQ(0, device_info_feature_tier(&d.info));
    EXPECT_TRUE(device_info_network_port_active(&d.info, 0));
    EXPECT_FALSE(device_info_network_port_active(&d.info, 1));
    EXPECT_EQ(4, device_info_led_count(&d.info));
}

// Hardware bits 0 and 39 with features 0x2 and 0x8 give the Tolverin engine with one LED and tier
// 0. Such a device has two video streams and a usable scaler, and a compressor without a
// decompressor.
TEST(Capabilities, TolverinTransmitter)
{
    Info d(0x01);
    d.SetSettings(SettingsV78(8, 296, kTxId));
    d.SetAbout(About({0, 39}, 0x2 | 0x8));
    EXPECT_EQ(ENGINE_TOLVERIN, device_info_engine(&d.info));
    EXPECT_EQ(1, device_info_led_count(&d.info));
    EXPECT_EQ(0, device_info_feature_tier(&d.info));
    EXPECT_EQ(2, device_info_video_stream_count(&d.info));
    EXPECT_TRUE(device_info_has_scaler(&d.info));
    EXPECT_TRUE(device_info_scaler_usable(&d.info));
    EXPECT_TRUE(device_info_has_video_compressor(&d.info));
    EXPECT_FALSE(device_info_has_video_decompressor(&d.info));
    // Without feature 0x8 one stream.
    d.SetAbout(About({0, 39}, 0x2));
    EXPECT_EQ(1, device_info_video_stream_count(&d.info));
}

// A bootloader role with every feature bit and the hardware bits set still answers
// has_firmware_features only for an empty mask. It has no GPIO, boot status 3, no LEDs and no 64k
// erase.
TEST(Capabilities, BootloaderAnswersOnlyTheEmptyFeatureTest)
{
    Info d(0x09);
    d.SetAbout(About({0, 39, 96}, 0xFFFFFFFF));
    EXPECT_TRUE(has_firmware_features(&d.info, 0));
    EXPECT_FALSE(has_firmware_features(&d.info, 0x1));
    EXPECT_FALSE(device_info_has_gpio(&d.info));
    EXPECT_EQ(ENGINE_BOOTLOADER, device_info_engine(&d.info));
    EXPECT_EQ(3, device_info_boot_status(&d.info));
    EXPECT_EQ(0, device_info_led_count(&d.info));
    EXPECT_FALSE(device_info_supports_64k_erase(&d.info));
}

// Tier table over features, hardware bits, chip ID and role. For a receiver with bit 39 and no
// features, chip 0 gives tier 2 while chips 1 and 255 give 0. Chip 2 with feature 0x2 gives 2 with
// no hardware bits, but 1 with bit 3. A chip 3 transmitter gives 2 bare, 1 with feature 0x2, and 0
// once bits 6 and 39 are both set.
TEST(Capabilities, SecurityChipTiers)
{
    struct Case
    {
        uint32_t features;
        std::initializer_list<int> hardware;
        uint8_t chip;
        uint8_t role;
        int tier;
    } cases[] = {
        {0x0, {39}, 0, 0x00, 2},   {0x0, {39}, 1, 0x00, 0},    {0x2, {39}, 1, 0x00, 0},
        {0x2, {}, 1, 0x00, 1},     {0x2, {3}, 2, 0x00, 1},     {0x2, {}, 2, 0x00, 2},
        {0x0, {2}, 3, 0x01, 0},    {0x0, {}, 3, 0x01, 2},      {0x2, {}, 3, 0x01, 1},
        {0x2, {0, 6}, 3, 0x01, 1}, {0x2, {6, 39}, 3, 0x01, 0}, {0x2, {6}, 3, 0x01, 1},
        {0x2, {39}, 255, 0x00, 0},
    };
    for (const Case& c : cases)
    {
        Info d(c.role);
        d.SetAbout(About(c.hardware, c.features, c.chip));
        EXPECT_EQ(c.tier, device_info_feature_tier(&d.info))
            << "chip " << (int)c.chip << " features " << c.features;
    }
    // Chip 0: a receiver with the video pipeline still gets no frame buffer and one subscription.
    Info d(0x00);
    d.SetSettings(SettingsV78(8, 296, kRxId));
    d.SetAbout(About({39}, 0x0, 0));
    EXPECT_FALSE(device_info_has_frame_buffer(&d.info));
    EXPECT_FALSE(device_info_has_frame_rate_converter(&d.info));
    EXPECT_EQ(1, device_info_video_subscription_count(&d.info));
    // Changing only the chip ID to 1 brings the frame buffer and four subscriptions.
    d.SetAbout(About({39}, 0x0, 1));
    EXPECT_TRUE(device_info_has_frame_buffer(&d.info));
    EXPECT_EQ(4, device_info_video_subscription_count(&d.info));
}

// Each predicate must be false with no feature bits and true with only its own bit set. This pins
// exactly one feature bit per test.
TEST(Capabilities, FeatureBitTests)
{
    struct Case
    {
        int (*test)(const device_info*);
        uint32_t feature;
    } cases[] = {
        {device_info_has_gpio, 0x1000},
        {device_info_has_cec, 0x20000},
        {device_info_reports_api_address, 0x8000},
        {device_info_supports_frame_buffer_delay, 0x100},
        {device_info_i2s_stream_restricted, 0x80},
        {device_info_supports_extended_multicast_range, 0x20},
        {device_info_supports_any_multicast_address, 0x800},
        {device_info_supports_genlock_hdmi_audio, 0x1},
    };
    for (const Case& c : cases)
    {
        Info d(0x01);
        d.SetAbout(About({}, 0));
        EXPECT_FALSE(c.test(&d.info)) << c.feature;
        d.SetAbout(About({}, c.feature));
        EXPECT_TRUE(c.test(&d.info)) << c.feature;
    }
    Info d(0x01);
    // Together these two feature bits raise the infrared limit from 512 to 1032 and the register
    // packet type from 5 to 6.
    d.SetAbout(About({}, 0x10000 | 0x800000));
    EXPECT_EQ(1032, device_info_infrared_data_length_max(&d.info));
    EXPECT_EQ(6, device_info_register_packet_type(&d.info));
}

// Six hardware bits, the CEC and genlock feature bits, and one CEC1 settings block yield four
// UARTs, one infrared decoder and one encoder, and two CEC ports. They also give one audio stream,
// one HDMI audio stream and button 0 only.
TEST(Capabilities, HardwareCountsAndNodes)
{
    Info tx(0x01);
    Bytes s = SettingsV78(8, 296, kTxId);
    AddBlock(s, BLOCK_CEC1, 1, 4);
    tx.SetSettings(s);
    tx.SetAbout(About({96, 97, 98, 101, 65, 103}, 0x20000 | 0x1));
    EXPECT_EQ(4, device_info_uart_count(&tx.info));
    EXPECT_EQ(1, device_info_infrared_decoder_count(&tx.info));
    EXPECT_EQ(1, device_info_infrared_encoder_count(&tx.info));
    EXPECT_EQ(2, device_info_cec_count(&tx.info));
    EXPECT_EQ(1, device_info_audio_stream_count(&tx.info));
    EXPECT_EQ(1, device_info_hdmi_audio_stream_count(&tx.info));
    EXPECT_TRUE(device_info_has_button(&tx.info, 0));
    EXPECT_FALSE(device_info_has_button(&tx.info, 1));
    EXPECT_FALSE(device_info_button_supports_send_edid(&tx.info, 0));
    // With only bits 96 and 97 and no features, the counts fall to one UART and no CEC.
    tx.SetAbout(About({96, 97}, 0));
    EXPECT_EQ(1, device_info_uart_count(&tx.info));
    EXPECT_EQ(0, device_info_cec_count(&tx.info));
}

// Analog audio direction depends on role, firmware minor, features and the source byte at settings
// offset 17. On a 3.1 transmitter with 0x2, source 9 gives 1 while 3 and 0 give 0. On 3.0, source
// 2 gives 1. Without 0x2 on 3.5, source 7 gives 1.
TEST(Capabilities, AnalogAudioDirection)
{
    struct Case
    {
        uint8_t role, major, minor;
        uint32_t features;
        uint8_t source;
        int direction;
    } cases[] = {
        {0x01, 3, 1, 0x2, 3, 0}, {0x01, 3, 1, 0x2, 9, 1}, {0x01, 3, 1, 0x2, 0, 0},  {0x01, 3, 0, 0x2, 2, 1},
        {0x01, 3, 0, 0x2, 3, 0}, {0x01, 3, 5, 0x0, 7, 1}, {0x05, 3, 1, 0x2, 12, 1}, {0x05, 3, 1, 0x2, 10, 0},
    };
    for (const Case& c : cases)
    {
        Info d(c.role, 0, 0, c.major, c.minor, 0);
        Bytes s = SettingsV78(8, 296, kTxId);
        s[17] = c.source;
        d.SetSettings(s);
        // Hardware bit 101 and feature 0x1 are present in every case, so only the case's own
        // features vary.
        d.SetAbout(About({101}, c.features | 0x1));
        EXPECT_EQ(c.direction, device_info_analog_audio_direction(&d.info))
            << (int)c.role << " " << (int)c.major << "." << (int)c.minor << " source " << (int)c.source;
    }
}

TEST(Capabilities, AudioSourceValidityAndEffectiveSource)
{
    // With bit 101 and feature 0x1, sources 2 and 3 are valid and 8 is not. An invalid analog
    // source falls back to 2, the HDMI encoder maps 7 to 2 but keeps 6, and the analog output maps
    // 42 to 3.
    Info rx(0x00);
    rx.SetAbout(About({101}, 0x1));
    EXPECT_TRUE(device_info_analog_audio_io_source_valid(&rx.info, 2));
    EXPECT_TRUE(device_info_analog_audio_io_source_valid(&rx.info, 3));
    EXPECT_FALSE(device_info_analog_audio_io_source_valid(&rx.info, 8));
    EXPECT_EQ(2, device_info_analog_audio_io_effective_source(&rx.info, 8));
    EXPECT_EQ(2, device_info_hdmi_encoder_effective_audio_source(&rx.info, 7));
    EXPECT_EQ(6, device_info_hdmi_encoder_effective_audio_source(&rx.info, 6));
    EXPECT_EQ(3, device_info_analog_audio_output_effective_source(&rx.info, 42));
    // Without hardware bits or features, the fallbacks become 0.
    Info plain(0x00);
    plain.SetAbout(About({}, 0));
    EXPECT_EQ(0, device_info_analog_audio_io_effective_source(&plain.info, 8));
    EXPECT_EQ(0, device_info_i2s_output_effective_source(&plain.info, 3));

    // Null source: analog input/output without downmix.
    Info io(0x00);
    io.SetAbout(About({101}, 0x1));
    EXPECT_TRUE(device_info_has_analog_audio_input_output(&io.info));
    EXPECT_TRUE(device_info_has_null_source(&io.info));
    // Bit 105 with feature 0x400 gives a null source on an NT transmitter. Adding analog bit 101
    // removes it.
    Info nt_tx(0x01);
    nt_tx.SetAbout(About({105}, 0x400));
    EXPECT_TRUE(device_info_has_null_source(&nt_tx.info));
    nt_tx.SetAbout(About({105, 101}, 0x400));
    EXPECT_FALSE(device_info_has_null_source(&nt_tx.info));
}

// Version 9 settings keep a status word at offset 8, which decides which network port counts as
// active.
TEST(Capabilities, NetworkPortActive)
{
    Info d(0x01);
    Bytes s = SettingsV9(kTxId);
    d.SetSettings(s);
    d.SetAbout(About({0, 3}, 0x2 | 0x100000));
    EXPECT_FALSE(device_info_network_port_active(&d.info, 0)); // status bit 0x0008 clear: port 1
    EXPECT_TRUE(device_info_network_port_active(&d.info, 1));
    // Setting status bit 0x0008 makes port 0 active. Adding hardware bit 21, or dropping bit 0,
    // does not turn off the port checked after it.
    put_le16(&s[8], 0x0008);
    d.SetSettings(s);
    EXPECT_TRUE(device_info_network_port_active(&d.info, 0));
    d.SetAbout(About({0, 3, 21}, 0x2 | 0x100000));
    EXPECT_TRUE(device_info_network_port_active(&d.info, 0));
    d.SetAbout(About({3}, 0x2 | 0x100000));
    EXPECT_TRUE(device_info_network_port_active(&d.info, 1));
}

// Four bits of the version 9 status word give locate mode, update in progress, boot status 2 and
// remove audio. Feature 0x200000 reports remove-audio support, and auto stop stays false.
TEST(Capabilities, StatusFromSettings)
{
    Info d(0x01);
    Bytes s = SettingsV9(kTxId);
    put_le16(&s[8], 0x8000 | 0x0004 | 0x0002 | 0x0400);
    d.SetSettings(s);
    d.SetAbout(About({}, 0x200000));
    EXPECT_TRUE(device_info_locate_mode(&d.info));
    EXPECT_TRUE(device_info_update_in_progress(&d.info));
    EXPECT_EQ(2, device_info_boot_status(&d.info));
    EXPECT_TRUE(device_info_remove_audio(&d.info));
    EXPECT_TRUE(device_info_supports_remove_audio(&d.info));
    EXPECT_FALSE(device_info_auto_stop(&d.info));
    // A record without settings gives boot status 0 and is not point-to-point.
    Info none(0x01);
    EXPECT_EQ(0, device_info_boot_status(&none.info));
    EXPECT_FALSE(device_info_is_point_to_point(&none.info));
}
