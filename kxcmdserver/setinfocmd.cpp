// Device settings: "config set device info" turns key=value words into one command line of kxconfig,
// kxset, kxparam and astparam steps per device, plus the level/gain tables of the audio settings.
#include "process.h"

#include "kxlog.h"
#include "node.h"
#include "textutils.h"
#include "udpworktask.h"

#include <algorithm>
#include <cstdlib>
#include <strings.h>

namespace
{
// These flags choose which reload step, "kxconfig -N video" or "kxconfig -N audio",
// BuildSetInfoLine appends once at the end of a device line.
enum E_Flag
{
    FLAG_NONE = 0,
    FLAG_VIDEO,
    FLAG_AUDIO
};

enum E_Value
{
    VALUE_PLAIN = 0, // appended as it is
    VALUE_LEVEL,     // a 0-100 level, appended as the device's gain
    VALUE_CHECKED,   // mapped or checked by CheckInfoValue; dropped when it fails
    VALUE_FPS,       // frame rate: astparam on the TQ74 family, kxconfig elsewhere
    VALUE_HYBRID,    // HDCP hybrid mode: one of three words
    VALUE_KMOIP      // keyboard and mouse over IP: TQ74 family only, inverted
};

struct T_InfoRow
{
    const char* apszKeys[6]; // key texts tested by substring, ended by null
    std::string strCommand;
    E_Value eValue;
    E_Flag eFlag;
};

// The table is built once, on the first call. Its order matters because FindInfoRow returns the
// first row whose key text appears in the key.
const std::vector<T_InfoRow>& InfoRows()
{
    static const std::vector<T_InfoRow> s_vecRows = []
    {
        std::vector<T_InfoRow> vec = {
            {{"mic_volume"}, "kxconfig -N n --mic=0 -L ", VALUE_LEVEL, FLAG_AUDIO},
            {{"mic_mute"}, "kxconfig -N n --mic=0 -m ", VALUE_PLAIN, FLAG_AUDIO},
        };
        // The per-microphone keys must outlive the table: they live in a static array of texts.
        static const char* const s_apszMic[][2] = {
            {"audio.mic1.phantom", "audio.mic1.gain"}, {"audio.mic2.phantom", "audio.mic2.gain"},
            {"audio.mic3.phantom", "audio.mic3.gain"}, {"audio.mic4.phantom", "audio.mic4.gain"},
            {"audio.mic5.phantom", "audio.mic5.gain"}, {"audio.mic6.phantom", "audio.mic6.gain"}};
        // The loop adds two rows for each of the six microphones, phantom (-P) and gain (-G). For
        // i = 0 the prefix is "kxconfig -N n --mic=1".
        for (int i = 0; i < 6; ++i)
        {
            std::string strMic = "kxconfig -N n --mic=" + std::to_string(i + 1);
            vec.push_back({{s_apszMic[i][0]}, strMic + " -P ", VALUE_PLAIN, FLAG_AUDIO});
            vec.push_back({{s_apszMic[i][1]}, strMic + " -G ", VALUE_PLAIN, FLAG_AUDIO});
        }
        const std::vector<T_InfoRow> vecRest = {
            {{"audio.lineout1.volume"}, "kxconfig -N n --line-out=1 -L ", VALUE_LEVEL, FLAG_AUDIO},
            {{"audio.lineout1.mute"}, "kxconfig -N n --line-out=1 -m ", VALUE_PLAIN, FLAG_AUDIO},
            {{"audio.lineout2.volume"}, "kxconfig -N n --line-out=2 -L ", VALUE_LEVEL, FLAG_AUDIO},
            {{"audio.lineout2.mute"}, "kxconfig -N n --line-out=2 -m ", VALUE_PLAIN, FLAG_AUDIO},
            {{"hdcp"}, "kxconfig -N n -H ", VALUE_PLAIN, FLAG_VIDEO},
            {{"sourcein", "source-select", "source_select", "source-in", "source_in"},
             "kxset -vi ",
             VALUE_PLAIN,
             FLAG_VIDEO},
            {{"enc-rc-mode", "enc_rc_mode"}, "kxconfig -N n -e ", VALUE_PLAIN, FLAG_VIDEO},
            {{"profile"}, "kxset -vi ::", VALUE_PLAIN, FLAG_VIDEO},
            {{"cbr-avg-bitrate", "cbr_avg_bitrate"}, "kxconfig -N n -b ", VALUE_PLAIN, FLAG_VIDEO},
            {{"vbr-max-bitrate", "vbr_max_bitrate"}, "kxconfig -N n -B ", VALUE_PLAIN, FLAG_VIDEO},
            {{"vbr-min-qp", "vbr_min_qp"}, "kxconfig -N n -q ", VALUE_PLAIN, FLAG_VIDEO},
            {{"vbr-max-qp", "vbr_max_qp"}, "kxconfig -N n -Q ", VALUE_PLAIN, FLAG_VIDEO},
            {{"fixqp-iqp", "fixqp_iqp"}, "kxconfig -N n -i ", VALUE_PLAIN, FLAG_VIDEO},
            {{"fixqp-pqp", "fixqp_pqp"}, "kxconfig -N n -p ", VALUE_PLAIN, FLAG_VIDEO},
            {{"enc-gop", "enc_gop"}, "kxconfig -N n -g ", VALUE_PLAIN, FLAG_VIDEO},
            {{"enc-fps", "enc_fps"}, "kxconfig -N n -f ", VALUE_FPS, FLAG_VIDEO},
            {{"transport-type", "transport_type"}, "kxconfig -N n -t ", VALUE_PLAIN, FLAG_VIDEO},
            {{"ip-mode", "ip_mode"}, "kxparam s ip_mode ", VALUE_PLAIN, FLAG_NONE},
            {{"ip4addr"}, "kxparam s ipaddr ", VALUE_PLAIN, FLAG_NONE},
            {{"netmask"}, "kxparam s netmask ", VALUE_PLAIN, FLAG_NONE},
            {{"gateway"}, "kxparam s gatewayip ", VALUE_PLAIN, FLAG_NONE},
            {{"output_force_resolution"}, "astparam s v_output_timing_convert ", VALUE_CHECKED, FLAG_NONE},
            {{"hdcp_hybrid_mode"}, "", VALUE_HYBRID, FLAG_NONE},
            {{"rs232_baudrate"}, "astparam s s0_baudrate ", VALUE_PLAIN, FLAG_NONE},
            {{"rs232_token_timeout"}, "astparam s soip_type2_token_timeout ", VALUE_CHECKED, FLAG_NONE},
            {{"km_over_ip_enable"}, "kxparam s no_kmoip ", VALUE_KMOIP, FLAG_NONE},
        };
        // The final order is the two general microphone rows, then the twelve per-microphone rows,
        // then the remaining rows.
        vec.insert(vec.end(), vecRest.begin(), vecRest.end());
        return vec;
    }();
    return s_vecRows;
}

// The first row one of whose key texts the key holds; the HDCP row leaves the hybrid-mode key alone.
const T_InfoRow* FindInfoRow(const std::string& i_strKey)
{
    for (const T_InfoRow& row : InfoRows())
    {
        // "hdcp" is a substring of "hdcp_hybrid_mode", and the HDCP row comes first. Without this
        // skip, a hybrid-mode key would become "kxconfig -N n -H <value>" instead of reaching the
        // VALUE_HYBRID row.
        if (std::string(row.apszKeys[0]) == "hdcp" && Contains(i_strKey, "hdcp_hybrid_mode"))
        {
            continue;
        }
        // Key arrays left short in the initializer are zero-filled, so the list stops at the first
        // null. No row uses more than five keys, so the sixth slot is always null.
        for (const char* const* pp = row.apszKeys; *pp != nullptr; ++pp)
        {
            if (Contains(i_strKey, *pp))
            {
                return &row;
            }
        }
    }
    return nullptr;
}

// The decimal value of a text as atoi reads it, kept within the range of an int.
int ReadInt(const char* i_psz)
{
    // Text with no leading digits reads as 0. Values are clamped to plus or minus 1000000 before
    // they are narrowed to int.
    long lValue = std::strtol(i_psz, nullptr, 10);
    return lValue > 1000000 ? 1000000 : (lValue < -1000000 ? -1000000 : int(lValue));
}

// One step of a level or gain scale: the lowest value that gets the text.
struct T_Step
{
    int nMin;
    const char* pszText;
};

// The text of the first step (highest first) whose lowest value the value reaches, else i_pszBelow.
template <size_t N> const char* StepText(int i_nValue, const T_Step (&i_aSteps)[N], const char* i_pszBelow)
{
    // The steps must be listed highest first, because the first step reached wins.
    for (const T_Step& step : i_aSteps)
    {
        if (i_nValue >= step.nMin)
        {
            return step.pszText;
        }
    }
    return i_pszBelow;
}

bool InRange(const std::string& i_strValue, long i_lMin, long i_lMax)
{
    // Text longer than 9 characters is rejected before atol, which keeps the converted value far
    // from long overflow.
    if (!IsDecimalNumber(i_strValue) || i_strValue.size() > 9)
    {
        return false;
    }
    long lValue = std::atol(i_strValue.c_str());
    return lValue >= i_lMin && lValue <= i_lMax;
}

// The command text of one setting ("" when it is dropped) and the flag it raises.
std::string SettingCommand(const T_InfoRow& i_row, const T_InfoSetting& i_setting, bool i_bTq74Family,
                           E_Flag* o_peFlag)
{
    *o_peFlag = i_row.eFlag;
    const std::string& strValue = i_setting.strValue;
    std::string strChecked;
    // Every non-empty result ends in "; ", so the commands can simply be joined one after another.
    switch (i_row.eValue)
    {
    case VALUE_PLAIN:
        return i_row.strCommand + strValue + "; ";
    case VALUE_LEVEL:
        // For example, a level of "70" reaches the step at 65 and appends "3".
        return i_row.strCommand + LevelToGain(strValue.c_str()) + "; ";
    case VALUE_CHECKED:
        return CheckInfoValue(i_setting.strKey, strValue, &strChecked) ? i_row.strCommand + strChecked + "; "
                                                                       : "";
    case VALUE_FPS:
        if (!i_bTq74Family)
        {
            return i_row.strCommand + strValue + "; ";
        }
        *o_peFlag = FLAG_NONE;
        return CheckInfoValue(i_setting.strKey, strValue, &strChecked)
                   ? "astparam s v_frame_rate " + strChecked + "; "
                   : "";
    // Any value other than the three words drops the setting.
    case VALUE_HYBRID:
        if (strValue == "original")
        {
            return "astparam s hdcp_always_on n; astparam s hdcp_always_on_22 n; ";
        }
        if (strValue == "always")
        {
            return "astparam s hdcp_always_on y; astparam s hdcp_always_on_22 n; ";
        }
        if (strValue == "always22")
        {
            return "astparam s hdcp_always_on n; astparam s hdcp_always_on_22 y; ";
        }
        return "";
    case VALUE_KMOIP:
        if (!i_bTq74Family)
        {
            return "";
        }
        // The parameter is stored inverted: "y" (or any value holding "true", which the parser
        // maps to "y") sets no_kmoip to n, and "n" sets it to y. Other values are dropped.
        if (strcasecmp(strValue.c_str(), "y") == 0)
        {
            return i_row.strCommand + "n; ";
        }
        if (strcasecmp(strValue.c_str(), "n") == 0)
        {
            return i_row.strCommand + "y; ";
        }
        return "";
    }
    return "";
}
} // namespace

