// The device-family router and its legacy path in a lab of their own: commands through kxcmdTQ527 to a
// scripted legacy command channel on 127.0.0.1:7441, the tagged answers turned into replies, and the
// switching messages as the device side of the lab receives them.
#include "../fakekxcmdchannel.h"
#include "../registry_fixture.h"
#include "../switchobserver.h"

#include "cmdhandler.h"
#include "devicelist.h"
#include "kxcmdhandler.h"
#include "kxlog.h"
#include "mykxcmdlib.h"
#include "qlntcmd.h"

#include <dlfcn.h>
#include <ifaddrs.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

using kxtest::Ms;
using Answers = std::vector<CFakeKxCmdChannel::T_Answer>;
using Fake = CFakeKxCmdChannel;

namespace
{
std::atomic<bool> s_bFailIfAddrs{false};
// Datagrams that begin with this text fail to go out, as on a system short of buffers.
const char* const kFailSendText = "source get nobuffers";
const char* const kLogPath = "/tmp/legacypath.log";
} // namespace

// Interface listings can be made to fail, as on a system short of memory.
extern "C" int getifaddrs(struct ifaddrs** o_ppList)
{
    if (s_bFailIfAddrs)
    {
        errno = ENOMEM;
        return -1;
    }
    using PFN_GetIfAddrs = int (*)(struct ifaddrs**);
    static PFN_GetIfAddrs s_pfnReal = reinterpret_cast<PFN_GetIfAddrs>(dlsym(RTLD_NEXT, "getifaddrs"));
    return s_pfnReal(o_ppList);
}

extern "C" ssize_t sendto(int i_nFd, const void* i_pData, size_t i_nLen, int i_nFlags,
                          const struct sockaddr* i_pAddr, socklen_t i_nAddrLen)
{
    size_t nMark = strlen(kFailSendText);
    if (i_nLen >= nMark && memcmp(i_pData, kFailSendText, nMark) == 0)
    {
        errno = ENOBUFS;
        return -1;
    }
    using PFN_SendTo = ssize_t (*)(int, const void*, size_t, int, const struct sockaddr*, socklen_t);
    static PFN_SendTo s_pfnReal = reinterpret_cast<PFN_SendTo>(dlsym(RTLD_NEXT, "sendto"));
    return s_pfnReal(i_nFd, i_pData, i_nLen, i_nFlags, i_pAddr, i_nAddrLen);
}

namespace
{
class LegacyPathTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kxtest::InLab());
        kxtest::WriteFile("/tmp/legacypath.conf",
                          std::string("log4cpp.rootCategory=ERROR\n"
                                      "log4cpp.category.CATEGORY=DEBUG, file\n"
                                      "log4cpp.appender.file=FileAppender\n"
                                      "log4cpp.appender.file.fileName=") +
                              kLogPath +
                              "\nlog4cpp.appender.file.layout=PatternLayout\n"
                              "log4cpp.appender.file.layout.ConversionPattern=%m%n\n");
        kxlog::Configure("/tmp/legacypath.conf");
        LoadFixtureProperties();
        ResetRegistry();
        kxcmdInit();
        ASSERT_TRUE(m_objChannel.Start());
    }
    void TearDown() override { CQlntCmd::SetDoHandler(nullptr); }

    static std::string Run(const std::string& i_strCmd, int i_s32Mode = 0)
    {
        std::string strReply;
        EXPECT_EQ(1, kxcmdTQ527(i_strCmd, strReply, i_s32Mode)) << i_strCmd;
        return strReply;
    }

    Fake m_objChannel;
};

struct RouteCase
{
    const char* pszCmd;
    int s32Mode;
    std::vector<std::string> vecChip;   // texts the chip-family path got
    std::vector<std::string> vecLegacy; // texts the channel got
    const char* pszReply;
};

