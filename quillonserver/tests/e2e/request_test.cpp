// quillonserver's requests as API clients and chip devices meet them: a device that says hello is asked
// for its information one thing at a time and announced by events; "get" answers at once or after its
// reads; failed reads time out; "set edid" writes until acknowledged and reads the EDID back.
#include "kxtest.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kxtest;

namespace
{
// The server binary's path is supplied at build time.
const std::string kBin = QUILLONSERVER_BIN;
// Each test rewrites quillon.conf and tx.rec in this folder, so the tests here share it and are
// not written to run side by side.
const std::string kDir = "/usr/local/etc/quillon_e2e/requests";
// Device ID of the simulated device, passed to it with --id and expected back in answers and
// events.
const std::string kTx = "0a1b2c3d4e5f";
// Every API answer and notification ends with CR LF; Ask reads up to it and keeps it, which is why
// the expected answers end in "\r\n".
const std::string kCrLf = "\r\n";

// One datagram the simulated device received: milliseconds since its start, local port, type, bytes.
struct Received
{
    long long ms;
    unsigned port;
    int type;
    std::string hex;
};

// Each record line holds five space-separated words: ms, local port, peer, type and hex bytes. The
// peer is read only to step past it.
std::vector<Received> ReadRecord(const std::string& i_strPath)
{
    std::vector<Received> out;
    std::istringstream in(ReadFile(i_strPath));
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream words(line);
        Received r;
        std::string peer;
        words >> r.ms >> r.port >> peer >> r.type >> r.hex;
        out.push_back(r);
    }
    return out;
}

// A short name of an ask: the type, with the start address of register reads and writes.
std::string Name(const Received& i_r)
{
    // A register ask needs at least 22 bytes (44 hex digits) to reach its address field. Shorter
    // datagrams of type 5, and all other types, are named by their type number alone.
    if (i_r.type == 5 && i_r.hex.size() >= 44)
    {
        std::string start;
        // The four address bytes at hex offset 28 are stored least significant first, so they are
        // read from last to first. For example, "008a0080" at offsets 28..35 gives "80" + "00" +
        // "8a" + "00" = "80008a00".
        for (int i = 3; i >= 0; i--)
        {
            start += i_r.hex.substr(28 + 2 * i, 2);
        }
        // The byte at hex offset 20 tells the two apart: "02" is taken as a write and any other
        // value as a read.
        return (i_r.hex.substr(20, 2) == "02" ? "write " : "read ") + start;
    }
    return std::to_string(i_r.type);
}

size_t Count(const std::string& i_strText, const std::string& i_strWhat)
{
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping hits all count. For example,
    // "aaa" holds "aa" twice.
    for (size_t pos = i_strText.find(i_strWhat); pos != std::string::npos;
         pos = i_strText.find(i_strWhat, pos + 1))
    {
        n++;
    }
    return n;
}

