// quillonserver's infrared, RS-232 and CEC data as an API client and simulated chip devices meet them:
// the datagrams the device got (bytes, ports, pacing), the answers, the events of data sent back, and
// the routing of data streams written into the device's settings.
#include "kxtest.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace kxtest;

namespace
{
const std::string kBin = QUILLONSERVER_BIN;
const std::string kTx = "0a1b2c3d4e5f";
const std::string kRx = "001122334455";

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

class QuillonPassthrough : public ::testing::Test
{
  protected:
    void StartServer()
    {
        m_strDir = "/usr/local/etc/quillon_e2e/passthrough";
        WriteFile(m_strDir + "/quillon.conf",
                  "client_address = 127.0.0.1\ndevice_address = " + ProgramAddr() +
                      "\nstdout_log_level = debug\nstderr_log_level = none\n");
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

std::string Letters(int i_n)
{
    std::string out;
    for (int i = 0; i < i_n; i++)
    {
        out += (char)('a' + i % 26);
    }
    return out;
}

std::string HexOf(const std::string& i_str)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : i_str)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}
} // namespace

TEST_F(QuillonPassthrough, Rs232IsPacedToTheUartRate)
{
    StartTx();
    std::string strAnswer = Final("set " + kTx + " property nodes[UART:0].configuration.baud_rate 9600");
    ASSERT_NE(std::string::npos, strAnswer.find("\"error\":[]}")) << strAnswer;
    size_t mark = Mark(m_tx);
    std::string strData = Letters(1000);
    EXPECT_EQ(Result("send_rs232", "{\"device_id\":\"" + kTx + "\"}"),
              Final("send " + kTx + " RS232 " + strData));
    std::vector<Recorded> sent = Received(m_tx, 11, mark);
    ASSERT_EQ(63u, sent.size());
    std::string strCarried;
    std::vector<long long> gaps;
    for (size_t i = 0; i < sent.size(); i++)
    {
        EXPECT_EQ(10001, sent[i].nLocalPort);
        EXPECT_EQ(ProgramAddr() + ":6969", sent[i].strFrom);
        EXPECT_EQ("0700000000000000"
                  "0b00",
                  sent[i].strHex.substr(0, 20));
        EXPECT_EQ(i + 1 < sent.size() ? 2u * 26u : 2u * 18u, sent[i].strHex.size()) << i;
        strCarried += sent[i].strHex.substr(20);
        if (i >= 1)
        {
            gaps.push_back(sent[i].nMs - sent[i - 1].nMs);
        }
    }
    EXPECT_EQ(HexOf(strData), strCarried);
    // Every second 20-ms tick: the record's millisecond stamps allow for the timer's jitter.
    std::sort(gaps.begin(), gaps.end());
    EXPECT_GE(gaps[gaps.size() / 2], 38) << "median gap";
    EXPECT_GE(sent.back().nMs - sent[1].nMs, 61 * 38);

    EXPECT_EQ(
        Result("send_rs232", "",
               DeviceError(kTx, "DEVICE_TYPE", "This RS-232 port number does not exist on this device")),
        Final("send " + kTx + " RS232:1 hello"));
}

TEST_F(QuillonPassthrough, InfraredAndCecPackets)
{
    StartTx("features = 0x00029001\nuart_baud = 1200\n");
    // A UART at 1200 baud is refused at its first tick.
    EXPECT_EQ(
        Result("send_rs232", "",
               DeviceError(kTx, "INTERNAL_ERROR",
                           "Please set UART baud rate, data bits and stop bits configuration on device")),
        Final("send " + kTx + " RS232 hello"));
    size_t mark = Mark(m_tx);
    std::string strIr;
    for (int i = 0; i < 512; i++)
    {
        strIr += "a5";
    }
    EXPECT_EQ(Result("send_infrared", "{\"device_id\":\"" + kTx + "\"}"),
              Ask("send " + kTx + " INFRARED " + strIr));
    ASSERT_TRUE(WaitFor([&] { return Received(m_tx, 16, mark).size() == 1; }, Ms(3000)));
    Recorded ir = Received(m_tx, 16, mark)[0];
    EXPECT_EQ("07000000000000001000"
              "80000000" +
                  strIr + std::string(2 * 520, '0'),
              ir.strHex);
    EXPECT_EQ(6969, ir.nLocalPort);
    EXPECT_EQ(
        Result("send_infrared", "",
               DeviceError(kTx, "DEVICE_TYPE",
                           "Length of infrared data exceeds the maximum length allowed for this device.")),
        Final("send " + kTx + " INFRARED " + strIr + strIr.substr(0, 16)));

    // CEC: acknowledged, refused, unanswered.
    mark = Mark(m_tx);
    EXPECT_EQ(Result("send_cec", "{\"device_id\":\"" + kTx + "\"}"), Final("send " + kTx + " CEC 0f36"));
    std::vector<Recorded> cec = Received(m_tx, 37, mark);
    ASSERT_EQ(1u, cec.size());
    EXPECT_EQ("07000000000000002500020f36" + std::string(30, '0'), cec[0].strHex);
    EXPECT_EQ("ok", Control(m_tx, "cecack 0"));
    EXPECT_EQ(Result("send_cec", "",
                     DeviceError(kTx, "IO_ERROR", "The destination did not acknowledge the command")),
              Final("send " + kTx + " CEC 0f36"));
    EXPECT_EQ("ok", Control(m_tx, "ignore 37"));
    mark = Mark(m_tx);
    EXPECT_EQ(Result("send_cec", "", DeviceError(kTx, "DEVICE_TIMEOUT", "Request timed out")),
              Final("send " + kTx + " CEC 0f36", 10000));
    std::vector<Recorded> resent = Received(m_tx, 37, mark);
    ASSERT_GE(resent.size(), 10u);
    EXPECT_GE(resent[2].nMs - resent[1].nMs, 350);
    EXPECT_EQ(Result("send_cec", "",
                     DeviceError(kTx, "DEVICE_TYPE", "This CEC port does not exist on this device")),
              Final("send " + kTx + " CEC:1 0f36"));
}

