// Prescenes, presets and zones in-process: their files read and written, and the "prescene", "preset"
// and "zone" commands through the factory with a recording sink.
#include "cmdhandler.h"
#include "handlerrun.h"
#include "filewritetimer.h"
#include "kxtest.h"
#include "prescene.h"
#include "preset.h"
#include "qlntcmd.h"
#include "registry_fixture.h"
#include "zone.h"
#include "zoneinfo.h"

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Returns a fresh temporary directory ending in a slash, so callers can append file names
// directly. If the directory cannot be made, the expectation records the failure and "/tmp/" is
// used so the test can still run.
std::string MakeTempDir()
{
    std::string strDir = kxtest::MakeTempDir("castor_stores_");
    EXPECT_NE(strDir, "");
    return (strDir.empty() ? std::string("/tmp") : strDir) + "/";
}

// One command and what it must produce: the reply text, the result code and the exact device
// commands handed on. An empty vecSent also means the run must report no change (see CheckCases).
struct T_Case
{
    std::string strCmd;
    std::string strRsp;
    UInt32 u32Result;
    std::vector<std::string> vecSent;
};

// Runs the cases in order through RunCmd, so each case sees the state left by the ones before it.
// Every failure message carries the command text.
void CheckCases(const std::vector<T_Case>& i_vecCases)
{
    for (const T_Case& stCase : i_vecCases)
    {
        T_Run stRun = RunCmd(stCase.strCmd);
        EXPECT_EQ(stCase.strRsp, stRun.strRsp) << stCase.strCmd;
        EXPECT_EQ(stCase.u32Result, stRun.u32Result) << stCase.strCmd;
        EXPECT_EQ(stCase.vecSent, stRun.vecSent) << stCase.strCmd;
        // The changed flag is tied to vecSent: a case that sends nothing must leave bChanged
        // false, and one that sends anything must set it.
        EXPECT_EQ(!stCase.vecSent.empty(), stRun.bChanged) << stCase.strCmd;
    }
}

// On top of the registry fixture, this starts the file write timer and makes three devices. The
// one held in m_pTx carries the name "Cam", which the commands below use in place of its device
// name.
class SceneStoresTest : public RegistryTest
{
  protected:
    void SetUp() override
    {
        RegistryTest::SetUp();
        // Started here so that the writes the stores queue can be pushed out by ReadBack's
        // FlushAll.
        CFileWriteTimer::Start();
        m_strDir = MakeTempDir();
        m_pTx = MakeDevice(NewName("TQ31"), true, "Cam");
        m_pRxA = MakeDevice(NewName("RQ38"));
        m_pRxB = MakeDevice(NewName("RQ38"));
        // Stops the test before any test body can dereference a null device pointer.
        ASSERT_TRUE(m_pTx && m_pRxA && m_pRxB);
    }

    // Flushes pending writes first, so the file reflects every change made so far. The tests
    // compare the result with "" to check that no file was written.
    std::string ReadBack(const std::string& i_strName)
    {
        CFileWriteTimer::FlushAll();
        return kxtest::ReadFile(m_strDir + i_strName);
    }

    std::string m_strDir;
    CDevice* m_pTx = nullptr;
    CDevice* m_pRxA = nullptr;
    CDevice* m_pRxB = nullptr;
};

// Prescenes.

