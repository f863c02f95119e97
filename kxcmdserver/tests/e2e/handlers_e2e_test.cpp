// kxcmdserver in the lab: the scripts that the video-wall, multiview, overlay, pass-through and
// maintenance commands make each kind of receiver run (checked against what the simulated devices
// recorded), the replies they earn, their refusals, and hostile pass-through data run under a shell.
#include "kxcmdlab.h"

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
typedef std::vector<std::string> Texts;

// Fixture that reads a command's replies up to its final one, checks that the channel stays quiet,
// and tracks which recorded scripts are new for each device.
class HandlerLab : public KxcmdLab
{
  protected:
    // Final replies start with "0bc", "0multiview" or "0ap"; "zuk" and "*bc" lines come before
    // them.
    static bool IsFinal(const std::string& i_strReply)
    {
        return i_strReply.compare(0, 3, "0bc") == 0 || i_strReply.compare(0, 10, "0multiview") == 0 ||
               i_strReply.compare(0, 3, "0ap") == 0;
    }

    // The replies to one command after its acknowledgement, up to the final one.
    Texts Ask(const std::string& i_strCommand, Ms i_Timeout = Ms(4000))
    {
        EXPECT_TRUE(m_channel.SendTo("127.0.0.1", 7441, i_strCommand));
        Texts vecReplies;
        std::string strData;
        // Only the first "seq" datagram is taken as the acknowledgement and dropped; any later one
        // would be kept as a reply.
        bool bSeq = false;
        auto deadline = std::chrono::steady_clock::now() + i_Timeout;
        while (std::chrono::steady_clock::now() < deadline)
        {
            auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
            // Waits only for the time left before the deadline, and at least 1 ms.
            if (!m_channel.Recv(&strData, std::max(left, Ms(1))))
            {
                // A silent channel ends the collection early, and the caller compares whatever
                // arrived so far.
                break;
            }
            if (!bSeq && strData.compare(0, 3, "seq") == 0)
            {
                bSeq = true;
                continue;
            }
            vecReplies.push_back(strData);
            // Stopping at the final reply leaves any later datagram for the next Ask or Quiet to
            // see.
            if (IsFinal(strData))
            {
                break;
            }
        }
        // Every command, including a refused one, must be acknowledged.
        EXPECT_TRUE(bSeq) << i_strCommand;
        return vecReplies;
    }

    // True when no datagram arrives within the window.
    bool Quiet(Ms i_Window = Ms(300))
    {
        std::string strData;
        // A datagram that does arrive is read and dropped, so Quiet also uses up one stray reply.
        return !m_channel.Recv(&strData, i_Window);
    }

    // The scripts a device ran since the last call for it.
    Texts NewRecords(const std::string& i_strName)
    {
        Texts vecAll = Lines(ReadFile(RecordPath(i_strName)));
        // Count of record lines already handed out for this device; a name not yet asked for
        // starts at 0.
        size_t& seen = m_mapSeen[i_strName];
        // If the file now holds fewer lines than were seen, std::min makes the result empty
        // instead of starting past the end.
        Texts vecNew(vecAll.begin() + std::min(seen, vecAll.size()), vecAll.end());
        seen = vecAll.size();
        return vecNew;
    }

    std::map<std::string, size_t> m_mapSeen;
};

// One receiver kind.
struct T_Receiver
{
    const char* pszHost;
    const char* pszName;
    const char* pszStyle;
    const char* pszVersion;
    // Selects the astparam forms of the expected scripts.
    bool bAst;
    // Set for the astparam receiver on v1.0.0 firmware, which stores wall values with astparam and
    // lmparam and reads them back through "vw get".
    bool bNew;
};

// A kxparam receiver, an astparam receiver on v1.0.0 (bNew) and an astparam receiver on v0.8.2.
const T_Receiver kReceivers[] = {
    {"31", "RQ38-00aabbcc0331", "kxparam", "v1.0.0", false, false},
    {"32", "RQ387-00aabbcc0332", "astparam", "v1.0.0", true, true},
    {"33", "RQ387S-00aabbcc0333", "astparam", "v0.8.2", true, false},
};

// Makes gtest print a receiver by its name in failure messages.
void PrintTo(const T_Receiver& i_rx, std::ostream* o_pOut)
{
    *o_pOut << i_rx.pszName;
}

// Test name suffix is the name up to its first '-', such as "RQ387S".
std::string ReceiverName(const testing::TestParamInfo<T_Receiver>& i_info)
{
    std::string strName = i_info.param.pszName;
    return strName.substr(0, strName.find('-'));
}

class HandlerScripts : public HandlerLab, public testing::WithParamInterface<T_Receiver>
{
};

// One command, its replies and the scripts the receiver runs for it.
struct T_Step
{
    std::string strCommand;
    Texts vecReplies;
    // Lines the device recorded for this command alone, in order; an empty text stands for an
    // empty recorded line.
    Texts vecScripts;
};

// The astparam "vw get" script reads the four wall values and prints 0 for any value the device
// reports as not defined.
const char kAstVwGet[] =
    "rm -rf vwget; if astparam g vw_max_row | grep -q \"not defined\"; then echo -n \"0\"; else astparam g "
    "vw_max_row; fi; echo -n \" \"; if astparam g vw_max_column | grep -q \"not defined\"; then echo -n "
    "\"0\"; "
    "else astparam g vw_max_column; fi; echo -n \" \"; if astparam g vw_row | grep -q \"not defined\"; then "
    "echo -n \"0\"; else astparam g vw_row; fi; echo -n \" \"; if astparam g vw_column | grep -q \"not "
    "defined\"; then echo -n \"0\"; else astparam g vw_column; fi; echo -e \"\";  ";
