// Request engine, information requests and API events in process: simulated chip devices answer the
// captured sends, the watchdog and the event clean-up are ticked by hand.
#include "connection_fixture.h"

#include "chipdevice.h"
#include "clock.h"
#include "device_json.h"
#include "device_operations.h"
#include "event.h"
#include "info_request.h"
#include "module.h"
#include "request.h"
#include "response.h"
#include "timer.h"
#include "written.h"

#include <set>

namespace
{
// Device ID of the "trx" simulated device and of the second receiver in the queue test. Results
// show it as "66778899aabb".
const uint8_t kTrxId[6] = {0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb};

// A failed load is only a non-fatal expectation with the loader's error text, and the profile is
// returned as it stands.
chipdevice::Profile LoadProfile(const char* i_name)
{
    chipdevice::Profile profile;
    std::string error;
    EXPECT_TRUE(profile.Load(std::string(CHIPDEVICE_PROFILES_DIR) + "/" + i_name + ".txt", &error)) << error;
    return profile;
}

// One simulated device at an address of 127.0.0.0/8.
struct Sim
{
    // The address routes captured sends to this simulator, and its answers are fed back as coming
    // from it.
    std::string addr;
    chipdevice::ChipDevice dev;
    Sim(const char* i_profile, const uint8_t* i_id, const char* i_addr)
        : addr(i_addr), dev(LoadProfile(i_profile), i_id, i_addr)
    {
    }
    // Null until the server has handled a hello from this address.
    Device* Record() { return device_find_by_address(Ip(addr.c_str()), 0); }
};

// A short name of a sent packet: the type, and the first address of register reads.
std::string Describe(const Bytes& i_bytes)
{
    // The type is read from bytes 8-9. Type-5 packets of at least 22 bytes are named by the
    // operation at 10 (2 gives "write", anything else "read") and the start address at 14, so a
    // read from 0x80008a00 is "read 80008a00".
    int type = le16(i_bytes.data() + 8);
    if (type == 5 && i_bytes.size() >= 22)
    {
        char text[40];
        snprintf(text, sizeof text, "%s %08x", le32(i_bytes.data() + 10) == 2 ? "write" : "read",
                 le32(i_bytes.data() + 14));
        return text;
    }
    return packet_type_name(type);
}

// Fake monotonic time starting at 1000 s. Tests move it by hand once FakeClock is installed as the
// source.
timestamp g_now{1000, 0};
void FakeClock(timestamp* o_now)
{
    *o_now = g_now;
}

class Requests : public ConnectedDeviceDb
{
  protected:
    // Periodic timers and the clock source would otherwise carry over to the next test, so they
    // are cleared after the base teardown.
    void TearDown() override
    {
        ConnectedDeviceDb::TearDown();
        timer_list_clear();
        time_set_monotonic_source(nullptr);
    }
    // Hands every captured send to its simulated device and feeds the answers back; returns the sends
    // of this step, described.
    std::vector<std::string> Answer(std::vector<Sim*> i_sims)
    {
        // Copies and clears first, so sends caused by the answers fed back wait for the next call.
        // A send is named even when no simulator has its address, and is then simply dropped.
        std::vector<Sent> sent = SentPackets();
        SentPackets().clear();
        std::vector<std::string> names;
        for (const Sent& s : sent)
        {
            names.push_back(Describe(s.bytes));
            for (Sim* sim : i_sims)
            {
                if (Ip(sim->addr.c_str()) != s.address)
                {
                    continue;
                }
                chipdevice::Datagram in;
                in.strPeer = "127.0.0.1";
                in.data = s.bytes;
                for (const chipdevice::Datagram& out : sim->dev.Handle(in))
                {
                    Rx(out.data, sim->addr.c_str());
                }
            }
        }
        return names;
    }
    // Answers one send at a time until the device asks nothing more; the asks in order.
    std::vector<std::string> AnswerAll(Sim& i_sim)
    {
        std::vector<std::string> asks;
        for (int i = 0; i < 20 && !SentPackets().empty(); i++)
        {
            // Demanding exactly one pending send each round checks that a device is asked one
            // thing at a time. At most 20 rounds run.
            EXPECT_EQ(1u, SentPackets().size()) << "one ask at a time";
            for (const std::string& name : Answer({&i_sim}))
            {
                asks.push_back(name);
            }
        }
        return asks;
    }
    void Connect(Sim& i_sim)
    {
        // The hello starts the new-device asks, which are all answered. Leftover sends and
        // completed requests are then cleared so the test starts quiet.
        Rx(i_sim.dev.HelloPacket(), i_sim.addr.c_str());
        AnswerAll(i_sim);
        SentPackets().clear();
        request_release_completed();
    }
    static void Ticks(int i_n)
    {
        for (int i = 0; i < i_n; i++)
        {
            request_watchdog_tick();
        }
    }
    // Returns the events the fixture connection sees after event ID i_since.
    std::string Events(uint32_t i_since = 0) { return Text(event_json_since(conn, i_since)); }
};

// Test hooks: complete on an "answer about", count run-hook calls.
int g_runs = 0;
// Packet hook: a PACKET_ANSWER_ABOUT completes the device request and returns 1, and any other
// type returns 0.
int CompleteOnAbout(device_request* dr, int type, packet*)
{
    if (type != PACKET_ANSWER_ABOUT)
    {
        return 0;
    }
    request_complete_success(dr);
    return 1;
}
// Run hook that counts its calls in g_runs, then hands over to request_hook_send_packet, passing
// on whether the watchdog started the run.
void CountingSend(device_request* dr, int from_watchdog)
{
    g_runs++;
    request_hook_send_packet(dr, from_watchdog);
}
// Builds a header-only ask-about request whose results are listed under "devices", completed by
// CompleteOnAbout and counted by CountingSend.
request* AboutRequest(connection* i_conn)
{
    packet* p = packet_create(nullptr, PACKET_HEADER_SIZE);
    packet_write_header(p->data, PACKET_ASK_ABOUT);
    request* r = request_create_with_packet(i_conn, nullptr, "devices", p);
    packet_unref(p);
    r->packet_hook = CompleteOnAbout;
    r->run_hook = CountingSend;
    return r;
}
} // namespace

