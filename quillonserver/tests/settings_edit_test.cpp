// Settings writes and management packets without the request engine: the values each property setter
// accepts, which devices it may write, the bytes it changes in a write copy, the LED register table,
// and the GPIO and secure AV packets.
#include "device_fixtures.h"

#include "av_infoframe.h"
#include "chipdevice.h"
#include "device_management.h"
#include "settings_write.h"
#include "written.h"

#include <algorithm>

namespace
{
// A device record fed with a simulated device's hello, about and settings.
struct Sim
{
    // Filled by the constructor from the simulated device's packets and released only by the
    // destructor, so a Sim must not be copied.
    device_info info{};
    // Loads the named profile, then feeds each extra line to it so a test can add blocks or
    // hardware lines. It builds a ChipDevice of the given version and applies its hello, about and
    // settings packets in that order.
    explicit Sim(const char* i_profile, int i_version = 0, const std::vector<std::string>& i_extra = {})
    {
        chipdevice::Profile profile;
        std::string error;
        // EXPECT rather than ASSERT, because an ASSERT cannot return from a constructor; a failed
        // load still builds the record, and the error text is printed.
        EXPECT_TRUE(profile.Load(std::string(CHIPDEVICE_PROFILES_DIR) + "/" + i_profile + ".txt", &error))
            << error;
        for (const std::string& line : i_extra)
        {
            std::string text;
            // On failure LoadText leaves its message in text, which is streamed into the failure
            // output.
            EXPECT_TRUE(profile.LoadText(line, &text)) << text;
        }
        chipdevice::ChipDevice sim(profile, kTxId, "10.77.0.41", i_version);
        Bytes hello = sim.HelloPacket();
        // The record is initialised from the hello's first ten bytes before any packet is applied,
        // so the updates below have a record to fill.
        device_info_init(&info, hello.data(), hello.data() + 10);
        Apply(hello);
        Apply(sim.AboutPacket());
        Apply(sim.SettingsPacket(20));
    }
    ~Sim() { device_info_dispose(&info); }
    void Apply(const Bytes& bytes)
    {
        // Each byte string is wrapped as a packet from the simulated device's address, applied to
        // the record, and then released.
        packet* p = Received(bytes, "10.77.0.41");
        device_info_update_from_packet(&info, p, 0);
        packet_unref(p);
    }
    // The payload of a write copy after the edit.
    template <typename F> Bytes Edited(F edit)
    {
        // A fresh write copy is taken on every call, so each edit starts from the received
        // settings and edits never pile up across calls.
        settings_view copy{};
        EXPECT_TRUE(device_info_settings_for_write(&info, &copy));
        edit(&copy);
        // Offset 8 of the copy's packet holds its little-endian type, which must already be the
        // write-settings type when the edit has run.
        EXPECT_EQ(PACKET_WRITE_SETTINGS, le16(copy.pkt->data + 8));
        // The payload is copied out before the copy is released, because the copy's memory goes
        // away with it.
        Bytes payload(copy.payload, copy.payload + copy.length);
        settings_view_release(&copy);
        return payload;
    }
    Bytes Property(int kind, uint32_t value, int instance = 0)
    {
        // Zero-initialised so any field this helper does not set is 0.
        property_args args{};
        args.kind = kind;
        args.value = value;
        args.instance = instance;
        return Edited([&](settings_view* copy) { property_apply(copy, &info, &args); });
    }
    Bytes Payload() const
    {
        // The settings as received, which no Edited call changes; tests diff edited payloads
        // against this.
        return Bytes(info.settings.payload, info.settings.payload + info.settings.length);
    }
    int Check(int kind, uint32_t value, int instance = 0)
    {
        property_args args{};
        args.kind = kind;
        args.value = value;
        args.instance = instance;
        // The message the check may set is not read; only the returned code is tested.
        const char* message = nullptr;
        return property_enqueue_check(&info, &args, &message);
    }
};

// The JSON error text that Text gives for a refused value, with reason ILLEGAL_ARGUMENT and a null
// request_id and result.
std::string Illegal(const std::string& message)
{
    return "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"ILLEGAL_"
           "ARGUMENT\","
           "\"message\":\"" +
           message + "\"}}";
}

// The bytes at which two payloads differ, as "offset:old>new" words.
std::string Diff(const Bytes& before, const Bytes& after)
{
    // Only the common length is compared, so bytes added or lost at the end never show. Before
    // {02,03} and after {07,03} give "0:02>07".
    std::string out;
    char word[32];
    for (size_t i = 0; i < before.size() && i < after.size(); i++)
    {
        if (before[i] != after[i])
        {
            // Every word after the first gets a leading space, and bytes are printed as two
            // lowercase hex digits.
            snprintf(word, sizeof word, "%s%zu:%02x>%02x", out.empty() ? "" : " ", i, before[i], after[i]);
            out += word;
        }
    }
    return out;
}
} // namespace