const char kKxFull[] = "kxparam s source_select 0001; kxparam s source_select_audio 0001; kxparam s "
                       "ssource_select 0001; kxparam "
                       "s usource_select 0001; kxparam s tx_type \"TQ74\";kxparam s reset_ch_on_boot n; "
                       "kxparam s multicast_on y; "
                       "kxparam s vw_overlay n";

// Steps run in this order on one session and build on each other. For example, "vw get" reads back
// the wall set by the first step, and the last "config set device ip" is the address the test
// looks for afterwards.
std::vector<T_Step> GoldenSteps(const T_Receiver& i_rx)
{
    const std::string R = i_rx.pszName;
    const std::string strTool = i_rx.bAst ? "astparam" : "kxparam";
    const Texts vecZuk = {"zuk" + R, "0bcreconnect"};
    // The kxparam form is the events only. The old astparam form first turns the wall on and
    // saves. The new form stores the four values with astparam and lmparam and sends no events.
    // For example, on kxparam, ("2","2","0","1") gives "e e_vw_pos_layout_2_2; e
    // e_vw_enable_2_2_0_1; e e_vw_moninfo_0_0_0_0; e e_vw_refresh_pos_idx_0_1".
    auto fnWall = [&](const char* a, const char* b, const char* c, const char* d)
    {
        std::string strEvents = std::string("e e_vw_pos_layout_") + a + "_" + b + "; e e_vw_enable_" + a +
                                "_" + b + "_" + c + "_" + d +
                                "; e e_vw_moninfo_0_0_0_0; e e_vw_refresh_pos_idx_" + c + "_" + d;
        if (!i_rx.bAst)
        {
            return strEvents;
        }
        if (!i_rx.bNew)
        {
            return "astparam s en_video_wall y; astparam save; " + strEvents;
        }
        return std::string("astparam s vw_max_row ") + a + ";astparam s vw_max_column " + b +
               ";astparam s vw_row " + c + ";astparam s vw_column " + d +
               ";astparam s vw_ver 1;lmparam s VW_VAR_MAX_ROW " + a + ";lmparam s VW_VAR_MAX_COLUMN " + b +
               ";lmparam s VW_VAR_ROW " + c + ";lmparam s VW_VAR_COLUMN " + d + ";lmparam s VW_VAR_VER 1;";
    };
    std::vector<T_Step> vec;
    vec.push_back({"vw " + R + " 2 2 0 1", vecZuk, {fnWall("2", "2", "0", "1")}});
    // Only the new firmware reads back 2 2 0 1; the other kinds report 0 0 0 0.
    vec.push_back(
        {"vw get",
         {"*bcvideo wall information:\n", "0bc" + R + " " + (i_rx.bNew ? "2 2 0 1" : "0 0 0 0") + "\r\n\n"},
         {i_rx.bAst ? kAstVwGet : "rm -rf vwget; kxparam g crop_param | sed 's/:/ /g';  "}});
    // Two scripts, and so two "zuk" lines: first the wall is reset to zeros, then the source is
    // selected.
    vec.push_back({"vw change " + R + " TQ74-0001",
                   {"zuk" + R, "zuk" + R, "0bcreconnect"},
                   {fnWall("0", "0", "0", "0"), i_rx.bAst ? "kxconfig --source-select 0001 " : kKxFull}});
    // The two forms treat the angle differently: the kxparam form passes it on as given (90, and
    // 45 in the next step), while the astparam form sends e_vw_rotate_5 for 90 and e_vw_rotate_0
    // for 45.
    vec.push_back(
        {"vw canvas 1 2 3 4 90 " + R + " TQ74-0001",
         vecZuk,
         {i_rx.bAst ? "kxconfig --source-select 0001; e e_vw_moninfo_0_0_0_0; e e_vw_enable_1_2_3_4_2; e "
                      "e_vw_rotate_5; kxparam save"
                    : "kxconfig --source-select=TQ74-0001; kxparam s xy_param 1:2:3:4; e e_vw_rotate_90; e "
                      "e_reconnect"}});
    vec.push_back(
        {"vw canvas 0 0 1920 1080 45 " + R + " null",
         vecZuk,
         {i_rx.bAst ? "kxconfig --source-select NULL; e e_vw_moninfo_0_0_0_0; e "
                      "e_vw_enable_0_0_1920_1080_2; e e_vw_rotate_0; kxparam save"
                    : "kxconfig --source-select=NULL; kxparam s xy_param 0:0:1920:1080; e e_vw_rotate_45; "
                      "e e_reconnect"}});
    // The four gap numbers 1 2 3 4 reach the event in the order 3 1 4 2.
    vec.push_back({"vw bezelgap 1 2 3 4 " + R,
                   vecZuk,
                   {strTool + " s en_video_wall y; " + strTool + " save; e e_vw_moninfo_3_1_4_2"}});
    // -5 becomes "h_shift_l_5" and 7 becomes "v_shift_u_7"; the other three numbers pass through
    // unchanged.
    vec.push_back(
        {"vw pictureparam -5 7 100 101 2 " + R,
         vecZuk,
         {strTool + " s en_video_wall y; " + strTool +
          " save; e e_vw_h_shift_l_5; e e_vw_v_shift_u_7; e e_vw_h_scale_100; e e_vw_v_scale_101; e "
          "e_vw_delay_kick_2"}});
    // "vw stretch" is answered with "0bc\n" alone and runs no script.
    vec.push_back({"vw stretch 1 2", {"0bc\n"}, {}});
    // astparam receivers record an empty line, while kxparam receivers store the quoted list of
    // transmitter numbers.
    vec.push_back(
        {"mv set " + R + " TQ74-0001 TQ74-0002",
         vecZuk,
         {i_rx.bAst ? ""
                    : "kxparam s source_select \"0001;0002;\"; kxparam s tx_type \"TQ74\"; kxparam s "
                      "reset_ch_on_boot n; kxparam s multicast_on y; kxparam save"}});
    // With no transmitters, the kxparam script stores "null" for both the list and the type.
    vec.push_back({"mv set " + R,
                   vecZuk,
                   {i_rx.bAst ? ""
                              : "kxparam s source_select \"null\"; kxparam s tx_type \"null\"; kxparam s "
                                "reset_ch_on_boot n; kxparam s multicast_on y; kxparam save"}});
    // On kxparam the final reply is "0bcchange " with no "zuk" line, and "-a off" does not appear
    // in the recorded script.
    vec.push_back({"video_overlay set -a off " + R + " 1 0 0 960 540",
                   i_rx.bAst ? vecZuk : Texts{"0bcchange "},
                   {i_rx.bAst ? "" : "video_overlay 1 0 0 960 540"}});
    vec.push_back({"video_overlay clear " + R, vecZuk, {i_rx.bAst ? "" : "kxset vi"}});
    // On kxparam the final reply is "0multiview " with no "zuk" line.
    vec.push_back({"multiview set " + R + " mode tile",
                   i_rx.bAst ? vecZuk : Texts{"0multiview "},
                   {i_rx.bAst ? "" : "multiview set mode tile"}});
    // The first serial command of a session carries the soipinit step; the defaults are 115200-8n1
    // with -r.
    vec.push_back(
        {"serial ABC " + R,
         vecZuk,
         {"if test -f /usr/local/bin/soipinit; then soipinit -u 226.2.0.0:10000; fi;soip2 -f /dev/ttyS1 "
          "-b 115200-8n1 -r -s \"ABC\""}});
    // The soipinit step is not repeated within a session. Here "-r off" drops -r, "-h on" adds -H
    // and "-n on" adds -n, and the quoted data keeps its space and semicolon.
    vec.push_back({"serial -r off -h on -n on -b 9600-8n1 \"a b;c\" " + R,
                   vecZuk,
                   {"soip2 -f /dev/ttyS1 -b 9600-8n1 -H -n -s \"a b;c\""}});
    // With "-h off" and "-n off", neither flag appears, while the default -r stays.
    vec.push_back(
        {"serial -n off -h off XYZ " + R, vecZuk, {"soip2 -f /dev/ttyS1 -b 115200-8n1 -r -s \"XYZ\""}});
    // Only astparam receivers run an infrared script; kxparam receivers record an empty line.
    vec.push_back({"infrared \"0000 006d\" " + R, vecZuk, {i_rx.bAst ? "irs \"0000 006d\"" : ""}});
    // The data is split into pairs of characters, and the comma becomes " ; ": "0102,0304" becomes
    // "01 02 ; 03 04".
    vec.push_back({"cec \"0102,0304\" " + R,
                   vecZuk,
                   {i_rx.bAst ? "cec_send \"01 02 ; 03 04\"" : "cec -s \"01 02 ; 03 04\""}});
    // "command" answers with a bare "0bc" and no "zuk" line.
    vec.push_back({"command " + R + " ls -l", {"0bc"}, {"rm -rf command; ls -l ;  "}});
    // With dhcp, the address, mask and gateway given are dropped and their keys are set with no
    // value.
    vec.push_back({"config set device ip " + R + " dhcp 1.2.3.4 255.0.0.0 1.1.1.1",
                   vecZuk,
                   {strTool + " s ip_mode dhcp; " + strTool + " s ipaddr; " + strTool + " s netmask; " +
                    strTool + " s gatewayip; " + strTool + " save"}});
    // The second group's address is out of range, so only the first group runs, which gives one
    // script and one "zuk" line.
    vec.push_back({"config set device ip " + R + " static 10.0.0.5 255.255.255.0 10.0.0.1," + R +
                       " static 192.168.1.300 255.255.255.0 10.0.0.1",
                   vecZuk,
                   {strTool + " s ip_mode static; " + strTool + " s ipaddr 10.0.0.5; " + strTool +
                    " s netmask 255.255.255.0; " + strTool + " s gatewayip 10.0.0.1; " + strTool + " save"}});
    vec.push_back({"config set device cec standby " + R, vecZuk, {"e e_cec_system_standby"}});
    vec.push_back({"config set device cec onetouchplay " + R, vecZuk, {"e e_cec_one_touch_play"}});
    vec.push_back({"config set device cec notify off " + R, vecZuk, {"kxconfig --cec-ontify n"}});
    vec.push_back({"config set device cec notify on " + R, vecZuk, {"kxconfig --cec-ontify y"}});
    // Two recorded lines: first the help probe with the requested state in front, then the step it
    // chose (compare the SinkPower test).
    vec.push_back({"config set device sinkpower off " + R,
                   vecZuk,
                   {"off;kxconfig --help | grep sinkpower-mode", "sinkpower off"}});
    // Both kinds run the same kxparam and lmparam script, whatever their style.
    vec.push_back({"config set device audio input type hdmi " + R,
                   vecZuk,
                   {"kxparam s a_io_select hdmi;lmparam s A_IO_SELECT hdmi;kxparam save;echo \"hdmi\" > "
                    "/sys/devices/platform/1500_i2s/io_select"}});
    // "hdmi:2" selects the second HDMI output, while "all" in the next step addresses the line and
    // HDMI outputs together.
    vec.push_back({"config set device audio volume up hdmi:2 " + R,
                   vecZuk,
                   {"kxconfig --hdmi-out-audio=2 --level-up"}});
    vec.push_back({"config set device audio volume up all " + R,
                   vecZuk,
                   {"kxconfig --line-out=all --level-up; kxconfig --hdmi-out-audio=all --level-up"}});
    vec.push_back(
        {"config set device audio volume mute analog:1 " + R, vecZuk, {"kxconfig --line-out=1 --mute=y"}});
    vec.push_back({"config set device engineering on " + R, vecZuk, {"engineering_mode_open"}});
    vec.push_back({"config set device engineering off " + R, vecZuk, {"engineering_mode_close"}});
    return vec;
}
} // namespace

