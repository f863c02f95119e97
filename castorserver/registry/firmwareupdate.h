// Firmware update commands: "update <argument> <devices...>" rewritten to name every chip-family device
// by its device name.
#ifndef FIRMWAREUPDATE_H
#define FIRMWAREUPDATE_H

#include "OSHeaders.h"

#include <string>

// True, with the resolved command in o_strResolved, when every name from the third word on is a
// chip-family device; false, o_strResolved unchanged, for an unknown or legacy-family device.
Bool16 ResolveUpdateCmd(const std::string& i_strCmd, std::string& o_strResolved);

#endif