TEST(PropertySetters, ValueRefusals)
{
    const std::string invalid = Illegal("Invalid property value");
    struct Case
    {
        int kind;
        int instance;
        uint32_t value;
        std::string answer;
    } cases[] = {
        {PROPERTY_ANALOG_AUDIO_IO_SOURCE, 0, 12, "NULL"},
        {PROPERTY_ANALOG_AUDIO_IO_SOURCE, 0, 0, invalid},
        {PROPERTY_ANALOG_AUDIO_DIRECTION, 0, 0, "NULL"},
        {PROPERTY_ANALOG_AUDIO_DIRECTION, 0, 1, invalid},
        {PROPERTY_ANALOG_AUDIO_OUTPUT_SOURCE, 0, 4, invalid},
        {PROPERTY_REMOVE_AUDIO, 0, 2, invalid},
        {PROPERTY_COMPRESSOR_VERSION, 0, 2, "NULL"},
        {PROPERTY_COMPRESSOR_VERSION, 0, 3, Illegal("Invalid or unsupported compression format version")},
        {PROPERTY_DECOMPRESSOR_VERSION, 0, 0, Illegal("Invalid or unsupported compression format version")},
        {PROPERTY_HDMI_ENCODER_AUDIO_SOURCE, 0, 6, "NULL"},
        {PROPERTY_HDMI_ENCODER_AUDIO_SOURCE, 0, 12, invalid},
        {PROPERTY_I2S_OUTPUT_SOURCE, 0, 11, "NULL"},
        {PROPERTY_I2S_OUTPUT_SOURCE, 0, 9, invalid},
        {PROPERTY_NETWORK_PORT_SPEED, 1, 4, "NULL"},
        {PROPERTY_NETWORK_PORT_SPEED, 1, 5, invalid},
        {PROPERTY_NETWORK_PORT_SPEED, 2, 0, Illegal("Invalid network port number")},
        {PROPERTY_HDMI_DECODER_SOURCE, 0, 32, "NULL"},
        {PROPERTY_HDMI_DECODER_SOURCE, 0, 2, invalid},
        {PROPERTY_MUTE_MSEC, 0, 5000, "NULL"},
        {PROPERTY_MUTE_MSEC, 1, 100, Illegal("Invalid HDMI audio subscription number")},
        {PROPERTY_LOCATE_MODE, 0, 1, "NULL"},
    };
    for (const Case& c : cases)
    {
        // An accepted value comes back as the text "NULL" and a refused one as the error JSON;
        // kind and value are printed to name the failing row.
        EXPECT_EQ(c.answer, Text(property_value_check(c.kind, c.instance, c.value)))
            << c.kind << " " << c.value;
    }
}

TEST(PropertySetters, ChangesInTheWriteCopy)
{
    Sim tx("nt-tx");
    const Bytes before = tx.Payload();
    // Version 8: settings flags at 261, the status word at block 9 offset 4, its speed at 8, mute at 12.
    size_t status = 296 + 24 + 28 + 4; // after blocks 6 (20 bytes) and 2 (24 bytes)
    // Four bytes before the elements the block's identifier must read 9; otherwise every offset in
    // the table below is wrong.
    ASSERT_EQ(9, before[status - 4]);
    struct Case
    {
        int kind;
        uint32_t value;
        int instance;
        std::string diff;
    } cases[] = {
        {PROPERTY_LOCATE_MODE, 1, 0, std::to_string(status + 5) + ":00>80"},
        {PROPERTY_REMOVE_AUDIO, 1, 0, std::to_string(status + 5) + ":00>04"},
        {PROPERTY_AUTO_STOP, 1, 0, std::to_string(status + 5) + ":00>10"},
        {PROPERTY_ALWAYS_COMPRESS, 1, 0, std::to_string(status + 5) + ":00>40"},
        {PROPERTY_COMPRESSOR_VERSION, 2, 0, std::to_string(status + 4) + ":00>40"},
        {PROPERTY_COMPRESSOR_VERSION, 1, 0, ""},
        {PROPERTY_GIGABIT_PORT_1_ENABLE, 0, 0, "261:00>03"},
        {PROPERTY_HDCP_SUPPORT_ENABLE, 0, 0, "261:00>20"},
        {PROPERTY_HDCP_22_SUPPORT_DISABLE, 1, 0, "261:00>40"},
        {PROPERTY_HDMI_ENCODER_AUDIO_SOURCE, 7, 0, "16:02>07"},
        {PROPERTY_ANALOG_AUDIO_OUTPUT_SOURCE, 9, 0, "17:03>09"},
        {PROPERTY_ANALOG_AUDIO_DIRECTION, 0, 0, "17:03>00"},
        {PROPERTY_HDMI_DECODER_SOURCE, 32, 0, "260:00>08"},
        {PROPERTY_HDMI_DECODER_SOURCE, 1, 0, "260:00>10"},
        {PROPERTY_NETWORK_PORT_SPEED, 2, 1, std::to_string(status + 8) + ":00>02"},
        {PROPERTY_MUTE_MSEC, 1000, 0,
         std::to_string(status + 12) + ":00>e8 " + std::to_string(status + 13) + ":00>03"},
    };
    for (const Case& c : cases)
    {
        // Each row is diffed against the same received payload, so each row shows only its own
        // change; an empty diff means the value was already in place.
        EXPECT_EQ(c.diff, Diff(before, tx.Property(c.kind, c.value, c.instance))) << c.kind << " " << c.value;
    }
}

