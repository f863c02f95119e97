// quillonserver's firmware list and update as an API client and a simulated chip device meet them:
// archives made by the test in the firmware directory, the answers and events, and the flash image.
#include "quillon_lab.h"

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
    std::string FirmwareDir() const { return "/usr/local/etc/quillon_e2e/lab/fw"; }
    void WriteZip(const std::string& i_strName,
                  const std::vector<std::pair<std::string, std::string>>& i_members)
    {
        WriteFile(FirmwareDir() + "/.keep", "");
        int error = 0;
        zip_t* z = zip_open((FirmwareDir() + "/" + i_strName).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(nullptr, z);
        for (const auto& m : i_members)
        {
            zip_source_t* src = zip_source_buffer(z, m.second.data(), m.second.size(), 0);
            ASSERT_NE(nullptr, src);
            ASSERT_GE(zip_file_add(z, m.first.c_str(), src, ZIP_FL_OVERWRITE), 0);
        }
        ASSERT_EQ(0, zip_close(z));
    }
};

std::string Image(size_t i_n)
{
    std::string out(i_n, '\0');
    for (size_t i = 0; i < i_n; i++)
    {
        out[i] = (char)(i * 13 + 5);
    }
    return out;
}

std::string FlashHex(const std::string& i_image)
{
    static const char digits[] = "0123456789abcdef";
    std::string b = i_image;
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
    std::string strSections = "{\"nt\":{\"vendor-id\":5,\"product-id\":6,\"fpga-id\":12,\"board-id\":3,"
                              "\"flash-sections\":{\"main\":{\"type\":\"binary\",\"address\":\"100000\","
                              "\"size\":524288,\"program\":\"always\",\"checksum-type\":\"default\","
                              "\"file-name\":\"main.bin\"}}}}";
    WriteZip("b.kvz", {{"kelvantrix-metadata/release.json", "{\"customized-format\":1}"},
                       {"kelvantrix-metadata/flash-sections.json", strSections},
                       {"main.bin", strImage}});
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
    EXPECT_EQ(illegal("Unknown firmware file type"), Ask("update " + kTx + " B.KVZ"));
    EXPECT_EQ(io, Ask("update " + kTx + " missing.zip"));
    EXPECT_EQ(io, Ask("update " + kTx + " ../fw/b.kvz"));
    EXPECT_EQ(io, Ask("update " + kTx + " .c.kvz"));
    EXPECT_EQ(illegal("This firmware file type does not support initial device programming"),
              Ask("program " + kTx + " 1 1 a.zip"));
    EXPECT_EQ(illegal("Invalid vendor ID, must be in range 1..16777215"),
              Ask("program " + kTx + " 0 1 b.kvz"));
    EXPECT_EQ(illegal("Invalid product ID, must be in range 1..16777215"),
              Ask("program " + kTx + " 1 16777216 b.kvz"));

    size_t mark = Mark(m_tx);
    EXPECT_EQ(Result("update", "{\"device_id\":\"" + kTx + "\"}"), Final("update " + kTx + " b.kvz", 20000));
    std::vector<Recorded> flash = Received(m_tx, 8, mark);
    ASSERT_EQ(13u, flash.size());
    for (int i = 0; i < 8; i++)
    {
        EXPECT_EQ("0700000000000000080006000000" + Le32Hex(0x100000 + 0x10000 * i) + "00000000",
                  flash[i].strHex);
    }
    size_t lengths[] = {256, 256, 256, 232, 16};
    for (int i = 0; i < 5; i++)
    {
        EXPECT_EQ(2 * (22 + lengths[i]), flash[8 + i].strHex.size()) << i;
    }
    EXPECT_EQ(FlashHex(strImage), Control(m_tx, "dump flash 1048576 1000"));
    uint32_t sum = 0;
    for (unsigned char c : strImage)
    {
        sum += c;
    }
    EXPECT_EQ(Le32Hex(sum) + "00000000" + Le32Hex(1000) + Le32Hex(sum + 1000),
              Control(m_tx, "dump flash " + std::to_string(0x180000 - 16) + " 16"));
    std::string strEvents = Ask("event");
    size_t start = strEvents.find("FIRMWARE_UPDATE_START");
    size_t progress = strEvents.find("FIRMWARE_UPDATE_PROGRESS");
    size_t complete = strEvents.find("FIRMWARE_UPDATE_COMPLETE");
    EXPECT_NE(std::string::npos, start) << strEvents;
    EXPECT_NE(std::string::npos, progress) << strEvents;
    EXPECT_NE(std::string::npos, complete) << strEvents;
    EXPECT_LT(start, progress);
    EXPECT_LT(progress, complete);
    int nAfter = 0;
    std::string strProgress = EventResult("FIRMWARE_UPDATE_PROGRESS", &nAfter);
    EXPECT_NE(std::string::npos,
              strProgress.find("{\"update_progress\":[{\"device_id\":\"" + kTx + "\",\"progress\":458752,"))
        << strProgress;
    EXPECT_NE(std::string::npos, strProgress.find("\"total\":1048576}]")) << strProgress;
}
