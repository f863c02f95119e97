// Device node JSON: the nodes each subset lists for the simulated devices, their members, inputs and
// choice lists, and the edge cases of unconnected monitors, invalid audio sources and other indexes.
#include "device_fixtures.h"

#include "chipdevice.h"
#include "device_json.h"
#include "device_nodes.h"
#include "written.h"

#include <json/json.h>

#include <memory>

namespace
{
// Builds the device_info that the node functions read, from a simulated device loaded from a
// profile file. The constructor replays a fixed conversation: hello, about and settings packets,
// then three register reads, then bare requests of types 34 and 32, each reply applied in turn.
// The destructor disposes the info, so each record owns its own state.
struct NodeRecord
{
    device_info info{};
    NodeRecord(const char* i_profile)
    {
        chipdevice::Profile profile;
        std::string error;
        // EXPECT_TRUE only records a failure, so a profile that fails to load still reaches the
        // simulator, with the loader's error text attached to the report.
        EXPECT_TRUE(profile.Load(std::string(CHIPDEVICE_PROFILES_DIR) + "/" + i_profile + ".txt", &error))
            << error;
        chipdevice::ChipDevice sim(profile, kTxId, "10.77.0.41");
        Bytes hello = sim.HelloPacket();
        // The info is initialised from the first ten bytes of the hello packet, before any packet
        // is applied.
        device_info_init(&info, hello.data(), hello.data() + 10);
        // Packets are applied in this order, hello first, so every later update lands on an info
        // that already has its hello data.
        Apply(hello);
        Apply(sim.AboutPacket());
        Apply(sim.SettingsPacket(20));
        chipdevice::Datagram ask;
        ask.strPeer = "10.77.0.1";
        // Each read request is a type-5 header padded to 22 bytes: 1 at offset 10, then the first
        // and last register at offsets 14 and 18. The two EDID ranges span 256 registers (first +
        // 0xFF); the temperature range uses its own last register.
        for (uint32_t first : {REG_EDID0_FIRST, REG_EDID1_FIRST, REG_TEMPERATURE_FIRST})
        {
            uint32_t last = first == REG_TEMPERATURE_FIRST ? REG_TEMPERATURE_LAST : first + 0xFF;
            ask.data = Header(5);
            ask.data.resize(22, 0);
            put_le32(&ask.data[10], 1);
            put_le32(&ask.data[14], first);
            put_le32(&ask.data[18], last);
            // Only the first datagram of the simulator's reply is applied, so Handle is expected
            // to answer each request with at least one datagram.
            Apply(sim.Handle(ask)[0].data);
        }
        // The type-34 request is sent as a bare header; the type-32 request is padded to 38 bytes
        // with 1 at offset 10.
        ask.data = Header(34);
        Apply(sim.Handle(ask)[0].data);
        ask.data = Header(32);
        ask.data.resize(38, 0);
        put_le32(&ask.data[10], 1);
        Apply(sim.Handle(ask)[0].data);
    }
    ~NodeRecord() { device_info_dispose(&info); }
    // Wraps raw bytes as a packet from the simulated device's address, updates the info with a
    // final argument of 0, then drops this reference to the packet.
    void Apply(const Bytes& bytes)
    {
        packet* p = Received(bytes, "10.77.0.41");
        device_info_update_from_packet(&info, p, 0);
        packet_unref(p);
    }
    // Serializes the node array for one subset, passing human through to written, and releases the
    // JSON value once the text is taken.
    std::string Nodes(uint32_t subset, bool human = false)
    {
        json_value* value = json_device_nodes(&info, subset);
        std::string text = written(value, human);
        json_unref(value);
        return text;
    }
};
} // namespace

// "TYPE:index" of each node of the array.
std::vector<std::string> Kinds(json_value* i_nodes)
{
    // The loop ends at the first index for which json_array_get returns nullptr. Type names come
    // from the enum value name and indexes from the integer member a.i.
    std::vector<std::string> out;
    for (int i = 0; json_array_get(i_nodes, i) != nullptr; i++)
    {
        json_value* node = json_array_get(i_nodes, i);
        out.push_back(std::string(json_enum_value_name(json_object_get(node, "type"))) + ":" +
                      std::to_string(json_object_get(node, "index")->a.i));
    }
    return out;
}

