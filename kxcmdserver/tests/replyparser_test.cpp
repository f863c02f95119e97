// The reply parser: which tag a script carries, and the reply datagrams each device output turns into.
#include "process.h"
#include "tcpworktask.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
const char kMatrixGetScript[] =
    "rm -rf matrixget; if kxparam g source_select | grep -q \"not defined\"; then echo -n "
    "\"NULL\"; else if kxparam g tx_type | grep -q \"not defined\"; then echo -n NV44-; "
    "else kxparam g tx_type | tr -d '\\n'; echo -n \"-\"; fi; kxparam g source_select; "
    "fi;  \n";

// The device's text for a script: the echoed line (without its "\n"), "\r\n", then the output.
std::string Echo(const std::string& i_strScript, const std::string& i_strOutput)
{
    // One trailing newline is dropped so the script's own line ends in "\r\n" as a device echoes
    // it: Echo("rm -rf x; a;  \n", "OUT") gives "rm -rf x; a;  \r\nOUT", which GetReplyOutput then
    // cuts back to "OUT".
    std::string strLine = i_strScript;
    // The empty check keeps back() from being called on an empty script.
    if (!strLine.empty() && strLine.back() == '\n')
    {
        strLine.pop_back();
    }
    return strLine + "\r\n" + i_strOutput;
}

// Holds everything one ParseCmdReply call produced: the replies handed to the sink in order, the
// reply state as the call left it, and the returned follow-up script, which is empty when there is
// none.
struct Result
{
    std::vector<std::string> vecReplies;
    // s32Count is the number of replies the request still waits for; the tests read it after the
    // call to see whether this reply lowered it.
    T_ReplyState state;
    std::string strFollowUp;
};

// Builds a fresh state, lets ClassifyScript choose the tag the same way the server does, and feeds
// ParseCmdReply the echoed device text; the default name is the device that appears in most
// expected replies.
Result Parse(const std::string& i_strScript, const std::string& i_strOutput, SInt32 i_s32Count,
             bool i_bEnding = false, const std::string& i_strName = "RQ31-00aabbccddee")
{
    Result r;
    // Only the count varies between tests; the other two fields are 1 and 0 in every call made
    // here.
    r.state = T_ReplyState{i_s32Count, 1, 0};
    // At session end the device sent nothing, so the parser gets an empty string rather than an
    // echo followed by empty output.
    std::string strText = i_bEnding ? "" : Echo(i_strScript, i_strOutput);
    r.strFollowUp = ParseCmdReply(ClassifyScript(i_strScript), i_strScript, strText, i_strName, i_bEnding,
                                  r.state, [&r](const std::string& s) { r.vecReplies.push_back(s); });
    return r;
}

typedef std::vector<std::string> Replies;
} // namespace

TEST(ReplyParser, ScriptTagsInTableOrder)
{
    struct Case
    {
        const char* pszScript;
        E_ReplyTag eTag;
    };
    // Each row is checked on its own. A user command that contains a tag word ("rm -rf command;
    // vwget") is still REPLY_COMMAND, and scripts of no known shape ("kxparam s vw_overlay n",
    // "kxconfig --source-select") fall to REPLY_UNKNOWN.
    const Case aCases[] = {
        {kMatrixGetScript, REPLY_MATRIXGET},
        {"rm -rf vwget; kxparam g crop_param | sed 's/:/ /g';  \n", REPLY_VWGET},
        {"rm -rf command; vwget ;  \n", REPLY_COMMAND}, // a user's command words are no tag
        {"rm -rf sourceget; kxget vi;  \n", REPLY_SOURCEGET},
        {"rm -rf gettx; ...;  \n", REPLY_GETTX},
        {"touch getrq315; rm getrq315; cat /etc/version;  \n", REPLY_GETRQ315},
        {"video_overlay -a 1\n", REPLY_VIDEO_OVERLAY},
        {"on;kxconfig --help | grep sinkpower-mode\n", REPLY_SINKPOWER},
        {"kxparam s vw_x 1; timeout 3 e\n", REPLY_VW_TIMEOUT},
        {"kxparam s vw_overlay n\n", REPLY_UNKNOWN},
        {"multiview set a b\n", REPLY_MULTIVIEW},
        {"rm -rf command; ls -l ;  \n", REPLY_COMMAND},
        {"echo \"BEGIN==getstatus\"; echo \"name: X\"; echo \"END==getstatus\";\n", REPLY_GETSTATUS},
        {"echo \"BEGIN==getrq74s\"; x echo \"END==getrq74s\";\n", REPLY_GETRQ74S},
        {"kxconfig --source-select 0001 \n", REPLY_UNKNOWN},
    };
    for (const Case& c : aCases)
    {
        // The script is streamed into the failure message so a failing row names itself.
        EXPECT_EQ(ClassifyScript(c.pszScript), c.eTag) << c.pszScript;
    }
}

