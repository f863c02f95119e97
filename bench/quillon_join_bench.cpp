// Switching road of the Quillon Control Server. In a lab with simulated chip devices: "join" of two
// streaming transmitters alternately onto one receiver, from the command to its REQUEST_COMPLETE
// notification, beside "get <receiver> temperature" (one device round trip and the same notification).
// In process: the receiver settings edit of a join on a 700-byte version 8 payload beside cloning and
// releasing the same write copy. Baseline and subject alternate in short chunks; the median ratio and
// the load average are reported.
#include "av_requests.h"
#include "benchlab.h"
#include "chipdevice.h"
#include "config.h"
#include "device_info.h"
#include "kxtest.h"
#include "log.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <vector>

using namespace kxtest;

namespace
{
const std::string kDir = "/usr/local/etc/quillon_bench/join";
const std::string kT1 = "0a1b2c3d4e01";
const std::string kT2 = "0a1b2c3d4e02";
const std::string kR = "001122334455";
const int kRounds = 21;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Sorting a copy leaves the caller's vector unchanged; with an odd count such as kRounds = 21
    // the index 21 / 2 = 10 is the exact middle, with an even count it takes the upper of the two
    // middle values, and an empty vector gives 0.
    return v.empty() ? 0 : v[v.size() / 2];
}

// Alternates baseline and subject chunks; each returns its mean time per operation in ns (negative on
// failure). Prints the medians, their ratio and the load average.
bool Compare(const char* i_pszName, const std::function<double()>& i_baseline,
             const std::function<double()>& i_subject)
{
    std::vector<double> base, subj, ratio;
    for (int r = 0; r < kRounds; r++)
    {
        double b = i_baseline();
        double s = i_subject();
        // A chunk reports failure as a negative time, so any failed operation stops the whole
        // comparison instead of entering the medians.
        if (b <= 0 || s <= 0)
        {
            fprintf(stderr, "%s: a chunk failed\n", i_pszName);
            return false;
        }
        base.push_back(b);
        subj.push_back(s);
        // The ratio is taken per round, so its median (of subject over baseline in the same round)
        // differs from the ratio of the two medians and tolerates drift between rounds.
        ratio.push_back(s / b);
    }
    // Zeroed first so that a failed getloadavg prints a load of 0; only the one-minute value is
    // shown.
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    printf("%-52s baseline %11.1f us  subject %11.1f us  median ratio %6.3f  load %.2f\n", i_pszName,
           Median(base) / 1000, Median(subj) / 1000, Median(ratio), load[0]);
    return true;
}

template <typename F> double ChunkNs(int i_nCount, F i_fn)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < i_nCount; i++)
    {
        // The first failing operation ends the chunk with -1, which Compare treats as a failed
        // chunk.
        if (!i_fn())
        {
            return -1;
        }
    }
    auto t1 = std::chrono::steady_clock::now();
    // The mean per operation: for example 10 operations taking 5,000,000 ns in all give 500,000
    // ns.
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / i_nCount;
}