TEST_F(QuillonPassthrough, DataFromTheDeviceBecomesEvents)
{
    StartTx();
    int nAfter = 0;
    EXPECT_EQ("ok", Control(m_tx, "send rs232 2 68690d"));
    EXPECT_EQ("{\"rs232\":[{\"device_id\":\"" + kTx +
                  "\",\"rs232_data\":\"hi\\\\r\",\"stream_idx\":2}]},\"error\":null}",
              EventResult("RS232_RECEIVED", &nAfter));
    EXPECT_EQ("ok", Control(m_tx, "send infrared 000000400102030405060708"));
    EXPECT_EQ("{\"infrared\":[{\"device_id\":\"" + kTx +
                  "\",\"infrared_data\":\"0102030405060708\"}]},\"error\":null}",
              EventResult("INFRARED_RECEIVED", &nAfter));
    EXPECT_EQ("ok", Control(m_tx, "send cec 020f3600000000000000000000000000"));
    EXPECT_EQ("{\"cec\":[{\"device_id\":\"" + kTx +
                  "\",\"cec_data\":\"0f36\",\"stream_idx\":0}]},\"error\":null}",
              EventResult("CEC_RECEIVED", &nAfter));
    // Filtered RS-232 events are not listed.
    EXPECT_EQ(Success("null"), Ask("mode filter_rs232_event on"));
    EXPECT_EQ("ok", Control(m_tx, "send rs232 0 41"));
    EXPECT_EQ("ok", Control(m_tx, "send infrared 0100000011223344"));
    EventResult("INFRARED_RECEIVED", &nAfter);
    EXPECT_EQ(std::string::npos, Ask("event").find("RS232_RECEIVED\",\"timestamp\"")) << "after the mode";
}

TEST_F(QuillonPassthrough, DataStreamRouting)
{
    StartTx("features = 0x00029001\n");
    StartDevice(m_rx, kRx, "nt-rx", "features = 0x00001001\n", 42, 7002);
    std::string strAnswer = Final("switch " + kTx + ":RS232:0 " + kRx + ":RS232:2");
    EXPECT_NE(std::string::npos, strAnswer.find("\"error\":[]}")) << strAnswer;
    std::string strSettings = Control(m_tx, "dump settings");
    // RS-232 stream 0 at payload offset 212: the receiver's address, then the destination index at 6.
    std::string strRxAddr;
    {
        int a, b, c, d;
        sscanf(m_rx.strAddr.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d);
        char text[9];
        snprintf(text, sizeof text, "%02x%02x%02x%02x", a, b, c, d);
        strRxAddr = text;
    }
    ASSERT_GE(strSettings.size(), 2u * 220u);
    EXPECT_EQ(strRxAddr, strSettings.substr(2 * 212, 8)) << strSettings;
    EXPECT_EQ("02", strSettings.substr(2 * 218, 2));
    Final("stop " + kTx + ":RS232:0");
    strSettings = Control(m_tx, "dump settings");
    EXPECT_EQ("00000000", strSettings.substr(2 * 212, 8));

    EXPECT_EQ(Result("devices", "",
                     DeviceError(kTx, "INVALID_OPERATION", "The API is the only allowed destination")),
              Final("switch " + kTx + ":CEC:0 " + kRx + ":CEC:0"));
    EXPECT_EQ(
        Result("devices", "", DeviceError(kTx, "INVALID_OPERATION", "Device cannot send data to itself")),
        Final("switch " + kTx + ":RS232:0 " + m_tx.strAddr));
    EXPECT_EQ(Result("devices", "",
                     DeviceError(kRx, "DEVICE_TYPE", "This device does not report the API IP address")),
              Final("switch " + kRx + ":RS232:0 api"));
}
