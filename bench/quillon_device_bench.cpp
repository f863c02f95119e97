// Device side of the Quillon Control Server, in process: parsing an unchanged 700-byte version 8
// receiver settings payload (a device re-sending its settings) beside a plain memcmp of the same bytes,
// and that datagram through the receive handler beside a bare packet copy. Baseline and subject run
// alternately in short chunks; the median ratio of the chunk times and the load average are reported.
#include "config.h"
#include "device.h"
#include "log.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
const int kChunk = 2000;
const int kRounds = 41;
const uint8_t kId[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

std::vector<uint8_t> SettingsDatagram()
{
    std::vector<uint8_t> d(10 + 296, 0);
    d[0] = 7;
    d[8] = 20;
    d[10] = 8;
    memcpy(&d[12], kId, 6);
    memcpy(&d[10 + 32], "RQ66", 4);
    auto block = [&](int type, int count, int size)
    {
        d.push_back((uint8_t)type);
        d.push_back((uint8_t)count);
        d.push_back((uint8_t)size);
        d.push_back((uint8_t)(size >> 8));
        for (int i = 0; i < count * size; i++)
        {
            d.push_back((uint8_t)(i * 7));
        }
    };
    block(6, 1, 20);
    block(2, 1, 48);
    block(9, 1, 16);
    block(3, 1, 16);
    block(1, 12, 16);
    block(19, 4, 8);
    d.resize(10 + 700, 0); // zero padding ends the block list
    return d;
}

double ChunkNs(const std::function<void()>& i_fn)
{
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kChunk; i++)
    {
        i_fn();
    }
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / kChunk;
}

// Alternates the two in chunks; prints the medians per call and of the ratio.
void Compare(const char* i_pszName, const std::function<void()>& i_baseline,
             const std::function<void()>& i_subject)
{
    std::vector<double> base, subj, ratio;
    for (int r = 0; r < kRounds; r++)
    {
        double b = ChunkNs(i_baseline);
        double s = ChunkNs(i_subject);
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
    printf("%-40s baseline %8.1f ns  subject %8.1f ns  median ratio %6.2f  load %.2f\n", i_pszName,
           median(base), median(subj), median(ratio), load[0]);
}
} // namespace

int main()
{
    config_stdout_log_level = LOG_LEVEL_NONE;
    config_stderr_log_level = LOG_LEVEL_NONE;
    config_logfile_log_level = LOG_LEVEL_NONE;
    std::vector<uint8_t> datagram = SettingsDatagram();
    std::vector<uint8_t> copy = datagram;

    // Parse: two packets with the same bytes, parsed in turn, so every parse compares with the last.
    settings_view view;
    memset(&view, 0, sizeof view);
    packet* a = packet_create(datagram.data(), (int32_t)datagram.size());
    packet* b = packet_create(datagram.data(), (int32_t)datagram.size());
    settings_view_parse(&view, a, 0);
    int turn = 0;
    Compare(
        "settings parse, unchanged 700 bytes",
        [&] { benchmark::DoNotOptimize(memcmp(datagram.data() + 10, copy.data() + 10, 700)); },
        [&]
        {
            settings_view_parse(&view, (turn++ & 1) ? a : b, 0);
            benchmark::DoNotOptimize(view.flags);
        });
    settings_view_dispose(&view);
    packet_unref(a);
    packet_unref(b);

    // Receive handler: a known active receiver re-sending its settings.
    device_list_create("Device_List");
    in_addr from{};
    inet_pton(AF_INET, "127.0.0.5", &from);
    uint8_t hello[26] = {7, 0, 3, 5, 2, 0, 0, 0, 1, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02};
    packet* h = packet_create(hello, sizeof hello);
    h->source_address = from.s_addr;
    qlnt_rx_handler(NULL, h);
    packet_unref(h);
    Compare(
        "receive handler, settings datagram",
        [&]
        {
            packet* p = packet_create(datagram.data(), (int32_t)datagram.size());
            p->source_address = from.s_addr;
            benchmark::DoNotOptimize(p->data);
            packet_unref(p);
        },
        [&]
        {
            packet* p = packet_create(datagram.data(), (int32_t)datagram.size());
            p->source_address = from.s_addr;
            qlnt_rx_handler(NULL, p);
            packet_unref(p);
        });
    device_list_destroy();
    return 0;
}
