// Register requests on the request engine in process: the read is resent every 20 watchdog ticks until
// an answer of the right start, end and length arrives, and the result lists that answer's words.
#include "device_fixtures.h"

#include "device_operations.h"
#include "event.h"
#include "request.h"
#include "written.h"

namespace
{
Bytes ReadAnswer(uint32_t start, uint32_t end, const Bytes& data)
{
    Bytes b = Header(5);
    b.resize(38, 0);
    put_le32(&b[10], 3);
    put_le32(&b[14], start);
    put_le32(&b[18], end);
    memcpy(&b[22], kTxId, 6);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

class RegisterRequests : public DeviceDb
{
  protected:
    void TearDown() override
    {
        request_release_completed();
        event_queue_reset();
        DeviceDb::TearDown();
    }
    std::string Answer(int id)
    {
        json_value* answer = response_for_request_id(nullptr, id);
        std::string text = written(answer);
        json_unref(answer);
        return text;
    }
};
} // namespace

TEST_F(RegisterRequests, ReadIsResentUntilTheMatchingAnswer)
{
    Rx(Hello(kTxId, 0x03));
    Device* tx = device_find_by_id(kTxId, 0);
    device_requests_fail(tx, DEVICE_ERROR_DISCONNECTED); // no new-device round in the way
    SentPackets().clear();
    device_target target = {DEVICE_ONE, tx};
    json_value* response = register_read(nullptr, &target, 0x100, 8);
    ASSERT_TRUE(response_is_processing(response)) << written(response);
    int id = response_request_id(response);
    json_unref(response);
    Bytes read = Header(5);
    read.resize(22, 0);
    put_le32(&read[10], 1);
    put_le32(&read[14], 0x100);
    put_le32(&read[18], 0x107);
    ASSERT_EQ(1u, SentPackets().size());
    EXPECT_EQ(read, SentPackets()[0].bytes);

    // The right start with another end, then the right range without all its data: neither is taken.
    Rx(ReadAnswer(0x100, 0x10b, Bytes(12, 1)));
    Rx(ReadAnswer(0x100, 0x107, Bytes(7, 1)));
    EXPECT_NE(std::string::npos, Answer(id).find("\"PROCESSING\""));
    for (int tick = 0; tick <= 20; tick++) // running ticks 0 to 20
    {
        request_watchdog_tick();
    }
    ASSERT_EQ(2u, SentPackets().size());
    EXPECT_EQ(read, SentPackets()[1].bytes);

    Rx(ReadAnswer(0x100, 0x107, {0x78, 0x56, 0x34, 0x12, 0xef, 0xcd, 0xab, 0x89}));
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":" + std::to_string(id) +
                  ",\"result\":{\"register_read\":[{\"device_id\":\"0a1b2c3d4e5f\",\"address\":\"00000100\","
                  "\"values\":[\"12345678\",\"89abcdef\"]}],\"error\":[]},\"error\":null}",
              Answer(id));
}