// Every case builds a fresh record, so no state carries between profiles. The last case ORs two
// subsets together, and its expected list holds the nodes of both.
TEST(DeviceNodes, EachSubsetListsItsNodesInOrder)
{
    struct Case
    {
        const char* profile;
        uint32_t subset;
        std::vector<std::string> kinds;
    } cases[] = {
        {"nt-tx", DEVICE_SUBSET_HELLO, {"NETWORK_INTERFACE:0"}},
        {"nt-tx", DEVICE_SUBSET_EDID, {"HDMI_DECODER:0"}},
        {"nt-rx", DEVICE_SUBSET_EDID, {"HDMI_MONITOR:0"}},
        {"nt-tx", DEVICE_SUBSET_GPIO, {"GPIO:0", "GPIO:1", "GPIO:2", "GPIO:3"}},
        {"tol-tx",
         DEVICE_SUBSET_SETTINGS,
         {"ANALOG_AUDIO_INPUT_OUTPUT:0",
          "BITMAP_OVERLAY:0",
          "FRAME_RATE_CONVERTER:0",
          "HDMI_DECODER:0",
          "INFRARED_ENCODER:0",
          "INFRARED_DECODER:0",
          "LED:0",
          "NETWORK_INTERFACE:0",
          "NETWORK_PORT:0",
          "NETWORK_PORT:1",
          "NETWORK_SWITCH:0",
          "SCALER:0",
          "THUMBNAIL_GENERATOR:0",
          "UART:0",
          "UART:1",
          "UART:2",
          "UART:3",
          "VIDEO_COMPRESSOR:0",
          "VIDEO_INPUT:0",
          "VIDEO_INPUT:1"}},
        {"trx",
         DEVICE_SUBSET_DEVICE,
         {"ANALOG_AUDIO_INPUT:0", "ANALOG_AUDIO_OUTPUT:0", "FRAME_BUFFER:0", "FRAME_RATE_CONVERTER:0",
          "HDMI_DECODER:0", "HDMI_ENCODER:0", "HDMI_MONITOR:0", "LED:0", "NETWORK_INTERFACE:0",
          "NETWORK_PORT:0", "NETWORK_PORT:1", "NETWORK_SWITCH:0", "SCALER:0", "UART:0", "VIDEO_COMPRESSOR:0",
          "VIDEO_DECOMPRESSOR:0", "VIDEO_INPUT:0"}},
        {"audio-bridge", DEVICE_SUBSET_CHOICES | DEVICE_SUBSET_HELLO, {"AUDIO_CFG:0", "NETWORK_INTERFACE:0"}},
    };
    for (const Case& c : cases)
    {
        NodeRecord r(c.profile);
        json_value* nodes = json_device_nodes(&r.info, c.subset);
        // The failure message names the profile and the numeric subset, because several cases
        // share a profile.
        EXPECT_EQ(c.kinds, Kinds(nodes)) << c.profile << " " << c.subset;
        json_unref(nodes);
    }
}

TEST(DeviceNodes, HelloEdidAndGpioMembers)
{
    NodeRecord tx("nt-tx");
    // The hello subset yields only the network interface, with an empty configuration. Its status
    // carries the MAC in hex and the address the simulator was given.
    EXPECT_EQ("[{\"type\":\"NETWORK_INTERFACE\",\"index\":0,\"configuration\":{},\"status\":{\"mac_address\":"
              "\"0a1b2c3d4e5f\",\"ip\":{\"address\":\"10.77.0.41\"}}}]",
              tx.Nodes(DEVICE_SUBSET_HELLO));
    std::string edid = tx.Nodes(DEVICE_SUBSET_EDID);
    // Only the prefix is compared: the EDID hex starts right after "edid":" and begins with the
    // standard EDID header bytes.
    EXPECT_EQ(
        0u,
        edid.find("[{\"type\":\"HDMI_DECODER\",\"index\":0,\"configuration\":{\"edid\":\"00ffffffffffff00"));
    // The closing text "},"status":{}}] is 16 characters long, so finding it at size - 16 proves
    // the EDID string ends the configuration and the status is empty.
    EXPECT_EQ(edid.size() - 16, edid.find("\"},\"status\":{}}]"));
    // A decoder node in the EDID subset carries no inputs member.
    EXPECT_EQ(std::string::npos, edid.find("inputs"));
    // Only node 0 of the GPIO subset and the start of node 1 are checked; the other GPIO nodes are
    // covered by the kinds test.
    EXPECT_EQ(0u,
              tx.Nodes(DEVICE_SUBSET_GPIO)
                  .find("[{\"type\":\"GPIO\",\"index\":0,\"configuration\":{\"tristate\":0,\"cfg_val\":1},"
                        "\"status\":{\"stat_val\":1}},{\"type\":\"GPIO\",\"index\":1,"));
    NodeRecord rx("nt-rx");
    std::string monitor = rx.Nodes(DEVICE_SUBSET_EDID);
    EXPECT_EQ(
        0u,
        monitor.find("[{\"type\":\"HDMI_MONITOR\",\"index\":0,\"configuration\":{},\"status\":{\"connected\":"
                     "true,\"edid\":\"00ffffffffffff00"));
    // A monitor that is not connected has an empty EDID.
    uint8_t* video = (uint8_t*)device_info_hdmi_output_video(&rx.info);
    // ASSERT stops the test here, so a null record is never written through.
    ASSERT_NE(nullptr, video);
    video[0] &= (uint8_t)~0x08;
    EXPECT_EQ("[{\"type\":\"HDMI_MONITOR\",\"index\":0,\"configuration\":{},\"status\":{\"connected\":false,"
              "\"edid\":\"\"}}]",
              rx.Nodes(DEVICE_SUBSET_EDID));
}

