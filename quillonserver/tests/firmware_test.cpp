// Firmware update in process: Intel HEX records and packets, the flash-section metadata readers, the
// submission checks and the firmware list, and whole updates into simulated devices' flash.
#include "connection_fixture.h"

#include "chipdevice.h"
#include "connection.h"
#include "device_operations.h"
#include "firmware.h"
#include "intel_hex.h"
#include "json_parse.h"
#include "written.h"
#include "zip_writer.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <map>
#include <string>
#include <vector>

namespace
{
using Members = std::vector<std::pair<std::string, std::string>>;

// Builds one Intel HEX record line: ':', then the length, the 16-bit address and the type as hex,
// then the data bytes, then a checksum that makes all these bytes sum to zero modulo 256. Example:
// Record(0, 0x0030, {0x02, 0x33, 0x7A}) sums 3 + 0x00 + 0x30 + 0 + 0x02 + 0x33 + 0x7A = 0xE2, and
// 0x100 - 0xE2 = 0x1E, which gives ":0300300002337A1E\r\n", the first parser case below.
std::string Record(int i_type, uint16_t i_address, const Bytes& i_data)
{
    // The buffer needs room only for the nine-character header, one byte's two digits, or the
    // checksum with CRLF, each with its terminator.
    char text[80];
    std::string out;
    snprintf(text, sizeof text, ":%02X%04X%02X", (unsigned)i_data.size(), i_address, i_type);
    out = text;
    // The checksum covers the length, both address bytes and the type as well as the data.
    unsigned sum = (unsigned)i_data.size() + (i_address >> 8) + (i_address & 0xff) + (unsigned)i_type;
    for (uint8_t b : i_data)
    {
        snprintf(text, sizeof text, "%02X", b);
        out += text;
        sum += b;
    }
    // Negating the unsigned sum wraps around, and masking keeps the low byte of its two's
    // complement.
    snprintf(text, sizeof text, "%02X\r\n", (unsigned)(-sum & 0xff));
    return out + text;
}

// A HEX image for the board and FPGA: the first record, the identity record, then the records.
std::string HexImage(int i_board, int i_fpga, const std::string& i_records, bool i_end = true)
{
    // Starts with a type 4 record for the upper address 0x007F, so the identity record (board,
    // FPGA, two zero bytes) lands in that upper area. The test that chooses a member checks the
    // first erase at 0x7F0000. A second type 4 record then moves every later data record up to
    // 0x1xxxx.
    std::string text = ":02000004007F7B\r\n" + Record(0, 0, {(uint8_t)i_board, (uint8_t)i_fpga, 0, 0}) +
                       Record(4, 0, {0x00, 0x01}) + i_records;
    // With i_end false the end-of-file record is left out, so the image is truncated; the
    // noend.zip update expects IO_ERROR for it.
    if (i_end)
    {
        text += ":00000001FF\r\n";
    }
    return text;
}

// Deterministic bytes seed + 7*i, truncated to a char, so images differ by seed. Example: seed 3
// gives 3, 10, 17, … and wraps modulo 256.
std::string Image(size_t i_n, uint8_t i_seed)
{
    std::string out(i_n, '\0');
    for (size_t i = 0; i < i_n; i++)
    {
        out[i] = (char)(i_seed + i * 7);
    }
    return out;
}

// What the flash holds after writing the image as the server does (word-reversed, 0xFF padded).
Bytes Reversed(const std::string& i_image)
{
    Bytes b(i_image.begin(), i_image.end());
    // Rounds the length up to a multiple of 4 and pads with 0xFF. Example: 5 bytes become 8.
    b.resize((b.size() + 3) & ~size_t(3), 0xFF);
    // Swaps each 4-byte word end for end, so b1 b2 b3 b4 b5 ff ff ff becomes b4 b3 b2 b1 ff ff ff
    // b5, as in the "five bytes" packet case.
    for (size_t i = 0; i < b.size(); i += 4)
    {
        std::swap(b[i], b[i + 3]);
        std::swap(b[i + 1], b[i + 2]);
    }
    return b;
}

// One flash-section JSON object. Its address is hex text, its size a number. The defaults give a
// binary section with program type "always" and the default checksum.
std::string Section(const std::string& i_file, const std::string& i_address, uint32_t i_size,
                    const std::string& i_checksum = "default", const std::string& i_program = "always",
                    const std::string& i_type = "binary")
{
    return "{\"type\":\"" + i_type + "\",\"address\":\"" + i_address +
           "\",\"size\":" + std::to_string(i_size) + ",\"program\":\"" + i_program +
           "\",\"checksum-type\":\"" + i_checksum + "\",\"file-name\":\"" + i_file + "\"}";
}

// Sections of a map for the NT transmitter profile (FPGA 12, board 3).
Members Kvz(const std::string& i_sections, const Members& i_files,
            const std::string& i_release = "{\"name\":\"r\"}")
{
    // The archive members of a flash map with one product entry (vendor 5, product 6, FPGA 12,
    // board 3), followed by the given section files. The release text defaults to a plain name,
    // and the refusal cases vary it.
    Members m = {
        {"kelvantrix-metadata/release.json", i_release},
        {"kelvantrix-metadata/flash-sections.json",
         "{\"nt\":{\"vendor-id\":5,\"product-id\":6,\"fpga-id\":12,\"board-id\":3,\"flash-sections\":{" +
             i_sections + "}}}"}};
    m.insert(m.end(), i_files.begin(), i_files.end());
    return m;
}

// A failed load is recorded as a non-fatal failure with the loader's error text; the profile is
// still returned, so the test goes on.
chipdevice::Profile LoadProfile(const char* i_name)
{
    chipdevice::Profile profile;
    std::string error;
    EXPECT_TRUE(profile.Load(std::string(CHIPDEVICE_PROFILES_DIR) + "/" + i_name + ".txt", &error)) << error;
    return profile;
}

// One flash packet as it was sent: the op code and the start and end addresses from bytes 10, 14
// and 18, and the data length after the 22-byte header. Op 2 carries data, and the tests count the
// other ops as erases.
struct Flash
{
    uint32_t op, start, end;
    size_t length;
};

class Firmware : public ConnectedDeviceDb
{
  protected:
    // Each test gets a fresh temporary directory as its firmware path. The path is strdup'ed
    // because TearDown frees it.
    void SetUp() override
    {
        ConnectedDeviceDb::SetUp();
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
        char tmpl[] = "/tmp/quillon_fw_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
        config_firmware_path = strdup(dir.c_str());
        // Reset in both SetUp and TearDown, so the value 1 set by the archive-slot test does not
        // carry into other tests.
        config_max_concurrent_updates = 0;
    }
    void TearDown() override
    {
        // The base fixture is torn down before the path is freed and nulled, so no later code sees
        // a dangling path. rm -rf then removes the archives the test wrote.
        ConnectedDeviceDb::TearDown();
        free(config_firmware_path);
        config_firmware_path = nullptr;
        config_max_concurrent_updates = 0;
        std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(0, system(cmd.c_str()));
    }
    Device* Connect(chipdevice::ChipDevice& i_sim, const char* i_addr)
    {
        // The simulator is registered under its address before the hello is fed, so Run already
        // hands it the server's answers during the connect.
        sims[Ip(i_addr)] = &i_sim;
        Rx(i_sim.HelloPacket(), i_addr);
        Run(50);
        // Clears any flash packets from the connect, so the tests count only those of the update
        // that follows.
        flash.clear();
        request_release_completed();
        return device_find_by_address(Ip(i_addr), 0);
    }
    // Hands the sends to the simulated devices and feeds the answers back; ticks the watchdog when
    // nothing was sent, until nothing runs.
    void Run(int i_maxTicks = 400)
    {
        // tick advances only on idle rounds, so i_maxTicks bounds the watchdog ticks, not the
        // number of exchange rounds.
        for (int tick = 0; tick < i_maxTicks;)
        {
            // The sent list is taken and then cleared, so packets the server sends while the
            // answers are fed back are handled in the next round.
            std::vector<Sent> sent = SentPackets();
            SentPackets().clear();
            if (sent.empty())
            {
                // The loop stops only when no device has a running request or a queued one.
                // Otherwise the watchdog tick lets the time-driven steps go on.
                bool busy = false;
                for (List_Node* node = List_first(Device_List); node != nullptr; node = node->next)
                {
                    Device* d = (Device*)node->data;
                    busy = busy || d->running != nullptr || d->requests.head != nullptr;
                }
                if (!busy)
                {
                    return;
                }
                request_watchdog_tick();
                tick++;
                continue;
            }
            for (const Sent& s : sent)
            {
                // Type 8 in little-endian bytes 8-9, with at least the 22-byte header, marks a
                // flash packet.
                if (le16(s.bytes.data() + 8) == 8 && s.bytes.size() >= 22)
                {
                    flash.push_back({le32(s.bytes.data() + 10), le32(s.bytes.data() + 14),
                                     le32(s.bytes.data() + 18), s.bytes.size() - 22});
                    order.push_back(Ip(s.device == nullptr ? "0.0.0.0" : "0.0.0.0"));
                    // The device of every flash packet is kept, so the archive-slot test can count
                    // the switches between devices.
                    devices.push_back(s.device);
                }
                // Packets to an address without a simulator are dropped after they are recorded.
                auto it = sims.find(s.address);
                if (it == sims.end())
                {
                    continue;
                }
                // The simulator's replies are fed back with the packet's destination as the
                // source, so the server sees each answer coming from that device's address.
                chipdevice::Datagram in;
                in.strPeer = "127.0.0.1";
                in.data = s.bytes;
                char addr[16];
                ipv4_to_string(addr, s.address);
                for (const chipdevice::Datagram& out : it->second->Handle(in))
                {
                    Rx(out.data, addr);
                }
            }
        }
    }
    // Targets one device, submits the archive name, runs the exchange until all devices are idle,
    // then resolves the answer.
    std::string Update(Device* i_device, const std::string& i_file)
    {
        device_target one = {DEVICE_ONE, i_device};
        text_span span = {i_file.data(), (int)i_file.size()};
        std::string answer = Text(firmware_update(conn, &one, &span));
        Run();
        return Outcome(answer);
    }
    // The final result of an answer: at once, or the request's.
    std::string Outcome(const std::string& i_answer)
    {
        // "\"request_id\":" is 13 characters, so atoi starts right at the number. An answer that
        // is not PROCESSING, or that has no request id, is already final and is returned as it is.
        size_t at = i_answer.find("\"request_id\":");
        if (i_answer.find("PROCESSING") == std::string::npos || at == std::string::npos)
        {
            return i_answer;
        }
        return Text(response_for_request_id(conn, atoi(i_answer.c_str() + at + 13)));
    }
    // Every event since sequence 0, so the start and complete events of this test's updates are
    // among them.
    std::string Events() { return Text(event_json_since(conn, 0)); }

