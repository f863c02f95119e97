// kxcmdserver in the lab: the scripts that switching, source and settings commands make each kind of
// receiver run (checked against what the simulated devices recorded), and the replies they earn.
#include "kxcmdlab.h"

using namespace kxtest;
using namespace kxcmdlab;

namespace
{
typedef std::vector<std::string> Texts;

// One receiver style: how the device is started and the scripts it must run.
struct T_Receiver
{
    // Host part handed to StartDevice; each receiver has its own, so all four can run at once
    // without sharing a device address.
    const char* pszHost;
    const char* pszName;
    // Script style the simulated device uses, "kxparam" or "astparam"; together with the firmware
    // version it decides which scripts the server sends.
    const char* pszStyle;
    const char* pszVersion; // "" for none
    Texts vecMatrixScripts; // matrix set, video, audio, usb, infrared, serial set of TQ74-0001
    // Script the device runs for "matrix set NULL", which clears the source selection.
    std::string strNullScript;
    std::string strSettingsScript; // enc_rc_mode=vbr audio.lineout1.mute=true mic_volume=100
};

// Guarded forms run the selection option only when the device's help output lists it, because the
// && makes the kxconfig call depend on grep finding the option.
const char kGuardedV[] = "kxconfig --help | grep vsource-select && kxconfig --vsource-select 0001 ";
const char kGuardedA[] = "kxconfig --help | grep asource-select && kxconfig --asource-select 0001 ";
const char kGuardedU[] = "kxconfig --help | grep usource-select && kxconfig --usource-select 0001 ";
const char kGuardedS[] = "kxconfig --help | grep ssource-select && kxconfig --ssource-select 0001 ";
// Full kxparam sequence for a TQ74 transmitter numbered 0001: the number goes into each of the
// four source selects and the family name goes into tx_type.
const char kKxFull[] =
    "kxparam s source_select 0001; kxparam s source_select_audio 0001; kxparam s "
    "ssource_select 0001; kxparam s usource_select 0001; kxparam s tx_type \"TQ74\";kxparam s "
    "reset_ch_on_boot n; kxparam s multicast_on y; kxparam s vw_overlay n";
// The same sequence with NULL in every slot, run for "matrix set NULL" on a kxparam receiver.
const char kKxNull[] =
    "kxparam s source_select NULL; kxparam s source_select_audio NULL; kxparam s "
    "ssource_select NULL; kxparam s usource_select NULL; kxparam s tx_type \"NULL\";kxparam s "
    "reset_ch_on_boot n; kxparam s multicast_on y; kxparam s vw_overlay n";
// Script for enc_rc_mode=vbr, audio.lineout1.mute=true and mic_volume=100; astparam receivers run
// it with "astparam save" appended.
const char kSettings[] =
    "kxconfig -N n -e vbr; kxconfig -N n --line-out=1 -m y; kxconfig -N n --mic=0 -L 12; "
    "kxconfig -N video;kxconfig -N audio;";

// One receiver per script style and firmware. For the kxparam receiver, both "matrix set" and
// "matrix infrared set" run the full sequence. The astparam v1.0.0 receiver records an empty line
// for infrared and serial. The NV38 receiver appends a reconnect event to every plain source
// select.
const T_Receiver kReceivers[] = {
    {"101",
     "RQ31-00aabbcc0101",
     "kxparam",
     "",
     {kKxFull, kGuardedV, kGuardedA, kGuardedU, kKxFull, kGuardedS},
     kKxNull,
     kSettings},
    {"102",
     "RQ387-00aabbcc0102",
     "astparam",
     "v1.0.0",
     {"kxconfig --source-select 0001 ", "kxconfig --vsource-select 0001 ", "kxconfig --asource-select 0001 ",
      "kxconfig --usource-select 0001 ", "", ""},
     "kxconfig --source-select NULL ",
     std::string(kSettings) + "astparam save"},
    {"103",
     "RQ387S-00aabbcc0103",
     "astparam",
     "v0.8.2",
     {"kxconfig --source-select 0001 ", kGuardedV, kGuardedA, kGuardedU, "kxconfig --source-select 0001 ",
      "kxconfig --source-select 0001 "},
     "kxconfig --source-select NULL ",
     std::string(kSettings) + "astparam save"},
    {"104",
     "NV38-00aabbcc0104",
     "astparam",
     "",
     {"kxconfig --source-select 0001 ; e e_reconnect", kGuardedV, kGuardedA, kGuardedU,
      "kxconfig --source-select 0001 ; e e_reconnect", "kxconfig --source-select 0001 ; e e_reconnect"},
     "kxconfig --source-select NULL ; e e_reconnect",
     std::string(kSettings) + "astparam save"},
};

// Lets gtest print a receiver by its name in failure messages instead of dumping the raw struct
// bytes.
void PrintTo(const T_Receiver& i_rx, std::ostream* o_pOut)
{
    *o_pOut << i_rx.pszName;
}

class ReceiverScripts : public KxcmdLab, public testing::WithParamInterface<T_Receiver>
{
};

// Test name suffix is the name up to its first '-'. For example, "RQ387S-00aabbcc0103" gives
// "RQ387S". This keeps the four suffixes distinct and valid as identifiers.
std::string ReceiverName(const testing::TestParamInfo<T_Receiver>& i_info)
{
    std::string strName = i_info.param.pszName;
    return strName.substr(0, strName.find('-'));
}
} // namespace

