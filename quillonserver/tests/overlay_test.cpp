// Bitmap overlay in process: the BMP checks and conversion, the argument conversions, and the upload
// and settings write into a simulated receiver.
#include "device_fixtures.h"

#include "chipdevice.h"
#include "connection.h"
#include "device_operations.h"
#include "firmware.h"
#include "overlay.h"
#include "written.h"

#include <map>
#include <string>
#include <vector>

namespace
{
// A monochrome BMP: rows[y] holds the pixels of picture row y (top row first) as '1'/'0'.
Bytes Bmp(const std::vector<std::string>& i_rows, Bytes i_palette = {0, 0, 0, 0, 255, 255, 255, 0},
          int i_dib = 40, bool i_bottomUp = true, int i_bits = 1)
{
    // Width comes from the first row, so every row must be as long as row 0. BMP rows are padded
    // to a multiple of 4 bytes: 16 pixels give ((16 + 31) / 32) * 4 = 4 bytes, 6 pixels also 4,
    // and 258 pixels give 36.
    uint32_t width = (uint32_t)i_rows[0].size();
    uint32_t height = (uint32_t)i_rows.size();
    uint32_t stride = ((width + 31) / 32) * 4;
    // The 12-byte core header stores 3-byte palette entries, so the fourth byte of each of the two
    // 4-byte entries is dropped, leaving 6 bytes.
    if (i_dib == 12)
    {
        i_palette = {i_palette[0], i_palette[1], i_palette[2], i_palette[4], i_palette[5], i_palette[6]};
    }
    // The pixel data starts after the 14-byte file header, the DIB header and the palette: 14 + 40
    // + 8 = 62 by default, 14 + 12 + 6 = 32 for the core header.
    uint32_t data = 14 + (uint32_t)i_dib + (uint32_t)i_palette.size();
    Bytes b(data + stride * height, 0);
    b[0] = 'B';
    b[1] = 'M';
    // File size goes at offset 2, the pixel data offset at 10 and the DIB header size at 14, all
    // little-endian.
    put_le32(&b[2], (uint32_t)b.size());
    put_le32(&b[10], data);
    put_le32(&b[14], (uint32_t)i_dib);
    if (i_dib == 12)
    {
        // The core header holds width, height, planes and bits per pixel as 16-bit fields.
        put_le16(&b[18], (uint16_t)width);
        put_le16(&b[20], (uint16_t)height);
        put_le16(&b[22], 1);
        put_le16(&b[24], (uint16_t)i_bits);
    }
    else
    {
        // In the 40-byte header, a negative height marks top-down row order and a positive one
        // bottom-up.
        put_le32(&b[18], width);
        put_le32(&b[22], i_bottomUp ? height : (uint32_t) - (int32_t)height);
        put_le16(&b[26], 1);
        put_le16(&b[28], (uint16_t)i_bits);
    }
    // The palette sits directly after the DIB header, at offset 14 + i_dib.
    memcpy(&b[14 + i_dib], i_palette.data(), i_palette.size());
    for (uint32_t y = 0; y < height; y++)
    {
        // Bottom-up files store the last picture row first, so picture row 0 of a 16-row image
        // lands in file row 15.
        uint32_t row = i_bottomUp ? height - 1 - y : y;
        for (uint32_t x = 0; x < width; x++)
        {
            if (i_rows[y][x] == '1')
            {
                // The leftmost pixel is the most significant bit: x = 9 sets byte 1 with mask 0x80
                // >> 1 = 0x40.
                b[data + row * stride + x / 8] |= (uint8_t)(0x80 >> (x % 8));
            }
        }
    }
    return b;
}

// Two lowercase hex digits per byte, high nibble first; the overlay command takes the bitmap file
// in this text form.
std::string HexText(const Bytes& i_bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t c : i_bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A pixel is '1' when (3x + 5y) % 7 < 3: (0,0) gives 0 → '1' and (1,0) gives 3 → '0'. Rows are
// shifted copies of each other, so swapped rows or reversed bit order change the packed result.
std::vector<std::string> Pattern(int i_width, int i_height)
{
    std::vector<std::string> rows;
    for (int y = 0; y < i_height; y++)
    {
        std::string row;
        for (int x = 0; x < i_width; x++)
        {
            row += ((x * 3 + y * 5) % 7 < 3) ? '1' : '0';
        }
        rows.push_back(row);
    }
    return rows;
}

// The converted bytes expected: rows top down, first pixel in bit 0, the lighter colour as 1.
Bytes Packed(const std::vector<std::string>& i_rows, bool i_invert = false)
{
    // Bits run on across row ends without padding: a 6 x 3 picture packs 18 bits into 3 bytes, and
    // only bits 0 and 1 of the last byte are used.
    Bytes out;
    int bit = 0;
    for (const std::string& row : i_rows)
    {
        for (char c : row)
        {
            if (bit % 8 == 0)
            {
                out.push_back(0);
            }
            if (c == '1')
            {
                out.back() |= (uint8_t)(1u << (bit % 8));
            }
            bit++;
        }
    }
    // Inverting flips all eight bits of every byte, including the unused high bits of a partial
    // last byte.
    if (i_invert)
    {
        for (uint8_t& b : out)
        {
            b = (uint8_t)~b;
        }
    }
    return out;
}

// Checks and converts the file as set_overlay does; "" when accepted.
bool Convert(const Bytes& i_file, Bytes* o_out, bool i_invert = false, bmp_info* o_info = nullptr)
{
    // The file is handed over as hex text in a span, as set_overlay receives it.
    std::string text = HexText(i_file);
    text_span span = {text.data(), (int)text.size()};
    uint8_t header[BMP_HEADER_SIZE];
    bmp_header_read(&span, header);
    bmp_info info{};
    // The check gets the real byte count, half the hex length, to compare with the header's own
    // size and offset fields.
    if (!bmp_check(&info, header, text.size() / 2))
    {
        return false;
    }
    // The output holds one bit per pixel, rounded up to whole bytes: 16 x 16 gives 32 bytes, 6 x 3
    // gives 3.
    o_out->assign((info.width * info.height + 7) / 8, 0);
    // The pixel data offset is read from header offset 10; the palette offset tells the converter
    // which palette entry is the lighter colour.
    bmp_convert(o_out->data(), &span, &info, le32(header + 10), bmp_palette_offset(header), i_invert);
    if (o_info != nullptr)
    {
        *o_info = info;
    }
    return true;
}
} // namespace

TEST(Overlay, BmpConversion)
{
    std::vector<std::string> rows = Pattern(16, 16);
    Bytes out;
    // 16 x 16 pixels make 256 bits, which is 32 bytes.
    ASSERT_TRUE(Convert(Bmp(rows), &out));
    EXPECT_EQ(32u, out.size());
    EXPECT_EQ(Packed(rows), out);
    // White, black palette: the white pixels are the 0 bits of the file; the same bytes come out.
    std::vector<std::string> flipped = rows;
    for (std::string& row : flipped)
    {
        for (char& c : row)
        {
            c = c == '1' ? '0' : '1';
        }
    }
    ASSERT_TRUE(Convert(Bmp(flipped, {255, 255, 255, 0, 0, 0, 0, 0}), &out));
    EXPECT_EQ(Packed(rows), out);
    // With the invert flag the result is the bitwise complement of the normal packing.
    ASSERT_TRUE(Convert(Bmp(rows), &out, true));
    EXPECT_EQ(Packed(rows, true), out);
    // Top-down rows, the 12-byte core header, a width that leaves a partial last byte.
    ASSERT_TRUE(Convert(Bmp(rows, {0, 0, 0, 0, 255, 255, 255, 0}, 40, false), &out));
    EXPECT_EQ(Packed(rows), out);
    ASSERT_TRUE(Convert(Bmp(rows, {0, 0, 0, 0, 255, 255, 255, 0}, 12), &out));
    EXPECT_EQ(Packed(rows), out);
    // 6 pixels wide leaves 18 bits, so the third byte is only partly filled.
    std::vector<std::string> odd = Pattern(6, 3);
    ASSERT_TRUE(Convert(Bmp(odd), &out));
    EXPECT_EQ(Packed(odd), out);
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ(0, out[2] & 0xFC) << "unused bits are 0";

    // Only the tested values are fixed here. Scale 2 maps to code 1, 4 to code 2, and 3 to code 0.
    // Code 2 gives factor 4, while code 7 gives factor 1. Transparency 50 % is raw 64 and 100 % is
    // raw 128, and the reverse conversion gives the same pairs back.
    EXPECT_EQ(1, overlay_scaling_code(2));
    EXPECT_EQ(2, overlay_scaling_code(4));
    EXPECT_EQ(0, overlay_scaling_code(3));
    EXPECT_EQ(4, overlay_scaling_factor(2));
    EXPECT_EQ(1, overlay_scaling_factor(7));
    EXPECT_EQ(64, overlay_transparency_to_raw(50));
    EXPECT_EQ(128, overlay_transparency_to_raw(100));
    EXPECT_EQ(50, overlay_transparency_to_percent(64));
    EXPECT_EQ(100, overlay_transparency_to_percent(128));
}

TEST(Overlay, BmpRefusals)
{
    std::vector<std::string> rows = Pattern(16, 16);
    Bytes out;
    Bytes size_off = Bmp(rows);
    // The size field claims one byte more than the file holds.
    put_le32(&size_off[2], (uint32_t)size_off.size() + 1);
    Bytes big_offset = Bmp(rows);
    // 0xFFFFFFF0 plus the 32 bytes of pixel data is 0x10 modulo 2^32, so the offset is refused
    // even though a 32-bit sum would wrap to a small value.
    put_le32(&big_offset[10], 0xFFFFFFF0u);
    Bytes truncated = Bmp(rows);
    // The size field is set to match the cut length, so only the header being incomplete is left
    // to refuse.
    truncated.resize(20);
    put_le32(&truncated[2], 20);
    Bytes rows_outside = Bmp(rows);
    // 4 bytes is one padded row of a 16-pixel image, so the last stored row lies past the end of
    // the file.
    rows_outside.resize(rows_outside.size() - 4);
    put_le32(&rows_outside[2], (uint32_t)rows_outside.size());
    Bytes compressed = Bmp(rows);
    // Offset 30 is the compression field of the 40-byte header; any nonzero method is refused.
    put_le32(&compressed[30], 1);
    struct Case
    {
        const char* name;
        Bytes file;
    } cases[] = {
        {"8 bits per pixel", Bmp(rows, {0, 0, 0, 0, 255, 255, 255, 0}, 40, true, 8)},
        {"file size off by one", size_off},
        {"pixel data offset 0xFFFFFFF0", big_offset},
        {"shorter than its header", truncated},
        {"rows past the end", rows_outside},
        {"compressed", compressed},
        {"not BM", Bytes(64, 'x')},
    };
    // Each file must be refused on its own defect; the name shows which case failed.
    for (const Case& c : cases)
    {
        EXPECT_FALSE(Convert(c.file, &out)) << c.name;
    }
    bmp_info info{};
    // A width of 17 pixels is not a multiple of 8 and still gives a 4-byte stride.
    ASSERT_TRUE(Convert(Bmp(Pattern(17, 2)), &out, false, &info));
    EXPECT_EQ(17u, info.width);
    // 258 x 256 = 66048 pixels, more than 16 bits can hold; both dimensions must come back in the
    // info.
    ASSERT_TRUE(Convert(Bmp(Pattern(258, 256)), &out, false, &info));
    EXPECT_EQ(258u * 256u, info.width * info.height);
}

TEST_F(DeviceDb, OverlayUploadAndSettings)
{
    // Logging is silenced so that the packet exchange does not flood the test output.
    config_stdout_log_level = LOG_LEVEL_NONE;
    chipdevice::Profile profile;
    std::string error;
    ASSERT_TRUE(profile.Load(std::string(CHIPDEVICE_PROFILES_DIR) + "/tol-rx.txt", &error)) << error;
    // The display mode is changed before the simulator is built from the profile.
    profile.u8DisplayMode = 1; // FASTSWITCH
    chipdevice::ChipDevice sim(profile, kRxId, "127.0.0.6");
    connection* conn = connection_create(0, -1, nullptr, nullptr);
    std::vector<std::string> sent;
    // Pumps the exchange. Each captured outgoing packet goes to the simulator, and its answers are
    // fed back as received from the device address. When nothing is sent, it stops once the device
    // has no running or queued request, or else ticks the watchdog. The 200-round limit stops a
    // stalled exchange from hanging the test.
    auto run = [&]()
    {
        for (int i = 0; i < 200; i++)
        {
            std::vector<Sent> out = SentPackets();
            SentPackets().clear();
            if (out.empty())
            {
                Device* d = device_find_by_address(Ip("127.0.0.6"), 0);
                if (d == nullptr || (d->running == nullptr && d->requests.head == nullptr))
                {
                    return;
                }
                request_watchdog_tick();
                continue;
            }
            for (const Sent& s : out)
            {
                // The packet type is a little-endian 16-bit value at byte 8. Type 42 is logged
                // with the 32-bit fields at bytes 10 and 14 and its payload length, which is the
                // packet size minus 22. Type 19 is logged as a settings write. All packets are
                // forwarded, logged or not.
                int type = le16(s.bytes.data() + 8);
                char line[80];
                if (type == 42)
                {
                    snprintf(line, sizeof line, "42 op %u %04x %u", le32(s.bytes.data() + 10),
                             le32(s.bytes.data() + 14), (unsigned)(s.bytes.size() - 22));
                    sent.push_back(line);
                }
                else if (type == 19)
                {
                    sent.push_back("write settings");
                }
                chipdevice::Datagram in;
                in.strPeer = "127.0.0.1";
                in.data = s.bytes;
                for (const chipdevice::Datagram& answer : sim.Handle(in))
                {
                    Rx(answer.data, "127.0.0.6");
                }
            }
        }
    };
    // The hello packet makes the server create the device; run() carries out the exchanges that
    // follow.
    Rx(sim.HelloPacket(), "127.0.0.6");
    run();
    Device* device = device_find_by_address(Ip("127.0.0.6"), 0);
    ASSERT_NE(nullptr, device);
    ASSERT_TRUE(device_info_has_bitmap_overlay(&device->info));
    device_target one = {DEVICE_ONE, device};
    std::vector<std::string> rows = Pattern(16, 16);
    std::string text = HexText(Bmp(rows));
    // Clears the log, issues set_overlay and pumps the exchange. If the first answer is PROCESSING
    // with a request id, the final response for that id is fetched instead.
    auto outcome = [&](const overlay_args& args)
    {
        sent.clear();
        std::string answer = Text(set_overlay(conn, &one, &args));
        run();
        size_t at = answer.find("\"request_id\":");
        if (answer.find("PROCESSING") != std::string::npos && at != std::string::npos)
        {
            // 13 is the length of "\"request_id\":", so atoi starts at the number.
            answer = Text(response_for_request_id(conn, atoi(answer.c_str() + at + 13)));
        }
        return answer;
    };
    overlay_args args;
    overlay_args_clear(&args);
    args.overlay_on = 1;
    args.bitmap_given = 1;
    args.bitmap = {text.data(), (int)text.size()};
    args.position_given = 1;
    EXPECT_NE(std::string::npos, outcome(args).find("\"error\":[]"));
    // Three op-9 packets at 0x0000, 0x1000 and 0x2000 carry no payload. Then 32 bitmap bytes are
    // written at 0, the 16-byte section header at 0x2FF0 (the last 16 bytes below 0x3000), and
    // finally the settings.
    EXPECT_EQ((std::vector<std::string>{"42 op 9 0000 0", "42 op 9 1000 0", "42 op 9 2000 0",
                                        "42 op 2 0000 32", "42 op 2 2ff0 16", "write settings"}),
              sent);
    Bytes bitmap = Packed(rows);
    EXPECT_EQ(bitmap, sim.ReadBitmap(0, 32));
    // The section checksum is the plain byte sum of the packed bitmap.
    uint32_t sum = 0;
    for (uint8_t b : bitmap)
    {
        sum += b;
    }
    uint8_t header[16];
    flash_section_header(header, sum, 32, FLASH_CHECKSUM_DEFAULT);
    EXPECT_EQ(Bytes(header, header + 16), sim.ReadBitmap(0x2FF0, 16));
    const uint8_t* block = device_info_bitmap_overlay(&device->info);
    ASSERT_NE(nullptr, block);
    // The stored settings block begins with the 16-bit width and height. Byte 16 reads 0x03 here
    // and 0x02 after the overlay is turned off.
    EXPECT_EQ(16, le16(block));
    EXPECT_EQ(16, le16(block + 2));
    EXPECT_EQ(0x03, block[16]);

    // Positions: the top-left corner must lie inside the 1920 x 1080 output.
    overlay_args_clear(&args);
    args.overlay_on = 1;
    args.position_given = 1;
    // x must be below 1920; 1918, 1078 is inside the 1920 x 1080 picture.
    args.x = 1920;
    EXPECT_NE(std::string::npos,
              outcome(args).find("Bitmap overlay cannot be positioned outside the picture"));
    args.x = 1918;
    args.y = 1078;
    EXPECT_NE(std::string::npos, outcome(args).find("\"error\":[]"));
    // A position change without a bitmap sends only the settings write, with no upload.
    EXPECT_EQ((std::vector<std::string>{"write settings"}), sent);
    // Off: only the settings write.
    overlay_args_clear(&args);
    // Cleared arguments turn the overlay off.
    EXPECT_NE(std::string::npos, outcome(args).find("\"error\":[]"));
    EXPECT_EQ((std::vector<std::string>{"write settings"}), sent);
    EXPECT_EQ(0x02, device_info_bitmap_overlay(&device->info)[16]);
    // On without a bitmap while the settings hold no size.
    uint8_t* stored = (uint8_t*)device_info_bitmap_overlay(&device->info);
    // Zeroing the stored width makes the settings hold no size for the enable-without-bitmap case.
    put_le16(stored, 0);
    overlay_args_clear(&args);
    args.overlay_on = 1;
    EXPECT_NE(std::string::npos,
              outcome(args).find("Bitmap overlay size has not been defined or no bitmap has been set"));
    // Releases the connection made for this test.
    connection_list_clear();
}
