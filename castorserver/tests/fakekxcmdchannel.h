// A scripted stand-in for kxcmdserver's legacy command channel (UDP 127.0.0.1:7441): it records every
// request datagram and answers each one as the test scripts it: the "seq" acknowledgement, "zuk"
// names, partial ("*bc", "<n>bc") and final ("0bc") answers, "0ap" apply and "0multiview" datagrams,
// each after an optional delay or held until the test releases it, or nothing at all.
#ifndef FAKEKXCMDCHANNEL_H
#define FAKEKXCMDCHANNEL_H

#include "kxtest.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CFakeKxCmdChannel
{
  public:
    // One answer datagram, sent i_s32DelayMs after the previous one (or after the request).
    struct T_Answer
    {
        std::string strData;
        int s32DelayMs;
    };
    // The "seq" acknowledgement of the current request, computed by the channel.
    static T_Answer Seq(int i_s32DelayMs = 0) { return T_Answer{kSeqMark, i_s32DelayMs}; }
    static T_Answer Send(const std::string& i_strData, int i_s32DelayMs = 0)
    {
        return T_Answer{i_strData, i_s32DelayMs};
    }
    // Holds the answers after it until Release (each Release lets one hold pass) or Stop.
    static T_Answer Hold() { return T_Answer{kHoldMark, 0}; }

    // "seq", the number of decimal digits of the request counter and the counter: seq11, seq210.
    static std::string SeqText(unsigned i_uCounter)
    {
        std::string strCounter = std::to_string(i_uCounter);
        return "seq" + std::to_string(strCounter.size()) + strCounter;
    }

    CFakeKxCmdChannel() = default;
    ~CFakeKxCmdChannel() { Stop(); }
    CFakeKxCmdChannel(const CFakeKxCmdChannel&) = delete;
    CFakeKxCmdChannel& operator=(const CFakeKxCmdChannel&) = delete;

    // Requests that contain the text get these answers; the first rule added that matches wins.
    // Requests that match no rule get the default answers (Seq() then "0bc" unless changed).
    void On(const std::string& i_strMatch, const std::vector<T_Answer>& i_vecAnswers)
    {
        std::lock_guard<std::mutex> objLock(m_mtx);
        m_vecRules.push_back(T_Rule{i_strMatch, i_vecAnswers});
    }
    void SetDefault(const std::vector<T_Answer>& i_vecAnswers)
    {
        std::lock_guard<std::mutex> objLock(m_mtx);
        m_vecDefault = i_vecAnswers;
    }

    // Binds 127.0.0.1:7441 (address reuse on) and starts answering.
    bool Start()
    {
        m_pSocket.reset(new kxtest::Udp("127.0.0.1", 7441, true));
        if (m_pSocket->Fd() < 0)
        {
            return false;
        }
        m_bStop = false;
        m_thread = std::thread([this] { Loop(); });
        return true;
    }

    void Stop()
    {
        m_bStop = true;
        if (m_thread.joinable())
        {
            m_thread.join();
        }
        m_pSocket.reset();
    }

    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> objLock(m_mtx);
        return m_vecRequests;
    }
    // The requests that contain the text.
    std::vector<std::string> RequestsWith(const std::string& i_strText)
    {
        std::vector<std::string> vecOut;
        for (const std::string& strReq : Requests())
        {
            if (strReq.find(i_strText) != std::string::npos)
            {
                vecOut.push_back(strReq);
            }
        }
        return vecOut;
    }
    bool WaitRequest(const std::string& i_strText, kxtest::Ms i_Timeout)
    {
        return kxtest::WaitFor([&] { return !RequestsWith(i_strText).empty(); }, i_Timeout);
    }
    // The "seq" text the channel sends for the first request that contains the text ("" when none).
    std::string SeqFor(const std::string& i_strText)
    {
        std::lock_guard<std::mutex> objLock(m_mtx);
        for (size_t i = 0; i < m_vecRequests.size(); ++i)
        {
            if (m_vecRequests[i].find(i_strText) != std::string::npos)
            {
                return SeqText(unsigned(i + 1));
            }
        }
        return std::string();
    }
    // The sender port of the latest request.
    uint16_t LastClientPort() { return m_u16LastPort.load(); }

    void Release()
    {
        std::lock_guard<std::mutex> objLock(m_mtx);
        ++m_uReleases;
    }
    // When the latest answer datagram was sent.
    std::chrono::steady_clock::time_point LastSendTime()
    {
        std::lock_guard<std::mutex> objLock(m_mtx);
        return m_tmLastSend;
    }

  private:
    struct T_Rule
    {
        std::string strMatch;
        std::vector<T_Answer> vecAnswers;
    };
    static constexpr const char* kSeqMark = "\x01seq";
    static constexpr const char* kHoldMark = "\x01hold";

    // Waits until a release is available and takes it; false when the channel stops first.
    bool PassHold()
    {
        while (!m_bStop)
        {
            {
                std::lock_guard<std::mutex> objLock(m_mtx);
                if (m_uReleases > 0)
                {
                    --m_uReleases;
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void Loop()
    {
        while (!m_bStop)
        {
            std::string strData;
            std::string strFrom;
            if (!m_pSocket->Recv(&strData, kxtest::Ms(50), &strFrom))
            {
                continue;
            }
            size_t nColon = strFrom.rfind(':');
            uint16_t u16Port =
                uint16_t(atoi(strFrom.c_str() + (nColon == std::string::npos ? 0 : nColon + 1)));
            m_u16LastPort = u16Port;
            unsigned uCounter = m_uCounter;
            m_uCounter = m_uCounter >= 999999999u ? 1u : m_uCounter + 1;
            std::vector<T_Answer> vecAnswers;
            {
                std::lock_guard<std::mutex> objLock(m_mtx);
                m_vecRequests.push_back(strData);
                vecAnswers = m_vecDefault;
                for (const T_Rule& stRule : m_vecRules)
                {
                    if (strData.find(stRule.strMatch) != std::string::npos)
                    {
                        vecAnswers = stRule.vecAnswers;
                        break;
                    }
                }
            }
            for (const T_Answer& stAnswer : vecAnswers)
            {
                if (stAnswer.s32DelayMs > 0)
                {
                    std::this_thread::sleep_for(kxtest::Ms(stAnswer.s32DelayMs));
                }
                if (stAnswer.strData == kHoldMark)
                {
                    if (!PassHold())
                    {
                        return;
                    }
                    continue;
                }
                if (m_bStop)
                {
                    return;
                }
                {
                    std::lock_guard<std::mutex> objLock(m_mtx);
                    m_tmLastSend = std::chrono::steady_clock::now();
                }
                m_pSocket->SendTo("127.0.0.1", u16Port,
                                  stAnswer.strData == kSeqMark ? SeqText(uCounter) : stAnswer.strData);
            }
        }
    }

    std::unique_ptr<kxtest::Udp> m_pSocket;
    std::thread m_thread;
    std::atomic<bool> m_bStop{true};
    std::atomic<uint16_t> m_u16LastPort{0};
    unsigned m_uCounter = 1;
    std::mutex m_mtx;
    std::vector<T_Rule> m_vecRules;
    std::vector<T_Answer> m_vecDefault{Seq(), Send("0bc")};
    std::vector<std::string> m_vecRequests;
    unsigned m_uReleases = 0;
    std::chrono::steady_clock::time_point m_tmLastSend;
};

#endif
