// In the lab: the USB-extender discovery and one extender task run in this process on the program side
// (pools 204 and 203); fake extenders answer on device-side addresses. The tasks belong to records of the
// chip-family registry, whose UpdateUSBInfo asks the MAC's task to refresh.
#include "../logcapture.h"
#include "icronmsg.h"
#include "icronusbclient.h"
#include "icronusbdevice.h"
#include "qlntdevice.h"
#include "qlntregistry.h"

#include "KXIHSecTimeoutTask.h"
#include "KXIHSocket.h"
#include "KXIHTask.h"
#include "KXIHev.h"
#include "SocketUtils.h"
#include "fakeusbextender.h"
#include "kxtest.h"
#include "tasktest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kxtest;

namespace
{
const std::string kMac = "0011aabbccdd";
const std::string kSearch("\x2F\x03\xF4\xA2\x00\x00\x00\x01\x00\x00", 10);

template <SInt32 N> void StartPool(UInt32 i_u32Threads)
{
    KXIHTaskThreadPool<N>::AddThreads(i_u32Threads, 0);
    KXIHSecTimeoutTask<N>::Initialize();
    KXIHev<N>::StartEvents();
    KXIHSocket<N>::Initialize();
    KXIHSocket<N>::StartThread();
}

void StartPools()
{
    static bool s_bStarted = []
    {
        StartLibrary();
        StartPool<204>(4);
        StartPool<203>(3);
        return true;
    }();
    (void)s_bStarted;
}

std::string Addr(int i_nHost)
{
    return SubnetPrefix() + std::to_string(i_nHost);
}

UInt32 AddrValue(const std::string& i_strAddr)
{
    return SocketUtils::ConvertStringToAddr(i_strAddr.c_str());
}

std::string Hex(const std::string& i_str)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string strOut;
    for (unsigned char c : i_str)
    {
        if (!strOut.empty())
            strOut += ' ';
        strOut += kDigits[c >> 4];
        strOut += kDigits[c & 0xF];
    }
    return strOut;
}

// The four bytes of a dotted address, "0A 4D 00 1F".
std::string AddrHex(const std::string& i_strAddr)
{
    UInt32 u32Addr = AddrValue(i_strAddr);
    std::string str;
    for (int s = 24; s >= 0; s -= 8)
        str += char(u32Addr >> s);
    return Hex(str);
}

// A datagram written from the layouts: magic, sequence, category, command, body.
std::string Datagram(UInt32 i_u32Seq, int i_nCategory, int i_nCommand, const std::string& i_strBody)
{
    std::string str("\x2F\x03\xF4\xA2", 4);
    for (int s = 24; s >= 0; s -= 8)
        str += char(i_u32Seq >> s);
    str += char(i_nCategory);
    str += char(i_nCommand);
    return str + i_strBody;
}

// True when nothing holds the UDP port on eth1's address any more (a bind without address reuse works).
bool PortFree(UInt16 i_u16Port)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in stAddr{};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(i_u16Port);
    stAddr.sin_addr.s_addr = htonl(AddrValue(ProgramAddr()));
    bool bFree = bind(fd, reinterpret_cast<sockaddr*>(&stAddr), sizeof(stAddr)) == 0;
    close(fd);
    return bFree;
}

// Records of the chip-family registry that own the tasks (the MAC is also the record's id), and the
// MACs that UpdateUSBInfo reported, read from its log line.
class Registry
{
  public:
    ~Registry()
    {
        CQlntRegistryLock objLock;
        for (const std::string& strMac : m_vecMacs)
            Detach(strMac);
    }

    CIcronUSBDevice* Add(const std::string& i_strMac)
    {
        CIcronUSBDevice* pDevice = new CIcronUSBDevice(i_strMac);
        CQlntRegistryLock objLock;
        AddQlntDevice(i_strMac)->SetUsbExtender(i_strMac, pDevice);
        if (std::find(m_vecMacs.begin(), m_vecMacs.end(), i_strMac) == m_vecMacs.end())
            m_vecMacs.push_back(i_strMac);
        return pDevice;
    }

    // A record that names the extender's MAC but has no task yet.
    void AddWithoutTask(const std::string& i_strMac)
    {
        CQlntRegistryLock objLock;
        AddQlntDevice(i_strMac)->SetUsbExtender(i_strMac, nullptr);
        m_vecMacs.push_back(i_strMac);
    }