TEST(PropertySetters, AutomaticInputSelectionThenAFixedInput)
{
    // The extra block line is given to the profile, so the simulated device's settings include
    // that block.
    Sim tx("nt-tx", 0, {"block = 09011000 00000000000000000000040000000000"});
    property_args args{};
    args.kind = PROPERTY_HDMI_DECODER_SOURCE;
    args.value = 32;
    settings_view copy{};
    // One copy is edited twice here, unlike Edited, so the second apply sees the first one's
    // result.
    ASSERT_TRUE(device_info_settings_for_write(&tx.info, &copy));
    copy.payload[260] = 0x18; // input 1 selected by hand
    property_apply(&copy, &tx.info, &args);
    // Value 32 turns 0x18 into 0x08, and value 1 below turns it into 0x10, so each setting clears
    // the other's bit rather than adding to it.
    EXPECT_EQ(0x08, copy.payload[260]);
    args.value = 1;
    property_apply(&copy, &tx.info, &args);
    EXPECT_EQ(0x10, copy.payload[260]);
    settings_view_release(&copy);
}

// A return of 0 means the write may be queued; DEVICE_ERROR_DEVICE_TYPE means this device cannot
// take it.
TEST(PropertySetters, EnqueueChecks)
{
    Sim tx("nt-tx");
    Sim rx("nt-rx");
    Sim tol("tol-tx");
    EXPECT_EQ(DEVICE_ERROR_DEVICE_TYPE, rx.Check(PROPERTY_HDCP_SUPPORT_ENABLE, 1));
    EXPECT_EQ(0, tx.Check(PROPERTY_HDCP_SUPPORT_ENABLE, 1));
    EXPECT_EQ(DEVICE_ERROR_DEVICE_TYPE, tx.Check(PROPERTY_HDCP_22_SUPPORT_DISABLE, 1));
    EXPECT_EQ(0, tol.Check(PROPERTY_HDCP_22_SUPPORT_DISABLE, 1));
    EXPECT_EQ(DEVICE_ERROR_DEVICE_TYPE, tx.Check(PROPERTY_HDMI_ENCODER_AUDIO_SOURCE, 3));
    EXPECT_EQ(0, tx.Check(PROPERTY_GIGABIT_PORT_1_ENABLE, 0));
    // On the same transmitter decoder source 1 is refused while 0 is taken, so the check depends
    // on the value as well as the device.
    EXPECT_EQ(DEVICE_ERROR_DEVICE_TYPE, tx.Check(PROPERTY_HDMI_DECODER_SOURCE, 1));
    EXPECT_EQ(0, tx.Check(PROPERTY_HDMI_DECODER_SOURCE, 0));
    EXPECT_EQ(0, tx.Check(PROPERTY_MUTE_MSEC, 100));
    EXPECT_EQ(0, tx.Check(PROPERTY_LOCATE_MODE, 1));
}

