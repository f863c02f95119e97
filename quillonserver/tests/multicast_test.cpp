// Multicast address allocation in process: address classes, device reports, start reservations with
// their wait queues and locks, allocation from the cursor and free entries, and LIST MULTICAST.
#include "device_fixtures.h"

#include "connection.h"
#include "multicast.h"
#include "response.h"
#include "written.h"

namespace
{
// Identity of the second transmitter; the warnings print it as 0a1b2c3d4e60, next to the first
// device's 0a1b2c3d4e5f.
const uint8_t kTx2Id[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x60};

class Multicast : public DeviceDb
{
  protected:
    void SetUp() override
    {
        DeviceDb::SetUp();
        multicast_table_clear();
        config_multicast_range_start = config_multicast_range_end = 0;
        config_multicast_all_tx = config_multicast_all_rx = 0;
        multicast_check_config();
        // Each Hello registers a device from its own source address, which the lookups below use
        // to fetch the Device records.
        Rx(Hello(kTxId, 1), "127.0.0.5");
        Rx(Hello(kTx2Id, 1), "127.0.0.6");
        tx = device_find_by_address(Ip("127.0.0.5"), 0);
        tx2 = device_find_by_address(Ip("127.0.0.6"), 0);
        // ASSERT in SetUp stops the test before its body if either device failed to register.
        ASSERT_NE(nullptr, tx);
        ASSERT_NE(nullptr, tx2);
    }
    void TearDown() override
    {
        // Requests are released before the table is cleared, and each request made through
        // NewRequest is released exactly once here, so tests must not release them themselves.
        for (device_request* dr : requests)
        {
            obj_unref(dr);
        }
        multicast_table_clear();
        DeviceDb::TearDown();
    }
    device_request* NewRequest(Device* device)
    {
        // The request holds what Device_copy returns for the device; the allocation, reservation
        // and lock calls below take the request, not the device.
        device_request* dr = (device_request*)obj_create(&device_request_class);
        dr->device = (Device*)Device_copy(device);
        requests.push_back(dr);
        return dr;
    }
    std::string List()
    {
        // Passing no request is why request_id is null in every expected answer; the answer is
        // written to text and then released.
        json_value* answer = multicast_json_allocations(nullptr);
        std::string text = written(answer);
        json_unref(answer);
        return text;
    }
    Device* tx = nullptr;
    Device* tx2 = nullptr;
    std::vector<device_request*> requests;
};

stream_address_entry Item(const char* address, int type, int index, int state = 0)
{
    // A null address becomes 0, meaning the stream has no address yet and allocation fills it in;
    // in the expectations below, state 3 lists as STREAMING and 0 as STOPPED.
    return stream_address_entry{address != nullptr ? Ip(address) : 0u, type, index, state};
}

std::string Text(uint32_t address)
{
    char text[16];
    return ipv4_to_string(text, address);
}

TEST_F(Multicast, DefaultsAndAddressClasses)
{
    EXPECT_EQ(Ip("224.1.1.1"), config_multicast_range_start);
    EXPECT_EQ(Ip("224.1.3.255"), config_multicast_range_end);
    EXPECT_EQ(Ip("224.1.1.253"), config_multicast_all_tx);
    EXPECT_EQ(Ip("224.1.1.254"), config_multicast_all_rx);
    struct Case
    {
        const char* address;
        bool reserved, allocatable, usable;
        int offset, address_class;
    };
    const Case cases[] = {
        {"224.1.1.1", false, true, true, 0, 1},         {"224.1.1.252", false, true, true, 251, 1},
        {"224.1.1.253", true, false, false, -1, 0},     {"224.1.1.254", true, false, false, -1, 0},
        {"225.225.225.225", true, false, false, -1, 0}, {"224.1.1.255", false, true, true, 254, 2},
        {"224.1.3.255", false, true, true, 766, 2},     {"224.1.4.0", false, false, true, -1, 3},
        {"239.1.1.1", false, false, true, -1, 3},       {"224.0.1.5", false, false, false, -1, 0},
        {"224.0.0.9", false, false, false, -1, 0},      {"10.0.0.1", false, false, false, -1, 0},
    };
    for (const Case& c : cases)
    {
        uint32_t a = Ip(c.address);
        EXPECT_EQ(c.reserved, (bool)multicast_address_is_reserved(a)) << c.address;
        EXPECT_EQ(c.allocatable, (bool)multicast_address_is_allocatable(a)) << c.address;
        EXPECT_EQ(c.usable, (bool)multicast_address_is_usable(a)) << c.address;
        EXPECT_EQ(c.offset, multicast_address_offset(a)) << c.address;
        int cls = -1;
        EXPECT_EQ(c.address_class == 1, (bool)multicast_address_supported(a, &tx->info, &cls)) << c.address;
        EXPECT_EQ(c.address_class, cls) << c.address;
        // Without device info no address is supported, whatever its class.
        EXPECT_FALSE(multicast_address_supported(a, nullptr, nullptr)) << c.address;
    }
    // Offset 2 maps to 224.1.1.3. Offset 252 would be the reserved .253 and 767 is one past the
    // last offset, 766, so both give 0.
    EXPECT_EQ(Ip("224.1.1.3"), multicast_address_at_offset(2));
    EXPECT_EQ(0u, multicast_address_at_offset(252)); // 224.1.1.253
    EXPECT_EQ(0u, multicast_address_at_offset(767)); // past the end
    EXPECT_EQ(0u, multicast_address_at_offset(-1));
    EXPECT_TRUE(stream_type_is_thumbnail(STREAM_TYPE_THUMBNAIL));
    EXPECT_FALSE(stream_type_is_thumbnail(STREAM_TYPE_HDMI));
}

TEST_F(Multicast, ReportsFillTheTableAndListLeavesFreeOut)
{
    // An empty table lists as an empty array.
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":{\"multicast\":[]},\"error\":null}",
              List());
    stream_address_entry items[] = {
        Item("224.1.1.5", STREAM_TYPE_HDMI, 0, 3), Item("224.1.1.2", STREAM_TYPE_HDMI_AUDIO, 0, 0),
        Item(nullptr, STREAM_TYPE_HDMI, 1, 0), Item("239.2.2.2", STREAM_TYPE_AUDIO, 0, 3)};
    EXPECT_TRUE(multicast_update_from_device(tx, items, 4));
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":{\"multicast\":["
              "{\"address\":\"224.1.1.2\",\"state\":\"STOPPED\",\"device_id\":\"0a1b2c3d4e5f\","
              "\"stream_type\":\"HDMI_AUDIO\",\"stream_index\":0},"
              "{\"address\":\"224.1.1.5\",\"state\":\"STREAMING\",\"device_id\":\"0a1b2c3d4e5f\","
              "\"stream_type\":\"HDMI\",\"stream_index\":0}]},\"error\":null}",
              List());
    // The HDMI stream moves to .7: .5 becomes FREE and leaves the list.
    items[0] = Item("224.1.1.7", STREAM_TYPE_HDMI, 0, 3);
    // This report holds one entry, so it no longer mentions .5.
    EXPECT_TRUE(multicast_update_from_device(tx, items, 1));
    std::string list = List();
    EXPECT_FALSE(HasText(list, "224.1.1.5")) << list;
    EXPECT_TRUE(HasText(list, "224.1.1.7")) << list;
    // The freed entry stays in the table with only its reporter cleared.
    ASSERT_NE(nullptr, multicast_find(Ip("224.1.1.5")));
    EXPECT_EQ(nullptr, multicast_find(Ip("224.1.1.5"))->reported);
}