    std::string dir;
    std::map<uint32_t, chipdevice::ChipDevice*> sims;
    std::vector<Flash> flash;
    std::vector<uint32_t> order;
    std::vector<Device*> devices;
};

// The success fragment for the device 0a1b2c3d4e5f. Tests search for it as a substring of the
// whole answer.
const std::string kOk = "\"update\":[{\"device_id\":\"0a1b2c3d4e5f\"}],\"error\":[]";

// The matching failure fragment: no updated device, and one error entry with the reason and the
// message.
std::string Failed(const std::string& i_reason, const std::string& i_message)
{
    return "\"update\":[],\"error\":[{\"device_id\":\"0a1b2c3d4e5f\",\"reason\":\"" + i_reason +
           "\",\"message\":\"" + i_message + "\"}]";
}
} // namespace

// consumed is the number of characters the parser took, or -1. The first case stops after its CRLF
// at 19 and leaves ":00" for the next call. ":00000001F" lacks one checksum digit and fails
// without a log. The last case declares 0x21 = 33 data bytes.
TEST(IntelHex, RecordParser)
{
    struct Case
    {
        std::string text;
        int consumed;
        std::string log;
    } cases[] = {
        {":0300300002337A1E\r\n:00", 19, ""},
        {":00000001FF", 11, ""},
        {":00000001F", -1, ""},
        {"x0300300002337A1E", -1, "Missing record mark"},
        {":G300300002337A1E", -1, "Missing record length"},
        {":0300300002337A", -1, "Intel HEX record data too long"},
        {":03003000023X7A1E", -1, "Invalid Intel HEX record"},
        {":0300300002337A1F", -1, "Intel HEX checksum validation failed"},
        // More than 32 data bytes are refused.
        {":21000000" + std::string(66, '0') + "DF", -1, "Invalid Intel HEX record"},
    };
    // Error logging goes to stdout only while the cases run, so each refusal's message can be
    // captured. Logging is switched off again afterwards.
    config_stdout_log_level = LOG_LEVEL_ERROR;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        intel_hex_record r{};
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(c.consumed, intel_hex_record_parse(&r, c.text.data(), (int)c.text.size()));
        std::string log = ::testing::internal::GetCapturedStdout();
        // A case with no expected log must print nothing at all.
        if (c.log.empty())
        {
            EXPECT_EQ("", log);
        }
        else
        {
            EXPECT_NE(std::string::npos, log.find(c.log)) << log;
        }
    }
    config_stdout_log_level = LOG_LEVEL_NONE;
    intel_hex_record r{};
    ASSERT_EQ(19, intel_hex_record_parse(&r, ":0300300002337A1E\r\n", 19));
    EXPECT_EQ(3, r.length);
    EXPECT_EQ(0x30, r.address);
    EXPECT_EQ(0, r.type);
    EXPECT_EQ(0x02, r.data[0]);
    EXPECT_EQ(0x7A, r.data[2]);
    EXPECT_EQ(0x1E, r.checksum);
    // Groups of FPGA ids fold to one id, and 12 stays itself. The member-choosing test relies on
    // this: a device with FPGA 29 takes an image built for FPGA 9, because both fold to 35.
    for (int id : {7, 9, 17, 25, 29})
    {
        EXPECT_EQ(35, fpga_id_canonical(id));
    }
    for (int id : {8, 10, 18, 26, 30})
    {
        EXPECT_EQ(33, fpga_id_canonical(id));
    }
    EXPECT_EQ(36, fpga_id_canonical(19));
    EXPECT_EQ(34, fpga_id_canonical(20));
    EXPECT_EQ(12, fpga_id_canonical(12));
}