TEST_F(LegacyPathTest, PartsGoToTheirFamilyChipFirstLegacyAnswerFirst)
{
    std::vector<std::string> vecChip;
    size_t nLegacyAtChipCall = 0;
    CQlntCmd::SetDoHandler(
        [&](const std::string& i_strCmd, std::string& io_strReply)
        {
            vecChip.push_back(i_strCmd);
            nLegacyAtChipCall = m_objChannel.Requests().size();
            io_strReply = i_strCmd.find("quiet") == std::string::npos ? "chip\n" : "";
        });
    m_objChannel.On("quiet", {Fake::Seq(), Fake::Send("0bc")});
    m_objChannel.SetDefault({Fake::Seq(), Fake::Send("0bclegacy\n")});
    const RouteCase aCases[] = {
        {"config get device info RQ66-1;matrix set TQ31-A RX1",
         0,
         {"config get device info RQ66-1"},
         {"matrix set TQ31-A RX1"},
         "legacy\r\n;chip\r\n"},
        {"source get TQ79N8B-1;source get RQ66S-2;source get X",
         5,
         {"source get TQ79N8B-1;source get RQ66S-2"},
         {"source get X"},
         "legacy\r\n;chip\r\n"},
        {"source get quiet;source get TQ79-9", 0, {"source get TQ79-9"}, {"source get quiet"}, "chip\r\n"},
        {"source get RQ66-1 quiet;source get Y",
         0,
         {"source get RQ66-1 quiet"},
         {"source get Y"},
         "legacy\r\n"},
        {"source get TQ79-1", 1, {}, {"source get TQ79-1"}, "legacy\r\n"},
        {"source get TQ31-1;source get TQ31-2", 2, {"source get TQ31-1;source get TQ31-2"}, {}, "chip\r\n"},
        {";", 0, {}, {}, ""},
    };
    for (const RouteCase& stCase : aCases)
    {
        vecChip.clear();
        size_t nBefore = m_objChannel.Requests().size();
        EXPECT_EQ(stCase.pszReply, Run(stCase.pszCmd, stCase.s32Mode)) << stCase.pszCmd;
        EXPECT_EQ(stCase.vecChip, vecChip) << stCase.pszCmd;
        std::vector<std::string> vecRequests = m_objChannel.Requests();
        EXPECT_EQ(stCase.vecLegacy,
                  std::vector<std::string>(vecRequests.begin() + long(nBefore), vecRequests.end()))
            << stCase.pszCmd;
        if (!stCase.vecChip.empty())
        {
            EXPECT_EQ(nBefore, nLegacyAtChipCall) << stCase.pszCmd << ": chip part not first";
        }
    }

    std::string strUntouched = "untouched";
    EXPECT_EQ(0, kxcmdTQ527("", strUntouched, 0));
    EXPECT_EQ("untouched", strUntouched);
}

struct AnswerCase
{
    const char* pszName;
    Answers vecAnswers;
    const char* pszReply;
};

TEST_F(LegacyPathTest, TaggedAnswersMakeTheReply)
{
    const AnswerCase aCases[] = {
        {"partial then final", {Fake::Seq(), Fake::Send("*bcA\n"), Fake::Send("0bcB\n")}, "A\r\nB\r\n"},
        {"counted partials",
         {Fake::Seq(), Fake::Send("12bcA"), Fake::Send("xbcB"), Fake::Send("123bcC"), Fake::Send("1234bcD"),
          Fake::Send("0bcE")},
         "ABCDE"},
        {"line ends",
         {Fake::Seq(), Fake::Send("*bcl1\r\nl2\n"), Fake::Send("0bcl3\r\n")},
         "l1\r\nl2\r\nl3\r\n"},
        {"final whose text begins with bc",
         {Fake::Seq(), Fake::Send("0bcbcX"), Fake::Send("0bcnot this")},
         "bcX"},
        {"final with bc at 3", {Fake::Seq(), Fake::Send("0bcxbcY")}, "xbcY"},
        {"zuk and seq are no text",
         {Fake::Seq(), Fake::Send("zukRQ38-001122334455"), Fake::Send("0bcdone")},
         "done"},
        {"reconnect notice never in the reply",
         {Fake::Seq(), Fake::Send("*bcA"), Fake::Send("0bcreconnect")},
         "A"},
        {"bare tags", {Fake::Send("*bc"), Fake::Send("0bc"), Fake::Send("*bclate")}, ""},
        {"unknown datagrams ignored", {Fake::Send("hello"), Fake::Send("b"), Fake::Send("0bcok")}, "ok"},
        // The first answers are taken while the call's task waits on its socket itself, the later ones
        // through the pool's event thread: all in arrival order.
        {"answers at once and much later",
         {Fake::Seq(), Fake::Send("*bcA"), Fake::Send("*bcB", 80), Fake::Send("*bcC", 5),
          Fake::Send("0bcD", 80)},
         "ABCD"},
    };
    int s32Case = 0;
    for (const AnswerCase& stCase : aCases)
    {
        std::string strCmd = "source get case" + std::to_string(++s32Case) + ".";
        m_objChannel.On(strCmd, stCase.vecAnswers);
        EXPECT_EQ(stCase.pszReply, Run(strCmd)) << stCase.pszName;
    }
}

TEST_F(LegacyPathTest, SilentChannelClosesTheDeviceInfoList)
{
    // What arrived before the time-out is kept; the JSON list begun by the server is closed.
    m_objChannel.On("config get device info", {Fake::Seq(), Fake::Send("2bc{\n\t\"devices\" : [\n")});
    auto tmStart = std::chrono::steady_clock::now();
    EXPECT_EQ("{\r\n\t\"devices\" : [\r\n\r\n\t]\r\n}", Run("config get device info RQ38-1 RQ38-2"));
    double dElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - tmStart).count();
    EXPECT_GE(dElapsed, 7.5);
    EXPECT_LE(dElapsed, 10.5);
}