    // Ends the task the way its owner does: kill event, and never touched again.
    void Remove(const std::string& i_strMac)
    {
        CQlntRegistryLock objLock;
        Detach(i_strMac);
        m_vecMacs.erase(std::find(m_vecMacs.begin(), m_vecMacs.end(), i_strMac));
    }

    size_t Updates(const std::string& i_strMac)
    {
        return m_objLog.Matching("UpdateUSBInfo[" + i_strMac + "]").size();
    }

    CLogCapture& Log() { return m_objLog; }

  private:
    static void Detach(const std::string& i_strMac)
    {
        CQlntDevice* pRecord = FindQlntDevice(i_strMac);
        CIcronUSBDevice* pDevice = pRecord->GetUsbDevice();
        pRecord->SetUsbExtender("", nullptr);
        if (pDevice != nullptr)
            pDevice->Signal(KXIHBaseTask::kKillEvent);
    }

    // Debug lines too: the discovery table's look-ups.
    CLogCapture m_objLog{log4cpp::Priority::DEBUG};
    std::vector<std::string> m_vecMacs;
};

std::vector<FakeUsbDatagram> Unicast(CFakeUsbExtender& io_fake)
{
    std::vector<FakeUsbDatagram> vec;
    for (const FakeUsbDatagram& d : io_fake.Received())
        if (!d.bBroadcast)
            vec.push_back(d);
    return vec;
}

bool WaitUnicast(CFakeUsbExtender& io_fake, size_t i_uCount, Ms i_Timeout = Ms(8000))
{
    return io_fake.WaitReceived(
        [&](const std::vector<FakeUsbDatagram>& i_vec)
        {
            return size_t(std::count_if(i_vec.begin(), i_vec.end(),
                                        [](const FakeUsbDatagram& d) { return !d.bBroadcast; })) >= i_uCount;
        },
        i_Timeout);
}

// Category and command bytes of a datagram, "03 0D".
std::string Kind(const FakeUsbDatagram& i_stDgram)
{
    return i_stDgram.strData.size() >= 10 ? Hex(i_stDgram.strData.substr(8, 2)) : "";
}

class IcronUsbLab : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(InLab());
        StartPools();
    }

    // A fake at the device-side address, started there.
    std::unique_ptr<CFakeUsbExtender> Fake(int i_nHost, const std::string& i_strMac, int i_nMode)
    {
        EXPECT_TRUE(DeviceSide::AddAddress(Addr(i_nHost)));
        std::unique_ptr<CFakeUsbExtender> pFake(new CFakeUsbExtender(Addr(i_nHost), i_strMac, i_nMode));
        EXPECT_TRUE(pFake->Start());
        return pFake;
    }

    // Waits until a new task's first refresh looked its MAC up in the discovery table (its socket is
    // open by then). While the fake stays silent that look-up finds nothing: answering only after it,
    // the discovery's report makes the one refresh that reaches the fake.
    static bool FirstLookUpDone(CLogCapture& i_objLog, const std::string& i_strMac)
    {
        return WaitFor([&] { return !i_objLog.Matching("GetUSBInfo[" + i_strMac + "]").empty(); }, Ms(10000));
    }

    // Waits until the task holds the extender's USB information (its mask arrived).
    static bool WaitKnown(CIcronUSBDevice* i_pDevice, UInt32 i_u32Mask = 0xFFFFFF00)
    {
        return WaitFor([&] { return i_pDevice->GetMask() == i_u32Mask && i_pDevice->GetIP() != 0; },
                       Ms(10000));
    }
};
} // namespace