TEST(ReplyParser, OutputStartsAfterTheEchoedScriptEnd)
{
    // The output begins right after the echoed ";  \r\n" and keeps its own trailing "\r\n".
    EXPECT_EQ(GetReplyOutput("rm -rf x; a;  \r\nOUT\r\n"), "OUT\r\n");
    EXPECT_EQ(GetReplyOutput("rm -rf x; a;  \r\n"), "");
    // An echo that ends in "\r" without "\n" has not finished, so no output is taken yet.
    EXPECT_EQ(GetReplyOutput("rm -rf x; a;  \r"), "");
    // Text without the echoed-script marker yields empty output, not the text after its first line
    // break.
    EXPECT_EQ(GetReplyOutput("no marker\r\nOUT"), "");
}

TEST(ReplyParser, MatrixGetCountsDownToTheFinalReply)
{
    // Three receivers answer one request: 2bc, 1bc, then the final 0bc.
    T_ReplyState state{3, 1, 0};
    Replies vecReplies;
    auto sink = [&vecReplies](const std::string& s) { vecReplies.push_back(s); };
    const char* aszNames[] = {"RQ31-A", "RQ31-B", "RQ31-C"};
    // One state object is shared by all three calls, so each reply lowers the same count: 3 to 2,
    // then 1, then 0.
    for (const char* pszName : aszNames)
    {
        ParseCmdReply(REPLY_MATRIXGET, kMatrixGetScript, Echo(kMatrixGetScript, "TQ31-001122334455"), pszName,
                      false, state, sink);
    }
    // Each reply reads "<count left>bc<device output> <receiver name>\n", so the last one, with 0,
    // tells the client that the request is over.
    EXPECT_EQ(vecReplies, (Replies{"2bcTQ31-001122334455 RQ31-A\n", "1bcTQ31-001122334455 RQ31-B\n",
                                   "0bcTQ31-001122334455 RQ31-C\n"}));
    EXPECT_EQ(state.s32Count, 0);
}

TEST(ReplyParser, RowsWithPlainTextAnswers)
{
    struct Case
    {
        const char* pszScript;
        const char* pszOutput;
        SInt32 s32Count;
        Replies vecReplies;
        SInt32 s32CountAfter;
    };
    const std::string strName = "RQ31-00aabbccddee";
    // A vwget reply adds its own "\n" after the device output, so "2 2 1 1\r\n" becomes "...1
    // 1\r\n\n". Source get keeps only the text before ':' ("1:0" gives "1") and adds no newline. A
    // video overlay reply only goes out once the count reaches 0. A "timeout" output from the vw
    // timeout script sends nothing and leaves the count unchanged. Multiview replies carry no
    // "bc". Unknown scripts send "zuk"+name, plus "0bcreconnect" once the count reaches 0.
    const Case aCases[] = {
        // matrix get: a short code or NULL at the end gives "null"; 12 letters and digits pass unchanged
        {kMatrixGetScript, "NULL", 2, {"1bcnull " + strName + "\n"}, 1},
        {kMatrixGetScript, "TQ74-0001", 1, {"0bcnull " + strName + "\n"}, 0},
        {kMatrixGetScript, "TQ74-001122334455\r\n", 1, {"0bcnull " + strName + "\n"}, 0},
        {kMatrixGetScript, "TQ74-001122334455", 1, {"0bcTQ74-001122334455 " + strName + "\n"}, 0},
        {"rm -rf vwget; kxparam g crop_param;  \n",
         "2 2 1 1\r\n",
         1,
         {"0bc" + strName + " 2 2 1 1\r\n\n"},
         0},
        {"rm -rf mvget; x;  \n", "TQ74--0001;0002;", 2, {"1bc" + strName + " TQ74--0001;0002;\n"}, 1},
        // source get is not counted: it answers at once
        {"rm -rf sourceget; kxget vi;  \n", "1:0", 0, {"0bcsource info: " + strName + " 1"}, 0},
        {"rm -rf sourceget; kxget vi;  \n", "3", 0, {"0bcsource info: " + strName + " 3"}, 0},
        {"video_overlay -a 1 2\n", "", 2, {}, 1},
        {"video_overlay -a 1 2\n", "", 1, {"0bcchange "}, 0},
        {"kxparam s vw_x 1; timeout 3\n", "timeout", 1, {}, 1},
        {"multiview set 2x2 A B\n", "", 1, {"0multiview "}, 0},
        {"rm -rf command; echo hi ;  \n", "hi\r\n", 0, {"0bchi\r\n"}, 0},
        {"kxparam s source_select 0001\n", "", 2, {"zuk" + strName}, 1},
        {"reboot\n", "", 1, {"zuk" + strName, "0bcreconnect"}, 0},
    };
    for (const Case& c : aCases)
    {
        Result r = Parse(c.pszScript, c.pszOutput, c.s32Count);
        EXPECT_EQ(r.vecReplies, c.vecReplies) << c.pszScript << " / " << c.pszOutput;
        EXPECT_EQ(r.state.s32Count, c.s32CountAfter) << c.pszScript;
        // None of these rows asks for a follow-up script.
        EXPECT_EQ(r.strFollowUp, "") << c.pszScript;
    }
}

