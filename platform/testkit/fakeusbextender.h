// A fake Icron USB extender for the lab's device side: answers the search, pair-information,
// USB-information and static-address requests on UDP port 6137 from its own address, written from the
// extenders' message layouts, and records every datagram it receives.
#ifndef KXTEST_FAKEUSBEXTENDER_H
#define KXTEST_FAKEUSBEXTENDER_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kxtest
{
// One datagram the fake received.
struct FakeUsbDatagram
{
    std::string strData;
    std::string strFromAddr; // dotted
    uint16_t u16FromPort = 0;
    bool bBroadcast = false; // came to 255.255.255.255
    std::chrono::steady_clock::time_point tpWhen;
};

class CFakeUsbExtender
{
  public:
    static const uint16_t kPort = 6137;

    // The address must exist on the side the fake runs on (DeviceSide::AddAddress); the MAC is 12 hex
    // digits; mode 0 DHCP, 1 static.
    CFakeUsbExtender(const std::string& i_strAddr, const std::string& i_strMac, int i_nMode = 0);
    ~CFakeUsbExtender();
    CFakeUsbExtender(const CFakeUsbExtender&) = delete;
    CFakeUsbExtender& operator=(const CFakeUsbExtender&) = delete;

    // Starts the fake's thread: on the lab's device side, or (false) in the calling process's own
    // network namespace (a program already started on the device side). False when its sockets cannot
    // be made.
    bool Start(bool i_bEnterDeviceSide = true);
    void Stop();

    std::string Addr();
    // Moves the fake to another address of its side (rebinds); false when that fails.
    bool SetAddr(const std::string& i_strAddr);
    void SetMode(int i_nMode);
    // Mask and gateway of the USB information (dotted).
    void SetMaskGateway(const std::string& i_strMask, const std::string& i_strGateway);
    // The partner of the pair information; "" for none. Pair requests set it, removals clear it.
    void SetPairMac(const std::string& i_strMac);
    // A silent fake records but answers nothing.
    void SetSilent(bool i_bSilent);
    // Sends one datagram from another address of its side (port chosen by the system).
    bool SendFrom(const std::string& i_strFromAddr, const std::string& i_strToAddr, uint16_t i_u16ToPort,
                  const std::string& i_strData);

    std::vector<FakeUsbDatagram> Received();
    void ClearReceived();
    // Waits (bounded) until the predicate over the received datagrams holds.
    bool WaitReceived(const std::function<bool(const std::vector<FakeUsbDatagram>&)>& i_fnPred,
                      std::chrono::milliseconds i_Timeout);

  private:
    void Loop();
    bool OpenSockets();
    void CloseSockets();
    void ReadOne(int i_nFd, bool i_bBroadcast);
    void Answer(const FakeUsbDatagram& i_stDgram);
    // Runs the function on the fake's thread and waits for it (bounded).
    bool OnThread(const std::function<bool()>& i_fn);

    std::mutex m_mtx;
    std::condition_variable m_cv;
    std::string m_strAddr;
    std::string m_strMac;
    int m_nMode;
    std::string m_strMask = "255.255.255.0";
    std::string m_strGateway = "0.0.0.0";
    std::string m_strPairMac;
    bool m_bSilent = false;
    std::vector<FakeUsbDatagram> m_vecReceived;
    std::deque<std::function<void()>> m_queJobs;

    std::thread m_thread;
    bool m_bEnterDeviceSide = true;
    bool m_bStop = false;
    bool m_bStarted = false;
    bool m_bOpenOk = false;
    int m_nUnicastFd = -1;
    int m_nBroadcastFd = -1;
    int m_anWake[2] = {-1, -1};
};
} // namespace kxtest

#endif
