// A purge of virtual devices racing "matrix set" and "mv" on the same names: the handlers and the router
// keep records they looked up while the purge takes them out of the registry and brings them back.
#include "../fakekxcmdchannel.h"
#include "../registry_fixture.h"

#include "cmdhandler.h"
#include "kxcmdhandler.h"
#include "mykxcmdlib.h"
#include "qlntcmd.h"

#include <atomic>
#include <memory>
#include <thread>

namespace
{
// Runs one command the way the server does: the handler is created from the text and split into
// words, then preprocessed, then processed. The reply text is returned, and the unique_ptr frees
// the handler even when a step fails.
std::string RunCmd(const std::string& i_strCmd)
{
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(i_strCmd, nullptr));
    pHandler->SplitWords();
    pHandler->Preprocess();
    T_RspMsg stRsp;
    pHandler->process(stRsp);
    return stRsp.strRsp;
}

TEST(PurgeRace, SwitchingWhilePurgedDevicesComeAndGo)
{
    // Runs only in the lab setup; anywhere else this assertion fails and ends the test at once.
    ASSERT_TRUE(kxtest::InLab());
    LoadFixtureProperties();
    ResetRegistry();
    kxcmdInit();
    // The chip-family part answers at once; the legacy channel answers every call.
    CQlntCmd::SetDoHandler([](const std::string&, std::string& io_strReply) { io_strReply = "ok\n"; });
    CFakeKxCmdChannel objChannel;
    ASSERT_TRUE(objChannel.Start());

    const std::string strParent = NewName("TQ31");
    MakeDevice(strParent, true);
    std::vector<std::string> vecNames;
    // Six virtual devices; two models appear twice, so several records of one model race at the
    // same time.
    for (const char* pszModel : {"TQ31", "RQ38", "TQ79", "RQ66", "RQ38", "TQ31"})
    {
        vecNames.push_back(NewName(pszModel));
    }
    // Re-creates every name with alias "al" plus its index (al0 to al5) under the same parent; an
    // ASSERT inside the lambda leaves only the lambda, not the test.
    auto fnMakeVirtual = [&]()
    {
        for (size_t i = 0; i < vecNames.size(); ++i)
        {
            CDevice* pDevice = MakeDevice(vecNames[i], true, "al" + std::to_string(i));
            ASSERT_NE(nullptr, pDevice);
            SetParent(pDevice, strParent);
        }
    };
    fnMakeVirtual();

    std::atomic<bool> bStop{false};
    std::atomic<int> s32Purges{0};
    // Each round removes the records and then brings them back, so at any moment a command may
    // find a name, find it missing, or hold a record that is already out.
    std::thread objPurger(
        [&]()
        {
            while (!bStop)
            {
                PurgeOfflineDevices();
                fnMakeVirtual();
                ++s32Purges;
            }
        });
    // The commands mix true names with the al aliases, so both kinds of lookup race the purge.
    const std::vector<std::string> vecCmds = {
        "matrix set " + vecNames[0] + " " + vecNames[1] + " al2 al3",
        "matrix set al0 al1," + vecNames[4] + " " + vecNames[2] + " " + vecNames[3],
        "matrix video set " + vecNames[5] + " al4",
        "mv " + vecNames[1] + " " + vecNames[0] + " " + vecNames[5],
        "mview set " + vecNames[4] + " pip " + vecNames[0] + " " + vecNames[5],
    };
    int s32Runs = 0;
    auto tmEnd = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Runs for at least three seconds and until at least 20 purge rounds have finished; the check
    // below stops the loop 20 seconds after that time even if the purger stalls.
    while (std::chrono::steady_clock::now() < tmEnd || s32Purges < 20)
    {
        // Cycles through the commands: run 7 uses 7 % 5 = 2, the "matrix video set" line.
        RunCmd(vecCmds[size_t(s32Runs) % vecCmds.size()]);
        ++s32Runs;
        if (std::chrono::steady_clock::now() > tmEnd + std::chrono::seconds(20))
        {
            break;
        }
    }
    // The purger reads the flag only at the top of a round, so the join waits for a round that
    // ends with fnMakeVirtual; the checks below then see every record restored.
    bStop = true;
    objPurger.join();
    EXPECT_GE(s32Purges, 20);
    EXPECT_GE(s32Runs, 20);

    // After the race the records are whole: taken in again, each carries its own name and alias.
    for (size_t i = 0; i < vecNames.size(); ++i)
    {
        CDevice* pDevice = FindDevice(vecNames[i]);
        ASSERT_NE(nullptr, pDevice);
        EXPECT_EQ(vecNames[i], pDevice->GetDevName());
        EXPECT_EQ("al" + std::to_string(i), pDevice->GetAliasName());
        EXPECT_EQ(pDevice, FindDevice("al" + std::to_string(i)));
    }
    // Clears the handler so later tests do not get the fixed "ok" reply.
    CQlntCmd::SetDoHandler(nullptr);
}

TEST(PurgeRace, PurgedRecordComesBackAsNew)
{
    LoadFixtureProperties();
    ResetRegistry();
    const std::string strParent = NewName("TQ31");
    const std::string strName = NewName("RQ38");
    MakeDevice(strParent, true);
    CDevice* pDevice = MakeDevice(strName, true, "Old");
    SetParent(pDevice, strParent);
    // Gives the record a source and a parent so the checks below can show that the new record
    // keeps neither.
    pDevice->SetTxName(strParent, 1);
    PurgeOfflineDevices();
    EXPECT_EQ(nullptr, FindDevice(strName));
    EXPECT_EQ(nullptr, FindDevice("Old"));
    // A record held across the purge stays readable.
    EXPECT_EQ(strName, pDevice->GetDevName());

    // The purged name and its old alias resolve to nothing, so this makes a fresh record rather
    // than reusing the one still held in pDevice.
    CDevice* pBack = FindOrCreateDevice(strName, 0);
    ASSERT_NE(nullptr, pBack);
    EXPECT_EQ(pBack, FindDevice(strName));
    EXPECT_EQ("", pBack->GetAliasName());
    EXPECT_EQ("", pBack->GetTxName());
    EXPECT_FALSE(pBack->HasParentDevice());
    EXPECT_EQ(nullptr, FindDevice("Old"));
    EXPECT_TRUE(pBack->IsReceiver());
}
} // namespace
