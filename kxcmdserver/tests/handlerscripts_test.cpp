// Script builders of the wall, multiview, pass-through and maintenance commands: the forms per style,
// the reply-parser row each script gets, and the quoting of outside data.
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
// Word lists that the parsers fill with device names, and that BuildIpScript takes as a whole
// group.
typedef std::vector<std::string> Words;
} // namespace

// ClassifyScript maps a finished script to the E_ReplyTag under which the device's answer is read.
// Script forms with no row of their own are expected to fall to REPLY_UNKNOWN.
TEST(HandlerScripts, EachScriptGetsItsParserRow)
{
    struct T_Case
    {
        std::string strScript;
        E_ReplyTag eTag;
    };
    T_SerialArgs serial;
    // The serial data contains text that looks like a shell step naming another command. The
    // serial case below still expects REPLY_UNKNOWN, so text carried inside a built script must
    // not move it to another row.
    serial.strData = "rm -rf matrixget";
    // The row follows the script actually built for the model, not the builder that was called.
    // BuildMvGetScript gives REPLY_MVGET for "NV52-1" but REPLY_UNKNOWN for "NV31-1".
    // BuildCommandScript stays REPLY_COMMAND even when its words name "vwget".
    const T_Case aCases[] = {
        {BuildVwGetScript("RQ387-1"), REPLY_VWGET},
        {BuildVwGetScript("RQ31-1"), REPLY_VWGET},
        {BuildMvGetScript("NV52-1"), REPLY_MVGET},
        {BuildMvGetScript("NV31-1"), REPLY_UNKNOWN},
        {"video_overlay 1 2 3\n", REPLY_VIDEO_OVERLAY},
        {"multiview set 2x2 a b\n", REPLY_MULTIVIEW},
        {"off;kxconfig --help | grep sinkpower-mode\n", REPLY_SINKPOWER},
        {BuildCommandScript({"ls", "-l"}), REPLY_COMMAND},
        {BuildCommandScript({"rm", "-rf", "vwget"}), REPLY_COMMAND},
        {BuildVwScript("RQ31-1", false, "2", "2", "0", "1"), REPLY_UNKNOWN},
        {BuildVwScript("RQ387-1", true, "2", "2", "0", "1"), REPLY_UNKNOWN},
        {BuildVwScript("RQ387-1", false, "2", "2", "0", "1"), REPLY_UNKNOWN},
        {BuildVwCanvasScript("RQ31-1", {"1", "2", "3", "4"}, "90", "TQ74-1"), REPLY_UNKNOWN},
        {BuildVwBezelgapScript("RQ31-1", {"1", "2", "3", "4"}), REPLY_UNKNOWN},
        {BuildVwPictureScript("RQ31-1", {"-5", "5", "1", "1", "0"}), REPLY_UNKNOWN},
        {BuildSerialScript(serial, "RQ31-1", "226.2.0.0:10000"), REPLY_UNKNOWN},
        {BuildInfraredScript("TQ74-1", "rm -rf command"), REPLY_UNKNOWN},
        {BuildCecScript("RQ31-1", "01 02"), REPLY_UNKNOWN},
        {BuildIpScript("RQ31-1", {"RQ31-1", "dhcp"}), REPLY_UNKNOWN},
        {BuildAudioInputScript("hdmi"), REPLY_UNKNOWN},
        {BuildAudioVolumeScript("up", "all"), REPLY_UNKNOWN},
        {"reboot\n", REPLY_UNKNOWN},
        {"reset_to_default.sh; reboot\n", REPLY_UNKNOWN},
        {"kxconfig --cec-ontify y\n", REPLY_UNKNOWN},
        {"e e_cec_system_standby\n", REPLY_UNKNOWN},
        {"engineering_mode_open\n", REPLY_UNKNOWN},
        {"kxset vi\n", REPLY_UNKNOWN},
    };
    for (const T_Case& c : aCases)
    {
        // The script is printed on failure so that a mismatch shows which text was misread.
        EXPECT_EQ(ClassifyScript(c.strScript), c.eTag) << c.strScript;
    }
}

