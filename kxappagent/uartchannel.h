// The serial channel to the panel: a task that moves bytes between the UART and the panel's line
// handler, and the start of the agent's two byte channels (serial line and Telnet port).
#ifndef UARTCHANNEL_H
#define UARTCHANNEL_H

#include "OSHeaders.h"
#include "OSMutex.h"
#include "Task.h"
#include "dynamicbuffer.h"
#include "msghandler.h"
#include "uart.h"

#include <atomic>
#include <string>

class CUartChannel : public Task
{
  public:
    enum : UInt32
    {
        kWriteEvent = 0x20,
        kReadSize = 4096,
        kMaxReads = 12,
    };

    explicit CUartChannel(RecvCallback i_pfnCallback);
    ~CUartChannel() override;

    bool Init(const char* i_pszDevice, SInt32 i_s32Baud, SInt32 i_s32DataBits, char i_chParity,
              SInt32 i_s32StopBits);
    void Send(const char* i_pData, UInt32 i_u32Length);
    SInt64 Run() override;

  private:
    void ReadStep();
    void WriteStep();

    OSMutex m_mtx; // the send buffer
    CUart m_uart;
    CDynamicBuffer m_sendBuf;
    CDynamicBuffer m_recvBuf;
    char m_aReadBuf[kReadSize];
    RecvCallback m_pfnCallback;
    std::string m_strDevice;
    SInt32 m_s32Baud;
    SInt32 m_s32DataBits;
    char m_chParity;
    SInt32 m_s32StopBits;
    bool m_bReady;     // open and configured: events may be requested
    bool m_bWaitWrite; // bytes stayed queued: write readiness was requested
};

extern std::atomic<CUartChannel*> g_pUartChannel;

// The serial channel (once), then the Telnet port on the address.
void StartMsgChannels(const char* i_pszDevice, SInt32 i_s32Baud, SInt32 i_s32DataBits, char i_chParity,
                      SInt32 i_s32StopBits, const char* i_pszTelnetAddr);

#endif
