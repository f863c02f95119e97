// The chip-family proxy running API commands against the scripted fake server: replies, batches,
// several callers at once, a failing handler, and the saving of the record file after changes and at
// the end.
#include "../logcapture.h"
#include "../testhandlers.h"
#include "fakelab.h"
#include "fakequillon.h"
#include "filewritetimer.h"
#include "kx2qlntcmdhandler.h"
#include "kxlog.h"
#include "kxtest.h"
#include "logaction.h"
#include "qlntcmd.h"
#include "qlntcmdhandler.h"
#include "qlntproxy.h"
#include "qlntregistry.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using kxtest::FakeQuillon;
using kxtest::Ms;

namespace
{
const size_t kSetupLines = 7;

// Reads the whole file as bytes; a file that does not exist yields an empty string.
std::string ReadFile(const std::string& i_strPath)
{
    std::ifstream objIn(i_strPath, std::ios::binary);
    std::stringstream ss;
    ss << objIn.rdbuf();
    return ss.str();
}

// The device entries of the record file text.
Json::Value QlntDevicesJson()
{
    Json::Value jsonRoot;
    Json::Reader().parse(QlntDevicesToJsonText(), jsonRoot);
    return jsonRoot["qlntdevices"];
}

bool Exists(const std::string& i_strPath)
{
    struct stat st;
    return stat(i_strPath.c_str(), &st) == 0;
}

// Test commands: "touch <name>" adds the device and changes what is saved, "send <line>" queues a
// request, "boom" throws.
class CTouchHandler : public CKX2QlntCmdHandler
{
  public:
    using CKX2QlntCmdHandler::CKX2QlntCmdHandler;
    // Answers "success" and marks the record as changed only when the text has two words and the
    // name adds a device; "touch X-all" is refused this way.
    void process(std::string& o_strRsp) override
    {
        o_strRsp = "unknown command";
        if (m_vecWords.size() == 2 && AddQlntDeviceByName(m_vecWords[1]) != nullptr)
        {
            SetChanged();
            o_strRsp = "success";
        }
    }
};
using qlnttest::CSendHandler;
using qlnttest::CThrowHandler;

// Picks a test handler by the first word; empty texts, batches and unknown words get none, and
// those texts still get replies, as the cases in the first runner test show.
CKX2QlntCmdHandler* MakeTestHandler(const std::string& i_strCmd, CKX2QlntCmdHandler* i_pSink)
{
    const std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    // A batch gets no handler here; its parts come back one at a time, so "touch ...;foo" is
    // answered "success;unknown command".
    if (vecWords.empty() || IsQlntBatch(i_strCmd))
    {
        return nullptr;
    }
    if (vecWords[0] == "touch")
    {
        return new CTouchHandler(i_strCmd, i_pSink);
    }
    if (vecWords[0] == "send")
    {
        return new CSendHandler(i_strCmd, i_pSink);
    }
    if (vecWords[0] == "boom")
    {
        return new CThrowHandler(i_strCmd, i_pSink);
    }
    return nullptr;
}

class QlntRunnerTest : public qlnttest::CQlntFakeLab
{
  protected:
    void SetUp() override
    {
        // Each test gets its own temporary root, where the record file QlntDevice.json is written,
        // so a file left by one test cannot satisfy another.
        char szDir[] = "/tmp/qlntrunXXXXXX";
        ASSERT_NE(mkdtemp(szDir), nullptr);
        m_strRoot = std::string(szDir) + "/";
        MakeQuietFake();
        ASSERT_TRUE(m_pFake->Start());
        // The handler maker and the file-write timer are set up before CQlntCmd::Init, so the
        // proxy uses them from its first command on.
        SetKX2QlntHandlerMaker(MakeTestHandler);
        QlntProxyUseTestTicks();
        CFileWriteTimer::Start();
        CQlntCmd::Init("127.0.0.1", m_pFake->Port(), m_strRoot);
        ASSERT_TRUE(m_pFake->WaitLineCount(kSetupLines, Ms(5000)));
    }

    std::string m_strRoot;
};
} // namespace

TEST_F(QlntRunnerTest, CommandsAndBatchesGetTheirReplies)
{
    // The cases show command words are case-sensitive, a ';' inside quotes does not split the
    // text, and an empty leading part gets no reply of its own.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"foo", "unknown command"},
        {"Matrix set TQ79-0A1B2C3D4E5F RQ66-001122334455", "unknown command"},
        {"matrix set TQ79-0A1B2C3D4E5F RQ66-001122334455", "success"},
        {"foo;bar", "unknown command;unknown command"},
        {";foo", "unknown command"},
        {"serial \"x;y\";foo", "unknown command;unknown command"},
        {"touch TQ79-0A1B2C3D4E5F;foo", "success;unknown command"},
        {"touch X-all", "unknown command"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.second, Do(c.first)) << c.first;
    }
}

