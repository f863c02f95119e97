// Device database and UDP device protocol: records made by hellos, matching of datagrams to devices,
// liveness, lookups and selection, the packet builders and the captured sends.
#include "device_fixtures.h"

#include "config.h"
#include "multicast.h"
#include "timer.h"

namespace
{
// Builds a type 5 datagram of 42 zeroed bytes. It holds a little-endian op of 3 at offset 10, the
// temperature register range at offsets 14 and 18, the six-byte device ID at 22 and a value at 38.
// With op 3 the answer is matched to its device by this ID whatever the source address. With op 1
// written over offset 10, as MatchingByIdOrAddress does, the same bytes are matched by source
// address instead.
Bytes TemperatureAnswer(const uint8_t* id)
{
    Bytes b = Header(5);
    b.resize(42, 0);
    put_le32(&b[10], 3);
    put_le32(&b[14], REG_TEMPERATURE_FIRST);
    put_le32(&b[18], REG_TEMPERATURE_LAST);
    memcpy(&b[22], id, 6);
    put_le32(&b[38], 0x123u << 12);
    return b;
}

// Walks the global Device_List node by node, so tests can check that the list agrees with
// device_count().
int CountDevices()
{
    int n = 0;
    for (List_Node* node = List_first(Device_List); node != nullptr; node = node->next)
    {
        n++;
    }
    return n;
}
} // namespace

// The second hello repeats a known ID, so it must create no record, log nothing new and send no
// second ask. The third hello has a new ID from another address, so it makes the second record.
TEST_F(DeviceDb, OneRecordPerHelloId)
{
    std::string log = Logged(LOG_LEVEL_VERBOSE,
                             []
                             {
                                 Rx(Hello(kTxId, 0x01));
                                 Rx(Hello(kTxId, 0x01));
                                 Rx(Hello(kRxId, 0x00), "127.0.0.6");
                             });
    EXPECT_EQ(2, CountDevices());
    EXPECT_TRUE(HasText(log, "VERBOSE: Found new device with device ID 0a1b2c3d4e5f\n"));
    // The first and last positions of the message are equal only when it was logged exactly once.
    EXPECT_EQ(log.find("Found new device with device ID 0a1b2c3d4e5f"),
              log.rfind("Found new device with device ID 0a1b2c3d4e5f"));
    // A lookup with a kind only matches records of that kind. Kind 0, used by the other tests,
    // matches a record of either kind.
    Device* tx = device_find_by_id(kTxId, DEVICE_KIND_TRANSMITTER);
    ASSERT_NE(nullptr, tx);
    EXPECT_EQ(Ip("127.0.0.5"), tx->info.address);
    EXPECT_TRUE(device_info_is_active(&tx->info));
    EXPECT_EQ(nullptr, device_find_by_id(kTxId, DEVICE_KIND_RECEIVER));
    // 8 is not a kind the lookup matches, so even the existing ID gives null.
    EXPECT_EQ(nullptr, device_find_by_id(kTxId, 8));
    // Each new device is asked for its about information, once.
    ASSERT_EQ(2u, SentPackets().size());
    // The whole datagram is compared: the first ask goes to the transmitter, which said hello
    // first.
    EXPECT_EQ((Bytes{7, 0, 0, 0, 0, 0, 0, 0, 15, 0}), SentPackets()[0].bytes);
    EXPECT_EQ(Ip("127.0.0.6"), SentPackets()[1].address);
    // Device_describe returns heap text, freed below. strstr skips the text before "Ref_cnt", so
    // only the tail is compared.
    char* text = Device_describe(tx);
    // The list, the DEVICE_CONNECTED event and the new-device request hold it.
    EXPECT_EQ("Ref_cnt=3 Mac=0A1B2C3D4E5F Active=true", std::string(strstr(text, "Ref_cnt")));
    free(text);
}

TEST_F(DeviceDb, UnknownSenderIsLoggedAndDropped)
{
    // Pads a type 35 header to 14 bytes, long enough to be parsed, so only the unknown source
    // makes it dropped.
    Bytes echo = Header(35);
    echo.resize(14, 0);
    std::string log = Logged(LOG_LEVEL_TRACE, [&] { Rx(echo, "127.0.0.9"); });
    EXPECT_TRUE(
        HasText(log, "TRACE: Received 'answer echo' (35) packet from unknown device at address 127.0.0.9\n"));
    EXPECT_EQ(0, CountDevices());
    // Sent from the default address, which has no record in this test either.
    Bytes about = Packet(17, Bytes(10, 0));
    Rx(about);
    EXPECT_EQ(0, CountDevices()); // a non-hello never creates a record
}

