// Stream and switching edits without the request engine: the transmitter's stream items and settings
// edit (start, stop, scaler, thumbnail), the channel display codes, and the receiver settings edit of
// joins, leaves and video modes on simulated devices' payloads.
#include "device_fixtures.h"

#include "av_requests.h"
#include "chipdevice.h"
#include "multicast.h"
#include "settings_write.h"
#include "video_mode.h"

#include <algorithm>

namespace
{
// A device record fed with a simulated device's hello, about and settings.
struct SimDevice
{
    // The record that the simulated hello, about and settings packets fill in; the destructor
    // disposes of it.
    device_info info{};
    // Loads the named profile from CHIPDEVICE_PROFILES_DIR, then applies each extra line on top of
    // it, so a single line such as "settings_version = 9" overrides the profile value before the
    // packets are built.
    SimDevice(const char* i_profile, const uint8_t* i_id, const std::vector<std::string>& i_extra = {})
    {
        chipdevice::Profile profile;
        std::string error;
        EXPECT_TRUE(profile.Load(std::string(CHIPDEVICE_PROFILES_DIR) + "/" + i_profile + ".txt", &error))
            << error;
        for (const std::string& line : i_extra)
        {
            EXPECT_TRUE(profile.LoadText(line, &error)) << error;
        }
        chipdevice::ChipDevice sim(profile, i_id, "10.77.0.41");
        Bytes hello = sim.HelloPacket();
        // The record is first set up from the hello's opening ten bytes, and only then updated
        // from the whole hello, the about packet and a type 20 settings packet.
        device_info_init(&info, hello.data(), hello.data() + 10);
        Apply(hello);
        Apply(sim.AboutPacket());
        Apply(sim.SettingsPacket(20));
    }
    ~SimDevice() { device_info_dispose(&info); }
    void Apply(const Bytes& bytes)
    {
        packet* p = Received(bytes, "10.77.0.41");
        device_info_update_from_packet(&info, p, 0);
        packet_unref(p);
    }
    // Replaces the stored settings with the payload (as the device would answer).
    void Store(const Bytes& payload) { Apply(Packet(20, payload)); }
    // Returns a copy, so changes to it reach the record only through Store.
    Bytes Payload() const
    {
        return Bytes(info.settings.payload, info.settings.payload + info.settings.length);
    }
    // The edit works on a writable copy from device_info_settings_for_write. That copy's bytes are
    // returned and the copy is released, so the stored settings stay as they were. Repeated calls
    // in a loop therefore all start from the last Store.
    template <typename F> Bytes Edited(F edit)
    {
        settings_view copy{};
        EXPECT_TRUE(device_info_settings_for_write(&info, &copy));
        edit(&copy);
        Bytes payload(copy.payload, copy.payload + copy.length);
        settings_view_release(&copy);
        return payload;
    }
};

// Payload offsets of the version 8 layouts the profiles give.
const size_t kVideo = 52;   // header video elements, 16 bytes each
// This is 296, where BlockAt starts walking the blocks, plus the 4-byte block header.
const size_t kBlock6 = 300; // the profiles' first block (multicast configuration) after its header
// Bytes 2 to 5 from here hold the output width and height as little-endian 16-bit values, as the
// multiview test reads them.
const size_t kDescription = 262;

// Gives lowercase hex, two characters per byte. It stops at the end of the buffer, so a range past
// the end yields a shorter string instead of a read out of bounds.
std::string HexOf(const Bytes& b, size_t at, size_t n)
{
    std::string out;
    char two[3];
    for (size_t i = at; i < at + n && i < b.size(); i++)
    {
        snprintf(two, sizeof two, "%02x", b[i]);
        out += two;
    }
    return out;
}

void PutIp(Bytes& b, size_t at, const char* ip)
{
    uint32_t a = Ip(ip);
    memcpy(&b[at], &a, 4);
}

// The offset of a block's elements in a payload, or 0.
size_t BlockAt(const Bytes& payload, int type)
{
    // Each block starts with a 4-byte header: a type byte, an element size byte and a
    // little-endian 16-bit element count. The next header follows 4 + size * count bytes later;
    // for example, size 16 with count 4 moves 68 bytes on. The walk returns the first block of
    // that type, or 0 when the walk runs out of whole headers.
    size_t at = 296;
    while (at + 4 <= payload.size())
    {
        size_t size = (size_t)payload[at + 1] * le16(&payload[at + 2]);
        if (payload[at] == type)
        {
            return at + 4;
        }
        at += 4 + size;
    }
    return 0;
}

// Every test starts with logging off, an empty multicast table, a zero range and both all-tx and
// all-rx cleared, checked through multicast_check_config. Teardown clears the table again and puts
// the stderr level back to MESSAGE.
class AvRequests : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        config_stdout_log_level = LOG_LEVEL_NONE;
        config_stderr_log_level = LOG_LEVEL_NONE;
        multicast_table_clear();
        config_multicast_range_start = config_multicast_range_end = 0;
        config_multicast_all_tx = config_multicast_all_rx = 0;
        multicast_check_config();
    }
    void TearDown() override
    {
        multicast_table_clear();
        config_stderr_log_level = LOG_LEVEL_MESSAGE;
    }
};