TEST_F(LegacyPathTest, AbsentChannelEndsEachCallAtOnceAndItsReturnIsSeen)
{
    // Nobody on the channel port: the refusal ends every call with the answer a time-out gives.
    m_objChannel.Stop();
    auto tmStart = std::chrono::steady_clock::now();
    for (int i = 0; i < 15; ++i)
    {
        auto tmCall = std::chrono::steady_clock::now();
        EXPECT_EQ("", Run("source get absent" + std::to_string(i)));
        double dMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tmCall).count();
        EXPECT_LT(dMs, 2000.0) << "call " << i; // milliseconds when idle; the margin is for loaded machines
    }
    double dTotal = std::chrono::duration<double>(std::chrono::steady_clock::now() - tmStart).count();
    EXPECT_LT(dTotal, 8.0);
    RecordProperty("absent_15_calls_ms", std::to_string(int(dTotal * 1000)));
    // The device-info list is closed as after a time-out.
    EXPECT_EQ("\r\n\t]\r\n}", Run("config get device info RQ38-1"));
    std::string strLog = kxtest::ReadFile(kLogPath);
    EXPECT_NE(std::string::npos,
              strLog.find("kxcmdserver channel 127.0.0.1:7441 refused the command: no answer"))
        << strLog;

    // The channel is back: the next call is answered.
    ASSERT_TRUE(m_objChannel.Start());
    m_objChannel.On("source get back", {Fake::Seq(), Fake::Send("0bcback")});
    EXPECT_EQ("back", Run("source get back"));
}

TEST_F(LegacyPathTest, FailedSendEndsTheCallAtOnceAsAFailure)
{
    m_objChannel.On("source get nobuffers", {Fake::Seq(), Fake::Send("0bcnever")});
    auto tmStart = std::chrono::steady_clock::now();
    EXPECT_EQ("Send Fail.\r\n", Run("source get nobuffers"));
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - tmStart).count(), 4.0);
    EXPECT_TRUE(m_objChannel.RequestsWith("nobuffers").empty());
    std::string strLog = kxtest::ReadFile(kLogPath);
    EXPECT_NE(std::string::npos, strLog.find("send to kxcmdserver failed")) << strLog;
    m_objChannel.On("source get after", {Fake::Seq(), Fake::Send("0bcafter")});
    EXPECT_EQ("after", Run("source get after"));
}

TEST_F(LegacyPathTest, AnswersOfTheLargestCommandArriveAtOnceAndNoneIsLost)
{
    // One "zuk" per receiver of a 1,024-receiver command and the final answer, sent back to back: the
    // call's socket holds them all, so the final answer ends the call long before the 8 s time-out.
    Answers vecAnswers{Fake::Seq()};
    for (int i = 0; i < 1024; ++i)
    {
        vecAnswers.push_back(Fake::Send("zukRQ38-0011223" + std::to_string(10000 + i)));
    }
    vecAnswers.push_back(Fake::Send("0bcdone"));
    m_objChannel.On("source get burst", vecAnswers);
    for (int s32Try = 0; s32Try < 5; ++s32Try)
    {
        auto tmStart = std::chrono::steady_clock::now();
        EXPECT_EQ("done", Run("source get burst")) << "try " << s32Try;
        double dMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tmStart).count();
        EXPECT_LT(dMs, 2000.0) << "try " << s32Try; // the goal is 100 ms; the margin is for loaded machines
        RecordProperty("burst_ms_try" + std::to_string(s32Try), std::to_string(int(dMs)));
    }
}

TEST_F(LegacyPathTest, EachReplyHoldsOnlyItsOwnAnswers)
{
    // Long answers, then short ones: nothing of an earlier answer shows in a later reply.
    const std::string strLong(60000, 'L');
    m_objChannel.On("source get long",
                    {Fake::Seq(), Fake::Send("*bc" + strLong), Fake::Send("0bc" + strLong)});
    m_objChannel.On("source get short", {Fake::Seq(), Fake::Send("*bcs"), Fake::Send("0bct")});
    m_objChannel.On("source get later", {Fake::Seq(), Fake::Send("0bcu", 40)});
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(strLong + strLong, Run("source get long")) << "try " << i;
        EXPECT_EQ("st", Run("source get short")) << "try " << i;
        EXPECT_EQ("u", Run("source get later")) << "try " << i;
    }
}

// The descriptors the test process holds open.
size_t OpenDescriptors()
{
    size_t nCount = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    {
        ++nCount;
    }
    return nCount;
}

