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

inline std::string Success(const std::string& i_strResult)
{
    return "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":" + i_strResult + ",\"error\":null}";
}

// Writes quillon.conf (loopback client address, the lab's device address, then the lines given), starts
// the server in the folder and waits until it listens on the API port.
inline void StartQuillon(std::unique_ptr<Process>* o_server, const std::string& i_strDir,
                         const std::string& i_strConf)
{
    WriteFile(i_strDir + "/quillon.conf",
              "client_address = 127.0.0.1\ndevice_address = " + ProgramAddr() + "\n" + i_strConf);
    *o_server = kxtest::Start({kBin}, {}, i_strDir);
    ASSERT_TRUE(*o_server != nullptr);
    Tcp probe;
    ASSERT_TRUE(probe.ConnectRetry("127.0.0.1", 6970, Ms(5000))) << (*o_server)->Output();
}

// One API line sent and its answer line read (without CR LF), or "<time-out>".
inline std::string AskLine(Tcp& io_client, const std::string& i_strLine, int i_nMs)
{
    std::string strLine;
    EXPECT_TRUE(io_client.Send(i_strLine + "\r\n"));
    if (!io_client.ReadUntil("\r\n", &strLine, Ms(i_nMs)))
    {
        return "<time-out>";
    }
    return strLine.substr(0, strLine.size() - 2);
}

// An API client connected with TCP_NODELAY that has required the API version.
inline void ConnectClient(std::unique_ptr<Tcp>* o_client, int i_nAskMs)
{
    *o_client = std::make_unique<Tcp>();
    ASSERT_TRUE((*o_client)->Connect("127.0.0.1", 6970, Ms(2000)));
    int one = 1;
    setsockopt((*o_client)->Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ASSERT_EQ(Success("null"), AskLine(**o_client, "require quillon_api 2.18.0", i_nAskMs));
}

inline int RequestId(const std::string& i_strAnswer)
{
    size_t at = i_strAnswer.find("\"request_id\":");
    return at == std::string::npos ? -1 : atoi(i_strAnswer.c_str() + at + 13);
}

// The request's final answer: asked with "request N" until it is no longer PROCESSING.
inline std::string Completed(Tcp& io_client, const std::string& i_strAnswer, int i_nAskMs, int i_nWaitMs)
{
    if (i_strAnswer.find("\"PROCESSING\"") == std::string::npos)
    {
        return i_strAnswer;
    }
    int nId = RequestId(i_strAnswer);
    std::string strAnswer;
    WaitFor(
        [&]
        {
            strAnswer = AskLine(io_client, "request " + std::to_string(nId), i_nAskMs);
            return strAnswer.find("\"PROCESSING\"") == std::string::npos;
        },
        Ms(i_nWaitMs));
    return strAnswer;
}

// The final answer of a command, at once or once its request has completed, with the request's ID
// shown as null to compare with an immediate answer.
inline std::string FinalAnswer(Tcp& io_client, const std::string& i_strLine, int i_nAskMs, int i_nWaitMs)
{
    std::string strAnswer = AskLine(io_client, i_strLine, i_nAskMs);
    int nId = RequestId(strAnswer);
    if (strAnswer.find("\"PROCESSING\"") == std::string::npos || nId == -1)
    {
        return strAnswer;
    }
    strAnswer = Completed(io_client, strAnswer, i_nAskMs, i_nWaitMs);
    std::string strId = "\"request_id\":" + std::to_string(nId);
    size_t pos = strAnswer.find(strId);
    if (pos != std::string::npos)
    {
        strAnswer.replace(pos, strId.size(), "\"request_id\":null");
    }
    return strAnswer;
}

// Writes the device's profile (a profile file plus extra lines) and an empty record file in the folder,
// named after the stem, and starts the simulated device at the address with the control port.
inline void StartChipDevice(Sim* o_sim, const std::string& i_strDir, const std::string& i_strStem,
                            const std::string& i_strId, const std::string& i_strProfile,
                            const std::string& i_strExtra, const std::string& i_strAddr,
                            uint16_t i_u16Control)
{
    std::string strProfile = i_strDir + "/" + i_strStem + ".txt";
    WriteFile(strProfile, ReadFile(SourceDir() + "/platform/chipdevice/profiles/" + i_strProfile + ".txt") +
                              "\n" + i_strExtra);
    o_sim->strRecord = i_strDir + "/" + i_strStem + ".rec";
    WriteFile(o_sim->strRecord, "");
    o_sim->strAddr = i_strAddr;
    o_sim->u16Control = i_u16Control;
    ASSERT_TRUE(DeviceSide::AddAddress(o_sim->strAddr));
    o_sim->process = DeviceSide::Start({ProgramPath("chipdevice"), "--addr", o_sim->strAddr, "--server",
                                        ProgramAddr(), "--id", i_strId, "--profile", strProfile, "--record",
                                        o_sim->strRecord, "--control", std::to_string(i_u16Control)});
    ASSERT_TRUE(o_sim->process != nullptr);
}

// Every datagram in the record file from the mark on.
inline std::vector<Recorded> RecordedSince(const std::string& i_strRecord, size_t i_nMark)
{
    std::vector<Recorded> out;
    std::istringstream in(ReadFile(i_strRecord).substr(i_nMark));
    std::string strLine;
    while (std::getline(in, strLine))
    {
        std::istringstream words(strLine);
        Recorded r{0, 0, "", -1, ""};
        words >> r.nMs >> r.nLocalPort >> r.strFrom >> r.nType >> r.strHex;
        out.push_back(r);
    }
    return out;
}

// The datagrams of the type in the record file from the mark on.
inline std::vector<Recorded> RecordedOfType(const std::string& i_strRecord, int i_nType, size_t i_nMark)
{
    std::vector<Recorded> out;
    for (const Recorded& r : RecordedSince(i_strRecord, i_nMark))
    {
        if (r.nType == i_nType)
        {
            out.push_back(r);
        }
    }
    return out;
}

class QuillonLab : public ::testing::Test
{
  protected:
    void StartServer(const std::string& i_strExtraConf = "")
    {
        m_strDir = "/usr/local/etc/quillon_e2e/lab";
        StartQuillon(&m_server, m_strDir,
                     "stdout_log_level = debug\nstderr_log_level = none\n" + i_strExtraConf);
        if (HasFatalFailure())
        {
            return;
        }
        ConnectClient(&m_client, 3000);
    }

    // Starts a simulated device (profile name plus extra profile lines) and waits until it is described.
    void StartDevice(Sim& o_sim, const std::string& i_strId, const std::string& i_strProfile,
                     const std::string& i_strExtra, int i_nHost, uint16_t i_u16Control)
    {
        StartChipDevice(&o_sim, m_strDir, i_strId, i_strId, i_strProfile, i_strExtra,
                        SubnetPrefix() + std::to_string(i_nHost), i_u16Control);
        if (HasFatalFailure())
        {
            return;
        }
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

    static std::string Success(const std::string& i_strResult) { return quillonlab::Success(i_strResult); }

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
        return AskLine(*m_client, i_strLine, i_nMs);
    }

    // The final answer of a command, with a request's ID shown as null.
    std::string Final(const std::string& i_strLine, int i_nMs = 10000)
    {
        return FinalAnswer(*m_client, i_strLine, 3000, i_nMs);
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
        return RecordedOfType(i_sim.strRecord, i_nType, i_nMark);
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
