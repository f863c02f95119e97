// Device-family router: every command in the legacy device language passes kxcmdTQ527, which sends it
// to the chip-family path or to the legacy path (kxcmdserver) and returns the joined answer.
#ifndef MYKXCMDLIB_H
#define MYKXCMDLIB_H

#include <string>

// Starts the legacy path (its task pool and sockets); once, at start-up. Returns 1.
int kxcmdInit();

// Runs one command text; mode 1 forces the legacy path, 2 the chip-family path, anything else routes
// each ";"-separated part by the device models it names. Returns 0 without touching o_strReply for an
// empty command, otherwise 1 with the answer in o_strReply.
int kxcmdTQ527(const std::string& i_strCmd, std::string& o_strReply, int i_s32Mode);

#endif