// Both profiles are asked in a fixed order, one ask at a time, and "trx" adds a read of
// 0x80005200. After the last answer nothing is running and nothing is missing from the device
// subset.
TEST_F(Requests, NewDeviceIsAskedOneThingAtATimeThenAnnounced)
{
    struct Case
    {
        const char* profile;
        const uint8_t* id;
        const char* addr;
        std::vector<std::string> asks;
    } cases[] = {
        {"nt-tx",
         kTxId,
         "127.0.0.5",
         {"ask about", "ask settings", "read 80008a00", "read 80008114", "GPIO", "ask echo"}},
        {"trx",
         kTrxId,
         "127.0.0.7",
         {"ask about", "ask settings", "read 80008a00", "read 80005200", "read 80008114", "GPIO",
          "ask echo"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.profile);
        Sim sim(c.profile, c.id, c.addr);
        Rx(sim.dev.HelloPacket(), sim.addr.c_str());
        EXPECT_EQ(c.asks, AnswerAll(sim));
        Device* device = sim.Record();
        ASSERT_NE(nullptr, device);
        EXPECT_EQ(nullptr, device->running);
        EXPECT_EQ(0u, json_device_whats_missing(&device->info, DEVICE_SUBSET_DEVICE));
    }
    // The events of the last device: connected, then its information, with the request that read it.
    json_value* events = event_json_since(conn, 0);
    json_value* list = json_object_get(events, "events");
    ASSERT_NE(nullptr, list);
    std::string text = written(list);
    EXPECT_NE(std::string::npos, text.find("\"event_type\":\"DEVICE_CONNECTED\",\"timestamp\":"));
    // Index 3 holds event 4, an information event whose request answers with the "trx" device, the
    // last one connected.
    json_value* last = json_array_get(list, 3);
    ASSERT_NE(nullptr, last);
    EXPECT_STREQ("DEVICE_INFO_AVAILABLE", json_enum_value_name(json_object_get(last, "event_type")));
    EXPECT_EQ(4, json_object_get(last, "event_id")->a.i);
    int id = json_object_get(last, "request_id")->a.i;
    json_unref(events);
    // The event's request ID leads to the request that read the information, so its response
    // carries that device's identity.
    std::string answer = Text(response_for_request_id(conn, id));
    EXPECT_EQ(0u, answer.find("{\"status\":\"SUCCESS\",\"request_id\":" + std::to_string(id) +
                              ",\"result\":{\"devices\":[{\"device_id\":\"66778899aabb\",\"identity\":"))
        << answer;
}

// LIST and SETTINGS answer at once from stored information, with a null request ID and nothing
// sent. A temperature bit makes the request read afresh and answer PROCESSING until the device
// replies.
TEST_F(Requests, GetSubsetsAnswerAtOnceOrReadAfresh)
{
    // Second connection, used to show that a request ID is known only to the connection that
    // submitted it.
    connection* other = connection_create(0, -1, nullptr, nullptr);
    Sim sim("nt-tx", kTxId, "127.0.0.5");
    Connect(sim);
    device_target all = {DEVICE_ALL, nullptr};
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":{\"devices\":[{\"device_id\":"
              "\"0a1b2c3d4e5f\",\"status\":{\"active\":true}}],\"error\":[]},\"error\":null}",
              Text(get_device_info(conn, &all, 0, DEVICE_SUBSET_LIST)));
    EXPECT_EQ(0u,
              Text(get_device_info(conn, &all, 0, DEVICE_SUBSET_SETTINGS)).find("{\"status\":\"SUCCESS\""));
    EXPECT_TRUE(SentPackets().empty());
    // A stored temperature is read again; the answer completes the request.
    json_value* answer = get_device_info(conn, &all, INFO_TEMPERATURE, DEVICE_SUBSET_TEMPERATURE);
    ASSERT_TRUE(response_is_processing(answer));
    int id = response_request_id(answer);
    json_unref(answer);
    EXPECT_EQ((std::vector<std::string>{"read 80008114"}), Answer({&sim}));
    EXPECT_TRUE(SentPackets().empty());
    // The finished request stays pending until request_release_completed runs.
    EXPECT_EQ(1, request_pending_count());
    request_release_completed();
    EXPECT_EQ(0, request_pending_count());
    std::string events = Events();
    // Only the first three digits of the current Unix time are compared, so the check tolerates
    // the time the test takes.
    EXPECT_NE(std::string::npos, events.find("\"event_type\":\"REQUEST_COMPLETE\",\"timestamp\":" +
                                             std::to_string(time(nullptr)).substr(0, 3)));
    EXPECT_NE(std::string::npos, events.find("\"request_id\":" + std::to_string(id) + "}]}"));
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":" + std::to_string(id) +
                  ",\"result\":{\"devices\":[{\"device_id\":\"0a1b2c3d4e5f\",\"status\":{\"active\":true,"
                  "\"temperature\":52}}],"
                  "\"error\":[]},\"error\":null}",
              Text(response_for_request_id(conn, id)));
    EXPECT_EQ("{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":"
              "\"ILLEGAL_ARGUMENT\",\"message\":\"No such request ID\"}}",
              Text(response_for_request_id(other, id)));
    // "device" reads everything afresh, in the fixed order.
    answer = get_device_info(conn, &all, 0xFFFFFFFFu, DEVICE_SUBSET_DEVICE);
    json_unref(answer);
    EXPECT_EQ((std::vector<std::string>{"ask about", "ask settings", "read 80008a00", "read 80008114", "GPIO",
                                        "ask echo"}),
              AnswerAll(sim));
}