// Every member starts with a type 4 record for upper address 0x0001, so record address 0x00F0
// becomes 0x100F0. The first packet is always the op 6 at 0x10000. Records in one 256-byte page
// merge ("joined": one write 0x10000-0x1001F), records on both sides of 0x10100 split ("page
// boundary"). A missing end record still writes the data but finishes FAILED; a bad checksum fails
// after the first packet.
TEST_F(Firmware, IntelHexPackets)
{
    struct Case
    {
        const char* name;
        std::string records;
        bool end;
        std::vector<std::string> packets; // "op start end hexdata"
        int last;
    } cases[] = {
        {"page boundary",
         Record(0, 0x00F0, Bytes(16, 1)) + Record(0, 0x0100, Bytes(16, 2)),
         true,
         {"6 10000 0", "2 100f0 100ff", "2 10100 1010f"},
         INTEL_HEX_FINISHED},
        {"joined",
         Record(0, 0x0000, Bytes(16, 1)) + Record(0, 0x0010, Bytes(16, 2)),
         true,
         {"6 10000 0", "2 10000 1001f"},
         INTEL_HEX_FINISHED},
        {"five bytes",
         Record(0, 0x0040, {0xb1, 0xb2, 0xb3, 0xb4, 0xb5}),
         true,
         {"6 10000 0", "2 10040 10047 b4b3b2b1ffffffb5"},
         INTEL_HEX_FINISHED},
        {"no end record",
         Record(0, 0x0000, Bytes(4, 3)),
         false,
         {"6 10000 0", "2 10000 10003 03030303"},
         INTEL_HEX_FAILED},
        {"bad checksum", ":0400000003030303F1\r\n", true, {"6 10000 0"}, INTEL_HEX_FAILED},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string path = dir + "/hex.zip";
        std::string text = Record(4, 0, {0x00, 0x01}) + c.records + (c.end ? ":00000001FF\r\n" : "");
        WriteZipFile(path, {{"a.kvt", text}});
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
        ASSERT_NE(nullptr, z);
        intel_hex_reader reader{};
        reader.member = zip_fopen(z, "a.kvt", 0);
        // The first record is read into the reader before any packet is asked for.
        ASSERT_EQ(0, intel_hex_read_record(&reader));
        std::vector<std::string> packets;
        int outcome = INTEL_HEX_PACKET;
        // At most ten calls, so a reader that keeps returning packets cannot loop forever.
        for (int i = 0; i < 10 && outcome == INTEL_HEX_PACKET; i++)
        {
            packet* p = nullptr;
            outcome = intel_hex_next_packet(&reader, &p);
            if (p != nullptr)
            {
                char line[64];
                snprintf(line, sizeof line, "%x %x %x", le32(p->data + 10), le32(p->data + 14),
                         le32(p->data + 18));
                std::string s = line;
                // Data hex is compared only for the short cases. The 22-byte header is skipped,
                // and the first and last characters of the JSON string (its quotes) are cut off.
                if (p->length > 22 && c.records.size() < 40)
                {
                    s += " " + Text(json_new_hex_string(p->data + 22, p->length - 22)).substr(1);
                    s.pop_back();
                }
                packets.push_back(s);
                packet_unref(p);
            }
        }
        EXPECT_EQ(c.packets, packets);
        EXPECT_EQ(c.last, outcome);
        zip_fclose(reader.member);
        zip_discard(z);
    }
}