// Every kind of "matrix set", "source set/get" and "config set device info" on one receiver: the device
// runs exactly its style's script for each, and each command ends with the device's answer.
TEST_P(ReceiverScripts, GoldenScriptsPerStyleAndFirmware)
{
    const T_Receiver& rx = GetParam();
    std::vector<std::string> vecExtra;
    // An empty version string means the device is started without a --version option.
    if (*rx.pszVersion != '\0')
    {
        vecExtra = {"--version", rx.pszVersion};
    }
    auto pRx = StartDevice(rx.pszHost, rx.pszName, rx.pszStyle, vecExtra);
    auto pServer = StartServer();
    // Commands are sent only after the server reports the receiver logged in, so each one finds a
    // session for it.
    WaitLoggedIn(*pServer, {rx.pszName});
    const std::string strRx = rx.pszName;
    // Every command that switches or configures a receiver answers, after its acknowledgement,
    // with "zuk" plus the receiver name and then the final "0bcreconnect".
    const Texts vecSwitched = {"zuk" + strRx, "0bcreconnect"};
    const char* const apszCommands[] = {"matrix set ",     "matrix video set ",    "matrix audio set ",
                                        "matrix usb set ", "matrix infrared set ", "matrix serial set "};
    // A fresh server acknowledges its first command with 1 and counts up by one per command. The
    // six commands in this loop take 1 to 6, which is why the commands after it expect Seq(7) to
    // Seq(10).
    unsigned uSeq = 1;
    for (const char* pszCommand : apszCommands)
    {
        // For example, "matrix audio set TQ74-0001 RQ31-00aabbcc0101".
        Texts vecReplies = Exchange(std::string(pszCommand) + "TQ74-0001 " + strRx);
        ASSERT_FALSE(vecReplies.empty()) << pszCommand;
        EXPECT_EQ(vecReplies.front(), Seq(uSeq++)) << pszCommand;
        EXPECT_EQ(Texts(vecReplies.begin() + 1, vecReplies.end()), vecSwitched) << pszCommand;
    }
    EXPECT_EQ(Exchange("matrix set NULL " + strRx), (Texts{Seq(7), "zuk" + strRx, "0bcreconnect"}));
    EXPECT_EQ(Exchange("source set " + strRx + " 2"), (Texts{Seq(8), "zuk" + strRx, "0bcreconnect"}));
    // Reads back the source number 2 set by the command just before.
    EXPECT_EQ(Exchange("source get " + strRx), (Texts{Seq(9), "0bcsource info: " + strRx + " 2\r\n"}));
    EXPECT_EQ(Exchange("config set device info " + strRx +
                       " enc_rc_mode=vbr audio.lineout1.mute=true mic_volume=100"),
              (Texts{Seq(10), "zuk" + strRx, "0bcreconnect"}));

    // The record file holds one line per script, in command order: the six matrix scripts, the
    // NULL script, the source set, the source get and the settings script.
    Texts vecExpected = rx.vecMatrixScripts;
    vecExpected.push_back(rx.strNullScript);
    vecExpected.push_back("kxset vi 2");
    vecExpected.push_back("rm -rf sourceget; kxget vi;  ");
    vecExpected.push_back(rx.strSettingsScript);
    // The whole file is compared, so any extra or missing script fails the test, not only a wrong
    // one.
    EXPECT_EQ(Lines(ReadFile(RecordPath(strRx))), vecExpected);
}

