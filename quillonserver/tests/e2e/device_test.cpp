// quillonserver's device side as devices meet it on eth1: chip devices found by their hellos, the ask
// for a hello after silence, datagrams that are refused, devices that answer from another address, and
// the device table under floods of made-up device IDs.
#include "kxtest.h"
#include "quillon_lab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using namespace kxtest;

namespace
{
const std::string kBin = QUILLONSERVER_BIN;
const std::string kAskHello = std::string("\x07\0\0\0\0\0\0\0\x07\0", 10);

std::string Hex(const std::string& i_strHex)
{
    std::string out;
    for (size_t i = 0; i + 1 < i_strHex.size(); i += 2)
    {
        out += (char)std::stoi(i_strHex.substr(i, 2), nullptr, 16);
    }
    return out;
}

std::string Header(int i_nType)
{
    std::string b(10, '\0');
    b[0] = 7;
    b[8] = (char)(i_nType & 0xFF);
    b[9] = (char)(i_nType >> 8);
    return b;
}

std::string Hello(const std::string& i_strId)
{
    std::string b = Header(1);
    b[2] = 3;
    b[3] = 5;
    b[4] = 2;
    b += Hex(i_strId) + std::string("\x01\0\0", 3) + std::string(7, '\0');
    return b;
}

std::string Le32(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
    {
        s[i] = (char)(v >> (8 * i));
    }
    return s;
}

std::string TemperatureAnswer(const std::string& i_strId)
{
    return Header(5) + Le32(3) + Le32(0x80008114u) + Le32(0x80008117u) + Hex(i_strId) +
           std::string(10, '\0') + Le32(0x123u << 12);
}

size_t Count(const std::string& i_strText, const std::string& i_strWhat)
{
    size_t n = 0;
    for (size_t pos = i_strText.find(i_strWhat); pos != std::string::npos;
         pos = i_strText.find(i_strWhat, pos + 1))
    {
        n++;
    }
    return n;
}

class QuillonDevices : public ::testing::Test
{
  protected:
    // Later lines of the extra text override the defaults above them.
    void StartServer(const std::string& i_strExtraConf = "")
    {
        std::string strDir = "/usr/local/etc/quillon_e2e/devices";
        WriteFile(strDir + "/quillon.conf", "client_address = 127.0.0.1\ndevice_address = " + ProgramAddr() +
                                                "\nstdout_log_level = trace\nstderr_log_level = none\n"
                                                "logfile_log_level = none\n" +
                                                i_strExtraConf);
        m_server = Start({kBin}, {}, strDir);
        ASSERT_TRUE(m_server != nullptr);
        Tcp probe;
        ASSERT_TRUE(probe.ConnectRetry("127.0.0.1", 6970, Ms(5000))) << m_server->Output();
    }

    // A fake device: a UDP socket on the device side at the address, port 6969.
    std::unique_ptr<Udp> FakeDevice(const std::string& i_strAddr)
    {
        EXPECT_TRUE(DeviceSide::AddAddress(i_strAddr));
        std::unique_ptr<Udp> udp;
        DeviceSide::Run([&] { udp = std::make_unique<Udp>(i_strAddr, 6969); });
        EXPECT_GE(udp->Fd(), 0);
        return udp;
    }

    // Hellos of made-up device IDs 02xxxxxxxxxx, numbered from the first, from one fake device.
    static void SendMadeUpHellos(Udp& io_flood, int i_nFirst, int i_nCount)
    {
        for (int i = i_nFirst; i < i_nFirst + i_nCount; i++)
        {
            char szId[13];
            std::snprintf(szId, sizeof szId, "02%010x", i);
            io_flood.SendTo(ProgramAddr(), 6969, Hello(szId));
            if (i % 200 == 199)
            {
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(10)); // the server's receive buffer keeps up
            }
        }
    }