TEST(HandlerScripts, WallForms)
{
    // RQ31-1 gets only e commands. The four values go, in argument order, into layout 2_3 and
    // enable 2_3_1_0, then comes a zeroed moninfo, and refresh_pos_idx takes row 1 and column 0.
    EXPECT_EQ(
        BuildVwScript("RQ31-1", false, "2", "3", "1", "0"),
        "e e_vw_pos_layout_2_3; e e_vw_enable_2_3_1_0; e e_vw_moninfo_0_0_0_0; e e_vw_refresh_pos_idx_1_0\n");
    // With the flag set on RQ387-1, each value plus a trailing 1 is written under both an astparam
    // and an lmparam name. Each step ends in ';' with no space, unlike the other forms.
    EXPECT_EQ(BuildVwScript("RQ387-1", true, "2", "3", "1", "0"),
              "astparam s vw_max_row 2;astparam s vw_max_column 3;astparam s vw_row 1;astparam s vw_column "
              "0;astparam s vw_ver 1;lmparam s VW_VAR_MAX_ROW 2;lmparam s VW_VAR_MAX_COLUMN 3;lmparam s "
              "VW_VAR_ROW 1;lmparam s VW_VAR_COLUMN 0;lmparam s VW_VAR_VER 1;\n");
    // NV38-1 gets the RQ31 e-command sequence, preceded by enabling en_video_wall and saving
    // through astparam.
    EXPECT_EQ(BuildVwScript("NV38-1", false, "2", "3", "1", "0"),
              "astparam s en_video_wall y; astparam save; e e_vw_pos_layout_2_3; e e_vw_enable_2_3_1_0; e "
              "e_vw_moninfo_0_0_0_0; e e_vw_refresh_pos_idx_1_0\n");
    // On RQ31-1 the whole transmitter word goes to source-select after '='. The four values are
    // joined by ':' into xy_param, the angle is used as written, and e_reconnect ends the script.
    EXPECT_EQ(
        BuildVwCanvasScript("RQ31-1", {"1", "2", "3", "4"}, "90", "TQ74-0001"),
        "kxconfig --source-select=TQ74-0001; kxparam s xy_param 1:2:3:4; e e_vw_rotate_90; e e_reconnect\n");
    // On RQ387-1 only the part after the dash is passed, after a space instead of '='. e_vw_enable
    // gains a trailing _2, and the angle becomes its RotationCode, so 90 gives 5.
    EXPECT_EQ(
        BuildVwCanvasScript("RQ387-1", {"1", "2", "3", "4"}, "90", "TQ74-0001"),
        "kxconfig --source-select 0001; e e_vw_moninfo_0_0_0_0; e e_vw_enable_1_2_3_4_2; e e_vw_rotate_5; "
        "kxparam save\n");
    // A transmitter of "null" is written as "NULL". An angle missing from the table, here 45,
    // gives code 0 rather than a failure.
    EXPECT_EQ(
        BuildVwCanvasScript("RQ387-1", {"1", "2", "3", "4"}, "45", "null"),
        "kxconfig --source-select NULL; e e_vw_moninfo_0_0_0_0; e e_vw_enable_1_2_3_4_2; e e_vw_rotate_0; "
        "kxparam save\n");
    // Only the first 31 characters are compared; they show that "null" also becomes "NULL" in the
    // RQ31 form.
    EXPECT_EQ(BuildVwCanvasScript("RQ31-1", {"1", "2", "3", "4"}, "0", "null").substr(0, 31),
              "kxconfig --source-select=NULL; ");
    // 90, 180 and 270 map to 5, 3 and 6. The two other angles tested, 45 and 0, both map to 0.
    const std::pair<const char*, int> aRotations[] = {{"90", 5}, {"180", 3}, {"270", 6}, {"45", 0}, {"0", 0}};
    for (const auto& r : aRotations)
    {
        EXPECT_EQ(RotationCode(r.first), r.second) << r.first;
    }
    // Bezel values 1 2 3 4 come out as moninfo_3_1_4_2: the third and first values, then the
    // fourth and second. The RQ31 form enables and saves the wall through kxparam first.
    EXPECT_EQ(BuildVwBezelgapScript("RQ31-1", {"1", "2", "3", "4"}),
              "kxparam s en_video_wall y; kxparam save; e e_vw_moninfo_3_1_4_2\n");
    // TQ74-1 keeps the same moninfo order but enables and saves through astparam.
    EXPECT_EQ(BuildVwBezelgapScript("TQ74-1", {"1", "2", "3", "4"}),
              "astparam s en_video_wall y; astparam save; e e_vw_moninfo_3_1_4_2\n");
    // The five values are horizontal shift, vertical shift, horizontal scale, vertical scale and
    // delay. A negative shift turns into a direction letter plus its magnitude: -5 gives
    // h_shift_l_5 and -7 gives v_shift_d_7.
    EXPECT_EQ(
        BuildVwPictureScript("RQ31-1", {"-5", "-7", "10", "11", "3"}),
        "kxparam s en_video_wall y; kxparam save; e e_vw_h_shift_l_5; e e_vw_v_shift_d_7; e e_vw_h_scale_10; "
        "e e_vw_v_scale_11; e e_vw_delay_kick_3\n");
    // Positive shifts take the other directions, so 5 gives h_shift_r_5 and 7 gives v_shift_u_7.
    // NV31-1 enables and saves through astparam.
    EXPECT_EQ(BuildVwPictureScript("NV31-1", {"5", "7", "10", "11", "3"}),
              "astparam s en_video_wall y; astparam save; e e_vw_h_shift_r_5; e e_vw_v_shift_u_7; e "
              "e_vw_h_scale_10; e e_vw_v_scale_11; e e_vw_delay_kick_3\n");
}