TEST_F(QlntRunnerTest, CommandsQueuedTogetherEachGetTheirOwnNumber)
{
    CLogCapture objLog;
    tKXCmd stFirst;
    stFirst.u32CmdSeq = 901;
    stFirst.strReqMsg = "touch X-0a1b2c3d4e5f";
    tKXCmd stSecond;
    stSecond.u32CmdSeq = 902;
    stSecond.strReqMsg = "foo;bar";
    // Both commands are queued back to back; each log line must carry its own sequence number with
    // its own request and reply.
    AddKXCmd(stFirst);
    AddKXCmd(stSecond);
    const std::vector<std::string> vecExpected = {"901] Req:[touch X-0a1b2c3d4e5f] Rsp:[success]",
                                                  "902] Req:[foo;bar] Rsp:[unknown command;unknown command]"};
    EXPECT_TRUE(kxtest::WaitFor([&] { return objLog.Matching("Kx2QlntCmd: Seq:[").size() >= 2; }, Ms(3000)));
    EXPECT_EQ(vecExpected, objLog.Matching("Kx2QlntCmd: Seq:["));
    // A caller after them still gets its own reply.
    EXPECT_EQ("success", Do("touch X-001122334455"));
}

TEST_F(QlntRunnerTest, AThrowingHandlerAnswersUnknownAndTheNextCommandRuns)
{
    // A handler that throws gets "unknown command", and the runner goes on to the next command.
    EXPECT_EQ("unknown command", Do("boom"));
    // The whole text is answered so; what the batch queued before the throw still leaves.
    EXPECT_EQ("unknown command", Do("send mode async;boom"));
    EXPECT_EQ("success", Do("send mode human off"));
    ASSERT_TRUE(m_pFake->WaitLineCount(kSetupLines + 2, Ms(5000)));
    std::vector<std::string> vecLines = m_pFake->Lines();
    // "mode async" comes from the failed batch and "mode human off" from the next command, and
    // nothing else follows the set-up.
    EXPECT_EQ(std::vector<std::string>({"mode async", "mode human off"}),
              std::vector<std::string>(vecLines.begin() + kSetupLines, vecLines.end()));
}

TEST_F(QlntRunnerTest, ChangesAreSavedOnceTheQueuesAreIdle)
{
    const std::string strPath = m_strRoot + "QlntDevice.json";
    EXPECT_EQ("unknown command", Do("foo"));
    EXPECT_EQ("success", Do("send mode async"));
    // The wait covers the 3-s delay after a change with some margin, so a file written for a
    // command that changes nothing would be found here.
    std::this_thread::sleep_for(Ms(3800));
    EXPECT_FALSE(Exists(strPath)) << "a command that changes nothing writes nothing";

    EXPECT_EQ("success", Do("touch TQ79-0A1B2C3D4E5F"));
    EXPECT_EQ("success", Do("touch RQ66-001122334455"));
    ASSERT_TRUE(kxtest::WaitFor([&] { return Exists(strPath); }, Ms(8000)));
    std::this_thread::sleep_for(Ms(200));
    EXPECT_EQ(QlntDevicesToJsonText(), ReadFile(strPath));
    // Two entries: one for each touched device.
    EXPECT_EQ(2u, QlntDevicesJson().size());

    // A burst: the file is written once, after the last change, with the last state.
    ASSERT_EQ(0, unlink(strPath.c_str()));
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ("success", Do("touch X-00000000000" + std::to_string(i)));
    }
    // Two seconds after the last of the five touches, the 3-s delay has not yet run out, so no
    // file may exist yet.
    std::this_thread::sleep_for(Ms(2000));
    EXPECT_FALSE(Exists(strPath)) << "written before the 3-s delay after the last change";
    ASSERT_TRUE(kxtest::WaitFor([&] { return Exists(strPath); }, Ms(6000)));
    std::this_thread::sleep_for(Ms(200));
    EXPECT_EQ(QlntDevicesToJsonText(), ReadFile(strPath));
    // Seven entries: the 2 earlier devices plus the 5 from the burst.
    EXPECT_EQ(7u, QlntDevicesJson().size());
}

// The end's hand-over right after a reply, while the proxy has gone no further than the log line that
// follows the reply: the answered change is with the writer; after it the proxy carries out no further
// command.
TEST_F(QlntRunnerTest, TheEndHandsOverEveryAnsweredChangeAndTakesNoFurtherCommand)
{
    const std::string strPath = m_strRoot + "QlntDevice.json";
    CLogCapture objLog;
    bool bPending = false;
    {
        // The action runs in the proxy when the reply's log line appears: it asks for the end's
        // save and checks that a write for the record file is already pending.
        kxtest::ActionAtLogLine objAtReply("Kx2QlntCmd: Seq:[",
                                           [&]
                                           {
                                               SaveQlntFilesNow(true);
                                               bPending = CFileWriteTimer::HasPending(strPath);
                                           });
        EXPECT_EQ("success", Do("touch TQ79-0A1B2C3D4E5F"));
        ASSERT_TRUE(kxtest::WaitFor([&] { return objAtReply.Done(); }, Ms(5000)));
    }
    EXPECT_TRUE(bPending);
    tKXCmd stAfter;
    stAfter.u32CmdSeq = 903;
    stAfter.strReqMsg = "touch RQ66-001122334455";
    AddKXCmd(stAfter);
    // Command 903 is queued after the end, and no log line for it may appear within a second.
    EXPECT_FALSE(
        kxtest::WaitFor([&] { return !objLog.Matching("Kx2QlntCmd: Seq:[903]").empty(); }, Ms(1000)));
    // Forcing the pending write shows it holds only the one answered change, not device 903.
    ASSERT_TRUE(CFileWriteTimer::FlushAll());
    Json::Value jsonRoot;
    ASSERT_TRUE(Json::Reader().parse(ReadFile(strPath), jsonRoot));
    EXPECT_EQ(1u, jsonRoot["qlntdevices"].size());
}