TEST_F(LegacyPathTest, EndedCallsLeaveNoSocketBehind)
{
    // Answers at once, answers after the task's own wait on its socket, and a refused command: once
    // a call has returned, its socket goes without anything else asking for it.
    m_objChannel.On("source get quick", {Fake::Seq(), Fake::Send("0bcq")});
    m_objChannel.On("source get slow", {Fake::Seq(), Fake::Send("0bcs", 30)});
    m_objChannel.On("matrix set", {Fake::Seq(), Fake::Send("zukRX1"), Fake::Send("0bcreconnect")});
    auto fnCalls = [](int i_s32Count)
    {
        for (int i = 0; i < i_s32Count; ++i)
        {
            EXPECT_EQ("q", Run("source get quick"));
            EXPECT_EQ("s", Run("source get slow"));
            EXPECT_EQ("", Run("matrix set TQ31-A RX1"));
        }
    };
    fnCalls(1); // the shared sockets of the switching messages open at the first use
    size_t nBefore = 0;
    ASSERT_TRUE(kxtest::WaitFor(
        [&]
        {
            size_t nNow = OpenDescriptors();
            bool bSteady = nNow == nBefore;
            nBefore = nNow;
            return bSteady;
        },
        Ms(3000)));
    fnCalls(20);
    EXPECT_TRUE(kxtest::WaitFor([&] { return OpenDescriptors() <= nBefore; }, Ms(3000)))
        << OpenDescriptors() << " open, " << nBefore << " before";
}

TEST_F(LegacyPathTest, PasswordsInTextsThatAreNoBatchAreMaskedInTheLog)
{
    // A ";" text that holds "serial" is not a batch: the matrix handler and the router see it whole.
    const std::string strCmd = "matrix set a b;config set webloginpasswd Zq9x serial";
    std::unique_ptr<CCmdHandler> pHandler(CreateCmdHandler(strCmd, nullptr));
    pHandler->SplitWords();
    pHandler->Preprocess();
    T_RspMsg stRsp;
    pHandler->process(stRsp);
    Run(strCmd);
    std::string strLog = kxtest::ReadFile(kLogPath);
    EXPECT_NE(std::string::npos, strLog.find("CMatrixCmdHandler process Msg:[matrix set a b;")) << strLog;
    EXPECT_NE(std::string::npos, strLog.find("kxcmd: req[matrix set a b;")) << strLog;
    EXPECT_EQ(std::string::npos, strLog.find("Zq9x")) << strLog;
}

TEST_F(LegacyPathTest, LateDatagramsAfterTheEndAreHarmless)
{
    // Answers after the final one reach a call that has ended (and whose context is gone).
    m_objChannel.On("source get late",
                    {Fake::Seq(), Fake::Send("0bcfirst"), Fake::Send("1bclate"), Fake::Send("zukRX", 1),
                     Fake::Send("0multiview ", 3), Fake::Send("0apapplymsg_b_vw_change RX", 10),
                     Fake::Send("*bclater", 20)});
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ("first", Run("source get late"));
    }
    m_objChannel.On("source get next", {Fake::Seq(), Fake::Send("0bcnext")});
    EXPECT_EQ("next", Run("source get next"));
}

TEST_F(LegacyPathTest, OnlyTheChannelCanAnswer)
{
    m_objChannel.On("source get spoof", {Fake::Seq(), Fake::Send("0bcreal", 300)});
    std::thread objSpoofer(
        [&]
        {
            if (!m_objChannel.WaitRequest("source get spoof", Ms(3000)))
            {
                return;
            }
            kxtest::Udp objOther("127.0.0.1", 0);
            objOther.SendTo("127.0.0.1", m_objChannel.LastClientPort(), "0bcspoofed");
        });
    EXPECT_EQ("real", Run("source get spoof"));
    objSpoofer.join();
}

struct RefusalCase
{
    const char* pszCmd;
    const char* pszReply;
};

TEST_F(LegacyPathTest, RefusedCommandsSendNothing)
{
    const RefusalCase aCases[] = {
        {"matrix get;matrix set A B", "Complex instruction not support command \"matrix get\""},
        {"matrix set A B;vw", "Complex instruction not support command \"vw\""},
        {"matrix set A B;version", "Complex instruction not support command \"version\""},
        {"matrix set A B;foo C", "got an UNSUPPORT message.\r\n"},
        {"matrix set A B;matrix set , C", "got an UNSUPPORT message.\r\n"},
        {"foo", "got an UNSUPPORT message.\r\n"},
        {"--version", "got an UNSUPPORT message.\r\n"},
        {"video_overlay set -a foo", "got an UNSUPPORT message.\r\n"},
        {"mv set R1 0 0, , R2", "got an UNSUPPORT message.\r\n"},
        {"vw change R1", "got an UNSUPPORT message.\r\n"},
    };
    for (const RefusalCase& stCase : aCases)
    {
        EXPECT_EQ(stCase.pszReply, Run(stCase.pszCmd)) << stCase.pszCmd;
    }
    // The channel saw none of them: the next command is its first request.
    EXPECT_EQ("", Run("source get after"));
    EXPECT_EQ((std::vector<std::string>{"source get after"}), m_objChannel.Requests());
}