TEST(HandlerScripts, MultiviewLists)
{
    std::string strScript;
    // For NV52-1 the ids after each transmitter's dash go inside double quotes, each followed by
    // ';'. Their model part, TQ74, goes to tx_type.
    ASSERT_TRUE(BuildMvSetScript("NV52-1", {"TQ74-0001", "TQ74-0002"}, &strScript));
    EXPECT_EQ(strScript, "kxparam s source_select \"0001;0002;\"; kxparam s tx_type \"TQ74\"; kxparam s "
                         "reset_ch_on_boot n; kxparam s multicast_on y; kxparam save\n");
    // An empty list writes "null" for both source_select and tx_type, not empty strings.
    ASSERT_TRUE(BuildMvSetScript("NV52-1", {}, &strScript));
    EXPECT_EQ(strScript, "kxparam s source_select \"null\"; kxparam s tx_type \"null\"; kxparam s "
                         "reset_ch_on_boot n; kxparam s multicast_on y; kxparam save\n");
    // A list holding only "NULL" is handled like the empty list.
    ASSERT_TRUE(BuildMvSetScript("NV52-1", {"NULL"}, &strScript));
    EXPECT_NE(strScript.find("source_select \"null\""), std::string::npos);
    // Mixing "NULL" with a real transmitter makes the builder return false; the script it leaves
    // behind is not checked.
    EXPECT_FALSE(BuildMvSetScript("NV52-1", {"TQ74-0001", "NULL"}, &strScript));
    // A model with no multiview form still returns true, but its script is only a line feed.
    ASSERT_TRUE(BuildMvSetScript("NV31-1", {"TQ74-0001"}, &strScript));
    EXPECT_EQ(strScript, "\n");
}

TEST(HandlerScripts, QuotingKeepsEveryByte)
{
    EXPECT_EQ(ShellDoubleQuote("abc"), "\"abc\"");
    // Only '"', '`', '$' and '\' get a backslash. The single quote and ';' pass unchanged, since
    // inside double quotes the shell already takes them literally.
    EXPECT_EQ(ShellDoubleQuote("a\"b`c$d\\e'f;g"), "\"a\\\"b\\`c\\$d\\\\e'f;g\"");
    // Empty input still yields a quoted pair, so the argument keeps its place on the command line.
    EXPECT_EQ(ShellDoubleQuote(""), "\"\"");
    // Each of these must be reported, including NUL, 0x7f and 0xff.
    const std::string aControl[] = {"\x01", "a\rb", "a\nb", std::string(1, '\0'), "\x7f", "\xff", "\x1b",
                                    "\t",   "\x03", "\x15"};
    for (const std::string& str : aControl)
    {
        // The last byte is printed as a number, since most of these bytes are invisible in a
        // message.
        EXPECT_TRUE(HasControlBytes(str)) << int(str.back());
    }
    // Quotes, '$' and parentheses are not control bytes here. 0x80 and 0xfe also pass, so 0xff is
    // the only high byte rejected in these cases.
    EXPECT_FALSE(HasControlBytes("plain text \"with\" $(quotes) \x80\xfe"));
}

