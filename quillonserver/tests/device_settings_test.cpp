// Settings payload: the parsed view's counts and blocks per version, change detection between packets,
// the write copy, the header fields and the element lookups.
#include "device_fixtures.h"

namespace
{
// A view over payloads parsed one after another.
struct View
{
    // One settings_view is kept across Parse calls, so the flags of each parse describe the change
    // from the payload parsed before it. The tests read view.payload after Parse has dropped its
    // own packet reference, and settings_view_dispose runs when the View goes out of scope.
    settings_view view{};
    int transceiver = 0;
    // Wraps the payload in a packet of the given type (20 by default), parses it with the current
    // transceiver setting, and returns the flags the parse left in the view.
    uint32_t Parse(const Bytes& payload, int type = 20)
    {
        packet* p = Received(Packet(type, payload));
        settings_view_parse(&view, p, transceiver);
        packet_unref(p);
        return view.flags;
    }
    ~View() { settings_view_dispose(&view); }
};

// A version-8 payload of 296 bytes, followed by one video-timing block holding a single 24-byte
// element. The element starts with the pixel clock, little-endian.
Bytes TimingBlockPayload(uint32_t pixel_clock)
{
    Bytes s = SettingsV78(8, 296, kRxId);
    Bytes timing(24, 0);
    put_le32(timing.data(), pixel_clock);
    AddBlock(s, BLOCK_VIDEO_TIMING, 1, 24, timing);
    return s;
}
} // namespace

TEST(SettingsView, Version7SubscriptionsByLength)
{
    // In version 7 the subscription count follows the length: 463 bytes give 4 subscriptions and
    // 464 give 16. The first parse of a view always reports SETTINGS_FIRST.
    for (auto [length, subscriptions] : {std::pair<size_t, int>{463, 4}, {464, 16}})
    {
        View v;
        EXPECT_EQ(SETTINGS_FIRST, v.Parse(SettingsV78(7, length, kRxId)));
        EXPECT_EQ(subscriptions, v.view.video_subscription_count) << length;
        EXPECT_EQ(1, v.view.uart_count);
        EXPECT_EQ(1, v.view.rs232_count);
        if (length == 464)
        {
            // With 16 subscriptions, subscription 5 sits at payload offset 288 (272 + 16).
            EXPECT_EQ(v.view.payload + 272 + 16, settings_view_video_subscription(&v.view, 5));
        }
    }
}

TEST(SettingsView, Version8TransceiverTakesSubscriptionsFromBlockOne)
{
    View v;
    v.transceiver = 1;
    // The transceiver flag switches subscriptions to the 16-byte elements of the block. Element 0
    // sits at 296 + 4: past the fixed part and the 4-byte block header.
    Bytes s = SettingsV78(8, 296, kTxId);
    AddBlock(s, BLOCK_VIDEO_SUBSCRIPTIONS, 2, 16);
    v.Parse(s);
    EXPECT_EQ(4, v.view.video_stream_count);
    EXPECT_EQ(2, v.view.video_subscription_count);
    EXPECT_EQ(v.view.payload + 52, settings_view_video_stream(&v.view, 0));
    EXPECT_EQ(v.view.payload + 296 + 4, settings_view_video_subscription(&v.view, 0));
    EXPECT_EQ(4, v.view.uart_count);
    EXPECT_EQ(4, v.view.rs232_count);
}

TEST(SettingsView, ChangeFlagsBetweenPackets)
{
    struct Case
    {
        uint32_t first_clock;
        uint32_t second_clock;
        uint32_t flags;
    } cases[] = {
        {148500000, 148501000, 0},
        {148500000, 150000000, SETTINGS_CONTENT_CHANGED},
        {148500000, 148500000, 0},
        {150000000, 148500000, SETTINGS_CONTENT_CHANGED},
    };
    for (const Case& c : cases)
    {
        View v;
        v.Parse(TimingBlockPayload(c.first_clock));
        EXPECT_EQ(c.flags, v.Parse(TimingBlockPayload(c.second_clock))) << c.second_clock;
    }
    View v;
    v.Parse(TimingBlockPayload(148500000));
    // Adding one byte changes the length, and a length change is reported as a structural change.
    Bytes longer = TimingBlockPayload(148500000);
    longer.push_back(0);
    EXPECT_EQ(SETTINGS_STRUCTURE_CHANGED, v.Parse(longer));
    Bytes header_changed = longer;
    // Same length, with a different header byte at offset 18: a content change only.
    header_changed[18] = 4;
    EXPECT_EQ(SETTINGS_CONTENT_CHANGED, v.Parse(header_changed));
    Bytes block_changed = header_changed;
    // Offset 296 is the type byte of the first block header, so a different block type is a
    // structural change.
    block_changed[296] = BLOCK_HDMI_AUDIO_DETAILS;
    EXPECT_EQ(SETTINGS_STRUCTURE_CHANGED, v.Parse(block_changed));
}