const char* LevelToGain(const char* i_pszLevel)
{
    static const T_Step s_aSteps[] = {{95, "12"}, {85, "9"},  {75, "6"},  {65, "3"},   {55, "0"},
                                      {45, "-3"}, {35, "-6"}, {25, "-9"}, {15, "-12"}, {5, "-24"}};
    // A null level counts as 60, which gives "0". A level under 5 gives "-100", and "100" gives
    // "12".
    return StepText(i_pszLevel != nullptr ? ReadInt(i_pszLevel) : 60, s_aSteps, "-100");
}

const char* GainToLevel(const char* i_pszGain)
{
    static const T_Step s_aSteps[] = {{11, "100"}, {8, "90"},  {5, "80"},   {2, "70"},   {-1, "60"},
                                      {-4, "50"},  {-7, "40"}, {-10, "30"}, {-13, "20"}, {-32, "10"}};
    // A null gain counts as 0, which reaches the step at -1 and gives "60". A gain below -32 gives
    // "0", and a gain of 3 gives "70".
    return StepText(i_pszGain != nullptr ? ReadInt(i_pszGain) : 0, s_aSteps, "0");
}

bool CheckInfoValue(const std::string& i_strKey, const std::string& i_strValue, std::string* o_pstrOut)
{
    // Only the five listed names are accepted, each replaced by its timing text. Any other value
    // fails, and SettingCommand drops the setting.
    if (Contains(i_strKey, "output_force_resolution"))
    {
        static const std::pair<const char*, const char*> s_aTimings[] = {{"pass-through", "0"},
                                                                         {"1080p60", "80000010"},
                                                                         {"1080p50", "8000001F"},
                                                                         {"2160p30", "8000005F"},
                                                                         {"2160p25", "8000005E"}};
        for (const auto& timing : s_aTimings)
        {
            if (i_strValue == timing.first)
            {
                *o_pstrOut = timing.second;
                return true;
            }
        }
        return false;
    }
    // Keys other than frame rate and token timeout pass unchanged. Frame rate must be 0 to 60, and
    // the token timeout 0 to 10.
    bool bOk = true;
    if (Contains(i_strKey, "enc-fps") || Contains(i_strKey, "enc_fps"))
    {
        bOk = InRange(i_strValue, 0, 60);
    }
    else if (Contains(i_strKey, "rs232_token_timeout"))
    {
        bOk = InRange(i_strValue, 0, 10);
    }
    if (bOk)
    {
        *o_pstrOut = i_strValue;
    }
    return bOk;
}