// Every new handler on one receiver of each style and firmware: the device runs exactly the golden
// script for each command, and each command ends with its reply sequence.
TEST_P(HandlerScripts, GoldenScriptsPerStyleAndFirmware)
{
    const T_Receiver& rx = GetParam();
    auto pRx = StartDevice(rx.pszHost, rx.pszName, rx.pszStyle, {"--version", rx.pszVersion});
    auto pServer = StartServer();
    WaitLoggedIn(*pServer, {rx.pszName});
    for (const T_Step& step : GoldenSteps(rx))
    {
        // Ask returns the replies after the acknowledgement, so the expected list has no "seq"
        // entry.
        EXPECT_EQ(Ask(step.strCommand), step.vecReplies) << step.strCommand;
        // NewRecords returns only this step's lines, so each step is checked on its own.
        EXPECT_EQ(NewRecords(rx.pszName), step.vecScripts) << step.strCommand;
    }
    // The address set last shows in the device information.
    Texts vecInfo = Ask(std::string("config get device info ") + rx.pszName);
    ASSERT_FALSE(vecInfo.empty());
    // The address comes from the last "config set device ip" step, whose first group was valid.
    EXPECT_NE(JoinBodies(vecInfo).find("10.0.0.5"), std::string::npos) << JoinBodies(vecInfo);
}