TEST(FlashMetadata, DecodersAndMatching)
{
    uint8_t header[16];
    // The expected bytes show the layout: the checksum 0x100 in bytes 0-3, the size 0x20 in bytes
    // 8-11, and their sum 0x120 in bytes 12-15. The structv8 type XORs that sum with 0xDEADBEEF.
    flash_section_header(header, 0x100, 0x20, FLASH_CHECKSUM_DEFAULT);
    EXPECT_EQ(Bytes({0, 1, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0x20, 1, 0, 0}), Bytes(header, header + 16));
    flash_section_header(header, 0x100, 0x20, FLASH_CHECKSUM_STRUCTV8);
    EXPECT_EQ(0x120u ^ 0xDEADBEEFu, le32(header + 12));

    struct Case
    {
        std::string json;
        bool ok;
        std::string log;
    } cases[] = {
        {Section("a", "10000", 65536), true, ""},
        {Section("a", "1x", 4096), true, ""},
        {Section("a", "123456789", 4096), false, "Flash section address too long: 123456789"},
        {Section("a", "0", 1, "sha"), false, "Unknown flash checksum type 'sha'"},
        {Section("a", "0", 1, "none", "never"), false, "Unknown flash program type 'never'"},
        {Section("a", "0", 1, "none", "always", "image"), false, "Unknown flash section type 'image'"},
        {"{\"type\":\"binary\",\"address\":\"0\",\"size\":\"1\"}", false,
         "Could not decode flash section size"},
        {Section("a", "ffff0000", 65536), true, ""},
        {Section("a", "ffff0000", 65537), false, "passes the end of the flash address space"},
    };
    config_stdout_log_level = LOG_LEVEL_ERROR;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.json);
        json_source source;
        FILE* f = fmemopen((void*)c.json.data(), c.json.size(), "r");
        json_value* v = json_parse(json_source_stream(&source, f));
        ASSERT_NE(nullptr, v);
        flash_section s{};
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(c.ok, flash_section_decode(v, &s) != 0);
        std::string log = ::testing::internal::GetCapturedStdout();
        // An empty expected log matches any output, because find("") returns 0.
        EXPECT_NE(std::string::npos, log.find(c.log)) << log;
        if (c.json.find("\"1x\"") != std::string::npos)
        {
            EXPECT_EQ(0x10u, s.address);
        }
        json_unref(v);
    }
    config_stdout_log_level = LOG_LEVEL_NONE;

    // Map "a" has no board id. Map "b" has board 3, product 8 and a production section of 4096
    // bytes next to its 8192-byte one.
    std::string maps = "{\"a\":{\"vendor-id\":5,\"product-id\":6,\"fpga-id\":12,\"flash-sections\":{\"s\":" +
                       Section("x", "0", 4096) +
                       "}},\"b\":{\"vendor-id\":7,\"product-id\":8,\"fpga-id\":12,"
                       "\"board-id\":3,\"flash-sections\":{\"s\":" +
                       Section("y", "0", 8192) +
                       ",\"p\":" + Section("z", "2000", 4096, "none", "production") + "}}}";
    json_source source;
    FILE* f = fmemopen((void*)maps.data(), maps.size(), "r");
    json_value* root = json_parse(json_source_stream(&source, f));
    ASSERT_NE(nullptr, root);
    EXPECT_TRUE(flash_sections_validate(root));
    EXPECT_EQ(json_object_get(json_object_get(root, "a"), "flash-sections"),
              product_flash_map_find(root, "0a1b2c3d4e5f", 5, 6, 0, 0));
    json_value* b = json_object_get(json_object_get(root, "b"), "flash-sections");
    // With vendor 0, FPGA 12 and board 3 find "b" even though its product is 8. Board 0 or board 4
    // finds no map.
    EXPECT_EQ(b, product_flash_map_find(root, "0a1b2c3d4e5f", 0, 6, 12, 3));
    EXPECT_EQ(nullptr, product_flash_map_find(root, "0a1b2c3d4e5f", 0, 6, 12, 0));
    EXPECT_EQ(nullptr, product_flash_map_find(root, "0a1b2c3d4e5f", 0, 0, 12, 4));
    // The total without production sections is 8192. With them, the 4096 of "p" are added: 12288.
    EXPECT_EQ(8192, flash_sections_total(b, 0));
    EXPECT_EQ(12288, flash_sections_total(b, 1));
    json_unref(root);
}