TEST_F(LegacyPathTest, SentTextsAsTheChannelGetsThem)
{
    CDevice* pHybrid = MakeDevice("TQ527-" + NewMac());
    pHybrid->SetPrimarySubTxName("TQ527M-P1");
    pHybrid->SetSecondarySubTxName("TQ527Y-S1");
    std::string strHybrid = pHybrid->GetDevName();
    const std::pair<std::string, std::string> aCases[] = {
        {"vw", "vw get"},
        {"serial a;b", "serial a;b"},
        {"matrix set A B;;matrix set C D;", "matrix set A B;matrix set C D"},
        {"matrix set " + strHybrid + " RX1 RQ387-B;config set device reboot TQ31-X",
         "matrix set TQ527M-P1 RX1,TQ527Y-S1 RQ387-B;config set device reboot TQ31-X"},
    };
    for (const auto& stCase : aCases)
    {
        size_t nBefore = m_objChannel.Requests().size();
        Run(stCase.first);
        ASSERT_EQ(nBefore + 1, m_objChannel.Requests().size()) << stCase.first;
        EXPECT_EQ(stCase.second, m_objChannel.Requests().back()) << stCase.first;
    }
    // A TQ527 batch whose only part no rule rewrites leaves nothing to send.
    size_t nBefore = m_objChannel.Requests().size();
    EXPECT_EQ("got an UNSUPPORT message.\r\n", Run("config set device reboot " + strHybrid));
    EXPECT_EQ(nBefore, m_objChannel.Requests().size());
}

// Mode 0 checks and rewrites the legacy parts for TQ527 transmitters after the chip-family parts were
// carried out: a device list that changes the registry while the chip-family answer is awaited decides
// the text the legacy path gets.
TEST_F(LegacyPathTest, LegacyPartsAreRewrittenAfterTheChipFamilyWait)
{
    const struct
    {
        const char* pszName;
        const char* pszBefore; // the secondary sub-transmitter paired before the command; none: no record
        const char* pszDuring; // the one a device list pairs while the chip-family part waits
    } aCases[] = {
        {"pairing changed", "TQ527Y-S1", "TQ527Y-S2"},
        {"transmitter made", nullptr, "TQ527Y-S3"},
    };
    for (const auto& stCase : aCases)
    {
        ResetRegistry();
        const std::string strMac = NewMac();
        const std::string strRx = NewName("RQ387");
        // A device list that pairs the hybrid transmitter TQ527-<mac> with the secondary sub-transmitter.
        auto fnPairing = [&](const std::string& i_strSecondary)
        {
            return "devicelist is TQ527M-" + strMac + "@10.77.0.40@@" + i_strSecondary + " " + strRx +
                   "@10.77.0.41@@";
        };
        std::string strAdded;
        std::string strRemoved;
        if (stCase.pszBefore != nullptr)
        {
            ParseDeviceList(fnPairing(stCase.pszBefore), strAdded, strRemoved, DEVLIST_FAMILY_LEGACY);
        }
        bool bDelivered = false;
        CQlntCmd::SetDoHandler(
            [&](const std::string&, std::string& io_strReply)
            {
                // Delivered by the thread that takes device lists, not the one holding the router lock.
                std::thread objList(
                    [&]
                    {
                        ParseDeviceList(fnPairing(stCase.pszDuring), strAdded, strRemoved,
                                        DEVLIST_FAMILY_LEGACY);
                        bDelivered = true;
                    });
                objList.join();
                io_strReply = "chip";
            });
        size_t nBefore = m_objChannel.Requests().size();
        EXPECT_EQ("chip", Run("matrix set TQ79-" + strMac + " RQ66-" + strMac + ";matrix set TQ527-" +
                              strMac + " " + strRx))
            << stCase.pszName;
        CQlntCmd::SetDoHandler(nullptr);
        EXPECT_TRUE(bDelivered) << stCase.pszName;
        ASSERT_EQ(nBefore + 1, m_objChannel.Requests().size()) << stCase.pszName;
        EXPECT_EQ("matrix set " + std::string(stCase.pszDuring) + " " + strRx, m_objChannel.Requests().back())
            << stCase.pszName;
    }
}

struct SwitchCase
{
    const char* pszName;
    std::string strCmd;
    Answers vecAnswers;
    std::string strText;               // the switching text
    std::vector<std::string> vecDests; // where it must arrive
};

class SwitchingTest : public LegacyPathTest
{
  protected:
    void SetUp() override
    {
        LegacyPathTest::SetUp();
        ASSERT_TRUE(m_objObserver.Start());
    }