TEST(DeviceNodes, ChoiceListsAndOtherIndexes)
{
    NodeRecord bridge("audio-bridge");
    // json_node builds a single node straight from a type, an index and a subset, without going
    // through the subset's node list.
    json_value* cfg = json_node(&bridge.info, NODE_AUDIO_CFG, 0, DEVICE_SUBSET_DEVICE);
    json_value* configuration = json_object_get(cfg, "configuration");
    // Counts the choices of one configuration member by probing indexes until json_array_get
    // returns nullptr.
    auto count = [&](const char* name)
    {
        json_value* choices = json_object_get(json_object_get(configuration, name), "choices");
        int n = 0;
        while (json_array_get(choices, n) != nullptr)
        {
            n++;
        }
        return n;
    };
    EXPECT_EQ(50, count("channel_allocation"));
    EXPECT_EQ(7, count("number_of_channels"));
    EXPECT_EQ(10, count("sampling_frequency"));
    std::string text = written(configuration);
    // Each choice entry carries value, description and details, and details is null here.
    EXPECT_NE(std::string::npos, text.find("{\"value\":2,\"description\":\"2 Channels\",\"details\":null}"));
    EXPECT_NE(std::string::npos,
              text.find("{\"value\":768000,\"description\":\"768kHz\",\"details\":null}]"));
    json_unref(cfg);
    // An HDMI decoder of another index shows only its downmix support.
    NodeRecord tx("nt-tx");
    json_value* decoder = json_node(&tx.info, NODE_HDMI_DECODER, 1, DEVICE_SUBSET_SETTINGS);
    // For decoder index 1 the status holds only the downmix flag and nothing else.
    EXPECT_EQ("{\"audio_downmix_support\":true}", written(json_object_get(decoder, "status")));
    json_unref(decoder);
    // With index 1 and these arguments, json_hdmi_status returns an empty object rather than null.
    json_value* status = json_hdmi_status(&tx.info, 1, 8, 0, 0);
    EXPECT_EQ("{}", written(status));
    json_unref(status);
    // The NT LED functions by index; a TOLVERIN device offers blink and default on LED 0 only.
    std::string led = tx.Nodes(DEVICE_SUBSET_CHOICES);
    EXPECT_NE(std::string::npos,
              led.find("{\"value\":5,\"description\":\"Network RX activity LED\",\"details\":"
                       "\"NETWORK_RX\"}"));
    NodeRecord tol("tol-tx");
    json_value* tol_led = json_node(&tol.info, NODE_LED, 0, DEVICE_SUBSET_CHOICES);
    // The whole LED node is compared: three choices (0, 1, 8), an empty status and an empty inputs
    // array, all present in the choices subset.
    EXPECT_EQ(
        "{\"type\":\"LED\",\"index\":0,\"configuration\":{\"function\":{\"choices\":[{\"value\":0,"
        "\"description\":\"(Unknown)\",\"details\":\"UNKNOWN\"},{\"value\":1,\"description\":\"Blink LED\","
        "\"details\":\"BLINK\"},{\"value\":8,\"description\":\"Default functionality\",\"details\":"
        "\"DEFAULT\"}]}},\"status\":{},\"inputs\":[]}",
        written(tol_led));
    json_unref(tol_led);
}