bool IsTq74Family(const std::string& i_strName)
{
    // This is a substring test, so any name containing one of these texts counts as the family.
    for (const char* psz : {"TQ74", "RQ387", "TQ74S", "RQ387S", "TQ74AQX", "TQ74Z", "TQ527Y"})
    {
        if (Contains(i_strName, psz))
        {
            return true;
        }
    }
    return false;
}

bool ParseSetInfoWords(const std::string& i_strText, std::vector<std::string>* o_pvecNames,
                       std::vector<T_InfoSetting>* o_pvecSettings, std::string* o_pstrBadValue)
{
    // Words without '=' are device names. Each word with '=' is split at its first '=' into key
    // and value.
    for (const std::string& strWord : SplitWords(i_strText))
    {
        size_t eq = strWord.find('=');
        if (eq == std::string::npos)
        {
            o_pvecNames->push_back(strWord);
            continue;
        }
        T_InfoSetting setting{strWord.substr(0, eq), strWord.substr(eq + 1)};
        // Empty values are dropped, except for keys containing "gateway", which pass through with
        // an empty value.
        if (setting.strValue.empty() && !Contains(setting.strKey, "gateway"))
        {
            continue;
        }
        // These are substring tests: any value containing "true" becomes "y", and otherwise any
        // value containing "false" becomes "n".
        if (Contains(setting.strValue, "true"))
        {
            setting.strValue = "y";
        }
        else if (Contains(setting.strValue, "false"))
        {
            setting.strValue = "n";
        }
        // Keys that match no row are skipped silently rather than reported as bad.
        const T_InfoRow* pRow = FindInfoRow(setting.strKey);
        if (pRow == nullptr)
        {
            continue; // not a setting: nothing of it reaches a device
        }
        bool bOk = setting.strValue.empty() || IsPlainValue(setting.strValue);
        // A level row demands a decimal number even when the value is empty. The first bad word
        // stops parsing and is returned for the error reply.
        if (pRow->eValue == VALUE_LEVEL)
        {
            bOk = IsDecimalNumber(setting.strValue);
        }
        if (!bOk)
        {
            *o_pstrBadValue = strWord;
            return false;
        }
        o_pvecSettings->push_back(setting);
    }
    return true;
}

