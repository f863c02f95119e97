// Device search: reading the 296-byte replies, the interface filter and the device-list push limiter.
#include "node.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Builds a search reply of at least 296 zero bytes with the name at offset 40 (64 bytes at most).
// With i_nExtras at 0 or above it writes four fixed bytes at 104, the count at 108 and two 32-byte
// extra fields at 112 and 144. Otherwise it writes a 16-byte version at 136.
std::string Reply(const std::string& i_strName, int i_nExtras = -1, const std::string& i_strExtra1 = "",
                  const std::string& i_strExtra2 = "", const std::string& i_strVersion = "",
                  size_t i_size = 296)
{
    // The buffer is always filled to 296 bytes so every offset can be written, then cut to i_size,
    // so a call with 295 gives a reply one byte short.
    std::string strBuf(std::max<size_t>(i_size, 296), '\0');
    std::memcpy(&strBuf[40], i_strName.data(), std::min<size_t>(i_strName.size(), 64));
    if (i_nExtras >= 0)
    {
        const char aMagic[] = {0x33, 0x22, 0x11, 0x00};
        std::memcpy(&strBuf[104], aMagic, 4);
        strBuf[108] = char(i_nExtras);
        std::memcpy(&strBuf[112], i_strExtra1.data(), std::min<size_t>(i_strExtra1.size(), 32));
        std::memcpy(&strBuf[144], i_strExtra2.data(), std::min<size_t>(i_strExtra2.size(), 32));
    }
    else
    {
        std::memcpy(&strBuf[136], i_strVersion.data(), std::min<size_t>(i_strVersion.size(), 16));
    }
    return strBuf.substr(0, i_size);
}
} // namespace

TEST(SearchReply, Decoding)
{
    struct Case
    {
        std::string strReply;
        bool bTaken;
        const char* pszName;
        const char* pszExtra1;
        const char* pszExtra2;
        const char* pszVersion;
    };
    // The 64-byte field runs from offset 40 to 103, so a 70-character name is cut to these 63
    // 'A's.
    static const std::string s_strLongName(63, 'A'); // byte 103 ends the name field
    // The cases pin these rules: a 295-byte reply is refused. The version is kept for TQ74 but not
    // for RQ31, and is cut to 15 characters. A count of 1 keeps only the first extra, and a count
    // of 0 keeps none. "other" as the second extra is dropped on TQ31, while "sub_2" is kept on
    // TQ527M. Names holding ';' or a space, and an empty name, are refused. An extra holding a
    // quote is dropped, but the reply is still taken.
    const Case aCases[] = {
        {Reply("TQ31-001122334455"), true, "TQ31-001122334455", "", "", ""},
        {Reply("TQ31-001122334455", -1, "", "", "v1.0.0", 295), false, "", "", "", ""},
        {Reply("TQ74-001122334455", -1, "", "", "v1.0.0"), true, "TQ74-001122334455", "", "", "v1.0.0"},
        {Reply("RQ31-001122334455", -1, "", "", "v1.0.0"), true, "RQ31-001122334455", "", "", ""},
        {Reply("TQ74-001122334455", -1, "", "", "v1.2.3.4567890123456"), true, "TQ74-001122334455", "", "",
         "v1.2.3.45678901"},
        {Reply("TQ31-001122334455", 1, "grp1", "other"), true, "TQ31-001122334455", "grp1", "", ""},
        {Reply("TQ31-001122334455", 2, "grp1", "other"), true, "TQ31-001122334455", "grp1", "", ""},
        {Reply("TQ527M-001122334455", 2, "grp1", "sub_2"), true, "TQ527M-001122334455", "grp1", "sub_2", ""},
        {Reply("TQ31-001122334455", 0, "grp1"), true, "TQ31-001122334455", "", "", ""},
        {Reply("TQ31-0011;reboot"), false, "", "", "", ""},
        {Reply("TQ31 x"), false, "", "", "", ""},
        {Reply(""), false, "", "", "", ""},
        {Reply("TQ31-001122334455", 1, "a'b"), true, "TQ31-001122334455", "", "", ""},
        {Reply(std::string(70, 'A')), true, s_strLongName.c_str(), "", "", ""},
    };
    for (const Case& c : aCases)
    {
        T_SearchInfo info;
        Bool16 bTaken = DecodeSearchReply(c.strReply.data(), UInt32(c.strReply.size()), &info);
        EXPECT_EQ(bool(bTaken), c.bTaken) << c.pszName;
        // The fields of a refused reply are not checked.
        if (!bTaken)
        {
            continue;
        }
        EXPECT_EQ(info.strName, c.pszName);
        EXPECT_EQ(info.strExtra1, c.pszExtra1) << c.pszName;
        EXPECT_EQ(info.strExtra2, c.pszExtra2) << c.pszName;
        EXPECT_EQ(info.strVersion, c.pszVersion) << c.pszName;
    }
}

// The table pins MatchInterface: "all" and an empty filter match any interface. "eth1" matches
// "ETH1" and "eth10" but not "eth0". "eth" matches nothing, and "wlan0" matches "eth1" but not
// "wlan0" itself.
TEST(SearchInterfaces, Filter)
{
    struct Case
    {
        const char* pszFilter;
        const char* pszIf;
        bool bMatch;
    };
    const Case aCases[] = {{"all", "lo", true},     {"all", "wlan0", true},  {"eth1", "eth1", true},
                           {"eth1", "ETH1", true},  {"eth1", "eth10", true}, {"eth1", "eth0", false},
                           {"eth0", "eth0", true},  {"eth0", "eth1", false}, {"wlan0", "wlan0", false},
                           {"wlan0", "eth1", true}, {"", "eth1", true},      {"eth", "eth0", false}};
    for (const Case& c : aCases)
    {
        EXPECT_EQ(bool(MatchInterface(c.pszFilter, c.pszIf)), c.bMatch) << c.pszFilter << " " << c.pszIf;
    }
}

// The limiter lives in globals shared by all tests, so each test sets the limit, the tick counter
// and the pending flag before calling DevListChanged.
TEST(DeviceListPush, LimitOfFiveTicks)
{
    g_s32DevListMsgTime = 5;
    g_s32DevListTick = 5;
    g_bDevListPending = false;
    // The first change pushes at once. The three changes after it only mark a push as pending, and
    // that push comes once on tick 5 of the twelve, never again.
    EXPECT_TRUE(DevListChanged()); // first change: at once
    // Three devices within the next second wait; one push follows on the fifth tick after the first.
    EXPECT_FALSE(DevListChanged());
    EXPECT_FALSE(DevListChanged());
    EXPECT_FALSE(DevListChanged());
    int nPushes = 0;
    int nPushTick = 0;
    for (int nTick = 1; nTick <= 12; ++nTick)
    {
        if (DevListTick())
        {
            ++nPushes;
            nPushTick = nTick;
        }
    }
    EXPECT_EQ(nPushes, 1);
    EXPECT_EQ(nPushTick, 5);
}

// With a limit of one tick, a change inside the same tick waits for the next DevListTick. That
// tick pushes once, and the tick after it has nothing to send.
TEST(DeviceListPush, DefaultLimitOfOneTick)
{
    g_s32DevListMsgTime = 1;
    g_s32DevListTick = 1;
    g_bDevListPending = false;
    EXPECT_TRUE(DevListChanged());
    EXPECT_FALSE(DevListChanged()); // within the same tick: waits for the next tick
    EXPECT_TRUE(DevListTick());
    EXPECT_FALSE(DevListTick());
    EXPECT_TRUE(DevListChanged()); // no push in the last tick: at once
}
