// quillonserver's firmware list and update as an API client and a simulated chip device meet them:
// archives made by the test in the firmware directory, the answers and events, and the flash image.
#include "quillon_lab.h"
#include "../zip_writer.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <string>
#include <vector>

namespace
{
using namespace quillonlab;

class QuillonFirmware : public QuillonLab
{
  protected:
    // The lab folder set in StartServer plus "fw". The test hands this exact path to the server as
    // firmware_path, so "../fw/b.kvz" names the same archive yet is still refused.
    std::string FirmwareDir() const { return "/usr/local/etc/quillon_e2e/lab/fw"; }
    void WriteZip(const std::string& i_strName,
                  const std::vector<std::pair<std::string, std::string>>& i_members)
    {
        // The empty .keep file starts with a dot, like .c.kvz, and neither shows up in the
        // firmware list the test expects.
        WriteFile(FirmwareDir() + "/.keep", "");
        WriteZipFile(FirmwareDir() + "/" + i_strName, i_members);
    }
};

// Makes a fixed, non-constant byte pattern: byte i is (i * 13 + 5) cut to 8 bits. For example, i =
// 0 gives 0x05, i = 1 gives 0x12 and i = 20 gives 265 - 256 = 0x09.
std::string Image(size_t i_n)
{
    std::string out(i_n, '\0');
    for (size_t i = 0; i < i_n; i++)
    {
        out[i] = (char)(i * 13 + 5);
    }
    return out;
}

// Gives the hex text that "dump flash" returns for an image: 32-bit words, each with its four
// bytes in reverse order. For example, Image bytes 05 12 1f 2c come out as "2c1f1205".
std::string FlashHex(const std::string& i_image)
{
    static const char digits[] = "0123456789abcdef";
    std::string b = i_image;
    // Pads to a multiple of four with 0xff bytes. For example, 13 bytes become (13 + 3) & ~3 = 16,
    // while 1000 bytes stay 1000.
    b.resize((b.size() + 3) & ~size_t(3), '\xff');
    std::string out;
    for (size_t i = 0; i < b.size(); i += 4)
    {
        for (int k = 3; k >= 0; k--)
        {
            unsigned char c = (unsigned char)b[i + (size_t)k];
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

// Prints the bytes lowest first. For example, 0x100000 gives "00001000" and 1000 (0x3e8) gives
// "e8030000".
std::string Le32Hex(uint32_t v)
{
    char text[9];
    snprintf(text, sizeof text, "%02x%02x%02x%02x", v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, v >> 24);
    return text;
}
} // namespace

TEST_F(QuillonFirmware, ListRefusalsAndAnUpdate)
{
    StartServer("firmware_path = " + FirmwareDir() + "\n");
    StartDevice(m_tx, kTx, "nt-tx", "", 41, 7001);
    std::string strImage = Image(1000);
    // The section address "100000" turns out to be hex: the image is later dumped at 1048576 =
    // 0x100000. The size 524288 (0x80000) means the section ends at 0x180000.
    std::string strSections = "{\"nt\":{\"vendor-id\":5,\"product-id\":6,\"fpga-id\":12,\"board-id\":3,"
                              "\"flash-sections\":{\"main\":{\"type\":\"binary\",\"address\":\"100000\","
                              "\"size\":524288,\"program\":\"always\",\"checksum-type\":\"default\","
                              "\"file-name\":\"main.bin\"}}}}";
    WriteZip("b.kvz", {{"kelvantrix-metadata/release.json", "{\"customized-format\":1}"},
                       {"kelvantrix-metadata/flash-sections.json", strSections},
                       {"main.bin", strImage}});
    // This archive has a .kvt member but no metadata, and it is listed with supports_production
    // false. b.kvz carries the metadata and is listed true.
    WriteZip("a.zip", {{"x.kvt", ":00000001FF\r\n"}});
    WriteZip(".c.kvz", {{"x", "x"}});
    EXPECT_EQ(Success("{\"firmware\":[{\"file_name\":\"a.zip\",\"supports_production\":false},{\"file_name\":"
                      "\"b.kvz\",\"supports_production\":true}]}"),
              Ask("list firmware"));
    const std::string io = "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":"
                           "\"IO_ERROR\",\"message\":"
                           "\"Error opening firmware archive file\"}}";
    auto illegal = [](const std::string& m)
    {
        return "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"ILLEGAL_"
               "ARGUMENT\",\"message\":\"" +
               m + "\"}}";
    };
    // The archive's extension is matched by case, so B.KVZ is refused as an unknown type before
    // any file is opened.
    EXPECT_EQ(illegal("Unknown firmware file type"), Ask("update " + kTx + " B.KVZ"));
    // A missing file, a path with "..", and a dot file all fail the same way, with IO_ERROR.
    EXPECT_EQ(io, Ask("update " + kTx + " missing.zip"));
    EXPECT_EQ(io, Ask("update " + kTx + " ../fw/b.kvz"));
    EXPECT_EQ(io, Ask("update " + kTx + " .c.kvz"));
    EXPECT_EQ(illegal("This firmware file type does not support initial device programming"),
              Ask("program " + kTx + " 1 1 a.zip"));
    // Both IDs must lie in 1..16777215. This and the next request test 0 and 16777216, one step
    // outside each end.
    EXPECT_EQ(illegal("Invalid vendor ID, must be in range 1..16777215"),
              Ask("program " + kTx + " 0 1 b.kvz"));
    EXPECT_EQ(illegal("Invalid product ID, must be in range 1..16777215"),
              Ask("program " + kTx + " 1 16777216 b.kvz"));

    // Mark is the current size of the record file, so Received below reads only the datagrams sent
    // after this point.
    size_t mark = Mark(m_tx);
    EXPECT_EQ(Result("update", "{\"device_id\":\"" + kTx + "\"}"), Final("update " + kTx + " b.kvz", 20000));
    std::vector<Recorded> flash = Received(m_tx, 8, mark);
    // 8 erase datagrams plus 5 write datagrams.
    ASSERT_EQ(13u, flash.size());
    for (int i = 0; i < 8; i++)
    {
        // Each erase names the start of one 0x10000 block, from 0x100000 through 0x170000. The 8
        // blocks cover 8 * 65536 = 524288 bytes, which is exactly the section.
        EXPECT_EQ("0700000000000000080006000000" + Le32Hex(0x100000 + 0x10000 * i) + "00000000",
                  flash[i].strHex);
    }
    // The image's 1000 bytes go out as 256 + 256 + 256 + 232. The last 16 bytes are the checksum
    // trailer. Each datagram is 22 bytes plus its data.
    size_t lengths[] = {256, 256, 256, 232, 16};
    for (int i = 0; i < 5; i++)
    {
        EXPECT_EQ(2 * (22 + lengths[i]), flash[8 + i].strHex.size()) << i;
    }
    EXPECT_EQ(FlashHex(strImage), Control(m_tx, "dump flash 1048576 1000"));
    // A plain byte sum that wraps in 32 bits.
    uint32_t sum = 0;
    for (unsigned char c : strImage)
    {
        sum += c;
    }
    // The trailer sits in the section's last 16 bytes, at 0x17fff0. It holds the sum, a zero word,
    // the length 1000 and then sum + 1000.
    EXPECT_EQ(Le32Hex(sum) + "00000000" + Le32Hex(1000) + Le32Hex(sum + 1000),
              Control(m_tx, "dump flash " + std::to_string(0x180000 - 16) + " 16"));
    std::string strEvents = Ask("event");
    // The three events must all exist and appear in start, progress, complete order in a single
    // "event" answer.
    size_t start = strEvents.find("FIRMWARE_UPDATE_START");
    size_t progress = strEvents.find("FIRMWARE_UPDATE_PROGRESS");
    size_t complete = strEvents.find("FIRMWARE_UPDATE_COMPLETE");
    EXPECT_NE(std::string::npos, start) << strEvents;
    EXPECT_NE(std::string::npos, progress) << strEvents;
    EXPECT_NE(std::string::npos, complete) << strEvents;
    EXPECT_LT(start, progress);
    EXPECT_LT(progress, complete);
    // nAfter starts at 0, so the first progress event is the one read.
    int nAfter = 0;
    std::string strProgress = EventResult("FIRMWARE_UPDATE_PROGRESS", &nAfter);
    EXPECT_NE(std::string::npos,
              strProgress.find("{\"update_progress\":[{\"device_id\":\"" + kTx + "\",\"progress\":458752,"))
        << strProgress;
    EXPECT_NE(std::string::npos, strProgress.find("\"total\":1048576}]")) << strProgress;
}

namespace
{
// Builds one Intel HEX record: ":", the byte count, the 16-bit address, the type, the data, and a
// checksum. For example, HexRecord(1, 0, "") gives ":00000001FF\r\n".
std::string HexRecord(int i_type, uint16_t i_address, const std::string& i_data)
{
    char text[16];
    snprintf(text, sizeof text, ":%02X%04X%02X", (unsigned)i_data.size(), i_address, i_type);
    std::string out = text;
    unsigned sum = (unsigned)i_data.size() + (i_address >> 8) + (i_address & 0xff) + (unsigned)i_type;
    for (unsigned char b : i_data)
    {
        snprintf(text, sizeof text, "%02X", b);
        out += text;
        sum += b;
    }
    // The checksum is the two's complement of the byte sum. For type 1 with no data the sum is 1,
    // and -1 & 0xff is FF.
    snprintf(text, sizeof text, "%02X\r\n", (unsigned)(-sum & 0xff));
    return out + text;
}

// An image for the board and FPGA with records at 0x200F0 and 0x20100 (16 bytes each).
std::string HexMember(int i_board, int i_fpga, const std::string& i_tail = ":00000001FF\r\n")
{
    // ":02000004007F7B" sets the upper address to 0x007F, so the word board, fpga, 0, 0 lands at
    // 0x7F0000. The type-4 record then moves to 0x0002, so offsets 0xF0 and 0x100 fall at 0x200F0
    // and 0x20100.
    std::string text = ":02000004007F7B\r\n" +
                       HexRecord(0, 0, std::string{(char)i_board, (char)i_fpga, 0, 0}) +
                       HexRecord(4, 0, std::string("\x00\x02", 2)) + HexRecord(0, 0x00F0, Image(16)) +
                       HexRecord(0, 0x0100, Image(16).substr(3) + "xyz");
    // Empty data records at 0x0200 are added until the text is at least 256 characters long.
    while (text.size() < 256)
    {
        text += HexRecord(0, 0x0200, "");
    }
    return text + i_tail;
}
} // namespace

TEST_F(QuillonFirmware, IntelHexArchive)
{
    StartServer("firmware_path = " + FirmwareDir() + "\n");
    StartDevice(m_tx, kTx, "nt-tx", "fpga_id = 29\n", 41, 7001);
    // The four members differ only in board and FPGA ID. a.KVT also differs in the case of its
    // extension.
    WriteZip("hex.zip", {{"a.KVT", HexMember(3, 9)},
                         {"b.kvt", HexMember(255, 9)},
                         {"c.kvt", HexMember(3, 12)},
                         {"d.kvt", HexMember(3, 9)}});
    size_t mark = Mark(m_tx);
    EXPECT_EQ(Result("update", "{\"device_id\":\"" + kTx + "\"}"),
              Final("update " + kTx + " hex.zip", 20000));
    std::vector<Recorded> flash = Received(m_tx, 8, mark);
    std::vector<std::string> starts;
    for (const Recorded& r : flash)
    {
        // Reads bytes 10..13 and 14..17 of each datagram. The second field is the little-endian
        // address, so "00007f00" is 0x7F0000 and "f0000200" is 0x200F0.
        starts.push_back(r.strHex.substr(20, 8) + ":" + r.strHex.substr(28, 8));
    }
    // Erase at 0x7F0000, the identity word, erase at 0x20000, then two pages' writes.
    ASSERT_GE(starts.size(), 5u);
    EXPECT_EQ("06000000:00007f00", starts[0]);
    EXPECT_EQ("02000000:00007f00", starts[1]);
    EXPECT_EQ("06000000:00000200", starts[2]);
    EXPECT_EQ("02000000:f0000200", starts[3]);
    EXPECT_EQ("02000000:00010200", starts[4]);
    // The first data record lands byte for byte. The second holds 13 Image bytes followed by
    // "xyz".
    EXPECT_EQ(FlashHex(Image(16)), Control(m_tx, "dump flash " + std::to_string(0x200F0) + " 16"));
    EXPECT_EQ(FlashHex(Image(16).substr(3) + "xyz"),
              Control(m_tx, "dump flash " + std::to_string(0x20100) + " 16"));

    // A checksum error and a 33-byte record fail the device with IO_ERROR.
    WriteZip("bad.zip", {{"d.kvt", HexMember(3, 9, ":0400000003030303F1\r\n")}});
    EXPECT_EQ(Result("update", "", DeviceError(kTx, "IO_ERROR", "Input/Output error")),
              Final("update " + kTx + " bad.zip", 20000));
    // A 33-byte data record, count 0x21, comes after otherwise valid records.
    WriteZip("long.zip", {{"d.kvt", HexMember(3, 9, HexRecord(0, 0x300, std::string(33, 'a')))}});
    EXPECT_EQ(Result("update", "", DeviceError(kTx, "IO_ERROR", "Input/Output error")),
              Final("update " + kTx + " long.zip", 20000));
    // a.KVT holds the same image as d.kvt, which is read in bad.zip. On its own it still ends in
    // RESOURCE_NOT_FOUND, so the upper-case extension is not taken.
    WriteZip("none.zip", {{"a.KVT", HexMember(3, 9)}});
    EXPECT_EQ(Result("update", "",
                     DeviceError(kTx, "RESOURCE_NOT_FOUND",
                                 "Operation on device requires a resource which is missing")),
              Final("update " + kTx + " none.zip", 20000));
}