// All other fields are zero; a type or index of -1 names no particular stream, as the HDMI start
// below shows by expanding to both video streams.
av_tx_args TxArgs(uint32_t operations, int type = -1, int index = -1)
{
    av_tx_args a{};
    a.operations = operations;
    a.stream_type = type;
    a.stream_index = index;
    return a;
}
} // namespace

TEST_F(AvRequests, ChannelDisplayCodes)
{
    config_multicast_range_end = Ip("224.1.5.0");
    SimDevice tx("nt-tx", kTxId);
    struct Row
    {
        const char* address;
        const char* bytes8to11; // rightmost character first
    };
    const Row rows[] = {
        {"0.0.0.0", "3f3f3900"},     // C 0 0
        {"224.1.1.3", "4f3f3900"},   // C 0 3
        {"224.1.1.120", "3f5b0600"}, // 1 2 0
        {"224.1.1.0", "3f383900"},   // C L 0
        {"224.1.5.1", "06763900"},   // C H 1
        {"224.1.4.232", "733e3900"}, // C U P: the 1000th address
    };
    for (const Row& row : rows)
    {
        // Each row starts from the current payload and stores it with its new address, so the
        // display is always worked out from the address now in element 0.
        Bytes payload = tx.Payload();
        PutIp(payload, kVideo, row.address);
        tx.Store(payload);
        Bytes w = tx.Edited([&](settings_view* copy) { settings_write_channel_display(copy, &tx.info); });
        EXPECT_EQ(row.bytes8to11, HexOf(w, kBlock6 + 8, 4)) << row.address;
        // The bytes around the display must come out the same for every address, so only bytes 8
        // to 11 follow the stored address.
        EXPECT_EQ("e00101fde00101fe", HexOf(w, kBlock6, 8));
        EXPECT_EQ("e0010101e0010500", HexOf(w, kBlock6 + 12, 8));
    }
}

