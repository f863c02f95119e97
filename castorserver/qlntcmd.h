// Chip-family link entry: starts the link to the Quillon Control Server and carries a command in the
// legacy device language out on the chip-family path. Moves to the chip-family link library
// (qlntproxy/) when that is built.
#ifndef QLNTCMD_H
#define QLNTCMD_H

#include "OSHeaders.h"

#include <functional>
#include <string>

class CQlntCmd
{
  public:
    typedef std::function<void(const std::string& i_strCmd, std::string& io_strReply)> T_DoHandler;

    // Starts pools 200 and 201 and the client of the chip control API.
    static void Init(const std::string& i_strAddr, UInt16 i_u16Port);
    // Runs one command; leaves io_strReply unchanged while the link is not ready.
    static void Do(const std::string& i_strCmd, std::string& io_strReply);

    // Test seam: Do hands every command to this handler instead (an empty one restores the link).
    // Set it before any command runs.
    static void SetDoHandler(const T_DoHandler& i_fnHandler);
};

#endif
