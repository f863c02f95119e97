// Pass-through data in process: the RS-232 pacing tick by tick, the slot sharing between UARTs, the
// packets of the send requests and the events of received data.
#include "connection_fixture.h"

#include "chipdevice.h"
#include "connection.h"
#include "device_operations.h"
#include "passthrough.h"
#include "timer.h"
#include "written.h"

#include <string>
#include <vector>

namespace
{
// Reads the named profile from CHIPDEVICE_PROFILES_DIR. A failed load is only a non-fatal
// expectation that prints the loader's error text, and the profile is returned as it stands, so
// the test goes on.
chipdevice::Profile LoadProfile(const char* i_name)
{
    chipdevice::Profile profile;
    std::string error;
    EXPECT_TRUE(profile.Load(std::string(CHIPDEVICE_PROFILES_DIR) + "/" + i_name + ".txt", &error)) << error;
    return profile;
}

// Fixture that takes one simulated chip device through the server's whole new-device exchange,
// then gives tests direct access to its UART settings and to the events of the fixture connection.
class Passthrough : public ConnectedDeviceDb
{
  protected:
    // A simulated device known to the database with all its information.
    Device* Connect(chipdevice::ChipDevice& i_sim, const char* i_addr)
    {
        Rx(i_sim.HelloPacket(), i_addr);
        // Each round hands the captured sends to the simulator and feeds its answers back as
        // received from i_addr. The loop ends when a round leaves no new send, or after 20 rounds,
        // so a device that keeps provoking sends cannot hang the test.
        for (int i = 0; i < 20 && !SentPackets().empty(); i++)
        {
            // The list is copied and cleared before the sends are handled, so sends caused by the
            // fed-back answers collect for the next round instead of joining the ones in hand.
            std::vector<Sent> sent = SentPackets();
            SentPackets().clear();
            for (const Sent& s : sent)
            {
                chipdevice::Datagram in;
                in.strPeer = "127.0.0.1";
                in.data = s.bytes;
                for (const chipdevice::Datagram& out : i_sim.Handle(in))
                {
                    Rx(out.data, i_addr);
                }
            }
        }
        // Leftover sends and completed requests are dropped, so each test starts with an empty
        // capture list.
        SentPackets().clear();
        request_release_completed();
        // This is null when the server has recorded no device at this address, and every caller
        // asserts on it.
        return device_find_by_address(Ip(i_addr), 0);
    }
    // Writes the UART record in place: the baud rate as a little-endian 32-bit value at offset 0,
    // the data bits at 4 and the stop bits at 5. A failing ASSERT here returns from this helper
    // only, not from the calling test.
    static void SetUart(Device* i_device, int i_uart, uint32_t i_baud, uint8_t i_data, uint8_t i_stop)
    {
        uint8_t* u = (uint8_t*)device_info_uart_config(&i_device->info, i_uart);
        ASSERT_NE(nullptr, u);
        put_le32(u, i_baud);
        u[4] = i_data;
        u[5] = i_stop;
    }
    // Returns every event the fixture connection can see from event ID 0 on, as JSON text.
    std::string Events() { return Text(event_json_since(conn, 0)); }
    // The result of the latest event as "request ID" gives it.
    std::string LatestEventResult()
    {
        std::string events = Events();
        // The ID is parsed right after the 13 characters of "\"request_id\":", so the last listed
        // event decides. With no request ID the raw event text is returned, and a failing check
        // then prints what was there.
        size_t at = events.rfind("\"request_id\":");
        if (at == std::string::npos)
        {
            return events;
        }
        return Text(response_for_request_id(conn, atoi(events.c_str() + at + 13)));
    }
};
} // namespace

