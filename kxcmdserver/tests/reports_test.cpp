// What kxcmdserver writes to the report channel: the device-list text and message, and the checks of
// the feedback group's configuration.
#include "feedbacktask.h"
#include "node.h"
#include "sendcastor.h"

#include <gtest/gtest.h>

TEST(DeviceListPush, TextListsTheMapInNameOrder)
{
    {
        // g_mapDevice is shared state read under g_mtxDevice, so it is emptied under the lock
        // before and after the test to keep other tests from seeing these entries.
        OSMutexLocker locker(&g_mtxDevice);
        g_mapDevice.clear();
    }
    // An empty map still gives the prefix and the closing " \n".
    EXPECT_EQ(BuildDeviceListText(), "devicelist is \n");
    {
        OSMutexLocker locker(&g_mtxDevice);
        g_mapDevice["TQ31-0002"] = T_DeviceNode{"TQ31-0002", "lobby", "", 0x0A000005, nullptr};
        g_mapDevice["RQ31-0001"] = T_DeviceNode{"RQ31-0001", "", "", 0x0A000006, nullptr};
        g_mapDevice["TQ527M-0003"] = T_DeviceNode{"TQ527M-0003", "a", "b", 0xC0A80101, nullptr};
    }
    // Entries are written as name@address@second field@third field, joined by spaces in map key
    // order, so RQ31 comes before TQ31, and TQ31 before TQ527M; empty fields leave adjacent '@'
    // signs.
    EXPECT_EQ(BuildDeviceListText(), "devicelist is RQ31-0001@10.0.0.6@@ TQ31-0002@10.0.0.5@lobby@ "
                                     "TQ527M-0003@192.168.1.1@a@b \n");
    // This locker is held until the end of the test, so the clear below happens under the lock.
    OSMutexLocker locker(&g_mtxDevice);
    g_mapDevice.clear();
}

TEST(DeviceListPush, MessageWords)
{
    std::string strMsg = EncodeDeviceListMsg(MakeDeviceListMsg("devicelist is \n"));
    // The encoded message is 43 bytes, and the 15 bytes of the text come last.
    EXPECT_EQ(strMsg, std::string("\0\0\0\x2b\0\0\x1a\x01\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x13"
                                  "devicelist is \n",
                                  43));
}

TEST(FeedbackGroup, AddressChecks)
{
    for (const char* psz : {"226.2.0.0", "0.0.0.0", "255.255.255.255", "10..0.0.1", ".1.2.3.4"})
    {
        EXPECT_TRUE(IsValidIp(psz)) << psz;
    }
    // The rejected inputs cover too few or too many parts, a part above 255, letters, a sign, a
    // part with four digits, and trailing space.
    for (const char* psz :
         {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "a.b.c.d", "1.2.3.-4", "1234.1.1.1111", "226.2.0.0 "})
    {
        EXPECT_FALSE(IsValidIp(psz)) << psz;
    }
    // Multicast means the first part is in 224..239: 223 and 240 fail.
    for (const char* psz : {"224.0.0.1", "239.255.255.255", "226.2.0.0"})
    {
        EXPECT_TRUE(IsMulticastIp(psz)) << psz;
    }
    for (const char* psz : {"", "223.1.1.1", "240.0.0.1", "10.0.0.1"})
    {
        EXPECT_FALSE(IsMulticastIp(psz)) << psz;
    }
    // Only a non-empty string made up entirely of digits passes, so signs and exponents fail.
    EXPECT_TRUE(IsDigits("10000"));
    EXPECT_FALSE(IsDigits(""));
    EXPECT_FALSE(IsDigits("-1"));
    EXPECT_FALSE(IsDigits("1e3"));
}