INSTANTIATE_TEST_SUITE_P(Styles, HandlerScripts, testing::ValuesIn(kReceivers), ReceiverName);

// Wall groups of five words, the multiview list read back, and the overlay notice that reaches no device.
TEST_F(HandlerLab, WallGroupsMultiviewAndOverlayApply)
{
    const std::string A = "RQ38-00aabbcc0341", B = "RQ387-00aabbcc0342", C = "NV52-00aabbcc0343";
    auto pA = StartDevice("41", A, "kxparam");
    auto pB = StartDevice("42", B, "astparam", {"--version", "v1.0.0"});
    auto pC = StartDevice("43", C, "kxparam");
    auto pServer = StartServer();
    WaitLoggedIn(*pServer, {A, B, C});

    // Two five-word groups in one command, for two receivers of different kinds.
    Texts vec = Ask("vw " + A + " 1 2 0 0 " + B + " 1 2 0 1");
    ASSERT_EQ(vec.size(), 3u);
    // Compared as a set because the two "zuk" lines may arrive in either order.
    EXPECT_EQ(std::set<std::string>(vec.begin(), vec.end() - 1),
              (std::set<std::string>{"zuk" + A, "zuk" + B}));
    EXPECT_EQ(vec.back(), "0bcreconnect");
    EXPECT_EQ(NewRecords(A), (Texts{"e e_vw_pos_layout_1_2; e e_vw_enable_1_2_0_0; e e_vw_moninfo_0_0_0_0; e "
                                    "e_vw_refresh_pos_idx_0_0"}));
    EXPECT_EQ(NewRecords(B).size(), 1u);

    // Eleven words: the two complete groups are queued, then the command is refused.
    EXPECT_EQ(Ask("vw " + A + " 1 2 0 1 " + B + " 1 2 0 0 " + A), (Texts{"0bcbad arguments.\n"}));
    // The queued scripts finish after the refusal has been sent, so the test polls the record
    // files until each holds its second line.
    EXPECT_TRUE(WaitFor(
        [&]
        { return Lines(ReadFile(RecordPath(A))).size() == 2 && Lines(ReadFile(RecordPath(B))).size() == 2; },
        Ms(3000)));
    EXPECT_EQ(NewRecords(A).size(), 1u);
    EXPECT_EQ(NewRecords(B).size(), 1u);
    // The queued scripts put no reply on the channel.
    EXPECT_TRUE(Quiet());

    EXPECT_EQ(Ask("mv set " + C + " TQ74-0001 TQ74-0002"), (Texts{"zuk" + C, "0bcreconnect"}));
    // The stored list is read back with the family name given once: "TQ74-0001;0002;".
    EXPECT_EQ(Ask("mv get"), (Texts{"*bcmv information:\n", "0bc" + C + " TQ74-0001;0002;\n"}));
    // Two lines: the "mv set" script and the read that "mv get" made.
    EXPECT_EQ(NewRecords(C).size(), 2u);

    // The final "0ap" reply names the known receivers, skips the absent one and runs nothing on
    // any device.
    EXPECT_EQ(Ask("video_overlay apply " + A + " RQ31-0000000000ff " + C),
              (Texts{"0apapplymsg_b_vw_change " + A + " " + C}));
    EXPECT_EQ(Ask("video_overlay apply RQ31-0000000000ff"), (Texts{"0bcno such device\n"}));
    // "multiview set" with a name and no further words is answered with "no such device".
    EXPECT_EQ(Ask("multiview set " + C), (Texts{"0bcno such device\n"}));
    EXPECT_TRUE(Quiet());
    for (const std::string& strName : {A, B, C})
    {
        EXPECT_EQ(NewRecords(strName), Texts{}) << strName;
    }
}