TEST_F(IcronUsbLab, DiscoversExtenderAndRefreshesTask)
{
    SetIcronSeq(1);
    std::unique_ptr<CFakeUsbExtender> pFake = Fake(20, kMac, 1);
    pFake->SetMaskGateway("255.255.255.0", Addr(254));
    pFake->SetPairMac("001122334455");
    pFake->SetSilent(true);
    Registry objRegistry;
    CIcronUSBDevice* pDevice = objRegistry.Add(kMac);
    ASSERT_TRUE(FirstLookUpDone(objRegistry.Log(), kMac));
    pFake->SetSilent(false);

    // Searches: the same 10 bytes about every second, broadcast from eth1's address.
    ASSERT_TRUE(pFake->WaitReceived(
        [](const std::vector<FakeUsbDatagram>& i_vec)
        {
            return std::count_if(i_vec.begin(), i_vec.end(),
                                 [](const FakeUsbDatagram& d) { return d.bBroadcast; }) >= 3;
        },
        Ms(10000)));
    std::vector<std::chrono::steady_clock::time_point> vecTimes;
    for (const FakeUsbDatagram& d : pFake->Received())
    {
        if (!d.bBroadcast)
            continue;
        EXPECT_EQ(Hex(d.strData), Hex(kSearch));
        EXPECT_EQ(d.strFromAddr, ProgramAddr());
        vecTimes.push_back(d.tpWhen);
    }
    // The second timeouts are walked about once a second: a search every 1 to 2 s, late under load.
    for (size_t i = 1; i < vecTimes.size(); ++i)
    {
        auto ms = std::chrono::duration_cast<Ms>(vecTimes[i] - vecTimes[i - 1]).count();
        EXPECT_GE(ms, 700) << i;
        EXPECT_LE(ms, 5000) << i;
    }

    // The first reply reports the extender once; the refresh asks for pair and USB information.
    ASSERT_TRUE(WaitKnown(pDevice));
    ASSERT_TRUE(WaitUnicast(*pFake, 2));
    std::vector<FakeUsbDatagram> vecUnicast = Unicast(*pFake);
    EXPECT_EQ(Hex(vecUnicast[0].strData), "2F 03 F4 A2 00 00 00 02 03 00");
    EXPECT_EQ(Hex(vecUnicast[1].strData), "2F 03 F4 A2 00 00 00 03 03 0D");
    EXPECT_EQ(vecUnicast[0].strFromAddr, ProgramAddr());
    EXPECT_EQ(objRegistry.Updates(kMac), 1u);

    EXPECT_EQ(pDevice->GetIP(), AddrValue(Addr(20)));
    EXPECT_EQ(pDevice->GetMode(), 1);
    EXPECT_EQ(pDevice->GetMask(), 0xFFFFFF00u);
    EXPECT_EQ(pDevice->GetGateway(), AddrValue(Addr(254)));
    ASSERT_TRUE(WaitFor([&] { return pDevice->GetPairMac() == "001122334455"; }, Ms(3000)));

    // Identical replies, one a second, report nothing more and cause no requests.
    size_t uSearches = pFake->Received().size() - vecUnicast.size();
    ASSERT_TRUE(pFake->WaitReceived([&](const std::vector<FakeUsbDatagram>& i_vec)
                                    { return i_vec.size() >= uSearches + vecUnicast.size() + 3; },
                                    Ms(10000)));
    EXPECT_EQ(objRegistry.Updates(kMac), 1u);
    EXPECT_EQ(Unicast(*pFake).size(), 2u);
}

TEST_F(IcronUsbLab, NewAddressIsReportedAndModeOnlyChangeIsNot)
{
    std::unique_ptr<CFakeUsbExtender> pFake = Fake(20, kMac, 0);
    pFake->SetSilent(true);
    Registry objRegistry;
    CIcronUSBDevice* pDevice = objRegistry.Add(kMac);
    ASSERT_TRUE(FirstLookUpDone(objRegistry.Log(), kMac));
    pFake->SetSilent(false);
    ASSERT_TRUE(WaitKnown(pDevice));
    ASSERT_TRUE(WaitUnicast(*pFake, 2));
    EXPECT_EQ(pDevice->GetMode(), 0);

    // Mode alone: three more searches, nothing reported.
    pFake->SetMode(1);
    pFake->ClearReceived();
    ASSERT_TRUE(pFake->WaitReceived(
        [](const std::vector<FakeUsbDatagram>& i_vec) { return i_vec.size() >= 3; }, Ms(10000)));
    EXPECT_EQ(objRegistry.Updates(kMac), 1u);
    EXPECT_TRUE(Unicast(*pFake).empty());

    // A new address: reported again, and the refresh goes to the new address.
    ASSERT_TRUE(DeviceSide::AddAddress(Addr(21)));
    pFake->ClearReceived();
    ASSERT_TRUE(pFake->SetAddr(Addr(21)));
    ASSERT_TRUE(WaitFor([&] { return objRegistry.Updates(kMac) == 2; }, Ms(10000)));
    ASSERT_TRUE(WaitUnicast(*pFake, 2));
    std::vector<FakeUsbDatagram> vecUnicast = Unicast(*pFake);
    EXPECT_EQ(Kind(vecUnicast[0]), "03 00");
    EXPECT_EQ(Kind(vecUnicast[1]), "03 0D");
    EXPECT_EQ(pDevice->GetIP(), AddrValue(Addr(21)));
    EXPECT_TRUE(WaitFor([&] { return pDevice->GetMode() == 1; }, Ms(3000)));
    EXPECT_TRUE(pDevice->Reset());
    ASSERT_TRUE(WaitUnicast(*pFake, 3));
    EXPECT_EQ(Kind(Unicast(*pFake)[2]), "03 0C");
}