    // The text arrives at exactly the listed destinations.
    void ExpectDestinations(const std::string& i_strText, const std::vector<std::string>& i_vecDests,
                            const char* i_pszName)
    {
        for (const std::string& strDest : i_vecDests)
        {
            EXPECT_TRUE(m_objObserver.WaitFor(strDest, i_strText, Ms(3000)))
                << i_pszName << ": " << i_strText << " not at " << strDest << "\n"
                << m_objObserver.Dump();
        }
        std::this_thread::sleep_for(Ms(100));
        for (const std::string& strDest : CSwitchObserver::AllDestinations())
        {
            if (std::find(i_vecDests.begin(), i_vecDests.end(), strDest) != i_vecDests.end())
            {
                continue;
            }
            std::vector<std::string> vecGot = m_objObserver.Got(strDest);
            EXPECT_EQ(vecGot.end(), std::find(vecGot.begin(), vecGot.end(), i_strText))
                << i_pszName << ": " << i_strText << " also at " << strDest;
        }
    }

    CSwitchObserver m_objObserver;
};

TEST_F(SwitchingTest, AnnouncementsReachTheirDestinations)
{
    const std::vector<std::string> vecAll = CSwitchObserver::AllDestinations();
    const std::vector<std::string> vecRxOnly = {CSwitchObserver::kRxGroup, CSwitchObserver::kRxAll,
                                                CSwitchObserver::RxSubnet()};
    const SwitchCase aCases[] = {
        // The first request gets "seq11".
        {"matrix set",
         "matrix set T1 R1 R2, T2 R3",
         {Fake::Seq(), Fake::Send("zukR1"), Fake::Send("zukR2"), Fake::Send("zukR3"),
          Fake::Send("0bcreconnect")},
         "msg_b_reconnect T1:11:2 R1 R2 , T2:11:1 R3",
         vecAll},
        {"moved receiver, RQ31 never counted",
         "matrix set T1 R1 RQ31-7, T2 R1",
         {Fake::Seq(), Fake::Send("zukR1"), Fake::Send("zukRQ31-7"), Fake::Send("0bcreconnect")},
         "msg_b_reconnect T1:12:0 RQ31-7 , T2:12:1 R1",
         vecAll},
        {"audio set",
         "matrix audio set T4 R4",
         {Fake::Seq(), Fake::Send("0bcreconnect")},
         "msg_b_reconnect T4:13:0 R4",
         vecRxOnly},
        {"RQ387 video set",
         "matrix video set T5 RQ387-B RQ387-A,T6 RQ387-C",
         {Fake::Seq(), Fake::Send("0bcreconnect")},
         "msg_b_reconnect:v T5 RQ387-A RQ387-B , T6 RQ387-C",
         vecRxOnly},
        {"multiview",
         "multiview set R7 T1:1:0:0:960:540",
         {Fake::Seq(), Fake::Send("0multiview ")},
         "msg_b_mv_change R7",
         vecRxOnly},
        {"overlay change",
         "video_overlay set R8 on",
         {Fake::Seq(), Fake::Send("0bcchange ")},
         "msg_b_vw_change R8",
         vecAll},
        {"apply",
         "video_overlay apply R9 R10",
         {Fake::Seq(), Fake::Send("0apapplymsg_b_vw_change R9 R10")},
         "msg_b_vw_change R9 R10",
         vecRxOnly},
    };
    for (const SwitchCase& stCase : aCases)
    {
        m_objChannel.On(stCase.strCmd, stCase.vecAnswers);
        EXPECT_EQ("", Run(stCase.strCmd)) << stCase.pszName;
        ExpectDestinations(stCase.strText, stCase.vecDests, stCase.pszName);
    }
    // Nothing shorter than 16 characters went out (the empty plan's "msg_b_reconne").
    EXPECT_EQ(std::string::npos, m_objObserver.Dump().find("msg_b_reconne\n")) << m_objObserver.Dump();
}

TEST_F(SwitchingTest, ApplyAnswersAreBoundsChecked)
{
    // "apply" at offset 18 or later: the exchange goes on after each apply datagram until "0bc".
    m_objChannel.On("video_overlay xxxxxx apply",
                    {Fake::Seq(), Fake::Send("0ap"), Fake::Send("0apapply"),
                     Fake::Send("0apapplymsg_b_vw_change R1"), Fake::Send("0apapplymsg_b_vw_chang"),
                     Fake::Send("0apapplymsg_b_vw_change R2"), Fake::Send("0bcok")});
    EXPECT_EQ("ok", Run("video_overlay xxxxxx apply R1 R2"));
    ExpectDestinations("msg_b_vw_change R1 R2",
                       {CSwitchObserver::kRxGroup, CSwitchObserver::kRxAll, CSwitchObserver::RxSubnet()},
                       "apply");
    // Short apply datagrams alone end the exchange of a plain apply without anything to send.
    m_objChannel.On("video_overlay apply short", {Fake::Seq(), Fake::Send("0ap")});
    EXPECT_EQ("", Run("video_overlay apply short"));
}

// Runs "ip" in the lab's program namespace.
bool Ip(const std::vector<std::string>& i_vecArgs)
{
    std::vector<std::string> vecArgv = {"ip"};
    vecArgv.insert(vecArgv.end(), i_vecArgs.begin(), i_vecArgs.end());
    std::string strOut;
    bool bOk = kxtest::RunToEnd(vecArgv, Ms(10000), &strOut) == 0;
    EXPECT_TRUE(bOk) << strOut;
    return bOk;
}