TEST(UartUsbColor, FieldsOfTheirBlocks)
{
    // The two extra blocks are appended to the profile's settings, so the UART and color generator
    // fields below exist in the payload.
    Sim tx("nt-tx", 0, {"block = 0b010500 00000000 00", "block = 0c010200 0000"});
    const Bytes before = tx.Payload();
    uart_args uart{};
    uart.index = 1;
    uart.set = UART_SET_BAUD_RATE;
    uart.baud_rate = 9600;
    // 9600 is 0x002580, written little-endian over the earlier 0x01c200 (115200) as 80 25 00 at
    // 272 to 274.
    EXPECT_EQ("272:00>80 273:c2>25 274:01>00",
              Diff(before, tx.Edited([&](settings_view* c) { uart_apply(c, &uart); })));
    uart.index = 0;
    // Only fields whose bits are in set are written; baud_rate still holds 9600 from above but is
    // left alone here.
    uart.set = UART_SET_PARITY | UART_SET_PINS | UART_SET_STOP_BITS;
    uart.parity = 2;
    uart.stop_bits = 2;
    uart.pins = 1;
    EXPECT_EQ("13:01>02 14:00>02 15:00>01",
              Diff(before, tx.Edited([&](settings_view* c) { uart_apply(c, &uart); })));
    const char* message = nullptr;
    EXPECT_EQ(DEVICE_ERROR_DEVICE_TYPE, uart_enqueue_check(&tx.info, &uart, &message)); // no alternate pins
    uart.pins = 0;
    EXPECT_EQ(0, uart_enqueue_check(&tx.info, &uart, &message));
    // Index 4 is refused for this device.
    uart.index = 4;
    EXPECT_EQ(DEVICE_ERROR_DEVICE_TYPE, uart_enqueue_check(&tx.info, &uart, &message));

    color_generator_args color{};
    color.set = COLOR_SET_COLOR | COLOR_SET_ENABLE;
    color.color = 0x12ab34;
    color.enable = 1;
    // The offset counts back from the payload's end over six trailing bytes and the block's own
    // five; the identifier check below confirms the landing.
    size_t block = before.size() - 6 - 5;
    ASSERT_EQ(11, before[block - 4]);
    // 0x12ab34 is stored low byte first as 34 ab 12; block + 3 is untouched, and enable goes to
    // block + 4.
    EXPECT_EQ(std::to_string(block) + ":00>34 " + std::to_string(block + 1) + ":00>ab " +
                  std::to_string(block + 2) + ":00>12 " + std::to_string(block + 4) + ":00>01",
              Diff(before, tx.Edited([&](settings_view* c) { color_generator_apply(c, &color); })));

    usb_extender_args usb{};
    usb.set = USB_SET_PROGRAM_MODE | USB_SET_RS232_PORT | USB_SET_EXTENDER_TYPE;
    usb.program_mode = 2;
    usb.rs232_port = 1;
    usb.type_flag = 1;
    // The extender's configuration is the payload's last two bytes: program mode, then the RS-232
    // port; the type flag instead sets 0x10 at 261.
    size_t config = before.size() - 2;
    EXPECT_EQ("261:00>10 " + std::to_string(config) + ":00>02 " + std::to_string(config + 1) + ":00>01",
              Diff(before, tx.Edited([&](settings_view* c) { usb_extender_apply(c, &usb); })));
    // The NT transmitter has no USB extender chip.
    EXPECT_EQ(DEVICE_ERROR_DEVICE_TYPE, usb_extender_enqueue_check(&tx.info, &usb, &message));
}

TEST(DeviceManagement, DeviceSettingsEdits)
{
    Sim tx("nt-tx");
    const Bytes before = tx.Payload();
    device_settings_args args{};
    args.name_given = 1;
    // Only the 19 characters are copied; the zero-initialised args supply the terminator that the
    // check below expects at offset 51.
    memcpy(args.name, "Lobby-transmitter-1", 19);
    Bytes named = tx.Edited([&](settings_view* c) { device_settings_apply(c, &args); });
    // The name field spans 20 bytes at offsets 32 to 51.
    EXPECT_EQ(std::string("Lobby-transmitter-1") + '\0', std::string(named.begin() + 32, named.begin() + 52));
    device_settings_args ip{};
    ip.ip_given = 1;
    ip.ip_mode = 2;
    ip.address = Ip("10.0.0.9");
    ip.mask = Ip("255.255.255.0");
    ip.gateway = Ip("10.0.0.1");
    Bytes manual = tx.Edited([&](settings_view* c) { device_settings_apply(c, &ip); });
    // From offset 19: the mode byte, then address, mask and gateway, each as four bytes in dotted
    // order.
    EXPECT_EQ(Bytes({2, 10, 0, 0, 9, 255, 255, 255, 0, 10, 0, 0, 1}),
              Bytes(manual.begin() + 19, manual.begin() + 32));
    device_settings_args reset{};
    reset.factory_reset = 1;
    // A factory reset changes only byte 1 of the payload.
    EXPECT_EQ("1:00>01",
              Diff(before, tx.Edited([&](settings_view* c) { device_settings_apply(c, &reset); })));
}