TEST_F(IcronUsbLab, ControlRequestsReachTheExtender)
{
    std::unique_ptr<CFakeUsbExtender> pFake = Fake(20, kMac, 1);
    pFake->SetSilent(true);
    Registry objRegistry;
    CIcronUSBDevice* pDevice = objRegistry.Add(kMac);
    ASSERT_TRUE(FirstLookUpDone(objRegistry.Log(), kMac));
    pFake->SetSilent(false);
    ASSERT_TRUE(WaitKnown(pDevice));
    // The refresh's two requests are in: nothing of it comes after the clearing.
    ASSERT_TRUE(WaitUnicast(*pFake, 2));
    pFake->ClearReceived();
    const std::string kOwnMac("\x00\x11\xAA\xBB\xCC\xDD", 6);

    EXPECT_TRUE(pDevice->Pair("001122334455"));
    EXPECT_EQ(pDevice->GetPairMac(), "001122334455");
    EXPECT_TRUE(pDevice->PairRemoveAll());
    EXPECT_TRUE(pDevice->Reset());
    EXPECT_TRUE(pDevice->SetDHCPIP());
    EXPECT_EQ(pDevice->GetMode(), 0);
    ASSERT_TRUE(WaitUnicast(*pFake, 4));
    std::vector<FakeUsbDatagram> vec = Unicast(*pFake);
    ASSERT_EQ(vec.size(), 4u);
    EXPECT_EQ(vec[0].strData.size(), 16u);
    EXPECT_EQ(Hex(vec[0].strData.substr(8)), "03 02 00 11 22 33 44 55");
    EXPECT_EQ(vec[1].strData.size(), 10u);
    EXPECT_EQ(Kind(vec[1]), "03 11");
    EXPECT_EQ(Hex(vec[2].strData.substr(8)), "03 0C");
    EXPECT_EQ(Hex(vec[3].strData.substr(8)), "03 06 " + Hex(kOwnMac));

    // Static address last: the new address is not routable in the lab.
    EXPECT_TRUE(pDevice->SetStaticIP("192.168.1.20", "255.255.255.0", "192.168.1.1"));
    ASSERT_TRUE(WaitUnicast(*pFake, 5));
    vec = Unicast(*pFake);
    EXPECT_EQ(Hex(vec[4].strData.substr(8)),
              "03 07 " + Hex(kOwnMac) + " C0 A8 01 14 FF FF FF 00 C0 A8 01 01");
    EXPECT_EQ(pDevice->GetMode(), 1);
    EXPECT_EQ(pDevice->GetIP(), 0xC0A80114u);
    EXPECT_EQ(pDevice->GetMask(), 0xFFFFFF00u);
    EXPECT_EQ(pDevice->GetGateway(), 0xC0A80101u);

    // The send to 192.168.1.20 fails: false, and nothing stored changes.
    EXPECT_FALSE(pDevice->SetDHCPIP());
    EXPECT_FALSE(pDevice->Pair("665544332211"));
    EXPECT_FALSE(pDevice->SetStaticIP(Addr(20), "255.0.0.0", Addr(1)));
    EXPECT_EQ(pDevice->GetMode(), 1);
    EXPECT_EQ(pDevice->GetIP(), 0xC0A80114u);
    EXPECT_EQ(pDevice->GetMask(), 0xFFFFFF00u);
    EXPECT_EQ(pDevice->GetPairMac(), "001122334455");
    // Bad address texts are refused before anything is sent.
    EXPECT_FALSE(pDevice->SetStaticIP("192.168.1.300", "255.255.255.0", "192.168.1.1"));
    EXPECT_FALSE(pDevice->SetStaticIP("192.168.1.20; reboot", "255.255.255.0", "192.168.1.1"));
    std::this_thread::sleep_for(Ms(300));
    EXPECT_EQ(Unicast(*pFake).size(), 5u);
}