TEST_F(AvRequests, StartItemsAndEdit)
{
    SimDevice tx("tol-tx", kTxId);
    ASSERT_TRUE(device_info_scaler_usable(&tx.info));
    ASSERT_GT(device_info_hdmi_audio_stream_count(&tx.info), 0);
    // HDMI without an index: both video streams and HDMI audio stream 0.
    av_tx_args a = TxArgs(AV_TX_START, STREAM_TYPE_HDMI);
    stream_address_entry items[STREAM_ADDRESS_ENTRIES];
    // With index -1, HDMI expands to video streams 0 and 1 plus HDMI audio stream 0, which makes
    // three items.
    int count = av_tx_stream_items(&tx.info, &a, items);
    ASSERT_EQ(3, count);
    EXPECT_EQ(STREAM_TYPE_HDMI, items[0].type);
    EXPECT_EQ(0, items[0].index);
    EXPECT_EQ(STREAM_TYPE_HDMI, items[1].type);
    EXPECT_EQ(1, items[1].index);
    EXPECT_EQ(STREAM_TYPE_HDMI_AUDIO, items[2].type);
    // With split HDMI audio the audio stays out.
    a.split_hdmi_audio = 1;
    EXPECT_EQ(2, av_tx_stream_items(&tx.info, &a, items));
    // A given address goes to the named stream only.
    a = TxArgs(AV_TX_START, STREAM_TYPE_HDMI, 0);
    a.address = Ip("224.1.1.9");
    count = av_tx_stream_items(&tx.info, &a, items);
    ASSERT_EQ(2, count);
    EXPECT_EQ(Ip("224.1.1.9"), items[0].address);
    EXPECT_EQ(0u, items[1].address);

    // The edit: stream 0 streaming on its address, HDMI audio 0 on its own.
    items[0].address = Ip("224.1.1.1");
    items[1].address = Ip("224.1.1.2");
    Bytes w = tx.Edited([&](settings_view* copy) { av_tx_edit_settings(copy, &tx.info, &a, items, count); });
    EXPECT_EQ("e0010101", HexOf(w, kVideo, 4));
    EXPECT_EQ(3, w[kVideo + 14]);
    audio_view hdmi_audio = settings_view_audio(&tx.info.settings, AUDIO_KIND_HDMI_STREAM, 0);
    // The offset is taken from the stored view; the edited copy has the same layout, so it also
    // indexes w.
    size_t audio_at = (size_t)(hdmi_audio.element - tx.info.settings.payload);
    EXPECT_EQ("e0010102", HexOf(w, audio_at, 4));
    EXPECT_EQ(3, w[audio_at + 9]);
}

TEST_F(AvRequests, StopLeavesOrStopsHdmiAudio)
{
    SimDevice tx("tol-tx", kTxId);
    audio_view hdmi_audio = settings_view_audio(&tx.info.settings, AUDIO_KIND_HDMI_STREAM, 0);
    ASSERT_NE(nullptr, hdmi_audio.element);
    size_t audio_at = (size_t)(hdmi_audio.element - tx.info.settings.payload);
    // Before the stop rows, HDMI audio and video element 1 are both set to state 3, and element 1
    // gets a 1280 x 720 size.
    Bytes payload = tx.Payload();
    payload[audio_at + 9] = 3;
    payload[kVideo + 16 + 14] = 3;
    put_le16(&payload[kVideo + 16 + 4], 1280);
    put_le16(&payload[kVideo + 16 + 6], 720);
    tx.Store(payload);
    struct Row
    {
        int index;
        int free;
        int split;
        int audio_state;
    };
    // Each row gives the index, free_address, split and the expected HDMI audio state. Index 1
    // stops only stream 1, so audio keeps 3. Index 0 also stops audio unless split. Index -1 with
    // free stops everything.
    const Row rows[] = {{1, 0, 0, 3}, {0, 0, 0, 0}, {0, 0, 1, 3}, {-1, 1, 0, 0}};
    for (const Row& row : rows)
    {
        av_tx_args a = TxArgs(AV_TX_STOP, STREAM_TYPE_HDMI, row.index);
        a.free_address = (uint8_t)row.free;
        a.split_hdmi_audio = (uint8_t)row.split;
        Bytes w =
            tx.Edited([&](settings_view* copy) { av_tx_edit_settings(copy, &tx.info, &a, nullptr, 0); });
        EXPECT_EQ(row.audio_state, w[audio_at + 9]) << row.index << row.split;
        // Video element 0's state drops to 0 only when index 0 or -1 is stopped; for index 1 it
        // keeps the stored value.
        EXPECT_EQ(row.index == 0 || row.index == -1 ? 0 : payload[kVideo + 14], w[kVideo + 14]);
        // The address in element 0 is zeroed only when free_address is set; a plain stop keeps it.
        EXPECT_EQ(row.free ? "00000000" : HexOf(payload, kVideo, 4), HexOf(w, kVideo, 4));
    }
}

