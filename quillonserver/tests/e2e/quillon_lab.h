// The quillonserver lab of the end-to-end tests: the real server, simulated chip devices with their
// record files and control ports, an API client, and the helpers that read answers and events.
#ifndef QUILLON_E2E_QUILLON_LAB_H
#define QUILLON_E2E_QUILLON_LAB_H

#include "kxtest.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace quillonlab
{
using namespace kxtest;

inline const std::string kBin = QUILLONSERVER_BIN;
inline const std::string kTx = "0a1b2c3d4e5f";
inline const std::string kRx = "001122334455";

// One datagram a simulated device received.
struct Recorded
{
    long long nMs;
    int nLocalPort;
    std::string strFrom;
    int nType;
    std::string strHex;
};

struct Sim
{
    std::string strAddr;
    std::string strRecord;
    uint16_t u16Control = 0;
    std::unique_ptr<Process> process;
};

class QuillonLab : public ::testing::Test
{
  protected:
    void StartServer(const std::string& i_strExtraConf = "")
    {
        m_strDir = "/usr/local/etc/quillon_e2e/lab";
        WriteFile(m_strDir + "/quillon.conf",
                  "client_address = 127.0.0.1\ndevice_address = " + ProgramAddr() +
                      "\nstdout_log_level = debug\nstderr_log_level = none\n" + i_strExtraConf);
        m_server = kxtest::Start({kBin}, {}, m_strDir);
        ASSERT_TRUE(m_server != nullptr);
        Tcp probe;
        ASSERT_TRUE(probe.ConnectRetry("127.0.0.1", 6970, Ms(5000))) << m_server->Output();
        m_client = std::make_unique<Tcp>();
        ASSERT_TRUE(m_client->Connect("127.0.0.1", 6970, Ms(2000)));
        int one = 1;
        setsockopt(m_client->Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ASSERT_EQ(Success("null"), Ask("require quillon_api 2.18.0"));
    }

    // Starts a simulated device (profile name plus extra profile lines) and waits until it is described.
    void StartDevice(Sim& o_sim, const std::string& i_strId, const std::string& i_strProfile,
                     const std::string& i_strExtra, int i_nHost, uint16_t i_u16Control)
    {
        std::string strProfile = m_strDir + "/" + i_strId + ".txt";
        WriteFile(strProfile,
                  ReadFile(SourceDir() + "/platform/chipdevice/profiles/" + i_strProfile + ".txt") + "\n" +
                      i_strExtra);
        o_sim.strRecord = m_strDir + "/" + i_strId + ".rec";
        WriteFile(o_sim.strRecord, "");
        o_sim.strAddr = SubnetPrefix() + std::to_string(i_nHost);
        o_sim.u16Control = i_u16Control;
        ASSERT_TRUE(DeviceSide::AddAddress(o_sim.strAddr));
        o_sim.process =
            DeviceSide::Start({ProgramPath("chipdevice"), "--addr", o_sim.strAddr, "--server", ProgramAddr(),
                               "--id", i_strId, "--profile", strProfile, "--record", o_sim.strRecord,
                               "--control", std::to_string(i_u16Control)});
        ASSERT_TRUE(o_sim.process != nullptr);
        if (m_control == nullptr)
        {
            DeviceSide::Run([&] { m_control = std::make_unique<Udp>(o_sim.strAddr, 0); });
        }
        ASSERT_TRUE(WaitFor(
            [&] { return Ask("get " + i_strId + " settings").find("\"active\":true") != std::string::npos; },
            Ms(10000)))
            << m_server->Output();
    }

    void StartTx(const std::string& i_strExtra = "")
    {
        StartServer();
        StartDevice(m_tx, kTx, "nt-tx", i_strExtra, 41, 7001);
    }

    static std::string Success(const std::string& i_strResult)
    {
        return "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":" + i_strResult + ",\"error\":null}";
    }

    static std::string Result(const std::string& i_strName, const std::string& i_strEntries,
                              const std::string& i_strErrors = "")
    {
        return Success("{\"" + i_strName + "\":[" + i_strEntries + "],\"error\":[" + i_strErrors + "]}");
    }

    static std::string DeviceError(const std::string& i_strId, const std::string& i_strReason,
                                   const std::string& i_strMessage)
    {
        return "{\"device_id\":\"" + i_strId + "\",\"reason\":\"" + i_strReason + "\",\"message\":\"" +
               i_strMessage + "\"}";
    }

    std::string Ask(const std::string& i_strLine, int i_nMs = 3000)
    {
        std::string strLine;
        EXPECT_TRUE(m_client->Send(i_strLine + "\r\n"));
        if (!m_client->ReadUntil("\r\n", &strLine, Ms(i_nMs)))
        {
            return "<time-out>";
        }
        return strLine.substr(0, strLine.size() - 2);
    }

    // The final answer of a command, with a request's ID shown as null.
    std::string Final(const std::string& i_strLine, int i_nMs = 10000)
    {
        std::string strAnswer = Ask(i_strLine);
        size_t at = strAnswer.find("\"request_id\":");
        if (strAnswer.find("\"PROCESSING\"") == std::string::npos || at == std::string::npos)
        {
            return strAnswer;
        }
        int nId = atoi(strAnswer.c_str() + at + 13);
        WaitFor(
            [&]
            {
                strAnswer = Ask("request " + std::to_string(nId));
                return strAnswer.find("\"PROCESSING\"") == std::string::npos;
            },
            Ms(i_nMs));
        std::string strId = "\"request_id\":" + std::to_string(nId);
        size_t pos = strAnswer.find(strId);
        if (pos != std::string::npos)
        {
            strAnswer.replace(pos, strId.size(), "\"request_id\":null");
        }
        return strAnswer;
    }

    std::string Control(const Sim& i_sim, const std::string& i_strLine)
    {
        EXPECT_TRUE(m_control->SendTo(i_sim.strAddr, i_sim.u16Control, i_strLine));
        std::string strReply;
        EXPECT_TRUE(m_control->Recv(&strReply, Ms(2000)));
        return strReply;
    }

    static std::vector<Recorded> Received(const Sim& i_sim, int i_nType, size_t i_nMark = 0)
    {
        std::vector<Recorded> out;
        std::istringstream in(ReadFile(i_sim.strRecord).substr(i_nMark));
        std::string strLine;
        while (std::getline(in, strLine))
        {
            std::istringstream words(strLine);
            Recorded r{};
            words >> r.nMs >> r.nLocalPort >> r.strFrom >> r.nType >> r.strHex;
            if (r.nType == i_nType)
            {
                out.push_back(r);
            }
        }
        return out;
    }
    static size_t Mark(const Sim& i_sim) { return ReadFile(i_sim.strRecord).size(); }

    // The result of the first event of the type after the event ID, polled.
    std::string EventResult(const std::string& i_strType, int* io_pnAfter)
    {
        std::string strEvents;
        std::string strKey = "\"event_type\":\"" + i_strType + "\"";
        size_t at = std::string::npos;
        WaitFor(
            [&]
            {
                strEvents = Ask("event");
                at = strEvents.find(strKey);
                while (at != std::string::npos)
                {
                    size_t id = strEvents.rfind("\"event_id\":", at);
                    if (id != std::string::npos && atoi(strEvents.c_str() + id + 11) > *io_pnAfter)
                    {
                        *io_pnAfter = atoi(strEvents.c_str() + id + 11);
                        return true;
                    }
                    at = strEvents.find(strKey, at + 1);
                }
                return false;
            },
            Ms(5000));
        if (at == std::string::npos)
        {
            return "<no event> " + strEvents;
        }
        size_t req = strEvents.find("\"request_id\":", at);
        std::string strAnswer = Ask("request " + std::to_string(atoi(strEvents.c_str() + req + 13)));
        size_t result = strAnswer.find("\"result\":");
        return result == std::string::npos ? strAnswer : strAnswer.substr(result + 9);
    }

    std::string m_strDir;
    std::unique_ptr<Process> m_server;
    std::unique_ptr<Udp> m_control;
    std::unique_ptr<Tcp> m_client;
    Sim m_tx;
    Sim m_rx;
};

} // namespace quillonlab

#endif