TEST_F(Firmware, SubmissionChecksAndList)
{
    chipdevice::ChipDevice sim(LoadProfile("nt-tx"), kTxId, "127.0.0.5");
    Device* device = Connect(sim, "127.0.0.5");
    ASSERT_NE(nullptr, device);
    WriteZipFile(dir + "/b.zip", {{"x.kvt", "x"}});
    WriteZipFile(dir + "/a.kvz", {{"x", "x"}});
    WriteZipFile(dir + "/.hidden.kvz", {{"x", "x"}});
    WriteZipFile(dir + "/A.KVZ", {{"x", "x"}});
    EXPECT_EQ(0, mkdir((dir + "/fw").c_str(), 0700));
    WriteZipFile(dir + "/fw/a.kvz", {{"x", "x"}});
    // Only a.kvz and b.zip are listed, in name order. The hidden file, the upper-case extension
    // and the archive in the subdirectory are left out, and only the .kvz reports production
    // support.
    EXPECT_EQ(
        "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":{\"firmware\":[{\"file_name\":\"a.kvz\","
        "\"supports_production\":true},{\"file_name\":\"b.zip\",\"supports_production\":false}]},"
        "\"error\":null}",
        Text(firmware_list(conn)));
    device_target one = {DEVICE_ONE, device};
    const std::string io = "\"reason\":\"IO_ERROR\",\"message\":\"Error opening firmware archive file\"";
    struct Case
    {
        std::string file;
        std::string answer;
    } updates[] = {
        {"A.KVZ", "Unknown firmware file type"},
        {"missing.zip", io},
        {"../fw/a.kvz", io},
        {"fw/a.kvz", io},
        {".hidden.kvz", io},
        {"..", "Unknown firmware file type"},
    };
    for (const Case& c : updates)
    {
        text_span span = {c.file.data(), (int)c.file.size()};
        std::string answer = Text(firmware_update(conn, &one, &span));
        EXPECT_NE(std::string::npos, answer.find(c.answer)) << c.file << ": " << answer;
    }
    struct Program
    {
        std::string file;
        uint32_t vendor, product;
        std::string answer;
    } programs[] = {
        {"b.zip", 1, 1, "This firmware file type does not support initial device programming"},
        {"a.kvz", 0, 1, "Invalid vendor ID, must be in range 1..16777215"},
        {"a.kvz", 1, 16777216, "Invalid product ID, must be in range 1..16777215"},
        {"a.kvz.txt", 1, 1, "Unknown firmware file type"},
    };
    for (const Program& c : programs)
    {
        text_span span = {c.file.data(), (int)c.file.size()};
        std::string answer = Text(firmware_program(conn, &one, &span, c.vendor, c.product));
        EXPECT_NE(std::string::npos, answer.find(c.answer)) << c.file << ": " << answer;
    }
    free(config_firmware_path);
    // A firmware path that does not exist gives an empty list, not an error.
    config_firmware_path = strdup((dir + "/none").c_str());
    EXPECT_NE(std::string::npos, Text(firmware_list(conn)).find("{\"firmware\":[]}"));
}

TEST_F(Firmware, MetadataUpdatesWriteTheFlash)
{
    chipdevice::ChipDevice sim(LoadProfile("nt-tx"), kTxId, "127.0.0.5");
    Device* device = Connect(sim, "127.0.0.5");
    ASSERT_NE(nullptr, device);
    std::string image = Image(1000, 3);
    WriteZipFile(dir + "/one.kvz",
                 Kvz("\"main\":" + Section("main.bin", "10000", 65536), {{"main.bin", image}}));
    EXPECT_NE(std::string::npos, Update(device, "one.kvz").find(kOk));
    // A 1000-byte image in a 64 KiB section at 0x10000 takes six packets: one op 6 at the start,
    // page writes of 256 + 256 + 256 + 232 = 1000 bytes, and the 16-byte header at the section's
    // last 16 bytes, 0x1fff0.
    ASSERT_EQ(6u, flash.size());
    EXPECT_EQ(6u, flash[0].op);
    EXPECT_EQ(0x10000u, flash[0].start);
    size_t lengths[] = {256, 256, 256, 232};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(2u, flash[1 + i].op);
        EXPECT_EQ(lengths[i], flash[1 + i].length);
    }
    EXPECT_EQ(0x1fff0u, flash[5].start);
    EXPECT_EQ(16u, flash[5].length);
    EXPECT_EQ(Reversed(image), sim.ReadFlash(0x10000, 1000));
    // The default checksum is the plain sum of the image bytes, and the header records it with the
    // length 1000.
    uint32_t sum = 0;
    for (unsigned char c : image)
    {
        sum += c;
    }
    uint8_t header[16];
    flash_section_header(header, sum, 1000, FLASH_CHECKSUM_DEFAULT);
    EXPECT_EQ(Bytes(header, header + 16), sim.ReadFlash(0x1fff0, 16));
    std::string events = Events();
    EXPECT_NE(std::string::npos, events.find("FIRMWARE_UPDATE_START"));
    EXPECT_NE(std::string::npos, events.find("FIRMWARE_UPDATE_COMPLETE"));
    // fd_count back at 0 shows the update closed every file it opened, and the updating flag is
    // cleared.
    EXPECT_EQ(0, fd_count);
    EXPECT_EQ(0u, device->flags & DEVICE_FLAG_UPDATING);

    // 4000 bytes in 4096 with a structv8 header: the header rides in the last page.
    flash.clear();
    image = Image(4000, 9);
    WriteZipFile(dir + "/two.kvz",
                 Kvz("\"main\":" + Section("main.bin", "31000", 4096, "structv8"), {{"main.bin", image}}));
    EXPECT_NE(std::string::npos, Update(device, "two.kvz").find(kOk));
    // 4000 bytes in 4096 take 17 packets: one op 9, then 16 page writes. The data ends at 0x31FA0
    // and the header sits at 0x31FF0, so the last page at 0x31F00 is sent as one full 256-byte
    // write with 0xFF in the gap.
    ASSERT_EQ(17u, flash.size());
    EXPECT_EQ(9u, flash[0].op);
    EXPECT_EQ(0x31f00u, flash[16].start);
    EXPECT_EQ(256u, flash[16].length);
    Bytes expected = Reversed(image);
    expected.resize(4096 - 16, 0xFF);
    sum = 0;
    for (unsigned char c : image)
    {
        sum += c;
    }
    flash_section_header(header, sum, 4000, FLASH_CHECKSUM_STRUCTV8);
    expected.insert(expected.end(), header, header + 16);
    EXPECT_EQ(expected, sim.ReadFlash(0x31000, 4096));

    // Erase sequences: 0x20000 at 0x10000; 4 KiB after 0x10000.
    flash.clear();
    WriteZipFile(dir + "/erase.kvz", Kvz("\"a\":" + Section("a.bin", "10000", 0x20000, "none") +
                                             ",\"b\":" + Section("a.bin", "11000", 0x20000, "none"),
                                         {{"a.bin", "abcd"}}));
    EXPECT_NE(std::string::npos, Update(device, "erase.kvz").find(kOk));
    std::vector<std::string> erases;
    for (const Flash& f : flash)
    {
        if (f.op != 2)
        {
            erases.push_back(std::to_string(f.op) + ":" + std::to_string(f.start >> 12));
        }
    }
    // Section "a" at aligned 0x10000 uses two op 6 erases (64 KiB units 16 and 32). Section "b" at
    // 0x11000 first erases 4 KiB pages 17-31 up to the 64 KiB boundary, then one op 6 at 0x20000,
    // then the 4 KiB at 0x30000: 60 + 64 + 4 = 128 KiB.
    std::vector<std::string> want = {"6:16", "6:32"};
    for (int i = 17; i < 32; i++)
    {
        want.push_back("9:" + std::to_string(i));
    }
    want.push_back("6:32");
    want.push_back("9:48");
    EXPECT_EQ(want, erases);

    // Refusals at the start and while writing.
    struct Case
    {
        Members members;
        std::string outcome;
    } cases[] = {
        {Kvz("\"m\":" + Section("m.bin", "0", 4096), {{"m.bin", Image(4081, 1)}}),
         Failed("IO_ERROR", "Input/Output error")},
        // An empty section: nothing to erase, and no room for the image.
        {Kvz("\"m\":" + Section("m.bin", "0", 0, "none"), {{"m.bin", ""}}),
         Failed("IO_ERROR", "Input/Output error")},
        {Kvz("\"m\":" + Section("m.bin", "0", 4096), {{"m.bin", ""}}),
         Failed("IO_ERROR", "Input/Output error")},
        {Kvz("\"m\":" + Section("m.bin", "0", 4096), {{"m.bin", "x"}}, "{\"customized-format\":1}"), kOk},
        {Kvz("\"m\":" + Section("m.bin", "0", 4096), {{"m.bin", "x"}}, "{\"customized-format\":2}"),
         Failed("VERSION",
                "This firmware file format version is not supported. Please update the API server.")},
        {Kvz("\"m\":" + Section("m.bin", "0", 4096), {{"m.bin", "x"}}, "{\"customized-format\":\"1\"}"),
         Failed("IO_ERROR", "Malformed firmware file: release metadata is invalid")},
        {Kvz("\"m\":" + Section("m.bin", "0", 4096, "none", "production"), {{"m.bin", "x"}}),
         Failed("IO_ERROR", "Malformed firmware file: nothing to program")},
        {Kvz("\"m\":" + Section("gone.bin", "0", 4096), {}),
         Failed("IO_ERROR", "Could not open section file. The firmware may have been partially updated.")},
        {Kvz("\"m\":" + Section("m.bin", "0", 4096, "none", "always", "bitstream"), {{"m.bin", "\xff\xff"}}),
         Failed("IO_ERROR", "Could not find the end of the bitstream header")},
        {{{"kelvantrix-metadata/release.json", "{\"name\":\"r\"}"},
          {"kelvantrix-metadata/flash-sections.json", "{\"nt\":{\"vendor-id\":5,\"product-id\":6,\"fpga-id\":"
                                                      "12,\"board-id\":4,\"flash-sections\":{\"m\":" +
                                                          Section("m.bin", "0", 4096) + "}}}"}},
         Failed("RESOURCE_NOT_FOUND", "Operation on device requires a resource which is missing")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.outcome);
        flash.clear();
        WriteZipFile(dir + "/case.kvz", c.members);
        std::string outcome = Update(device, "case.kvz");
        EXPECT_NE(std::string::npos, outcome.find(c.outcome)) << outcome;
        // The two cases without room for the image must fail before any flash packet is sent.
        if (&c == &cases[0] || &c == &cases[1])
        {
            EXPECT_TRUE(flash.empty()) << "an image too large fails before any erase";
        }
        // Every refusal must also close the archive and its members.
        EXPECT_EQ(0, fd_count);
    }
}