TEST(SettingsView, TruncatedBlockEndsTheWalk)
{
    View v;
    Bytes s = SettingsV78(8, 296, kRxId);
    AddBlock(s, BLOCK_MULTICAST, 1, 20);
    AddBlock(s, BLOCK_HDMI_AUDIO_DETAILS, 1, 2);
    size_t third = s.size();
    AddBlock(s, BLOCK_VIDEO_STREAMS, 1, 16);
    // The count byte sits at offset 1 of the block header. 200 elements of 16 bytes would need
    // 3200 bytes, but the padded payload is only 596 bytes.
    s[third + 1] = 200; // claims 200 x 16 bytes
    s.resize(296 + 300, 0);
    // The walk keeps the two complete blocks before the broken one, drops the broken one, and the
    // stream count stays 4, the value seen with no stream block.
    v.Parse(s);
    EXPECT_TRUE(settings_view_has_block(&v.view, BLOCK_MULTICAST));
    EXPECT_TRUE(v.view.multicast_range_present);
    EXPECT_TRUE(settings_view_has_block(&v.view, BLOCK_HDMI_AUDIO_DETAILS));
    EXPECT_FALSE(settings_view_has_block(&v.view, BLOCK_VIDEO_STREAMS));
    EXPECT_EQ(4, v.view.video_stream_count);
}

TEST(SettingsView, SmallElementsCountAsAbsent)
{
    View v;
    Bytes s = SettingsV78(8, 296, kRxId);
    AddBlock(s, BLOCK_THUMBNAIL, 1, 4); // the thumbnail layout needs 15 bytes
    AddBlock(s, BLOCK_STATUS, 0, 16);   // no elements: nothing to read at the end of the payload
    v.Parse(s);
    EXPECT_FALSE(settings_view_has_block(&v.view, BLOCK_THUMBNAIL));
    EXPECT_FALSE(settings_view_has_block(&v.view, BLOCK_STATUS));
    // A status block with no elements sets no status flags.
    EXPECT_FALSE(v.view.status_above_15);
}

TEST(SettingsView, Version9NameIsNotComparedAndFixedFieldsAreAbsent)
{
    View v;
    // A version-9 payload with the same block under two different names parses with flags 0, so
    // the name is left out of the comparison.
    Bytes s = SettingsV9(kTxId, "first");
    AddBlock(s, BLOCK_VIDEO_STREAMS, 1, 16);
    v.Parse(s);
    Bytes renamed = SettingsV9(kTxId, "second");
    AddBlock(renamed, BLOCK_VIDEO_STREAMS, 1, 16);
    EXPECT_EQ(0u, v.Parse(renamed));
    Bytes stream_changed = renamed;
    // 44 + 4 + 14 is byte 14 of the first stream element (a 44-byte fixed part, then the 4-byte
    // block header), and changing it reports content changed.
    stream_changed[44 + 4 + 14] = 3;
    EXPECT_EQ(SETTINGS_CONTENT_CHANGED, v.Parse(stream_changed));

    EXPECT_EQ(0, settings_view_display_mode(&v.view));
    // In version 9 the display-mode and encoder-audio-source setters must leave the payload byte
    // at offset 18 as it was.
    uint8_t ip_byte = v.view.payload[18];
    settings_view_set_display_mode(&v.view, 4);
    settings_view_set_encoder_audio_source(&v.view, 7);
    EXPECT_EQ(ip_byte, v.view.payload[18]);
    EXPECT_EQ(nullptr, settings_view_video_description(&v.view));
    EXPECT_EQ(v.view.payload + 11, settings_view_ip_config(&v.view));
    // The buffer holds 20 characters plus the terminator; names longer than 20 come back cut to
    // 20, as the log test below shows.
    char name[21];
    EXPECT_STREQ("second", settings_view_name_text(&v.view, name));
    EXPECT_EQ(1, v.view.video_stream_count);
}

TEST(SettingsView, ShortVersion8HasNoFixedFields)
{
    View v;
    // A 17-byte version-8 payload is too short for the fixed fields: getters return 0 or null, and
    // the setter neither writes nor grows the length.
    v.Parse(SettingsV78(8, 17, kRxId));
    EXPECT_EQ(0, settings_view_analog_audio_source(&v.view));
    EXPECT_EQ(nullptr, settings_view_device_name(&v.view));
    settings_view_set_display_mode(&v.view, 2);
    EXPECT_EQ(17, v.view.length);
    EXPECT_EQ(1, v.view.uart_count);
}

