// Device-family router: every command in the legacy device language passes kxcmdTQ527, which sends it
// to the chip-family path (CQlntCmd::Do) or to the legacy path (kxcmdLegacy, to kxcmdserver) under one
// lock and returns the joined answer with CR LF line ends.
#ifndef MYKXCMDLIB_H
#define MYKXCMDLIB_H

#include <string>

// Router modes.
enum
{
    KXCMD_MODE_ROUTE = 0,  // each ";"-separated part by the device models it names (also any other value)
    KXCMD_MODE_LEGACY = 1, // the whole text to kxcmdserver
    KXCMD_MODE_QLNT = 2,   // the whole text to the chip-family path
};

// Starts the legacy path (task pool 100 and its shared sockets); once, at start-up. Returns 1.
int kxcmdInit();

// Runs one command text; mode 1 forces the legacy path, 2 the chip-family path, anything else routes
// each ";"-separated part by the device models it names (chip-family parts first; the reply is the
// legacy answer, ";" when both are non-empty, then the chip-family answer). Returns 0 without touching
// o_strReply for an empty command, otherwise 1 with the answer in o_strReply. Holds the router lock for
// the whole exchange (up to 8 s on the legacy path, 5 s on the chip-family path).
int kxcmdTQ527(const std::string& i_strCmd, std::string& o_strReply, int i_s32Mode);

// The length of the text that mode 0 hands to the legacy path for this command: its legacy parts
// joined and rewritten for TQ527 transmitters. The chip-family parts are carried out in-process, with
// no datagram to fill, and do not count. Takes no lock.
size_t LegacyRoutedLength(const std::string& i_strCmd);

// The text names a chip-family model ("TQ79-", "RQ66-", ... anywhere in it).
bool IsQlntDeviceCmd(const std::string& i_strText);
// The text names a hybrid transmitter of the TQ527 series ("TQ527-" anywhere in it).
bool IsTQ527Cmd(const std::string& i_strText);

// A legacy batch that names TQ527 transmitters: each part that names one ("TQ527-") is rewritten to the
// sub-transmitters, or dropped when no rule rewrites it; the other parts pass unchanged.
std::string RewriteTQ527Cmd(const std::string& i_strCmd);
std::string RewriteTQ527MatrixSet(const std::string& i_strPart);
std::string RewriteTQ527VwCanvas(const std::string& i_strPart);
std::string RewriteTQ527VwChange(const std::string& i_strPart);
std::string RewriteTQ527Multiview(const std::string& i_strPart);

#endif