// With no answers, the read is sent at submission and again every 20 running ticks. The request
// times out at tick 250, and a hello at tick 100 changes neither.
TEST_F(Requests, UnansweredAskIsRepeatedThenTimesOut)
{
    Sim sim("nt-tx", kTxId, "127.0.0.5");
    Connect(sim);
    Device* device = sim.Record();
    device_target one = {DEVICE_ONE, device};
    json_unref(get_device_info(conn, &one, INFO_TEMPERATURE, DEVICE_SUBSET_TEMPERATURE));
    std::vector<int> at = {0};
    SentPackets().clear();
    for (int tick = 1; tick <= 260 && device->running != nullptr; tick++)
    {
        request_watchdog_tick();
        if (!SentPackets().empty())
        {
            at.push_back(tick);
            SentPackets().clear();
        }
        if (tick == 100)
        {
            Rx(sim.dev.HelloPacket(), sim.addr.c_str()); // hellos do not restart the time-out
        }
    }
    // 0, then 21, 41, ..., 241: twelve resends before the time-out.
    std::vector<int> expected = {0}; // at submission, then every 20 ticks of running
    for (int tick = 21; tick < 250; tick += 20)
    {
        expected.push_back(tick);
    }
    EXPECT_EQ(expected, at);
    EXPECT_EQ(nullptr, device->running);
    std::string events = Events();
    size_t complete = events.find("REQUEST_COMPLETE");
    ASSERT_NE(std::string::npos, complete);
    int id = atoi(events.c_str() + events.find("\"request_id\":", complete) + 13);
    // The time-out is a per-device error inside a SUCCESS response, with the devices array empty.
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":" + std::to_string(id) +
                  ",\"result\":{\"devices\":[],\"error\":[{\"device_id\":\"0a1b2c3d4e5f\",\"reason\":"
                  "\"DEVICE_TIMEOUT\",\"message\":\"Request timed out\"}]},\"error\":null}",
              Text(response_for_request_id(conn, id)));
}