TEST_F(Multicast, ReportWarnings)
{
    struct Case
    {
        stream_address_entry item;
        bool result;
        const char* text;
    };
    stream_address_entry mine = Item("224.1.1.9", STREAM_TYPE_HDMI, 0, 3);
    ASSERT_TRUE(multicast_update_from_device(tx, &mine, 1));
    device_info_refresh_liveness(&tx->info);
    const Case cases[] = {
        {Item("224.1.1.3", STREAM_TYPE_HDMI, 0, 6), false,
         "multicast IP address conflict on address 224.1.1.3 reported by device 0a1b2c3d4e60"},
        {Item("10.1.1.1", STREAM_TYPE_HDMI, 0, 3), false,
         "device 0a1b2c3d4e60 trying to use invalid multicast IP address 10.1.1.1 - stream stopped"},
        {Item("224.1.1.9", STREAM_TYPE_HDMI, 0, 3), false,
         "multicast IP address conflict on address 224.1.1.9 detected for device 0a1b2c3d4e60"},
        {Item("10.1.1.1", STREAM_TYPE_THUMBNAIL, 0, 3), true, nullptr},
        {Item("224.1.1.253", STREAM_TYPE_HDMI, 0, 3), false, "invalid multicast IP address 224.1.1.253"},
        {Item("239.9.9.9", STREAM_TYPE_HDMI, 0, 3), true, nullptr},
    };
    for (const Case& c : cases)
    {
        int result = -1;
        // Logged captures the warnings written while the report runs, so silent cases can be
        // checked for an empty log.
        std::string log =
            Logged(LOG_LEVEL_WARNING, [&] { result = multicast_update_from_device(tx2, &c.item, 1); });
        EXPECT_EQ(c.result, (bool)result) << Text(c.item.address);
        if (c.text != nullptr)
        {
            EXPECT_TRUE(HasText(log, c.text)) << log;
        }
        else
        {
            EXPECT_EQ("", log);
        }
    }
    // A silent owner loses the address to the new reporter.
    tx->info.liveness = 0;
    // With tx's liveness set to 0, the same report that conflicted before now succeeds and moves
    // ownership to tx2.
    stream_address_entry steal = Item("224.1.1.9", STREAM_TYPE_HDMI, 0, 3);
    int result = 0;
    std::string log =
        Logged(LOG_LEVEL_WARNING, [&] { result = multicast_update_from_device(tx2, &steal, 1); });
    EXPECT_TRUE(result);
    EXPECT_TRUE(HasText(log, "device 0a1b2c3d4e60 is stealing multicast IP address reservation for address "
                             "224.1.1.9 from disconnected device 0a1b2c3d4e5f"))
        << log;
    EXPECT_EQ(tx2, multicast_find(Ip("224.1.1.9"))->owner);
}

