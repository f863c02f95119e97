// Configuration saves at installation scale, as a reader of the files meets them: the real castorserver
// with 1,500 stored devices, bursts of alias changes through the API, SystemConfig.json and
// SystemConfig.qzo on disk, and a kill -9 in the middle of it all; devices that arrive from reports
// between a save and its write, and the receivers of a large device list in prescene.json; the XML
// companion after a restart, and a steady stream of changes that still reaches the disk.
#include "../fakekxcmdchannel.h"
#include "castorlab.h"
#include "reportmsg.h"
#include "storedalias.h"

#include <json/json.h>

#include <algorithm>
#include <set>
#include <signal.h>
#include <thread>
#include <vector>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;
using kxtest::DeviceListReport;
using Fake = CFakeKxCmdChannel;

namespace
{
const std::string kTx = "TQ31-00AABBCC0301";
const std::string kRx = "RQ38-00AABBCC0302";
const int kStoredDevices = 1500;
// The writer's delay and its passes, one file each: the two configuration files and the chip-family
// link's two files handed in at start-up may be due together.
const Ms kWriteWindow = Ms(3000 + 4 * 500);
// The longest a file waits in the writer after its first pending text, however many follow.
const Ms kMaxPending = Ms(10000);

class ConfigSaveTest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        kxtest::WriteFile(kxtest::WebRoot() + "device.properties", "TX=TQ31\nRX=RQ38\n");
        kxtest::WriteFile(JsonPath(), StoredConfiguration());
        ASSERT_TRUE(m_objChannel.Start());
    }

    // 1,500 devices, the transmitter under test among them with the alias "stored".
    static std::string StoredConfiguration()
    {
        std::string strText = "{\"devicelist\":[{\"devName\":\"" + kTx + "\",\"aliasName\":\"stored\"}";
        for (int i = 1; i < kStoredDevices; ++i)
        {
            char szName[32];
            snprintf(szName, sizeof(szName), "%s-00BE%08X", i % 2 ? "RQ38" : "TQ31", unsigned(i));
            strText += std::string(",{\"devName\":\"") + szName + "\",\"aliasName\":\"al" +
                       std::to_string(i) + "\"}";
        }
        return strText + "]}\n";
    }

    void Start()
    {
        m_pClient.reset(new ApiClient());
        unlink(kPidFile);
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRegistered(*m_pClient));
        ASSERT_TRUE(WaitReportPortBound()) << ReadLog();
        ASSERT_TRUE(ReportPairListed(*m_pClient, kTx, kRx)) << ReadLog();
        Drain(*m_pClient);
    }

    static std::string AliasCmd(const std::string& i_strAlias)
    {
        return "config set device alias " + kTx + " " + i_strAlias;
    }

    // The transmitter's alias in SystemConfig.json; "" when the file is not whole JSON or lacks it.
    static std::string JsonAlias(const std::string& i_strText, size_t* o_pnDevices = nullptr)
    {
        return StoredAlias(i_strText, kTx, o_pnDevices);
    }

    // SystemConfig.qzo is whole: its declaration first, its root closed last.
    static bool XmlWhole(const std::string& i_strText)
    {
        const std::string strHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qzo ";
        const std::string strTail = "</qzo>\n";
        return i_strText.compare(0, strHead.size(), strHead) == 0 && i_strText.size() > strTail.size() &&
               i_strText.compare(i_strText.size() - strTail.size(), strTail.size(), strTail) == 0;
    }

    // Each device's name and alias, as SystemConfig.json lists them ("name=alias" in file order).
    static std::vector<std::string> JsonDevices(const std::string& i_strText)
    {
        std::vector<std::string> vecDevices;
        Json::Value objRoot;
        if (Json::Reader().parse(i_strText, objRoot))
        {
            for (const Json::Value& objDevice : objRoot["devicelist"])
            {
                vecDevices.push_back(objDevice["devName"].asString() + "=" +
                                     objDevice["aliasName"].asString());
            }
        }
        return vecDevices;
    }

    // The same of SystemConfig.qzo: the items of "devices" carry the alias as "name" before "hostname".
    static std::vector<std::string> XmlDevices(const std::string& i_strText)
    {
        std::vector<std::string> vecDevices;
        size_t nEnd = i_strText.find("</devices>");
        const std::string strItem = "<item name=\"";
        for (size_t nPos = i_strText.find(strItem); nPos < nEnd; nPos = i_strText.find(strItem, nPos + 1))
        {
            size_t nAlias = nPos + strItem.size(), nAliasEnd = i_strText.find('"', nAlias);
            const std::string strHost = "\" hostname=\"";
            if (i_strText.compare(nAliasEnd, strHost.size(), strHost) != 0)
            {
                continue; // a sub-item without a host name
            }
            size_t nHost = nAliasEnd + strHost.size();
            vecDevices.push_back(i_strText.substr(nHost, i_strText.find('"', nHost) - nHost) + "=" +
                                 i_strText.substr(nAlias, nAliasEnd - nAlias));
        }
        return vecDevices;
    }

    static bool XmlHasAlias(const std::string& i_strText, const std::string& i_strAlias)
    {
        return i_strText.find("name=\"" + i_strAlias + "\"") != std::string::npos;
    }

    // Waits until both files hold the alias.
    static bool WaitSaved(const std::string& i_strAlias, Ms i_Timeout)
    {
        return kxtest::WaitFor(
            [&]
            {
                return JsonAlias(kxtest::ReadFile(JsonPath())) == i_strAlias &&
                       XmlHasAlias(kxtest::ReadFile(XmlPath()), i_strAlias);
            },
            i_Timeout);
    }

    static int JsonWrites() { return Writes(JsonPath()); }

    // The writer's "write file" lines of the file so far.
    static int Writes(const std::string& i_strPath)
    {
        return int(kxtest::CountOf(ReadLog(), "write file [" + i_strPath + "]"));
    }

    Fake m_objChannel;
    std::unique_ptr<kxtest::Process> m_pServer;
    std::unique_ptr<ApiClient> m_pClient;
};
} // namespace

