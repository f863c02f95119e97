// The test client's connection to the Telnet front end: connects, waits for the greeting, sends request
// lines and cuts the received bytes into replies ended by "\r\n\r\n" for the runner to take.
#ifndef PROBECLIENT_H
#define PROBECLIENT_H

#include "OSHeaders.h"
#include "OSMutex.h"
#include "TCPSocket.h"
#include "Task.h"

#include <atomic>
#include <list>
#include <string>
#include <vector>

class CProbeClient : public Task
{
  public:
    static constexpr UInt32 kReadBufSize = 1048576;
    static const char* const kWelcome;           // "welcome to use vemo system"
    static constexpr UInt32 kWelcomeWaits = 500; // 10 ms waits for the greeting
    static constexpr UInt32 kSendStallMs = 5000; // a send without progress for this long fails

    // The read buffer holds i_u32BufSize bytes (smaller ones only in tests).
    explicit CProbeClient(UInt32 i_u32BufSize = kReadBufSize);
    ~CProbeClient() override;

    // True when the connection is open (with or without greeting); false when a socket exists already,
    // the address is not a dotted IPv4 address, or opening, connecting or the greeting wait failed.
    Bool16 Connect(const char* i_pszServerIp, UInt16 i_u16Port);
    // True when all bytes were sent.
    Bool16 Send(const char* i_pData, UInt32 i_u32Length);
    // The oldest reply not taken yet.
    bool PopReply(std::string& o_strReply);
    // The front end closed the connection (or it failed): no more replies will come.
    bool IsClosed() const { return m_bClosed.load(); }

    SInt64 Run() override;
    void ReadAll();
    // Cuts every whole reply out of the read buffer into the reply list.
    void ParseMsgInBuf();

    // For tests of the reply cutter: appends bytes to the read buffer as a read would, then parses.
    void FeedForTest(const char* i_pData, UInt32 i_u32Length);
    UInt32 BytesHeld() const { return m_u32ReadLenInBuf; }

  private:
    UInt32 Room() const { return m_u32BufSize - m_u32ReadLenInBuf; }
    void Received(UInt32 i_u32Count);
    void DropFullBuffer();
    void SkipLineEnds();

    TCPSocket* m_pSocket;
    UInt32 m_u32ServerAddr;
    UInt16 m_u16ServerPort;
    OSMutex m_mutexReply;
    std::list<std::string> m_listReply;
    UInt32 m_u32BufSize;
    std::vector<char> m_vecReadBuf; // m_u32BufSize bytes and the NUL behind the data
    UInt32 m_u32ReadLenInBuf;
    std::atomic<bool> m_bClosed;
};

#endif