TEST(ReplyParser, UnknownReplyNameIsCutTo26Characters)
{
    // The name is 31 characters long; the reply keeps "zuk" plus the first 23 of them, 26
    // characters in all.
    Result r = Parse("reboot\n", "", 1, false, "TQ31-0123456789abcdef0123456789");
    ASSERT_EQ(r.vecReplies.size(), 2u);
    EXPECT_EQ(r.vecReplies[0], "zukTQ31-0123456789abcdef01");
    EXPECT_EQ(r.vecReplies[0].size(), 26u);
}

TEST(ReplyParser, OutputThatLooksLikeATagDoesNotChangeTheRow)
{
    // A matrix set script whose device prints "timeout" or "matrixget" is still answered as itself.
    Result r = Parse("kxparam s source_select 1; kxparam s vw_overlay n\n", "timeout matrixget\r\n", 1);
    EXPECT_EQ(r.vecReplies, (Replies{"zukRQ31-00aabbccddee", "0bcreconnect"}));
}

TEST(ReplyParser, TagWordsInSplicedValuesNeverChooseTheRow)
{
    // Switching scripts as the handlers build them, for devices whose names, identifiers and values
    // spell "timeout" or another tag word, answered with output that spells them too: each reply is
    // taken by the unknown row and lowers the count once (the last one ends the request).
    struct Case
    {
        const char* pszWhat;
        std::string strDevice;
        std::string strScript;
    };
    // Device names that themselves contain tag words, so a classifier that searched the whole
    // script for them would pick the wrong row.
    const std::string strRx = "RQ31-timeout-vwget";
    const std::string strNewRx = "RQ387-timeout";
    const Case aCases[] = {
        {"transmitter id timeout01", strRx, BuildMatrixSetScript(strRx, false, 0, "TQ31", "timeout01")},
        {"transmitter id matrixget", strRx, BuildMatrixSetScript(strRx, false, 0, "TQ31", "matrixget")},
        {"transmitter model multiview", strRx, BuildMatrixSetScript(strRx, false, 0, "multiview", "timeout")},
        {"video only, id command", strRx, BuildMatrixSetScript(strRx, false, 1, "TQ31", "command")},
        {"new firmware, id gettx", strNewRx, BuildMatrixSetScript(strNewRx, true, 0, "TQ74", "gettx")},
        {"source set to timeout", strRx, "kxset vi timeout\n"},
    };
    for (const Case& c : aCases)
    {
        EXPECT_EQ(ClassifyScript(c.strScript), REPLY_UNKNOWN) << c.pszWhat;
        // With 2 awaited, one reply sends only the "zuk" line and leaves 1.
        Result r = Parse(c.strScript, "timeout vwget\r\n", 2, false, c.strDevice);
        EXPECT_EQ(r.vecReplies, (Replies{"zuk" + c.strDevice})) << c.pszWhat;
        EXPECT_EQ(r.state.s32Count, 1) << c.pszWhat;
        // With 1 awaited, the same reply also sends "0bcreconnect" and the count reaches 0.
        r = Parse(c.strScript, "timeout vwget\r\n", 1, false, c.strDevice);
        EXPECT_EQ(r.vecReplies, (Replies{"zuk" + c.strDevice, "0bcreconnect"})) << c.pszWhat;
        EXPECT_EQ(r.state.s32Count, 0) << c.pszWhat;
    }
    // Scripts that carry a tag keep it whatever their device is called.
    Result m = Parse(BuildMatrixGetScript(strRx), "timeout TQ31-001122334455", 2, false, strRx);
    EXPECT_EQ(m.vecReplies, (Replies{"1bctimeout TQ31-001122334455 " + strRx + "\n"}));
    EXPECT_EQ(m.state.s32Count, 1);
    EXPECT_EQ(ClassifyScript(BuildStatusScript("RQ31-timeout-matrixget")), REPLY_GETSTATUS);
    EXPECT_EQ(ClassifyScript(BuildStatusScript("RQ31-command")), REPLY_GETSTATUS);
}