TEST_F(Multicast, AllocationTakesReportedThenFreeThenFresh)
{
    // Fresh addresses from the cursor; the reserved .253 and .254 are skipped.
    multicast_next_offset = 250;
    device_request* dr = NewRequest(tx);
    stream_address_entry items[] = {Item(nullptr, STREAM_TYPE_HDMI, 0),
                                    Item(nullptr, STREAM_TYPE_HDMI_AUDIO, 0),
                                    Item(nullptr, STREAM_TYPE_AUDIO, 0), Item(nullptr, STREAM_TYPE_AUDIO, 1)};
    ASSERT_TRUE(multicast_allocate(dr, items, 4));
    EXPECT_EQ("224.1.1.251", Text(items[0].address));
    EXPECT_EQ("224.1.1.252", Text(items[1].address));
    EXPECT_EQ("224.1.1.255", Text(items[2].address));
    EXPECT_EQ("224.1.2.0", Text(items[3].address));
    EXPECT_EQ(256u, multicast_next_offset);

    // A stream that a device reports keeps its address; free entries are reused in order.
    stream_address_entry reported = Item("224.1.1.255", STREAM_TYPE_HDMI, 0, 3);
    ASSERT_TRUE(multicast_update_from_device(tx2, &reported, 1));
    device_request* dr2 = NewRequest(tx2);
    stream_address_entry again[] = {Item(nullptr, STREAM_TYPE_HDMI, 0), Item(nullptr, STREAM_TYPE_HDMI, 1),
                                    Item(nullptr, STREAM_TYPE_AUDIO, 0)};
    ASSERT_TRUE(multicast_allocate(dr2, again, 3));
    // HDMI 0 matches tx2's reported stream and gets .255 back; the other two streams take the
    // unreported .251 and .252.
    EXPECT_EQ("224.1.1.255", Text(again[0].address));
    EXPECT_EQ("224.1.1.251", Text(again[1].address));
    EXPECT_EQ("224.1.1.252", Text(again[2].address));

    // Exhausted cursor: only entries nobody reports are handed out, then none.
    multicast_next_offset = 767;
    stream_address_entry others[] = {Item("224.1.1.251", STREAM_TYPE_AUDIO, 0),
                                     Item("224.1.1.252", STREAM_TYPE_AUDIO, 1),
                                     Item("224.1.2.0", STREAM_TYPE_AUDIO, 2)};
    // tx now reports the three other entries and tx2 reports .255, so every entry in the table has
    // a reporter and the cursor at 767 has no fresh offset left.
    ASSERT_TRUE(multicast_update_from_device(tx, others, 3));
    stream_address_entry last = Item(nullptr, STREAM_TYPE_I2S_AUDIO, 0);
    // With nothing left to hand out, the allocation fails without moving the cursor.
    EXPECT_FALSE(multicast_allocate(NewRequest(tx2), &last, 1));
    EXPECT_EQ(767u, multicast_next_offset);
}