// The sink power step follows the device's help output: the option when listed, else the CEC event.
TEST_F(HandlerLab, SinkPowerFollowsTheHelpLine)
{
    const std::string A = "RQ31-00aabbcc0351", B = "RQ31-00aabbcc0352";
    auto pA = StartDevice("51", A, "kxparam");
    // This device is started with a parameter that leaves sinkpower out of its help output, so the
    // probe finds nothing.
    auto pB = StartDevice("52", B, "kxparam", {"--param", "no_sinkpower_help=1"});
    auto pServer = StartServer();
    WaitLoggedIn(*pServer, {A, B});
    EXPECT_EQ(Ask("config set device sinkpower off " + A), (Texts{"zuk" + A, "0bcreconnect"}));
    EXPECT_EQ(NewRecords(A), (Texts{"off;kxconfig --help | grep sinkpower-mode", "sinkpower off"}));
    EXPECT_EQ(Ask("config set device sinkpower off " + B), (Texts{"zuk" + B, "0bcreconnect"}));
    // Without the help line, "off" falls back to the CEC standby event.
    EXPECT_EQ(NewRecords(B), (Texts{"off;kxconfig --help | grep sinkpower-mode", "e e_cec_system_standby"}));
    EXPECT_EQ(Ask("config set device sinkpower on " + B), (Texts{"zuk" + B, "0bcreconnect"}));
    // Without the help line, "on" falls back to the CEC one-touch-play event.
    EXPECT_EQ(NewRecords(B), (Texts{"on;kxconfig --help | grep sinkpower-mode", "e e_cec_one_touch_play"}));
}

// A reboot drops the device's link: the client still gets its final reply and the device is found
// again; a factory reset also forgets the device's settings.
TEST_F(HandlerLab, RebootAndFactoryResetDropTheLink)
{
    const std::string A = "RQ387-00aabbcc0361";
    auto pA = StartDevice("61", A, "astparam", {"--version", "v1.0.0"});
    auto pServer = StartServer();
    WaitLoggedIn(*pServer, {A});
    // Counts the login lines for this device in the server output; each new session adds one.
    auto fnLogins = [&]
    {
        std::string strOut = pServer->Output();
        size_t n = 0;
        for (size_t pos = 0; (pos = strOut.find("<" + A + "> login OK", pos)) != std::string::npos; ++pos)
        {
            ++n;
        }
        return n;
    };
    const std::string kSoipInit = "if test -f /usr/local/bin/soipinit; then soipinit -u 226.2.0.0:10000; fi;";
    EXPECT_EQ(Ask("serial A " + A), (Texts{"zuk" + A, "0bcreconnect"}));
    EXPECT_EQ(NewRecords(A), (Texts{kSoipInit + "soip2 -f /dev/ttyS1 -b 115200-8n1 -r -s \"A\""}));
    EXPECT_EQ(Ask("config set device reboot " + A), (Texts{"zuk" + A, "0bcreconnect"}));
    // The reboot drops the session, and a second login shows that the device was found again.
    EXPECT_TRUE(WaitFor([&] { return fnLogins() == 2; }, Ms(10000))) << pServer->Output();
    // A new session: the soipinit step comes again, once.
    EXPECT_EQ(Ask("serial B " + A), (Texts{"zuk" + A, "0bcreconnect"}));
    EXPECT_EQ(Ask("serial C " + A), (Texts{"zuk" + A, "0bcreconnect"}));
    // The record shows the reboot, and only the first serial command of the new session carries
    // the soipinit step.
    EXPECT_EQ(NewRecords(A), (Texts{"reboot", kSoipInit + "soip2 -f /dev/ttyS1 -b 115200-8n1 -r -s \"B\"",
                                    "soip2 -f /dev/ttyS1 -b 115200-8n1 -r -s \"C\""}));
    EXPECT_EQ(Ask("vw " + A + " 3 3 1 1"), (Texts{"zuk" + A, "0bcreconnect"}));
    EXPECT_EQ(Ask("vw get"), (Texts{"*bcvideo wall information:\n", "0bc" + A + " 3 3 1 1\r\n\n"}));
    EXPECT_EQ(Ask("config set device restorefactory " + A), (Texts{"zuk" + A, "0bcreconnect"}));
    EXPECT_TRUE(WaitFor([&] { return fnLogins() == 3; }, Ms(10000))) << pServer->Output();
    // After the factory reset and a third login, the wall values read back as 0 0 0 0.
    EXPECT_EQ(Ask("vw get"), (Texts{"*bcvideo wall information:\n", "0bc" + A + " 0 0 0 0\r\n\n"}));
    EXPECT_EQ(Ask("config set device reboot RQ31-0000000000ff"), (Texts{"0bcno such device\n"}));
    Texts vecRecords = NewRecords(A);
    // The factory-reset script ran exactly once.
    EXPECT_EQ(std::count(vecRecords.begin(), vecRecords.end(), "reset_to_default.sh; reboot"), 1);
}

