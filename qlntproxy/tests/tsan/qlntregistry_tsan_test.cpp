// Registry lookups, list texts and action sets from three threads beside UpdateUSBInfo from a fourth,
// and descriptions parsed beside notifications and USB updates; also under the thread sanitizer.
#include "kxlog.h"
#include "qlntdevice.h"
#include "qlntregistry.h"

#include <json/json.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

// Twenty devices, alternately TQ79 and RQ66, each get a USB extender MAC whose last two digits are
// the device's. Three threads look them up by name and change listed flags, while a fourth keeps
// calling UpdateUSBInfo.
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
        // szId + 10 points at the id's last two digits, giving MACs aa0000000000 to aa0000000019.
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
                    // Indices run 0 to 24, though only 20 devices exist. The count checked at the
                    // end needs every existing id to be found under the TQ79- prefix, the RQ66
                    // ones included.
                    snprintf(szName, sizeof(szName), "TQ79-2000000000%02d", (n + t) % 25);
                    CQlntDevice* pDevice = FindQlntDeviceByName(szName);
                    if (pDevice != nullptr)
                    {
                        // Changes to a found device are made under the registry lock; the lookup
                        // itself takes none here.
                        CQlntRegistryLock objLock;
                        pDevice->SetListed(n % 3 != 0);
                        ++nFound;
                    }
                    // When n is a multiple of 50, (n + t) % 25 equals t. So pDevice is then one of
                    // the first three devices and never null.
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
                // The loop cycles through 22 MACs, two of which belong to no device.
                snprintf(szMac, sizeof(szMac), "aa00000000%02d", n % 22);
                UpdateUSBInfo(szMac);
            }
        });
    for (std::thread& th : vecThreads)
        th.join();
    bStop = true;
    thUsb.join();
    // Each thread makes 2000 lookups, 80 over each of the 25 indices. Only 20 indices exist, so
    // the total found is 3 * 80 * 20 = 4800.
    EXPECT_EQ(nFound.load(), 3 * 2000 * 20 / 25);
}

// Ten devices are described over and over under the registry lock. Meanwhile one thread reads
// their JSON and texts and another keeps calling UpdateUSBInfo with their MACs. The factory counts
// the USB tasks asked for and returns none.
TEST(QlntRegistryTsan, DescriptionsBesideNotificationsAndUsbUpdates)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    std::atomic<int> nMade(0);
    SetQlntUsbTaskFactory(
        [&](const std::string&)
        {
            ++nMade;
            return static_cast<CIcronUSBDevice*>(nullptr);
        });
    // Device ids end in 00 to 09. Even ones are transmitters and odd ones receivers, every fifth
    // round is inactive, the width alternates between 1280 and 1920, and the local chip's MAC ends
    // in the device's digits.
    auto describe = [](int i_nDevice, int i_nRound)
    {
        char szDesc[1024];
        snprintf(
            szDesc, sizeof(szDesc),
            R"({"device_id":"2100000000%02d","identity":{"vendor_id":0,"product_id":0,"is_transmitter":%s,)"
            R"("is_receiver":%s},"status":{"active":%s,"temperature":%d},"nodes":[{"type":"HDMI_DECODER",)"
            R"("status":{"video":{"width":%d,"height":1080,"frames_per_second":60}}},)"
            R"({"type":"USB_ICRON_CHIP_LOCAL","status":{"chip_present":true,"mac_address":"bb00000000%02d"}}]})",
            i_nDevice, i_nDevice % 2 ? "false" : "true", i_nDevice % 2 ? "true" : "false",
            i_nRound % 5 ? "true" : "false", i_nRound % 90, 1280 + 640 * (i_nRound % 2), i_nDevice);
        Json::Value json;
        Json::Reader().parse(szDesc, json);
        return json;
    };
    std::atomic<bool> bStop(false);
    std::thread thDescriptions(
        [&]
        {
            for (int n = 0; n < 400; ++n)
            {
                Json::Value json = describe(n % 10, n);
                CQlntRegistryLock objLock;
                CQlntDevice* pDevice = AddQlntDevice(json["device_id"].asString());
                pDevice->SetVideoSource("210000000000");
                // SetVideoSource and ParseDevice run under the same lock as AddQlntDevice.
                pDevice->ParseDevice(json);
            }
            bStop = true;
        });
    std::thread thNotify(
        [&]
        {
            std::string strJson;
            while (!bStop.load())
            {
                GetQlntDevicesJson("devices TQ79-210000000000 RQ66-210000000001", strJson);
                GetQlntDevicesStatusJson("devices TQ79-210000000000", strJson);
                GetQlntDeviceListText();
                QlntDevicesToJsonText();
            }
        });
    std::thread thUsb(
        [&]
        {
            char szMac[16];
            for (int n = 0; !bStop.load(); ++n)
            {
                snprintf(szMac, sizeof(szMac), "bb00000000%02d", n % 10);
                UpdateUSBInfo(szMac);
            }
        });
    thDescriptions.join();
    thNotify.join();
    thUsb.join();
    // The factory is reset before the checks. At least one USB task must have been asked for, and
    // device 210000000003 must end up described.
    SetQlntUsbTaskFactory(nullptr);
    EXPECT_GT(nMade.load(), 0);
    CQlntRegistryLock objLock;
    EXPECT_FALSE(FindQlntDevice("210000000003")->IsUndescribed());
}
