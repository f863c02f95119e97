// A device database with one API connection for the unit tests.
#ifndef QUILLON_TESTS_CONNECTION_FIXTURE_H
#define QUILLON_TESTS_CONNECTION_FIXTURE_H

#include "connection.h"
#include "device_fixtures.h"

// The connection sees only the events that come after it was made.
class ConnectedDeviceDb : public DeviceDb
{
  protected:
    void SetUp() override
    {
        DeviceDb::SetUp();
        conn = connection_create(0, -1, nullptr, nullptr);
        conn->event_read_id = conn->event_notify_id = event_get_last_id();
    }
    void TearDown() override
    {
        DeviceDb::TearDown();
        connection_list_clear();
    }
    connection* conn = nullptr;
};

#endif