TEST_F(SceneStoresTest, PreSceneCommands)
{
    // The file holds a null entry, a record with sequence 4 and no matrix, and sequence 2 "hall"
    // with autoapply on. The matrix of "hall" has a joined receiver word "a;b", an entry pairing
    // receiver B with m_pTx, a null and an entry without "rx".
    kxtest::WriteFile(m_strDir + "prescene.json",
                      "[null,{\"sequence\":4,\"name\":\"x\"},{\"sequence\":2,\"name\":"
                      "\"hall\",\"autoapply\":1,\"matrix\":[{\"rx\":\"a;b\",\"tx\":\"t\"}"
                      ",{\"rx\":\"" +
                          m_pRxB->GetTrueName() + "\",\"tx\":\"" + m_pTx->GetTrueName() +
                          "\"},null,{\"tx\":\"x\"}]}]");
    LoadPreScenes(m_strDir + "prescene.json");
    const std::string strA = m_pRxA->GetTrueName(), strB = m_pRxB->GetTrueName();
    // Adds receiver A to the loaded records with 0 as second argument. The later tests pass 1 and
    // check whether that writes the file.
    AddRxToPreScenes(strA, 0);
    const std::string strTxDev = m_pTx->GetDevName();
    // Trace of the applies. Scene 1 gets A→Cam from "set source", and B has no source, so it sends
    // "matrix set <tx> A , null B". Scene 2 keeps the loaded B→m_pTx, and A→"nobody" becomes null.
    // The bare "prescene" answers 2, while the other unknown forms answer 1. The sequence 4 from
    // the file is reported as not existing, and a tab in a name is refused.
    CheckCases({
        {"prescene", "unknown command", 2, {}},
        {"prescene set name 4 foo", "prescene set name 4 foo : 4 does not exist", 1, {}},
        {"prescene set name 1 lobby", "prescene set name 1 lobby :  success", 1, {}},
        {"prescene set autoapply 1 yes", "unknown command", 1, {}},
        {"prescene set autoapply 3 true", "prescene set autoapply 3 true :  success", 1, {}},
        {"prescene set source 1 " + strA + " " + strA,
         "prescene set source 1 " + strA + " " + strA + " : " + strA + " is not transmitter",
         1,
         {}},
        {"prescene set source 1 Cam Cam", "prescene set source 1 Cam Cam : Cam is not receiver", 1, {}},
        {"prescene set source 1 " + strA + " Cam",
         "prescene set source 1 " + strA + " Cam :  success",
         1,
         {}},
        {"prescene set source 3 ALLRXS Cam", "prescene set source 3 ALLRXS Cam :  success", 1, {}},
        {"prescene set source 2 " + strA + " nobody",
         "prescene set source 2 " + strA + " nobody :  success",
         1,
         {}},
        {"prescene set name 1 a\tb", "unknown command", 1, {}},
        {"prescene get 9", "prescene info:\r\n", 0, {}},
        {"prescene apply 1",
         "prescene apply 1 : success",
         1,
         {"matrix set " + strTxDev + " " + m_pRxA->GetDevName() + " , null " + m_pRxB->GetDevName()}},
        {"prescene apply 2",
         "prescene apply 2 : success",
         1,
         {"matrix set null " + m_pRxA->GetDevName() + " , " + strTxDev + " " + m_pRxB->GetDevName()}},
        {"prescene apply 7", "prescene apply 7 : 7 does not exist", 1, {}},
        {"prescene frob", "unknown command", 1, {}},
    });
    // substr(16) skips the header "prescene info:\r\n" (14 characters plus CRLF). The plans come
    // back in the order asked, 3 then 1.
    const Json::Value objPlans = ParseJsonText(RunCmd("prescene get 3 1").strRsp.substr(16));
    ASSERT_EQ(2u, objPlans.size());
    EXPECT_EQ(3, objPlans[0]["sequence"].asInt());
    EXPECT_TRUE(objPlans[0]["autoapply"].asBool());
    EXPECT_EQ(m_pTx->GetTrueName(), objPlans[0]["matrix"][0]["tx"].asString()); // ALLRXS changed the entry
    EXPECT_EQ(m_pTx->GetTrueName(), objPlans[0]["matrix"][1]["tx"].asString());
    EXPECT_EQ(2u, objPlans[0]["matrix"].size()); // and added none
    EXPECT_EQ("lobby", objPlans[1]["name"].asString());
    // The file: the text of "prescene get", the loaded name and autoapply kept.
    const std::string strFile = ReadBack("prescene.json");
    // The reply of a bare "prescene get" is the header followed by exactly the file text.
    EXPECT_EQ("prescene info:\r\n" + strFile, RunCmd("prescene get").strRsp);
    const Json::Value objFile = ParseJsonText(strFile);
    EXPECT_EQ("hall", objFile[1]["name"].asString());
    EXPECT_TRUE(objFile[1]["autoapply"].asBool());
    // Sequence 3 had no named record, so it carries the name "scene3". The check of "\r\n\t{" pins
    // the CRLF line ends and tab indentation of the written file.
    EXPECT_EQ("scene3", objFile[2]["name"].asString());
    EXPECT_NE(std::string::npos, strFile.find("\r\n\t{"));
}