TEST(SettingsView, CloneForWriteIsTypeNineteenWithTheSameBytes)
{
    View v;
    Bytes s = SettingsV78(8, 296, kRxId);
    AddBlock(s, BLOCK_STATUS, 1, 16);
    v.Parse(s);
    // The clone gets its own packet, type 19 in bytes 8–9 and byte 0 set to 7, with the payload
    // bytes copied unchanged.
    settings_view copy{};
    ASSERT_EQ(1, settings_view_clone_for_write(&copy, &v.view));
    EXPECT_NE(copy.pkt, v.view.pkt);
    EXPECT_EQ(19, le16(copy.pkt->data + 8));
    EXPECT_EQ(7, copy.pkt->data[0]);
    EXPECT_EQ(0, memcmp(copy.payload, v.view.payload, (size_t)v.view.length));
    // Block lookups on the copy resolve inside the copy's own payload.
    EXPECT_EQ(copy.payload + 296 + 4, settings_view_block(&copy, BLOCK_STATUS));
    settings_view_set_status(&copy, 0x8000);
    EXPECT_TRUE(settings_view_test_status(&copy, 0x8000));
    // Setting a status bit on the copy leaves the original unchanged, so the two share no payload
    // memory.
    EXPECT_FALSE(settings_view_test_status(&v.view, 0x8000));
    settings_view_set_factory_reset(&copy);
    // A factory reset writes 1 to payload byte 1 of the copy.
    EXPECT_EQ(1, copy.payload[1]);
    settings_view_release(&copy);
}

TEST(SettingsView, StatusWordAndErrorCode)
{
    View v;
    Bytes s = SettingsV9(kTxId);
    // The status word 0x0009 goes at payload offset 8 and the error code in byte 1; the view reads
    // the code back as 42.
    put_le16(&s[8], 0x0009);
    s[1] = 42;
    v.Parse(s);
    EXPECT_TRUE(settings_view_has_status(&v.view));
    EXPECT_EQ(42, settings_view_error_code(&v.view));
    EXPECT_FALSE(settings_view_port1_active(&v.view));

    View v8;
    Bytes s8 = SettingsV78(8, 296, kTxId);
    // A version-8 status element of 7 bytes is too small, so no status is reported and the error
    // code reads 0.
    AddBlock(s8, BLOCK_STATUS, 1, 7);
    v8.Parse(s8);
    EXPECT_FALSE(settings_view_has_status(&v8.view));
    EXPECT_EQ(0, settings_view_error_code(&v8.view));
}

TEST(SettingsLookup, DataStreamsByHeaderSlotThenKind)
{
    View v;
    // "RQ66" is the device name that appears later in the lookup-failure log.
    Bytes s = SettingsV78(8, 296, kRxId, "RQ66");
    Bytes data(16, 0);
    // The kind byte is the last byte of each 8-byte element: element 0 is infrared and element 1
    // is RS-232.
    data[7] = DATA_KIND_INFRARED;
    data[15] = DATA_KIND_RS232;
    AddBlock(s, BLOCK_DATA, 2, 8, data);
    v.Parse(s);
    // RS-232 index 3 still resolves in the fixed part (offset 252). Index 4 goes to the block's
    // one RS-232 element (296 + 4 + 8), and the count is 5. Infrared index 1 resolves to element
    // 0.
    EXPECT_EQ(v.view.payload + 252, settings_view_rs232_stream(&v.view, 3));
    EXPECT_EQ(v.view.payload + 296 + 4 + 8, settings_view_rs232_stream(&v.view, 4));
    EXPECT_EQ(v.view.payload + 296 + 4, settings_view_infrared_stream(&v.view, 1));
    EXPECT_EQ(5, v.view.rs232_count);

    // Error logging is raised only while stdout is captured, and set back to NONE afterwards so
    // other tests stay silent.
    config_stdout_log_level = LOG_LEVEL_ERROR;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, settings_view_rs232_stream(&v.view, 5));
    std::string log = ::testing::internal::GetCapturedStdout();
    config_stdout_log_level = LOG_LEVEL_NONE;
    EXPECT_TRUE(
        HasText(log, "ERROR: Data block lookup failed type 64 index 1 device name RQ66 (internal error)."))
        << log;
}

