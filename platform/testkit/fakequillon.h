// A scripted stand-in for the Quillon Control Server's control API, for tests of its client: one TCP
// client at a time, one JSON answer line per command line (by script or a default), NOTIFICATION lines
// pushed between answers, everything received recorded, and knobs for faults.
#ifndef FAKEQUILLON_H
#define FAKEQUILLON_H

#include "kxtest.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kxtest
{
class FakeQuillon
{
  public:
    struct Options
    {
        std::string strAddr = "127.0.0.1";
        uint16_t u16Port = 6970; // 0: any free port
        int nRcvBuf = 0;         // receive buffer of accepted connections (0: the system's)
        bool bRecord = true;     // false: lines are only counted, bytes not kept (benchmarks)
    };

    FakeQuillon();
    explicit FakeQuillon(const Options& i_options);
    ~FakeQuillon(); // closes everything and ends the thread
    FakeQuillon(const FakeQuillon&) = delete;
    FakeQuillon& operator=(const FakeQuillon&) = delete;

    // Listens and starts the thread; false (message on stderr) when the port cannot be bound.
    bool Start();
    uint16_t Port() const { return m_u16Port; }

    // ---- Script: the first rule that matches a command line answers it. --------------------------
    // i_strAnswer is the answer line without CR LF; an empty one means no answer at all. i_nTimes: how
    // many lines the rule answers (-1: no limit).
    void Answer(const std::string& i_strRequest, const std::string& i_strAnswer, Ms i_Delay = Ms(0),
                bool i_bPrefix = false, int i_nTimes = -1);
    void NoAnswer(const std::string& i_strRequest, bool i_bPrefix = false, int i_nTimes = -1);
    // On the next connection: answer its first n lines, then close it (once).
    void CloseAfterAnswers(int i_nAnswers);

    // ---- The envelope and event objects of the control API. ----------------------------------------
    // {"status":...,"request_id":...,"result":...,"error":...}; texts are inserted as JSON as given.
    static std::string Envelope(const std::string& i_strStatus, const std::string& i_strRequestId = "null",
                                const std::string& i_strResult = "null",
                                const std::string& i_strError = "null");
    static std::string Success(const std::string& i_strResult = "null");
    // {"device_id":...,"event_id":N,"event_type":"...","timestamp":N,"request_id":N}; an empty device id
    // or a negative request id is written as null.
    static std::string Event(const std::string& i_strDeviceId, int i_nEventId, const std::string& i_strType,
                             long long i_llTimestamp = 0, long long i_llRequestId = -1);
    static std::string Notification(const std::vector<std::string>& i_vecEvents);

    // ---- Pushes: written whole, between answers, ahead of answers still delayed. ----------------
    bool PushNotification(const std::vector<std::string>& i_vecEvents); // false without a client
    bool SendRaw(const std::string& i_strBytes);

    // ---- Observations (all connections unless numbered; connections count from 1). --------------
    std::vector<std::string> Lines() const; // non-empty command lines, in arrival order
    std::vector<std::string> LinesOf(int i_nConnection) const;
    std::string BytesOf(int i_nConnection) const;
    int EmptyLines() const;
    int Connections() const;
    bool Connected() const;
    // Waits until the lines received (all connections) number at least n.
    bool WaitLineCount(size_t i_uCount, Ms i_Timeout) const;
    // Waits for a line equal to the text at index i_uFrom or later; its index in *o_puIndex.
    bool WaitLine(const std::string& i_strLine, Ms i_Timeout, size_t i_uFrom = 0,
                  size_t* o_puIndex = nullptr) const;
    bool WaitConnections(int i_nCount, Ms i_Timeout) const;
    void ClearLines(); // forgets the lines (not the counters)

    // ---- Faults. -----------------------------------------------------------------------------------
    void SplitWrites(size_t i_uBytes); // every write at most this many bytes (0: whole)
    void StopReading(bool i_bStop);
    void CloseClient();
    void StopListener();
    bool RestartListener();

  private:
    struct Rule
    {
        std::string strRequest;
        std::string strAnswer;
        Ms delay;
        bool bPrefix;
        int nTimes;
    };
    struct Out
    {
        std::string strBytes;
        std::chrono::steady_clock::time_point due;
    };

    bool Listen();
    void Loop();
    void OnReadable();
    void OnLine(const std::string& i_strLine, std::chrono::steady_clock::time_point i_now);
    void WriteSome();
    void CloseClientLocked();
    void Wake();

    Options m_options;
    uint16_t m_u16Port = 0;
    int m_nListenFd = -1;
    int m_nClientFd = -1;
    int m_anWakePipe[2] = {-1, -1};
    bool m_bStop = false;
    std::thread m_thread;

    mutable std::mutex m_mtx;
    mutable std::condition_variable m_cond;
    std::vector<Rule> m_vecRules;
    int m_nCloseAfter = -1;  // to arm on the next connection
    int m_nAnswersLeft = -1; // on this connection before it is closed
    std::deque<Out> m_dqAnswers;
    std::deque<std::string> m_dqPushes;
    std::string m_strCurrent; // the item being written
    size_t m_uSplit = 0;
    bool m_bStopReading = false;
    std::string m_strInput;
    std::vector<std::string> m_vecLines;
    size_t m_uLineCount = 0; // lines since the last ClearLines, recorded or not
    std::vector<std::vector<std::string>> m_vecLinesByConn;
    std::vector<std::string> m_vecBytesByConn;
    int m_nEmptyLines = 0;
    int m_nConnections = 0;
};
} // namespace kxtest

#endif