// At 9600 baud a UART may carry 16 bytes a tick. 1000 bytes of one request go out as 62 chunks of
// 16 and a last chunk of 8. Each chunk is held for one tick and drained on the next, so a chunk
// leaves every second tick.
TEST_F(Passthrough, Rs232At9600BaudLeavesSixteenBytesEverySecondTick)
{
    chipdevice::ChipDevice sim(LoadProfile("nt-tx"), kTxId, "127.0.0.5");
    Device* device = Connect(sim, "127.0.0.5");
    ASSERT_NE(nullptr, device);
    SetUart(device, 0, 9600, 8, 1);
    EXPECT_EQ(16, rs232_uart_budget(&device->info, 0));

    std::string data(1000, 'a');
    for (size_t i = 0; i < data.size(); i++)
    {
        // Cycling through the alphabet makes a lost, repeated or reordered chunk show up when the
        // carried payloads are compared with data.
        data[i] = (char)('a' + i % 26);
    }
    text_span span = {data.data(), (int)data.size()};
    device_target one = {DEVICE_ONE, device};
    json_unref(send_rs232(conn, &one, &span, 0));
    // The first call: 16 bytes in slot 0, held for one tick.
    ASSERT_EQ(1u, SentPackets().size());
    // The 0x80 bit marks the slot as held. The tick after a send only clears this bit.
    EXPECT_EQ(0x80 | 16, device->rs232[0].remaining);
    std::vector<int> ticks = {0};
    // Payload sizes leave out the 10-byte packet header. Paced RS-232 packets go to port 10001.
    std::vector<size_t> sizes = {SentPackets()[0].bytes.size() - 10};
    std::string carried(SentPackets()[0].bytes.begin() + 10, SentPackets()[0].bytes.end());
    EXPECT_EQ(10001, SentPackets()[0].port);
    SentPackets().clear();
    // Ticks until the request stops running, capped at 200 so that a stuck request fails the test
    // instead of looping.
    for (int tick = 1; tick <= 200 && device->running != nullptr; tick++)
    {
        request_watchdog_tick();
        if (tick == 1)
        {
            EXPECT_EQ(16, device->rs232[0].remaining) << "the first tick only clears the hold";
        }
        for (const Sent& s : SentPackets())
        {
            ticks.push_back(tick);
            sizes.push_back(s.bytes.size() - 10);
            carried.append(s.bytes.begin() + 10, s.bytes.end());
            // Bytes 8-9 of every paced packet carry type 11.
            EXPECT_EQ(11, le16(s.bytes.data() + 8));
            EXPECT_EQ(10001, s.port);
        }
        SentPackets().clear();
    }
    // There are 63 sends, 1 plus 62: 62 × 16 + 8 = 1000, and the first chunk goes at tick 0.
    ASSERT_EQ(63u, ticks.size());
    for (size_t i = 1; i < ticks.size(); i++)
    {
        // Chunk i leaves at tick 2i (2, 4, ..., 124). Only the last chunk is short, with 8 bytes.
        EXPECT_EQ((int)(2 * i), ticks[i]) << i;
        EXPECT_EQ(i + 1 < ticks.size() ? 16u : 8u, sizes[i]) << i;
    }
    EXPECT_EQ(data, carried);
    EXPECT_EQ(nullptr, device->running);
    EXPECT_NE(std::string::npos,
              LatestEventResult().find("\"send_rs232\":[{\"device_id\":\"0a1b2c3d4e5f\"}]"));
}