TEST(SettingsLookup, MissingDataBlockLogsIndexZero)
{
    View v;
    // The 26-letter name shows that the logged name is cut to 20 characters. With no data block at
    // all, the logged index is 0.
    v.Parse(SettingsV78(8, 296, kRxId, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    config_stdout_log_level = LOG_LEVEL_ERROR;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, settings_view_rs232_stream(&v.view, 4));
    std::string log = ::testing::internal::GetCapturedStdout();
    config_stdout_log_level = LOG_LEVEL_NONE;
    EXPECT_TRUE(HasText(log, "type 64 index 0 device name ABCDEFGHIJKLMNOPQRST (internal error)."));
}

TEST(SettingsLookup, Version9AudioComesFromBlock18)
{
    View v;
    Bytes s = SettingsV9(kTxId);
    Bytes audio(24, 0);
    // The kind is byte 5 of each 12-byte audio element: element 0 is an HDMI stream and element 1
    // an audio stream.
    audio[5] = AUDIO_KIND_HDMI_STREAM;
    audio[12 + 5] = AUDIO_KIND_AUDIO_STREAM;
    audio[12] = 239;
    AddBlock(s, BLOCK_AUDIO, 2, 12, audio);
    v.Parse(s);
    // Audio stream 0 is the second element, found by kind and not by position, at 44 + 4 + 12.
    audio_view a = settings_view_audio(&v.view, AUDIO_KIND_AUDIO_STREAM, 0);
    EXPECT_EQ(AUDIO_FORM_BLOCK, a.form);
    EXPECT_EQ(v.view.payload + 44 + 4 + 12, a.element);
    EXPECT_EQ(1, settings_view_audio_stream_count(&v.view, STREAM_TYPE_AUDIO));
    EXPECT_EQ(0, settings_view_audio_subscription_count(&v.view, STREAM_TYPE_AUDIO));

    View v8;
    v8.Parse(SettingsV78(8, 296, kTxId));
    // Version 8 has no audio block, so the same lookup returns the legacy form at payload offset
    // 116.
    audio_view legacy = settings_view_audio(&v8.view, AUDIO_KIND_AUDIO_STREAM, 0);
    EXPECT_EQ(AUDIO_FORM_LEGACY, legacy.form);
    EXPECT_EQ(v8.view.payload + 116, legacy.element);

    uint8_t block_element[12];
    memset(block_element, 0xAA, sizeof block_element);
    v8.view.payload[116] = 239;
    v8.view.payload[116 + 9] = 3;
    // Copying the legacy element to block form carries bytes 0 and 9. Byte 5 keeps its 0xAA fill,
    // so the copy leaves that byte alone.
    audio_view_copy_to_block(block_element, &legacy);
    EXPECT_EQ(239, block_element[0]);
    EXPECT_EQ(3, block_element[9]);
    EXPECT_EQ(0xAA, block_element[5]);
}

TEST(SettingsLookup, CrosspointChannels)
{
    // Traced from the expectations: the input bytes are followed by a channel byte whose low
    // nibble gives channel 0 and high nibble channel 1, with 0xF reading as -1. 0xF1 gives (1, -1)
    // and 0x3F gives (-1, 3).
    const uint8_t in[12] = {2, 3, 0xF1, 2, 3, 0x3F};
    xpt_pair first = xpt_in_pair(in, 0);
    EXPECT_EQ(2, first.input[0]);
    EXPECT_EQ(1, first.channel[0]);
    EXPECT_EQ(-1, first.channel[1]);
    xpt_pair second = xpt_in_pair(in, 1);
    EXPECT_EQ(-1, second.channel[0]);
    EXPECT_EQ(3, second.input[1]);
    EXPECT_EQ(3, second.channel[1]);
    // In the output form the input is byte 0 and the channel byte is 0x21, which gives channels 1
    // and 2.
    const uint8_t out[2] = {5, 0x21};
    xpt_pair o = xpt_out_pair(out);
    EXPECT_EQ(5, o.input[1]);
    EXPECT_EQ(1, o.channel[0]);
    EXPECT_EQ(2, o.channel[1]);
}

TEST(SettingsLookup, LocalLoopMasks)
{
    EXPECT_EQ(0x04u, settings_view_local_loop_mask(STREAM_TYPE_AUDIO));
    EXPECT_EQ(0x02u, settings_view_local_loop_mask(STREAM_TYPE_HDMI_AUDIO));
    EXPECT_EQ(0x08u, settings_view_local_loop_mask(STREAM_TYPE_I2S_AUDIO));
    // Serial and infrared streams have no local-loop bit, so their mask is 0.
    EXPECT_EQ(0u, settings_view_local_loop_mask(STREAM_TYPE_RS232));
    EXPECT_EQ(0u, settings_view_local_loop_mask(STREAM_TYPE_INFRARED));
}

TEST(SettingsView, PayloadDeviceId)
{
    // The same 20-byte body is tagged with versions 6 to 10. Only versions 7 to 9 yield a device
    // ID, and it equals the six ID bytes written into the body.
    for (uint8_t version : {6, 7, 8, 9, 10})
    {
        Bytes s = SettingsV78(version, 20, kTxId);
        packet* p = Received(Packet(20, s));
        const uint8_t* id = settings_payload_device_id(p);
        EXPECT_EQ(version >= 7 && version <= 9, id != nullptr) << (int)version;
        if (id != nullptr)
        {
            EXPECT_EQ(0, memcmp(id, kTxId, 6));
        }
        packet_unref(p);
    }
}