TEST_F(IcronUsbLab, NothingIsSentBeforeTheExtenderIsKnown)
{
    std::unique_ptr<CFakeUsbExtender> pFake = Fake(20, kMac, 1);
    pFake->SetSilent(true);
    std::unique_ptr<Udp> pListener(new Udp("0.0.0.0", 6137));
    ASSERT_GE(pListener->Fd(), 0);
    Registry objRegistry;
    CIcronUSBDevice* pDevice = objRegistry.Add(kMac);
    // Its socket is open once the searches run; give the task time to get there.
    ASSERT_TRUE(pFake->WaitReceived(
        [](const std::vector<FakeUsbDatagram>& i_vec) { return i_vec.size() >= 2; }, Ms(10000)));

    EXPECT_FALSE(pDevice->Pair("001122334455"));
    EXPECT_FALSE(pDevice->PairRemoveAll());
    EXPECT_FALSE(pDevice->Reset());
    EXPECT_FALSE(pDevice->SetDHCPIP());
    EXPECT_FALSE(pDevice->SetStaticIP("192.168.1.20", "255.255.255.0", "192.168.1.1"));
    pDevice->UpdateInfo();
    EXPECT_EQ(pDevice->GetIP(), 0u);
    EXPECT_EQ(pDevice->GetPairMac(), "");
    EXPECT_EQ(pDevice->GetMode(), 0);

    // Listening on the program side for 2.5 s: only searches arrive, nothing went to 0.0.0.0.
    std::string strData, strFrom;
    int nSearches = 0;
    auto deadline = std::chrono::steady_clock::now() + Ms(2500);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (!pListener->Recv(&strData, Ms(200), &strFrom))
            continue;
        EXPECT_EQ(Hex(strData), Hex(kSearch)) << strFrom;
        ++nSearches;
    }
    EXPECT_GE(nSearches, 1);
    EXPECT_TRUE(Unicast(*pFake).empty());
    EXPECT_EQ(objRegistry.Updates(kMac), 0u);
}

TEST_F(IcronUsbLab, RepliesFromOtherAddressesAreDropped)
{
    std::unique_ptr<CFakeUsbExtender> pFake = Fake(20, kMac, 1);
    ASSERT_TRUE(DeviceSide::AddAddress(Addr(30)));
    pFake->SetSilent(true);
    Registry objRegistry;
    CIcronUSBDevice* pDevice = objRegistry.Add(kMac);
    ASSERT_TRUE(pFake->WaitReceived([](const std::vector<FakeUsbDatagram>& i_vec) { return !i_vec.empty(); },
                                    Ms(10000)));
    UInt16 u16ClientPort = pFake->Received()[0].u16FromPort;

    // A search reply naming the fake's address, sent from .30: not taken.
    std::string strBody("\x00\x11\xAA\xBB\xCC\xDD", 6);
    strBody += std::string("\x0A\x4D\x00", 3) + char(20) + std::string("\x01\x00", 2);
    std::string strReply = Datagram(1, 0, 1, strBody);
    ASSERT_TRUE(pFake->SendFrom(Addr(30), ProgramAddr(), u16ClientPort, strReply));
    std::this_thread::sleep_for(Ms(2500));
    EXPECT_EQ(objRegistry.Updates(kMac), 0u);
    EXPECT_EQ(pDevice->GetIP(), 0u);

    // The same reply from the fake's own address is taken.
    ASSERT_TRUE(pFake->SendFrom(Addr(20), ProgramAddr(), u16ClientPort, strReply));
    ASSERT_TRUE(WaitFor([&] { return objRegistry.Updates(kMac) == 1; }, Ms(5000)));
    ASSERT_TRUE(WaitUnicast(*pFake, 2));
    UInt16 u16DevicePort = Unicast(*pFake)[0].u16FromPort;
    ASSERT_TRUE(WaitFor([&] { return pDevice->GetIP() == AddrValue(Addr(20)); }, Ms(3000)));

    // Pair information from .30 leaves the partner; from the extender's address it is taken.
    std::string strPairInfo = Datagram(2, 3, 1, std::string("\x01\x66\x55\x44\x33\x22\x11", 7));
    ASSERT_TRUE(pFake->SendFrom(Addr(30), ProgramAddr(), u16DevicePort, strPairInfo));
    std::this_thread::sleep_for(Ms(1000));
    EXPECT_EQ(pDevice->GetPairMac(), "");
    ASSERT_TRUE(pFake->SendFrom(Addr(20), ProgramAddr(), u16DevicePort, strPairInfo));
    EXPECT_TRUE(WaitFor([&] { return pDevice->GetPairMac() == "665544332211"; }, Ms(5000)));
    // An all-zero partner clears it.
    ASSERT_TRUE(
        pFake->SendFrom(Addr(20), ProgramAddr(), u16DevicePort, Datagram(3, 3, 1, std::string(7, '\0'))));
    EXPECT_TRUE(WaitFor([&] { return pDevice->GetPairMac().empty(); }, Ms(5000)));
}