TEST_F(Firmware, ProgramWritesProductionSectionsForTheGivenIds)
{
    chipdevice::ChipDevice sim(LoadProfile("nt-tx"), kTxId, "127.0.0.5");
    Device* device = Connect(sim, "127.0.0.5");
    ASSERT_NE(nullptr, device);
    WriteZipFile(dir + "/p.kvz", Kvz("\"a\":" + Section("a.bin", "10000", 4096, "none") +
                                         ",\"b\":" + Section("b.bin", "20000", 4096, "none", "production"),
                                     {{"a.bin", "aaaa"}, {"b.bin", "bbbb"}}));
    device_target one = {DEVICE_ONE, device};
    text_span span = {"p.kvz", 5};
    // Programming with IDs 5 and 6 writes the "always" section and the production section alike.
    std::string answer = Text(firmware_program(conn, &one, &span, 5, 6));
    Run();
    EXPECT_NE(std::string::npos, Outcome(answer).find(kOk));
    EXPECT_EQ(Reversed("aaaa"), sim.ReadFlash(0x10000, 4));
    EXPECT_EQ(Reversed("bbbb"), sim.ReadFlash(0x20000, 4));
    // "update" leaves the production section alone.
    WriteZipFile(dir + "/p.kvz", Kvz("\"a\":" + Section("a.bin", "10000", 4096, "none") +
                                         ",\"b\":" + Section("b.bin", "20000", 4096, "none", "production"),
                                     {{"a.bin", "cccc"}, {"b.bin", "dddd"}}));
    EXPECT_NE(std::string::npos, Update(device, "p.kvz").find(kOk));
    EXPECT_EQ(Reversed("cccc"), sim.ReadFlash(0x10000, 4));
    // The later update writes "cccc" but leaves "bbbb" in the production section.
    EXPECT_EQ(Reversed("bbbb"), sim.ReadFlash(0x20000, 4));
    // Other IDs match no map.
    answer = Text(firmware_program(conn, &one, &span, 5, 7));
    Run();
    EXPECT_NE(std::string::npos, Outcome(answer).find("RESOURCE_NOT_FOUND"));
}