TEST(DeviceManagement, LedRegisterTable)
{
    Sim nt("nt-tx");
    Sim tol("tol-tx");
    struct Case
    {
        device_info* info;
        int index;
        int function;
        const char* refusal;
        uint32_t value, mask;
    } cases[] = {
        {&nt.info, 0, 2, nullptr, 0, 0x0000CE00},
        {&nt.info, 1, 2, "Function unsupported by this LED", 0, 0},
        {&nt.info, 1, 3, nullptr, 0, 0x0000CE00},
        {&nt.info, 0, 1, nullptr, 0x0000CE00, 0x0000CE00},
        {&nt.info, 1, 6, nullptr, 0x00000200, 0x0000CE00},
        {&nt.info, 0, 7, nullptr, 0x00000E00, 0x0000CE00},
        {&nt.info, 2, 4, nullptr, 0, 0x00033004},
        {&nt.info, 3, 5, nullptr, 0, 0x00033004},
        {&nt.info, 3, 6, nullptr, 0x00000004, 0x00033004},
        {&nt.info, 2, 7, nullptr, 0x00003004, 0x00033004},
        {&nt.info, 3, 8, nullptr, 0, 0x00033004},
        {&nt.info, 2, 0, "Function unsupported by this LED", 0, 0},
        {&tol.info, 0, 1, nullptr, 0x0003FE04, 0x0003FE04},
        {&tol.info, 0, 8, nullptr, 0, 0x0003FE04},
        {&tol.info, 0, 6, "Function unsupported by this LED", 0, 0},
        {&tol.info, 0, 2, "Function unsupported by this LED", 0, 0},
        {&tol.info, 1, 8, "Invalid LED index for this device", 0, 0},
    };
    for (const Case& c : cases)
    {
        // 0xdead sentinels show whether an accepted case really wrote both outputs.
        uint32_t value = 0xdead, mask = 0xdead;
        const char* message = nullptr;
        int ok = led_register_values(c.info, c.index, c.function, &value, &mask, &message);
        // A refused case checks only the result and message; value and mask are not compared.
        if (c.refusal != nullptr)
        {
            EXPECT_FALSE(ok) << c.index << " " << c.function;
            EXPECT_STREQ(c.refusal, message);
        }
        else
        {
            ASSERT_TRUE(ok) << c.index << " " << c.function;
            EXPECT_EQ(c.value, value) << c.index << " " << c.function;
            EXPECT_EQ(c.mask, mask) << c.index << " " << c.function;
        }
    }
}

TEST(DeviceManagement, Packets)
{
    // The packet is a 32-byte header grown to 38 bytes, with 2 at offset 10 and 8 at offsets 22
    // and 30.
    packet* gpio = gpio_write_packet(0x8, 0, 0x8);
    Bytes expected = Header(32);
    expected.resize(38, 0);
    expected[10] = 2;
    expected[22] = 8;
    expected[30] = 8;
    EXPECT_EQ(expected, Bytes(gpio->data, gpio->data + gpio->length));
    packet_unref(gpio);

    packet* reset = reset_packet();
    // The reset packet is ten bytes, with 7 at offset 0 and 9 at offset 8.
    EXPECT_EQ(Bytes({7, 0, 0, 0, 0, 0, 0, 0, 9, 0}), Bytes(reset->data, reset->data + reset->length));
    packet_unref(reset);

    packet* standard = secure_av_packet(kTxId, nullptr);
    ASSERT_EQ(38, standard->length);
    EXPECT_EQ(41, le16(standard->data + 8));
    EXPECT_EQ(0x000B0B6Au, le32(standard->data + 10));
    EXPECT_EQ(16u, le32(standard->data + 14));
    EXPECT_EQ(Bytes(16, 0), Bytes(standard->data + 18, standard->data + 34));
    // The last word is the XOR of the six words from offset 10: 0x000B0B6A ^ 16 ^ four zero key
    // words = 0x000B0B7A.
    EXPECT_EQ(0x000B0B7Au, le32(standard->data + 34));
    packet_unref(standard);

    // A user key: scrambled with the device ID (never the characters in the clear), checked by XOR.
    packet* keyed = secure_av_packet(kTxId, "Secret42");
    // The same key for another device ID must give different key bytes, since the ID goes into the
    // scrambling.
    packet* other = secure_av_packet(kRxId, "Secret42");
    EXPECT_EQ(0x000B0B69u, le32(keyed->data + 10));
    uint32_t check = 0;
    for (int w = 0; w < 6; w++)
    {
        check ^= le32(keyed->data + 10 + 4 * w);
    }
    EXPECT_EQ(check, le32(keyed->data + 34));
    // The sixteen key bytes are read as text to check that the plain characters do not appear in
    // them.
    std::string data(reinterpret_cast<char*>(keyed->data + 18), 16);
    EXPECT_EQ(std::string::npos, data.find("Secret"));
    EXPECT_NE(Bytes(keyed->data + 18, keyed->data + 34), Bytes(other->data + 18, other->data + 34));
    packet_unref(keyed);
    packet_unref(other);
}