TEST_F(AvRequests, ThumbnailScalerAndVideoSource)
{
    SimDevice tx("tol-tx", kTxId);
    size_t thumb = BlockAt(tx.Payload(), BLOCK_THUMBNAIL);
    ASSERT_NE(0u, thumb);
    av_tx_args a = TxArgs(AV_TX_THUMBNAIL);
    a.thumbnail_fps_given = 1;
    a.thumbnail_frame_rate = 60000000;
    a.thumbnail_ssrc_given = 1;
    a.thumbnail_ssrc = 1;
    Bytes w = tx.Edited([&](settings_view* copy) { av_tx_edit_settings(copy, &tx.info, &a, nullptr, 0); });
    // That is 0x1770 stored little-endian.
    EXPECT_EQ("7017", HexOf(w, thumb + 8, 2)); // 6000 hundredths, no 32-bit overflow
    // The given SSRC of 1 is written as 32 bits little-endian at thumbnail byte 4.
    EXPECT_EQ("01000000", HexOf(w, thumb + 4, 4));
    EXPECT_EQ(0x70, w[thumb + 3]);
    EXPECT_EQ(0x40, w[thumb + 10]);
    EXPECT_EQ(1, w[thumb + 11]);
    EXPECT_EQ("3c1b", HexOf(w, thumb, 2)); // the port is kept when not given

    a = TxArgs(AV_TX_SCALER_SIZE);
    a.scaler_width = 1280;
    a.scaler_height = 720;
    w = tx.Edited([&](settings_view* copy) { av_tx_edit_settings(copy, &tx.info, &a, nullptr, 0); });
    // The scaler size lands in video element 1: 1280 is 0x0500, written as "0005", and 720 is
    // 0x02d0, written as "d002".
    EXPECT_EQ("0005d002", HexOf(w, kVideo + 16 + 4, 4));

    // With both source bits in the operations, bit 0 of byte 15 is set in video elements 0 and 1
    // alike.
    a = TxArgs(AV_TX_VIDEO_SOURCE0 | AV_TX_VIDEO_SOURCE1);
    a.video_source = 1;
    w = tx.Edited([&](settings_view* copy) { av_tx_edit_settings(copy, &tx.info, &a, nullptr, 0); });
    EXPECT_EQ(0x01, w[kVideo + 15] & 0x01);
    EXPECT_EQ(0x01, w[kVideo + 16 + 15] & 0x01);
}

namespace
{
// A transmitter's stream as the read copies it: address, 1920 x 1080, 60 fps, format, state, flags.
void Source(join_args* a, const char* address, uint8_t state = 3)
{
    uint8_t* s = a->source_video_stream;
    // Zeroing first leaves bytes 8 to 11 at 0.
    memset(s, 0, STREAM_ELEMENT_SIZE);
    uint32_t ip = Ip(address);
    memcpy(s, &ip, 4);
    put_le16(s + 4, 1920);
    put_le16(s + 6, 1080);
    s[12] = 60;
    s[13] = 0x25;
    s[14] = state;
    s[15] = 0x14;
}

struct Join
{
    join_args args{};
    video_mode_args mode{};
    // By default, video index 0 is the target and no audio type or index is named; the source
    // indexes are 0 and read_status is 1.
    Join(uint32_t operations)
    {
        args.operations = operations;
        args.video_index = 0;
        args.audio_type = -1;
        args.audio_index = -1;
        args.source_video_index = 0;
        args.source_audio_index = 0;
        args.read_status = 1;
    }
};

Bytes EditRx(SimDevice& rx, Join& j)
{
    // An edit that names no display mode passes the receiver's current mode, so av_rx_edit always
    // gets one.
    j.mode.display_mode =
        j.mode.display_mode_given ? j.mode.display_mode : device_info_display_mode(&rx.info);
    return rx.Edited([&](settings_view* copy) { av_rx_edit(copy, &rx.info, &j.args, &j.mode); });
}
} // namespace

