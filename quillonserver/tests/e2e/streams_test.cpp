// quillonserver's switching road with simulated chip devices: a transmitter's stream started on an
// allocated multicast address, a receiver joined to it and left again, and the refusals on the way,
// checked by the answers, the allocation list and the "write settings" datagrams the devices got.
#include "quillon_lab.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kxtest;

namespace
{
const std::string kDir = "/usr/local/etc/quillon_e2e/streams";
const std::string kT = "0a1b2c3d4e5f";
const std::string kR = "001122334455";
const int kWriteSettings = 19;
// Payload offsets (hex digits after the 10-byte header) of a version 8 settings payload.
size_t Hex(size_t i_nPayloadOffset)
{
    return 2 * (10 + i_nPayloadOffset);
}
const size_t kVideo0 = 52;      // first header video element
const size_t kBlock6 = 296 + 4; // the profiles' first block: the multicast configuration

using quillonlab::Success;

class QuillonStreams : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        quillonlab::StartQuillon(&m_server, kDir,
                                 "stdout_log_level = trace\nstderr_log_level = none\n"
                                 "logfile_log_level = none\n");
    }

    // A simulated device at the address suffix with the profile; its datagrams go to <name>.rec.
    void StartDevice(const std::string& i_strSuffix, const std::string& i_strId,
                     const std::string& i_strProfile, const std::string& i_strExtra = "")
    {
        quillonlab::Sim sim;
        quillonlab::StartChipDevice(&sim, kDir, i_strId, i_strId, i_strProfile, i_strExtra,
                                    SubnetPrefix() + i_strSuffix, 7000);
        if (HasFatalFailure())
        {
            return;
        }
        m_addr[i_strId] = sim.strAddr;
        m_devices.push_back(std::move(sim.process));
    }

    static std::string Record(const std::string& i_strId) { return kDir + "/" + i_strId + ".rec"; }

    std::string Control(const std::string& i_strId, const std::string& i_strLine)
    {
        std::string strReply;
        DeviceSide::Run(
            [&]
            {
                Udp udp(m_addr[i_strId], 0);
                EXPECT_TRUE(udp.SendTo(m_addr[i_strId], 7000, i_strLine));
                EXPECT_TRUE(udp.Recv(&strReply, Ms(2000))) << i_strLine;
            });
        return strReply;
    }

    // The client, once both devices are described.
    void Connect(const std::string& i_strMode = "")
    {
        quillonlab::ConnectClient(&m_client, 5000);
        if (HasFatalFailure())
        {
            return;
        }
        if (!i_strMode.empty())
        {
            ASSERT_EQ(Success("null"), Ask("mode " + i_strMode + " on"));
        }
        for (const auto& d : m_addr)
        {
            ASSERT_TRUE(WaitFor(
                [&]
                { return Ask("get " + d.first + " settings").find("\"devices\":[{") != std::string::npos; },
                Ms(15000)))
                << d.first << m_server->Output();
        }
        // The stream address check may have repaired the transmitter's addresses: let it settle.
        WaitFor([&] { return Ask("get " + kT + " settings").find("\"PROCESSING\"") == std::string::npos; },
                Ms(3000));
    }

    std::string Ask(const std::string& i_strLine) { return quillonlab::AskLine(*m_client, i_strLine, 5000); }

    // The request's final answer (asked with "request N" until it is no longer PROCESSING).
    std::string Complete(const std::string& i_strAnswer)
    {
        return quillonlab::Completed(*m_client, i_strAnswer, 5000, 10000);
    }

    // Write settings datagrams (hex) the device received from the mark on.
    std::vector<std::string> Writes(const std::string& i_strId, size_t i_nMark)
    {
        std::vector<std::string> out;
        for (const quillonlab::Recorded& r :
             quillonlab::RecordedOfType(Record(i_strId), kWriteSettings, i_nMark))
        {
            out.push_back(r.strHex);
        }
        return out;
    }
    size_t Mark(const std::string& i_strId) { return ReadFile(Record(i_strId)).size(); }

    std::unique_ptr<Process> m_server;
    std::vector<std::unique_ptr<Process>> m_devices;
    std::map<std::string, std::string> m_addr;
    std::unique_ptr<Tcp> m_client;
};

std::string Field(const std::string& i_strHex, size_t i_nOffset, size_t i_nBytes)
{
    return i_strHex.size() >= Hex(i_nOffset) + 2 * i_nBytes ? i_strHex.substr(Hex(i_nOffset), 2 * i_nBytes)
                                                            : "";
}
} // namespace