// The periodic watchdog must stay armed after the request ends while its last paced bytes still
// hold a slot, and must disarm once they drain. Here 40 bytes go out as 16 + 16 + 8.
TEST_F(Passthrough, WatchdogStaysWhilePacedBytesAreInFlight)
{
    timer_create_periodic(20, request_watchdog_tick);
    chipdevice::ChipDevice sim(LoadProfile("nt-tx"), kTxId, "127.0.0.5");
    Device* device = Connect(sim, "127.0.0.5");
    ASSERT_NE(nullptr, device);
    // With nothing pending after the new-device exchange, one tick disarms the watchdog.
    request_watchdog_tick();
    EXPECT_FALSE(timer_is_armed(request_watchdog_tick));
    SetUart(device, 0, 9600, 8, 1);
    std::string data(40, 'x');
    text_span span = {data.data(), (int)data.size()};
    device_target one = {DEVICE_ONE, device};
    json_unref(send_rs232(conn, &one, &span, 0));
    int tick = 0;
    for (; tick < 50 && device->running != nullptr; tick++)
    {
        request_watchdog_tick();
    }
    ASSERT_EQ(nullptr, device->running);
    // The request is over; its last bytes still hold their slot until the ticks drain it.
    EXPECT_TRUE(rs232_pacing_held(device));
    EXPECT_TRUE(timer_is_armed(request_watchdog_tick));
    // The tick counter carries on from the first loop, so 50 ticks bound both loops together.
    for (; tick < 50 && rs232_pacing_held(device); tick++)
    {
        request_watchdog_tick();
    }
    EXPECT_FALSE(rs232_pacing_held(device));
    EXPECT_FALSE(timer_is_armed(request_watchdog_tick));
    // Removes the periodic timer so that it does not outlive this test.
    timer_list_clear();
}

TEST_F(Passthrough, SlotsAreSharedBetweenUartsAndCountedBehindFreeSlots)
{
    chipdevice::Profile profile = LoadProfile("nt-tx");
    profile.setHardware.insert(103); // several UARTs
    chipdevice::ChipDevice sim(profile, kTxId, "127.0.0.5");
    Device* device = Connect(sim, "127.0.0.5");
    ASSERT_NE(nullptr, device);
    ASSERT_EQ(4, device_info_uart_count(&device->info));
    // The loaded settings give UART 1 a budget of 200 bytes a tick, which is three full 64-byte
    // slots and 8 bytes of a fourth. UART 0 taking five slots while leaving one for each of three
    // others implies eight slots in all.
    EXPECT_EQ(200, rs232_uart_budget(&device->info, 1));

    // UART 0 alone keeps one slot for each of the three others: five slots of 64 bytes.
    EXPECT_EQ(320, rs232_assign_slots(device, 0, 500, 1));
    // UART 1 now keeps two slots for UARTs 2 and 3: the one free slot within the first six.
    EXPECT_EQ(64, rs232_assign_slots(device, 1, 500, 0));
    EXPECT_EQ(0x80 | 64, device->rs232[5].remaining);
    // UART 1's one free slot is already spent, so a second call gets nothing.
    EXPECT_EQ(0, rs232_assign_slots(device, 1, 500, 0));
    // The last argument changes what is counted: UART 1's 64 bytes count with 0 but not with 1,
    // while UART 0's 320 bytes count with 1.
    EXPECT_EQ(64, rs232_in_flight(device, 1, 0));
    EXPECT_EQ(0, rs232_in_flight(device, 1, 1));
    EXPECT_EQ(320, rs232_in_flight(device, 0, 1));
    // UARTs 2 and 3 get their own slot each.
    EXPECT_EQ(40, rs232_assign_slots(device, 2, 40, 1));
    EXPECT_EQ(64, rs232_assign_slots(device, 3, 100, 1));
    EXPECT_EQ(0, rs232_assign_slots(device, 3, 100, 1));

    // A tick drains 200 bytes of UART 0 (three slots and 8 of the fourth) and clears UART 1's hold.
    rs232_pacing_tick(device);
    EXPECT_EQ(0, device->rs232[0].remaining);
    EXPECT_EQ(0, device->rs232[2].remaining);
    EXPECT_EQ(56, device->rs232[3].remaining);
    // Slot 4 keeps its 64 bytes because UART 0's 200-byte budget runs out in slot 3 (64 + 64 + 64
    // + 8). Slot 5 keeps its 64 bytes with only the hold bit gone.
    EXPECT_EQ(64, device->rs232[4].remaining);
    EXPECT_EQ(64, device->rs232[5].remaining);

    // A slot behind a free slot 0 is counted and drained.
    memset(device->rs232, 0, sizeof device->rs232);
    device->rs232[3] = {10, 0};
    EXPECT_EQ(10, rs232_in_flight(device, 0, 1));
    rs232_pacing_tick(device);
    EXPECT_EQ(0, device->rs232[3].remaining);
}

