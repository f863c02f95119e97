// Device names as the device lists and the API meet them in the real castorserver: a device that reports
// itself has a record of its own, even when another record's alias is its name, and keeps it across
// restarts; a command that names it reaches it.
#include "../fakekxcmdchannel.h"
#include "castorlab.h"
#include "reportmsg.h"

#include <json/json.h>

#include <map>

using namespace castorlab;
using kxtest::ApiClient;
using kxtest::ApiFrame;
using kxtest::DeviceListReport;
using Fake = CFakeKxCmdChannel;

namespace
{
const std::string kTx = "TQ31-00AABB000001";
const std::string kTx2 = "TQ31-00AABB000002";
const std::string kR1 = "RQ31-0011CCDD0001";
const std::string kR2 = "RQ31-0011CCDD0002";
const std::string kR3 = "RQ31-0011CCDD0003";
const std::string kR4 = "RQ31-0011CCDD0004";
const std::string kR5 = "RQ31-0011CCDD0005";
const std::string kR9 = "RQ31-0011CCDD0009";

class DeviceNamesE2ETest : public CastorLabTest
{
  protected:
    void SetUp() override
    {
        CastorLabTest::SetUp();
        for (const char* pszFile : {"SystemConfig.json", "SystemConfig.qzo", "prescene.json"})
        {
            unlink((kxtest::WebRoot() + pszFile).c_str());
        }
        ASSERT_TRUE(m_objChannel.Start());
    }

    void Start()
    {
        m_pServer.reset();
        unlink(kPidFile);
        m_pClient.reset(new ApiClient());
        m_pServer = StartServer();
        ASSERT_TRUE(m_pServer);
        ASSERT_TRUE(ConnectRetrying(m_pClient, Ms(30000)));
    }

    // Reports the device list until "config get devicelist" names every device of it by its device name.
    bool ReportListed(const std::vector<std::string>& i_vecItems)
    {
        std::string strList = "devicelist is";
        for (const std::string& strItem : i_vecItems)
        {
            strList += " " + strItem;
        }
        const std::string strReport = DeviceListReport(strList + " \n");
        kxtest::Udp objReporter("127.0.0.1", 0);
        std::string strListed;
        bool bListed = kxtest::WaitFor(
            [&]
            {
                objReporter.SendTo("127.0.0.1", 7070, strReport);
                strListed = m_pClient->Call("config get devicelist", Ms(5000));
                for (const std::string& strItem : i_vecItems)
                {
                    if (strListed.find(" " + strItem.substr(0, strItem.find('@')) + " ") ==
                            std::string::npos &&
                        strListed.find(" " + strItem.substr(0, strItem.find('@')) + "\r") ==
                            std::string::npos)
                    {
                        return false;
                    }
                }
                return true;
            },
            kxtest::Scaled(Ms(10000)));
        EXPECT_TRUE(bListed) << strList << "\nlisted: " << strListed;
        Drain(*m_pClient);
        return bListed;
    }

    // Each device of SystemConfig.json once it holds the transmitter's alias: device name to alias.
    static std::map<std::string, std::string> SavedDevices(const std::string& i_strTxAlias)
    {
        std::map<std::string, std::string> mapDevices;
        std::string strFile;
        EXPECT_TRUE(kxtest::WaitFor(
            [&]
            {
                strFile = kxtest::ReadFile(JsonPath());
                Json::Value objRoot;
                mapDevices.clear();
                if (!Json::Reader().parse(strFile, objRoot))
                {
                    return false;
                }
                size_t uCount = 0;
                for (const Json::Value& objDevice : objRoot["devicelist"])
                {
                    mapDevices[objDevice["devName"].asString()] = objDevice["aliasName"].asString();
                    ++uCount;
                }
                // A name saved twice shows as a missing one.
                mapDevices["records"] = std::to_string(uCount);
                return mapDevices[kTx] == i_strTxAlias;
            },
            kxtest::Scaled(Ms(15000))))
            << strFile;
        return mapDevices;
    }

    std::string Call(const std::string& i_strCmd)
    {
        std::string strRsp = m_pClient->Call(i_strCmd, Ms(10000));
        return strRsp.substr(0, strRsp.rfind("\r\n\r\n"));
    }

    Fake m_objChannel;
    std::unique_ptr<kxtest::Process> m_pServer;
    std::unique_ptr<ApiClient> m_pClient{new ApiClient()};
};

// An alias may name a device no record has yet; when that device reports itself it gets its own record,
// and its name in a command reaches it, not the record whose alias it is.
TEST_F(DeviceNamesE2ETest, DeviceReportedUnderAnotherRecordsAliasGetsItsOwnRecord)
{
    Start();
    ASSERT_TRUE(ReportListed({kTx + "@10.77.0.20@@", kR3 + "@10.77.0.23@@"}));
    EXPECT_EQ(kR3 + "'s alias is " + kR9, Call("config set device alias " + kR3 + " " + kR9));
    ASSERT_TRUE(ReportListed({kTx + "@10.77.0.20@@", kR3 + "@10.77.0.23@@", kR9 + "@10.77.0.29@@"}));
    EXPECT_EQ("matrix set " + kTx + " " + kR9, Call("matrix set " + kTx + " " + kR9));
    EXPECT_EQ(std::vector<std::string>{"matrix set " + kTx + " " + kR9},
              m_objChannel.RequestsWith("matrix set"));
    // The record whose alias it is keeps its alias; the new one is saved beside it.
    Call("config set device alias " + kTx + " saved");
    std::map<std::string, std::string> mapSaved = SavedDevices("saved");
    EXPECT_EQ("3", mapSaved["records"]);
    EXPECT_EQ(kR9, mapSaved[kR3]);
    EXPECT_EQ(1u, mapSaved.count(kR9));
}

// A device that reports another device's name as its alias: every record is back after each of two
// restarts, under its own name, and the save after them writes all of them.
TEST_F(DeviceNamesE2ETest, ReportedAliasOfAnotherDevicesNameLosesNoRecordAcrossRestarts)
{
    const std::vector<std::string> vecList = {
        kTx + "@10.77.0.20@@", kTx2 + "@10.77.0.21@@",           kR1 + "@10.77.0.31@@",
        kR2 + "@10.77.0.32@@", kR3 + "@10.77.0.33@" + kR4 + "@", kR4 + "@10.77.0.34@@",
        kR5 + "@10.77.0.35@@"};
    Start();
    ASSERT_TRUE(ReportListed(vecList));
    for (int nRun = 0; nRun < 2; ++nRun)
    {
        const std::string strAlias = nRun == 0 ? "first" : "after";
        Call("config set device alias " + kTx + " " + strAlias);
        std::map<std::string, std::string> mapSaved = SavedDevices(strAlias);
        EXPECT_EQ("7", mapSaved["records"]) << strAlias;
        for (const std::string& strItem : vecList)
        {
            EXPECT_EQ(1u, mapSaved.count(strItem.substr(0, strItem.find('@')))) << strItem << " " << strAlias;
        }
        EXPECT_EQ(kR4, mapSaved[kR3]) << strAlias;
        EXPECT_EQ("", mapSaved[kR4]) << strAlias;
        for (int nRestart = 1; nRun == 0 && nRestart <= 2; ++nRestart)
        {
            Start();
            ASSERT_TRUE(ReportListed(vecList)) << "restart " << nRestart;
        }
    }
}
} // namespace