// The time-out counts from the request's latest update, not from its submission. 200 ticks pass
// before the update, and the request still runs for 249 more.
TEST_F(Requests, AnUpdateRestartsTheTimeOut)
{
    Sim sim("nt-tx", kTxId, "127.0.0.5");
    Connect(sim);
    Device* device = sim.Record();
    device_target one = {DEVICE_ONE, device};
    json_unref(get_device_info(conn, &one, INFO_TEMPERATURE | INFO_GPIO,
                               DEVICE_SUBSET_TEMPERATURE | DEVICE_SUBSET_GPIO));
    Ticks(200);
    SentPackets().clear();
    // The temperature answer updates the snapshot: the GPIO read follows at once, 5 s from now.
    chipdevice::Datagram ask;
    ask.strPeer = "127.0.0.1";
    ask.data = Header(5);
    ask.data.resize(22, 0);
    put_le32(&ask.data[10], 1);
    put_le32(&ask.data[14], REG_TEMPERATURE_FIRST);
    put_le32(&ask.data[18], REG_TEMPERATURE_LAST);
    Rx(sim.dev.Handle(ask)[0].data, sim.addr.c_str());
    ASSERT_EQ(1u, SentPackets().size());
    // Type 32 in the low byte of the type field is the GPIO send that follows the temperature
    // answer at once.
    EXPECT_EQ(32, SentPackets()[0].bytes[8]);
    Ticks(249);
    EXPECT_NE(nullptr, device->running);
    Ticks(1);
    EXPECT_EQ(nullptr, device->running);
}

// Covers empty selections, groups with an inactive member, a request queued on a busy device, and
// devices that refuse because of their flags.
TEST_F(Requests, QueueRefusalsAndTargets)
{
    Sim tx("nt-tx", kTxId, "127.0.0.5");
    Sim rx1("nt-rx", kRxId, "127.0.0.6");
    Sim rx2("nt-rx", kTrxId, "127.0.0.7");
    Connect(tx);
    Connect(rx1);
    Connect(rx2);
    // An empty selection answers at once with both arrays empty.
    device_target none = {DEVICE_NONE, nullptr};
    // An empty selection answers at once with a SUCCESS response and a null request ID.
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":{\"devices\":[],\"error\":[]},"
              "\"error\":null}",
              Text(request_submit_and_release(AboutRequest(conn), &none)));
    // ALL_RX with one inactive receiver: PROCESSING; the inactive one is already failed.
    rx2.Record()->info.liveness = 0;
    device_target all_rx = {DEVICE_ALL_RX, nullptr};
    json_value* answer = request_submit_and_release(AboutRequest(conn), &all_rx);
    ASSERT_TRUE(response_is_processing(answer));
    int id = response_request_id(answer);
    json_unref(answer);
    // No REQUEST_COMPLETE is posted while rx1 has not answered.
    EXPECT_EQ(std::string::npos, Events().find("REQUEST_COMPLETE"));
    // A second request on the same device waits, then starts as soon as the first completes.
    device_target one = {DEVICE_ONE, rx1.Record()};
    g_runs = 0;
    json_unref(request_submit_and_release(AboutRequest(conn), &one));
    // The second request waits behind the first on rx1, so its run hook has not been called yet.
    EXPECT_EQ(0, g_runs);
    EXPECT_EQ(DEVICE_REQUEST_ENQUEUED, ((device_request*)obj_list_first(&rx1.Record()->requests))->state);
    // This answer completes the first request, whose completion starts the queued one without a
    // watchdog tick; its own ask is answered on the next call.
    EXPECT_EQ((std::vector<std::string>{"ask about"}), Answer({&rx1}));
    EXPECT_EQ(1, g_runs); // started without waiting for the watchdog
    EXPECT_EQ((std::vector<std::string>{"ask about"}), Answer({&rx1}));
    // rx1 (001122334455) is listed as done, and rx2 as failed with DEVICE_DISCONNECTED.
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":" + std::to_string(id) +
                  ",\"result\":{\"devices\":[{\"device_id\":\"001122334455\"}],\"error\":[{\"device_id\":"
                  "\"66778899aabb\",\"reason\":\"DEVICE_DISCONNECTED\",\"message\":\"Device is disconnected "
                  "from the network\"}]},\"error\":null}",
              Text(response_for_request_id(conn, id)));
    // Updating and unresponsive devices refuse at once.
    Device* device = tx.Record();
    device_target tx_one = {DEVICE_ONE, device};
    // Assigning the flags replaces every other flag. They are cleared again once the refusals are
    // checked.
    device->flags = DEVICE_FLAG_UPDATING;
    EXPECT_EQ(
        "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":{\"devices\":[],\"error\":[{\"device_id\":"
        "\"0a1b2c3d4e5f\",\"reason\":\"INVALID_STATE\",\"message\":\"Firmware update is in progress\"}]},"
        "\"error\":null}",
        Text(request_submit_and_release(AboutRequest(conn), &tx_one)));
    device->flags = DEVICE_FLAG_UNRESPONSIVE;
    EXPECT_NE(
        std::string::npos,
        Text(request_submit_and_release(AboutRequest(conn), &tx_one)).find("\"reason\":\"DEVICE_TIMEOUT\""));
    device->flags = 0;
    EXPECT_TRUE(SentPackets().empty());
}