TEST_F(SwitchingTest, FailingInterfaceListSkipsOnlyTheInterfaceBroadcasts)
{
    m_objChannel.On("matrix set", {Fake::Seq(), Fake::Send("0bcreconnect")});
    // The interfaces are listed again after a change of addresses: here that listing fails.
    ASSERT_TRUE(Ip({"addr", "add", "127.0.0.9/8", "dev", "lo"}));
    s_bFailIfAddrs = true;
    EXPECT_EQ("", Run("matrix set T1 R1"));
    s_bFailIfAddrs = false;
    Ip({"addr", "del", "127.0.0.9/8", "dev", "lo"});
    const std::string strText = "msg_b_reconnect T1:11:0 R1";
    EXPECT_TRUE(m_objObserver.WaitFor(CSwitchObserver::kRxGroup, strText, Ms(3000))) << m_objObserver.Dump();
    EXPECT_TRUE(m_objObserver.WaitFor(CSwitchObserver::kRxAll, strText, Ms(3000))) << m_objObserver.Dump();
    EXPECT_TRUE(m_objObserver.WaitFor(CSwitchObserver::kTxGroup, strText, Ms(3000))) << m_objObserver.Dump();
    std::this_thread::sleep_for(Ms(100));
    EXPECT_TRUE(m_objObserver.Got(CSwitchObserver::RxSubnet()).empty()) << m_objObserver.Dump();
    EXPECT_NE(std::string::npos, kxtest::ReadFile(kLogPath).find("getifaddrs failed"))
        << kxtest::ReadFile(kLogPath);

    // Later messages go everywhere again.
    EXPECT_EQ("", Run("matrix set T2 R2"));
    EXPECT_TRUE(m_objObserver.WaitFor(CSwitchObserver::RxSubnet(), "msg_b_reconnect T2:12:0 R2", Ms(3000)))
        << m_objObserver.Dump();
}

// The interface entries that the switching messages walk (every entry with a name and an address) and
// those of eth1, whose subnet broadcast the device side listens on.
void CountInterfaceEntries(size_t* o_pnAll, size_t* o_pnEth1)
{
    *o_pnAll = 0;
    *o_pnEth1 = 0;
    struct ifaddrs* pList = nullptr;
    ASSERT_EQ(0, getifaddrs(&pList));
    for (struct ifaddrs* p = pList; p != nullptr; p = p->ifa_next)
    {
        if (p->ifa_name != nullptr && p->ifa_addr != nullptr)
        {
            ++*o_pnAll;
            *o_pnEth1 += std::string(p->ifa_name) == "eth1" ? 1 : 0;
        }
    }
    freeifaddrs(pList);
}

// The log lines about the text written since the offset, with the clock of "[@SWITCH@] <ms>" and the
// source place (" --[file:line]") left out.
std::vector<std::string> LogLinesAbout(size_t i_nFrom, const std::string& i_strText)
{
    std::string strLog = kxtest::ReadFile(kLogPath);
    std::vector<std::string> vecLines;
    std::istringstream objIn(i_nFrom < strLog.size() ? strLog.substr(i_nFrom) : std::string());
    std::string strLine;
    while (std::getline(objIn, strLine))
    {
        if (strLine.find("<" + i_strText + ">") == std::string::npos)
        {
            continue;
        }
        strLine = strLine.substr(0, strLine.rfind(" --["));
        const std::string strMark = "[@SWITCH@] ";
        if (strLine.compare(0, strMark.size(), strMark) == 0)
        {
            size_t nEnd = strLine.find(' ', strMark.size());
            strLine.erase(strMark.size(), nEnd + 1 - strMark.size());
        }
        vecLines.push_back(strLine);
    }
    return vecLines;
}

size_t CountOf(const std::vector<std::string>& i_vecGot, const std::string& i_strText)
{
    return size_t(std::count(i_vecGot.begin(), i_vecGot.end(), i_strText));
}