TEST_F(ConfigSaveTest, BurstOfChangesEndsInOneSaveOfTheLastState)
{
    Start();
    const int kChanges = 40;
    auto tStart = std::chrono::steady_clock::now();
    for (int i = 0; i < kChanges; ++i)
    {
        ASSERT_TRUE(m_pClient->Send(AliasCmd("burst" + std::to_string(i)), 7000 + i));
    }
    for (int i = 0; i < kChanges; ++i)
    {
        ApiFrame stFrame;
        ASSERT_TRUE(m_pClient->Next(&stFrame, Ms(10000))) << i;
        EXPECT_NE(stFrame.Item(0x2001).find("alias is burst"), std::string::npos) << stFrame.Item(0x2001);
    }
    auto tEnd = std::chrono::steady_clock::now();
    std::string strLast = "burst" + std::to_string(kChanges - 1);
    // A burst longer than the writer's bound is written once more in its middle.
    bool bWithinBound = tEnd - tStart < kMaxPending;
    if (tEnd - tStart < Ms(2000))
    {
        // Nothing was due during the burst: the files still hold what was loaded.
        EXPECT_NE(JsonAlias(kxtest::ReadFile(JsonPath())), strLast);
    }
    ASSERT_TRUE(WaitSaved(strLast, kxtest::Scaled(kWriteWindow) + Ms(2000))) << ReadLog();
    size_t nDevices = 0;
    EXPECT_EQ(JsonAlias(kxtest::ReadFile(JsonPath()), &nDevices), strLast);
    EXPECT_EQ(nDevices, size_t(kStoredDevices + 1)); // and the receiver of the device list
    EXPECT_TRUE(XmlWhole(kxtest::ReadFile(XmlPath())));
    if (bWithinBound)
    {
        EXPECT_EQ(JsonWrites(), 1) << "one write of the last state";
    }
}