TEST_F(AvRequests, VideoJoinFillsSubscriptionZero)
{
    SimDevice rx("tol-rx", kRxId);
    ASSERT_EQ(4, device_info_video_subscription_count(&rx.info));
    Bytes payload = rx.Payload();
    // Subscription 2 is given the same address the join will bring, to show that one address ends
    // up held only by subscription 0.
    PutIp(payload, kVideo + 16 * 2, "224.1.1.7"); // another subscription on the stream's address
    rx.Store(payload);
    size_t params = BlockAt(payload, BLOCK_JOIN_PARAMETERS);
    Join j(JOIN_VIDEO);
    Source(&j.args, "224.1.1.7");
    for (int i = 0; i < JOIN_PARAMETERS_SIZE; i++)
    {
        j.args.source_join_parameters[i] = (uint8_t)(0xA0 + i);
    }
    j.args.split_hdmi_audio = 1;
    Bytes w = EditRx(rx, j);
    EXPECT_EQ("e001010780073804", HexOf(w, kVideo, 8));
    EXPECT_EQ(60, w[kVideo + 12]);
    EXPECT_EQ(0x25, w[kVideo + 13]);
    EXPECT_EQ(3, w[kVideo + 14]);
    EXPECT_EQ(0x14, w[kVideo + 15]);
    EXPECT_EQ(std::string(32, '0'), HexOf(w, kVideo + 32, 16)); // the other holder zeroed
    // The join parameters are checked only when the profile has that block, since BlockAt gives 0
    // otherwise.
    if (params != 0)
    {
        EXPECT_EQ("a0a1a2a3a4a5a6a7a8a9aaab", HexOf(w, params, 12));
    }
    // Subscription 0 shows its channel: 224.1.1.7 is "C 0 7".
    EXPECT_EQ("073f3900", HexOf(w, kBlock6 + 8, 4));

    // A stream address of 0 writes no video subscription.
    Join zero(JOIN_VIDEO);
    // This source has address 0, and video element 0 must come out identical to the stored one.
    Source(&zero.args, "0.0.0.0");
    zero.args.split_hdmi_audio = 1;
    w = EditRx(rx, zero);
    EXPECT_EQ(HexOf(rx.Payload(), kVideo, 16), HexOf(w, kVideo, 16));
}

TEST_F(AvRequests, HdmiAudioFollowsUnlessSplit)
{
    SimDevice rx("nt-rx", kRxId);
    ASSERT_GT(device_info_hdmi_audio_subscription_count(&rx.info), 0);
    audio_view sub = settings_view_audio(&rx.info.settings, AUDIO_KIND_HDMI_SUBSCRIPTION, 0);
    ASSERT_NE(nullptr, sub.element);
    size_t at = (size_t)(sub.element - rx.info.settings.payload);
    Join j(JOIN_VIDEO);
    Source(&j.args, "224.1.1.1");
    j.args.source_has_hdmi_audio = 1;
    uint32_t audio = Ip("224.1.1.2");
    memcpy(j.args.source_hdmi_audio_stream, &audio, 4);
    j.args.source_hdmi_audio_stream[9] = 3;
    // Without split, the source's HDMI audio address and state 3 are copied into HDMI subscription
    // 0.
    Bytes w = EditRx(rx, j);
    EXPECT_EQ("e0010102", HexOf(w, at, 4));
    EXPECT_EQ(3, w[at + 9]);
    j.args.split_hdmi_audio = 1;
    // With split, the subscription's address stays as stored.
    w = EditRx(rx, j);
    EXPECT_EQ(HexOf(rx.Payload(), at, 4), HexOf(w, at, 4));
    // An address the receiver cannot take clears the subscription.
    j.args.split_hdmi_audio = 0;
    audio = Ip("239.9.9.9");
    memcpy(j.args.source_hdmi_audio_stream, &audio, 4);
    Bytes payload = rx.Payload();
    PutIp(payload, at, "224.1.1.50");
    payload[at + 9] = 3;
    rx.Store(payload);
    w = EditRx(rx, j);
    EXPECT_EQ("00000000", HexOf(w, at, 4));
    EXPECT_EQ(0, w[at + 9]);
}