// The RQ74S sends its serial data out of its first port.
TEST_F(HandlerLab, SerialPortOfTheRq74s)
{
    const std::string A = "RQ74S-00aabbcc0365";
    auto pA = StartDevice("65", A, "kxparam");
    auto pServer = StartServer();
    WaitLoggedIn(*pServer, {A});
    // "-r off" leaves out -r, and the RQ74S uses /dev/ttyS0 instead of /dev/ttyS1.
    EXPECT_EQ(Ask("serial -r off 0a0d " + A), (Texts{"zuk" + A, "0bcreconnect"}));
    EXPECT_EQ(NewRecords(A), (Texts{"if test -f /usr/local/bin/soipinit; then soipinit -u 226.2.0.0:10000; "
                                    "fi;soip2 -f /dev/ttyS0 -b 115200-8n1 -s \"0a0d\""}));
}

// A prompt the device prints before the next queued script was written answers nothing: both scripts
// of "vw change" reach the device and are answered in turn.
TEST_F(HandlerLab, StrayPromptAnswersNoUnwrittenScript)
{
    // Canned output for the simulated device, holding a prompt line that the device prints at the
    // wall script of "vw change".
    WriteFile("/var/run/stray.txt", "== e e_vw_pos_layout\ndone\n@prompt\n");
    const std::string A = "RQ31-00aabbcc0371";
    auto pA = StartDevice("71", A, "kxparam", {"--canned", "/var/run/stray.txt"});
    auto pServer = StartServer();
    WaitLoggedIn(*pServer, {A});
    EXPECT_EQ(Ask("vw change " + A + " TQ74-0001"), (Texts{"zuk" + A, "zuk" + A, "0bcreconnect"}));
    Texts vecRecords = NewRecords(A);
    // Both scripts were written and answered; the second is the full source sequence.
    ASSERT_EQ(vecRecords.size(), 2u);
    EXPECT_EQ(vecRecords[1], kKxFull);
    // The server logs the stray prompt it ignored.
    EXPECT_TRUE(pServer->WaitOutput("printed a prompt with no script in flight; ignored", Ms(1000)));
}

// Refusals: each command gets exactly one final reply and no device runs anything.
TEST_F(HandlerLab, FailurePathsAnswerOnceAndQueueNothing)
{
    const std::string K = "RQ31-00aabbcc0381", T = "TQ74-00aabbcc0382";
    auto pK = StartDevice("81", K, "kxparam");
    auto pT = StartDevice("82", T, "astparam", {"--version", "v1.0.0"});
    auto pServer = StartServer();
    WaitLoggedIn(*pServer, {K, T});
    const std::string kBad = "0bcbad arguments.\n", kNone = "0bcno such device\n";
    const std::string kAbsent = "RQ31-0000000000ff";
    // Each case is a command and its single expected reply: "bad arguments" for text that cannot
    // be parsed or is not plain, and "no such device" when no known device is named or the named
    // one is absent.
    const std::pair<std::string, std::string> aCases[] = {
        {"serial -r maybe ABC " + K, kBad},
        {"serial -n offoffoffo ABC " + K, kBad},
        {"serial -b 9600&8n1 ABC " + K, kBad},
        {"serial -r on", kBad},
        {"serial", kBad},
        {"serial \"abc " + K, kNone},
        {"serial ABC " + kAbsent, kNone},
        {"infrared 0000 " + T, kBad},
        {"infrared \"0000 " + T, kBad},
        {"infrared \"0000\" " + kAbsent, kNone},
        {"cec 0102 " + K, kBad},
        {"cec \"0102\"", kNone},
        {"config set device cec notify", kBad},
        {"config set device cec notify on " + kAbsent, kNone},
        {"config set device cec power " + K, kBad},
        {"config set device cec x standby " + K, kBad},
        {"config set device cec standby " + kAbsent, kNone},
        {"vw pictureparam 1 2 3 4 5 " + kAbsent, kNone},
        {"vw pictureparam 1 2 3 " + K, kBad},
        {"vw pictureparam 1 -2 -3 4 5 " + K, kBad},
        {"vw stretch anything", "0bc\n"},
        {"command " + K, kBad},
        {"command " + kAbsent + " ls", kNone},
        {"command " + K.substr(0, 10) + " ls", kNone},
        {"command " + K + " echo " + std::string(4100, 'x'), kBad},
        {"vw " + K + " 1 1 0 x", kBad},
        {"vw " + K + " 1 1 0 1234567890", kBad},
        {"vw " + K + " 1 1 0 -1", kBad},
        {"vw", kBad},
        {"vw change " + K + " TQ74-", kBad},
        {"vw change " + K + " TQ74-00$(x)", kBad},
        {"vw change " + K, kNone},
        {"vw change " + kAbsent + " TQ74-0001", kNone},
        {"vw canvas 1 2 3 4 90 " + K + " TQ74-", kBad},
        {"vw canvas 1 2 3 x 90 " + K + " TQ74-0001", kBad},
        {"vw canvas 1 2 3 4 90 " + K, kNone},
        {"vw bezelgap 1 2 3 " + K, kBad},
        {"vw bezelgap 1 2 3 4 " + kAbsent, kNone},
        {"mv set " + K + " TQ74-", kBad},
        {"mv set " + K + " TQ74-0001 TQ74-0002&", kBad},
        {"mv set " + K + " TQ74-0001 NULL", kNone},
        {"mv set " + kAbsent + " TQ74-0001", kNone},
        {"multiview set " + K + " 2x2 $(x)", kBad},
        {"video_overlay set " + K + " 1 2&3", kBad},
        {"video_overlay set " + kAbsent + " 1 2 3", kNone},
        {"video_overlay clear " + kAbsent, kNone},
        {"config set device sinkpower maybe " + K, kBad},
        {"config set device sinkpower on " + kAbsent, kNone},
        {"config set device engineering maybe " + K, kBad},
        {"config set device engineering on " + kAbsent, kNone},
        {"config set device audio input type loud " + K, kNone},
        {"config set device audio volume up all:2 " + K, kNone},
        {"config set device audio volume louder hdmi " + K, kNone},
        {"config set device audio volume up", kNone},
        {"config set device ip " + K + " static 192.168.1.300 255.255.255.0 10.0.0.1", kNone},
        {"config set device ip " + K + " static 1..2.3.4 255.255.255.0 10.0.0.1", kNone},
        {"config set device ip " + K + " static 10.0.0.5 255.255.255.0", kNone},
        {"config set device ip " + K + " manual", kNone},
        {"config set device restorefactory " + kAbsent, kNone},
    };
    for (const auto& c : aCases)
    {
        // Exactly one reply after the acknowledgement, and it is the final one.
        EXPECT_EQ(Ask(c.first), (Texts{c.second})) << c.first;
        // A short quiet window catches a second final reply sent for the same command.
        EXPECT_TRUE(Quiet(Ms(150))) << c.first;
    }
    // No refused command ran any script on either device.
    EXPECT_EQ(NewRecords(K), Texts{});
    EXPECT_EQ(NewRecords(T), Texts{});
}