// For example, the settings mic_volume=70 and hdcp=y give "kxconfig -N n --mic=0 -L 3; kxconfig -N
// n -H y; kxconfig -N video;kxconfig -N audio;".
std::string BuildSetInfoLine(const std::vector<T_InfoSetting>& i_vecSettings, bool i_bTq74Family)
{
    std::string strLine;
    bool bVideo = false, bAudio = false;
    for (const T_InfoSetting& setting : i_vecSettings)
    {
        // The lookup is repeated because a setting keeps only its key and value, not its row.
        const T_InfoRow* pRow = FindInfoRow(setting.strKey);
        if (pRow == nullptr)
        {
            continue;
        }
        E_Flag eFlag = FLAG_NONE;
        std::string strCommand = SettingCommand(*pRow, setting, i_bTq74Family, &eFlag);
        if (strCommand.empty())
        {
            continue;
        }
        strLine += strCommand;
        bVideo = bVideo || eFlag == FLAG_VIDEO;
        bAudio = bAudio || eFlag == FLAG_AUDIO;
    }
    // When every setting is dropped, the result is empty, so a line never consists of reload steps
    // alone.
    if (strLine.empty())
    {
        return "";
    }
    if (bVideo)
    {
        strLine += "kxconfig -N video;";
    }
    if (bAudio)
    {
        strLine += "kxconfig -N audio;";
    }
    return strLine;
}