TEST_F(SceneStoresTest, PreSceneFileOnlyWhenAReceiverJoins)
{
    // No file exists at this path yet, so this starts from records that have nothing loaded.
    LoadPreScenes(m_strDir + "prescene.json");
    // The receivers joined when their records were made: a report of them writes nothing.
    AddRxToPreScenes(m_pRxA->GetTrueName(), 1);
    EXPECT_EQ("", ReadBack("prescene.json"));
    // Once A is flagged removed and GetPreScenesJson has dropped it, reporting A again counts as a
    // join and writes the file.
    m_pRxA->FlagRemoved();
    GetPreScenesJson(); // drops the removed receiver
    AddRxToPreScenes(m_pRxA->GetTrueName(), 1);
    // The check looks for B's name, which shows that the whole set of records is written, not just
    // the joining receiver.
    EXPECT_NE(std::string::npos, ReadBack("prescene.json").find(m_pRxB->GetTrueName()));
}

TEST_F(SceneStoresTest, PreSceneFileWhenTheSaveComesAfterTheReceiverJoined)
{
    LoadPreScenes(m_strDir + "prescene.json");
    // A device list makes the record first (no save), then asks for the save of the same receiver.
    CDevice* pNew = FindOrCreateDevice(NewName("RQ38"), 0);
    ASSERT_NE(nullptr, pNew);
    EXPECT_EQ("", ReadBack("prescene.json"));
    AddRxToPreScenes(pNew->GetTrueName(), 1);
    const std::string strFile = ReadBack("prescene.json");
    EXPECT_NE(std::string::npos, strFile.find(pNew->GetTrueName())) << strFile;
    // Written once: a further report of it writes nothing.
    unlink((m_strDir + "prescene.json").c_str());
    AddRxToPreScenes(pNew->GetTrueName(), 1);
    EXPECT_EQ("", ReadBack("prescene.json"));
}

// Presets.

TEST_F(SceneStoresTest, PresetCommandsAndFile)
{
    // Sequence 100 lies outside the accepted range ("preset save 100" is unknown below), so only
    // sequence 5 is expected in the rewritten file. Its sequence is given as a string and "saved"
    // as 1, and both are still taken. Its matrix holds B→"gone", an unusable receiver "x y" and
    // A→"Cam".
    kxtest::WriteFile(
        m_strDir + "preset.json",
        "[{\"sequence\":100,\"saved\":true},{\"sequence\":\"5\",\"saved\":1,\"matrix\":[{\"rx\":\"" +
            m_pRxB->GetDevName() + "\",\"tx\":\"gone\"},{\"rx\":\"x y\",\"tx\":\"Cam\"},{\"rx\":\"" +
            m_pRxA->GetDevName() + "\",\"tx\":\"Cam\"}]}]");
    LoadPresets(m_strDir + "preset.json");
    // Presets 1 and 2 start empty, so "apply 2" sends nothing and "save 1" captures only the
    // routing set below.
    ClearPreset(1);
    ClearPreset(2);
    const std::string strTxDev = m_pTx->GetDevName(), strA = m_pRxA->GetDevName(),
                      strB = m_pRxB->GetDevName();
    // A's current source is the transmitter's device name and B has none. "preset save 1" records
    // exactly this.
    m_pRxA->SetTxName(strTxDev, 0);
    m_pRxB->SetTxName("", 0);
    // Accepted sequences exclude 0 and 100, and an extra word or a trailing non-printing byte
    // makes the command unknown. The save and apply replies only echo the command. Applying 5 maps
    // "Cam" to the device name and the unknown "gone" to NULL, written in capitals here, unlike
    // the lowercase null of prescenes.
    CheckCases({
        {"preset", "unknown command", 2, {}},
        {"preset save 100", "unknown command", 1, {}},
        {"preset save 0", "unknown command", 1, {}},
        {"preset save 1 2", "unknown command", 1, {}},
        {"preset apply 100", "unknown command", 1, {}},
        {"preset clear 100", "unknown command", 1, {}},
        {"preset save 1\x7f", "unknown command", 1, {}},
        {"preset get 200", "preset info:\r\n", 0, {}},
        {"preset save 1", "preset save 1", 1, {}},
        {"preset apply 2", "preset apply 2", 1, {}},
        {"preset apply 5", "preset apply 5", 1, {"matrix set " + strTxDev + " " + strA + " , NULL " + strB}},
    });
    // A's source is cleared, so a correct apply must both send the saved route and restore A's
    // record (checked by GetTxName).
    m_pRxA->SetTxName("", 0);
    T_Run stApply = RunCmd("preset apply 1");
    ASSERT_EQ(1u, stApply.vecSent.size());
    EXPECT_NE(std::string::npos, stApply.vecSent[0].find(strTxDev + " " + strA + " , NULL " + strB));
    EXPECT_EQ(strTxDev, m_pRxA->GetTxName());

    // strRsp carries true names and strMsg display names. substr(14) skips "preset info:\r\n" in
    // both.
    T_Run stGet = RunCmd("preset get 1");
    const Json::Value objTrue = ParseJsonText(stGet.strRsp.substr(14));
    const Json::Value objDisplay = ParseJsonText(stGet.strMsg.substr(14));
    ASSERT_EQ(1u, objTrue.size());
    bool bFound = false;
    // The test searches for A's entry instead of fixing its position. Index i is assumed to line
    // up between the two texts.
    for (Json::ArrayIndex i = 0; i < objTrue[0]["matrix"].size(); ++i)
    {
        if (objTrue[0]["matrix"][i]["rx"].asString() == m_pRxA->GetTrueName())
        {
            bFound = true;
            EXPECT_EQ(m_pTx->GetTrueName(), objTrue[0]["matrix"][i]["tx"].asString());
            EXPECT_EQ("Cam", objDisplay[0]["matrix"][i]["tx"].asString());
        }
    }
    EXPECT_TRUE(bFound);
    // The file lists saved presets only, in display names.
    const Json::Value objFile = ParseJsonText(ReadBack("preset.json"));
    ASSERT_EQ(2u, objFile.size());
    EXPECT_EQ(1, objFile[0]["sequence"].asInt());
    EXPECT_EQ(5, objFile[1]["sequence"].asInt());
    EXPECT_EQ(2u, objFile[1]["matrix"].size()); // the entry "x y" was not taken
    EXPECT_EQ("Cam", objFile[1]["matrix"][0]["tx"].asString());
    EXPECT_EQ("gone", objFile[1]["matrix"][1]["tx"].asString());
    // Clearing answers with a plain echo and rewrites the file, which then holds only preset 1.
    EXPECT_EQ("preset clear 5", RunCmd("preset clear 5").strRsp);
    EXPECT_EQ(1u, ParseJsonText(ReadBack("preset.json")).size());
    ClearPreset(1);
    // With no saved preset left, the listing is an empty array "[]" followed by CRLF.
    EXPECT_EQ("preset info:\r\n[]\r\n", RunCmd("preset get").strRsp);
}