TEST(OverlayInSettings, DisableClearsBitZeroOfTheFlagsByte)
{
    // Blocks 6 (20 bytes), 2 (24) and 9 (16) come first: the overlay block's elements start at 372.
    Sim with("nt-tx", 0, {"block = 18011200 000102030405060708090a0b0c0d0e0f0311"});
    Bytes before = with.Payload();
    // Element 16 of the overlay block sits at 388; disabling changes 0x03 to 0x02 there and
    // nothing else.
    ASSERT_EQ(0x03, before[372 + 16]);
    EXPECT_EQ("388:03>02",
              Diff(before, with.Edited([](settings_view* copy) { overlay_disable_in_settings(copy); })));
    Sim without("nt-tx");
    // A device without the overlay block gets a copy with no change at all.
    EXPECT_EQ("", Diff(without.Payload(),
                       without.Edited([](settings_view* copy) { overlay_disable_in_settings(copy); })));
}

namespace
{
// Where the elements of the block with this 4-byte header start.
int BlockAt(const Bytes& payload, const Bytes& header)
{
    // std::search takes the first place the four bytes appear, even if that is inside another
    // block's data.
    auto at = std::search(payload.begin(), payload.end(), header.begin(), header.end());
    // A missing header fails the test here; the returned offset would then lie past the payload's
    // end.
    EXPECT_NE(payload.end(), at);
    return (int)(at - payload.begin()) + 4;
}

audio_setting_args AudioArgs(int kind, int index, int value = 0)
{
    audio_setting_args args{};
    args.kind = kind;
    args.index = index;
    args.value = value;
    return args;
}

// A crosspoint list: "i:c" entries, "-" muted, the rest muted.
audio_xpt_args Channels(std::initializer_list<const char*> entries)
{
    audio_xpt_args xpt;
    // The args are cleared through the library, then channels_given is set, so only the channel
    // list counts as given.
    audio_xpt_args_clear(&xpt);
    audio_channel_spec spec{};
    // All entries start muted, so positions beyond the list given stay muted.
    for (int i = 0; i < AUDIO_CHANNEL_COUNT; i++)
    {
        spec.entries[i].muted = 1;
    }
    int n = 0;
    for (const char* e : entries)
    {
        // A "-" keeps its position muted but still uses an index: {"-", "2:5"} leaves entry 0
        // muted and sets entry 1 to input 2, channel 5.
        if (e[0] != '-')
        {
            spec.entries[n].muted = 0;
            sscanf(e, "%d:%d", &spec.entries[n].input, &spec.entries[n].channel);
        }
        n++;
    }
    audio_xpt_channels_copy(&xpt, &spec);
    xpt.channels_given = 1;
    return xpt;
}
} // namespace

TEST(AudioSettings, ChannelAllocationTables)
{
    int codes = 0;
    // The table ends at the first negative key; keys must run 0, 1, 2 and so on with no gaps.
    for (const int_pair* p = channel_allocation_count_table; p->key >= 0; p++)
    {
        EXPECT_EQ(codes, p->key);
        EXPECT_TRUE(audio_channel_allocation_is_valid(p->key)) << p->key;
        // The count is the speakers the name lists, X slots left out.
        std::string name = enum_name(p->key, channel_allocation_names);
        // Speakers are counted from the text after the opening parenthesis: separators plus one,
        // then minus each X; five dashes and two X give 6 - 2 = 4.
        std::string list = name.substr(name.find('(') + 1);
        int speakers = 1;
        for (size_t i = 0; i < list.size(); i++)
        {
            speakers += list[i] == '-';
        }
        // at++ moves past the X just found, so each X is counted once.
        for (size_t at = 0; (at = list.find("X", at)) != std::string::npos; at++)
        {
            speakers--;
        }
        EXPECT_EQ(speakers, p->value) << name;
        codes++;
    }
    EXPECT_EQ(50, codes);
    EXPECT_FALSE(audio_channel_allocation_is_valid(50));
    EXPECT_EQ(2, audio_channel_allocation_count(0));
    EXPECT_EQ(6, audio_channel_allocation_count(11));
    EXPECT_EQ(8, audio_channel_allocation_count(19));
    EXPECT_EQ(8, audio_channel_allocation_count(31));
    EXPECT_EQ(8, audio_channel_allocation_count(49));
    // Code 50 is past the table: not valid, and its count is 0.
    EXPECT_EQ(0, audio_channel_allocation_count(50));
}