TEST_F(SwitchingTest, EachAnnouncementGoesOutOncePerDestinationAndInterfaceEntryWithItsLogLine)
{
    size_t nAll = 0;
    size_t nEth1 = 0;
    CountInterfaceEntries(&nAll, &nEth1);
    ASSERT_GT(nEth1, 0u);
    m_objChannel.On("matrix set", {Fake::Seq(), Fake::Send("zukR1"), Fake::Send("0bcreconnect")});
    // The second call finds the sockets and interfaces of the first one; before the third, eth1 gets a
    // second address, which is one more entry to send to.
    const std::string strSecond = kxtest::SubnetPrefix() + "7";
    for (int nCall = 1; nCall <= 3; ++nCall)
    {
        if (nCall == 3)
        {
            ASSERT_TRUE(Ip({"addr", "add", strSecond + "/24", "broadcast", kxtest::SubnetPrefix() + "255",
                            "dev", "eth1"}));
            ++nAll;
            ++nEth1;
        }
        size_t nLogFrom = kxtest::ReadFile(kLogPath).size();
        std::string strTx = "T" + std::to_string(nCall);
        EXPECT_EQ("", Run("matrix set " + strTx + " R1"));
        const std::string strText = "msg_b_reconnect " + strTx + ":1" + std::to_string(nCall) + ":1 R1";
        std::vector<std::string> vecLog = {"Send SndMul2Tx <" + strText + ">.",
                                           "Send 1Broadcast2Tx <" + strText + ">."};
        vecLog.insert(vecLog.end(), nAll, "Send 2Broadcast2Tx <" + strText + ">.");
        vecLog.push_back("[@SWITCH@] send multicast msg <" + strText + ">.");
        vecLog.push_back("[@SWITCH@] send Broadcast1 msg <" + strText + ">.");
        vecLog.insert(vecLog.end(), nAll, "[@SWITCH@] send Broadcast2 msg <" + strText + ">.");
        EXPECT_EQ(vecLog, LogLinesAbout(nLogFrom, strText));

        const std::map<std::string, size_t> mapCount = {
            {CSwitchObserver::kRxGroup, 1},       {CSwitchObserver::kTxGroup, 1},
            {CSwitchObserver::kRxAll, 1},         {CSwitchObserver::kTxAll, 1},
            {CSwitchObserver::RxSubnet(), nEth1}, {CSwitchObserver::TxSubnet(), nEth1}};
        EXPECT_TRUE(kxtest::WaitFor(
            [&]
            {
                for (const auto& stWant : mapCount)
                {
                    if (CountOf(m_objObserver.Got(stWant.first), strText) < stWant.second)
                    {
                        return false;
                    }
                }
                return true;
            },
            Ms(3000)))
            << m_objObserver.Dump();
        std::this_thread::sleep_for(Ms(100));
        for (const auto& stWant : mapCount)
        {
            EXPECT_EQ(stWant.second, CountOf(m_objObserver.Got(stWant.first), strText)) << stWant.first;
        }
        // The transmitter notices leave from eth1's address.
        for (const std::string& strFrom : m_objObserver.GotFrom(CSwitchObserver::kTxAll))
        {
            EXPECT_EQ(0u, strFrom.find(kxtest::ProgramAddr() + ":")) << strFrom;
        }
    }
    Ip({"addr", "del", strSecond + "/24", "dev", "eth1"});
}

TEST_F(SwitchingTest, TransmitterNoticesLeaveFromEth1sAddressAsItIsAtTheTime)
{
    m_objChannel.On("matrix set", {Fake::Seq(), Fake::Send("0bcreconnect")});
    const std::string strOther = "10.78.0.9";
    // The sender of the limited broadcast of the text, once it arrived.
    auto fnSender = [&](const std::string& i_strText)
    {
        EXPECT_TRUE(m_objObserver.WaitFor(CSwitchObserver::kTxAll, i_strText, Ms(3000)))
            << m_objObserver.Dump();
        std::vector<std::string> vecGot = m_objObserver.Got(CSwitchObserver::kTxAll);
        std::vector<std::string> vecFrom = m_objObserver.GotFrom(CSwitchObserver::kTxAll);
        for (size_t i = 0; i < vecGot.size() && i < vecFrom.size(); ++i)
        {
            if (vecGot[i] == i_strText)
            {
                return vecFrom[i].substr(0, vecFrom[i].find(':'));
            }
        }
        return std::string();
    };
    EXPECT_EQ("", Run("matrix set T1 R1"));
    EXPECT_EQ(kxtest::ProgramAddr(), fnSender("msg_b_reconnect T1:11:0 R1"));

    // eth1's address changes; whatever happens, it is put back for the other tests.
    struct T_Restore
    {
        std::string strOther;
        ~T_Restore()
        {
            Ip({"addr", "add", kxtest::ProgramAddr() + "/24", "broadcast", kxtest::SubnetPrefix() + "255",
                "dev", "eth1"});
            Ip({"addr", "del", strOther + "/24", "dev", "eth1"});
        }
    };
    {
        ASSERT_TRUE(Ip({"addr", "add", strOther + "/24", "dev", "eth1"}));
        T_Restore stRestore{strOther};
        ASSERT_TRUE(Ip({"addr", "del", kxtest::ProgramAddr() + "/24", "dev", "eth1"}));
        EXPECT_EQ("", Run("matrix set T2 R2"));
        EXPECT_EQ(strOther, fnSender("msg_b_reconnect T2:12:0 R2"));
    }
    EXPECT_EQ("", Run("matrix set T3 R3"));
    EXPECT_EQ(kxtest::ProgramAddr(), fnSender("msg_b_reconnect T3:13:0 R3"));
}
} // namespace