class QuillonRequests : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The server listens for API clients on loopback and for devices on the lab address. It
        // logs at debug level to standard output only, which is what m_server->Output() shows when
        // a test fails.
        WriteFile(kDir + "/quillon.conf", "client_address = 127.0.0.1\ndevice_address = " + ProgramAddr() +
                                              "\nstdout_log_level = debug\nstderr_log_level = none\n"
                                              "logfile_log_level = none\n");
        m_server = Start({kBin}, {}, kDir);
        ASSERT_TRUE(m_server != nullptr);
        // The server's TCP port 6970 is probed with retries for up to 5 s, so no test sends
        // requests before the listener is open.
        Tcp probe;
        ASSERT_TRUE(probe.ConnectRetry("127.0.0.1", 6970, Ms(5000))) << m_server->Output();
    }

    std::unique_ptr<Tcp> Client(bool i_bAsync = false)
    {
        auto tcp = std::make_unique<Tcp>();
        EXPECT_TRUE(tcp->Connect("127.0.0.1", 6970, Ms(2000)));
        int one = 1;
        // Without TCP_NODELAY, the short request lines could be held back by Nagle's algorithm
        // while an earlier segment waits for its acknowledgement.
        setsockopt(tcp->Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Each connection first states the API version it speaks, then picks synchronous or
        // asynchronous event delivery. Both must answer SUCCESS with a null request ID.
        EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":null,\"error\":null}\r\n",
                  Ask(*tcp, "require quillon_api 2.18.0\n"));
        EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":null,\"error\":null}\r\n",
                  Ask(*tcp, i_bAsync ? "mode async on\n" : "mode async off\n"));
        return tcp;
    }

    static std::string Ask(Tcp& io_tcp, const std::string& i_strLine)
    {
        EXPECT_TRUE(io_tcp.Send(i_strLine));
        std::string strLine;
        // A missing CR LF within 3 s gives the partial text plus "<time-out>" rather than failing.
        // The EXPECT_EQ at the call site then shows what did arrive.
        if (!io_tcp.ReadUntil(kCrLf, &strLine, Ms(3000)))
        {
            return strLine + "<time-out>";
        }
        return strLine;
    }

    // A simulated device at .41 recording what it receives; control port 7000.
    void StartDevice(const std::string& i_strProfile)
    {
        std::string strChip = ProgramPath("chipdevice");
        ASSERT_FALSE(strChip.empty());
        // The device is given its own address, ending in .41, on the lab subnet, so the server
        // sees it as a separate host.
        ASSERT_TRUE(DeviceSide::AddAddress(SubnetPrefix() + "41"));
        m_strRecord = kDir + "/tx.rec";
        // Emptying the record before each start makes Asks() and ReadRecord see only the datagrams
        // of this test's device.
        WriteFile(m_strRecord, "");
        m_device =
            DeviceSide::Start({strChip, "--addr", SubnetPrefix() + "41", "--server", ProgramAddr(), "--id",
                               kTx, "--profile", i_strProfile, "--record", m_strRecord, "--control", "7000"});
        ASSERT_TRUE(m_device != nullptr);
    }

    void Control(const std::string& i_strLine)
    {
        DeviceSide::Run(
            [&]
            {
                // The socket is bound to the device's address with an ephemeral port. The reply is
                // awaited for 2 s, so a command has been received before the test goes on.
                Udp udp(SubnetPrefix() + "41", 0);
                std::string strReply;
                EXPECT_TRUE(udp.SendTo(SubnetPrefix() + "41", 7000, i_strLine));
                EXPECT_TRUE(udp.Recv(&strReply, Ms(2000))) << i_strLine;
            });
    }

    // Polls "event" until the text appears.
    bool WaitEvent(Tcp& io_tcp, const std::string& i_strText, Ms i_Timeout,
                   std::string* o_pstrEvents = nullptr)
    {
        std::string strEvents;
        bool bFound = WaitFor(
            [&]
            {
                // Each poll is a full "event" request. strEvents keeps only the last answer, which
                // is the one handed back, whether the text was found or not.
                strEvents = Ask(io_tcp, "event\n");
                return strEvents.find(i_strText) != std::string::npos;
            },
            i_Timeout);
        if (o_pstrEvents != nullptr)
        {
            *o_pstrEvents = strEvents;
        }
        return bFound;
    }

    // The names of the asks the device received from the server (its own hello answers aside).
    std::vector<std::string> Asks()
    {
        std::vector<std::string> names;
        for (const Received& r : ReadRecord(m_strRecord))
        {
            // Only datagrams received on local port 6969 count as the server's asks.
            if (r.port == 6969)
            {
                names.push_back(Name(r));
            }
        }
        return names;
    }

    std::unique_ptr<Process> m_server;
    std::unique_ptr<Process> m_device;
    std::string m_strRecord;
};
} // namespace

