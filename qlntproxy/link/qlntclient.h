// TCP client of the Quillon Control Server's control API: writes command lines, cuts the answers
// into lines, hands NOTIFICATION lines to the event handling and keeps the others for the proxy.
#ifndef QLNTCLIENT_H
#define QLNTCLIENT_H

#include "KXIHSecTimeoutTask.h"
#include "KXIHTCPSocket.h"
#include "KXIHTask.h"
#include "OSCond.h"
#include "OSMutex.h"

#include <atomic>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

const SInt32 kQlntProxyPool = 200;
const SInt32 kQlntClientPool = 201;

class CQlntClientAgent : public KXIHTask<kQlntClientPool>
{
  public:
    enum : UInt32
    {
        kReadBufSize = 4194304,
        kTimeoutSec = 5,
        kRetryMs = 500,         // after a connection that never came about (no server listening),
        kRetryMaxMs = 4000,     // doubled on each further one up to this (under the 5 s of a try)
        kSwapMin = 262144,      // answers of a read this large keep the read buffer itself
        kSpareSpansMax = 32768, // line lists up to this size are kept for reuse
    };
    enum E_State : SInt32
    {
        Disconnected = 0,
        Connected = 1,
        Broken = 3,
    };

    CQlntClientAgent();
    ~CQlntClientAgent() override;

    SInt64 Run() override;

    int Init(const std::string& i_strAddr, UInt16 i_u16Port);
    // Writes the text as one line (CR LF added unless it ends in one). With a connection number other
    // than 0 the write happens only on that connection.
    bool SendMsg(const std::string& i_strText, UInt32 i_u32Conn = 0);
    // The oldest answer line and the connection it came on; waits at most the time-out for one.
    bool RecvRsp(std::string& o_strLine, SInt32 i_s32TimeoutMs, UInt32* o_pu32Conn = nullptr);
    // Up to i_uMax of the oldest answer lines, all of one connection, into io_vecLines[0 ...) (its
    // strings are reused); waits at most the time-out for the first. Returns the count taken.
    size_t RecvRsps(std::vector<std::string>& io_vecLines, size_t i_uMax, SInt32 i_s32TimeoutMs,
                    UInt32* o_pu32Conn);
    // Number of the established connection (raised at each connect), 0 while there is none.
    UInt32 GetConnection() const { return m_bEstablished.load() ? m_u32Conn.load() : 0; }
    // Calls in progress on this agent; a killed agent ends only after the last one returned.
    void AddUser(SInt32 i_s32Delta) { m_s32Users += i_s32Delta; }

    // Cuts every complete line off the read buffer (exposed for the tests and the fuzz target).
    void ParseMsgInBuf();
    // Appends received bytes as a read would and cuts them unless told not to (tests, fuzz target and
    // benchmark).
    bool FeedForTest(const char* i_pData, UInt32 i_u32Len, bool i_bCut = true);
    // The scan the cutter uses: 0 the widest the processor has, 16 the 16-byte one (x86), 1 bytewise
    // (tests).
    static void UseScanForTest(int i_nWidth);

  private:
    // Connects or tears down as the state asks; the milliseconds until the next try (0: none due).
    SInt64 StepState();
    void Connect();
    void Disconnect();
    void ReadSocket();
    void CheckEstablished();
    void SetBroken();

    KXIHSecTimeoutTask<kQlntClientPool> m_objTimeout;
    KXIHTCPSocket<kQlntClientPool>* m_pSocket;
    OSMutex m_mtxSocket; // all socket work of Run
    OSMutex m_mtxSend;   // writes, and the socket pointer while it changes
    std::atomic<SInt32> m_s32State;
    std::atomic<bool> m_bEstablished;
    bool m_bLinkUp = false;         // the current connection came about (under m_mtxSocket)
    bool m_bRetryLater = false;     // the last one never did: wait before the next (under m_mtxSocket)
    UInt32 m_u32RetryMs = kRetryMs; // that wait (under m_mtxSocket)
    std::atomic<UInt32> m_u32Conn;
    std::atomic<SInt32> m_s32Users;
    UInt32 m_u32ServerAddr;
    UInt16 m_u16ServerPort;

    OSMutex m_mtxRsp;
    OSCond m_condRsp;
    // Answer lines in the bytes they were cut from: one chunk per read, its lines as spans.
    typedef std::vector<std::pair<UInt32, UInt32>> T_Spans;
    struct T_RspChunk
    {
        UInt32 u32Conn = 0;
        char* pBytes = nullptr; // owned
        bool bReadBuf = false;  // pBytes is a whole read buffer
        T_Spans vecSpans;
        size_t uNext = 0;
    };
    void ClearRspLocked();
    // Frees a chunk taken off the list; its read buffer and line list are kept for reuse when there is
    // room.
    void RecycleLocked(T_RspChunk& io_stChunk);
    std::list<T_RspChunk> m_lstRsp;
    char* m_pSpareReadBuf;   // a read buffer a drained chunk gave back
    T_Spans m_vecSpareSpans; // a line list a drained chunk gave back (empty)
    T_Spans m_vecCutSpans;   // the lines of the answers being cut (reading side only)

    char* m_pReadBuf;
    UInt32 m_u32ReadLenInBuf;
    bool m_bSkipLineEnds; // the last cut ended at the end of the bytes, right after a line end
};

int QlntClientInit(const std::string& i_strAddr, UInt16 i_u16Port);
void QlntClientExit();
bool QlntClientSend(const std::string& i_strText, UInt32 i_u32Conn = 0);
bool QlntClientRecv(std::string& o_strLine, SInt32 i_s32TimeoutMs, UInt32* o_pu32Conn = nullptr);
size_t QlntClientRecvLines(std::vector<std::string>& io_vecLines, size_t i_uMax, SInt32 i_s32TimeoutMs,
                           UInt32* o_pu32Conn);
// Number of the established connection, 0 while there is none (or no agent).
UInt32 QlntClientConnection();

// Test seam: while a hook is set every write goes to it instead of the connection (its result is the
// write's), the link counts as up on connection kQlntHookConnection and no answer arrives.
typedef std::function<bool(const std::string& i_strText)> T_QlntSendHook;
enum : UInt32
{
    kQlntHookConnection = 0x7FFFFFFF,
};
void SetQlntSendHook(const T_QlntSendHook& i_fnHook);

#endif