TEST_F(Passthrough, SendRefusalsAndPackets)
{
    chipdevice::Profile cec = LoadProfile("nt-tx");
    cec.u32Features |= 0x20000;
    chipdevice::ChipDevice sim(cec, kTxId, "127.0.0.5");
    Device* device = Connect(sim, "127.0.0.5");
    ASSERT_NE(nullptr, device);
    device_target one = {DEVICE_ONE, device};

    // Infrared: one 1046-byte packet, no answer awaited.
    Bytes ir(512, 0x5a);
    std::string answer = Text(send_infrared(conn, &one, ir.data(), (uint32_t)ir.size()));
    EXPECT_NE(std::string::npos, answer.find("\"send_infrared\":[{\"device_id\":\"0a1b2c3d4e5f\"}]"))
        << answer;
    ASSERT_EQ(1u, SentPackets().size());
    const Bytes& irp = SentPackets()[0].bytes;
    // 1046 = 10 header bytes + a 4-byte word count + 512 data bytes + 520 zero bytes of padding.
    // The count is 512 / 4 = 128 words.
    ASSERT_EQ(1046u, irp.size());
    EXPECT_EQ(16, le16(irp.data() + 8));
    EXPECT_EQ(128u, le32(irp.data() + 10));
    EXPECT_EQ(Bytes(irp.begin() + 14, irp.begin() + 526), ir);
    EXPECT_EQ(Bytes(520, 0), Bytes(irp.begin() + 526, irp.end()));
    SentPackets().clear();
    // 1032 bytes are refused with DEVICE_TYPE, and nothing is sent.
    Bytes long_ir(1032, 1);
    answer = Text(send_infrared(conn, &one, long_ir.data(), (uint32_t)long_ir.size()));
    EXPECT_NE(
        std::string::npos,
        answer.find("\"reason\":\"DEVICE_TYPE\",\"message\":\"Length of infrared data exceeds the maximum "
                    "length allowed for this device.\""))
        << answer;
    EXPECT_TRUE(SentPackets().empty());

    // CEC: 28 bytes with the length, the data and the port.
    Bytes data = {0x0f, 0x36};
    json_unref(send_cec(conn, &one, data.data(), 2, 0));
    ASSERT_EQ(1u, SentPackets().size());
    // The 28 bytes are type 0x25 (37) little-endian at 8-9, length 2 at byte 10, data 0f 36 at
    // 11-12, then 15 zero bytes, port 0 among them.
    EXPECT_EQ("\"07000000000000002500020f36" + std::string(30, '0') + "\"",
              Text(json_new_hex_string(SentPackets()[0].bytes.data(), 28)));
    SentPackets().clear();
    // A type-38 packet with payload 1 acknowledges the CEC send and ends the running request.
    Rx(Packet(38, {1}), "127.0.0.5"); // acknowledged
    EXPECT_EQ(nullptr, device->running);
    // CEC port 1 is refused on this device.
    answer = Text(send_cec(conn, &one, data.data(), 2, 1));
    EXPECT_NE(std::string::npos, answer.find("This CEC port does not exist on this device")) << answer;

    // RS-232 on a UART the device lacks, and a UART at 1200 baud.
    text_span span = {"hi", 2};
    // This device has no UART 1, so the RS-232 send is refused without a packet.
    answer = Text(send_rs232(conn, &one, &span, 1));
    EXPECT_NE(std::string::npos, answer.find("This RS-232 port number does not exist on this device"))
        << answer;
    SetUart(device, 0, 1200, 8, 1);
    // With UART 0 at 1200 baud nothing is sent. The refusal comes either at once or, when the
    // answer is PROCESSING, in the request's response after one watchdog tick.
    answer = Text(send_rs232(conn, &one, &span, 0));
    EXPECT_TRUE(SentPackets().empty());
    size_t at = answer.find("\"request_id\":");
    if (answer.find("PROCESSING") != std::string::npos && at != std::string::npos)
    {
        request_watchdog_tick();
        answer = Text(response_for_request_id(conn, atoi(answer.c_str() + at + 13)));
    }
    EXPECT_NE(std::string::npos,
              answer.find("\"reason\":\"INTERNAL_ERROR\",\"message\":\"Please set UART baud rate, "
                          "data bits and stop bits configuration on device\""))
        << answer;
}

