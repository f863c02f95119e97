// Local command channel: commands from castorserver arrive as UDP datagrams on 127.0.0.1:7441, are
// acknowledged ("seq"), cut at ";" and dispatched to their handlers; every reply leaves through here.
#ifndef KXCMD_UDPWORKTASK_H
#define KXCMD_UDPWORKTASK_H

#include "OSHeaders.h"
#include "OSMutex.h"
#include "Task.h"
#include "TimeoutTask.h"
#include "UDPSocket.h"

#include <map>
#include <string>

#define KXCMD_CHANNEL_ADDR "127.0.0.1"
#define KXCMD_CHANNEL_PORT 7441

// One sender of commands, by its UDP port.
struct T_Requester
{
    UInt32 m_u32Ip;    // host order
    SInt32 m_s32Count; // device replies still awaited
    SInt16 m_s16First; // 1 until the first information object was sent
};

// A row of the dispatcher: the command's keyword, where its argument starts, whether the handler's
// result counts, and the handler.
struct T_CmdRow
{
    const char* pszKeyword;
    SInt32 s32ArgOffset; // -1: the handler takes no text
    Bool16 bResult;
    int (*pfnHandler)(char* i_pszArgs, UInt16 i_u16Port);
};

// The row for a command text (leading blanks skipped); the last row, with a null keyword, stands for
// every unrecognised command.
const T_CmdRow* FindCmdRow(const char* i_pszCommand);

// The acknowledgement numbers of the channel: 1 after each start, then one up per datagram; the number
// after 999999998 is 1, so 999999999 is never sent.
class CSeqCounter
{
  public:
    void Reset() { m_u32Next = 1; }
    // "seq", the number of decimal digits, the number; then advances.
    std::string Take();
    // Tests start the count anywhere, e.g. near its end.
    void SetNextForTest(UInt32 i_u32Next) { m_u32Next = i_u32Next; }

  private:
    UInt32 m_u32Next = 0;
};

class CUDPWorkTask : public Task
{
  public:
    CUDPWorkTask();
    ~CUDPWorkTask() override;
    SInt64 Run() override;

    // The only way replies leave the program: to the requester of the port, while it is known; a
    // reply that begins "0bc" ends the request.
    void SendReply(const std::string& i_strText, UInt16 i_u16Port);
    // Acknowledges a command datagram: "seq" + digit count + sequence number.
    void SendSeq(UInt16 i_u16Port);
    // 1 handled, 0 when the command reached no device.
    int ProcessCmd(char* i_pszCommand, UInt16 i_u16Port);

    // Guards the requesters and every send; recursive. Lock order: this, g_mtxDevice, a session's.
    OSMutex* GetAddrMutex() { return &m_mtxAddr; }
    // The requester of a port, or null; the caller holds the mutex.
    T_Requester* FindRequester(UInt16 i_u16Port);

  private:
    Bool16 OpenSocket();
    void ReleaseSocket();
    void ProcessRead();

    UDPSocket* m_pSocket;
    TimeoutTask m_timeoutTask; // retries the socket after a failure
    std::map<UInt16, T_Requester> m_mapAddr;
    OSMutex m_mtxAddr;
    CSeqCounter m_seq;
    Bool16 m_bStarted;
};

extern CUDPWorkTask* g_pUDPWorkTask;

#endif