TEST_F(IcronUsbLab, TaskMadeAfterDiscoveryRefreshesOnceWithOpenSocket)
{
    std::unique_ptr<CFakeUsbExtender> pFake = Fake(20, kMac, 1);
    Registry objRegistry;
    // The report finds a record without task and logs that (0) after its look-up: only then is the
    // report over, and the task made below cannot get its refresh.
    objRegistry.AddWithoutTask(kMac);
    CIcronUSBClient::GetInstance();
    ASSERT_TRUE(WaitFor([&] { return !objRegistry.Log().Matching("UpdateUSBInfo[0]").empty(); }, Ms(10000)));
    EXPECT_EQ(objRegistry.Updates(kMac), 1u);
    ASSERT_EQ(CIcronUSBClient::GetInstance()->GetUSBInfo(kMac).u32Ip, AddrValue(Addr(20)));
    EXPECT_EQ(CIcronUSBClient::GetInstance()->GetUSBInfo("665544332211").s32Mode, 2);

    CIcronUSBDevice* pDevice = objRegistry.Add(kMac);
    ASSERT_TRUE(WaitKnown(pDevice));
    std::this_thread::sleep_for(Ms(2500));
    std::vector<FakeUsbDatagram> vec = Unicast(*pFake);
    ASSERT_EQ(vec.size(), 2u);
    EXPECT_EQ(Kind(vec[0]), "03 00");
    EXPECT_EQ(Kind(vec[1]), "03 0D");
}

TEST_F(IcronUsbLab, RepliesAndRefreshAfterKillAreHarmless)
{
    std::unique_ptr<CFakeUsbExtender> pFake = Fake(20, kMac, 1);
    Registry objRegistry;
    CIcronUSBDevice* pDevice = objRegistry.Add(kMac);
    ASSERT_TRUE(WaitKnown(pDevice));
    ASSERT_TRUE(WaitUnicast(*pFake, 2));
    UInt16 u16DevicePort = Unicast(*pFake)[0].u16FromPort;

    // A refresh and the kill at once: the replies to the refresh find the task gone.
    pDevice->UpdateInfo();
    objRegistry.Remove(kMac);
    // The task closes its socket last, right before its pool thread deletes it.
    ASSERT_TRUE(WaitFor([&] { return PortFree(u16DevicePort); }, Ms(5000)));
    std::this_thread::sleep_for(Ms(200));
    for (UInt32 u = 0; u < 5; ++u)
        pFake->SendFrom(Addr(20), ProgramAddr(), u16DevicePort, Datagram(u, 3, 14, std::string(70, '\x01')));
    // The discovery goes on reporting changes, for MACs that have no task now.
    ASSERT_TRUE(DeviceSide::AddAddress(Addr(22)));
    ASSERT_TRUE(pFake->SetAddr(Addr(22)));
    EXPECT_TRUE(WaitFor([&] { return objRegistry.Updates(kMac) == 2; }, Ms(10000)));
}