TEST_F(AvRequests, NtMultiviewQuadrantsAndWallReadStart)
{
    SimDevice nt("nt-rx", kRxId);
    Join mv(JOIN_VIDEO_MODE);
    mv.mode.display_mode_given = 1;
    mv.mode.display_mode = DISPLAY_MODE_MULTIVIEW;
    Bytes w = EditRx(nt, mv);
    EXPECT_EQ(DISPLAY_MODE_MULTIVIEW, w[18]);
    // The output is 3840 x 2160: 0x0f00 then 0x0870, each little-endian.
    EXPECT_EQ("000f7008", HexOf(w, kDescription + 2, 4)); // 3840 x 2160
    const char* offsets[4] = {"00000000", "80070000", "00003804", "80073804"};
    // The quadrant offsets go into bytes 8 to 11 of subscriptions 0 to 3: (0,0), (1920,0),
    // (0,1080) and (1920,1080), using 0x0780 and 0x0438.
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(offsets[i], HexOf(w, kVideo + 16 * i + 8, 4)) << i;
    }

    // WALL on a frame-buffer-delay receiver: output 1920 x 1080, totals 2200 x 1125, subscription 0 of
    // 3840 x 2160 at (1920, 1080).
    SimDevice tol("tol-rx", kRxId, {"features = 0x0102914f"}); // with the frame buffer delay
    ASSERT_TRUE(device_info_supports_frame_buffer_delay(&tol.info));
    Bytes payload = tol.Payload();
    put_le16(&payload[kVideo + 4], 3840);
    put_le16(&payload[kVideo + 6], 2160);
    tol.Store(payload);
    size_t timing = BlockAt(payload, BLOCK_VIDEO_TIMING);
    size_t window = BlockAt(payload, BLOCK_FRAME_BUFFER_WINDOW);
    ASSERT_NE(0u, timing);
    ASSERT_NE(0u, window);
    put_le16(&payload[timing + 4], 2200);
    put_le16(&payload[timing + 6], 1125);
    tol.Store(payload);
    Join wall(JOIN_VIDEO_MODE);
    wall.mode.display_mode_given = 1;
    wall.mode.display_mode = DISPLAY_MODE_WALL;
    wall.mode.h_offset_given = wall.mode.v_offset_given = 1;
    wall.mode.h_offset = 1920;
    wall.mode.v_offset = 1080;
    w = EditRx(tol, wall);
    // Traced: 1920*1920/3840 = 960, 2200*45 = 99000, and 2200*1080*1080/2160 = 1188000, which sum
    // to the 1287960 checked next.
    EXPECT_EQ(1920u * 1920 / 3840 + 2200 * 45 + 2200u * 1080 * 1080 / 2160, le32(&w[window + 12]));
    EXPECT_EQ(1287960u, le32(&w[window + 12]));
}

TEST_F(AvRequests, AudioJoinMovesTheAddressWithinItsGroup)
{
    SimDevice rx("tol-rx", kRxId);
    settings_view* view = &rx.info.settings;
    int audio_subs = settings_view_audio_kind_count(view, AUDIO_KIND_AUDIO_SUBSCRIPTION);
    int multi_subs = settings_view_audio_kind_count(view, AUDIO_KIND_MULTI_SUBSCRIPTION);
    // Profiles without AUDIO subscriptions skip the test, since a0 would have no element.
    if (audio_subs < 1)
    {
        GTEST_SKIP() << "profile without AUDIO subscriptions";
    }
    size_t a0 = (size_t)(settings_view_audio(view, AUDIO_KIND_AUDIO_SUBSCRIPTION, 0).element - view->payload);
    Bytes payload = rx.Payload();
    PutIp(payload, a0, "224.1.1.30");
    payload[a0 + 9] = 3;
    rx.Store(payload);
    Join j(JOIN_AUDIO);
    j.args.audio_type = STREAM_TYPE_AUDIO;
    j.args.audio_index = 0;
    uint32_t address = Ip("224.1.1.30");
    memcpy(j.args.source_audio_stream, &address, 4);
    j.args.source_audio_stream[9] = 3;
    if (multi_subs > 0)
    {
        // A multi-audio join of the address clears the AUDIO subscription that held it.
        j.args.multi_audio = 1;
        Bytes w = EditRx(rx, j);
        size_t m0 =
            (size_t)(settings_view_audio(view, AUDIO_KIND_MULTI_SUBSCRIPTION, 0).element - view->payload);
        EXPECT_EQ("e001011e", HexOf(w, m0, 4));
        // The low three bits of byte 10 of the multi subscription come out 0.
        EXPECT_EQ(0, w[m0 + 10] & 0x07);
        EXPECT_EQ("00000000", HexOf(w, a0, 4));
    }
    // The leave of everything clears it again.
    Join leave(JOIN_LEAVE_VIDEO | JOIN_LEAVE_AUDIO);
    // Video index -1 with both leave flags clears every subscription; the audio subscription and
    // video element 0 are checked.
    leave.args.video_index = -1;
    Bytes w = EditRx(rx, leave);
    EXPECT_EQ("00000000", HexOf(w, a0, 4));
    EXPECT_EQ(0, w[a0 + 9]);
    EXPECT_EQ(std::string(32, '0'), HexOf(w, kVideo, 16));
}