TEST_F(Passthrough, ReceivedDataBecomesEvents)
{
    chipdevice::ChipDevice sim(LoadProfile("nt-tx"), kTxId, "127.0.0.5");
    Device* device = Connect(sim, "127.0.0.5");
    ASSERT_NE(nullptr, device);
    // RS-232 from local port 10003 becomes stream 2 with CR and 0x01 escaped. Infrared carries
    // only the bytes present: 8 despite the huge word count, and 4 for a count of 1, with the
    // fifth byte dropped. CEC takes its length from the first byte: 0xff yields all 16 data bytes,
    // with the byte after them as port 1, and a 27-byte packet gives port 0.
    struct Case
    {
        Bytes bytes;
        uint16_t port;
        std::string event;
    } cases[] = {
        {Packet(11, {'h', 'i', 0x0d, 0x01}), 10003,
         "{\"rs232\":[{\"device_id\":\"0a1b2c3d4e5f\",\"rs232_data\":\"hi\\\\r\\\\x01\",\"stream_idx\":2}]}"},
        // The device claims 0x40000000 words; 8 bytes are there.
        {Packet(16, {0x00, 0x00, 0x00, 0x40, 1, 2, 3, 4, 5, 6, 7, 8}), 6969,
         "{\"infrared\":[{\"device_id\":\"0a1b2c3d4e5f\",\"infrared_data\":\"0102030405060708\"}]}"},
        {Packet(16, {0x01, 0x00, 0x00, 0x00, 0xaa, 0xbb, 0xcc, 0xdd, 0xee}), 6969,
         "{\"infrared\":[{\"device_id\":\"0a1b2c3d4e5f\",\"infrared_data\":\"aabbccdd\"}]}"},
        // 27 bytes: no port byte.
        {Packet(37, {0x02, 0x0f, 0x36, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 6969,
         "{\"cec\":[{\"device_id\":\"0a1b2c3d4e5f\",\"cec_data\":\"0f36\",\"stream_idx\":0}]}"},
        {Packet(37, {0xff, 0x0f, 0x36, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}), 6969,
         "{\"cec\":[{\"device_id\":\"0a1b2c3d4e5f\",\"cec_data\":\"0f36" + std::string(28, '0') +
             "\",\"stream_idx\":1}]}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.event);
        // Clearing the queue for each case makes LatestEventResult see only this case's event.
        event_queue_reset();
        packet* p = Received(c.bytes);
        // The handler reads the local port the packet arrived on, and the RS-232 case relies on
        // 10003.
        p->local_port = c.port;
        qlnt_rx_handler(nullptr, p);
        packet_unref(p);
        std::string result = LatestEventResult();
        EXPECT_NE(std::string::npos, result.find("\"result\":" + c.event + ",")) << result;
    }
}

// Invalid stream indexes, including a negative one, and an unsupported stream type are refused
// before any packet is sent. A group target is resolved to its address.
TEST_F(Passthrough, RoutingChecksBeforeAnyRequest)
{
    chipdevice::ChipDevice tx(LoadProfile("nt-tx"), kTxId, "127.0.0.5");
    chipdevice::ChipDevice rx(LoadProfile("nt-rx"), kRxId, "127.0.0.6");
    Device* source = Connect(tx, "127.0.0.5");
    Device* destination = Connect(rx, "127.0.0.6");
    ASSERT_NE(nullptr, source);
    ASSERT_NE(nullptr, destination);
    device_target from = {DEVICE_ONE, source};
    device_target to = {DEVICE_ONE, destination};
    struct Case
    {
        int type, source_index, destination_index;
        std::string answer;
    } cases[] = {
        {STREAM_TYPE_RS232, 0, 4, "\"reason\":\"ILLEGAL_ARGUMENT\",\"message\":\"Invalid stream index\""},
        {STREAM_TYPE_INFRARED, 1, 1, "\"reason\":\"ILLEGAL_ARGUMENT\",\"message\":\"Invalid stream index\""},
        {STREAM_TYPE_CEC, 2, 2, "\"reason\":\"ILLEGAL_ARGUMENT\",\"message\":\"Invalid stream index\""},
        {STREAM_TYPE_RS232, -1, 0, "\"reason\":\"ILLEGAL_ARGUMENT\",\"message\":\"Invalid stream index\""},
        {STREAM_TYPE_HDMI, 0, 0, "\"reason\":\"INTERNAL_ERROR\""},
    };
    for (const Case& c : cases)
    {
        std::string answer = Text(switch_data(conn, &from, &to, c.type, c.source_index, c.destination_index));
        EXPECT_NE(std::string::npos, answer.find(c.answer)) << answer;
    }
    EXPECT_TRUE(SentPackets().empty());
    // Groups give their addresses: ALL_RX is 224.1.1.254 in the RS-232 stream's settings.
    device_target all_rx = {DEVICE_ALL_RX, nullptr};
    json_unref(switch_data(conn, &from, &all_rx, STREAM_TYPE_RS232, 0, 1));
    ASSERT_EQ(1u, SentPackets().size());
    const Bytes& write = SentPackets()[0].bytes;
    // The routing write is type 19, and its payload holds the group address as 4 bytes at offset
    // 212.
    ASSERT_EQ(19, le16(write.data() + 8));
    uint32_t address = 0;
    memcpy(&address, write.data() + 10 + 212, 4);
    EXPECT_EQ(Ip("224.1.1.254"), address);
    EXPECT_EQ(1, write[10 + 218]);
    SentPackets().clear();
    // An inactive destination is refused.
    destination->info.liveness = 0;
    std::string answer = Text(switch_data(conn, &from, &to, STREAM_TYPE_RS232, 0, 0));
    EXPECT_NE(std::string::npos,
              answer.find("\"reason\":\"INVALID_STATE\",\"message\":\"Destination device is disconnected\""))
        << answer;
}

// With hardware entry 98 removed from the profile, infrared and CEC are both refused with
// DEVICE_TYPE, and no packet leaves.
TEST_F(Passthrough, DevicesWithoutTheOutputsRefuse)
{
    chipdevice::Profile profile = LoadProfile("nt-tx");
    profile.setHardware.erase(98);
    chipdevice::ChipDevice sim(profile, kTxId, "127.0.0.5");
    Device* device = Connect(sim, "127.0.0.5");
    ASSERT_NE(nullptr, device);
    device_target one = {DEVICE_ONE, device};
    Bytes data(4, 1);
    EXPECT_NE(std::string::npos,
              Text(send_infrared(conn, &one, data.data(), 4))
                  .find("\"reason\":\"DEVICE_TYPE\",\"message\":\"This device does not have an "
                        "infrared output\""));
    EXPECT_NE(std::string::npos,
              Text(send_cec(conn, &one, data.data(), 2, 0))
                  .find("\"reason\":\"DEVICE_TYPE\",\"message\":\"This device does not support "
                        "CEC\""));
    EXPECT_TRUE(SentPackets().empty());
}
