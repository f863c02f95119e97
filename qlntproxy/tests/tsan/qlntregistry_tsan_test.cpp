// Registry lookups, list texts and action sets from three threads beside UpdateUSBInfo from a fourth,
// also under the thread sanitizer.
#include "kxlog.h"
#include "qlntregistry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

TEST(QlntRegistryThreads, LookupsBesideUpdateUSBInfo)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    char szId[16];
    for (int i = 0; i < 20; ++i)
    {
        snprintf(szId, sizeof(szId), "2000000000%02d", i);
        CQlntDevice* pDevice = AddQlntDevice(szId);
        CQlntRegistryLock objLock;
        pDevice->SetDeviceType(i % 2 ? "RQ66" : "TQ79");
        pDevice->SetUsbExtender(std::string("aa00000000") + (szId + 10), nullptr);
    }
    std::atomic<bool> bStop(false);
    std::atomic<int> nFound(0);
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < 3; ++t)
    {
        vecThreads.emplace_back(
            [&, t]
            {
                char szName[32];
                for (int n = 0; n < 2000; ++n)
                {
                    snprintf(szName, sizeof(szName), "TQ79-2000000000%02d", (n + t) % 25);
                    CQlntDevice* pDevice = FindQlntDeviceByName(szName);
                    if (pDevice != nullptr)
                    {
                        CQlntRegistryLock objLock;
                        pDevice->SetListed(n % 3 != 0);
                        ++nFound;
                    }
                    if (n % 50 == 0)
                    {
                        GetQlntDeviceListText();
                        QlntDevicesToJsonText();
                        ClearQlntListedFlags();
                        QueueQlntVideoStart(pDevice);
                        CountListedQlntPreviewTransmitters();
                    }
                }
            });
    }
    std::thread thUsb(
        [&]
        {
            char szMac[16];
            for (int n = 0; !bStop.load(); ++n)
            {
                snprintf(szMac, sizeof(szMac), "aa00000000%02d", n % 22);
                UpdateUSBInfo(szMac);
            }
        });
    for (std::thread& th : vecThreads)
        th.join();
    bStop = true;
    thUsb.join();
    EXPECT_EQ(nFound.load(), 3 * 2000 * 20 / 25);
}
