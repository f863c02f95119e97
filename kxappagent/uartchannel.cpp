// The serial channel to the panel.
#include "uartchannel.h"

#include "kxlog.h"
#include "telnetlistener.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>

std::atomic<CUartChannel*> g_pUartChannel{nullptr};

CUartChannel::CUartChannel(RecvCallback i_pfnCallback)
    : m_uart(this, CUart::kNonBlocking), m_sendBuf(CDynamicBuffer::kStep, "UartSendBuf"),
      m_recvBuf(CDynamicBuffer::kStep, "UartRecvBuf"), m_pfnCallback(i_pfnCallback), m_s32Baud(0),
      m_s32DataBits(0), m_chParity('n'), m_s32StopBits(0), m_bReady(false), m_bWaitWrite(false)
{
    memset(m_aReadBuf, 0, sizeof(m_aReadBuf));
}

CUartChannel::~CUartChannel()
{
    m_uart.Cleanup();
    LOG_INFO("Uart cleanup Success!");
}

bool CUartChannel::Init(const char* i_pszDevice, SInt32 i_s32Baud, SInt32 i_s32DataBits, char i_chParity,
                        SInt32 i_s32StopBits)
{
    m_strDevice = i_pszDevice;
    m_s32Baud = i_s32Baud;
    m_s32DataBits = i_s32DataBits;
    m_chParity = i_chParity;
    m_s32StopBits = i_s32StopBits;
    OS_Error err = m_uart.Open(m_strDevice.c_str(), O_RDWR | O_NONBLOCK);
    if (err != OS_NoErr)
    {
        LOG_ERROR("Fail to Open Uart[ %s ], errno is [ %d ].", m_strDevice.c_str(), err);
        return false;
    }
    err = m_uart.SetUartOpt(m_s32Baud, m_s32DataBits, m_chParity, m_s32StopBits);
    if (err != OS_NoErr)
    {
        LOG_ERROR("Fail to SetUartOpt, errno is [ %d ].", err);
        return false;
    }
    m_uart.SetTask(this);
    {
        OSMutexLocker locker(&m_mtx);
        // Under m_mtx because Run reads m_bReady under it; if this first request fails, Init still
        // returns true, but Run never asks for events again.
        m_bReady = m_uart.RequestEvent(EV_RE) == OS_NoErr;
    }
    LOG_INFO("Uart Initialize Success!");
    return true;
}

// Appends under m_mtx because WriteStep consumes the same buffer from Run; the write event then
// has Run send it, so the bytes of successive calls leave in call order.
void CUartChannel::Send(const char* i_pData, UInt32 i_u32Length)
{
    {
        OSMutexLocker locker(&m_mtx);
        m_sendBuf.Append(i_pData, i_u32Length);
    }
    Signal(kWriteEvent);
}

void CUartChannel::ReadStep()
{
    // At most kMaxReads reads of kReadSize each, 12 × 4096 = 49152 bytes per event, so a busy line
    // cannot hold the task here; the first error or empty read ends the loop.
    for (UInt32 i = 0; i < kMaxReads; ++i)
    {
        UInt32 u32Read = 0;
        if (m_uart.Read(m_aReadBuf, sizeof(m_aReadBuf), &u32Read) != OS_NoErr || u32Read == 0)
        {
            break;
        }
        m_recvBuf.Append(m_aReadBuf, u32Read);
    }
    m_recvBuf.Deliver(m_pfnCallback);
}

// Bytes the line did not take stay queued; write readiness is then requested, so they leave as soon
// as the line takes more, not with the next line sent.
void CUartChannel::WriteStep()
{
    OSMutexLocker locker(&m_mtx);
    while (m_sendBuf.GetLength() > 0)
    {
        UInt32 u32Written = 0;
        if (m_uart.Write(m_sendBuf.GetBuffer(), m_sendBuf.GetLength(), &u32Written) != OS_NoErr ||
            u32Written == 0)
        {
            break;
        }
        m_sendBuf.Consume(u32Written);
    }
    m_bWaitWrite = m_sendBuf.GetLength() > 0;
}

SInt64 CUartChannel::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        return -1;
    }
    bool bWrite = (u32Events & kWriteEvent) != 0;
    // A UART event also retries queued bytes while write readiness is pending, so leftover bytes
    // leave without waiting for another Send.
    if (u32Events & kReadEvent)
    {
        ReadStep();
        OSMutexLocker locker(&m_mtx);
        bWrite = bWrite || m_bWaitWrite;
    }
    if (bWrite)
    {
        WriteStep();
    }
    OSMutexLocker locker(&m_mtx);
    // Events are asked for again only once ready and only when this pass handled a UART event or a
    // write; write readiness is added only while bytes stay queued.
    if (m_bReady && (u32Events & kReadEvent || bWrite))
    {
        m_uart.RequestEvent(m_bWaitWrite ? (EV_RE | EV_WR) : EV_RE);
    }
    return 0;
}

void StartMsgChannels(const char* i_pszDevice, SInt32 i_s32Baud, SInt32 i_s32DataBits, char i_chParity,
                      SInt32 i_s32StopBits, const char* i_pszTelnetAddr)
{
    // The serial channel is made once and stored before Init, so a failed Init leaves it in place
    // and a later call does not try again; the Telnet server is started on every call.
    if (g_pUartChannel.load() == nullptr)
    {
        CUartChannel* pChannel = new CUartChannel(CMsgHandler::ParseMsg);
        g_pUartChannel.store(pChannel);
        pChannel->Init(i_pszDevice, i_s32Baud, i_s32DataBits, i_chParity, i_s32StopBits);
    }
    StartTelnetServer(CMsgHandler::ParseMsg, i_pszTelnetAddr);
}
