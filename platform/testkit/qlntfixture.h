// The chip-family devices most tests share, in the answer forms of the Quillon Control Server's control
// API: a TQ79 transmitter and an RQ66 receiver, and a script that teaches them to a FakeQuillon.
#ifndef QLNTFIXTURE_H
#define QLNTFIXTURE_H

#include "fakequillon.h"

#include <string>
#include <vector>

namespace kxtest
{
extern const char* const kQlntTxId;   // "0a1b2c3d4e5f"
extern const char* const kQlntRxId;   // "001122334455"
extern const char* const kQlntTxName; // "TQ79-0A1B2C3D4E5F"
extern const char* const kQlntRxName; // "RQ66-001122334455"
// The lines castorserver's chip link writes first on every new connection, in order.
extern const std::vector<std::string> kQlntSetupLines;

// The device objects ("device" form): the transmitter (vendor and product ids 0/0, an HDMI_DECODER node
// with 1920x1080 at 60) and the receiver (an HDMI_ENCODER node).
std::string QlntTxDevice();
std::string QlntRxDevice();
// Whole answer lines: "get ALL list" (both, active) and "get ALL device" (both described).
std::string QlntListAnswer();
std::string QlntDevicesAnswer();
// Scripts the fake: "get ALL list", "get ALL device" and "get <id> device" of both devices.
void ScriptQlntFixture(FakeQuillon& io_fake);
} // namespace kxtest

#endif