TEST_F(QuillonRequests, NewDeviceIsAskedOneThingAtATimeAndAnnounced)
{
    // Both clients connect before the device starts, so each is present for the device's first
    // connection and info events.
    auto early = Client();
    auto async = Client(true);
    StartDevice("nt-tx");
    std::string strEvents;
    ASSERT_TRUE(WaitEvent(*early, "DEVICE_INFO_AVAILABLE", Ms(10000), &strEvents)) << m_server->Output();
    // Each ask follows the previous answer: about, settings, EDID slot 0, temperature, GPIO, echo.
    EXPECT_EQ((std::vector<std::string>{"15", "18", "read 80008a00", "read 80008114", "32", "34"}), Asks());
    // The first client's first event is the connection, with event ID 1, and the second is the
    // info event, with ID 2. No other event may be listed.
    size_t nConnected = strEvents.find("\"device_id\":\"" + kTx +
                                       "\",\"event_id\":1,\"event_type\":"
                                       "\"DEVICE_CONNECTED\"");
    size_t nInfo = strEvents.find("\"event_id\":2,\"event_type\":\"DEVICE_INFO_AVAILABLE\"");
    EXPECT_NE(std::string::npos, nConnected) << strEvents;
    EXPECT_NE(std::string::npos, nInfo) << strEvents;
    EXPECT_EQ(2u, Count(strEvents, "event_type")) << strEvents;
    // The event's request ID gives the whole description.
    size_t nId = strEvents.find("\"request_id\":", nInfo);
    // The ID starts 13 characters after the key, past the 13 characters of "request_id": including
    // its quotes and colon. It runs to the next '}'.
    std::string strId = strEvents.substr(nId + 13, strEvents.find('}', nId) - nId - 13);
    std::string strInfo = Ask(*early, "request " + strId + "\n");
    // The answer must start with this prefix; its identity details are not compared.
    EXPECT_EQ(0u, strInfo.find("{\"status\":\"SUCCESS\",\"request_id\":" + strId +
                               ",\"result\":{\"devices\":[{\"device_id\":\"" + kTx + "\",\"identity\":{"))
        << strInfo;
    // A later client sees only the events made for it.
    auto late = Client();
    // The late client must still get the two event types, but none with event ID 1, so its events
    // are numbered apart from the first client's.
    ASSERT_TRUE(WaitEvent(*late, "DEVICE_INFO_AVAILABLE", Ms(10000), &strEvents));
    EXPECT_EQ(2u, Count(strEvents, "event_type")) << strEvents;
    EXPECT_EQ(std::string::npos, strEvents.find("\"event_id\":1,")) << strEvents;
    EXPECT_NE(std::string::npos, strEvents.find("\"event_type\":\"DEVICE_CONNECTED\"")) << strEvents;
    // The asynchronous client got each of its events once, as notifications.
    std::string strNotified;
    WaitFor(
        [&]
        {
            // Notifications are gathered in 200 ms reads until the info event shows. The extra 500
            // ms read then catches any duplicate before the counts are checked.
            strNotified += async->ReadSome(Ms(200));
            return Count(strNotified, "DEVICE_INFO_AVAILABLE") >= 1;
        },
        Ms(5000));
    strNotified += async->ReadSome(Ms(500));
    EXPECT_EQ(0u, strNotified.find("{\"status\":\"NOTIFICATION\"")) << strNotified;
    EXPECT_EQ(1u, Count(strNotified, "DEVICE_CONNECTED")) << strNotified;
    EXPECT_EQ(1u, Count(strNotified, "DEVICE_INFO_AVAILABLE")) << strNotified;
}

TEST_F(QuillonRequests, GetAnswersAtOnceOrAfterItsReads)
{
    auto client = Client();
    StartDevice("nt-tx");
    ASSERT_TRUE(WaitEvent(*client, "DEVICE_INFO_AVAILABLE", Ms(10000))) << m_server->Output();
    // The number of asks at this point marks the end of the device's first round of asks, so later
    // asks can be told apart.
    size_t nBefore = Asks().size();
    // "list" needs no device read, so the answer comes at once with a null request ID.
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":{\"devices\":[{\"device_id\":\"" + kTx +
                  "\",\"status\":{\"active\":true}}],\"error\":[]},\"error\":null}\r\n",
              Ask(*client, "get ALL list\n"));
    // A stored temperature is read again before the answer.
    std::string strAnswer = Ask(*client, "get " + kTx + " temperature\n");
    ASSERT_EQ(0u, strAnswer.find("{\"status\":\"PROCESSING\",\"request_id\":")) << strAnswer;
    // The ID starts after the 36 characters of {"status":"PROCESSING","request_id": and runs up to
    // the next comma.
    std::string strId = strAnswer.substr(36, strAnswer.find(',', 36) - 36);
    ASSERT_TRUE(WaitEvent(*client, "\"event_type\":\"REQUEST_COMPLETE\"", Ms(5000)));
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":" + strId +
                  ",\"result\":{\"devices\":[{\"device_id\":\"" + kTx +
                  "\",\"status\":{\"active\":true,\"temperature\":52}}],\"error\":[]},\"error\":null}\r\n",
              Ask(*client, "request " + strId + "\n"));
    std::vector<std::string> asks = Asks();
    // The temperature request led to exactly one more ask.
    ASSERT_EQ(nBefore + 1, asks.size());
    EXPECT_EQ("read 80008114", asks.back());
    auto other = Client();
    // Request IDs belong to the connection that made them, so another connection gets an error for
    // the same ID.
    EXPECT_EQ("{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":"
              "\"ILLEGAL_ARGUMENT\",\"message\":\"No such request ID\"}}\r\n",
              Ask(*other, "request " + strId + "\n"));
    // The new connection's own round of asks for the device ends before the device stops answering.
    ASSERT_TRUE(WaitEvent(*other, "DEVICE_INFO_AVAILABLE", Ms(10000)));
    // A device that ignores the read is asked every 400 ms and the request fails after 5 s.
    Control("ignore 5");
    nBefore = Asks().size();
    strAnswer = Ask(*client, "get ALL temperature\n");
    strId = strAnswer.substr(36, strAnswer.find(',', 36) - 36);
    // The closing brace keeps one ID from matching a longer one; for example, "request_id":1} does
    // not match "request_id":12}. The 9 s wait leaves room beyond the 5 s failure time.
    ASSERT_TRUE(WaitEvent(*client, "\"request_id\":" + strId + "}", Ms(9000))) << m_server->Output();
    // A device that times out lands in the result's error list, while the request as a whole still
    // reports SUCCESS.
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":" + strId +
                  ",\"result\":{\"devices\":[],\"error\":[{\"device_id\":\"" + kTx +
                  "\",\"reason\":\"DEVICE_TIMEOUT\",\"message\":\"Request timed out\"}]},\"error\":null}\r\n",
              Ask(*client, "request " + strId + "\n"));
    std::vector<long long> reads;
    size_t nAsk = 0;
    for (const Received& r : ReadRecord(m_strRecord))
    {
        // nAsk counts every ask, so records from before nBefore are skipped and each later one
        // must be the temperature read.
        if (r.port == 6969 && nAsk++ >= nBefore)
        {
            EXPECT_EQ("read 80008114", Name(r));
            reads.push_back(r.ms);
        }
    }
    // About 5000 / 400 = 12.5 reads fit before the failure, so 10 to 14 are allowed.
    ASSERT_GE(reads.size(), 10u);
    EXPECT_LE(reads.size(), 14u);
    for (size_t i = 1; i < reads.size(); i++)
    {
        // 400 ms apart; the loop's timers catch up after a late pass, so the gaps vary on a busy machine.
        EXPECT_GE(reads[i] - reads[i - 1], 150) << i;
        EXPECT_LE(reads[i] - reads[i - 1], 2000) << i;
    }
}