    // A simulated chip device of the profile at the host address of the lab's subnet.
    std::unique_ptr<Process> ChipDevice(const std::string& i_strId, const std::string& i_strProfile,
                                        int i_nHost)
    {
        EXPECT_TRUE(DeviceSide::AddAddress(SubnetPrefix() + std::to_string(i_nHost)));
        return DeviceSide::Start({ProgramPath("chipdevice"), "--addr",
                                  SubnetPrefix() + std::to_string(i_nHost), "--server", ProgramAddr(), "--id",
                                  i_strId, "--profile", i_strProfile});
    }

    // Whether "get ID device" answers with the device's full description.
    static bool Described(Tcp& io_client, const std::string& i_strId)
    {
        std::string strAnswer = quillonlab::FinalAnswer(io_client, "get " + i_strId + " device", 3000, 10000);
        return strAnswer.find("\"devices\":[{\"device_id\":\"" + i_strId + "\"") != std::string::npos &&
               strAnswer.find("\"error\":[]") != std::string::npos;
    }

    // Starts the server with the extra lines, a simulated transmitter 0a1b2c3d4e5f and receiver
    // 001122334455, and an API client; returns once both devices are described.
    void StartWithTwoChipDevices(const std::string& i_strExtraConf)
    {
        StartServer(i_strExtraConf);
        m_tx = ChipDevice("0a1b2c3d4e5f", "nt-tx", 41);
        m_rx = ChipDevice("001122334455", "nt-rx", 42);
        ASSERT_TRUE(m_tx && m_rx);
        quillonlab::ConnectClient(&m_client, 3000);
        ASSERT_TRUE(WaitFor(
            [&] { return Described(*m_client, "0a1b2c3d4e5f") && Described(*m_client, "001122334455"); },
            Ms(15000)))
            << m_server->Output().substr(0, 4000);
    }

    bool ServerAnswersVersion()
    {
        Tcp tcp;
        if (!tcp.Connect("127.0.0.1", 6970, Ms(2000)) || !tcp.Send("version\n"))
        {
            return false;
        }
        std::string strLine;
        return tcp.ReadUntil("\r\n", &strLine, Ms(3000)) && strLine.find("\"SUCCESS\"") != std::string::npos;
    }

    std::unique_ptr<Process> m_server;
    std::unique_ptr<Process> m_tx;
    std::unique_ptr<Process> m_rx;
    std::unique_ptr<Tcp> m_client;
};
} // namespace

TEST_F(QuillonDevices, ChipDevicesAreFoundOnceWhileHellosKeepComing)
{
    StartServer();
    std::string strChip = ProgramPath("chipdevice");
    ASSERT_FALSE(strChip.empty());
    ASSERT_TRUE(DeviceSide::AddAddress(SubnetPrefix() + "41"));
    ASSERT_TRUE(DeviceSide::AddAddress(SubnetPrefix() + "42"));
    auto tx = DeviceSide::Start({strChip, "--addr", SubnetPrefix() + "41", "--server", ProgramAddr(), "--id",
                                 "0a1b2c3d4e5f", "--profile", "nt-tx"});
    auto rx = DeviceSide::Start({strChip, "--addr", SubnetPrefix() + "42", "--server", ProgramAddr(), "--id",
                                 "001122334455", "--profile", "nt-rx"});
    ASSERT_TRUE(tx && rx);
    // The first hellos leave at once; 3 s is the promise, more is allowed for a loaded machine.
    EXPECT_TRUE(m_server->WaitOutput("Found new device with device ID 0a1b2c3d4e5f", Ms(8000)))
        << tx->Output();
    EXPECT_TRUE(m_server->WaitOutput("Found new device with device ID 001122334455", Ms(8000)))
        << rx->Output();
    size_t nHellos = Count(m_server->Output(), "Received 'hello' (1) packet from device 0a1b2c3d4e5f");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    std::string strOut = m_server->Output();
    EXPECT_EQ(1u, Count(strOut, "VERBOSE: Found new device with device ID 0a1b2c3d4e5f\n"));
    EXPECT_EQ(1u, Count(strOut, "VERBOSE: Found new device with device ID 001122334455\n"));
    EXPECT_GE(Count(strOut, "Received 'hello' (1) packet from device 0a1b2c3d4e5f"), nHellos + 2);
    EXPECT_TRUE(ServerAnswersVersion());
}