TEST_F(IcronUsbLab, ConcurrentRequestsOfSeveralTasksNeverRepeatASequence)
{
    const int kCount = 3;
    const char* kMacs[kCount] = {"0011aabbcc01", "0011aabbcc02", "0011aabbcc03"};
    std::vector<std::unique_ptr<CFakeUsbExtender>> vecFakes;
    std::vector<CIcronUSBDevice*> vecDevices;
    Registry objRegistry;
    for (int i = 0; i < kCount; ++i)
    {
        vecFakes.push_back(Fake(40 + i, kMacs[i], 0));
        vecDevices.push_back(objRegistry.Add(kMacs[i]));
    }
    for (int i = 0; i < kCount; ++i)
    {
        ASSERT_TRUE(WaitKnown(vecDevices[i]));
        ASSERT_TRUE(WaitUnicast(*vecFakes[i], 2));
    }
    const int kPerTask = 40;
    std::vector<std::thread> vecThreads;
    for (int i = 0; i < kCount; ++i)
    {
        vecThreads.emplace_back(
            [&, i]
            {
                for (int n = 0; n < kPerTask; ++n)
                {
                    EXPECT_TRUE(n % 2 ? vecDevices[i]->Reset() : vecDevices[i]->Pair("001122334455"));
                    if (n % 8 == 0)
                        vecDevices[i]->UpdateInfo();
                }
            });
    }
    for (std::thread& th : vecThreads)
        th.join();
    std::set<std::string> setSeqs;
    size_t uTotal = 0;
    for (int i = 0; i < kCount; ++i)
    {
        ASSERT_TRUE(WaitUnicast(*vecFakes[i], 2 + kPerTask, Ms(10000)));
        // Let the refreshes asked for above finish too.
        std::this_thread::sleep_for(Ms(500));
        for (const FakeUsbDatagram& d : Unicast(*vecFakes[i]))
        {
            setSeqs.insert(d.strData.substr(4, 4));
            ++uTotal;
        }
    }
    EXPECT_EQ(setSeqs.size(), uTotal);
}

namespace
{
// A transmitter description whose USB node reports the extender's MAC.
Json::Value UsbDescription(const std::string& i_strMac)
{
    Json::Value json;
    json["identity"]["vendor_id"] = 0;
    json["identity"]["product_id"] = 0;
    json["identity"]["is_transmitter"] = true;
    Json::Value& jsonNode = json["nodes"][0];
    jsonNode["type"] = "USB_ICRON_CHIP_LOCAL";
    jsonNode["status"]["chip_present"] = true;
    jsonNode["status"]["mac_address"] = i_strMac;
    return json;
}

CIcronUSBDevice* TaskOf(CQlntDevice* i_pRecord)
{
    CQlntRegistryLock objLock;
    return i_pRecord->GetUsbDevice();
}
} // namespace

