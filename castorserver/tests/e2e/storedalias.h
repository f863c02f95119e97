// Helpers of the tests that change a transmitter's alias and look for it on disk: the pair of devices
// reported online, and the alias a SystemConfig.json text holds.
#ifndef STOREDALIAS_H
#define STOREDALIAS_H

#include "castorlab.h"
#include "reportmsg.h"

#include <json/json.h>

#include <string>

namespace castorlab
{
// Reports the transmitter and the receiver online at 10.77.0.20 and .21 until the device list names
// the receiver.
inline bool ReportPairListed(kxtest::ApiClient& io_client, const std::string& i_strTx,
                             const std::string& i_strRx)
{
    return ReportUntilListed(kxtest::DeviceListReport("devicelist is " + i_strTx + "@10.77.0.20@@ " +
                                                      i_strRx + "@10.77.0.21@@ \n"),
                             io_client, "config get devicelist", i_strRx, Ms(5000));
}

// The alias of device i_strName in a SystemConfig.json text; "" when the text is not whole JSON or lacks
// it. o_pnDevices, when given, gets the number of records.
inline std::string StoredAlias(const std::string& i_strText, const std::string& i_strName,
                               size_t* o_pnDevices = nullptr)
{
    Json::Value objRoot;
    if (!Json::Reader().parse(i_strText, objRoot) || !objRoot["devicelist"].isArray())
    {
        return "";
    }
    if (o_pnDevices != nullptr)
    {
        *o_pnDevices = objRoot["devicelist"].size();
    }
    for (const Json::Value& objDevice : objRoot["devicelist"])
    {
        if (objDevice["devName"].asString() == i_strName)
        {
            return objDevice["aliasName"].asString();
        }
    }
    return "";
}
} // namespace castorlab

#endif