void do_config_set_device_info(char* i_pszText, UInt16 i_u16Port)
{
    std::vector<std::string> vecNames;
    std::vector<T_InfoSetting> vecSettings;
    std::string strBad;
    if (!ParseSetInfoWords(i_pszText != nullptr ? i_pszText : "", &vecNames, &vecSettings, &strBad))
    {
        ReplyBadArguments("config set device info", strBad, i_u16Port);
        return;
    }
    // Each device gets the line of its own family, so a mixed list never sends one family's steps to
    // another.
    const std::string strKxLine = BuildSetInfoLine(vecSettings, false);
    const std::string strTq74Line = BuildSetInfoLine(vecSettings, true);
    if (strKxLine.empty() && strTq74Line.empty())
    {
        // When neither family has a command, the reply is sent without looking up any device.
        g_pUDPWorkTask->SendReply("0bc", i_u16Port);
        return;
    }
    // The longer of the two lines, plus 14, must stay below CTCPWorkTask::kBufSize. Otherwise the
    // request is refused and the reply names the count of settings.
    if (std::max(strKxLine.size(), strTq74Line.size()) + 14 >= CTCPWorkTask::kBufSize)
    {
        ReplyBadArguments("config set device info", std::to_string(vecSettings.size()) + " settings",
                          i_u16Port);
        return;
    }
    // The address mutex is taken before the device mutex, and both are held while scripts are
    // queued.
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    bool bHeld = false, bQueued = false;
    for (const std::string& strName : vecNames)
    {
        // Names not found in the device map are skipped.
        auto it = g_mapDevice.find(strName);
        if (it == g_mapDevice.end())
        {
            continue;
        }
        bHeld = true;
        const std::string& strLine = IsTq74Family(strName) ? strTq74Line : strKxLine;
        if (strLine.empty())
        {
            continue;
        }
        // Devices of the astparam style get "astparam save" before the closing newline, and other
        // devices get the newline alone.
        QueueScript(it->second, strLine + (IsAstparamStyle(strName) ? "astparam save\n" : "\n"), i_u16Port,
                    true);
        bQueued = true;
    }
    // If no named device exists, the reply is "no such device". If devices exist but none had a
    // line to run, the reply is a plain "0bc". When a script was queued, nothing is sent from
    // here.
    if (!bHeld)
    {
        g_pUDPWorkTask->SendReply("0bcno such device\n", i_u16Port);
    }
    else if (!bQueued)
    {
        g_pUDPWorkTask->SendReply("0bc", i_u16Port);
    }
}