// Because the simulator ignores asks about, the new-device request never completes. After 250
// ticks the device becomes unresponsive.
TEST_F(Requests, NeverKilledRequestMakesTheDeviceUnresponsive)
{
    Sim sim("nt-tx", kTxId, "127.0.0.5");
    sim.dev.SetIgnore(PACKET_ASK_ABOUT, true);
    Rx(sim.dev.HelloPacket(), sim.addr.c_str());
    Device* device = sim.Record();
    device_target one = {DEVICE_ONE, device};
    json_unref(request_submit_and_release(AboutRequest(conn), &one)); // queued behind the new-device request
    Ticks(249);
    EXPECT_FALSE(device->flags & DEVICE_FLAG_UNRESPONSIVE);
    Ticks(1);
    EXPECT_TRUE(device->flags & DEVICE_FLAG_UNRESPONSIVE);
    // The request queued behind the new-device one failed when the device turned unresponsive, and
    // new submissions are refused with DEVICE_TIMEOUT.
    EXPECT_TRUE(obj_list_is_empty(&device->requests)); // the queued one failed
    EXPECT_NE(
        std::string::npos,
        Text(request_submit_and_release(AboutRequest(conn), &one)).find("\"reason\":\"DEVICE_TIMEOUT\""));
    // The new-device request goes on asking; once answered the device is responsive again.
    SentPackets().clear();
    // The new-device request keeps asking every 20 ticks even while the device is unresponsive.
    Ticks(20);
    EXPECT_EQ(1u, SentPackets().size());
    sim.dev.SetIgnore(PACKET_ASK_ABOUT, false);
    AnswerAll(sim);
    EXPECT_EQ(nullptr, device->running);
    EXPECT_FALSE(device->flags & DEVICE_FLAG_UNRESPONSIVE);
    EXPECT_NE(std::string::npos, Events().find("DEVICE_INFO_AVAILABLE"));
}

// A quiet request posts no REQUEST_COMPLETE, and a request running too long is killed by the
// watchdog. Completing it again afterwards only warns.
TEST_F(Requests, KillCompletionTwiceAndQuietRequests)
{
    Sim sim("nt-tx", kTxId, "127.0.0.5");
    Connect(sim);
    Device* device = sim.Record();
    device_target one = {DEVICE_ONE, device};
    // Quiet requests answer nothing and post no REQUEST_COMPLETE.
    request* quiet = AboutRequest(conn);
    request_submit_no_event_and_release(quiet, &one);
    AnswerAll(sim);
    EXPECT_EQ(std::string::npos, Events().find("REQUEST_COMPLETE"));
    // A device request running for more than 179 minutes is killed.
    json_unref(request_submit_and_release(AboutRequest(conn), &one));
    device_request* dr = device->running;
    ASSERT_NE(nullptr, dr);
    // The age is set so that the next tick reports 180 minutes, beyond the 179-minute limit.
    dr->age = 180 * 3000;
    std::string log = Logged(LOG_LEVEL_DEBUG, [] { request_watchdog_tick(); });
    EXPECT_TRUE(HasText(log, "ERROR: Killing running request "));
    EXPECT_TRUE(HasText(log, " because it has been running for 180 minute(s)\n"));
    EXPECT_EQ(nullptr, device->running);
    // Completing a killed device request again only logs a warning, and its status stays FAILED.
    log = Logged(LOG_LEVEL_WARNING, [dr] { request_complete_success(dr); });
    EXPECT_TRUE(HasText(log, "WARNING: request_complete() ran more than once on the same device request\n"));
    EXPECT_EQ(DEVICE_REQUEST_FAILED, dr->status);
}