TEST_F(IcronUsbLab, DescriptionMakesTheTaskAndResetReachesTheExtender)
{
    const std::string strMac = "0011aabbcc01";
    std::unique_ptr<CFakeUsbExtender> pFake = Fake(30, strMac, 1);
    pFake->SetMaskGateway("255.255.255.0", Addr(254));
    pFake->SetSilent(true);
    CLogCapture objLog(log4cpp::Priority::DEBUG);
    CQlntDevice* pRecord = AddQlntDevice("5a0000000001");
    {
        CQlntRegistryLock objLock;
        pRecord->ParseDevice(UsbDescription(strMac));
        pRecord->ParseDevice(UsbDescription(strMac)); // the same MAC keeps its task
    }
    CIcronUSBDevice* pTask = TaskOf(pRecord);
    ASSERT_NE(nullptr, pTask);
    EXPECT_EQ(1u, objLog.Matching("new CIcronUSBDevice[").size());
    // Logged while the nodes are read: the name is rebuilt after them.
    EXPECT_EQ(1u, objLog.Matching("BQ31 Name[-5A0000000001],USB Mac[0011aabbcc01]").size());
    ASSERT_TRUE(FirstLookUpDone(objLog, strMac));
    pFake->SetSilent(false);
    ASSERT_TRUE(WaitKnown(pTask));
    ASSERT_TRUE(WaitUnicast(*pFake, 2));
    {
        CQlntRegistryLock objLock;
        Json::Value json;
        pRecord->ToDeviceJson(json);
        EXPECT_EQ(strMac, json["usb"]["mac"].asString());
        EXPECT_EQ("static", json["usb"]["ip"]["mode"].asString());
        EXPECT_EQ(Addr(30), json["usb"]["ip"]["ipaddress"].asString());
        EXPECT_EQ("255.255.255.0", json["usb"]["ip"]["netmask"].asString());
        EXPECT_EQ(Addr(254), json["usb"]["ip"]["gateway"].asString());
    }
    pFake->ClearReceived();
    {
        CQlntRegistryLock objLock;
        pRecord->DoReset();
    }
    ASSERT_TRUE(WaitUnicast(*pFake, 3));
    std::vector<FakeUsbDatagram> vec = Unicast(*pFake);
    ASSERT_EQ(vec.size(), 3u);
    EXPECT_EQ(Kind(vec[0]), "03 11"); // all pairs removed
    EXPECT_EQ(Kind(vec[1]), "03 0C"); // reset
    EXPECT_EQ(Kind(vec[2]), "03 06"); // DHCP
    EXPECT_EQ(1u, objLog.Matching("CQlntDevice DoReset").size());

    // Settings: the extender's static address, applied once at the end of the list.
    pFake->ClearReceived();
    {
        CQlntRegistryLock objLock;
        pRecord->SetParams("icronusb.ip.addr=" + Addr(31) +
                           " icronusb.ip.netmask=255.255.255.0 icronusb.ip.mode=static "
                           "icronusb.ip.gateway=" +
                           Addr(254));
    }
    ASSERT_TRUE(WaitUnicast(*pFake, 1));
    vec = Unicast(*pFake);
    ASSERT_EQ(vec.size(), 1u);
    EXPECT_EQ(Hex(vec[0].strData.substr(8)),
              "03 07 00 11 AA BB CC 01 " + AddrHex(Addr(31)) + " FF FF FF 00 " + AddrHex(Addr(254)));
}

TEST_F(IcronUsbLab, AnotherMacReplacesTheTask)
{
    const std::string strOld = "0011aabbcc02";
    const std::string strNew = "0011aabbcc03";
    std::unique_ptr<CFakeUsbExtender> pOld = Fake(32, strOld, 0);
    std::unique_ptr<CFakeUsbExtender> pNew = Fake(33, strNew, 0);
    pOld->SetSilent(true);
    pNew->SetSilent(true);
    CLogCapture objLog(log4cpp::Priority::DEBUG);
    CQlntDevice* pRecord = AddQlntDevice("5a0000000002");
    {
        CQlntRegistryLock objLock;
        pRecord->ParseDevice(UsbDescription(strOld));
    }
    CIcronUSBDevice* pFirst = TaskOf(pRecord);
    ASSERT_NE(nullptr, pFirst);
    ASSERT_TRUE(FirstLookUpDone(objLog, strOld));
    pOld->SetSilent(false);
    ASSERT_TRUE(WaitKnown(pFirst));
    {
        CQlntRegistryLock objLock;
        pRecord->ParseDevice(UsbDescription(strNew));
        ASSERT_NE(nullptr, pRecord->GetUsbDevice());
        EXPECT_EQ(strNew, pRecord->GetUsbDevice()->GetMac());
        EXPECT_EQ(strNew, pRecord->GetUsbMac());
    }
    EXPECT_EQ(1u,
              objLog
                  .Matching("Qlnt device [TQ79-5A0000000002] USB extender MAC changed from [0011aabbcc02] "
                            "to [0011aabbcc03]: task replaced")
                  .size());
    // The new extender is reported only now: one refresh of the new task reaches it.
    CIcronUSBDevice* pSecond = TaskOf(pRecord);
    ASSERT_TRUE(FirstLookUpDone(objLog, strNew));
    pNew->SetSilent(false);
    ASSERT_TRUE(WaitKnown(pSecond));
    ASSERT_TRUE(WaitUnicast(*pNew, 2));
    pNew->ClearReceived();
    {
        CQlntRegistryLock objLock;
        pRecord->DoReset();
    }
    ASSERT_TRUE(WaitUnicast(*pNew, 3));
    std::vector<FakeUsbDatagram> vec = Unicast(*pNew);
    ASSERT_EQ(vec.size(), 3u);
    EXPECT_EQ(Kind(vec[0]), "03 11");
    EXPECT_EQ(Kind(vec[1]), "03 0C");
    EXPECT_EQ(Kind(vec[2]), "03 06");
}
