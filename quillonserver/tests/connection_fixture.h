// A device database with one API connection for the unit tests, and the text of a JSON value that a
// call handed over.
#ifndef QUILLON_TESTS_CONNECTION_FIXTURE_H
#define QUILLON_TESTS_CONNECTION_FIXTURE_H

#include "connection.h"
#include "device_fixtures.h"
#include "written.h"

#include <string>

// The value written ("NULL" for none) and released.
inline std::string Text(json_value* i_value)
{
    std::string text = i_value != nullptr ? written(i_value) : "NULL";
    json_unref(i_value);
    return text;
}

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