TEST_F(Requests, SetEdidWritesUntilAcknowledgedThenReadsBack)
{
    Sim sim("nt-tx", kTxId, "127.0.0.5");
    Connect(sim);
    device_target all_tx = {DEVICE_ALL_TX, nullptr};
    Bytes edid(256, 0x11);
    // A length other than 256 is refused before the content is looked at.
    EXPECT_EQ("{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":"
              "\"ILLEGAL_ARGUMENT\",\"message\":\"EDID length incorrect, expected 256 bytes\"}}",
              Text(set_edid(conn, &all_tx, edid.data(), 255)));
    // 256 bytes of 0x11 lack the EDID header, so they are refused as invalid.
    EXPECT_EQ("{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":"
              "\"ILLEGAL_ARGUMENT\",\"message\":\"Invalid EDID data\"}}",
              Text(set_edid(conn, &all_tx, edid.data(), 256)));
    EXPECT_TRUE(SentPackets().empty());
    // The standard 8-byte EDID header (00, six ff, 00) makes the data acceptable.
    const uint8_t header[8] = {0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0};
    memcpy(edid.data(), header, 8);
    // The simulator ignores type 5, so the EDID write goes unacknowledged.
    sim.dev.SetIgnore(5, true);
    json_value* answer = set_edid(conn, &all_tx, edid.data(), 256);
    int id = response_request_id(answer);
    json_unref(answer);
    ASSERT_EQ(1u, SentPackets().size());
    Bytes write = SentPackets()[0].bytes;
    // 278 bytes = a 22-byte register request + 256 EDID bytes, written with operation 2 over the
    // EDID 0 register range.
    EXPECT_EQ(278u, write.size());
    EXPECT_EQ(2u, le32(&write[10]));
    EXPECT_EQ(REG_EDID0_FIRST, le32(&write[14]));
    EXPECT_EQ(REG_EDID0_LAST, le32(&write[18]));
    EXPECT_TRUE(std::equal(edid.begin(), edid.end(), write.begin() + 22));
    SentPackets().clear();
    // The first tick after submission does not count, so the write is repeated 20 running ticks
    // later, unchanged.
    Ticks(21); // unacknowledged: written again 20 running ticks later
    ASSERT_EQ(1u, SentPackets().size());
    EXPECT_EQ(write, SentPackets()[0].bytes);
    sim.dev.SetIgnore(5, false);
    // Once the write is acknowledged, the same request reads the range back.
    EXPECT_EQ((std::vector<std::string>{"write 80008a00", "read 80008a00"}), AnswerAll(sim));
    std::string result = Text(response_for_request_id(conn, id));
    EXPECT_EQ(0u, result.find("{\"status\":\"SUCCESS\",\"request_id\":" + std::to_string(id) +
                              ",\"result\":{\"devices\":[{\"device_id\":\"0a1b2c3d4e5f\""))
        << result;
    // The device's stored information now holds the EDID that was written.
    EXPECT_EQ(0, memcmp(edid.data(), sim.Record()->info.edid[0], 256)); // read back
    EXPECT_NE(std::string::npos,
              result.find("{\"type\":\"HDMI_DECODER\",\"index\":0,\"configuration\":{\"edid\":"
                          "\"00ffffffffffff001111"))
        << result;
}

TEST_F(Requests, EventNumbersCursorsAndFilter)
{
    Sim sim("nt-tx", kTxId, "127.0.0.5");
    Rx(sim.dev.HelloPacket(), sim.addr.c_str());
    Device* device = sim.Record();
    // The hello posts event 1, which the fixture connection sees.
    EXPECT_EQ(1u, event_get_last_id());
    // A later connection sees only its own events.
    connection* later = connection_create(0, -1, nullptr, nullptr);
    std::string own = Text(event_json_since(later, 0));
    EXPECT_EQ(std::string::npos, own.find("\"event_id\":1,"));
    EXPECT_NE(std::string::npos, own.find("\"event_id\":2,\"event_type\":\"DEVICE_CONNECTED\""));
    EXPECT_EQ(std::string::npos, Events().find("\"event_id\":2,"));
    EXPECT_EQ(Events(), Events(0));
    // The since argument is exclusive: asking after 1 leaves event 1 out.
    EXPECT_EQ(std::string::npos, Events(1).find("\"event_id\":1,"));
    // Notification: each event once; RS-232 events filtered but passed by the cursor.
    event_post_plain(EVENT_RS232_RECEIVED, nullptr, nullptr, device);
    conn->flags |= CONNECTION_FILTER_RS232_EVENT;
    std::string first = Text(event_json_pending(conn));
    EXPECT_NE(std::string::npos, first.find("\"event_id\":1,"));
    EXPECT_EQ(std::string::npos, first.find("RS232_RECEIVED"));
    // The notification cursor moves to the last ID, past the filtered RS-232 event, so the next
    // call returns an empty list.
    EXPECT_EQ(event_get_last_id(), conn->event_notify_id);
    EXPECT_EQ("{\"events\":[]}", Text(event_json_pending(conn)));
    event_post_plain(EVENT_FIRMWARE_UPDATE_PROGRESS, nullptr, nullptr, device);
    // Events already notified are not listed again when a new event arrives.
    EXPECT_EQ(std::string::npos, Text(event_json_pending(conn)).find("\"event_id\":1,"));
    // A closed connection gets no new plain or request events.
    later->flags |= CONNECTION_CLOSED;
    uint32_t last = event_get_last_id();
    // Posting for a closed connection only logs at trace level, and no event ID is used.
    std::string log =
        Logged(LOG_LEVEL_TRACE, [later, device] { event_post_plain(EVENT_I2C, nullptr, later, device); });
    EXPECT_TRUE(HasText(log, "Not creating event for closed connection"));
    EXPECT_EQ(last, event_get_last_id());
}