TEST_F(AvRequests, ApplyJoinAudioIpRefusesOtherTypes)
{
    SimDevice rx("nt-rx", kRxId);
    Bytes before = rx.Payload();
    Bytes w = rx.Edited([&](settings_view* copy)
                        { apply_join_audio_ip(copy, STREAM_TYPE_MULTI_AUDIO, 0, Ip("224.1.1.5"), 0); });
    // A MULTI_AUDIO type leaves the payload byte for byte unchanged.
    EXPECT_EQ(before, w);
}

TEST_F(AvRequests, OverlaySwitchedOffOnSizeChangeAndInGenlock)
{
    SimDevice rx("tol-rx", kRxId);
    ASSERT_TRUE(device_info_has_bitmap_overlay(&rx.info));
    // Before the rows, bit 0 of overlay byte 16 is on and header byte 18 holds FASTSWITCH.
    Bytes payload = rx.Payload();
    size_t overlay = BlockAt(payload, BLOCK_BITMAP_OVERLAY);
    ASSERT_NE(0u, overlay);
    payload[overlay + 16] = 0x01;
    payload[18] = DISPLAY_MODE_FASTSWITCH;
    rx.Store(payload);
    struct Row
    {
        int mode;
        uint32_t width, height; // 0: no size given
        uint8_t enable;
    };
    const Row rows[] = {
        {DISPLAY_MODE_FASTSWITCH, 0, 0, 1},       // no size change
        {DISPLAY_MODE_FASTSWITCH, 1920, 1080, 1}, // the same size
        {DISPLAY_MODE_FASTSWITCH, 1280, 720, 0},  // another size
        {DISPLAY_MODE_GENLOCK, 0, 0, 0},          // any edit in GENLOCK
    };
    for (const Row& row : rows)
    {
        Join j(JOIN_VIDEO_MODE);
        j.mode.display_mode_given = 1;
        j.mode.display_mode = row.mode;
        // A width of 0 means the row gives no size, so size_given is set only for rows with a
        // size.
        j.mode.size_given = row.width != 0;
        j.mode.width = row.width;
        j.mode.height = row.height;
        Bytes w = EditRx(rx, j);
        EXPECT_EQ(row.enable, w[overlay + 16] & 0x01) << row.mode << " " << row.width;
    }
}

TEST_F(AvRequests, Version9ReceiverKeepsItsHeaderBytes)
{
    SimDevice rx("nt-rx", kRxId, {"settings_version = 9"});
    // The version 9 profile reads as GENLOCK, and a MULTIVIEW edit with a size must still leave
    // its header bytes alone.
    ASSERT_EQ(9, settings_view_version(&rx.info.settings));
    EXPECT_EQ(DISPLAY_MODE_GENLOCK, device_info_display_mode(&rx.info));
    Bytes before = rx.Payload();
    Join j(JOIN_VIDEO_MODE);
    j.mode.display_mode_given = 1;
    j.mode.display_mode = DISPLAY_MODE_MULTIVIEW;
    j.mode.size_given = 1;
    j.mode.width = 3840;
    j.mode.height = 2160;
    Bytes w = EditRx(rx, j);
    // Offsets 18 and 262 of a version 7/8 header are other fields here (the IP mask, blocks).
    ASSERT_EQ(before.size(), w.size());
    // Bytes 11 to 23 must match, as must the 64 bytes from offset 44; bytes 24 to 43 are left out
    // of the check.
    EXPECT_EQ(HexOf(before, 11, 13), HexOf(w, 11, 13));
    EXPECT_EQ(HexOf(before, 44, before.size() - 44).substr(0, 2 * 64),
              HexOf(w, 44, w.size() - 44).substr(0, 2 * 64));
}