TEST_F(Multicast, StartsOnOneAddressQueueAndLock)
{
    device_request* first = NewRequest(tx);
    device_request* second = NewRequest(tx2);
    stream_address_entry a = Item("224.1.1.20", STREAM_TYPE_HDMI, 0);
    stream_address_entry b = Item("224.1.1.20", STREAM_TYPE_HDMI, 0);
    // Reserving for start queues the request on the address. The first request heads the queue, so
    // no deadlock is found, it counts as first and it may take the lock.
    ASSERT_TRUE(multicast_reserve_for_start(0, first, &a, 1));
    // Another transmitter on the same address is refused while the first owns it.
    EXPECT_FALSE(multicast_reserve_for_start(0, second, &b, 1));
    EXPECT_EQ(0, multicast_deadlock_check(first, &a, 1));
    EXPECT_TRUE(multicast_request_is_first(first, &a, 1));
    EXPECT_TRUE(multicast_lock(first, &a, 1));
    EXPECT_EQ(first, multicast_find(a.address)->lock);

    // With mode test_multicast the second is queued behind the first and waits for it.
    connection* conn = connection_create(0, -1, nullptr, nullptr);
    // The request's parent carries this connection flag to the reservation, which turns the
    // refusal into a logged warning and a queued entry.
    conn->flags |= CONNECTION_TEST_MULTICAST;
    request* r = request_create(conn, nullptr, "start");
    second->parent = r;
    std::string log;
    int reserved = 0;
    log = Logged(LOG_LEVEL_WARNING, [&] { reserved = multicast_reserve_for_start(0, second, &b, 1); });
    EXPECT_TRUE(reserved);
    EXPECT_TRUE(HasText(log, "Allowing stream start despite multicast IP address conflict because of mode "
                             "test_multicast"));
    // Queued behind first, second is neither first nor allowed to lock until first finishes.
    EXPECT_FALSE(multicast_request_is_first(second, &b, 1));
    EXPECT_FALSE(multicast_lock(second, &b, 1));
    // Finishing first clears its lock and leaves second at the head of the queue.
    multicast_request_finished(first);
    EXPECT_EQ(nullptr, multicast_find(a.address)->lock);
    EXPECT_TRUE(multicast_request_is_first(second, &b, 1));
    EXPECT_TRUE(multicast_lock(second, &b, 1));
    multicast_request_finished(second);
    // Parent is cleared before r is released so the request kept for TearDown no longer points at
    // r.
    second->parent = nullptr;
    request_unref(r);
    connection_list_clear();
    // Queues empty: the server view follows the devices' view, which has nothing here.
    EXPECT_EQ(MULTICAST_FREE, multicast_find(a.address)->owner_state);
}

TEST_F(Multicast, DeadlockCases)
{
    // Two requests of the same device, so that case #3 can be built from them.
    device_request* dr = NewRequest(tx);
    device_request* other = NewRequest(tx);
    stream_address_entry missing = Item("224.1.1.40", STREAM_TYPE_HDMI, 0);
    int dead = 0;
    // Case #1: the address was never reported or reserved.
    std::string log = Logged(LOG_LEVEL_ERROR, [&] { dead = multicast_deadlock_check(dr, &missing, 1); });
    EXPECT_TRUE(dead);
    EXPECT_TRUE(HasText(log, "Deadlock case #1")) << log;

    stream_address_entry reported = Item("224.1.1.41", STREAM_TYPE_HDMI, 0, 3);
    ASSERT_TRUE(multicast_update_from_device(tx, &reported, 1));
    // Case #2: tx reports .41, but dr was never queued on it.
    log = Logged(LOG_LEVEL_ERROR, [&] { dead = multicast_deadlock_check(dr, &reported, 1); });
    EXPECT_TRUE(dead);
    EXPECT_TRUE(HasText(log, "Deadlock case #2")) << log;

    // Another request of the same device heads the queue.
    ASSERT_TRUE(multicast_reserve_for_start(0, other, &reported, 1));
    // other queues first and dr behind it; both belong to tx.
    ASSERT_TRUE(multicast_reserve_for_start(0, dr, &reported, 1));
    log = Logged(LOG_LEVEL_ERROR, [&] { dead = multicast_deadlock_check(dr, &reported, 1); });
    EXPECT_TRUE(dead);
    EXPECT_TRUE(HasText(log, "Deadlock case #3")) << log;
    // other heads the queue, so it is not in deadlock.
    EXPECT_FALSE(multicast_deadlock_check(other, &reported, 1));
    multicast_request_finished(other);
    multicast_request_finished(dr);
    // Once both requests finish, the server view follows tx's report again, which is streaming.
    EXPECT_EQ(MULTICAST_STREAMING, multicast_find(reported.address)->owner_state);
}

