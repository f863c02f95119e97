// Listeners on the device side of the lab for the legacy switching messages: one socket per
// destination (226.1.0.0:1234, 226.2.0.1:4322, the limited broadcast and the subnet broadcast of ports
// 5010 and 5011), each recording the datagrams that reach it and their senders.
#ifndef SWITCHOBSERVER_H
#define SWITCHOBSERVER_H

#include "kxtest.h"

#include <poll.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A listener thread entered on the device side owns every socket, from opening in Start to closing
// when it stops. Received datagrams and their senders are appended to two maps under m_mtx, which
// Got, GotFrom, WaitFor and Dump read with copies. Start must succeed before data is expected, and
// Stop or the destructor joins the thread.
class CSwitchObserver
{
  public:
    // Destination names.
    static constexpr const char* kRxGroup = "226.1.0.0:1234";
    static constexpr const char* kTxGroup = "226.2.0.1:4322";
    static constexpr const char* kRxAll = "255.255.255.255:5010";
    static constexpr const char* kTxAll = "255.255.255.255:5011";
    // These names must equal the keys Open gives to the subnet sockets, and both are built from
    // the same SubnetPrefix() + "255".
    static std::string RxSubnet() { return kxtest::SubnetPrefix() + "255:5010"; }
    static std::string TxSubnet() { return kxtest::SubnetPrefix() + "255:5011"; }
    static std::vector<std::string> AllDestinations()
    {
        return {kRxGroup, kTxGroup, kRxAll, kTxAll, RxSubnet(), TxSubnet()};
    }

    CSwitchObserver() = default;
    ~CSwitchObserver() { Stop(); }
    CSwitchObserver(const CSwitchObserver&) = delete;
    CSwitchObserver& operator=(const CSwitchObserver&) = delete;

    // Opens the listeners on the device side; false when one of them cannot be opened.
    bool Start()
    {
        // Ready state shared with the thread: 0 while opening, 1 once every socket is open, -1 on
        // failure.
        std::atomic<int> s32Ready{0};
        m_thread = std::thread(
            [this, &s32Ready]
            {
                // Both steps run on the new thread, so the sockets are opened after it has entered
                // the device side.
                if (!kxtest::DeviceSide::EnterThisThread() || !Open())
                {
                    s32Ready = -1;
                    return;
                }
                s32Ready = 1;
                Loop();
            });
        // Waits up to 5 s. A timeout leaves the state at 0 and is handled like a failure, by
        // stopping and joining the thread.
        kxtest::WaitFor([&] { return s32Ready != 0; }, kxtest::Ms(5000));
        if (s32Ready != 1)
        {
            Stop();
            return false;
        }
        return true;
    }

    void Stop()
    {
        // Loop checks this flag after each poll of at most 50 ms, so the join returns within about
        // one poll period. Calling Stop twice only re-checks joinable.
        m_bStop = true;
        if (m_thread.joinable())
        {
            m_thread.join();
        }
    }

    // The datagrams that reached the destination so far.
    std::vector<std::string> Got(const std::string& i_strDest)
    {
        std::lock_guard<std::mutex> objLock(m_mtx);
        auto it = m_mapGot.find(i_strDest);
        return it == m_mapGot.end() ? std::vector<std::string>() : it->second;
    }
    // The senders ("address:port") of those datagrams, in the same order.
    std::vector<std::string> GotFrom(const std::string& i_strDest)
    {
        std::lock_guard<std::mutex> objLock(m_mtx);
        auto it = m_mapFrom.find(i_strDest);
        return it == m_mapFrom.end() ? std::vector<std::string>() : it->second;
    }
    // Waits until the destination got the text.
    bool WaitFor(const std::string& i_strDest, const std::string& i_strText, kxtest::Ms i_Timeout)
    {
        return kxtest::WaitFor(
            [&]
            {
                for (const std::string& strGot : Got(i_strDest))
                {
                    if (strGot == i_strText)
                    {
                        return true;
                    }
                }
                return false;
            },
            i_Timeout);
    }
    // Every datagram at every destination, "<dest> <text>" per line.
    std::string Dump()
    {
        std::lock_guard<std::mutex> objLock(m_mtx);
        std::string strOut;
        for (const auto& stDest : m_mapGot)
        {
            for (const std::string& strText : stDest.second)
            {
                strOut += stDest.first + " " + strText + "\n";
            }
        }
        return strOut;
    }

  private:
    bool Open()
    {
        std::string strSubnet = kxtest::SubnetPrefix() + "255";
        struct T_Listener
        {
            std::string strDest;
            std::string strAddr;
            uint16_t u16Port;
        };
        // Each entry gives the key used in the maps together with the address and port the socket
        // is opened on.
        const T_Listener aListeners[] = {{kRxGroup, "226.1.0.0", 1234},     {kTxGroup, "226.2.0.1", 4322},
                                         {kRxAll, "255.255.255.255", 5010}, {kTxAll, "255.255.255.255", 5011},
                                         {RxSubnet(), strSubnet, 5010},     {TxSubnet(), strSubnet, 5011}};
        for (const T_Listener& stListener : aListeners)
        {
            std::unique_ptr<kxtest::Udp> pSocket(
                new kxtest::Udp(stListener.strAddr, stListener.u16Port, true));
            if (pSocket->Fd() < 0)
            {
                return false;
            }
            // Only addresses starting with "226." join a group, on the device address. Any failure
            // makes Open and then Start return false.
            if (stListener.strAddr.compare(0, 4, "226.") == 0 &&
                !pSocket->JoinGroup(stListener.strAddr, kxtest::DeviceAddr()))
            {
                return false;
            }
            // Sockets are kept in this order, and Loop relies on the index of each poll entry
            // matching its socket.
            m_vecSockets.emplace_back(stListener.strDest, std::move(pSocket));
        }
        return true;
    }

    void Loop()
    {
        while (!m_bStop)
        {
            // Rebuilt each pass, so entry i always refers to m_vecSockets[i].
            std::vector<struct pollfd> vecPoll;
            for (const auto& stSocket : m_vecSockets)
            {
                vecPoll.push_back(pollfd{stSocket.second->Fd(), POLLIN, 0});
            }
            // A timeout and an error both just loop back to check m_bStop.
            if (poll(vecPoll.data(), vecPoll.size(), 50) <= 0)
            {
                continue;
            }
            for (size_t i = 0; i < vecPoll.size(); ++i)
            {
                std::string strData;
                std::string strFrom;
                if ((vecPoll[i].revents & POLLIN) &&
                    m_vecSockets[i].second->Recv(&strData, kxtest::Ms(0), &strFrom))
                {
                    std::lock_guard<std::mutex> objLock(m_mtx);
                    m_mapGot[m_vecSockets[i].first].push_back(strData);
                    m_mapFrom[m_vecSockets[i].first].push_back(strFrom);
                }
            }
        }
        // The sockets are destroyed here, on the same device-side thread that opened them.
        m_vecSockets.clear();
    }

    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    // Used only by the listener thread, so it needs no lock.
    std::vector<std::pair<std::string, std::unique_ptr<kxtest::Udp>>> m_vecSockets;
    std::mutex m_mtx;
    std::map<std::string, std::vector<std::string>> m_mapGot;
    // Kept in step with m_mapGot: same keys, and each sender sits at the index of its datagram.
    std::map<std::string, std::vector<std::string>> m_mapFrom;
};

#endif