class Client
{
  public:
    bool Connect()
    {
        if (!m_tcp.Connect("127.0.0.1", 6970, Ms(2000)))
        {
            return false;
        }
        int one = 1;
        // Disabling Nagle's algorithm keeps each short command line from waiting for more data,
        // which would distort the measured round trips.
        setsockopt(m_tcp.Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return Ask("require quillon_api 2.18.0").find("SUCCESS") != std::string::npos;
    }
    std::string Line()
    {
        std::string strLine;
        // An empty string doubles as the failure value for a read that times out after 10 s or
        // fails.
        return m_tcp.ReadUntil("\r\n", &strLine, Ms(10000)) ? strLine : "";
    }
    std::string Ask(const std::string& i_strLine) { return m_tcp.Send(i_strLine + "\r\n") ? Line() : ""; }
    // Sends the command and reads until the REQUEST_COMPLETE notification of its request.
    bool UntilComplete(const std::string& i_strLine)
    {
        std::string strAnswer = Ask(i_strLine);
        // The opening quote, the name, the closing quote and the colon make the 13 characters
        // skipped before the number is parsed.
        size_t at = strAnswer.find("\"request_id\":");
        if (strAnswer.find("\"PROCESSING\"") == std::string::npos || at == std::string::npos)
        {
            fprintf(stderr, "%s: %s\n", i_strLine.c_str(), strAnswer.c_str());
            return false;
        }
        // The closing brace must directly follow the number, so with an answer carrying
        // "request_id":7 a completion for request 71 does not match "request_id":7}.
        std::string strId = "\"request_id\":" + std::to_string(atoi(strAnswer.c_str() + at + 13)) + "}";
        for (;;)
        {
            // Notifications of other requests arriving in between are read and skipped; only an
            // empty line (timeout or closed connection) ends the wait with failure.
            std::string strLine = Line();
            if (strLine.empty())
            {
                return false;
            }
            if (strLine.find("REQUEST_COMPLETE") != std::string::npos &&
                strLine.find(strId) != std::string::npos)
            {
                return true;
            }
        }
    }

  private:
    Tcp m_tcp;
};

std::unique_ptr<Process> g_server;
std::vector<std::unique_ptr<Process>> g_devices;

bool StartDevice(const std::string& i_strSuffix, const std::string& i_strId, const std::string& i_strProfile,
                 const std::string& i_strExtra)
{
    std::string strAddr = SubnetPrefix() + i_strSuffix;
    std::string strProfile = kDir + "/" + i_strId + ".txt";
    // The device profile is the shared profile text with the caller's extra lines appended after a
    // newline, written per device id under kDir.
    WriteFile(strProfile, ReadFile(SourceDir() + "/platform/chipdevice/profiles/" + i_strProfile + ".txt") +
                              "\n" + i_strExtra);
    // The address must exist before the device process is started on it.
    if (!DeviceSide::AddAddress(strAddr))
    {
        return false;
    }
    auto device = DeviceSide::Start({ProgramPath("chipdevice"), "--addr", strAddr, "--server", ProgramAddr(),
                                     "--id", i_strId, "--profile", strProfile});
    if (device == nullptr)
    {
        return false;
    }
    // Kept in g_devices so the device process stays alive until main clears the vector.
    g_devices.push_back(std::move(device));
    return true;
}

bool LabJoin()
{
    WriteFile(kDir + "/quillon.conf", "client_address = 127.0.0.1\ndevice_address = " + ProgramAddr() +
                                          "\nstdout_log_level = none\nstderr_log_level = none\n"
                                          "logfile_log_level = none\n");
    g_server = Start({QUILLONSERVER_BIN}, {}, kDir);
    Tcp probe;
    // Connecting with retries for up to 5 s confirms the server is listening before any device is
    // started.
    if (g_server == nullptr || !probe.ConnectRetry("127.0.0.1", 6970, Ms(5000)))
    {
        return false;
    }
    if (!StartDevice("41", kT1, "nt-tx", "stream_state = 0\n") ||
        !StartDevice("42", kT2, "nt-tx", "stream_state = 0\n") || !StartDevice("43", kR, "nt-rx", ""))
    {
        return false;
    }
    Client client;
    if (!client.Connect())
    {
        return false;
    }
    for (const std::string& id : {kT1, kT2, kR})
    {
        // Each device counts as ready only once its settings answer holds a non-empty devices
        // array, waited for up to 15 s per device.
        if (!WaitFor(
                [&]
                { return client.Ask("get " + id + " settings").find("\"devices\":[{") != std::string::npos; },
                Ms(15000)))
        {
            fprintf(stderr, "device %s not described\n", id.c_str());
            return false;
        }
    }
    // Async mode makes each command answer PROCESSING with a request id, which UntilComplete
    // relies on; both transmitters are started so that a join has a stream to switch to.
    if (client.Ask("mode async on").find("SUCCESS") == std::string::npos ||
        !client.UntilComplete("start " + kT1 + ":HDMI:0") ||
        !client.UntilComplete("start " + kT2 + ":HDMI:0"))
    {
        return false;
    }
    const int kChunk = 10;
    int turn = 0;
    return Compare(
        "join to REQUEST_COMPLETE vs get temperature",
        [&] { return ChunkNs(kChunk, [&] { return client.UntilComplete("get " + kR + " temperature"); }); },
        [&]
        {
            return ChunkNs(kChunk,
                           [&] {
                               // turn counts across chunks: 0 picks kT1, 1 picks kT2, and so on,
                               // so consecutive joins always change the receiver's source; with
                               // kChunk = 10 every chunk starts on kT1.
                               return client.UntilComplete("join " + (turn++ % 2 ? kT2 : kT1) + ":HDMI:0 " +
                                                           kR + ":HDMI:0");
                           });
        });
}

bool InProcessEdit()
{
    config_stdout_log_level = LOG_LEVEL_NONE;
    config_stderr_log_level = LOG_LEVEL_NONE;
    chipdevice::Profile profile;
    std::string error;
    // The NT receiver's payload grown to 700 bytes by a block the edit does not touch.
    std::string padding = "block = 0d014801" + std::string(2 * 328, '0') + "\n";
    // The padding text is loaded after the base profile, adding its block to the receiver's
    // payload.
    if (!profile.Load(SourceDir() + "/platform/chipdevice/profiles/nt-rx.txt", &error) ||
        !profile.LoadText(padding, &error))
    {
        fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    uint8_t id[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    // The id bytes are the same as kR.
    chipdevice::ChipDevice sim(profile, id, "10.77.0.43");
    chipdevice::Bytes hello = sim.HelloPacket();
    device_info info{};
    device_info_init(&info, hello.data(), hello.data() + 10);
    for (const chipdevice::Bytes& bytes : {hello, sim.AboutPacket(), sim.SettingsPacket(20)})
    {
        packet* p = packet_create(bytes.data(), (int32_t)bytes.size());
        p->source_address = inet_addr("10.77.0.43");
        p->local_port = 6969;
        // Hello, about and settings are fed in that order, each with the device's address and port
        // 6969, filling info.settings; each packet is released after its update.
        device_info_update_from_packet(&info, p, 0);
        packet_unref(p);
    }
    // The comparison is only meaningful on the intended payload size, so any other length stops
    // the run.
    if (info.settings.length != 700)
    {
        fprintf(stderr, "payload of %d bytes\n", info.settings.length);
        return false;
    }
    join_args args{};
    args.operations = JOIN_VIDEO;
    args.video_index = 0;
    args.audio_type = args.audio_index = -1;
    uint32_t address = inet_addr("224.1.1.1");
    // inet_addr already returns the address in network byte order, so its four bytes are copied as
    // they are.
    memcpy(args.source_video_stream, &address, 4);
    args.source_video_stream[4] = 0x80;
    args.source_video_stream[5] = 0x07;
    args.source_video_stream[14] = 3;
    video_mode_args mode{};
    // In process each operation is far shorter than a lab round trip, hence 2000 per chunk against
    // 10.
    const int kChunk = 2000;
    bool ok = Compare(
        "receiver edit (700-byte v8) vs clone and release",
        [&]
        {
            return ChunkNs(kChunk,
                           [&]
                           {
                               settings_view copy{};
                               // Every iteration clones the untouched info.settings, so the edit
                               // starts from the same payload each time and the baseline shares
                               // exactly this clone and release cost.
                               if (!settings_view_clone_for_write(&copy, &info.settings))
                               {
                                   return false;
                               }
                               benchmark::DoNotOptimize(copy.payload);
                               settings_view_release(&copy);
                               return true;
                           });
        },
        [&]
        {
            return ChunkNs(kChunk,
                           [&]
                           {
                               settings_view copy{};
                               if (!settings_view_clone_for_write(&copy, &info.settings))
                               {
                                   return false;
                               }
                               // The subject differs from the baseline only by this call, so the
                               // ratio shows what the edit adds to a clone and release.
                               av_rx_edit(&copy, &info, &args, &mode);
                               benchmark::DoNotOptimize(copy.payload);
                               settings_view_release(&copy);
                               return true;
                           });
        });
    device_info_dispose(&info);
    return ok;
}
} // namespace

int main()
{
    // The lab must be entered before any thread starts.
    if (!EnterLab())
    {
        return 1;
    }
    bool ok = InProcessEdit();
    // LabJoin is evaluated first, so it still runs when InProcessEdit has already failed.
    ok = LabJoin() && ok;
    // Clearing the vectors destroys the device processes, then the server.
    g_devices.clear();
    g_server.reset();
    return ok ? 0 : 1;
}