TEST_F(Multicast, StopAndStreamAddress)
{
    device_request* dr = NewRequest(tx);
    stream_address_entry a = Item("224.1.1.30", STREAM_TYPE_HDMI, 0);
    // The reservation of .30 by dr is what multicast_stream_address reads back below; the call
    // overwrites the 9.
    ASSERT_TRUE(multicast_reserve_for_start(0, dr, &a, 1));
    uint32_t address = Ip("224.1.1.30");
    uint8_t state = 9;
    multicast_stream_address(tx, STREAM_TYPE_HDMI, 0, &address, &state);
    EXPECT_EQ("224.1.1.30", Text(address));
    // State 3 reflects the address as reserved for streaming.
    EXPECT_EQ(3, state);
    // A wrong address of the stream is replaced by the one the table holds.
    address = Ip("224.1.1.31");
    multicast_stream_address(tx, STREAM_TYPE_HDMI, 0, &address, &state);
    EXPECT_EQ("224.1.1.30", Text(address));
    // Outside the range but usable, and a unicast thumbnail destination: untouched.
    address = Ip("239.1.1.1");
    state = 7;
    multicast_stream_address(tx, STREAM_TYPE_HDMI, 0, &address, &state);
    EXPECT_EQ("239.1.1.1", Text(address));
    EXPECT_EQ(7, state);
    address = Ip("10.0.0.9");
    multicast_stream_address(tx, STREAM_TYPE_THUMBNAIL, 0, &address, &state);
    EXPECT_EQ("10.0.0.9", Text(address));

    // Stopping with zero as the fourth argument marks the entry stopped and keeps its address. The
    // later call with 1 frees the entry, after which the stream has no address and its state is 0.
    multicast_stop_stream(tx, STREAM_TYPE_HDMI, 0, 0, 0, dr);
    EXPECT_EQ(MULTICAST_STOPPED, multicast_find(a.address)->owner_state);
    address = Ip("224.1.1.30");
    multicast_stream_address(tx, STREAM_TYPE_HDMI, 0, &address, &state);
    EXPECT_EQ(0, state);
    multicast_stop_stream(tx, STREAM_TYPE_HDMI, 0, 1, 0, dr);
    EXPECT_EQ(MULTICAST_FREE, multicast_find(a.address)->owner_state);
    multicast_stream_address(tx, STREAM_TYPE_HDMI, 0, &address, &state);
    EXPECT_EQ(0u, address);
    EXPECT_EQ(0, state);
    multicast_request_finished(dr);
}

TEST_F(Multicast, LockRefusesOtherStreamsUnlessMovedAway)
{
    // tx reports .50 for its audio stream 0.
    stream_address_entry reported = Item("224.1.1.50", STREAM_TYPE_AUDIO, 0, 3);
    ASSERT_TRUE(multicast_update_from_device(tx, &reported, 1));
    device_request* dr = NewRequest(tx);
    stream_address_entry take = Item("224.1.1.50", STREAM_TYPE_HDMI, 0);
    // tx's HDMI stream may not lock an address that another stream of the same device still
    // reports.
    EXPECT_FALSE(multicast_lock(dr, &take, 1));
    stream_address_entry moving[] = {take, Item("224.1.1.51", STREAM_TYPE_AUDIO, 0)};
    // When the same request also moves audio 0 to .51, the HDMI stream may take .50.
    EXPECT_TRUE(multicast_lock(dr, moving, 2));
    // A request of tx2 is refused on .50.
    EXPECT_FALSE(multicast_lock(NewRequest(tx2), &reported, 1));
    stream_address_entry bad = Item("224.0.1.9", STREAM_TYPE_HDMI, 0);
    EXPECT_FALSE(multicast_lock(NewRequest(tx2), &bad, 1));
    multicast_request_finished(dr);
}
} // namespace