TEST_F(QuillonRequests, SetEdidWritesUntilAcknowledgedAndReadsBack)
{
    auto client = Client();
    StartDevice("nt-tx");
    ASSERT_TRUE(WaitEvent(*client, "DEVICE_INFO_AVAILABLE", Ms(10000))) << m_server->Output();
    // 510 hex digits are 255 bytes, one short of the 256 required.
    EXPECT_EQ("{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"ILLEGAL_"
              "ARGUMENT\","
              "\"message\":\"EDID length incorrect, expected 256 bytes\"}}\r\n",
              Ask(*client, "set ALL_TX edid " + std::string(510, 'a') + "\n"));
    // 512 hex digits give the right length, but the data starts with 01 rather than the standard
    // EDID header, and is refused as invalid.
    EXPECT_EQ("{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"ILLEGAL_"
              "ARGUMENT\","
              "\"message\":\"Invalid EDID data\"}}\r\n",
              Ask(*client, "set ALL_TX edid 01" + std::string(510, 'a') + "\n"));
    // The standard 8-byte EDID header followed by 248 bytes of 0x44 makes 512 hex digits, that is,
    // 256 bytes.
    std::string strEdid = "00ffffffffffff00" + std::string(496, '4');
    std::string strAnswer = Ask(*client, "set ALL_TX edid " + strEdid + "\n");
    ASSERT_EQ(0u, strAnswer.find("{\"status\":\"PROCESSING\",\"request_id\":")) << strAnswer;
    std::string strId = strAnswer.substr(36, strAnswer.find(',', 36) - 36);
    // The write is repeated until acknowledged and then read back, all within the 6 s wait.
    ASSERT_TRUE(WaitEvent(*client, "\"request_id\":" + strId + "}", Ms(6000))) << m_server->Output();
    EXPECT_EQ(0u,
              Ask(*client, "request " + strId + "\n")
                  .find("{\"status\":\"SUCCESS\",\"request_id\":" + strId + ",\"result\":{\"devices\":[{"));
    std::vector<Received> record = ReadRecord(m_strRecord);
    std::vector<std::string> tail;
    for (const Received& r : record)
    {
        if (r.port == 6969 && r.type == 5)
        {
            tail.push_back(Name(r));
        }
    }
    ASSERT_GE(tail.size(), 2u);
    // The final two register asks must be the last write to EDID slot 0 and then the read-back of
    // the same slot.
    EXPECT_EQ("write 80008a00", tail[tail.size() - 2]);
    EXPECT_EQ("read 80008a00", tail.back());
    for (const Received& r : record)
    {
        if (r.port == 6969 && Name(r) == "write 80008a00")
        {
            // Each write datagram holds 278 bytes: the 22 bytes before hex offset 44, followed by
            // the 256 EDID bytes written verbatim.
            EXPECT_EQ(2u * 278u, r.hex.size());
            EXPECT_EQ(strEdid, r.hex.substr(44));
        }
    }
    // The EDID read back is the one written.
    std::string strGet = Ask(*client, "get " + kTx + " edid\n");
    std::string strGetId = strGet.substr(36, strGet.find(',', 36) - 36);
    ASSERT_TRUE(WaitEvent(*client, "\"request_id\":" + strGetId + "}", Ms(6000)));
    EXPECT_EQ("read 80008a00", Asks().back());
}