TEST(DeviceNodes, UartParityNames)
{
    NodeRecord tx("nt-tx");
    // The UART configuration record is written in place, so each json_node call below reads the
    // parity byte just set.
    uint8_t* uart = (uint8_t*)device_info_uart_config(&tx.info, 0);
    ASSERT_NE(nullptr, uart);
    // Parity is read from byte 6 of the record: 0 is NONE, 1 EVEN and 2 ODD, while the
    // out-of-range values 3 and 255 also read as NONE.
    const std::pair<uint8_t, const char*> cases[] = {
        {0, "NONE"}, {1, "EVEN"}, {2, "ODD"}, {3, "NONE"}, {255, "NONE"}};
    for (const auto& c : cases)
    {
        uart[6] = c.first;
        json_value* node = json_node(&tx.info, NODE_UART, 0, DEVICE_SUBSET_SETTINGS);
        json_value* parity = json_object_get(json_object_get(node, "configuration"), "parity");
        // The byte value is printed as an int, so a failure shows a number and not a raw
        // character.
        ASSERT_NE(nullptr, parity) << int(c.first);
        EXPECT_EQ("\"" + std::string(c.second) + "\"", written(parity)) << int(c.first);
        json_unref(node);
    }
    // In the described device the node reads the same.
    uart[6] = 2;
    // The same byte is checked through the full settings subset, starting the search at the UART 0
    // node.
    std::string nodes = tx.Nodes(DEVICE_SUBSET_SETTINGS);
    size_t at = nodes.find("{\"type\":\"UART\",\"index\":0,");
    ASSERT_NE(std::string::npos, at);
    // The failure message shows 200 characters from the UART node onward.
    EXPECT_NE(std::string::npos, nodes.find("\"parity\":\"ODD\"", at)) << nodes.substr(at, 200);
}

TEST(DeviceNodes, AudioSourceFallbacks)
{
    // With no valid analog source the input/output node falls back to "No Audio Source Available";
    // the output node has no fallback.
    NodeRecord tx("tol-tx");
    // The bootloader profile supplies the record with no valid analog source. The tol-tx record is
    // used below for an index with no node.
    NodeRecord none("bootloader");
    json_value* io = json_analog_audio_io_inputs(&none.info, 0, DEVICE_SUBSET_DEVICE);
    // The fallback has a single choice, value 0, that points at a NULL_SOURCE node of index 0, and
    // the status source points at the same reference.
    EXPECT_EQ(
        "[{\"name\":\"main\",\"index\":0,\"configuration\":{\"source\":{\"value\":0,\"choices\":[{\"value\":"
        "0,"
        "\"description\":\"No Audio Source Available\",\"details\":{\"ref_class\":\"NODE\",\"ref_type\":"
        "\"NULL_SOURCE\",\"ref_index\":0}}]}},\"status\":{\"source\":{\"ref_class\":\"NODE\",\"ref_type\":"
        "\"NULL_SOURCE\",\"ref_index\":0}}}]",
        written(io));
    json_unref(io);
    json_value* out = json_analog_audio_output_inputs(&none.info, 0, DEVICE_SUBSET_DEVICE);
    EXPECT_EQ(std::string::npos, written(out).find("No Audio Source Available")); // never a fallback
    json_unref(out);
    // An analog I/O index the device does not have yields an empty array rather than null.
    json_value* other = json_analog_audio_io_inputs(&tx.info, 1, DEVICE_SUBSET_DEVICE);
    EXPECT_EQ("[]", written(other));
    json_unref(other);
}

TEST(DeviceNodes, DescriptionsReadBackAsJson)
{
    // Each profile is written in both compact and human form, and each text must parse with
    // JsonCpp.
    for (const char* profile : {"nt-tx", "nt-rx", "tol-tx", "tol-rx", "trx", "audio-bridge", "bootloader"})
    {
        NodeRecord r(profile);
        for (int human = 0; human <= 1; human++)
        {
            json_value* device = json_device(&r.info, DEVICE_SUBSET_DEVICE);
            ASSERT_NE(nullptr, device) << profile;
            std::string text = written(device, human);
            json_unref(device);
            // Read as castorserver reads it.
            Json::Value root;
            Json::CharReaderBuilder builder;
            std::string errors;
            std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
            // ASSERT inside the loops ends the whole test at the first text that fails to parse,
            // with the parser's errors attached.
            ASSERT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << errors;
            EXPECT_TRUE(root["nodes"].isArray()) << profile;
            // Every profile reports the same device_id, the MAC hex seen in the hello node.
            EXPECT_EQ("0a1b2c3d4e5f", root["device_id"].asString());
        }
    }
}
