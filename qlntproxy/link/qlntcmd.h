// Entry into the chip-family link: starts it, and carries one command of the legacy command language
// to the chip-family proxy and waits for its reply.
#ifndef QLNTCMD_H
#define QLNTCMD_H

#include "OSHeaders.h"

#include <functional>
#include <string>

struct tKXCmd
{
    UInt32 u32CmdSeq = 0;
    std::string strReqMsg;
    std::string strRspMsg;
};

class CQlntCmd
{
  public:
    typedef std::function<void(const std::string& i_strCmd, std::string& io_strReply)> T_DoHandler;
    typedef std::function<void(const tKXCmd& i_stCmd)> T_QueueHook;

    // The fixed web root; the start-up reads the chip-family files from here unless told otherwise.
    static const char* const kDefaultWebRoot;

    // Starts pools 200 and 201, the chip-family proxy and the client of the chip control API, then
    // marks the link ready. Pools and threads are made once.
    static void Init(const std::string& i_strAddr, UInt16 i_u16Port,
                     const std::string& i_strWebRoot = kDefaultWebRoot);
    // Runs one command: true with its reply, false (reply unchanged) when the link is not ready or
    // no reply came within 5000 ms.
    static bool Do(const std::string& i_strCmd, std::string& io_strReply);
    // Stores an answered command and wakes Do.
    static void PostRsp(const tKXCmd& i_stCmd);

    // Test seam: Do hands every command to this handler instead (an empty one restores the link).
    // Set it before any command runs.
    static void SetDoHandler(const T_DoHandler& i_fnHandler);
    // Test seam: Do counts as ready and hands its numbered command to this hook instead of the proxy
    // (an empty one restores the proxy). SetSequence sets the counter that the next command advances.
    static void SetQueueHook(const T_QueueHook& i_fnHook);
    static void SetSequence(UInt32 i_u32Seq);
};

// Starts pools 200 (two threads, idle and timeout threads) and 201 (one thread, idle, timeout and
// event threads), once.
void StartQlntPools();

#endif