TEST_F(QuillonStreams, StartJoinAndLeave)
{
    StartDevice("41", kT, "nt-tx", "stream_state = 0\n");
    StartDevice("42", kR, "nt-rx");
    Connect("split_hdmi_audio");

    // A join before the start: refused at once for the receiver.
    EXPECT_EQ(
        Success("{\"devices\":[],\"error\":[{\"device_id\":\"" + kR +
                "\",\"reason\":\"INVALID_STATE\",\"message\":\"Transmitter video stream is not enabled\"}]}"),
        Ask("join " + kT + ":HDMI:0 " + kR + ":HDMI:0"))
        << m_server->Output();

    size_t markT = Mark(kT);
    std::string strStart = Ask("start " + kT + ":HDMI:0");
    ASSERT_NE(std::string::npos, strStart.find("\"PROCESSING\"")) << strStart;
    std::string strDone = Complete(strStart);
    EXPECT_NE(std::string::npos, strDone.find("\"status\":\"SUCCESS\"")) << strDone;
    EXPECT_NE(std::string::npos, strDone.find("\"error\":[]")) << strDone;
    std::vector<std::string> writes = Writes(kT, markT);
    ASSERT_GE(writes.size(), 1u);
    const std::string& w = writes[0];
    EXPECT_EQ("e0010101", Field(w, kVideo0, 4)); // 224.1.1.1
    EXPECT_EQ("03", Field(w, kVideo0 + 14, 1));  // STREAMING
    // Block 6: all TX, all RX, "C 0 1" (rightmost character first), the range.
    EXPECT_EQ("e00101fd"
              "e00101fe"
              "063f3900"
              "e0010101"
              "e00103ff",
              Field(w, kBlock6, 20));
    EXPECT_EQ(Success("{\"multicast\":[{\"address\":\"224.1.1.1\",\"state\":\"STREAMING\",\"device_id\":\"" +
                      kT + "\",\"stream_type\":\"HDMI\",\"stream_index\":0}]}"),
              Ask("list multicast"));

    // The join: one write settings with subscription 0 on the stream, in state STREAMING.
    size_t markR = Mark(kR);
    std::string strJoin = Ask("join " + kT + ":HDMI:0 " + kR + ":HDMI:0");
    ASSERT_NE(std::string::npos, strJoin.find("\"PROCESSING\"")) << strJoin;
    std::string strJoined = Complete(strJoin);
    EXPECT_NE(std::string::npos, strJoined.find("\"error\":[]")) << strJoined;
    EXPECT_NE(std::string::npos,
              strJoined.find(
                  "\"subscriptions\":[{\"type\":\"HDMI\",\"index\":0,\"configuration\":{\"address\":\"224."
                  "1.1.1\",\"enable\":true}"))
        << strJoined;
    writes = Writes(kR, markR);
    ASSERT_GE(writes.size(), 1u);
    EXPECT_EQ("e0010101", Field(writes[0], kVideo0, 4));
    EXPECT_EQ("80073804", Field(writes[0], kVideo0 + 4, 4)); // the transmitter's 1920 x 1080
    EXPECT_EQ("03", Field(writes[0], kVideo0 + 14, 1));
    EXPECT_EQ("063f3900", Field(writes[0], kBlock6 + 8, 4)); // the receiver shows the joined channel

    // The joined address stays: the receiver's subscription is not taken for a stream of its own.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (const std::string& strWrite : Writes(kR, markR))
    {
        EXPECT_EQ("e0010101", Field(strWrite, kVideo0, 4)); // the join's write (or its resends) only
    }
    EXPECT_NE(std::string::npos, Ask("get " + kR + " settings").find("\"address\":\"224.1.1.1\""));

    // Leave: subscription 0 zeroed.
    markR = Mark(kR);
    std::string strLeft = Complete(Ask("leave " + kR));
    EXPECT_NE(std::string::npos, strLeft.find("\"error\":[]")) << strLeft;
    writes = Writes(kR, markR);
    ASSERT_GE(writes.size(), 1u);
    EXPECT_EQ(std::string(32, '0'), Field(writes[0], kVideo0, 16));
    EXPECT_EQ("3f3f3900", Field(writes[0], kBlock6 + 8, 4)); // "C 0 0": no channel
}