// Each case pairs a type and a 32-bit op with a length the parser rejects for that op. Every case
// must be traced as dropped and must leave the record's liveness untouched.
TEST_F(DeviceDb, WrongVersionAndShortDatagramsAreDropped)
{
    Rx(Hello(kTxId, 0x01));
    SentPackets().clear();
    Device* tx = device_find_by_id(kTxId, 0);
    struct Case
    {
        int type;
        size_t length;
        uint32_t op;
    } cases[] = {{1, 25, 0},  {5, 21, 1},  {5, 37, 3},  {6, 37, 3},  {20, 17, 8},
                 {27, 33, 0}, {29, 17, 0}, {32, 13, 0}, {32, 53, 3}, {35, 13, 0},
                 {39, 17, 0}, {38, 10, 0}, {16, 13, 0}, {37, 10, 0}, {2, 9, 0}};
    for (const Case& c : cases)
    {
        // Liveness is set to 3 before each case. A dropped datagram that still counted as a sign
        // of life would change it, and the check at the end of the loop would catch that.
        tx->info.liveness = 3;
        Bytes b = Header(c.type);
        // Pads to at least 14 bytes so the writes at offsets 10 to 15 stay inside the buffer. The
        // datagram is cut back to the case length only after the writes.
        b.resize(c.length > 14 ? c.length : 14, 0);
        // For type 20 the case value goes in the single byte at offset 10, where SettingsV78 keeps
        // its version. The other types take a 32-bit little-endian op there.
        if (c.type == 20)
        {
            b[10] = 8;
        }
        else
        {
            put_le32(&b[10], c.op);
        }
        // Types 1 and 27 name their device by an ID at offset 10. Writing the known ID there means
        // the match would succeed and only the length can cause the drop.
        if (c.type == 1 || c.type == 27)
        {
            memcpy(&b[10], kTxId, 6);
        }
        b.resize(c.length);
        std::string log = Logged(LOG_LEVEL_TRACE, [&] { Rx(b); });
        EXPECT_TRUE(HasText(log, "TRACE: Dropped '")) << c.type << " " << log;
        EXPECT_EQ(3, tx->info.liveness) << c.type;
    }
    // Byte 0 is changed from the 7 every builder writes. Such a hello is dropped before any
    // "Received" trace, creates no record and triggers no ask.
    Bytes wrong = Hello(kRxId, 0x00);
    wrong[0] = 8;
    std::string log = Logged(LOG_LEVEL_TRACE, [&] { Rx(wrong); });
    EXPECT_EQ(1, CountDevices());
    EXPECT_FALSE(HasText(log, "Received"));
    EXPECT_TRUE(SentPackets().empty());
}

// Six liveness ticks with no hello make the record inactive, as SixthTickMakesTheDeviceInactive
// pins down.
TEST_F(DeviceDb, InactiveDeviceIsAskedForAHelloOnce)
{
    Rx(Hello(kTxId, 0x01));
    SentPackets().clear();
    Device* tx = device_find_by_id(kTxId, 0);
    for (int i = 0; i < 6; i++)
    {
        device_liveness_tick();
    }
    EXPECT_FALSE(device_info_is_active(&tx->info));
    Bytes echo = Header(35);
    echo.resize(14, 0);
    // A non-hello from a known but inactive device makes the server ask that address for a hello
    // on port 6969. The datagram itself does not reactivate the record.
    Rx(echo);
    ASSERT_EQ(1u, SentPackets().size());
    EXPECT_EQ((Bytes{7, 0, 0, 0, 0, 0, 0, 0, 7, 0}), SentPackets()[0].bytes);
    EXPECT_EQ(6969, SentPackets()[0].port);
    EXPECT_EQ(Ip("127.0.0.5"), SentPackets()[0].address);
    EXPECT_FALSE(device_info_is_active(&tx->info));
    // Only a hello reactivates the record. It then gets the same kind of ask as a new device: byte
    // 8 is 15, as in the first ask of OneRecordPerHelloId.
    Rx(Hello(kTxId, 0x01));
    EXPECT_TRUE(device_info_is_active(&tx->info));
    ASSERT_EQ(2u, SentPackets().size()); // no second hello ask; the new round of asks begins
    EXPECT_EQ(15, SentPackets()[1].bytes[8]);
}

TEST_F(DeviceDb, SixthTickMakesTheDeviceInactive)
{
    Rx(Hello(kTxId, 0x01));
    Device* tx = device_find_by_id(kTxId, 0);
    // A version 8 settings answer with a matching ID gives the record settings, so the later check
    // can see them cleared.
    Rx(Packet(20, SettingsV78(8, 296, kTxId)));
    EXPECT_TRUE(device_info_has_settings(&tx->info));
    // Five ticks leave the record active: the limit is the sixth tick without a hello.
    for (int i = 0; i < 5; i++)
    {
        device_liveness_tick();
    }
    EXPECT_TRUE(device_info_is_active(&tx->info));
    Rx(Hello(kTxId, 0x01)); // restores the counter
    for (int i = 0; i < 5; i++)
    {
        device_liveness_tick();
    }
    EXPECT_TRUE(device_info_is_active(&tx->info));
    // The sixth tick since the last hello deactivates the record and discards its settings.
    device_liveness_tick();
    EXPECT_FALSE(device_info_is_active(&tx->info));
    EXPECT_FALSE(device_info_has_settings(&tx->info));
}