// A chip-family plan leaves through the router's chip-family link.
TEST_F(SceneStoresTest, ChipFamilyPresetGoesToTheChipLink)
{
    const std::string strRx = NewName("RQ66"), strTx = NewName("TQ79");
    ASSERT_NE(nullptr, MakeDevice(strRx));
    ASSERT_NE(nullptr, MakeDevice(strTx));
    kxtest::WriteFile(m_strDir + "preset.json", "[{\"sequence\":7,\"saved\":true,\"matrix\":[{\"rx\":\"" +
                                                    strRx + "\",\"tx\":\"" + strTx + "\"}]}]");
    LoadPresets(m_strDir + "preset.json");
    std::vector<std::string> vecChip;
    // Commands on the chip path are captured by this handler. The handler below gets no sink, so
    // nothing is collected elsewhere.
    CQlntCmd::SetDoHandler([&](const std::string& i_strCmd, std::string&) { vecChip.push_back(i_strCmd); });
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler("preset apply 7", nullptr));
    pHandler->SplitWords();
    T_RspMsg stRsp;
    pHandler->process(stRsp);
    // Reset before the assertions, so that no later command calls a lambda whose captured vector
    // has gone out of scope.
    CQlntCmd::SetDoHandler(nullptr);
    EXPECT_EQ("preset apply 7", stRsp.strRsp);
    EXPECT_EQ((std::vector<std::string>{"matrix set " + strTx + " " + strRx}), vecChip);
    // Removes preset 7 so it does not carry into later tests in the same process.
    ClearPreset(7);
}

// Zones.

