// quillonserver's bitmap overlay as an API client and a simulated TOLVERIN receiver meet it: the bitmap
// memory packets in order, the bitmap the device holds, the overlay settings and the refusals.
#include "quillon_lab.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using namespace quillonlab;

class QuillonOverlay : public QuillonLab
{
};

// A 16 x 16 bottom-up BMP (40-byte header, palette black then white) whose top row is all white and
// whose other rows are black; as hexadecimal text.
std::string Bmp16()
{
    // 126 bytes in all: 14 for the file header, 40 for the info header, 8 for the palette and 64
    // for the pixels. The pixels start at offset 0x3e = 62 and take 0x40 = 64 bytes.
    std::string header = "424d"
                         "7e000000"
                         "00000000"
                         "3e000000"
                         "28000000"
                         "10000000"
                         "10000000"
                         "0100"
                         "0100"
                         "00000000"
                         "40000000"
                         "00000000"
                         "00000000"
                         "00000000"
                         "00000000";
    std::string palette = "00000000"
                          "ffffff00";
    std::string rows;
    for (int row = 0; row < 16; row++)
    {
        // Each row takes 4 bytes: 16 one-bit pixels padded to 32 bits. "ffff" sets all 16 bits to
        // palette index 1, which is white.
        rows += row == 15 ? "ffff0000" : "00000000"; // the last stored row is the top one
    }
    return header + palette + rows;
}
} // namespace

TEST_F(QuillonOverlay, UploadSettingsAndRefusals)
{
    StartServer();
    // With display_mode = 1, the overlay is accepted. GenlockRefusesOn leaves this line out and
    // gets INVALID_STATE.
    StartDevice(m_rx, kRx, "tol-rx", "display_mode = 1\n", 42, 7002);
    std::string strBmp = Bmp16();
    // Two hex characters per byte of the 126-byte file.
    ASSERT_EQ(2u * 126u, strBmp.size());
    size_t mark = Mark(m_rx);
    std::string strAnswer = Final("set " + kRx + " overlay on bmp " + strBmp + " position 0 0");
    EXPECT_NE(std::string::npos, strAnswer.find("\"error\":[]")) << strAnswer;
    std::vector<Recorded> bitmap = Received(m_rx, 42, mark);
    ASSERT_EQ(5u, bitmap.size());
    // The first three packets carry 09000000 with the addresses 0, 0x1000 and 0x2000,
    // little-endian, before any bitmap data is written.
    EXPECT_EQ("0700000000000000"
              "2a00"
              "09000000"
              "00000000"
              "00000000",
              bitmap[0].strHex);
    EXPECT_EQ("0700000000000000"
              "2a00"
              "09000000"
              "00100000"
              "00000000",
              bitmap[1].strHex);
    EXPECT_EQ("0700000000000000"
              "2a00"
              "09000000"
              "00200000"
              "00000000",
              bitmap[2].strHex);
    // The bitmap is converted top row first, 2 bytes per row with no padding. That gives 16 * 2 =
    // 32 bytes: the white row "ffff", then 30 zero bytes.
    std::string strConverted = "ffff" + std::string(60, '0');
    // The field 1f000000 is 31, one less than the 32 data bytes that follow.
    EXPECT_EQ("0700000000000000"
              "2a00"
              "02000000"
              "00000000"
              "1f000000" +
                  strConverted,
              bitmap[3].strHex);
    // Header: sum 0x1fe, 0, length 32, sum + 32.
    EXPECT_EQ("0700000000000000"
              "2a00"
              "02000000"
              "f02f0000"
              "ff2f0000"
              "fe010000"
              "00000000"
              "20000000"
              "1e020000",
              bitmap[4].strHex);
    // Exactly one type-19 datagram goes with the upload.
    EXPECT_EQ(1u, Received(m_rx, 19, mark).size());
    EXPECT_EQ(strConverted, Control(m_rx, "dump bitmap 0 32"));

    mark = Mark(m_rx);
    // x = 1920 is refused. In the next request, 1918 with y = 1078 is accepted even though a
    // 16-pixel-wide bitmap there reaches past x = 1920.
    strAnswer = Final("set " + kRx + " overlay on position 1920 0");
    EXPECT_NE(std::string::npos, strAnswer.find("Bitmap overlay cannot be positioned outside the picture"))
        << strAnswer;
    strAnswer = Final("set " + kRx + " overlay on position 1918 1078");
    EXPECT_NE(std::string::npos, strAnswer.find("\"error\":[]")) << strAnswer;
    strAnswer = Final("set " + kRx + " overlay off");
    EXPECT_NE(std::string::npos, strAnswer.find("\"error\":[]")) << strAnswer;
    // Changing the position and turning the overlay off send no new bitmap packets. The two
    // type-19 datagrams come from the two accepted requests, not the refused one.
    EXPECT_TRUE(Received(m_rx, 42, mark).empty());
    EXPECT_EQ(2u, Received(m_rx, 19, mark).size());
    EXPECT_EQ("{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"ILLEGAL_"
              "ARGUMENT\","
              "\"message\":\"Invalid bitmap file argument - not a valid monochrome BMP file\"}}",
              Ask("set " + kRx + " overlay on bmp " + strBmp.substr(0, strBmp.size() - 2)));
}

TEST_F(QuillonOverlay, GenlockRefusesOn)
{
    StartServer();
    StartDevice(m_rx, kRx, "tol-rx", "", 42, 7002);
    std::string strAnswer = Final("set " + kRx + " overlay on position 0 0");
    EXPECT_NE(std::string::npos,
              strAnswer.find("\"reason\":\"INVALID_STATE\",\"message\":\"Bitmap overlay is not "
                             "supported in genlock mode\""))
        << strAnswer;
    // Only turning on is refused in genlock mode; turning off still succeeds.
    strAnswer = Final("set " + kRx + " overlay off");
    EXPECT_NE(std::string::npos, strAnswer.find("\"error\":[]")) << strAnswer;
}