TEST(AudioSettings, CrosspointBytes)
{
    Sim bridge("audio-bridge");
    Bytes before = bridge.Payload();
    auto edit = [&](int kind, int index, const audio_xpt_args& xpt)
    {
        audio_setting_args args = AudioArgs(kind, index);
        args.xpt = xpt;
        // Every edit starts from the same received payload, so each expectation shows only that
        // edit.
        return Diff(before, bridge.Edited([&](settings_view* c) { audio_setting_apply(c, &args); }));
    };
    const int out1 = BlockAt(before, {0x16, 0x02, 0x02, 0x00}) + 2; // the second output crosspoint
    ASSERT_EQ(0x01, before[out1]);
    ASSERT_EQ(0x10, before[out1 + 1]);
    // One channel: entry 0's input, the muted channel's nibble 0xF.
    EXPECT_EQ(std::to_string(out1) + ":01>03 " + std::to_string(out1 + 1) + ":10>f1",
              edit(AUDIO_SET_XPT_OUT, 1, Channels({"3:1"})));
    // Entry 0 muted: entry 1's input.
    EXPECT_EQ(std::to_string(out1) + ":01>02 " + std::to_string(out1 + 1) + ":10>5f",
              edit(AUDIO_SET_XPT_OUT, 1, Channels({"-", "2:5"})));
    // Both muted.
    EXPECT_EQ(std::to_string(out1) + ":01>00 " + std::to_string(out1 + 1) + ":10>ff",
              edit(AUDIO_SET_XPT_OUT, 1, Channels({"-", "-"})));
    // Out of range: nothing written.
    EXPECT_EQ("", edit(AUDIO_SET_XPT_OUT, 2, Channels({"3:1"})));
}

TEST(AudioSettings, InputCrosspointAndAllocation)
{
    Sim bridge("audio-bridge");
    Bytes before = bridge.Payload();
    const int in0 = BlockAt(before, {0x17, 0x02, 0x0c, 0x00});
    const int cfg0 = BlockAt(before, {0x15, 0x02, 0x10, 0x00}); // node 0 is the AUDIO_CFG node
    auto at = [](int offset, const char* change) { return std::to_string(offset) + ":" + change; };
    audio_setting_args args = AudioArgs(AUDIO_SET_XPT_IN, 0);
    args.xpt = Channels({"1:0", "1:1"});
    args.xpt.channel_allocation_given = 1;
    args.xpt.channel_allocation = 11; // 5.1: six channels, count code 5
    // Pair 0 keeps channel byte 0x10 (channel 0 low, 1 high) and gets input 1 twice; the three
    // unused pairs' channel bytes go to ff; the count code is six minus one, 05.
    EXPECT_EQ(at(in0, "00>01 ") + at(in0 + 1, "00>01 ") + at(in0 + 5, "10>ff ") + at(in0 + 8, "10>ff ") +
                  at(in0 + 11, "10>ff ") + at(cfg0 + 6, "00>05 ") + at(cfg0 + 9, "00>0b"),
              Diff(before, bridge.Edited([&](settings_view* c) { audio_setting_apply(c, &args); })));
    // Eight channels over the four pairs, channels in the nibbles.
    args.xpt = Channels({"1:0", "2:1", "3:2", "4:3", "5:4", "6:5", "7:6", "8:7"});
    Bytes after = bridge.Edited([&](settings_view* c) { audio_setting_apply(c, &args); });
    // Each pair takes three bytes, two inputs then a nibble byte: inputs 3 and 4 with channels 2
    // and 3 give 3, 4, 0x32.
    EXPECT_EQ(Bytes({1, 2, 0x10, 3, 4, 0x32, 5, 6, 0x54, 7, 8, 0x76}), Bytes(&after[in0], &after[in0 + 12]));

    // The AUDIO_CFG setters change only their own field.
    struct Case
    {
        int kind, value;
        std::string expect;
    } cases[] = {
        {AUDIO_SET_CFG_CHANNEL_ALLOCATION, 31, at(cfg0 + 9, "00>1f")},
        {AUDIO_SET_CFG_CHANNEL_COUNT, 8, at(cfg0 + 6, "00>07")},
        {AUDIO_SET_CFG_SAMPLING_FREQUENCY, 7, at(cfg0 + 3, "00>70")},
    };
    for (const Case& c : cases)
    {
        audio_setting_args cfg = AudioArgs(c.kind, 0, c.value);
        EXPECT_EQ(c.expect,
                  Diff(before, bridge.Edited([&](settings_view* v) { audio_setting_apply(v, &cfg); })))
            << c.kind;
    }
}