TEST_F(ConfigSaveTest, KillDuringABurstLeavesThePreviousFilesWhole)
{
    Start();
    ASSERT_EQ(m_pClient->Call(AliasCmd("saved")).find(kTx), 0u);
    ASSERT_TRUE(WaitSaved("saved", kxtest::Scaled(kWriteWindow) + Ms(2000))) << ReadLog();
    std::string strJson = kxtest::ReadFile(JsonPath()), strXml = kxtest::ReadFile(XmlPath());

    // Mid-burst nothing is due: the files stay byte for byte as saved.
    std::atomic<bool> bStop{false};
    std::thread objBurst(
        [&]
        {
            for (int i = 0; !bStop; ++i)
            {
                m_pClient->Call(AliasCmd("lost" + std::to_string(i)), Ms(2000));
            }
        });
    std::this_thread::sleep_for(Ms(4000));
    m_pServer->Signal(SIGKILL);
    EXPECT_EQ(m_pServer->Wait(Ms(5000)), 128 + SIGKILL);
    bStop = true;
    objBurst.join();
    EXPECT_EQ(kxtest::ReadFile(JsonPath()), strJson);
    EXPECT_EQ(kxtest::ReadFile(XmlPath()), strXml);

    // A kill while the writer may be writing leaves each file old or new, whole.
    for (int nAfterMs : {3000, 3250, 3500, 3750, 4000})
    {
        Start();
        std::string strNew = "new" + std::to_string(nAfterMs);
        ASSERT_EQ(m_pClient->Call(AliasCmd(strNew)).find(kTx), 0u);
        std::this_thread::sleep_for(Ms(nAfterMs));
        m_pServer->Signal(SIGKILL);
        m_pServer->Wait(Ms(5000));
        std::string strNowJson = kxtest::ReadFile(JsonPath()), strNowXml = kxtest::ReadFile(XmlPath());
        std::string strAlias = JsonAlias(strNowJson);
        EXPECT_TRUE(strNowJson == strJson || strAlias == strNew) << nAfterMs << " ms: " << strAlias;
        EXPECT_TRUE(XmlWhole(strNowXml)) << nAfterMs << " ms";
        strJson = strNowJson;
    }
    Start();
    EXPECT_NE(m_pClient->Call("config get devicelist").find(kTx), std::string::npos);
}

// A device that arrives from a report schedules no save of its own; when it comes within the delay after
// a save was scheduled, the write of that save shows it in both files.
TEST_F(ConfigSaveTest, DeviceArrivingBeforeTheWriteIsInBothFiles)
{
    Start();
    kxtest::Udp objReporter("127.0.0.1", 0);
    bool bBeforeWrite = false;
    for (int nTry = 0; nTry < 3 && !bBeforeWrite; ++nTry)
    {
        std::string strNew = "TQ31-00AABBCC04" + std::to_string(10 + nTry);
        std::string strAlias = "arrival" + std::to_string(nTry);
        int nWrites = JsonWrites();
        ASSERT_EQ(m_pClient->Call(AliasCmd(strAlias)).find(kTx), 0u);
        ASSERT_TRUE(ReportUntilListed(DeviceListReport("devicelist is " + kTx + "@10.77.0.20@@ " + kRx +
                                                       "@10.77.0.21@@ " + strNew + "@10.77.0.22@@ \n"),
                                      *m_pClient, "config get devicelist", strNew, Ms(5000)))
            << ReadLog();
        // On a slow machine the write may have come first: then the case is tried again.
        bBeforeWrite = JsonWrites() == nWrites;
        ASSERT_TRUE(WaitSaved(strAlias, kxtest::Scaled(kWriteWindow) + Ms(2000))) << ReadLog();
        if (!bBeforeWrite)
        {
            continue;
        }
        std::string strJson = kxtest::ReadFile(JsonPath());
        EXPECT_NE(strJson.find("\"devName\":\"" + strNew + "\""), std::string::npos)
            << "not in SystemConfig.json";
        EXPECT_NE(kxtest::ReadFile(XmlPath()).find("hostname=\"" + strNew + "\""), std::string::npos)
            << "not in SystemConfig.qzo";
    }
    EXPECT_TRUE(bBeforeWrite) << "no report arrived before the write in three tries";
}