TEST_F(QuillonDevices, SilentDeviceIsAskedForAHelloOnce)
{
    StartServer();
    auto dev = FakeDevice(SubnetPrefix() + "45");
    ASSERT_TRUE(dev->SendTo(ProgramAddr(), 6969, Hello("aabbccddeeff")));
    ASSERT_TRUE(m_server->WaitOutput("Found new device with device ID aabbccddeeff", Ms(5000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(7000));
    // The unanswered asks for its information until it went inactive are read away first.
    std::string strData;
    std::string strFrom;
    while (dev->Recv(&strData, Ms(300)))
    {
        EXPECT_NE(kAskHello, strData);
    }
    std::string strEcho = Header(35) + std::string(4, '\0');
    ASSERT_TRUE(dev->SendTo(ProgramAddr(), 6969, strEcho));
    ASSERT_TRUE(dev->Recv(&strData, Ms(3000), &strFrom));
    EXPECT_EQ(kAskHello, strData);
    EXPECT_EQ(ProgramAddr() + ":6969", strFrom);
    EXPECT_FALSE(dev->Recv(&strData, Ms(1500)));
}

TEST_F(QuillonDevices, RefusedDatagramsCreateNothing)
{
    StartServer();
    auto dev = FakeDevice(SubnetPrefix() + "45");
    std::string strWrong = Hello("aabbccddeeff");
    strWrong[0] = 8;
    std::string strAnswerRegister = TemperatureAnswer("aabbccddeeff");
    const std::string cases[] = {
        strWrong,
        Hello("aabbccddeeff").substr(0, 20),
        strAnswerRegister.substr(0, 37),
        Header(20) + "\x08" + std::string(6, '\0'),
        Header(27) + std::string(23, '\0'),
        Header(32) + Le32(3) + std::string(39, '\0'),
        Header(35) + std::string(3, '\0'),
        Header(39) + std::string(7, '\0'),
        Header(38),
        Header(16) + std::string(3, '\0'),
        Header(29) + std::string(7, '\0'),
        std::string("\x07\0\0", 3),
    };
    for (const std::string& strCase : cases)
    {
        ASSERT_TRUE(dev->SendTo(ProgramAddr(), 6969, strCase));
    }
    std::string strData;
    EXPECT_FALSE(dev->Recv(&strData, Ms(1500)));
    EXPECT_TRUE(ServerAnswersVersion());
    std::string strOut = m_server->Output();
    EXPECT_EQ(0u, Count(strOut, "Found new device"));
    EXPECT_EQ(11u, Count(strOut, "TRACE: Dropped '")) << strOut;

    ASSERT_TRUE(dev->SendTo(ProgramAddr(), 6969, Header(35) + Le32(0)));
    EXPECT_TRUE(m_server->WaitOutput(
        "TRACE: Received 'answer echo' (35) packet from unknown device at address " + SubnetPrefix() + "45\n",
        Ms(3000)));
}

TEST_F(QuillonDevices, AnswersFromAnotherAddressMoveTheDeviceOnlyInsideTheSubnet)
{
    StartServer();
    auto dev = FakeDevice(SubnetPrefix() + "46");
    auto inside = FakeDevice(SubnetPrefix() + "47");
    auto outside = FakeDevice("10.78.0.5");
    ASSERT_TRUE(dev->SendTo(ProgramAddr(), 6969, Hello("aabbccddeeff")));
    ASSERT_TRUE(m_server->WaitOutput("Found new device with device ID aabbccddeeff", Ms(5000)));

    ASSERT_TRUE(outside->SendTo(ProgramAddr(), 6969, TemperatureAnswer("aabbccddeeff")));
    EXPECT_TRUE(
        m_server->WaitOutput("TRACE: Dropped 'EDID, temperature, legacy registers' (5) packet for device "
                             "aabbccddeeff from address 10.78.0.5 outside the device network\n",
                             Ms(3000)))
        << m_server->Output();

    ASSERT_TRUE(inside->SendTo(ProgramAddr(), 6969, TemperatureAnswer("aabbccddeeff")));
    std::string strMoved = "MESSAGE: Device aabbccddeeff moved from address " + SubnetPrefix() +
                           "46 to address " + SubnetPrefix() + "47\n";
    EXPECT_TRUE(m_server->WaitOutput(strMoved, Ms(3000))) << m_server->Output();
    EXPECT_EQ(1u, Count(m_server->Output(), "moved from address"));
}

TEST_F(QuillonDevices, JoinOfAKnownTransmitterChecksItsStreamTypes)
{
    StartServer();
    auto dev = FakeDevice(SubnetPrefix() + "45");
    ASSERT_TRUE(dev->SendTo(ProgramAddr(), 6969, Hello("0a1b2c3d4e5f")));
    ASSERT_TRUE(m_server->WaitOutput("Found new device with device ID 0a1b2c3d4e5f", Ms(5000)));
    Tcp tcp;
    ASSERT_TRUE(tcp.Connect("127.0.0.1", 6970, Ms(2000)));
    auto error = [](const std::string& i_strMessage)
    {
        return "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"ILLEGAL_"
               "ARGUMENT\","
               "\"message\":\"" +
               i_strMessage + "\"}}\r\n";
    };
    const std::pair<std::string, std::string> rows[] = {
        {"require quillon_api 2.18.0",
         "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":null,\"error\":null}\r\n"},
        {"join 0a1b2c3d4e5f:RS232:0 ALL_RX:0",
         "{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":null,\"error\":null}\r\n"},
        {"join 0a1b2c3d4e5f:CEC:0 ALL_RX:0",
         error("Command 'join' not applicable to this stream type (see command 'switch')")},
        {"join 0a1b2c3d4e5f:HDMI:0 ALL_RX:MULTI_AUDIO:0",
         error("This subscription cannot join a stream of this type")},
        {"join 0a1b2c3d4e5f:HDMI:0 ALL_RX", error("Invalid destination argument in command 'join'")},
        {"start 0a1b2c3d4e5f:HDMI:0 127.0.0.1",
         error("Invalid destination IP address 127.0.0.1 (loopback address - RFC 5735 section 3)")},
    };
    for (const auto& row : rows)
    {
        ASSERT_TRUE(tcp.Send(row.first + "\r\n"));
        std::string strLine;
        EXPECT_TRUE(tcp.ReadUntil("\r\n", &strLine, Ms(3000)));
        EXPECT_EQ(row.second, strLine) << row.first;
    }
}

TEST_F(QuillonDevices, FloodOfNewDeviceIdsStaysWithinTheBoundAndTheServerKeepsAnswering)
{
    const int kBound = 256;
    const int kHellos = 10000;
    StartServer("stdout_log_level = verbose\nmax_devices = " + std::to_string(kBound) + "\n");
    auto known = FakeDevice(SubnetPrefix() + "45");
    auto flood = FakeDevice(SubnetPrefix() + "46");
    ASSERT_TRUE(known->SendTo(ProgramAddr(), 6969, Hello("aabbccddeeff")));
    ASSERT_TRUE(m_server->WaitOutput("Found new device with device ID aabbccddeeff", Ms(5000)));
    // It answers, so it is a device whose record no new ID takes (the server reads its port in arrival
    // order: the answer counts before the flood's first hello).
    ASSERT_TRUE(known->SendTo(ProgramAddr(), 6969, TemperatureAnswer("aabbccddeeff")));
    Tcp api;
    ASSERT_TRUE(api.Connect("127.0.0.1", 6970, Ms(2000)));
    auto version = [&](long long* o_pllUs)
    {
        auto start = std::chrono::steady_clock::now();
        std::string strLine;
        bool bOk = api.Send("version\r\n") && api.ReadUntil("\r\n", &strLine, Ms(5000)) &&
                   strLine.find("\"SUCCESS\"") != std::string::npos;
        *o_pllUs =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                .count();
        return bOk;
    };
    long long llUs = 0;
    ASSERT_TRUE(version(&llUs));
    long lStartKiB = kxtest::StatusKiB(m_server->Pid(), "VmRSS");
    ASSERT_GT(lStartKiB, 0);

    // "version" is asked all through the flood; a loaded machine may delay one answer, so only two slow
    // answers in a row count as a stall.
    std::atomic<bool> bFlooding{true};
    std::vector<long long> vecUs;
    int nStalls = 0;
    int nFailures = 0;
    const long long llBoundUs = Scaled(Ms(50)).count() * 1000;
    std::thread prober(
        [&]
        {
            bool bSlow = false;
            while (bFlooding)
            {
                long long us = 0;
                if (!version(&us))
                {
                    nFailures++;
                    return;
                }
                vecUs.push_back(us);
                nStalls += bSlow && us > llBoundUs;
                bSlow = us > llBoundUs;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    SendMadeUpHellos(*flood, 0, kHellos);
    // The last hellos are taken before the figures are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bFlooding = false;
    prober.join();
    long lEndKiB = kxtest::StatusKiB(m_server->Pid(), "VmRSS");

    std::string strOut = m_server->Output();
    // The table is full and stays so: every record made beyond the bound took the place of another.
    size_t nRecords =
        Count(strOut, "Found new device with device ID") - Count(strOut, "makes room for new device ID");
    EXPECT_EQ(size_t(kBound), nRecords);
    EXPECT_EQ(0u, Count(strOut, "device aabbccddeeff, which never answered"));
    EXPECT_LE(Count(strOut, "WARNING: Device table full (256 records): hello of new device ID "), 1u)
        << strOut.substr(0, 2000);
    EXPECT_EQ(0, nFailures);
    EXPECT_EQ(0, nStalls) << "slowest answer " << *std::max_element(vecUs.begin(), vecUs.end()) << " us";
    EXPECT_GT(vecUs.size(), 10u);
    EXPECT_LT(lEndKiB - lStartKiB, 6 * 1024) << lStartKiB << " KiB at the start, " << lEndKiB << " KiB after";

    // The known device's hello still gets through: silent, it is reported gone, and its next hello
    // connects it again.
    std::string strGone = "DEVICE_DISCONNECTED on all connections for device aabbccddeeff";
    ASSERT_TRUE(m_server->WaitOutput(strGone, Ms(10000)));
    ASSERT_TRUE(known->SendTo(ProgramAddr(), 6969, Hello("aabbccddeeff")));
    EXPECT_TRUE(WaitFor(
        [&] {
            return Count(m_server->Output(), "DEVICE_CONNECTED on all connections for device aabbccddeeff") ==
                   2;
        },
        Ms(5000)))
        << m_server->Output().substr(0, 2000);
    EXPECT_TRUE(ServerAnswersVersion());
}

TEST_F(QuillonDevices, NewDeviceAfterAFloodOfMadeUpIdsGetsARecordKnownDevicesKeepTheirs)
{
    ASSERT_NO_FATAL_FAILURE(StartWithTwoChipDevices("stdout_log_level = verbose\n"));

    auto flood = FakeDevice(SubnetPrefix() + "46");
    SendMadeUpHellos(*flood, 0, 3000);
    // The table fills its bound.
    auto records = [&]
    {
        std::string strOut = m_server->Output();
        return Count(strOut, "Found new device with device ID") -
               Count(strOut, "makes room for new device ID");
    };
    // A loaded server may drop datagrams: more made-up IDs follow until the table is full.
    int nSent = 3000;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            if (records() == 2048)
            {
                return true;
            }
            SendMadeUpHellos(*flood, nSent, 100);
            nSent += 100;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return false;
        },
        Ms(20000)))
        << records();

    // A device that appears after the flood gets a record and is described.
    auto late = ChipDevice("00aa00bb00cc", "nt-rx", 43);
    ASSERT_TRUE(late);
    EXPECT_TRUE(m_server->WaitOutput("Found new device with device ID 00aa00bb00cc", Ms(15000)))
        << m_server->Output().substr(0, 2000);
    EXPECT_TRUE(WaitFor([&] { return Described(*m_client, "00aa00bb00cc"); }, Ms(15000)));
    EXPECT_TRUE(
        m_server->WaitOutput("which never answered, makes room for new device ID 00aa00bb00cc", Ms(1000)));

    // The devices known before keep their records and answer.
    EXPECT_TRUE(Described(*m_client, "0a1b2c3d4e5f"));
    EXPECT_TRUE(Described(*m_client, "001122334455"));
    std::string strOut = m_server->Output();
    for (const char* pszId : {"0a1b2c3d4e5f", "001122334455"})
    {
        EXPECT_EQ(1u, Count(strOut, std::string("Found new device with device ID ") + pszId)) << pszId;
        EXPECT_EQ(0u, Count(strOut, std::string("device ") + pszId + ", which never answered")) << pszId;
    }
    EXPECT_EQ(2048u, records());
    EXPECT_LE(Count(strOut, "WARNING: Device table full"), 1u);
}

TEST_F(QuillonDevices, RecordOfADeviceThatAnsweredIsNeverTaken)
{
    // Room for two answering devices and one more.
    ASSERT_NO_FATAL_FAILURE(StartWithTwoChipDevices("stdout_log_level = verbose\nmax_devices = 3\n"));
    // A device that only ever says hello holds the third place.
    auto silent = FakeDevice(SubnetPrefix() + "45");
    ASSERT_TRUE(silent->SendTo(ProgramAddr(), 6969, Hello("aabbccddeeff")));
    ASSERT_TRUE(m_server->WaitOutput("Found new device with device ID aabbccddeeff", Ms(5000)));
    // Every record is old enough to be taken if the rule allowed it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    auto flood = FakeDevice(SubnetPrefix() + "46");
    SendMadeUpHellos(*flood, 0, 600);
    EXPECT_TRUE(m_server->WaitOutput("VERBOSE: Device table full: device aabbccddeeff, which never answered, "
                                     "makes room for new device ID 020000000000\n",
                                     Ms(5000)))
        << m_server->Output().substr(0, 4000);
    // Made-up IDs only take each other's places, once each has waited a second for its answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    SendMadeUpHellos(*flood, 600, 600);
    ASSERT_TRUE(
        WaitFor([&] { return Count(m_server->Output(), "makes room for new device ID") >= 2; }, Ms(5000)));
    EXPECT_TRUE(ServerAnswersVersion());

    std::string strOut = m_server->Output();
    EXPECT_EQ(0u, Count(strOut, "device 0a1b2c3d4e5f, which never answered"));
    EXPECT_EQ(0u, Count(strOut, "device 001122334455, which never answered"));
    EXPECT_LE(Count(strOut, "WARNING: Device table full (3 records)"), 1u);
    EXPECT_TRUE(Described(*m_client, "0a1b2c3d4e5f"));
    EXPECT_TRUE(Described(*m_client, "001122334455"));
    // The device that never answered comes back by its hellos, in the place of a made-up ID.
    EXPECT_TRUE(WaitFor(
        [&]
        {
            silent->SendTo(ProgramAddr(), 6969, Hello("aabbccddeeff"));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return Count(m_server->Output(), "Found new device with device ID aabbccddeeff") == 2;
        },
        Ms(10000)));
}