TEST_F(DeviceDb, IdentityChangeWhileActiveReconnects)
{
    Rx(Hello(kTxId, 0x01));
    Device* tx = device_find_by_id(kTxId, 0);
    Rx(Packet(20, SettingsV78(8, 296, kTxId)));
    // A nonzero per-port counter, so the test can show that reconnecting resets the port state.
    tx->rs232[0].remaining = 5;
    SentPackets().clear();
    // Same ID with changed header fields. The record stays active but is reset and connected
    // again, and the new header is stored, as the hello_header check shows.
    Rx(Hello(kTxId, 0x01, 0, 0, 3, 6, 0)); // new firmware
    EXPECT_TRUE(device_info_is_active(&tx->info));
    EXPECT_FALSE(device_info_has_settings(&tx->info)); // cleared, then connected again
    EXPECT_EQ(0, tx->rs232[0].remaining);
    EXPECT_EQ(6, tx->info.hello_header[3]);
    ASSERT_EQ(1u, SentPackets().size()); // asked for its about information afresh
    EXPECT_EQ(15, SentPackets()[0].bytes[8]);
    // A settings structure change answered by a non-hello: cleared and asked for a hello.
    Rx(Packet(20, SettingsV78(8, 296, kTxId)));
    SentPackets().clear();
    // The same settings answer with 300 in place of 296. The record becomes inactive and is asked
    // for a hello: byte 8 is 7, the hello ask.
    Rx(Packet(20, SettingsV78(8, 300, kTxId)));
    EXPECT_FALSE(device_info_is_active(&tx->info));
    ASSERT_EQ(1u, SentPackets().size());
    EXPECT_EQ(7, SentPackets()[0].bytes[8]);
}

TEST_F(DeviceDb, LookupByAddressPrefersTheActiveRecord)
{
    // Two records share one address, so a lookup by address must choose between them.
    Rx(Hello(kTxId, 0x01), "127.0.0.7");
    Rx(Hello(kRxId, 0x00), "127.0.0.7");
    Device* tx = device_find_by_id(kTxId, 0);
    Device* rx = device_find_by_id(kRxId, 0);
    EXPECT_EQ(rx, device_find_by_address(Ip("127.0.0.7"), 0)); // the last active one
    // Liveness 0 makes rx inactive, so the address lookup falls to tx, the active record.
    rx->info.liveness = 0;
    EXPECT_EQ(tx, device_find_by_address(Ip("127.0.0.7"), 0));
    tx->info.liveness = 0;
    // With both candidates examined this way, rx wins again once it is the active one.
    rx->info.liveness = 6;
    EXPECT_EQ(rx, device_find_by_address(Ip("127.0.0.7"), 0));
    // A kind filter picks tx even though tx is inactive.
    EXPECT_EQ(tx, device_find_by_address(Ip("127.0.0.7"), DEVICE_KIND_TRANSMITTER));
    std::string log =
        Logged(LOG_LEVEL_DEBUG,
               []
               {
                   // Between them, the bootloader-kind lookup and the kind 7 lookup at an unknown
                   // address produce both debug lines checked below.
                   EXPECT_EQ(nullptr, device_find_by_address(Ip("127.0.0.7"), DEVICE_KIND_BOOTLOADER));
                   EXPECT_EQ(nullptr, device_find_by_address(Ip("127.0.0.8"), 7));
               });
    EXPECT_TRUE(HasText(log, "DEBUG: Cannot look up device because of unknown device type.\n"));
    EXPECT_TRUE(HasText(log, "DEBUG: Device NOT found in database.\n"));
}

namespace
{
// Monotonic clock that tests set by hand. It starts at 5000 s, and tests move it by relative steps
// on seconds and microseconds.
timestamp g_boundNow{5000, 0};
// Installed with time_set_monotonic_source; passing nullptr restores the normal clock at test end.
void BoundClock(timestamp* o_now)
{
    *o_now = g_boundNow;
}
} // namespace

