// Device settings: level and gain tables, value checks, and the command line built per family.
#include "process.h"

#include <gtest/gtest.h>

// The table pins the level bands: 95 and up give 12, then every 10 levels drop 3 (85–94 give 9,
// 55–64 give 0, 15–24 give -12). 5–14 give -24, and anything below 5, negatives included, gives
// -100. A value far above 100 still gives 12.
TEST(SetInfo, LevelToGainSteps)
{
    const std::pair<const char*, const char*> aCases[] = {
        {"100", "12"}, {"95", "12"},  {"94", "9"},   {"85", "9"},    {"84", "6"},
        {"75", "6"},   {"74", "3"},   {"65", "3"},   {"64", "0"},    {"60", "0"},
        {"55", "0"},   {"54", "-3"},  {"45", "-3"},  {"44", "-6"},   {"35", "-6"},
        {"34", "-9"},  {"25", "-9"},  {"24", "-12"}, {"15", "-12"},  {"14", "-24"},
        {"5", "-24"},  {"4", "-100"}, {"3", "-100"}, {"-5", "-100"}, {"999999999999", "12"},
    };
    for (const auto& c : aCases)
    {
        EXPECT_STREQ(LevelToGain(c.first), c.second) << c.first;
    }
    // A null level gives "0".
    EXPECT_STREQ(LevelToGain(nullptr), "0");
}

// GainToLevel goes the other way in bands: 8–10 give 90, 5–7 give 80, 2–4 give 70, -1 to 1 give
// 60, and so on down by 3 per band. -14 to -32 give 10 and -33 or below give 0. An empty or null
// gain gives 60.
TEST(SetInfo, GainToLevelSteps)
{
    const std::pair<const char*, const char*> aCases[] = {
        {"11", "100"}, {"10", "90"},  {"8", "90"},   {"7", "80"},   {"5", "80"},   {"4", "70"},
        {"3", "70"},   {"2", "70"},   {"1", "60"},   {"-1", "60"},  {"-2", "50"},  {"-4", "50"},
        {"-5", "40"},  {"-7", "40"},  {"-8", "30"},  {"-10", "30"}, {"-11", "20"}, {"-13", "20"},
        {"-14", "10"}, {"-20", "10"}, {"-32", "10"}, {"-33", "0"},  {"-100", "0"}, {"", "60"},
    };
    for (const auto& c : aCases)
    {
        EXPECT_STREQ(GainToLevel(c.first), c.second) << c.first;
    }
    EXPECT_STREQ(GainToLevel(nullptr), "60");
}

// CheckInfoValue turns resolution names into the codes listed. It keeps enc_fps within 0–60, under
// both "enc_fps" and "enc-fps", and rs232_token_timeout at 10 or below. A key with no check, such
// as netmask, passes its value through.
TEST(SetInfo, CheckedValues)
{
    struct T_Case
    {
        const char* pszKey;
        const char* pszValue;
        const char* pszOut; // null: fails
    };
    const T_Case aCases[] = {
        {"output_force_resolution", "pass-through", "0"},
        {"output_force_resolution", "1080p60", "80000010"},
        {"output_force_resolution", "1080p50", "8000001F"},
        {"output_force_resolution", "2160p30", "8000005F"},
        {"output_force_resolution", "2160p25", "8000005E"},
        {"output_force_resolution", "720p60", nullptr},
        {"enc_fps", "0", "0"},
        {"enc-fps", "60", "60"},
        {"enc_fps", "61", nullptr},
        {"enc_fps", "-1", nullptr},
        {"enc_fps", "x", nullptr},
        {"rs232_token_timeout", "10", "10"},
        {"rs232_token_timeout", "11", nullptr},
        {"netmask", "anything", "anything"},
    };
    for (const T_Case& c : aCases)
    {
        // The "unchanged" marker shows that a refused value leaves the output string untouched.
        std::string strOut = "unchanged";
        bool bOk = CheckInfoValue(c.pszKey, c.pszValue, &strOut);
        EXPECT_EQ(bOk, c.pszOut != nullptr) << c.pszKey << "=" << c.pszValue;
        EXPECT_EQ(strOut, c.pszOut != nullptr ? c.pszOut : "unchanged") << c.pszKey << "=" << c.pszValue;
    }
}