TEST_F(SceneStoresTest, ZoneFilesAndCommand)
{
    const std::string strZones = m_strDir + "zones/";
    // The temp directory is fresh, so mkdir returning anything but 0 means the setup itself
    // failed.
    ASSERT_EQ(0, mkdir(strZones.c_str(), 0700));
    // The zone folder is taken from the second path: its directory part, with the trailing slash.
    InitZoneInfo(m_strDir + "zonecfg.json", strZones + "zone.json");
    EXPECT_EQ(strZones, GetZoneFolder());
    // With no zones loaded, "zone get" answers "{}" with no trailing CRLF and result 0.
    CheckCases({
        {"zone", "unknown command", 2, {}},
        {"zone foo", "unknown command", 1, {}},
        {"zone get", "zone json string:\r\n{}", 0, {}},
    });
    const std::string strNewRx = NewName("RQ38");
    // The file holds z2 (a new receiver name, "nomodel", tx "Cam" and a videowall), an empty z1, a
    // second z1 whose mrx trueName is the number 7, a nameless record and a null.
    kxtest::WriteFile(
        strZones + "a.json",
        "[{\"name\":\"z2\",\"rx\":[{\"trueName\":\"" + strNewRx +
            "\"},{\"trueName\":\"nomodel\"}],\"tx\":[{\"trueName\":\"Cam\"}],\"videowall\":[{\"name\":"
            "\"vw1\"}]},{\"name\":\"z1\",\"rx\":[]},{\"name\":\"z1\",\"mrx\":[{\"trueName\":7}]},"
            "{\"rx\":[]},null]");
    EXPECT_TRUE(LoadZoneFile(strZones + "a.json"));
    EXPECT_EQ(nullptr, FindDevice(strNewRx)); // the start-up form creates nothing
    // Zones come back in the order asked, with null for an unknown name. The second z1 wins over
    // the first, the number 7 is shown as the string "7", missing lists appear as [], and keys are
    // in alphabetical order.
    EXPECT_EQ(
        "zone json string:\r\n[\r\n\t{\r\n\t\t\"mrx\" : [\r\n\t\t\t{\r\n\t\t\t\t\"trueName\" : \"7\"\r\n"
        "\t\t\t}\r\n\t\t],\r\n\t\t\"name\" : \"z1\",\r\n\t\t\"rx\" : [],\r\n\t\t\"tx\" : [],\r\n"
        "\t\t\"videowall\" : []\r\n\t},\r\n\tnull\r\n]\r\n",
        RunCmd("zone get z1 nosuch").strRsp);

    // Unlike LoadZoneFile, this form creates the new receiver and writes zonecfg.json. The
    // nameless and null records are dropped and z1 is kept once, which gives 2 zones.
    EXPECT_TRUE(UpdateZoneJson(strZones + "a.json"));
    ASSERT_NE(nullptr, FindDevice(strNewRx));
    const Json::Value objFile = ParseJsonText(ReadBack("zonecfg.json"));
    ASSERT_EQ(2u, objFile.size());
    EXPECT_EQ("z1", objFile[0]["name"].asString()); // name order
    EXPECT_EQ("z2", objFile[1]["name"].asString());
    ASSERT_EQ(1u, objFile[1]["rx"].size()); // "nomodel" makes no device and is dropped
    EXPECT_EQ(FindDevice(strNewRx)->GetTrueName(), objFile[1]["rx"][0]["trueName"].asString());
    // "Cam" in the file is written back as the true name of the device that carries it.
    EXPECT_EQ(m_pTx->GetTrueName(), objFile[1]["tx"][0]["trueName"].asString());
    EXPECT_EQ("vw1", objFile[1]["videowall"][0]["name"].asString());
    EXPECT_EQ("zone json string:\r\n" + kxtest::ReadFile(m_strDir + "zonecfg.json"),
              RunCmd("zone get").strRsp);

    // Unusable files leave the zones as they are.
    kxtest::WriteFile(strZones + "bad.json", "[{\"name\":");
    kxtest::WriteFile(strZones + "empty.json", "");
    ASSERT_EQ(0, mkfifo((strZones + "fifo").c_str(), 0600));
    for (const char* pszName : {"bad.json", "empty.json", "fifo", "missing.json"})
    {
        EXPECT_FALSE(UpdateZoneJson(strZones + pszName)) << pszName;
        EXPECT_FALSE(LoadZoneFile(strZones + pszName)) << pszName;
    }
    EXPECT_EQ(2u, ParseJsonText(GetZonesJson()).size());
    // Zones live in process state, so they are cleared for the tests that follow.
    ClearZones();
}
} // namespace