TEST(ReplyParser, RepliesNobodyWaitsForDoNotGoNegative)
{
    // With nothing awaited, a matrix get reply is dropped and the count stays at 0 instead of
    // becoming -1.
    Result r = Parse(kMatrixGetScript, "TQ74-001122334455", 0);
    EXPECT_TRUE(r.vecReplies.empty());
    EXPECT_EQ(r.state.s32Count, 0);
    // An unknown reply at count 0 still sends both lines, and the count stays at 0.
    Result u = Parse("reboot\n", "", 0);
    EXPECT_EQ(u.vecReplies, (Replies{"zukRQ31-00aabbccddee", "0bcreconnect"}));
    EXPECT_EQ(u.state.s32Count, 0);
}

TEST(ReplyParser, SinkPowerFollowUp)
{
    struct Case
    {
        const char* pszScript;
        const char* pszOutput;
        const char* pszFollowUp;
    };
    // The leading "on;" or "off;" picks the state. When the help output lists the option, the
    // follow-up uses "sinkpower"; when it is empty, a CEC standby or one-touch-play event is sent
    // instead.
    const Case aCases[] = {
        {"on;kxconfig --help | grep sinkpower-mode\n", "  --sinkpower-mode on|off\r\n", "sinkpower on\n"},
        {"off;kxconfig --help | grep sinkpower-mode\n", "  --sinkpower-mode on|off\r\n", "sinkpower off\n"},
        {"off;kxconfig --help | grep sinkpower-mode\n", "", "e e_cec_system_standby\n"},
        {"on;kxconfig --help | grep sinkpower-mode\n", "", "e e_cec_one_touch_play\n"},
    };
    for (const Case& c : aCases)
    {
        Result r = Parse(c.pszScript, c.pszOutput, 1);
        EXPECT_EQ(r.strFollowUp, c.pszFollowUp) << c.pszScript << c.pszOutput;
        EXPECT_TRUE(r.vecReplies.empty());
        // No reply goes out and the count stays at 1, so the request stays open until the
        // follow-up script answers.
        EXPECT_EQ(r.state.s32Count, 1);
    }
    // The follow-up's own reply ends the request.
    Result f = Parse("e e_cec_system_standby\n", "", 1);
    EXPECT_EQ(f.vecReplies, (Replies{"zukRQ31-00aabbccddee", "0bcreconnect"}));
}

TEST(ReplyParser, SessionEndAnswersWithEmptyOutput)
{
    struct Case
    {
        const char* pszScript;
        SInt32 s32Count;
        Replies vecReplies;
    };
    // At session end, matrix get answers "null" and still counts down (1 gives "0bc", 2 gives
    // "1bc"), a sink power script sends no follow-up but ends like an unknown one, and command and
    // source get answer with an empty value.
    const Case aCases[] = {
        {kMatrixGetScript, 1, {"0bcnull RQ31-00aabbccddee\n"}},
        {kMatrixGetScript, 2, {"1bcnull RQ31-00aabbccddee\n"}},
        {"kxparam s source_select 1\n", 1, {"zukRQ31-00aabbccddee", "0bcreconnect"}},
        {"on;kxconfig --help | grep sinkpower-mode\n", 1, {"zukRQ31-00aabbccddee", "0bcreconnect"}},
        {"rm -rf command; ls ;  \n", 0, {"0bc"}},
        {"rm -rf sourceget; kxget vi;  \n", 0, {"0bcsource info: RQ31-00aabbccddee "}},
    };
    for (const Case& c : aCases)
    {
        Result r = Parse(c.pszScript, "", c.s32Count, true);
        EXPECT_EQ(r.vecReplies, c.vecReplies) << c.pszScript;
        EXPECT_EQ(r.strFollowUp, "");
    }
}

TEST(ReplyParser, NewVersionFlag)
{
    struct Case
    {
        const char* pszVersion;
        bool bNew;
    };
    // The text needs a leading 'v' or 'V' and three dot-separated numbers; versions from 0.9 up
    // are new, and "v0.10.0" is new because the parts are compared as numbers, not as text.
    const Case aCases[] = {{"v1.0.0", true}, {"V1.0.0", true},  {"v0.9.1", true},   {"v0.8.5", false},
                           {"1.0.0", false}, {"v1.0", false},   {"vx1.0.0", false}, {"v0.10.0", true},
                           {"", false},      {"v|V2.3.4", true}};
    for (const Case& c : aCases)
    {
        EXPECT_EQ(IsNewVersionText(c.pszVersion), c.bNew) << c.pszVersion;
    }
}
