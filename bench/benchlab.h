// Shared pieces of the benchmarks: a bare loopback TCP echo as the baseline, a blocking client
// connection for line, byte and API-frame protocols, medians of round trips, a console reporter that
// keeps each run's figures, and the start of a program in the lab.
#ifndef BENCHLAB_H
#define BENCHLAB_H

#include "kxtest.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace benchlab
{
// A bare loopback TCP echo on 127.0.0.1: one thread, poll over every connection, no Nagle.
class EchoServer
{
  public:
    bool Start(uint16_t i_u16Port);
    void Stop();

  private:
    void Loop();

    int m_nListenFd = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// One blocking client connection to 127.0.0.1 without Nagle.
class Conn
{
  public:
    Conn() = default;
    ~Conn();
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    bool Connect(uint16_t i_u16Port);
    bool SendAll(const std::string& i_strData);
    // Echo: reads back exactly as many bytes as were sent.
    bool ReadBytes(size_t i_nCount);
    // Line protocols: reads until i_nLines line ends (LF) have arrived.
    bool ReadLines(int i_nLines);
    // Control API: reads frames until the reply whose 0x2002 item echoes the tag; other clients' replies
    // are broadcast here too and skipped. A lean scan of the frame layout (BE32 type, BE32 length, then
    // items of BE32 tag, BE32 length, text), so that the clients' own work stays small beside the
    // server's.
    bool ReadReply(const std::string& i_strTag);

  private:
    uint32_t GetBE32(size_t i_nPos) const;
    bool FrameHasTag(size_t i_nFrame, uint32_t i_u32Len, const std::string& i_strTag) const;
    bool ReadMore();

    int m_nFd = -1;
    std::string m_strBuf;
};

// Connections that send nothing and read whatever comes (broadcast replies and events), drained by one
// thread of their own, as an idle web page does.
class PassiveClients
{
  public:
    ~PassiveClients() { Close(); }
    // Connects i_nCount clients; false (none kept) when one fails.
    bool Connect(uint16_t i_u16Port, int i_nCount);
    void Close();

  private:
    void Drain();

    std::vector<int> m_vecFds;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// The median of the samples (reorders them); 0 when there are none.
double MedianUs(std::vector<double>& io_vecUs);

// Console output as usual; keeps the counters of each benchmark by its run name. With repetitions the
// median of the repetitions is kept, else the single run.
class FigureReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run>& i_vecRuns) override;
    // The counter of a run ("median_us", "items_per_second", ...); 0 when unknown.
    double Figure(const std::string& i_strRun, const std::string& i_strCounter) const;

  private:
    std::map<std::string, std::map<std::string, double>> m_mapFigures;
    std::set<std::string> m_setAggregated;
};

// Context switches of all threads of a process so far (each one a wake-up of a thread that blocked or
// was preempted), from /proc/PID/task/*/status; -1 when the process is gone.
long long ContextSwitches(int i_nPid);

// Wake-ups a second (context switches of all its threads, /proc/PID/task/*/status) and percent of one
// CPU (/proc/PID/stat) of a process over the seconds.
void MeasureIdle(int i_nPid, int i_nSeconds, double* o_pdWakeups, double* o_pdCpu);

// The share-th quantile (0.99: p99) of the samples (reorders them); 0 when there are none.
double QuantileUs(std::vector<double>& io_vecUs, double i_dShare);

// "load average: 1-min 5-min 15-min".
std::string LoadAverage();
// One figure of /proc/PID/status ("VmRSS", "RssAnon") in MiB; -1 when missing.
double StatusMiB(int i_nPid, const std::string& i_strKey);

// Starts a program on the program side of the lab and waits (10 s at most) until it accepts TCP
// connections on 127.0.0.1 at the port; nullptr with its output on stderr when it does not.
std::unique_ptr<kxtest::Process> StartListening(const std::vector<std::string>& i_argv,
                                                const std::map<std::string, std::string>& i_env,
                                                uint16_t i_u16Port);
} // namespace benchlab

#endif
