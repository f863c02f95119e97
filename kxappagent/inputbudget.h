// The input that the agent's Telnet connections hold without a line end: one bound over all of them.
// Each connection's share is the bound divided among the open connections, never more than the 2 MiB
// that one buffer holds, so one or two clients keep the whole line rule and a crowd gets little each.
#ifndef INPUTBUDGET_H
#define INPUTBUDGET_H

#include "OSHeaders.h"

#include <atomic>

class CInputBudget
{
  public:
    enum : UInt32
    {
        kBound = 4194304, // over all connections
    };

    // A connection opens; on closing it gives back what it holds.
    static void Open();
    static void Close(UInt32 i_u32Held);

    // The most one connection may hold now.
    static UInt32 Share();
    // Moves a connection's holding from io_u32Held to i_u32New. False, nothing changed, when the new
    // holding passes the share. o_bOverBound: the holdings together now pass the bound, so that others
    // hold more than their share.
    static bool Hold(std::atomic<UInt32>& io_u32Held, UInt32 i_u32New, bool& o_bOverBound);

    static UInt32 Total();
    static UInt32 Connections();
};

#endif