TEST_F(DeviceDb, NewIdsBeyondTheBoundAreRefusedKnownDevicesStay)
{
    time_set_monotonic_source(BoundClock);
    // Caps the table at three records, so the last three of the six hellos below are refused.
    config_max_devices = 3;
    // The IDs differ only in their last byte, which gives the 020000000000 to 020000000005 text in
    // the logs.
    auto id = [](int n) { return std::vector<uint8_t>{0x02, 0, 0, 0, 0, (uint8_t)n}; };
    std::string log =
        Logged(LOG_LEVEL_WARNING,
               [&]
               {
                   for (int n = 0; n < 6; n++)
                   {
                       Rx(Hello(id(n).data(), 0x01), ("127.0.0." + std::to_string(10 + n)).c_str());
                   }
               });
    EXPECT_EQ(3, CountDevices());
    EXPECT_EQ(3u, device_count());
    // One line for the first refusal; the next ones are counted until a minute has passed.
    EXPECT_TRUE(HasText(log,
                        "WARNING: Device table full (3 records): hello of new device ID 020000000003 "
                        "from address 127.0.0.13 ignored; 1 new device IDs refused since the last report\n"))
        << log;
    // Refusals of IDs 3, 4 and 5 give one warning. ID 3 is reported with a count of 1, and IDs 4
    // and 5 are only counted.
    EXPECT_EQ(log.find("WARNING"), log.rfind("WARNING")) << log;
    EXPECT_EQ(nullptr, device_find_by_id(id(4).data(), 0));
    // A known device's hello always gets through, also from another address.
    Device* first = device_find_by_id(id(0).data(), 0);
    ASSERT_NE(nullptr, first);
    // Making the record inactive shows that even an inactive known ID's hello is let in while the
    // table is full.
    first->info.liveness = 0;
    Rx(Hello(id(0).data(), 0x01), "127.0.0.20");
    EXPECT_TRUE(device_info_is_active(&first->info));
    EXPECT_EQ(first, device_find_by_address(Ip("127.0.0.20"), 0));
    // The move takes the record out of the address index under its old address.
    EXPECT_EQ(nullptr, device_find_by_address(Ip("127.0.0.10"), 0));
    // Devices that answered keep their records however long new IDs knock.
    Rx(TemperatureAnswer(id(0).data()), "127.0.0.20");
    Rx(TemperatureAnswer(id(1).data()), "127.0.0.11");
    Rx(TemperatureAnswer(id(2).data()), "127.0.0.12");
    // The clock is 59 s past the first report, so refusing ID 6 adds to the count without logging.
    g_boundNow.seconds += 59;
    log = Logged(LOG_LEVEL_WARNING, [&] { Rx(Hello(id(6).data(), 0x01), "127.0.0.16"); });
    EXPECT_EQ("", log);
    g_boundNow.seconds += 1;
    // At 60 s the refusal of ID 7 is reported. It counts IDs 4, 5, 6 and 7, the four refused since
    // the first report, giving 4.
    log = Logged(LOG_LEVEL_WARNING, [&] { Rx(Hello(id(7).data(), 0x01), "127.0.0.17"); });
    EXPECT_TRUE(HasText(log, "new device ID 020000000007 from address 127.0.0.17 ignored; 4 new device IDs "
                             "refused since the last report\n"))
        << log;
    EXPECT_EQ(3, CountDevices());
    for (int n = 0; n < 3; n++)
    {
        EXPECT_NE(nullptr, device_find_by_id(id(n).data(), 0)) << n;
    }
    // Restores the globals this test changed; the DeviceDb fixture does not reset them.
    config_max_devices = CONFIG_DEFAULT_MAX_DEVICES;
    time_set_monotonic_source(nullptr);
}

namespace
{
// A table of three records made by hellos at the bound clock's time, 020000000000 to 020000000002.
class FullTable : public DeviceDb
{
  protected:
    // Fills the table with three never-answered records, all made at the current bound time. It
    // empties the multicast table and zeroes its config first, so only a case that adds an entry
    // puts a device in it.
    void SetUp() override
    {
        DeviceDb::SetUp();
        time_set_monotonic_source(BoundClock);
        config_max_devices = 3;
        multicast_table_clear();
        config_multicast_range_start = config_multicast_range_end = 0;
        config_multicast_all_tx = config_multicast_all_rx = 0;
        multicast_check_config();
        for (int n = 0; n < 3; n++)
        {
            Rx(Hello(Id(n).data(), 0x01), Addr(n).c_str());
        }
    }
    // Clears the multicast table before the base teardown removes the devices its entries may
    // name.
    void TearDown() override
    {
        multicast_table_clear();
        DeviceDb::TearDown();
        config_max_devices = CONFIG_DEFAULT_MAX_DEVICES;
        time_set_monotonic_source(nullptr);
    }
    static std::vector<uint8_t> Id(int n) { return {0x02, 0, 0, 0, 0, (uint8_t)n}; }
    static std::string Addr(int n) { return "127.0.0." + std::to_string(10 + n); }
    // Kind 0 matches either kind. The result is null once the record has made room.
    static Device* Record(int n) { return device_find_by_id(Id(n).data(), 0); }
};

// A start hook that never lets its device request run.
int NeverStarts(device_request*)
{
    // Returning 0 keeps the request waiting, so it keeps naming its device for the rest of the
    // test.
    return 0;
}
} // namespace