TEST(HandlerScripts, AddressesAndPorts)
{
    for (const char* psz : {"192.168.1.1", "0.0.0.0", "255.255.255.255", "226.3.0.5", "254.0.99.1"})
    {
        EXPECT_TRUE(IsDottedQuad(psz)) << psz;
    }
    // Each field is bounded at 255, the first value past it included.
    for (const char* psz :
         {"192.168.1.256", "256.0.0.1", "10.256.0.1", "192.168.1.300", "1..2.3.4", "1.2.3.4.", ".1.2.3",
          "1.2.3", "1.2.3.4.5", "1.1.1.1;reboot", "a.b.c.d", "1.2.3.0004", ""})
    {
        // Also rejected are empty fields, stray dots, three or five fields, trailing shell text,
        // letters, a four-digit field even of value 4, and the empty string.
        EXPECT_FALSE(IsDottedQuad(psz)) << psz;
    }
    // 0 and 65535 are the accepted ends of the port range.
    EXPECT_TRUE(IsPortNumber("0"));
    EXPECT_TRUE(IsPortNumber("65535"));
    // "000070000" fails because its value is above 65535, so leading zeros do not hide it. Signs
    // and exponent forms fail as well.
    for (const char* psz : {"65536", "99999", "", "-1", "1e3", "000070000"})
    {
        EXPECT_FALSE(IsPortNumber(psz)) << psz;
    }
}

TEST(HandlerScripts, SerialOptionsAndData)
{
    struct T_Case
    {
        const char* pszText;
        E_ArgsResult eResult;
        const char* pszData;
        Words vecNames;
        const char* pszScript; // for RQ31-1 without the soipinit step
    };
    // With no options, -r is on while -H and -n are off. "-n onx" still turns -n on, and "-nx off"
    // is accepted. Quoted data runs from the first quote to the last quote before the names,
    // keeping spaces and inner quotes. An unclosed quote gives ARGS_NO_SUCH_DEVICE, while bad
    // option values, missing data, empty text or a CR inside the quotes give ARGS_BAD.
    const T_Case aCases[] = {
        {"ABC RQ31-1", ARGS_OK, "ABC", {"RQ31-1"}, "soip2 -f /dev/ttyS1 -b 115200-8n1 -r -s \"ABC\"\n"},
        {"-r off ABC RQ31-1", ARGS_OK, "ABC", {"RQ31-1"}, "soip2 -f /dev/ttyS1 -b 115200-8n1 -s \"ABC\"\n"},
        {"-h on ABC RQ31-1",
         ARGS_OK,
         "ABC",
         {"RQ31-1"},
         "soip2 -f /dev/ttyS1 -b 115200-8n1 -H -r -s \"ABC\"\n"},
        {"-n onx ABC", ARGS_OK, "ABC", {}, "soip2 -f /dev/ttyS1 -b 115200-8n1 -n -r -s \"ABC\"\n"},
        {"-nx off ABC", ARGS_OK, "ABC", {}, "soip2 -f /dev/ttyS1 -b 115200-8n1 -r -s \"ABC\"\n"},
        {"-b 9600-8n1 -h on -n on -r off X",
         ARGS_OK,
         "X",
         {},
         "soip2 -f /dev/ttyS1 -b 9600-8n1 -H -n -s \"X\"\n"},
        {"\"a b  c\" RQ31-1 RQ31-2", ARGS_OK, "a b  c", {"RQ31-1", "RQ31-2"}, nullptr},
        {"\"a\"b\" \"c\" RQ31-1",
         ARGS_OK,
         "a\"b\" \"c",
         {"RQ31-1"},
         "soip2 -f /dev/ttyS1 -b 115200-8n1 -r -s "
         "\"a\\\"b\\\" \\\"c\"\n"},
        {"$(x)`y` RQ31-1",
         ARGS_OK,
         "$(x)`y`",
         {"RQ31-1"},
         "soip2 -f /dev/ttyS1 -b 115200-8n1 -r -s "
         "\"\\$(x)\\`y\\`\"\n"},
        {"\"abc RQ31-1", ARGS_NO_SUCH_DEVICE, "", {}, nullptr},
        {"-r maybe ABC RQ31-1", ARGS_BAD, "", {}, nullptr},
        {"-h", ARGS_BAD, "", {}, nullptr},
        {"-n offoffoffo ABC", ARGS_BAD, "", {}, nullptr},
        {"-n no ABC", ARGS_BAD, "", {}, nullptr},
        {"-b 9600;reboot ABC", ARGS_BAD, "", {}, nullptr},
        {"-r on", ARGS_BAD, "", {}, nullptr},
        {"", ARGS_BAD, "", {}, nullptr},
        {"\"a\rb\" RQ31-1", ARGS_BAD, "", {}, nullptr},
    };
    for (const T_Case& c : aCases)
    {
        T_SerialArgs args;
        // ASSERT stops at the first wrong result, since the later checks read args.
        ASSERT_EQ(ParseSerialArgs(c.pszText, &args), c.eResult) << c.pszText;
        // For failed parses only the result is compared; the fields are left unchecked.
        if (c.eResult != ARGS_OK)
        {
            continue;
        }
        EXPECT_EQ(args.strData, c.pszData) << c.pszText;
        EXPECT_EQ(args.vecNames, c.vecNames) << c.pszText;
        // The two-name case has no expected script; only its parsed data and names are compared.
        if (c.pszScript != nullptr)
        {
            // With an empty address no soipinit step is added, and RQ31-1 uses /dev/ttyS1.
            EXPECT_EQ(BuildSerialScript(args, "RQ31-1", ""), c.pszScript) << c.pszText;
        }
    }
    T_SerialArgs args;
    ASSERT_EQ(ParseSerialArgs("ABC", &args), ARGS_OK);
    // RQ74S-1 uses /dev/ttyS0 instead.
    EXPECT_EQ(BuildSerialScript(args, "RQ74S-1", ""), "soip2 -f /dev/ttyS0 -b 115200-8n1 -r -s \"ABC\"\n");
    // A non-empty address adds a soipinit -u step, run only if that file exists. It is joined to
    // soip2 by ';' with no space.
    EXPECT_EQ(
        BuildSerialScript(args, "RQ31-1", "226.2.0.0:10000"),
        "if test -f /usr/local/bin/soipinit; then soipinit -u 226.2.0.0:10000; fi;soip2 -f /dev/ttyS1 -b "
        "115200-8n1 -r -s \"ABC\"\n");
}

