// System configuration save benchmark: building the JSON and XML texts (what the delayed writer does on
// its own thread when it writes a save) with 1000 device records and 1 MiB of kept sections, beside the
// bare API round trip of a real castorserver in the same lab, alternating in short chunks; and how long
// a request would wait for the build lock (which the build holds while it copies the state) while the
// texts are built.
#include "OSThread.h"
#include "benchlab.h"
#include "device.h"
#include "deviceproperties.h"
#include "kxtest.h"
#include "systemconfig.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double Median(std::vector<double> i_vecValues)
{
    return benchlab::MedianUs(i_vecValues);
}

// A SystemConfig.json of 1000 devices and about 1 MiB in the sections kept as loaded.
std::string MakeSystemJson()
{
    std::string strText = "{\"devicelist\":[";
    for (int i = 0; i < 1000; ++i)
    {
        char szName[64];
        snprintf(szName, sizeof(szName), "%s-00AABB%06X", i % 2 ? "RQ31" : "TQ31", i);
        strText += std::string(i ? "," : "") + "{\"devName\":\"" + szName + "\",\"aliasName\":\"dev" +
                   std::to_string(i) + "\"}";
    }
    strText += "],\"scenelist\":[";
    std::string strItem = "{\"name\":\"" + std::string(200, 's') + "\",\"cells\":[1,2,3,4,5,6,7,8]}";
    for (size_t nBytes = 0, i = 0; nBytes < 1024 * 1024; nBytes += strItem.size() + 1, ++i)
    {
        strText += std::string(i ? "," : "") + strItem;
    }
    return strText + "]}";
}
} // namespace

int main()
{
    if (!kxtest::EnterLab())
    {
        return 1;
    }
    kxtest::InstallDefaultConfig();
    std::unique_ptr<kxtest::Process> pServer = benchlab::StartListening({CASTORSERVER_BIN}, {}, 37000);
    kxtest::ApiClient objClient;
    if (!pServer || !objClient.Connect())
    {
        fprintf(stderr, "castorserver did not start\n");
        return 1;
    }
    OSThread::Initialize(0x200000);
    LoadDeviceProperties(kxtest::WebRoot() + "device.properties");
    std::string strPath = "/tmp/SystemConfig.json";
    kxtest::WriteFile(strPath, MakeSystemJson());
    CSystemConfig::Init(strPath, "/tmp/SystemConfig.qzo");
    size_t nJson = CSystemConfig::BuildSystemJson().size();
    size_t nXml = CSystemConfig::BuildSystemXml().size();

    // A request's view of the build: takes the build lock every 100 us and notes how long it waited.
    std::atomic<bool> bStop{false};
    std::vector<double> vecWaitUs;
    std::thread objWaiter(
        [&]
        {
            while (!bStop)
            {
                Clock::time_point t0 = Clock::now();
                CSystemConfig::GetBuildMutex()->Lock();
                vecWaitUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
                CSystemConfig::GetBuildMutex()->Unlock();
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });

    std::vector<double> vecSaveMs, vecApiUs, vecRatio;
    for (int s32Chunk = 0; s32Chunk < 20; ++s32Chunk)
    {
        std::vector<double> vecApi, vecSave;
        for (int i = 0; i < 20; ++i)
        {
            Clock::time_point t0 = Clock::now();
            if (objClient.Call("param get k", kxtest::Ms(5000)) != "param info:\r\n\r\n\r\n")
            {
                fprintf(stderr, "no API answer\n");
                return 1;
            }
            vecApi.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        for (int i = 0; i < 3; ++i)
        {
            Clock::time_point t0 = Clock::now();
            benchmark::DoNotOptimize(CSystemConfig::BuildSystemJson().size() +
                                     CSystemConfig::BuildSystemXml().size());
            vecSave.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        double dApi = Median(vecApi), dSave = Median(vecSave);
        vecApiUs.push_back(dApi);
        vecSaveMs.push_back(dSave);
        vecRatio.push_back(dSave * 1000 / dApi);
    }
    bStop = true;
    objWaiter.join();
    double dLongestWait = *std::max_element(vecWaitUs.begin(), vecWaitUs.end());
    double dP99Wait = benchlab::QuantileUs(vecWaitUs, 0.99);
    double adLoad[3] = {0, 0, 0};
    getloadavg(adLoad, 3);
    printf("system configuration save: JSON %zu bytes, XML %zu bytes\n", nJson, nXml);
    printf("  save texts built    median %.2f ms  (max chunk %.2f ms; goal < 50 ms)\n", Median(vecSaveMs),
           *std::max_element(vecSaveMs.begin(), vecSaveMs.end()));
    printf("  bare API round trip median %.1f us\n", Median(vecApiUs));
    printf("  wait for the build lock during the builds: p99 %.1f us, longest %.1f us (%zu takes)\n",
           dP99Wait, dLongestWait, vecWaitUs.size());
    printf("  save / API round trip, median of chunk ratios: %.0f\n", Median(vecRatio));
    printf("  load average %.2f %.2f %.2f\n", adLoad[0], adLoad[1], adLoad[2]);
    return Median(vecSaveMs) < 50 ? 0 : 2;
}