// Hostile pass-through data: every recorded script line runs under /bin/sh with stub tools that keep
// their data argument; the argument is the payload byte for byte and no marker command runs.
TEST_F(HandlerLab, HostileDataReachesTheToolUnchanged)
{
    const std::string K = "RQ31-00aabbcc0391", T = "TQ74-00aabbcc0392";
    auto pK = StartDevice("91", K, "kxparam");
    auto pT = StartDevice("92", T, "astparam", {"--version", "v1.0.0"});
    auto pServer = StartServer();
    WaitLoggedIn(*pServer, {K, T});

    const std::string strStubs = "/var/run/stubs";
    const std::string strOut = "/var/run/stub.out", strMarker = "/var/run/marker";
    ASSERT_EQ(RunToEnd({"/bin/mkdir", "-p", strStubs}, Ms(5000)), 0);
    // Each stub keeps its last argument (the data) in the output file.
    for (const char* pszTool : {"soip2", "irs", "cec_send", "cec"})
    {
        // Each stub writes its last argument to strOut; putting the stub directory first on PATH
        // makes a recorded script line call the stub instead of a real tool.
        WriteFile(strStubs + "/" + pszTool,
                  "#!/bin/sh\nfor a; do last=$a; done\nprintf '%s' \"$last\" > " + strOut + "\n", 0755);
    }
    // Expects exactly one new script for the device, runs it under /bin/sh with the stub PATH, and
    // returns the argument the stub kept.
    auto fnRunLast = [&](const std::string& i_strName) -> std::string
    {
        Texts vecNew = NewRecords(i_strName);
        if (vecNew.size() != 1)
        {
            ADD_FAILURE() << i_strName << " ran " << vecNew.size() << " scripts";
            return "";
        }
        WriteFile("/var/run/line.sh", vecNew[0] + "\n");
        // The old output is removed first, so a stub that never runs gives an empty result instead
        // of the previous payload.
        std::remove(strOut.c_str());
        std::string strShell;
        EXPECT_EQ(RunToEnd({"/bin/sh", "/var/run/line.sh"}, Ms(5000), &strShell,
                           {{"PATH", strStubs + ":/usr/bin:/bin"}}),
                  0)
            << vecNew[0] << strShell;
        return ReadFile(strOut);
    };
    // Spaces and commas stay out of the CEC payloads: the bytes are grouped in pairs.
    auto fnPairs = [](const std::string& i_str)
    {
        std::string strOut;
        for (size_t i = 0; i < i_str.size(); i += 2)
        {
            strOut += (i == 0 ? "" : " ") + i_str.substr(i, 2);
        }
        return strOut;
    };
    const std::string kMark = "touch " + strMarker;
    // Payloads for quoted serial data: command substitutions, a quote that closes early,
    // backslashes and variable expansions.
    const std::string aQuoted[] = {"$(" + kMark + ")",
                                   "`" + kMark + "`",
                                   "\"; " + kMark + "; \"",
                                   "\\\"$(" + kMark + ")\\\"",
                                   "a\\",
                                   "$HOME ${PATH} \\n \\\\ ' !x",
                                   "x\" y \"z"};
    // Payloads sent as a bare word, with no spaces, since a space would end the word.
    const std::string aWord[] = {"$(touch${IFS}" + strMarker + ")", "`touch${IFS}" + strMarker + "`",
                                 "a\\b$c", "'x'\\", "$((1+2))"};
    const std::string aInfrared[] = {
        "$(" + kMark + ")", "`" + kMark + "`", "\" && " + kMark + " && \"", "\\", "a\"b", "$HOME"};
    for (const std::string& strPayload : aQuoted)
    {
        EXPECT_EQ(Ask("serial \"" + strPayload + "\" " + K), (Texts{"zuk" + K, "0bcreconnect"}))
            << strPayload;
        // The stub must receive the payload byte for byte, with no expansion or quoting left over.
        EXPECT_EQ(fnRunLast(K), strPayload);
    }
    for (const std::string& strPayload : aWord)
    {
        EXPECT_EQ(Ask("serial " + strPayload + " " + T), (Texts{"zuk" + T, "0bcreconnect"})) << strPayload;
        EXPECT_EQ(fnRunLast(T), strPayload);
    }
    for (const std::string& strPayload : aInfrared)
    {
        EXPECT_EQ(Ask("infrared \"" + strPayload + "\" " + T), (Texts{"zuk" + T, "0bcreconnect"}))
            << strPayload;
        EXPECT_EQ(fnRunLast(T), strPayload);
    }
    for (const std::string& strPayload : aWord)
    {
        EXPECT_EQ(Ask("cec \"" + strPayload + "\" " + K), (Texts{"zuk" + K, "0bcreconnect"})) << strPayload;
        // CEC data arrives grouped in pairs, so the expectation is the payload after fnPairs.
        EXPECT_EQ(fnRunLast(K), fnPairs(strPayload));
    }
    // The marker file is absent, so none of the substitutions or injected commands ran.
    EXPECT_FALSE(FileExists(strMarker));

    // Bytes the device's terminal acts on are refused whole, before any device sees them.
    for (char c : {'\0', '\r', '\n', '\x03', '\x15', '\x1b', '\xff'})
    {
        const std::string strData = std::string("a") + c + "b";
        for (const std::string& strCommand :
             {"serial \"" + strData + "\" " + K, "serial " + strData + " " + K,
              "infrared \"" + strData + "\" " + T, "cec \"" + strData + "\" " + K,
              "command " + K + " echo " + strData})
        {
            // The byte is printed as a number because it may not be printable.
            EXPECT_EQ(Ask(strCommand), (Texts{"0bcbad arguments.\n"})) << int(c) << " " << strCommand;
        }
    }
    EXPECT_TRUE(Quiet());
    EXPECT_EQ(NewRecords(K), Texts{});
    EXPECT_EQ(NewRecords(T), Texts{});
}