TEST_F(QuillonStreams, RefusalsAndAddressTexts)
{
    StartDevice("41", kT, "nt-tx", "stream_state = 0\n");
    StartDevice("42", kR, "nt-rx");
    Connect();

    auto Illegal = [](const std::string& i_strMessage)
    {
        return "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"ILLEGAL_"
               "ARGUMENT\",\"message\":\"" +
               i_strMessage + "\"}}";
    };
    EXPECT_EQ(Illegal("Multicast IP address 224.1.1.253 is reserved"),
              Ask("start " + kT + ":HDMI:0 224.1.1.253"));
    EXPECT_EQ(Illegal("Invalid IP address argument, must be between 224.1.1.1 and 224.1.3.255"),
              Ask("start " + kT + ":HDMI:0 239.1.1.1"));
    // The NT transmitter has no usable scaler.
    EXPECT_EQ(
        Success("{\"devices\":[],\"error\":[{\"device_id\":\"" + kT +
                "\",\"reason\":\"DEVICE_TYPE\",\"message\":\"Operation cannot be performed on this device "
                "type\"}]}"),
        Ask("set " + kT + " scaler size 1280 720"));
    // Subscription 1 on a receiver with one HDMI subscription.
    EXPECT_EQ(
        Success("{\"devices\":[],\"error\":[{\"device_id\":\"" + kR +
                "\",\"reason\":\"DEVICE_TYPE\",\"message\":\"Operation cannot be performed on this device "
                "type\"}]}"),
        Ask("join " + kT + ":HDMI:0 " + kR + ":HDMI:1"));
    // A video leave on a transmitter is refused, a full leave is taken.
    EXPECT_EQ(
        Success("{\"devices\":[],\"error\":[{\"device_id\":\"" + kT +
                "\",\"reason\":\"DEVICE_TYPE\",\"message\":\"Operation cannot be performed on this device "
                "type\"}]}"),
        Ask("leave " + kT + ":HDMI"));
    std::string strLeaveT = Complete(Ask("leave " + kT));
    EXPECT_NE(std::string::npos, strLeaveT.find("\"error\":[]")) << strLeaveT;

    // Without split HDMI audio the start also gives HDMI_AUDIO 0 the next address.
    std::string strStart = Complete(Ask("start " + kT + ":HDMI:0"));
    EXPECT_NE(std::string::npos, strStart.find("\"error\":[]")) << strStart;
    std::string strList = Ask("list multicast");
    EXPECT_NE(std::string::npos,
              strList.find("{\"address\":\"224.1.1.2\",\"state\":\"STREAMING\",\"device_id\":\"" + kT +
                           "\",\"stream_type\":\"HDMI_AUDIO\",\"stream_index\":0}"))
        << strList;

    // A silent transmitter: the receiver's join fails with the source's disconnection.
    ASSERT_EQ("ok", Control(kT, "silence 30000"));
    ASSERT_TRUE(WaitFor(
        [&] { return Ask("get " + kT + " settings").find("DEVICE_DISCONNECTED") != std::string::npos; },
        Ms(15000)));
    std::string strJoin = Complete(Ask("join " + kT + ":HDMI:0 " + kR + ":HDMI:0"));
    EXPECT_NE(std::string::npos,
              strJoin.find("\"reason\":\"DEVICE_DISCONNECTED\",\"message\":\"Source device is "
                           "disconnected\""))
        << strJoin;
}

namespace
{
// The datagrams of a type (with their array selector at bytes 14-17 for arrays) since the mark.
std::vector<std::pair<int, std::string>> Datagrams(const std::string& i_strRecord, size_t i_nMark)
{
    std::vector<std::pair<int, std::string>> out;
    for (const quillonlab::Recorded& r : quillonlab::RecordedSince(i_strRecord, i_nMark))
    {
        out.push_back({r.nType, r.strHex});
    }
    return out;
}
} // namespace