TEST(HandlerScripts, InfraredAndCec)
{
    std::string strData;
    Words vecNames;
    // The quoted data comes first and the device names follow it.
    ASSERT_EQ(ParseQuotedArgs("\"0000 006d\" TQ74-1 RQ31-2", &strData, &vecNames), ARGS_OK);
    EXPECT_EQ(strData, "0000 006d");
    EXPECT_EQ(vecNames, (Words{"TQ74-1", "RQ31-2"}));
    // TQ74-1 sends the data with irs, inside double quotes. RQ31-1 gets only a line feed.
    EXPECT_EQ(BuildInfraredScript("TQ74-1", strData), "irs \"0000 006d\"\n");
    EXPECT_EQ(BuildInfraredScript("RQ31-1", strData), "\n");
    // The data runs to the last quote before the names, so the inner quotes and ';' stay part of
    // it. The builder then escapes them.
    ASSERT_EQ(ParseQuotedArgs("\"x\"; reboot; \"y\" RQ38-1", &strData, &vecNames), ARGS_OK);
    EXPECT_EQ(BuildInfraredScript("NV31-1", strData), "irs \"x\\\"; reboot; \\\"y\"\n");
    // Unquoted data, an unclosed quote, empty text and a line feed inside the quotes all give
    // ARGS_BAD. Here an unclosed quote is ARGS_BAD, unlike the serial parser.
    for (const char* psz : {"0102 RQ31-1", "\"0102 RQ31-1", "", "\"a\nb\" RQ31-1"})
    {
        EXPECT_EQ(ParseQuotedArgs(psz, &strData, &vecNames), ARGS_BAD) << psz;
    }
    // Comma groups are joined by " ; ", and "0102" becomes "01 02". In the second case empty and
    // blank groups are dropped, while "01 02 0" keeps its existing spaces and lone digit.
    EXPECT_EQ(FormatCecBytes("0102,0304"), "01 02 ; 03 04");
    EXPECT_EQ(FormatCecBytes("01 02 0,,  ,3"), "01 02 0 ; 3");
    EXPECT_EQ(FormatCecBytes(""), "");
    // TQ74-1 uses cec_send and RQ31-1 uses cec -s; both double-quote the formatted bytes.
    EXPECT_EQ(BuildCecScript("TQ74-1", "01 02 ; 03 04"), "cec_send \"01 02 ; 03 04\"\n");
    EXPECT_EQ(BuildCecScript("RQ31-1", "01 02 ; 03 04"), "cec -s \"01 02 ; 03 04\"\n");
    // The words are prefixed by "rm -rf command; " and end with " ;  " before the line feed.
    EXPECT_EQ(BuildCommandScript({"ls", "-l"}), "rm -rf command; ls -l ;  \n");
}