INSTANTIATE_TEST_SUITE_P(Styles, ReceiverScripts, testing::ValuesIn(kReceivers), ReceiverName);

TEST_F(KxcmdLab, MatrixSetGroupsAndUnknownReceivers)
{
    auto pRx1 = StartDevice("111", "RQ387-00aabbcc0111", "astparam", {"--version", "v1.0.0"});
    auto pRx2 = StartDevice("112", "NV47-00aabbcc0112", "kxparam");
    auto pServer = StartServer();
    WaitLoggedIn(*pServer, {"RQ387-00aabbcc0111", "NV47-00aabbcc0112"});

    // Two groups, each to its receiver; an unknown receiver is skipped without a word.
    Texts vecReplies = Exchange("matrix set TQ74-0001 RQ387-00aabbcc0111 RQ31-0000000000ff,TQ31-0002 "
                                "NV47-00aabbcc0112");
    // One acknowledgement, one "zuk" line for each of the two known receivers, and the final
    // reply; the unknown RQ31 in the first group adds no line.
    ASSERT_EQ(vecReplies.size(), 4u);
    // Compared as a set because the two receivers may answer in either order.
    EXPECT_EQ(std::set<std::string>(vecReplies.begin() + 1, vecReplies.end() - 1),
              (std::set<std::string>{"zukRQ387-00aabbcc0111", "zukNV47-00aabbcc0112"}));
    EXPECT_EQ(vecReplies.back(), "0bcreconnect");
    // The astparam v1.0.0 receiver runs the plain source select, while the kxparam NV47 receiver
    // gets the full sequence with its group's 0002 and TQ31.
    EXPECT_EQ(Lines(ReadFile(RecordPath("RQ387-00aabbcc0111"))), (Texts{"kxconfig --source-select 0001 "}));
    EXPECT_EQ(
        Lines(ReadFile(RecordPath("NV47-00aabbcc0112"))),
        (Texts{"kxparam s source_select 0002; kxparam s source_select_audio 0002; kxparam s ssource_select "
               "0002; kxparam s usource_select 0002; kxparam s tx_type \"TQ31\";kxparam s reset_ch_on_boot "
               "n; kxparam s multicast_on y; kxparam s vw_overlay n"}));

    // No known receiver at all: the channel answers for the command.
    EXPECT_EQ(Exchange("matrix video set TQ74-0001 RQ31-0000000000ff,TQ31-0002 RQ31-0000000000fe"),
              (Texts{Seq(2), "0bcno such device\n"}));
    // A transmitter word that is not a plain value reaches no device, even beside a good group.
    for (const char* pszCommand :
         {"matrix set TQ31-0002 NV47-00aabbcc0112,TQ74-00$(reboot) RQ387-00aabbcc0111",
          "matrix set TQ74- RQ387-00aabbcc0111",
          "matrix audio set TQ74-0123456789012345678901234567890123 "
          "RQ387-00aabbcc0111"})
    {
        // Each refused command gets its acknowledgement plus "bad arguments" and nothing else.
        // Together with the two previous commands, this loop uses Seq(3) to Seq(5), so the next
        // command is Seq(6).
        Texts vec = Exchange(pszCommand);
        ASSERT_EQ(vec.size(), 2u) << pszCommand;
        EXPECT_EQ(vec[1], "0bcbad arguments.\n") << pszCommand;
    }
    // "2&3" is not a plain value, so the command is refused before any device sees it.
    EXPECT_EQ(Exchange("source set NV47-00aabbcc0112 2&3"), (Texts{Seq(6), "0bcbad arguments.\n"}));
    // A missing source number is answered with "input error" rather than "bad arguments".
    EXPECT_EQ(Exchange("source set NV47-00aabbcc0112"), (Texts{Seq(7), "0bcinput error\n"}));
    EXPECT_EQ(Exchange("source set RQ31-0000000000ff 2"), (Texts{Seq(8), "0bcno such device\n"}));
    // An extra word after the name is answered in the source-info form with "no such device".
    EXPECT_EQ(Exchange("source get NV47-00aabbcc0112 x"),
              (Texts{Seq(9), "0bcsource info: no such device\n"}));
    // Each record still holds only the single line from the first "matrix set", so none of the
    // refused or unknown commands reached a device.
    EXPECT_EQ(Lines(ReadFile(RecordPath("NV47-00aabbcc0112"))).size(), 1u);
    EXPECT_EQ(Lines(ReadFile(RecordPath("RQ387-00aabbcc0111"))).size(), 1u);
}

