// The agent's parts without the lab: the byte buffer, the line cutter, the key, light and macro
// file readers, the light lines, the code table, the heartbeat line, the running light and the
// listen-address setting.
#include "cmdinterpreter.h"
#include "dynamicbuffer.h"
#include "inputbudget.h"
#include "keymsghandler.h"
#include "kxlog.h"
#include "light.h"
#include "lightmgr.h"
#include "lightpanel.h"
#include "msgagent.h"
#include "msghandler.h"
#include "telnetlistener.h"

#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

namespace
{
// Sets console logging to the FATAL priority once, before the first test, so lower-priority
// messages from the code under test do not show up in the test output.
class Quiet : public ::testing::Environment
{
  public:
    void SetUp() override { kxlog::ConfigureConsole(log4cpp::Priority::FATAL); }
};
// Google Test takes ownership of the environment; the constant exists only so that the
// registration runs during static initialisation.
const auto* const g_pQuiet = ::testing::AddGlobalTestEnvironment(new Quiet);

// ---- CDynamicBuffer -----------------------------------------------------------------------------

TEST(DynamicBuffer, GrowsOnceInSteps)
{
    // The buffer starts with a capacity of 131072 bytes.
    CDynamicBuffer buf(131072, "UartRecvBuf");
    std::string strBlock(131072, 'x');
    ::testing::internal::CaptureStdout();
    // Exactly 131072 bytes fill the starting capacity, so this append does not grow the buffer.
    EXPECT_EQ(buf.Append(strBlock.data(), 131072), 1);
    EXPECT_EQ(buf.GetCapacity(), 131072u);
    // The first byte past the capacity grows the buffer by one step to 262144 bytes, so the next
    // byte fits without another growth.
    EXPECT_EQ(buf.Append("y", 1), 1);
    EXPECT_EQ(buf.Append("z", 1), 1);
    std::string strOut = ::testing::internal::GetCapturedStdout();
    // Exactly one growth message is printed, with no line end.
    EXPECT_EQ(strOut, "Dynamic Buffer[UartRecvBuf] adjust buffer len from[131072] to [262144]");
    EXPECT_EQ(buf.GetCapacity(), 262144u);
    EXPECT_EQ(buf.GetLength(), 131074u);
    // The byte just after the data is kept as NUL, so GetBuffer can be read as a C string.
    EXPECT_EQ(buf.GetBuffer()[131074], '\0');
}

TEST(DynamicBuffer, PastTwoMebibytesItIsEmptied)
{
    CDynamicBuffer buf(131072, "TelnetChnSendBuf");
    std::string strBlock(1048576, 'x');
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(buf.Append(strBlock.data(), 1048576), 1);
    // 2 MiB is 2097152 bytes, and reaching it exactly is still accepted.
    EXPECT_EQ(buf.Append(strBlock.data(), 1048576), 1); // exactly 2 MiB is kept
    EXPECT_EQ(buf.GetLength(), 2097152u);
    // One byte past 2 MiB makes Append return 0 and throw away everything held, not just the new
    // byte.
    EXPECT_EQ(buf.Append("y", 1), 0);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(buf.GetLength(), 0u);
    EXPECT_EQ(buf.GetBuffer()[0], '\0');
    // After being emptied, the buffer takes data again as usual.
    EXPECT_EQ(buf.Append("ab", 2), 1);
    EXPECT_EQ(std::string(buf.GetBuffer()), "ab");
}

TEST(DynamicBuffer, ConsumeKeepsTheRestTerminated)
{
    CDynamicBuffer buf(131072, "b");
    buf.Append("K 12\r\nK 13\r\n", 12);
    buf.Consume(6);
    EXPECT_EQ(std::string(buf.GetBuffer()), "K 13\r\n");
    // Consuming more than the length only empties the buffer.
    buf.Consume(100);
    EXPECT_EQ(buf.GetLength(), 0u);
    EXPECT_EQ(buf.GetBuffer()[0], '\0');
}

TEST(DynamicBuffer, GivesItsGrowthBackOnceTheDataFitsAgain)
{
    CDynamicBuffer buf(131072, "TelnetChnRecvBuf");
    std::string strBlock(300000, 'x');
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(buf.Append(strBlock.data(), 300000), 1);
    ::testing::internal::GetCapturedStdout();
    // Growth is in steps of the starting size: 262144 is still below 300000, so it takes three
    // steps to reach 393216.
    EXPECT_EQ(buf.GetCapacity(), 393216u);
    buf.Consume(100000);
    EXPECT_EQ(buf.GetCapacity(), 393216u); // 200000 bytes still need the growth
    buf.Consume(100000);
    // The 100000 bytes left now fit in 131072, so the capacity falls back to the starting size and
    // the data is kept.
    EXPECT_EQ(buf.GetCapacity(), 131072u);
    EXPECT_EQ(buf.GetLength(), 100000u);
    EXPECT_EQ(std::string(buf.GetBuffer()), std::string(100000, 'x'));
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(buf.Append(strBlock.data(), 300000), 1);
    ::testing::internal::GetCapturedStdout();
    // Clear also brings the capacity back to the starting size.
    buf.Clear();
    EXPECT_EQ(buf.GetCapacity(), 131072u);
}

// ---- CInputBudget -------------------------------------------------------------------------------

TEST(InputBudget, ShareIsTheBoundOverTheConnectionsAtMostTwoMebibytes)
{
    struct T_Case
    {
        UInt32 u32Connections;
        UInt32 u32Share;
    };
    // The share is the 4194304-byte bound divided by the open connections, capped at 2097152. For
    // example, three connections give floor(4194304/3) = 1398101, and 1000 give 4194.
    const T_Case aCases[] = {{1, 2097152}, {2, 2097152}, {3, 1398101}, {4, 1048576}, {1000, 4194}};
    for (const T_Case& stCase : aCases)
    {
        for (UInt32 i = 0; i < stCase.u32Connections; ++i)
        {
            // Opening and closing connections changes process-wide counts, so each case closes as
            // many as it opened.
            CInputBudget::Open();
        }
        EXPECT_EQ(CInputBudget::Share(), stCase.u32Share) << stCase.u32Connections;
        for (UInt32 i = 0; i < stCase.u32Connections; ++i)
        {
            // Close(0) gives back no held bytes, so only the connection count goes down.
            CInputBudget::Close(0);
        }
    }
    EXPECT_EQ(CInputBudget::Connections(), 0u);
}

TEST(InputBudget, HoldingsPastTheShareAreRefusedAndPastTheBoundReported)
{
    std::atomic<UInt32> aHeld[4];
    for (std::atomic<UInt32>& u32Held : aHeld)
    {
        u32Held = 0;
        CInputBudget::Open();
    }
    bool bOver = false;
    // 1048577 is one byte over the 1048576 share, so the hold is refused and neither the
    // connection's holding nor the total changes.
    EXPECT_FALSE(CInputBudget::Hold(aHeld[0], 1048577, bOver)); // the share of four is 1 MiB
    EXPECT_EQ(aHeld[0].load(), 0u);
    EXPECT_EQ(CInputBudget::Total(), 0u);
    for (std::atomic<UInt32>& u32Held : aHeld)
    {
        EXPECT_TRUE(CInputBudget::Hold(u32Held, 1048576, bOver));
        EXPECT_FALSE(bOver);
    }
    // Four full shares add up to exactly the bound, which does not count as over it.
    EXPECT_EQ(CInputBudget::Total(), 4194304u);
    // A fifth connection halves nobody's holding: the total passes the bound when it takes its share.
    std::atomic<UInt32> u32Fifth{0};
    CInputBudget::Open();
    // Five connections make the share 838860 bytes, so 1000 is allowed. The total then becomes
    // 4195304, which is past the bound, so bOver is set while the hold is still granted.
    EXPECT_TRUE(CInputBudget::Hold(u32Fifth, 1000, bOver));
    EXPECT_TRUE(bOver);
    // Holding 0 brings the total back down to 4194304, which shows that Hold sets the connection's
    // holding instead of adding to it.
    EXPECT_TRUE(CInputBudget::Hold(u32Fifth, 0, bOver));
    EXPECT_FALSE(bOver);
    CInputBudget::Close(u32Fifth);
    for (std::atomic<UInt32>& u32Held : aHeld)
    {
        CInputBudget::Close(u32Held);
    }
    EXPECT_EQ(CInputBudget::Total(), 0u);
    EXPECT_EQ(CInputBudget::Connections(), 0u);
}

// ---- CMsgHandler::ParseMsg --------------------------------------------------------------------

struct ParseCase
{
    std::string strBytes;
    SInt32 s32Used;
};

class ParseMsg : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseMsg, OneLinePerCall)
{
    const ParseCase& c = GetParam();
    // ParseMsg returns the length of the first complete CRLF line, or 0 while there is none. A
    // lone CR is not enough, and NUL bytes inside a line are counted in its length.
    EXPECT_EQ(CMsgHandler::ParseMsg(c.strBytes.c_str(), (UInt32)c.strBytes.size()), c.s32Used);
}