// Half of a 1,000-device list are receivers new to the prescenes: prescene.json holds every one of them in
// each prescene within the writer's delay, written once.
TEST_F(ConfigSaveTest, LargeDeviceListReceiversReachThePrescenesInOneWrite)
{
    kxtest::WriteFile(kxtest::WebRoot() + "device.properties", "TX=TQ31\nRX=RQ38 RQ31\n");
    Start();
    const std::string strPath = kxtest::WebRoot() + "prescene.json";
    const int kDevices = 1000;
    std::string strList = "devicelist is";
    std::vector<std::string> vecReceivers;
    for (int i = 0; i < kDevices; ++i)
    {
        char szName[32];
        snprintf(szName, sizeof(szName), "%s-%04X", i % 2 ? "RQ31" : "TQ31", unsigned(i));
        strList += std::string(" ") + szName + "@10.3." + std::to_string(i / 250) + "." +
                   std::to_string(i % 250 + 1) + "@@";
        if (i % 2)
        {
            vecReceivers.push_back(szName); // the true name: no true-name rule applies
        }
    }
    std::this_thread::sleep_for(kxtest::Scaled(kWriteWindow)); // the write of Start's receiver is done
    int nWrites = Writes(strPath);
    kxtest::Udp objReporter("127.0.0.1", 0);
    ASSERT_TRUE(objReporter.SendTo("127.0.0.1", 7070, DeviceListReport(strList + " \n")));
    auto AllIn = [&]
    {
        Json::Value objRoot;
        if (!Json::Reader().parse(kxtest::ReadFile(strPath), objRoot) || objRoot.size() != 3)
        {
            return false;
        }
        for (const Json::Value& objScene : objRoot)
        {
            std::set<std::string> setRx;
            for (const Json::Value& objEntry : objScene["matrix"])
            {
                setRx.insert(objEntry["rx"].asString());
            }
            for (const std::string& strRx : vecReceivers)
            {
                if (setRx.count(strRx) == 0 || objScene["matrix"].size() < vecReceivers.size())
                {
                    return false;
                }
            }
        }
        return true;
    };
    ASSERT_TRUE(kxtest::WaitFor(AllIn, kxtest::Scaled(kWriteWindow) + Ms(2000))) << ReadLog();
    std::this_thread::sleep_for(Ms(1000));
    EXPECT_EQ(Writes(strPath) - nWrites, 1) << "one write of every receiver";
}