TEST(AudioSettings, WhichDevicesTakeThem)
{
    Sim bridge("audio-bridge");
    Sim tx("nt-tx");
    // A TOLVERIN transmitter with an I2S input, without and with the I2S input configuration block.
    const std::string i2s_hw = "hardware = 0 3 39 61 96 97 98 101 103 104";
    const std::string i2s_ff = "features = 0x0104924b";
    // Both devices get the I2S hardware and feature lines; only configurable also gets the extra
    // block.
    Sim fixed("tol-tx", 0, {i2s_hw, i2s_ff});
    Sim configurable("tol-tx", 0, {i2s_hw, i2s_ff, "block = 08010400 04010000"});
    // These preconditions keep the table's refusals tied to the block being absent, not to a
    // missing I2S input.
    ASSERT_TRUE(device_info_has_i2s_input(&fixed.info));
    ASSERT_FALSE(device_info_has_i2s_input_config(&fixed.info));
    ASSERT_TRUE(device_info_has_i2s_input_config(&configurable.info));
    const int refused = DEVICE_ERROR_DEVICE_TYPE;
    struct Case
    {
        Sim* sim;
        int kind, index, value, expect;
    } cases[] = {
        {&bridge, AUDIO_SET_XPT_IN, 1, 0, 0},
        {&bridge, AUDIO_SET_XPT_IN, 2, 0, refused},
        {&bridge, AUDIO_SET_XPT_OUT, 1, 0, 0},
        {&bridge, AUDIO_SET_XPT_OUT, 2, 0, refused},
        {&tx, AUDIO_SET_XPT_IN, 0, 0, refused},
        {&bridge, AUDIO_SET_CFG_CHANNEL_COUNT, 0, 6, 0},
        {&bridge, AUDIO_SET_CFG_CHANNEL_COUNT, 1, 6, refused}, // one AUDIO_CFG node
        {&tx, AUDIO_SET_CFG_SAMPLING_FREQUENCY, 0, 4, refused},
        {&fixed, AUDIO_SET_I2S_SAMPLING_FREQUENCY, 0, 0, refused}, // 44.1 kHz
        {&fixed, AUDIO_SET_I2S_SAMPLING_FREQUENCY, 0, 4, 0},       // 48 kHz
        {&fixed, AUDIO_SET_I2S_CHANNEL_COUNT, 0, 2, refused},
        {&fixed, AUDIO_SET_I2S_CHANNEL_COUNT, 0, 8, 0}, // TOLVERIN: eight
        {&configurable, AUDIO_SET_I2S_SAMPLING_FREQUENCY, 0, 0, 0},
        {&configurable, AUDIO_SET_I2S_CHANNEL_COUNT, 0, 2, 0},
        {&tx, AUDIO_SET_I2S_SAMPLING_FREQUENCY, 0, 4, refused},
    };
    for (const Case& c : cases)
    {
        audio_setting_args args = AudioArgs(c.kind, c.index, c.value);
        // Only the index and value of the case are given; the other args fields stay zero.
        EXPECT_EQ(c.expect, audio_setting_enqueue_check(&c.sim->info, &args))
            << c.kind << " " << c.index << " " << c.value;
    }

    // Without block 8 the accepted fixed value writes nothing; with it both bytes are written.
    audio_setting_args rate = AudioArgs(AUDIO_SET_I2S_SAMPLING_FREQUENCY, 0, 4);
    EXPECT_EQ("",
              Diff(fixed.Payload(), fixed.Edited([&](settings_view* v) { audio_setting_apply(v, &rate); })));
    Bytes before = configurable.Payload();
    const int i2s = BlockAt(before, {0x08, 0x01, 0x04, 0x00});
    // The same args are reused with the value changed to 0, which the configurable device accepts
    // and writes as 00 at i2s.
    rate.value = 0;
    audio_setting_args count = AudioArgs(AUDIO_SET_I2S_CHANNEL_COUNT, 0, 6);
    EXPECT_EQ(std::to_string(i2s) + ":04>00",
              Diff(before, configurable.Edited([&](settings_view* v) { audio_setting_apply(v, &rate); })));
    // A channel count of 6 is stored as 05, the count minus one, in the byte after the frequency.
    EXPECT_EQ(std::to_string(i2s + 1) + ":01>05",
              Diff(before, configurable.Edited([&](settings_view* v) { audio_setting_apply(v, &count); })));
}
