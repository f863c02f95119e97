// Device report switches: per-device status and CEC report switches, the per-kind status switches that
// new records take over, their kind-group names and the "devsrenable" object of the system configuration.
#ifndef REPORTSWITCH_H
#define REPORTSWITCH_H

#include <string>

#include "OSHeaders.h"

namespace Json
{
class Value;
}

// The kind's status-report switch; off for a kind without an entry.
Bool16 GetKindStatusNotify(SInt32 i_s32Kind);
// Sets the switches of kinds 0 to 5 off (after a device properties file has been read).
void ResetKindStatusNotify();
// "ALL_TX", "ALL_RX", "ALL_MRX", "ALL_WP", "ALL_GW", "" (hybrid transmitter), else "unknown".
std::string KindGroupName(SInt32 i_s32Kind);

// "config set device status notify on|off <targets>": a kind-group word switches the kind and its
// records, else every named device. False unless word 5 is "on" or "off".
Bool16 SetDeviceStatusNotify(const std::string& i_strCmd);
Bool16 SetKindStatusNotify(const std::string& i_strWord, Bool16 i_bEnable);
// "config set device cec notify on|off <names>".
Bool16 SetDeviceCecNotify(const std::string& i_strCmd);

// The "devsrenable" object of SystemConfig.json.
void WriteDevSrEnable(Json::Value& o_objValue);
void ParseDevSrEnable(const Json::Value& i_objValue);

#endif