// The loop's two busy timers exist here as in the server; each is armed only while it has work.
TEST_F(Requests, WatchdogRunsOnlyWhileADeviceHasARequest)
{
    timer_create_periodic(20, request_watchdog_tick);
    Sim sim("nt-tx", kTxId, "127.0.0.5");
    Connect(sim);
    Ticks(1);
    // After the new-device asks, one tick finds nothing pending and disarms the watchdog.
    EXPECT_FALSE(timer_is_armed(request_watchdog_tick)) << "nothing pending after the new-device asks";
    Device* device = sim.Record();
    device_target one = {DEVICE_ONE, device};
    SentPackets().clear();
    json_unref(get_device_info(conn, &one, INFO_TEMPERATURE, DEVICE_SUBSET_TEMPERATURE));
    EXPECT_TRUE(timer_is_armed(request_watchdog_tick));
    // Unanswered: resent and timed out by the watchdog's own ticks, armed all along.
    int ticks = 0;
    for (; ticks < 300 && device->running != nullptr; ticks++)
    {
        ASSERT_TRUE(timer_is_armed(request_watchdog_tick)) << ticks;
        request_watchdog_tick();
    }
    // The time-out comes after 250 ticks, the same span as for an unanswered ask, and the watchdog
    // stays armed on every one of them.
    EXPECT_EQ(250, ticks);
    EXPECT_NE(std::string::npos, Events().find("REQUEST_COMPLETE"));
    EXPECT_FALSE(timer_is_armed(request_watchdog_tick)) << "the pass that ended it found nothing more";
}

TEST_F(Requests, NotificationTickRunsOnlyWhileAnEventWaitsForAnAsyncClient)
{
    // The notification tick disarms itself when no asynchronous client has an event waiting.
    timer_create_periodic(15, connection_notification_tick);
    connection_notification_tick();
    EXPECT_FALSE(timer_is_armed(connection_notification_tick));
    Sim sim("nt-tx", kTxId, "127.0.0.5");
    Rx(sim.dev.HelloPacket(), sim.addr.c_str());
    EXPECT_FALSE(timer_is_armed(connection_notification_tick)) << "no asynchronous client";
    // Asking for asynchronous mode arms it for what was queued before.
    const enum_entry modes[] = {{0, "ASYNC"}, {0, ""}};
    const uint32_t bits[] = {CONNECTION_ASYNC};
    json_unref(command_mode(conn, "async", modes, bits));
    // Switching to asynchronous mode arms the tick for events queued before the switch.
    EXPECT_TRUE(timer_is_armed(connection_notification_tick));
    connection_notification_tick();
    EXPECT_EQ(event_get_last_id(), conn->event_notify_id);
    EXPECT_FALSE(timer_is_armed(connection_notification_tick));
    // An event for every connection, and one for another, non-asynchronous connection.
    connection* other = connection_create(0, -1, nullptr, nullptr);
    event_post_plain(EVENT_FIRMWARE_UPDATE_PROGRESS, nullptr, other, sim.Record());
    // An event for a non-asynchronous connection leaves the tick disarmed, while one for every
    // connection arms it.
    EXPECT_FALSE(timer_is_armed(connection_notification_tick));
    event_post_plain(EVENT_FIRMWARE_UPDATE_PROGRESS, nullptr, nullptr, sim.Record());
    EXPECT_TRUE(timer_is_armed(connection_notification_tick));
    connection_notification_tick();
    EXPECT_EQ(event_get_last_id(), conn->event_notify_id);
    EXPECT_FALSE(timer_is_armed(connection_notification_tick));
}

// Events expire 300 cleanup ticks after posting, and removing a closed connection's events leaves
// the expiry of the rest unchanged.
TEST_F(Requests, EventsExpireTogetherAndClosingKeepsOthersExpiry)
{
    Sim sim("nt-tx", kTxId, "127.0.0.5");
    Rx(sim.dev.HelloPacket(), sim.addr.c_str());
    Device* device = sim.Record();
    connection* other = connection_create(0, -1, nullptr, nullptr);
    device_requests_fail(device, DEVICE_ERROR_DISCONNECTED);
    event_queue_reset();
    // This event goes to other alone and is posted one cleanup tick before the four that follow.
    event_post_plain(EVENT_FIRMWARE_UPDATE_START, nullptr, other, device); // oldest, for one connection
    event_cleanup_tick();
    for (int i = 0; i < 3; i++)
    {
        event_post_plain(EVENT_FIRMWARE_UPDATE_PROGRESS, nullptr, nullptr, device);
    }
    event_post_plain(EVENT_FIRMWARE_UPDATE_COMPLETE, nullptr, nullptr, device);
    EXPECT_EQ(5, event_queue_length());
    // Only other's event is removed, and the four events for every connection stay.
    event_remove_for_connection(other);
    EXPECT_EQ(4, event_queue_length());
    for (int i = 0; i < 299; i++)
    {
        event_cleanup_tick();
    }
    EXPECT_EQ(4, event_queue_length());
    event_cleanup_tick(); // 300 ticks after the three were posted
    EXPECT_EQ(0, event_queue_length());
    event_post_plain(EVENT_FIRMWARE_UPDATE_START, nullptr, nullptr, device);
    // IDs continue after the queue empties: five events were posted since the reset, so the next
    // is 6.
    EXPECT_EQ(6u, event_get_last_id());
}