// Each setting becomes a command of its own, and one trailing "kxconfig -N video;" or "kxconfig -N
// audio;" follows for each group touched. Levels go through LevelToGain (lineout volume 80 gives
// -L 6). For TQ74, enc_fps goes through astparam instead. km_over_ip_enable is written, inverted,
// as no_kmoip, and only for TQ74.
TEST(SetInfo, CommandLinePerFamily)
{
    struct T_Case
    {
        std::vector<T_InfoSetting> vecSettings;
        bool bTq74;
        const char* pszLine;
    };
    // A setting that fails its check, or has an unknown key, drops out on its own: the 720p60
    // resolution vanishes while ip_mode is kept, and "colour" gives an empty line.
    const T_Case aCases[] = {
        {{{"mic_volume", "100"}}, false, "kxconfig -N n --mic=0 -L 12; kxconfig -N audio;"},
        {{{"mic_volume", "60"}}, false, "kxconfig -N n --mic=0 -L 0; kxconfig -N audio;"},
        {{{"mic_volume", "3"}}, false, "kxconfig -N n --mic=0 -L -100; kxconfig -N audio;"},
        {{{"enc_fps", "30"}}, true, "astparam s v_frame_rate 30; "},
        {{{"enc_fps", "30"}}, false, "kxconfig -N n -f 30; kxconfig -N video;"},
        {{{"enc_fps", "61"}}, true, ""},
        {{{"enc_rc_mode", "cbr"}, {"audio.lineout1.mute", "y"}},
         false,
         "kxconfig -N n -e cbr; kxconfig -N n --line-out=1 -m y; kxconfig -N video;kxconfig -N audio;"},
        {{{"output_force_resolution", "2160p30"}}, false, "astparam s v_output_timing_convert 8000005F; "},
        {{{"output_force_resolution", "720p60"}, {"ip_mode", "dhcp"}}, false, "kxparam s ip_mode dhcp; "},
        {{{"km_over_ip_enable", "y"}}, true, "kxparam s no_kmoip n; "},
        {{{"km_over_ip_enable", "N"}}, true, "kxparam s no_kmoip y; "},
        {{{"km_over_ip_enable", "y"}}, false, ""},
        {{{"gateway", ""}}, false, "kxparam s gatewayip ; "},
        {{{"hdcp_hybrid_mode", "always22"}, {"hdcp", "y"}},
         false,
         "astparam s hdcp_always_on n; astparam s hdcp_always_on_22 y; kxconfig -N n -H y; kxconfig -N "
         "video;"},
        {{{"hdcp_hybrid_mode", "sometimes"}}, false, ""},
        {{{"audio.mic6.gain", "5"}, {"audio.mic3.phantom", "y"}, {"audio.lineout2.volume", "80"}},
         false,
         "kxconfig -N n --mic=6 -G 5; kxconfig -N n --mic=3 -P y; kxconfig -N n --line-out=2 -L 6; "
         "kxconfig -N audio;"},
        {{{"source_in", "2"}, {"profile", "high"}, {"rs232_token_timeout", "5"}, {"rs232_baudrate", "9600"}},
         false,
         "kxset -vi 2; kxset -vi ::high; astparam s soip_type2_token_timeout 5; astparam s s0_baudrate 9600; "
         "kxconfig -N video;"},
        {{{"ip4addr", "10.0.0.9"}, {"netmask", "255.0.0.0"}, {"transport-type", "rtp"}},
         false,
         "kxparam s ipaddr 10.0.0.9; kxparam s netmask 255.0.0.0; kxconfig -N n -t rtp; kxconfig -N video;"},
        {{{"colour", "red"}}, false, ""},
    };
    for (const T_Case& c : aCases)
    {
        // Every case has at least one setting, so the first key can label a failure.
        EXPECT_EQ(BuildSetInfoLine(c.vecSettings, c.bTq74), c.pszLine) << c.vecSettings[0].strKey;
    }
    // The family test goes by name: RQ387S and TQ527Y count as TQ74 family, while NV38 and RQ31 do
    // not.
    EXPECT_TRUE(IsTq74Family("RQ387S-1"));
    EXPECT_TRUE(IsTq74Family("TQ527Y-1"));
    EXPECT_FALSE(IsTq74Family("NV38-1"));
    EXPECT_FALSE(IsTq74Family("RQ31-1"));
}

// Words without '=' are device names and words with '=' are settings. Here netmask with an empty
// value, "colour=r/g" and "a=b=c" are left out without failing the call, while gateway keeps its
// empty value.
TEST(SetInfo, WordsOfTheCommand)
{
    std::vector<std::string> vecNames;
    std::vector<T_InfoSetting> vecSettings;
    std::string strBad;
    ASSERT_TRUE(ParseSetInfoWords("RQ31-1 hdcp=true mic_mute=FALSE netmask= gateway= colour=r/g TQ74-2 a=b=c",
                                  &vecNames, &vecSettings, &strBad));
    EXPECT_EQ(vecNames, (std::vector<std::string>{"RQ31-1", "TQ74-2"}));
    ASSERT_EQ(vecSettings.size(), 3u);
    // "true" becomes "y".
    EXPECT_EQ(vecSettings[0].strValue, "y");
    EXPECT_EQ(vecSettings[1].strValue, "FALSE"); // only the lower-case words are mapped
    EXPECT_EQ(vecSettings[2].strKey, "gateway");
    EXPECT_EQ(vecSettings[2].strValue, "");

    // Any one of these words fails the whole call: a ';', a non-number volume, a '$' or a quote.
    for (const char* psz : {"RQ31-1 enc_gop=1;reboot", "RQ31-1 mic_volume=loud", "RQ31-1 b=c netmask=a$b",
                            "RQ31-1 audio.mic1.gain=\"3\""})
    {
        // Only the settings are cleared between calls; the names vector keeps what the first call
        // put there.
        vecSettings.clear();
        EXPECT_FALSE(ParseSetInfoWords(psz, &vecNames, &vecSettings, &strBad)) << psz;
    }
}