TEST_F(FullTable, NewIdTakesTheOldestRecordThatNeverAnsweredAndIsNotInUse)
{
    struct Case
    {
        const char* name;
        void (*first)(Device* device); // done to the oldest record, 020000000000
        int taken;                     // the record that makes room
    } cases[] = {
        {"sent nothing but hellos", [](Device*) {}, 0},
        {"answered", [](Device*) { Rx(TemperatureAnswer(Id(0).data()), Addr(0).c_str()); }, 1},
        {"answered, then lost",
         [](Device* device)
         {
             Rx(TemperatureAnswer(Id(0).data()), Addr(0).c_str());
             for (int tick = 0; tick < 6; tick++)
             {
                 device_liveness_tick();
             }
             ASSERT_FALSE(device_info_is_active(&device->info));
         },
         1},
        {"a command's request waits for it",
         [](Device* device)
         {
             // The request targets only record 0, and NeverStarts keeps it from running, so the
             // record stays in use.
             request* r = request_create(nullptr, nullptr, "devices");
             r->start_hook = NeverStarts;
             device_target target = {DEVICE_ONE, device};
             request_submit_no_event_and_release(r, &target);
         },
         1},
        {"named by the multicast table",
         [](Device* device)
         {
             // One HDMI entry naming the device is enough to keep its record.
             stream_address_entry item = {Ip("224.1.1.5"), STREAM_TYPE_HDMI, 0, 3};
             multicast_update_from_device(device, &item, 1);
         },
         1},
        {"firmware update", [](Device* device) { device->flags |= DEVICE_FLAG_UPDATING; }, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Rebuilds the fixture for each case, so every case starts with a fresh three-record
        // table. The first pass also tears down the setup the test ran under.
        TearDown();
        SetUp();
        // Ages the three records by a full second. Younger records keep their place, as
        // RecordsYoungerThanASecondKeepTheirPlace shows.
        g_boundNow.seconds += 1;
        c.first(Record(0));
        Rx(Hello(Id(9).data(), 0x01), "127.0.0.19");
        EXPECT_EQ(3u, device_count());
        EXPECT_EQ(3, CountDevices());
        EXPECT_NE(nullptr, Record(9));
        for (int n = 0; n < 3; n++)
        {
            // Exactly one of the three old records is gone. It is record 0 when nothing protects
            // it. Otherwise it is record 1, the next oldest, which never answered and is not in
            // use.
            EXPECT_EQ(n != c.taken, Record(n) != nullptr) << n;
        }
    }
}

TEST_F(FullTable, RecordsYoungerThanASecondKeepTheirPlace)
{
    // The records were made at microsecond 0 of this second, so they are 999999 µs old, one short
    // of a full second. The hello of ID 9 is therefore refused and reported.
    g_boundNow.microseconds = 999999;
    std::string log = Logged(LOG_LEVEL_WARNING, [] { Rx(Hello(Id(9).data(), 0x01), "127.0.0.19"); });
    EXPECT_TRUE(HasText(log,
                        "WARNING: Device table full (3 records): hello of new device ID 020000000009 "
                        "from address 127.0.0.19 ignored; 1 new device IDs refused since the last report\n"))
        << log;
    EXPECT_EQ(nullptr, Record(9));
    g_boundNow.microseconds = 0;
    g_boundNow.seconds += 1;
    // Once a second has passed the oldest goes first, then the next; the refusal is not logged again.
    log = Logged(LOG_LEVEL_WARNING,
                 []
                 {
                     // Hellos arrive for IDs 9, 8, 7 and 6. The first three replace records 0, 1
                     // and 2, oldest first. When ID 6 comes, every record was made this instant,
                     // so it is refused. It is only counted, because a minute has not passed since
                     // the last report.
                     for (int n = 9; n >= 6; n--)
                     {
                         Rx(Hello(Id(n).data(), 0x01), ("127.0.0.1" + std::to_string(n)).c_str());
                     }
                 });
    EXPECT_EQ("", log);
    for (int n : {0, 1, 2, 6})
    {
        EXPECT_EQ(nullptr, Record(n)) << n;
    }
    for (int n : {9, 8, 7})
    {
        EXPECT_NE(nullptr, Record(n)) << n;
    }
}

TEST_F(FullTable, RecordThatMakesRoomLeavesNoTraceAndLivesWhileReferenced)
{
    g_boundNow.seconds += 1;
    Device* old = Record(0);
    ASSERT_NE(nullptr, old);
    // Takes an extra reference to record 0, as a join naming its source would. This lets the test
    // read the record after it leaves the table.
    Device* held = (Device*)Device_copy(old); // as a join that names its source
    ASSERT_EQ(3, event_queue_length());       // DEVICE_CONNECTED of each
    ASSERT_EQ(3, request_pending_count());    // their new-device requests
    std::string log = Logged(LOG_LEVEL_VERBOSE, [] { Rx(Hello(Id(9).data(), 0x01), "127.0.0.19"); });
    EXPECT_TRUE(HasText(log, "VERBOSE: Device table full: device 020000000000, which never answered, makes "
                             "room for new device ID 020000000009\n"))
        << log;
    EXPECT_TRUE(HasText(log, "VERBOSE: Found new device with device ID 020000000009\n")) << log;
    // Making room sends no disconnect event, and nothing in the log is an error.
    EXPECT_FALSE(HasText(log, "DEVICE_DISCONNECTED")) << log;
    EXPECT_FALSE(HasText(log, "ERROR")) << log;
    EXPECT_EQ(nullptr, device_find_by_address(Ip("127.0.0.10"), 0));
    device_target all = {DEVICE_ALL, nullptr};
    // DEVICE_ALL selection must not return the record that made room.
    List* selected = device_get_selected(&all);
    for (List_Node* node = List_first(selected); node != nullptr; node = node->next)
    {
        EXPECT_NE(old, node->data);
    }
    List_free(selected);
    // Its event went; the new device's came.
    EXPECT_EQ(3, event_queue_length());
    // After completed requests are released, the count is still 3. Record 0's request went and the
    // new device's request took its place.
    request_release_completed();
    EXPECT_EQ(3, request_pending_count());
    // Out of the table, still readable through the reference; the last release frees it.
    EXPECT_EQ(1, held->ref_cnt);
    // Twelve hex digits and a terminating NUL.
    char id[13];
    EXPECT_STREQ("020000000000", device_id_text(held, id));
    Device_free(held);
    // A hello of the ID that went makes a new record when there is room again.
    g_boundNow.seconds += 1;
    Rx(Hello(Id(0).data(), 0x01), "127.0.0.10");
    EXPECT_NE(nullptr, Record(0));
    EXPECT_EQ(nullptr, Record(1));
}

TEST_F(DeviceDb, LookupsStayRightAsTheIndexGrows)
{
    const int kDevices = 300;
    // The device number goes in the last two ID bytes. The address puts 200 devices under each
    // third octet: n = 250 gives 127.0.2.51.
    auto id = [](int n) { return std::vector<uint8_t>{0x0a, 0, 0, 0, (uint8_t)(n >> 8), (uint8_t)n}; };
    auto addr = [](int n)
    { return "127.0." + std::to_string(1 + n / 200) + "." + std::to_string(1 + n % 200); };
    for (int n = 0; n < kDevices; n++)
    {
        // The hello flag is 0x01 for odd n and 0x00 for even n. The transmitter-kind lookup below
        // therefore finds only the odd records.
        Rx(Hello(id(n).data(), n % 2 ? 0x01 : 0x00), addr(n).c_str());
    }
    ASSERT_EQ(kDevices, CountDevices());
    for (int n = 0; n < kDevices; n++)
    {
        Device* device = device_find_by_id(id(n).data(), 0);
        ASSERT_NE(nullptr, device) << n;
        EXPECT_EQ(0, memcmp(device->info.identity, id(n).data(), 6)) << n;
        EXPECT_EQ(device, device_find_by_address(Ip(addr(n).c_str()), 0)) << n;
        EXPECT_EQ(n % 2 ? device : nullptr,
                  device_find_by_address(Ip(addr(n).c_str()), DEVICE_KIND_TRANSMITTER));
    }
    // A move files the record under its new address only.
    Device* moved = device_find_by_id(id(7).data(), 0);
    Rx(Hello(id(7).data(), 0x01), "127.0.9.9");
    EXPECT_EQ(moved, device_find_by_address(Ip("127.0.9.9"), 0));
    EXPECT_EQ(nullptr, device_find_by_address(Ip(addr(7).c_str()), 0));
    // ID 300 was never sent, so a missing ID must give null even with a large index.
    EXPECT_EQ(nullptr, device_find_by_id(id(kDevices).data(), 0));
}

TEST_F(DeviceDb, SelectionByTarget)
{
    Rx(Hello(kTxId, 0x01), "127.0.0.7");
    Rx(Hello(kRxId, 0x00), "127.0.0.8");
    Device* tx = device_find_by_id(kTxId, 0);
    // The inactive tx is still selected: DEVICE_ALL counts two records.
    tx->info.liveness = 0;
    // The selections below take references to the records they list. The count here is compared
    // after each list is freed.
    int refs = tx->ref_cnt;
    struct Case
    {
        device_target target;
        int count;
    } cases[] = {{{DEVICE_NONE, nullptr}, 0},
                 {{DEVICE_ALL, nullptr}, 2},
                 {{DEVICE_ALL_TX, nullptr}, 1},
                 {{DEVICE_ALL_RX, nullptr}, 1},
                 {{DEVICE_ONE, tx}, 1}};
    for (const Case& c : cases)
    {
        List* list = device_get_selected(&c.target);
        int n = 0;
        for (List_Node* node = List_first(list); node != nullptr; node = node->next)
        {
            n++;
        }
        // Prints the target group on failure, to show which case failed.
        EXPECT_EQ(c.count, n) << c.target.group;
        EXPECT_STREQ("Temp Device_List", list->name);
        List_free(list);
    }
    EXPECT_EQ(refs, tx->ref_cnt); // the selections released their references
    device_target one = {DEVICE_ONE, tx};
    EXPECT_TRUE(device_is_transmitter(&one));
    EXPECT_FALSE(device_is_receiver(&one));
    device_target all = {DEVICE_ALL, nullptr};
    EXPECT_TRUE(device_is_transmitter(&all) && device_is_receiver(&all));
    EXPECT_TRUE(device_target_is_group(&all));
    EXPECT_FALSE(device_target_is_group(&one));
    EXPECT_TRUE(device_kind_is_single(5));
    EXPECT_FALSE(device_kind_is_single(3));
    EXPECT_EQ(4, colorimetry_from_index(4));
    EXPECT_EQ(5, colorimetry_from_index(9));
}

TEST_F(DeviceDb, MatchingByIdOrAddress)
{
    Rx(Hello(kTxId, 0x01), "127.0.0.7");
    Rx(Hello(kRxId, 0x00), "127.0.0.8");
    Device* tx = device_find_by_id(kTxId, 0);
    Device* rx = device_find_by_id(kRxId, 0);
    // A register answer names its device by ID, whatever the source.
    Rx(TemperatureAnswer(kTxId), "127.0.0.8");
    EXPECT_TRUE(tx->info.present & INFO_PRESENT_TEMPERATURE);
    EXPECT_FALSE(rx->info.present & INFO_PRESENT_TEMPERATURE);
    // A matched-by-ID answer also moves the record to the source address.
    EXPECT_EQ(Ip("127.0.0.8"), tx->info.address);
    // Other operations go by the source address.
    tx->info.address = Ip("127.0.0.7");
    Bytes read = TemperatureAnswer(kTxId);
    put_le32(&read[10], 1);
    std::string log = Logged(LOG_LEVEL_TRACE, [&] { Rx(read, "127.0.0.8"); });
    EXPECT_TRUE(HasText(log, "TRACE: Received 'EDID, temperature, legacy registers' (5) packet from device "
                             "001122334455 at address 127.0.0.8\n"))
        << log; // no settings yet: no name
    // A settings answer with an unknown version goes by address; versions 7-9 by ID.
    Bytes v6 = Packet(20, SettingsV78(6, 296, kTxId));
    Rx(v6, "127.0.0.8");
    EXPECT_TRUE(device_info_has_settings(&rx->info));
    EXPECT_FALSE(device_info_has_settings(&tx->info));
    // Version 8 goes by ID. The name "TQ79" in these settings appears in later traces.
    Rx(Packet(20, SettingsV78(8, 296, kTxId, "TQ79")), "127.0.0.7");
    EXPECT_TRUE(device_info_has_settings(&tx->info));
    log = Logged(LOG_LEVEL_TRACE, [&] { Rx(Hello(kTxId, 0x01), "127.0.0.7"); });
    EXPECT_TRUE(HasText(log, "TRACE: Received 'hello' (1) packet from device 0a1b2c3d4e5f 'TQ79' at address "
                             "127.0.0.7\n"))
        << log;
    // A test answer names its device at offset 10.
    Bytes test = Header(27);
    test.resize(34, 0);
    memcpy(&test[10], kRxId, 6);
    log = Logged(LOG_LEVEL_TRACE, [&] { Rx(test, "127.0.0.8"); });
    EXPECT_TRUE(HasText(log, "Received 'test' (27) packet from device 001122334455"));
}

TEST_F(DeviceDb, AddressMovesStayInTheDeviceNetwork)
{
    Rx(Hello(kTxId, 0x01), "127.0.0.7");
    Device* tx = device_find_by_id(kTxId, 0);
    // An answer matched by ID from a new address inside the device network moves the record and
    // logs a message.
    std::string log = Logged(LOG_LEVEL_TRACE, [&] { Rx(TemperatureAnswer(kTxId), "127.0.0.9"); });
    EXPECT_TRUE(
        HasText(log, "MESSAGE: Device 0a1b2c3d4e5f moved from address 127.0.0.7 to address 127.0.0.9\n"))
        << log;
    EXPECT_EQ(Ip("127.0.0.9"), tx->info.address);
    // Clears the present bits, so the check below proves the outside-network answer was not
    // applied.
    tx->info.present = 0;
    log = Logged(LOG_LEVEL_TRACE, [&] { Rx(TemperatureAnswer(kTxId), "192.0.2.1"); });
    EXPECT_TRUE(HasText(log, "TRACE: Dropped 'EDID, temperature, legacy registers' (5) packet for device "
                             "0a1b2c3d4e5f from address 192.0.2.1 outside the device network\n"))
        << log;
    EXPECT_EQ(Ip("127.0.0.9"), tx->info.address);
    EXPECT_FALSE(tx->info.present & INFO_PRESENT_TEMPERATURE);
    EXPECT_FALSE(device_address_move_allowed(Ip("192.0.2.1")));
    EXPECT_TRUE(device_address_move_allowed(Ip("127.200.0.1")));
}

TEST_F(DeviceDb, PacketBuilders)
{
    // Payload for the builders; each case uses only as many bytes as its length argument.
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case
    {
        packet* p;
        int32_t length;
        int type;
        uint16_t port;
    } cases[] = {
        {Create_Ethernet_packet_register(6, 1, 0x100, 0x103, data, 8), 22, 6, 6969},
        {Create_Ethernet_packet_register(6, 2, 0x100, 0x107, data, 8), 30, 6, 6969},
        {Create_Ethernet_packet_register(8, 10, 0x100, 0x103, data, 8), 30, 8, 6969},
        {Create_Ethernet_packet_rs232(2, data, 5), 15, 11, 10003},
        {Create_Ethernet_packet_array(3, 1, data, 8), 26, 29, 6969},
        {Create_Ethernet_packet_array(3, 2, data, 8), 34, 29, 6969},
        {Create_Ethernet_packet_test(1, 2), 18, 27, 6969},
    };
    for (const Case& c : cases)
    {
        ASSERT_NE(nullptr, c.p);
        EXPECT_EQ(c.length, c.p->length) << c.type;
        EXPECT_EQ(7, c.p->data[0]);
        EXPECT_EQ(c.type, le16(c.p->data + 8));
        EXPECT_EQ(c.port, c.p->peer_port) << c.type;
        packet_unref(c.p);
    }
    packet* reg = Create_Ethernet_packet_register(6, 2, 0x100, 0x107, data, 8);
    // The expected bytes put op 2 at offset 10 and the range 0x100 and 0x107 at offsets 14 and 18,
    // as little-endian words. The 8 data bytes follow.
    EXPECT_EQ(
        (Bytes{7, 0, 0, 0, 0, 0, 0, 0, 6, 0, 2, 0, 0, 0, 0, 1, 0, 0, 7, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}),
        Bytes(reg->data, reg->data + reg->length));
    packet_unref(reg);
    packet* array = Create_Ethernet_packet_array(3, 2, data, 2);
    // Array layout: op 2 at offset 10, 3 at 14 and the length 2 at 18, then four zero bytes. The
    // two data bytes start at offset 26.
    EXPECT_EQ((Bytes{7, 0, 0, 0, 0, 0, 0, 0, 29, 0, 2, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 2}),
              Bytes(array->data, array->data + array->length));
    packet_unref(array);
    // 41 and 42 have no name, while 39 does.
    EXPECT_STREQ("unknown", packet_type_name(42));
    EXPECT_STREQ("unknown", packet_type_name(41));
    EXPECT_STREQ("I2C events", packet_type_name(39));
}

TEST_F(DeviceDb, AsksSendTheirPackets)
{
    Rx(Hello(kTxId, 0x01), "127.0.0.7");
    SentPackets().clear();
    Device* tx = device_find_by_id(kTxId, 0);
    send_ask(tx, PACKET_ASK_SETTINGS);
    send_ask_edid(tx, 1);
    send_ask_edid(tx, 0);
    send_ask_temperature(tx);
    send_ask_gpio(tx);
    std::vector<Sent>& sent = SentPackets();
    ASSERT_EQ(5u, sent.size());
    // The settings ask is a bare 10-byte header of type 18.
    EXPECT_EQ((Bytes{7, 0, 0, 0, 0, 0, 0, 0, 18, 0}), sent[0].bytes);
    // send_ask_edid with 1 and with 0 read different register ranges.
    EXPECT_EQ(REG_EDID1_FIRST, le32(sent[1].bytes.data() + 14));
    EXPECT_EQ(REG_EDID1_LAST, le32(sent[1].bytes.data() + 18));
    EXPECT_EQ(REG_EDID0_FIRST, le32(sent[2].bytes.data() + 14));
    // The temperature ask is a 22-byte register read, op 1, without payload.
    EXPECT_EQ(22u, sent[3].bytes.size());
    EXPECT_EQ(1u, le32(sent[3].bytes.data() + 10));
    EXPECT_EQ(REG_TEMPERATURE_FIRST, le32(sent[3].bytes.data() + 14));
    // The GPIO ask is a 38-byte type 32 datagram with op 1.
    EXPECT_EQ(38u, sent[4].bytes.size());
    EXPECT_EQ(32, sent[4].bytes[8]);
    EXPECT_EQ(1u, le32(sent[4].bytes.data() + 10));
    for (const Sent& s : sent)
    {
        EXPECT_EQ(Ip("127.0.0.7"), s.address);
    }
}

TEST_F(DeviceDb, StreamAddressEntries)
{
    Rx(Hello(kTxId, 0x01), "127.0.0.7");
    Device* tx = device_find_by_id(kTxId, 0);
    Bytes s = SettingsV78(8, 296, kTxId);
    // The byte at offset 52 shows up as the low byte of the first entry's address. The state of
    // that entry is at offset 52 + 14.
    s[52] = 239;
    s[52 + 14] = 3;
    Rx(Packet(20, s), "127.0.0.7");
    stream_address_entry entries[STREAM_ADDRESS_ENTRIES];
    int count = device_stream_addresses(tx, entries);
    ASSERT_EQ(7, count); // four HDMI streams, AUDIO, HDMI_AUDIO, I2S_AUDIO
    EXPECT_EQ(STREAM_TYPE_HDMI, entries[0].type);
    EXPECT_EQ(3, entries[0].state);
    EXPECT_EQ(239u, entries[0].address & 0xFF);
    EXPECT_EQ(STREAM_TYPE_AUDIO, entries[4].type);
    EXPECT_EQ(STREAM_TYPE_HDMI_AUDIO, entries[5].type);
    EXPECT_EQ(STREAM_TYPE_I2S_AUDIO, entries[6].type);
    s[52 + 15] = 0x80; // point to point
    Rx(Packet(20, s), "127.0.0.7");
    EXPECT_EQ(0, device_stream_addresses(tx, entries));
    // A receiver's header elements are the streams it receives: none of them is its own.
    Rx(Hello(kRxId, 0x02), "127.0.0.8");
    Device* rx = device_find_by_id(kRxId, 0);
    Bytes r = SettingsV78(8, 296, kRxId);
    r[52] = 224;
    r[52 + 14] = 3;
    Rx(Packet(20, r), "127.0.0.8");
    // The same settings bytes that gave the transmitter entries give the receiver none.
    EXPECT_EQ(0, device_stream_addresses(rx, entries));
}