TEST_F(Requests, I2cEventsAreDeduplicatedBySequence)
{
    time_set_monotonic_source(FakeClock);
    Sim sim("nt-tx", kTxId, "127.0.0.5");
    Rx(sim.dev.HelloPacket(), sim.addr.c_str());
    Device* device = sim.Record();
    device_requests_fail(device, DEVICE_ERROR_DISCONNECTED);
    // Builds an 18-byte I2C event packet with the sequence at 10 and the mask at 14, and returns
    // how many event IDs handling it used.
    auto i2c = [&](uint32_t sequence, uint32_t mask)
    {
        Bytes b = Header(PACKET_I2C_EVENTS);
        b.resize(18, 0);
        put_le32(&b[10], sequence);
        put_le32(&b[14], mask);
        uint32_t before = event_get_last_id();
        Rx(b, sim.addr.c_str());
        return event_get_last_id() - before;
    };
    EXPECT_EQ(1u, i2c(5, 1));
    g_now.seconds += 1;
    // A new sequence number posts an event even one second later.
    EXPECT_EQ(1u, i2c(6, 1));
    g_now.seconds += 2;
    EXPECT_EQ(0u, i2c(5, 1)); // a repeat within 4 s
    g_now.seconds += 4;
    EXPECT_EQ(1u, i2c(5, 1)); // after 4 s it counts again
    // Mask 0x105 posts two events, and the last one's result gives event_source 2.
    EXPECT_EQ(2u, i2c(40, 0x105));
    std::string events = Events();
    EXPECT_NE(std::string::npos, events.find("\"event_type\":\"I2C\""));
    size_t at = events.rfind("\"request_id\":");
    int id = atoi(events.c_str() + at + 13);
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":" + std::to_string(id) +
                  ",\"result\":{\"i2c_event\":[{\"device_id\":\"0a1b2c3d4e5f\",\"event_source\":2}]},"
                  "\"error\":null}",
              Text(response_for_request_id(conn, id)));
    EXPECT_EQ(0u, i2c(40 + 20, 0)); // a jump: mask 0 posts nothing
}

namespace
{
// Hex of the data packet's payload after the 10-byte header, used to build the event's value.
json_value* DataValue(event* e)
{
    return json_new_hex_string(e->data_packet->data + 10, e->data_packet->length - 10);
}
} // namespace

TEST_F(Requests, DataAndSnapshotEventResults)
{
    Sim sim("nt-tx", kTxId, "127.0.0.5");
    Connect(sim);
    Device* device = sim.Record();
    packet* p = Received(Packet(PACKET_CEC_DATA, Bytes{0x40, 0x04}), sim.addr.c_str());
    // The event's result lists the CEC payload under "cec_data".
    event_post_data(EVENT_CEC_RECEIVED, DataValue, device, p, "cec_data");
    packet_unref(p);
    std::string events = Events();
    size_t at = events.rfind("\"request_id\":");
    int id = atoi(events.c_str() + at + 13);
    EXPECT_NE(std::string::npos, events.find("\"event_type\":\"CEC_RECEIVED\""));
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":" + std::to_string(id) +
                  ",\"result\":{\"cec_data\":[\"4004\"]},\"error\":null}",
              Text(response_for_request_id(conn, id)));
    // A snapshot event keeps a copy of the device request, with its outcome, after the request is gone.
    device_target one = {DEVICE_ONE, device};
    request* r = AboutRequest(conn);
    // request_submit, unlike the releasing variant, leaves r referenced until request_unref below.
    json_unref(request_submit(r, &one, 0));
    device_request* dr = device->running;
    ASSERT_NE(nullptr, dr);
    request_complete_error_message(dr, DEVICE_ERROR_IO_ERROR, "Flash write failed");
    request_start_next(device);
    request_post_snapshot_event(EVENT_FIRMWARE_UPDATE_COMPLETE, nullptr, dr, "devices");
    request_unref(r);
    // With the request released, the snapshot event still answers with the device's IO_ERROR
    // outcome.
    request_release_completed();
    events = Events();
    at = events.rfind("\"request_id\":");
    id = atoi(events.c_str() + at + 13);
    EXPECT_NE(std::string::npos, events.find("\"event_type\":\"FIRMWARE_UPDATE_COMPLETE\""));
    EXPECT_EQ(
        "{\"status\":\"SUCCESS\",\"request_id\":" + std::to_string(id) +
            ",\"result\":{\"devices\":[],\"error\":[{\"device_id\":\"0a1b2c3d4e5f\",\"reason\":\"IO_ERROR\","
            "\"message\":\"Flash write failed\"}]},\"error\":null}",
        Text(response_for_request_id(conn, id)));
}