INSTANTIATE_TEST_SUITE_P(Table, ParseMsg,
                         ::testing::Values(ParseCase{"", 0}, ParseCase{"K 1", 0}, ParseCase{"K 12\r", 0},
                                           ParseCase{"K 12\r\n", 6}, ParseCase{"\r\n", 2},
                                           ParseCase{"P\r\nK 1", 3}, ParseCase{"K 12\r\nK 13\r\n", 6},
                                           ParseCase{std::string("\0K 21\r\n", 7), 7},
                                           ParseCase{std::string("K 1\0 2\r\n", 8), 8},
                                           ParseCase{std::string("\0\0\0", 3), 0}));

// The channels' loop over random pieces: every line is taken once, whatever the cuts and NULs.
TEST(ParseMsgStream, RandomPiecesGiveEveryLine)
{
    // The fixed seed makes the cut points the same on every run.
    std::mt19937 rng(7);
    std::string strStream;
    int nLines = 0;
    for (int i = 0; i < 300; ++i)
    {
        // Every third line starts with a NUL, to check that a NUL does not break line parsing.
        std::string strLine = (i % 3 == 0 ? std::string(1, '\0') : "") + "K " + std::to_string(i % 40);
        strStream += strLine + "\r\n";
        ++nLines;
    }
    CDynamicBuffer buf(131072, "UartRecvBuf");
    int nTaken = 0;
    for (size_t pos = 0; pos < strStream.size();)
    {
        // Each piece is 1 to 9 bytes long, cut short at the end of the stream.
        size_t uLen = std::min<size_t>(1 + rng() % 9, strStream.size() - pos);
        buf.Append(strStream.data() + pos, (UInt32)uLen);
        pos += uLen;
        // After each piece, every complete line is parsed and consumed, so a partial line waits in
        // the buffer for the next piece.
        for (SInt32 n; (n = CMsgHandler::ParseMsg(buf.GetBuffer(), buf.GetLength())) > 0;)
        {
            ++nTaken;
            buf.Consume((UInt32)n);
        }
    }
    EXPECT_EQ(nTaken, nLines);
    EXPECT_EQ(buf.GetLength(), 0u);
}