// The soipinit step uses the configured feedback group only when it is an address and a port.
TEST_F(HandlerLab, SoipInitTakesOnlyAUsableFeedbackGroup)
{
    struct T_Case
    {
        const char* pszIp;
        const char* pszPort;
        const char* pszGroup;
    };
    // A usable address and port are taken as they are. An address with a ';' falls back to the
    // default group and keeps the port. Port 99999 is above 65535, so the default port 10000 is
    // used with the address.
    const T_Case aCases[] = {
        {"226.3.0.5", "20000", "226.3.0.5:20000"},
        {"1.1.1.1;reboot", "20000", "226.2.0.0:20000"},
        {"226.3.0.5", "99999", "226.3.0.5:10000"},
    };
    std::vector<std::unique_ptr<Process>> vecDevices;
    std::vector<std::string> vecNames;
    // Host numbers 21, 22 and 23 give names such as "RQ31-00aabbcc0321".
    int nHost = 21;
    for (size_t i = 0; i < sizeof(aCases) / sizeof(aCases[0]); ++i, ++nHost)
    {
        vecNames.push_back("RQ31-00aabbcc03" + std::to_string(nHost));
        vecDevices.push_back(StartDevice(std::to_string(nHost), vecNames.back(), "kxparam"));
    }
    auto pServer = StartServer();
    WaitLoggedIn(*pServer, vecNames);
    for (size_t i = 0; i < vecNames.size(); ++i)
    {
        const T_Case& c = aCases[i];
        // The configuration is rewritten before each case. Each case uses its own device, so its
        // first serial command in the session carries the soipinit step that reads this file.
        WriteFile("/usr/local/etc/kxcmdserver.xml",
                  std::string("<CONFIGURATION><IPADDR><PARAM NAME=\"ip\" TYPE=\"string\">") + c.pszIp +
                      "</PARAM><PARAM NAME=\"port\" TYPE=\"string\">" + c.pszPort +
                      "</PARAM></IPADDR></CONFIGURATION>",
                  0600);
        EXPECT_EQ(Ask("serial A " + vecNames[i]), (Texts{"zuk" + vecNames[i], "0bcreconnect"}));
        EXPECT_EQ(NewRecords(vecNames[i]),
                  (Texts{std::string("if test -f /usr/local/bin/soipinit; then soipinit -u ") + c.pszGroup +
                         "; fi;soip2 -f /dev/ttyS1 -b 115200-8n1 -r -s \"A\""}))
            << c.pszIp << " " << c.pszPort;
    }
}