TEST(HandlerScripts, MaintenanceForms)
{
    // Static mode writes the address, mask and gateway after ip_mode, then saves; RQ31 does this
    // through kxparam.
    EXPECT_EQ(
        BuildIpScript("RQ31-1", {"RQ31-1", "static", "10.0.0.5", "255.255.255.0", "10.0.0.1"}),
        "kxparam s ip_mode static; kxparam s ipaddr 10.0.0.5; kxparam s netmask 255.255.255.0; kxparam s "
        "gatewayip 10.0.0.1; kxparam save\n");
    // For dhcp the extra words are ignored. ipaddr, netmask and gatewayip are set with no value,
    // here through astparam.
    EXPECT_EQ(BuildIpScript("TQ74-1", {"TQ74-1", "dhcp", "1", "2", "3"}),
              "astparam s ip_mode dhcp; astparam s ipaddr; astparam s netmask; astparam s gatewayip; "
              "astparam save\n");
    // autoip needs no address words and writes the same empty settings.
    EXPECT_EQ(
        BuildIpScript("RQ31-1", {"RQ31-1", "autoip"}),
        "kxparam s ip_mode autoip; kxparam s ipaddr; kxparam s netmask; kxparam s gatewayip; kxparam save\n");
    // Each of these yields an empty script: an address out of range, a static group missing its
    // gateway, an unknown mode, no mode at all, and shell text after the gateway.
    for (const Words& vecGroup :
         {Words{"RQ31-1", "static", "192.168.1.300", "255.255.255.0", "10.0.0.1"},
          Words{"RQ31-1", "static", "10.0.0.5", "255.255.255.0"}, Words{"RQ31-1", "manual"}, Words{"RQ31-1"},
          Words{"RQ31-1", "static", "10.0.0.5", "255.255.255.0", "10.0.0.1;reboot"}})
    {
        // 1 % size picks the mode word, or the only word when the group has one, so the index
        // stays in range.
        EXPECT_EQ(BuildIpScript("RQ31-1", vecGroup), "") << vecGroup[1 % vecGroup.size()];
    }
    // The input is written to both kxparam and lmparam, saved, then echoed in quotes to the
    // io_select file under /sys.
    EXPECT_EQ(BuildAudioInputScript("analog"),
              "kxparam s a_io_select analog;lmparam s A_IO_SELECT analog;kxparam "
              "save;echo \"analog\" > /sys/devices/platform/1500_i2s/io_select\n");
    struct T_Volume
    {
        const char* pszAction;
        const char* pszPort;
        const char* pszScript;
    };
    // "hdmi" maps to --hdmi-out-audio and "analog" to --line-out. A ":n" suffix picks port n;
    // without it the port is "all". "all" runs both calls, line-out first. "all:2", an empty or
    // non-plain port, an unknown port type or an unknown action gives an empty script.
    const T_Volume aVolumes[] = {
        {"up", "hdmi:2", "kxconfig --hdmi-out-audio=2 --level-up\n"},
        {"down", "analog:1", "kxconfig --line-out=1 --level-down\n"},
        {"mute", "hdmi", "kxconfig --hdmi-out-audio=all --mute=y\n"},
        {"unmute", "analog", "kxconfig --line-out=all --mute=n\n"},
        {"up", "all", "kxconfig --line-out=all --level-up; kxconfig --hdmi-out-audio=all --level-up\n"},
        {"up", "all:2", ""},
        {"up", "hdmi:", ""},
        {"up", "hdmi:x;y", ""},
        {"up", "usb", ""},
        {"louder", "hdmi", ""},
    };
    for (const T_Volume& v : aVolumes)
    {
        EXPECT_EQ(BuildAudioVolumeScript(v.pszAction, v.pszPort), v.pszScript)
            << v.pszAction << " " << v.pszPort;
    }
}
