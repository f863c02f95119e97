// The "about" request over a device whose about data has not arrived, in process.
#include "device_fixtures.h"

#include "connection.h"
#include "device_operations.h"
#include "response.h"
#include "written.h"

#include <string.h>

namespace
{
// The fixture adds only cleanup: after the device database teardown it empties the connection
// list, so the connection made in the test does not carry over into later tests.
class AboutRequest : public DeviceDb
{
  protected:
    void TearDown() override
    {
        DeviceDb::TearDown();
        connection_list_clear();
    }
};

TEST_F(AboutRequest, WithoutAboutDataGivesZerosAndEmptyTextsAndSendsNothing)
{
    Rx(Hello(kTxId, 1), "127.0.0.5");
    Device* tx = device_find_by_address(Ip("127.0.0.5"), 0);
    ASSERT_NE(nullptr, tx);
    connection* conn = connection_create(0, -1, nullptr, nullptr);
    device_target target = {DEVICE_ONE, tx};
    // The submission answer is only needed for its request id, which is read before the JSON is
    // released and used later to fetch the result.
    json_value* submitted = debug_about(conn, &target);
    int id = response_request_id(submitted);
    json_unref(submitted);
    // Asks of the new device that run before it end without an answer.
    for (int i = 0;
         i < 10 && tx->running != nullptr && strcmp(tx->running->parent->result_name, "about") != 0; i++)
    {
        // Bounded at ten passes so a queue that never reaches "about" cannot spin forever; each
        // earlier request fails as disconnected and the next one starts.
        request_complete_error(tx->running, DEVICE_ERROR_DISCONNECTED);
        request_start_next(tx);
    }
    request_watchdog_tick();
    // The packets sent so far are dropped so that the final check sees only what is sent after the
    // answer is read.
    SentPackets().clear();
    json_value* answer = response_for_request_id(conn, id);
    // With no about data every number reads 0, every text is empty and the error list is empty;
    // only device_id is filled, from the transmitter id.
    EXPECT_EQ(
        "{\"status\":\"SUCCESS\",\"request_id\":" + std::to_string(id) +
            ",\"result\":{\"about\":[{\"device_id\":\"0a1b2c3d4e5f\",\"vendor_id\":0,\"product_id\":0,"
            "\"fpga_id\":0,\"board_id\":0,\"fpga_revision\":0,\"fpga_branch\":\"\",\"fpga_build\":0,"
            "\"fpga_modified\":false,\"fpga_mixed_revision\":false,\"cpu_revision\":0,\"cpu_branch\":\"\","
            "\"cpu_build\":0,\"firmware_comment\":\"\"}],\"error\":[]},\"error\":null}",
        written(answer));
    json_unref(answer);
    // A second tick after the answer has been taken must send nothing, so the finished request
    // asks no more of the device.
    request_watchdog_tick();
    EXPECT_TRUE(SentPackets().empty());
}
} // namespace