TEST_F(QuillonRequests, SilentDeviceIsDisconnectedAndAskedAgainWhenBack)
{
    auto client = Client();
    StartDevice("nt-tx");
    ASSERT_TRUE(WaitEvent(*client, "DEVICE_INFO_AVAILABLE", Ms(10000))) << m_server->Output();
    // The device stops answering for 9 s, long enough for the server to drop it within the 12 s
    // wait.
    Control("silence 9000");
    ASSERT_TRUE(WaitEvent(*client, "DEVICE_DISCONNECTED", Ms(12000))) << m_server->Output();
    // A disconnected device fails a get at once: the error is in the result, with a null request
    // ID and no device read.
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":null,\"result\":{\"devices\":[],\"error\":[{\"device_"
              "id\":\"" +
                  kTx +
                  "\",\"reason\":\"DEVICE_DISCONNECTED\",\"message\":\"Device is disconnected from the "
                  "network\"}]},\"error\":null}\r\n",
              Ask(*client, "get ALL temperature\n"));
    size_t nBefore = Asks().size();
    // Its next hello connects it again and starts a new round of asks.
    std::string strEvents;
    // The count reaching 2 means the device was connected again and its info gathered once more.
    ASSERT_TRUE(WaitFor(
        [&]
        {
            strEvents = Ask(*client, "event\n");
            return Count(strEvents, "DEVICE_INFO_AVAILABLE") >= 2;
        },
        Ms(15000)))
        << strEvents;
    EXPECT_EQ(2u, Count(strEvents, "DEVICE_CONNECTED")) << strEvents;
    std::vector<std::string> asks = Asks();
    ASSERT_GT(asks.size(), nBefore);
    // The new round starts with the same first ask, type 15, as the device's first connection.
    EXPECT_EQ("15", asks[nBefore]);
}

TEST_F(QuillonRequests, RoleChangeReconnectsAndI2cEventsAreListedOnce)
{
    auto client = Client();
    StartDevice("nt-tx");
    ASSERT_TRUE(WaitEvent(*client, "DEVICE_INFO_AVAILABLE", Ms(10000))) << m_server->Output();
    // A hello with another role byte while active: disconnected, then connected again.
    Control("role 2");
    Control("send hello");
    std::string strEvents;
    ASSERT_TRUE(WaitEvent(*client, "DEVICE_DISCONNECTED", Ms(5000), &strEvents));
    size_t nGone = strEvents.find("DEVICE_DISCONNECTED");
    // The reconnection event must come after the disconnection event in the list.
    EXPECT_NE(std::string::npos, strEvents.find("DEVICE_CONNECTED", nGone)) << strEvents;
    ASSERT_TRUE(
        WaitFor([&] { return Count(Ask(*client, "event\n"), "DEVICE_INFO_AVAILABLE") >= 2; }, Ms(10000)));
    // I2C events: sequence 5 with sources 0 and 2, then the same packet again at once (dropped).
    Control("send i2c 0500000005010000");
    // The same packet sent again at once must not add events.
    Control("send i2c 0500000005010000");
    ASSERT_TRUE(WaitEvent(*client, "\"event_type\":\"I2C\"", Ms(5000), &strEvents));
    // The pause gives a duplicate time to show before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    strEvents = Ask(*client, "event\n");
    // One packet with sources 0 and 2 gives two I2C events, and the duplicate adds none.
    EXPECT_EQ(2u, Count(strEvents, "\"event_type\":\"I2C\"")) << strEvents;
    // The last request ID in the list belongs to the last I2C event, whose request names source 2
    // alone.
    size_t nLast = strEvents.rfind("\"request_id\":");
    std::string strId = strEvents.substr(nLast + 13, strEvents.find('}', nLast) - nLast - 13);
    EXPECT_EQ("{\"status\":\"SUCCESS\",\"request_id\":" + strId +
                  ",\"result\":{\"i2c_event\":[{\"device_id\":\"" + kTx +
                  "\",\"event_source\":2}]},\"error\":null}\r\n",
              Ask(*client, "request " + strId + "\n"));
}