TEST_F(QuillonStreams, MultiviewWriteThenArraysInOrder)
{
    const std::string kTol = "0a0b0c0d0e0f";
    StartDevice("43", kTol, "tol-rx");
    Connect();
    ASSERT_EQ(Success("null"), Ask("require multiview 1.1.0"));
    EXPECT_EQ(
        "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"RESOURCE_NOT_"
        "FOUND\",\"message\":\"No multiview layout named 'nolayout'\"}}",
        Ask("set " + kTol + " multiview nolayout"));

    size_t mark = ReadFile(Record(kTol)).size();
    std::string strDone = Complete(Ask("set " + kTol + " video multiview fps 60"));
    EXPECT_NE(std::string::npos, strDone.find("\"error\":[]")) << strDone;
    // One write settings, then the eight arrays each after the previous reply.
    std::vector<std::pair<int, std::string>> got = Datagrams(Record(kTol), mark);
    std::vector<std::string> sequence;
    for (const auto& d : got)
    {
        if (d.first == 19)
        {
            sequence.push_back("write");
        }
        else if (d.first == 29 && d.second.size() >= 36)
        {
            // Selector (bytes 14-17) and the data length.
            sequence.push_back(std::to_string(std::stoul(d.second.substr(28, 2), nullptr, 16)) + ":" +
                               std::to_string(d.second.size() / 2 - 26));
        }
    }
    std::vector<std::string> expected = {"write", "1:64",  "2:64",  "5:1024", "6:1024",
                                         "3:128", "4:128", "7:256", "8:256"};
    EXPECT_EQ(expected, sequence) << m_server->Output().substr(0, 4000);
    EXPECT_NE(std::string::npos, strDone.find("\"display_mode\":\"MULTIVIEW\"")) << strDone;
}

TEST_F(QuillonStreams, ThumbnailFrameRateAndStop)
{
    StartDevice("41", kT, "tol-tx");
    Connect("split_hdmi_audio");
    size_t mark = Mark(kT);
    std::string strDone = Complete(Ask("set " + kT + " thumbnail fps 60 ssrc 1"));
    EXPECT_NE(std::string::npos, strDone.find("\"error\":[]")) << strDone;
    std::vector<std::string> writes = Writes(kT, mark);
    ASSERT_GE(writes.size(), 1u);
    // Block 25 follows blocks 6, 2, 9, 18 of the profile: 296 + 24 + 28 + 20 + 22 + 4.
    EXPECT_EQ("7017", Field(writes[0], 296 + 24 + 28 + 20 + 22 + 4 + 8, 2));
    // A thumbnail to a unicast address is taken.
    strDone = Complete(Ask("start " + kT + ":THUMBNAIL:0 192.168.7.9"));
    EXPECT_NE(std::string::npos, strDone.find("\"error\":[]")) << strDone;
    EXPECT_EQ(
        "{\"status\":\"ERROR\",\"request_id\":null,\"result\":null,\"error\":{\"reason\":\"ILLEGAL_"
        "ARGUMENT\","
        "\"message\":\"If a multicast IP address is specified, it must be in the configured range 224.1.1.1 "
        "to 224.1.3.255\"}}",
        Ask("start " + kT + ":THUMBNAIL:0 225.1.1.9"));
}

TEST_F(QuillonStreams, JoinResentUntilConfirmedAndAddressInUse)
{
    const std::string kT2 = "0a1b2c3d4e60";
    StartDevice("41", kT, "nt-tx", "stream_state = 0\n");
    StartDevice("42", kR, "nt-rx");
    StartDevice("44", kT2, "nt-tx", "stream_state = 0\n");
    Connect();
    std::string strStart = Complete(Ask("start " + kT + ":HDMI:0"));
    EXPECT_NE(std::string::npos, strStart.find("\"error\":[]")) << strStart;
    // Another transmitter cannot take the address.
    EXPECT_EQ(Success("{\"devices\":[],\"error\":[{\"device_id\":\"" + kT2 +
                      "\",\"reason\":\"INVALID_STATE\",\"message\":\"Multicast IP address is in use\"}]}"),
              Complete(Ask("start " + kT2 + ":HDMI:0 224.1.1.1")))
        << m_server->Output().substr(0, 2000);

    // The receiver ignores the write for a while: it is resent every 400 ms.
    ASSERT_EQ("ok", Control(kR, "ignore 19"));
    size_t markR = Mark(kR);
    std::string strJoin = Ask("join " + kT + ":HDMI:0 " + kR + ":HDMI:0");
    ASSERT_NE(std::string::npos, strJoin.find("\"PROCESSING\"")) << strJoin;
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    ASSERT_EQ("ok", Control(kR, "unignore 19"));
    std::string strJoined = Complete(strJoin);
    EXPECT_NE(std::string::npos, strJoined.find("\"error\":[]")) << strJoined;
    std::vector<std::string> writes = Writes(kR, markR);
    EXPECT_GE(writes.size(), 3u);
    for (const std::string& strWrite : writes)
    {
        EXPECT_EQ("e0010101", Field(strWrite, kVideo0, 4));
    }
    // Without split HDMI audio the receiver's HDMI audio follows the transmitter's (224.1.1.2).
    EXPECT_NE(std::string::npos, strJoined.find("\"address\":\"224.1.1.2\"")) << strJoined;
}