// A mixed list gets each device's own family line; values that are not plain stop the command.
TEST_F(KxcmdLab, DeviceSettingsPerFamily)
{
    auto pTx = StartDevice("121", "TQ74-00aabbcc0121", "astparam", {"--version", "v1.0.0"});
    auto pRx = StartDevice("122", "RQ31-00aabbcc0122", "kxparam");
    auto pServer = StartServer();
    WaitLoggedIn(*pServer, {"TQ74-00aabbcc0121", "RQ31-00aabbcc0122"});

    // One transmitter, one receiver and one absent name, followed by settings: "gateway=" has an
    // empty value, and "foo=bar&baz" appears in neither device's script below.
    Texts vecReplies =
        Exchange("config set device info TQ74-00aabbcc0121 RQ31-00aabbcc0122 RQ31-0000000000ff "
                 "enc_fps=30 km_over_ip_enable=true output_force_resolution=2160p30 gateway= "
                 "foo=bar&baz");
    // One acknowledgement, one "zuk" line for each known device and the final reply; the absent
    // name adds none.
    ASSERT_EQ(vecReplies.size(), 4u);
    EXPECT_EQ(vecReplies.back(), "0bcreconnect");
    // The transmitter's line has one step per setting in its family's tool. Here
    // km_over_ip_enable=true becomes "no_kmoip n", and the empty gateway leaves "gatewayip" with
    // no value. The line ends with "astparam save".
    EXPECT_EQ(Lines(ReadFile(RecordPath("TQ74-00aabbcc0121"))),
              (Texts{"astparam s v_frame_rate 30; kxparam s no_kmoip n; astparam s v_output_timing_convert "
                     "8000005F; kxparam s gatewayip ; astparam save"}));
    // The RQ31 line has no keyboard step and ends with the video notice instead of a save.
    EXPECT_EQ(
        Lines(ReadFile(RecordPath("RQ31-00aabbcc0122"))),
        (Texts{"kxconfig -N n -f 30; astparam s v_output_timing_convert 8000005F; kxparam s gatewayip ; "
               "kxconfig -N video;"}));

    // "c/b" is not a plain value, so the whole command is refused.
    EXPECT_EQ(Exchange("config set device info RQ31-00aabbcc0122 enc_rc_mode=c/b"),
              (Texts{Seq(2), "0bcbad arguments.\n"}));
    // A word where the volume number belongs is refused like a value that is not plain.
    EXPECT_EQ(Exchange("config set device info RQ31-00aabbcc0122 mic_volume=loud"),
              (Texts{Seq(3), "0bcbad arguments.\n"}));
    // A second device name and no settings gets the bare final "0bc" with nothing sent.
    EXPECT_EQ(Exchange("config set device info RQ31-00aabbcc0122 RQ74S-00aabbcc0199"),
              (Texts{Seq(4), "0bc"}));
    // A list that names only an absent device is answered with "no such device".
    EXPECT_EQ(Exchange("config set device info RQ31-0000000000ff hdcp=true"),
              (Texts{Seq(5), "0bcno such device\n"}));
    // Only the keyboard setting, which the RQ31 does not take: nothing is sent to it.
    EXPECT_EQ(Exchange("config set device info RQ31-00aabbcc0122 km_over_ip_enable=true"),
              (Texts{Seq(6), "0bc"}));
    // The RQ31 record still holds only the line from the first settings command.
    EXPECT_EQ(Lines(ReadFile(RecordPath("RQ31-00aabbcc0122"))).size(), 1u);
}
