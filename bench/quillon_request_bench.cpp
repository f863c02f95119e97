// Request engine of the Quillon Control Server, in process: the 20-ms watchdog tick over 256 devices
// that each run a device request between two sends, beside the same walk over the device list without
// requests; and one "get temperature" from submission to completion, its answer datagram fed through
// the receive handler with a captured send, beside creating and releasing the same packet objects.
// Baseline and subject run alternately in short chunks; the median ratio and the load average are reported.
#include "chipdevice.h"
#include "config.h"
#include "device.h"
#include "device_json.h"
#include "event.h"
#include "info_request.h"
#include "log.h"
#include "request.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
const int kRounds = 31;

double ChunkNs(int i_nChunk, const std::function<void()>& i_fn)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < i_nChunk; i++)
    {
        i_fn();
    }
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / i_nChunk;
}

// Alternates the two in chunks (the tidy step runs between chunks, untimed); prints the medians.
void Compare(const char* i_pszName, int i_nChunk, const std::function<void()>& i_baseline,
             const std::function<void()>& i_subject, const std::function<void()>& i_tidy)
{
    std::vector<double> base, subj, ratio;
    for (int r = 0; r < kRounds; r++)
    {
        double b = ChunkNs(i_nChunk, i_baseline);
        double s = ChunkNs(i_nChunk, i_subject);
        i_tidy();
        base.push_back(b);
        subj.push_back(s);
        ratio.push_back(s / b);
    }
    auto median = [](std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    printf("%-48s baseline %9.1f ns  subject %9.1f ns  median ratio %6.2f  load %.2f\n", i_pszName,
           median(base), median(subj), median(ratio), load[0]);
}

std::vector<packet*> g_sent;
int CaptureSend(Device*, packet* p)
{
    g_sent.push_back(packet_ref(p));
    return 0;
}
void DropSent()
{
    for (packet* p : g_sent)
    {
        packet_unref(p);
    }
    g_sent.clear();
}

void Feed(const chipdevice::Bytes& i_bytes, uint32_t i_from)
{
    packet* p = packet_create(i_bytes.data(), (int32_t)i_bytes.size());
    p->source_address = i_from;
    p->local_port = 6969;
    qlnt_rx_handler(NULL, p);
    packet_unref(p);
}
} // namespace

int main()
{
    config_stdout_log_level = LOG_LEVEL_NONE;
    config_stderr_log_level = LOG_LEVEL_NONE;
    config_logfile_log_level = LOG_LEVEL_NONE;
    config_device_address = 0;
    device_send_hook = CaptureSend;
    device_list_create("Device_List");
    chipdevice::Profile profile;
    std::string error;
    if (!profile.Load(std::string(CHIPDEVICE_PROFILES_DIR) + "/nt-tx.txt", &error))
    {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // 256 devices, each running its new-device request, which nobody answers.
    for (int i = 0; i < 256; i++)
    {
        uint8_t id[6] = {0x02, 0, 0, 0, 1, (uint8_t)i};
        std::string addr = "127.0.1." + std::to_string(i);
        chipdevice::ChipDevice sim(profile, id, addr);
        in_addr from{};
        inet_pton(AF_INET, addr.c_str(), &from);
        Feed(sim.HelloPacket(), from.s_addr);
    }
    DropSent();
    Compare(
        "watchdog tick, 256 devices with requests", 200,
        []
        {
            int running = 0;
            for (List_Node* node = List_first(Device_List); node != NULL; node = node->next)
            {
                Device* device = (Device*)node->data;
                rs232_pacing_tick(device);
                running += device->running != NULL;
            }
            benchmark::DoNotOptimize(running);
        },
        [] { request_watchdog_tick(); }, [] { DropSent(); });
    for (List_Node* node = List_first(Device_List); node != NULL; node = node->next)
    {
        device_requests_fail((Device*)node->data, DEVICE_ERROR_DISCONNECTED);
    }
    request_release_completed();
    event_queue_reset();
    DropSent();

    // One device that knows everything; "get temperature" reads the temperature afresh.
    uint8_t id[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    chipdevice::ChipDevice sim(profile, id, "127.0.2.1");
    in_addr from{};
    inet_pton(AF_INET, "127.0.2.1", &from);
    Feed(sim.HelloPacket(), from.s_addr);
    for (int i = 0; i < 20 && !g_sent.empty(); i++)
    {
        chipdevice::Datagram ask;
        ask.strPeer = "127.0.0.1";
        ask.data.assign(g_sent[0]->data, g_sent[0]->data + g_sent[0]->length);
        DropSent();
        for (const chipdevice::Datagram& answer : sim.Handle(ask))
        {
            Feed(answer.data, from.s_addr);
        }
    }
    request_release_completed();
    Device* device = device_find_by_id(id, 0);
    device_target one = {DEVICE_ONE, device};
    chipdevice::Datagram read;
    read.strPeer = "127.0.0.1";
    read.data = chipdevice::Header(5);
    read.data.resize(22, 0);
    chipdevice::PutLe32(&read.data[10], 1);
    chipdevice::PutLe32(&read.data[14], 0x80008114u);
    chipdevice::PutLe32(&read.data[18], 0x80008117u);
    chipdevice::Bytes answer = sim.Handle(read)[0].data;
    Compare(
        "get temperature, submission to completion", 500,
        [&]
        {
            packet* q = packet_create(read.data.data(), (int32_t)read.data.size());
            packet* a = packet_create(answer.data(), (int32_t)answer.size());
            benchmark::DoNotOptimize(q->data);
            benchmark::DoNotOptimize(a->data);
            packet_unref(q);
            packet_unref(a);
        },
        [&]
        {
            json_unref(get_device_info(NULL, &one, INFO_TEMPERATURE, DEVICE_SUBSET_TEMPERATURE));
            DropSent();
            Feed(answer, from.s_addr);
            request_release_completed();
        },
        [] { event_queue_reset(); });
    if (device->running != NULL)
    {
        fprintf(stderr, "the temperature read did not complete\n");
        return 1;
    }
    return 0;
}