TEST_F(Firmware, UpdatesWaitForAnArchiveSlot)
{
    chipdevice::ChipDevice tx(LoadProfile("nt-tx"), kTxId, "127.0.0.5");
    // Both simulators use the transmitter profile, so the one map fits both devices.
    chipdevice::ChipDevice rx(LoadProfile("nt-tx"), kRxId, "127.0.0.6");
    Device* a = Connect(tx, "127.0.0.5");
    Device* b = Connect(rx, "127.0.0.6");
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    // One archive slot: the update of all devices has to handle them one at a time.
    config_max_concurrent_updates = 1;
    WriteZipFile(dir + "/u.kvz",
                 Kvz("\"main\":" + Section("main.bin", "10000", 8192), {{"main.bin", Image(600, 1)}}));
    device_target all = {DEVICE_ALL, nullptr};
    text_span span = {"u.kvz", 5};
    std::string answer = Text(firmware_update(conn, &all, &span));
    Run();
    std::string outcome = Outcome(answer);
    EXPECT_NE(std::string::npos, outcome.find("\"error\":[]")) << outcome;
    // All packets of one device come before the other's.
    ASSERT_FALSE(devices.empty());
    size_t switches = 0;
    for (size_t i = 1; i < devices.size(); i++)
    {
        switches += devices[i] != devices[i - 1];
    }
    // Exactly one change of device among the flash packets means one device's packets all came
    // before the other's.
    EXPECT_EQ(1u, switches);
    EXPECT_EQ(0, fd_count);
    EXPECT_EQ(Reversed(Image(600, 1)), tx.ReadFlash(0x10000, 600));
    EXPECT_EQ(Reversed(Image(600, 1)), rx.ReadFlash(0x10000, 600));
}