TEST_F(QuillonStreams, SubscriptionOneAndLayoutsByReceiverKind)
{
    const std::string kTol = "0a0b0c0d0e0f";
    StartDevice("41", kT, "nt-tx", "stream_state = 0\n");
    StartDevice("43", kTol, "tol-rx");
    // An NT receiver with a frame buffer: MULTIVIEW display mode without the multiview arrays.
    StartDevice("42", kR, "nt-rx", "hardware = 0 39 96 97 98 101 102\n");
    Connect();
    ASSERT_EQ(Success("null"), Ask("require multiview 1.1.0"));
    std::string strStart = Complete(Ask("start " + kT + ":HDMI:0"));
    EXPECT_NE(std::string::npos, strStart.find("\"error\":[]")) << strStart;
    EXPECT_EQ(
        Success("{\"devices\":[],\"error\":[{\"device_id\":\"" + kTol +
                "\",\"reason\":\"INVALID_STATE\",\"message\":\"Only HDMI subscription index 0 can be joined "
                "in display modes other than MULTIVIEW\"}]}"),
        Complete(Ask("join " + kT + ":HDMI:0 " + kTol + ":HDMI:1")));

    // 3840 x 2160 at 60 frames per second is beyond this receiver's pixel clock.
    EXPECT_EQ(Success("{\"devices\":[],\"error\":[{\"device_id\":\"" + kR +
                      "\",\"reason\":\"DEVICE_TYPE\",\"message\":\"Video format is not supported on this "
                      "device\"}]}"),
              Complete(Ask("set " + kR + " video multiview fps 60")));
    // The built-in layout is taken without arrays; a layout of the client's is refused.
    size_t mark = Mark(kR);
    std::string strDone = Complete(Ask("set " + kR + " video multiview fps 30"));
    EXPECT_NE(std::string::npos, strDone.find("\"error\":[]")) << strDone;
    for (const auto& d : Datagrams(Record(kR), mark))
    {
        EXPECT_NE(29, d.first);
    }
    ASSERT_EQ(Success("null"), Ask("layout wall4 create size 3840 2160"));
    std::string strRefused = Complete(Ask("set " + kR + " multiview wall4 fps 30"));
    EXPECT_NE(std::string::npos, strRefused.find("\"device_id\":\"" + kR + "\",\"reason\":\"DEVICE_TYPE\""))
        << strRefused;
}

TEST_F(QuillonStreams, FrameBufferPropertiesAndVideoSource)
{
    const std::string kTol = "0a0b0c0d0e0f";
    StartDevice("43", kTol, "tol-rx", "display_mode = 1\n");
    StartDevice("41", kT, "tol-tx", "stream_state = 0\n");
    Connect();
    // The output width through the frame buffer property (FASTSWITCH): the output description gets it.
    size_t mark = ReadFile(Record(kTol)).size();
    std::string strDone =
        Complete(Ask("set " + kTol + " property nodes[FRAME_BUFFER:0].configuration.width 1280"));
    EXPECT_NE(std::string::npos, strDone.find("\"error\":[]")) << strDone;
    std::vector<std::string> writes = Writes(kTol, mark);
    ASSERT_GE(writes.size(), 1u);
    EXPECT_EQ("0005", Field(writes[0], 262 + 2, 2)); // 1280
    // The frame rate property on a transmitter is refused; its video source is written.
    EXPECT_NE(
        std::string::npos,
        Complete(Ask("set " + kT + " property nodes[FRAME_BUFFER:0].configuration.frames_per_second 30"))
            .find("\"reason\":\"DEVICE_TYPE\""));
    mark = Mark(kT);
    strDone = Complete(Ask("set " + kT + " property streams[HDMI:0].configuration.source.value 1"));
    EXPECT_NE(std::string::npos, strDone.find("\"error\":[]")) << strDone;
    writes = Writes(kT, mark);
    ASSERT_GE(writes.size(), 1u);
    EXPECT_EQ("11", Field(writes[0], kVideo0 + 15, 1)); // source stable, source selector 1
}