// A plain restart, then a device list that reports the stored transmitter with another alias before the
// writer has regenerated SystemConfig.qzo: the XML companion shows the state that was loaded, the same
// devices and aliases as SystemConfig.json.
TEST_F(ConfigSaveTest, RestartRegeneratesTheCompanionFromTheLoadedState)
{
    Start();
    ASSERT_EQ(m_pClient->Call(AliasCmd("apiname")).find(kTx), 0u);
    ASSERT_TRUE(WaitSaved("apiname", kxtest::Scaled(kWriteWindow) + Ms(2000))) << ReadLog();
    const std::string strJson = kxtest::ReadFile(JsonPath());
    std::vector<std::string> vecSaved = JsonDevices(strJson);
    std::sort(vecSaved.begin(), vecSaved.end());
    ASSERT_EQ(vecSaved.size(), size_t(kStoredDevices + 1));
    bool bBeforeWrite = false;
    for (int nTry = 0; nTry < 3 && !bBeforeWrite; ++nTry)
    {
        m_pServer.reset(); // SIGTERM, as a plain restart
        unlink(kLogFile);
        kxtest::WriteFile(XmlPath(), "stale");
        m_pClient.reset(new ApiClient());
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRegistered(*m_pClient));
        ASSERT_TRUE(WaitReportPortBound()) << ReadLog();
        ASSERT_TRUE(kxtest::WaitFor(
            [&]
            {
                kxtest::Udp objReporter("127.0.0.1", 0);
                objReporter.SendTo(
                    "127.0.0.1", 7070,
                    DeviceListReport("devicelist is " + kTx + "@10.77.0.20@rx7 " + kRx + "@10.77.0.21@@ \n"));
                ApiFrame stFrame;
                m_pClient->Call("config get devicelist", Ms(5000), &stFrame);
                return stFrame.Item(0x2006).find(" rx7") != std::string::npos;
            },
            Ms(5000)))
            << ReadLog();
        // On a slow machine the start-up write may have come first: then the case is tried again.
        bBeforeWrite = Writes(XmlPath()) == 0;
        ASSERT_TRUE(kxtest::WaitFor([] { return Writes(XmlPath()) > 0; }, kxtest::Scaled(kWriteWindow)))
            << ReadLog();
    }
    ASSERT_TRUE(bBeforeWrite) << "the device list never came before the start-up write in three tries";
    std::string strXml = kxtest::ReadFile(XmlPath());
    EXPECT_TRUE(XmlWhole(strXml));
    EXPECT_EQ(kxtest::ReadFile(JsonPath()), strJson) << "nothing was saved since the restart";
    EXPECT_TRUE(XmlHasAlias(strXml, "apiname"));
    EXPECT_FALSE(XmlHasAlias(strXml, "rx7")) << "the reported alias is not the loaded state";
    std::vector<std::string> vecXml = XmlDevices(strXml);
    std::sort(vecXml.begin(), vecXml.end());
    EXPECT_TRUE(vecXml == vecSaved) << "SystemConfig.qzo lists other devices or aliases";
}

// One alias change every second for 30 s: SystemConfig.json shows a change of the stream within the
// writer's bound after the first one, and the last change within the bound after the stream ends.
TEST_F(ConfigSaveTest, ChangeEverySecondIsSavedWithinTheBound)
{
    Start();
    const int kChanges = 30;
    const Ms kSlack = kxtest::Scaled(Ms(3000)); // the writer's pass, the build and the poll of the file
    using Clock = std::chrono::steady_clock;
    Clock::time_point tFirst, tLast, tFirstOnDisk;
    bool bOnDisk = false;
    auto Poll = [&]
    {
        if (!bOnDisk && JsonAlias(kxtest::ReadFile(JsonPath())).compare(0, 6, "stream") == 0)
        {
            bOnDisk = true;
            tFirstOnDisk = Clock::now();
        }
    };
    Clock::time_point tStart = Clock::now();
    for (int i = 0; i < kChanges; ++i)
    {
        ASSERT_EQ(m_pClient->Call(AliasCmd("stream" + std::to_string(i))).find(kTx), 0u) << i;
        (i == 0 ? tFirst : tLast) = Clock::now();
        while (Clock::now() < tStart + Ms(1000) * (i + 1))
        {
            Poll();
            std::this_thread::sleep_for(Ms(100));
        }
    }
    ASSERT_TRUE(bOnDisk) << "no change of the stream reached the disk in 30 s";
    EXPECT_LE(tFirstOnDisk - tFirst, kMaxPending + kSlack)
        << std::chrono::duration_cast<Ms>(tFirstOnDisk - tFirst).count() << " ms after the first change";
    std::string strLast = "stream" + std::to_string(kChanges - 1);
    EXPECT_TRUE(kxtest::WaitFor([&] { return JsonAlias(kxtest::ReadFile(JsonPath())) == strLast; },
                                kMaxPending + kSlack - std::chrono::duration_cast<Ms>(Clock::now() - tLast)))
        << "the last change is not on disk within the bound after the stream";
}