TEST_F(Firmware, IntelHexUpdatesChooseTheMember)
{
    chipdevice::Profile profile = LoadProfile("nt-tx");
    // FPGA 29 folds to the same id as the images' FPGA 9, so only the board and the member checks
    // choose.
    profile.u8FpgaId = 29;
    chipdevice::ChipDevice sim(profile, kTxId, "127.0.0.5");
    Device* device = Connect(sim, "127.0.0.5");
    ASSERT_NE(nullptr, device);
    std::string records;
    for (int i = 0; i < 20; i++)
    {
        records += Record(0, (uint16_t)(0x100 + 16 * i), Bytes(16, (uint8_t)i));
    }
    std::string fits = HexImage(3, 9, records);
    // The chosen member's text is at least 256 characters, while short.kvt has only the header
    // records.
    ASSERT_GE(fits.size(), 256u);
    WriteZipFile(dir + "/hex.zip", {{"upper.KVT", fits},
                                    {"board255.kvt", HexImage(255, 9, records)},
                                    {"short.kvt", HexImage(3, 9, "")},
                                    {"other.kvt", HexImage(3, 12, records)},
                                    {"good.kvt", fits}});
    // Only good.kvt is taken: none.zip shows that neither upper.KVT, identical in content, nor
    // short.kvt qualifies on its own.
    EXPECT_NE(std::string::npos, Update(device, "hex.zip").find(kOk));
    // The identity record is data at 0x10000 (four bytes), then 320 bytes from 0x10100.
    Bytes want;
    for (int i = 0; i < 20; i++)
    {
        Bytes chunk = Reversed(std::string(16, (char)i));
        want.insert(want.end(), chunk.begin(), chunk.end());
    }
    // 20 records of 16 bytes from 0x100 under upper address 0x0001 fill 320 bytes from 0x10100,
    // each word reversed as written.
    EXPECT_EQ(want, sim.ReadFlash(0x10100, 320));
    EXPECT_EQ(6u, flash[0].op);
    // The first erase is at 0x7F0000, from the leading upper-address record, and the third packet
    // erases at 0x10000.
    EXPECT_EQ(0x7F0000u, flash[0].start);
    EXPECT_EQ(6u, flash[2].op);
    EXPECT_EQ(0x10000u, flash[2].start);

    flash.clear();
    WriteZipFile(dir + "/none.zip", {{"upper.KVT", fits}, {"short.kvt", HexImage(3, 9, "")}});
    EXPECT_NE(
        std::string::npos,
        Update(device, "none.zip")
            .find(Failed("RESOURCE_NOT_FOUND", "Operation on device requires a resource which is missing")));
    WriteZipFile(dir + "/noend.zip", {{"a.kvt", HexImage(3, 9, records, false)}});
    // A member without its end record fails the update with IO_ERROR, and the archive is still
    // closed.
    EXPECT_NE(std::string::npos, Update(device, "noend.zip").find(Failed("IO_ERROR", "Input/Output error")));
    EXPECT_EQ(0, fd_count);
}