// ---- File readers --------------------------------------------------------------------------------

TEST(KeyFile, BlanksAndCarriageReturnsGoAndBadLinesAreLeftOut)
{
    // Blanks are removed everywhere, so " 2 1=1" gives the key "21". Lines with no '=', no key or
    // no value are dropped, and duplicate keys are kept in order.
    auto vec = ParseKeyFile(" 11 = A \r\n12=P\r\nno equals\n=X\n13=\n\n 2 1=1\n21=one\n");
    std::vector<std::pair<std::string, std::string>> expected = {
        {"11", "A"}, {"12", "P"}, {"21", "1"}, {"21", "one"}};
    EXPECT_EQ(vec, expected);
}

TEST(LightFile, NamesBetweenBlanksAndLineEnds)
{
    EXPECT_EQ(ParseLightNames("a b c d e f\n"), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
    EXPECT_EQ(ParseLightNames("a  b\r\nc"), (std::vector<std::string>{"a", "b", "c"}));
    // At most six names are kept.
    EXPECT_EQ(ParseLightNames("1 2 3 4 5 6 7 8").size(), 6u);
    EXPECT_TRUE(ParseLightNames("").empty());
    std::vector<std::string> vecLong = ParseLightNames(std::string(80, 'n'));
    ASSERT_EQ(vecLong.size(), 1u);
    // A name is cut to 56 characters.
    EXPECT_EQ(vecLong[0].size(), 56u);
    // Every light line of the longest name keeps its line end.
    std::string strMsg = CLight::MakeMsg(T_LightState::Blink('5'), vecLong[0]);
    EXPECT_EQ(strMsg.substr(strMsg.size() - 4), " 5\r\n");
}

TEST(MacroFile, CarriageReturnsGoBlanksStay)
{
    // Only carriage returns are removed, so "111111 " keeps its blank. The later "654321" line
    // replaces the earlier one, and the lines without a key or '=' are dropped.
    auto map = ParseMacroFile("654321=SINK_POWER_OFF_ALL\r\n111111 =X\nnothing\n=Y\n654321=OTHER\n");
    EXPECT_EQ(map.size(), 2u);
    EXPECT_EQ(map["654321"], "OTHER");
    EXPECT_EQ(map.count("111111 "), 1u);
    EXPECT_EQ(map.count("111111"), 0u);
}

// ---- Light lines ---------------------------------------------------------------------------------

TEST(LightMsg, Table)
{
    EXPECT_EQ(CLight::MakeMsg(T_LightState::On('5'), "c"), "L c 5\r\n");
    EXPECT_EQ(CLight::MakeMsg(T_LightState::Blink('5'), "c"), "B c 5\r\n");
    EXPECT_EQ(CLight::MakeMsg(T_LightState::Off(), "c"), "L c #\r\n");
    // A state made with an unknown mode, 7 here, gives no line.
    EXPECT_EQ(CLight::MakeMsg(T_LightState::Make(7, '5'), "c"), "");
    // Blinking keeps the character and only switches On to Blink.
    EXPECT_EQ(T_LightState::On('5').Blinking(), T_LightState::Blink('5'));
    EXPECT_NE(T_LightState::On('5'), T_LightState::Blink('5'));
}

// ---- Code table ------------------------------------------------------------------------------------

struct CodeCase
{
    const char* pszCode;
    const char* pszCmd; // "" when the code makes no command
};

class CodeTable : public ::testing::TestWithParam<CodeCase>
{
};

TEST_P(CodeTable, CommandOfTheCode)
{
    // The macros are set again for every case because the table is process-wide. The key "111111 "
    // never matches the code "111111", which therefore goes through the six-digit rule.
    CCmdInterpreter::SetMacros(
        ParseMacroFile("654321=SINK_POWER_OFF_ALL\n555555=SINK_POWER_ON_ALL\n"
                       "444444=ENABLE_ENGINEERING_MODE_ALL\nP33=DISABLE_ENGINEERING_MODE_ALL\n"
                       "777777=REBOOT_ALL\n111111 =SINK_POWER_ON_ALL\n"));
    std::string strCmd;
    bool bMade = CCmdInterpreter::MakeCommand(GetParam().pszCode, &strCmd);
    // An empty pszCmd in the case means MakeCommand must report that no command was made.
    EXPECT_EQ(bMade, *GetParam().pszCmd != '\0');
    if (bMade)
    {
        EXPECT_EQ(strCmd, GetParam().pszCmd);
    }
}

// In a six-character code, the first three characters are the OUT and the last three the IN;
// "999000" gives the NULL line. P and PP take 1 to 99. A macro key takes over its code, so "P33"
// gives the engineering line instead of a preset, and REBOOT_ALL gives no command.
INSTANTIATE_TEST_SUITE_P(
    Table, CodeTable,
    ::testing::Values(
        CodeCase{"123456", "matrix set IN-456 OUT-123"}, CodeCase{"999000", "matrix set NULL ALL_RX"},
        CodeCase{"000999", "matrix set IN-999 OUT-000"}, CodeCase{"PP5", "preset save 5"},
        CodeCase{"PP99", "preset save 99"}, CodeCase{"P12", "preset apply 12"},
        CodeCase{"P1", "preset apply 1"}, CodeCase{"P0", ""}, CodeCase{"PP100", ""}, CodeCase{"P100", ""},
        CodeCase{"PP", ""}, CodeCase{"12", ""}, CodeCase{"12345", ""}, CodeCase{"1234567", ""},
        CodeCase{"", ""}, CodeCase{"654321", "config set device sinkpower off ALL_DEV"},
        CodeCase{"555555", "config set device sinkpower on ALL_DEV"},
        CodeCase{"444444", "config set device engineering on ALL_DEV"},
        CodeCase{"P33", "config set device engineering off ALL_DEV"}, CodeCase{"777777", ""},
        CodeCase{"111111", "matrix set IN-111 OUT-111"}, CodeCase{"p12345", "matrix set IN-345 OUT-p12"}));

// ---- Heartbeat and running light -------------------------------------------------------------------

TEST(Heartbeat, CounterGoesIntoTheLineAndWraps)
{
    T_PanelHeartbeat beat;
    // The counter starts at 0 and moves up by one after each line is built.
    EXPECT_EQ(beat.BuildMsg(), "P 0\r\n");
    EXPECT_EQ(beat.BuildMsg(), "P 1\r\n");
    beat.m_u32Counter = 0xFFFFFFFFu;
    EXPECT_EQ(beat.BuildMsg(), "P 4294967295\r\n");
    // The counter is unsigned, so after 4294967295 it wraps to 0.
    EXPECT_EQ(beat.BuildMsg(), "P 0\r\n");
}

TEST(RunningLight, OneLightMovesAndAFullSweepEndsIt)
{
    T_RunningLight light;
    // Until the first Step lights something, the light counts as finished.
    light.Start(6, 0, 0, '8');
    EXPECT_TRUE(light.Finished());
    light.Step();
    EXPECT_EQ(light.m_vecLights[0], T_LightState::On('8'));
    EXPECT_EQ(light.m_vecLights[1], T_LightState::Off());
    EXPECT_FALSE(light.Finished());
    for (int i = 0; i < 5; ++i)
        light.Step();
    // After six steps the last of the six lights is lit and the first one is off again.
    EXPECT_EQ(light.m_vecLights[5], T_LightState::On('8'));
    EXPECT_EQ(light.m_vecLights[0], T_LightState::Off());
    EXPECT_TRUE(light.Finished());
    light.Start(6, 60000, 250, '8');
    for (int i = 0; i < 6; ++i)
        light.Step();
    EXPECT_FALSE(light.Finished()); // a full sweep, but the time has not passed
}

// ---- Listen address ----------------------------------------------------------------------------------

TEST(TelnetAddress, KeyOfTheLogConfiguration)
{
    const std::string strPath = ::testing::TempDir() + "kxappagent_address_test.conf";
    auto read = [&](const std::string& i_strText)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before ReadTelnetAddress reads it.
        std::ofstream(strPath) << i_strText;
        return ReadTelnetAddress(strPath.c_str());
    };
    // When the key is missing, the address falls back to 127.0.0.1.
    EXPECT_EQ(read("log4cpp.rootCategory=ERROR\n"), "127.0.0.1");
    EXPECT_EQ(read("kxappagent.telnet_address=0.0.0.0\n"), "0.0.0.0");
    // Blanks around the key and the value, and the carriage return, are removed.
    EXPECT_EQ(read("  kxappagent.telnet_address = 10.1.2.3 \r\n"), "10.1.2.3");
    // A value that is not a numeric IPv4 address, such as an interface name or an address followed
    // by more text, falls back to 127.0.0.1.
    EXPECT_EQ(read("kxappagent.telnet_address=eth1\n"), "127.0.0.1");
    EXPECT_EQ(read("kxappagent.telnet_address=1.2.3.4; rm -rf /\n"), "127.0.0.1");
    std::remove(strPath.c_str());
    // Once the file has been removed, reading it gives the same default address.
    EXPECT_EQ(ReadTelnetAddress(strPath.c_str()), "127.0.0.1");
}
} // namespace
