// Handler of the "matrix" commands: set commands update the matrix records, go to the device-family
// router with device names and answer with their own echo; get commands answer from the records.
#include "matrixcmdhandler.h"

#include "OS.h"
#include "devicenames.h"
#include "kxlog.h"
#include "device_matrix.h"
#include "mykxcmdlib.h"
#include "textutils.h"

namespace
{
// Which handler a matched row runs; the two bidirectional set actions are the only ones
// PlannedMode sends on the chip-family path.
enum E_Action
{
    kActionSetAll,
    kActionSetSignal,
    kActionSetBidirectional,
    // The six-word "bidirection <signal> set" form, turned into a command by
    // BuildBidirectionCommand and then handled as kActionSetBidirectional is.
    kActionSetBidirection,
    kActionGet,
    // Read-back for serial2 and infrared2 through GetBidirectionMatrixInfo; the other signals use
    // kActionGet.
    kActionGetBidirectional,
};

// One row of the dispatch table: words 1 (and 2, 3) and the word count the row needs.
struct T_MatrixRow
{
    // Words 1 to 3 of the command, compared in turn; word 0 is never checked. A null word ends the
    // comparison, so a row can name one, two or three words.
    const char* pszWord1;
    const char* pszWord2;
    const char* pszWord3;
    // Counts word 0 too: the "serial set" row's 4 needs at least five words, such as "matrix
    // serial set T1 R1".
    size_t nMinWords; // more than this many words
    bool bExact;      // exactly nMinWords words
    E_Action eAction;
    // The signal kind handed to the set or get handler; SIGNAL_KIND_ALL for the plain set and get
    // rows.
    SInt32 s32Kind;
};

// Scanned in order, and the first match wins. No two rows can match the same words, since each row
// compares every word it names as a whole word ("serial" never matches "serial2").
const T_MatrixRow s_aRows[] = {
    {"set", nullptr, nullptr, 1, false, kActionSetAll, SIGNAL_KIND_ALL},
    {"get", nullptr, nullptr, 1, false, kActionGet, SIGNAL_KIND_ALL},
    {"video", "set", nullptr, 2, false, kActionSetSignal, SIGNAL_KIND_VIDEO},
    {"video", "get", nullptr, 2, false, kActionGet, SIGNAL_KIND_VIDEO},
    {"audio", "set", nullptr, 2, false, kActionSetSignal, SIGNAL_KIND_AUDIO},
    {"audio", "get", nullptr, 2, false, kActionGet, SIGNAL_KIND_AUDIO},
    {"audio2", "set", nullptr, 2, false, kActionSetSignal, SIGNAL_KIND_AUDIO2},
    {"audio2", "get", nullptr, 2, false, kActionGet, SIGNAL_KIND_AUDIO2},
    {"usb", "set", nullptr, 2, false, kActionSetSignal, SIGNAL_KIND_USB},
    {"usb", "get", nullptr, 2, false, kActionGet, SIGNAL_KIND_USB},
    {"serial", "set", nullptr, 4, false, kActionSetSignal, SIGNAL_KIND_SERIAL},
    {"serial", "get", nullptr, 2, false, kActionGet, SIGNAL_KIND_SERIAL},
    {"infrared", "set", nullptr, 4, false, kActionSetSignal, SIGNAL_KIND_INFRARED},
    {"infrared", "get", nullptr, 2, false, kActionGet, SIGNAL_KIND_INFRARED},
    {"serial2", "set", nullptr, 4, false, kActionSetBidirectional, SIGNAL_KIND_SERIAL2},
    {"serial2", "get", nullptr, 2, false, kActionGetBidirectional, SIGNAL_KIND_SERIAL2},
    {"infrared2", "set", nullptr, 4, false, kActionSetBidirectional, SIGNAL_KIND_INFRARED2},
    {"infrared2", "get", nullptr, 2, false, kActionGetBidirectional, SIGNAL_KIND_INFRARED2},
    {"bidirection", "infrared2", "set", 6, true, kActionSetBidirection, SIGNAL_KIND_INFRARED2},
    {"bidirection", "serial2", "set", 6, true, kActionSetBidirection, SIGNAL_KIND_SERIAL2},
};

// A signal set names its transmitter and at least one receiver: "matrix video set T1" is refused.
const size_t kMinSignalSetWords = 4;

// The signal word for the log labels of the set paths; SIGNAL_KIND_ALL and any kind not listed
// give an empty string.
const char* SignalName(SInt32 i_s32Kind)
{
    switch (i_s32Kind)
    {
    case SIGNAL_KIND_VIDEO:
        return "video";
    case SIGNAL_KIND_AUDIO:
        return "audio";
    case SIGNAL_KIND_AUDIO2:
        return "audio2";
    case SIGNAL_KIND_USB:
        return "usb";
    case SIGNAL_KIND_INFRARED:
        return "infrared";
    case SIGNAL_KIND_SERIAL:
        return "serial";
    case SIGNAL_KIND_INFRARED2:
        return "infrared2";
    case SIGNAL_KIND_SERIAL2:
        return "serial2";
    default:
        return "";
    }
}

// True when the word count fits the row and words 1 onward equal the row's words. For example,
// "matrix bidirection serial2 set A B" has six words and matches the serial2 bidirection row,
// while a seventh word makes it fail the exact count.
bool Matches(const T_MatrixRow& i_stRow, const std::vector<std::string>& i_vecWords)
{
    size_t nWords = i_vecWords.size();
    if (i_stRow.bExact ? nWords != i_stRow.nMinWords : nWords <= i_stRow.nMinWords)
    {
        return false;
    }
    const char* apszWords[] = {i_stRow.pszWord1, i_stRow.pszWord2, i_stRow.pszWord3};
    for (size_t i = 0; i < 3 && apszWords[i] != nullptr; ++i)
    {
        // Keeps the read in range whatever nMinWords a row gives.
        if (i + 1 >= nWords || i_vecWords[i + 1] != apszWords[i])
        {
            return false;
        }
    }
    return true;
}
} // namespace

// Presets result 2 and the unknown-command reply. A command that matches no row, or a set whose
// handler returns early on short input, therefore answers kUnknownCmdRsp. Only the first matching
// row runs.
void CMatrixCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CMatrixCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.u32Result = 2;
    io_stRspMsg.strRsp = kUnknownCmdRsp;
    // A bare "matrix" can match no row; this check only skips the scan.
    if (m_vecWords.size() <= 1)
    {
        return;
    }
    for (const T_MatrixRow& stRow : s_aRows)
    {
        if (!Matches(stRow, m_vecWords))
        {
            continue;
        }
        switch (stRow.eAction)
        {
        case kActionSetAll:
            SetAll(io_stRspMsg);
            break;
        case kActionSetSignal:
            SetSignal(io_stRspMsg, stRow.s32Kind);
            break;
        case kActionSetBidirectional:
            SetBidirectional(io_stRspMsg, stRow.s32Kind);
            break;
        case kActionSetBidirection:
            SetBidirection(io_stRspMsg, stRow.s32Kind);
            break;
        case kActionGet:
            // The get answer is built by GetMatrixInfo from the command and the row's signal kind;
            // strMsg is passed in with them.
            io_stRspMsg.strRsp = GetMatrixInfo(m_strCmd, io_stRspMsg.strMsg, stRow.s32Kind);
            break;
        case kActionGetBidirectional:
            io_stRspMsg.strRsp = GetBidirectionMatrixInfo(m_strCmd, io_stRspMsg.strMsg, stRow.s32Kind);
            break;
        }
        return;
    }
}

// Gives the text the matching set handler would send, without changing records or calling the
// router. Get rows and unmatched commands give an empty string. The bidirection form is first
// rebuilt by BuildBidirectionCommand, as in SetBidirection.
std::string CMatrixCmdHandler::PlannedLegacyText()
{
    if (m_vecWords.size() <= 1)
    {
        return std::string();
    }
    for (const T_MatrixRow& stRow : s_aRows)
    {
        if (!Matches(stRow, m_vecWords))
        {
            continue;
        }
        switch (stRow.eAction)
        {
        case kActionSetAll:
            return SetAllText();
        case kActionSetSignal:
            return SetSignalText();
        case kActionSetBidirectional:
            return BidirectionModesText(m_strCmd, stRow.s32Kind);
        case kActionSetBidirection:
            return BidirectionModesText(BuildBidirectionCommand(m_strCmd, stRow.s32Kind), stRow.s32Kind);
        default:
            return std::string();
        }
    }
    return std::string();
}

// Chip-family mode for the two bidirectional set actions; route mode for any other row and for a
// command that no row matches.
int CMatrixCmdHandler::PlannedMode()
{
    for (const T_MatrixRow& stRow : s_aRows)
    {
        if (Matches(stRow, m_vecWords))
        {
            bool bChip = stRow.eAction == kActionSetBidirectional || stRow.eAction == kActionSetBidirection;
            return bChip ? KXCMD_MODE_QLNT : KXCMD_MODE_ROUTE;
        }
    }
    return KXCMD_MODE_ROUTE;
}

// Needs a word after "set"; otherwise gives an empty text, which SetAll treats as a refusal.
std::string CMatrixCmdHandler::SetAllText() const
{
    if (m_vecWords.size() <= 2)
    {
        return std::string();
    }
    // Groups joined by a bare comma become words of their own.
    std::string strCmd = ReplaceAll(m_strCmd, ",", " , ");
    // Exactly "matrix set <tx> ALL_RX" takes its text from ExpandAllRx, given the command and
    // index 3. For example, "matrix set T1 ALL_RX" (four words) takes this branch, while "matrix
    // set T1 ALL_RX R2" does not.
    if (m_vecWords.size() == 4 && m_vecWords[3] == "ALL_RX")
    {
        strCmd = ExpandAllRx(m_strCmd, 3);
    }
    // ToDevNames is applied from word 2, the first word after "matrix set".
    return ToDevNames(strCmd, 2, -1);
}

std::string CMatrixCmdHandler::SetSignalText() const
{
    // Five words at least, per kMinSignalSetWords: "matrix video set T1 R1" passes and "matrix
    // video set T1" gives empty. Names are converted from word 3, the first word past "<signal>
    // set".
    if (m_vecWords.size() <= kMinSignalSetWords)
    {
        return std::string();
    }
    return ToDevNames(ReplaceAll(m_strCmd, ",", " , "), 3, -1);
}

// Records are updated before the command goes out. The reply is the command as typed, while strMsg
// carries display names. The router's answer never changes the reply.
void CMatrixCmdHandler::SetAll(T_RspMsg& io_stRspMsg)
{
    std::string strCmd = SetAllText();
    // Too short: the reply stays the unknown-command text preset by process, and nothing is
    // recorded or sent.
    if (strCmd.empty())
    {
        return;
    }
    // The records take the device-name text, not the typed one.
    UpdateMatrixRecords(strCmd, SIGNAL_KIND_ALL);
    SendSwitching(strCmd, KXCMD_MODE_ROUTE, "matrix set");
    io_stRspMsg.strRsp = m_strCmd;
    io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 2, -1);
    // Set after the send whatever the devices answered.
    m_bCfgChanged = 1;
}

void CMatrixCmdHandler::SetSignal(T_RspMsg& io_stRspMsg, SInt32 i_s32Kind)
{
    std::string strCmd = SetSignalText();
    if (strCmd.empty())
    {
        return;
    }
    // Same order as SetAll, with the row's signal kind recorded and the log label built from
    // SignalName, e.g. "matrix audio set".
    UpdateMatrixRecords(strCmd, i_s32Kind);
    SendSwitching(strCmd, KXCMD_MODE_ROUTE, std::string("matrix ") + SignalName(i_s32Kind) + " set");
    io_stRspMsg.strRsp = m_strCmd;
    io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 3, -1);
    m_bCfgChanged = 1;
}

// No record call is made here before sending. UpdateBidirectionModes alone gives the text, and an
// empty text leaves the unknown-command reply. The text goes on the chip-family path
// (KXCMD_MODE_QLNT), not the route.
void CMatrixCmdHandler::SetBidirectional(T_RspMsg& io_stRspMsg, SInt32 i_s32Kind)
{
    std::string strCmd = UpdateBidirectionModes(m_strCmd, i_s32Kind);
    if (strCmd.empty())
    {
        return;
    }
    SendSwitching(strCmd, KXCMD_MODE_QLNT, std::string("matrix ") + SignalName(i_s32Kind) + " set");
    io_stRspMsg.strRsp = m_strCmd;
    io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 3, -1);
    m_bCfgChanged = 1;
}

// The six-word form is turned into a command by BuildBidirectionCommand and then treated as in
// SetBidirectional. Display names start at word 4, after "matrix bidirection <signal> set".
void CMatrixCmdHandler::SetBidirection(T_RspMsg& io_stRspMsg, SInt32 i_s32Kind)
{
    std::string strCmd = UpdateBidirectionModes(BuildBidirectionCommand(m_strCmd, i_s32Kind), i_s32Kind);
    if (strCmd.empty())
    {
        return;
    }
    SendSwitching(strCmd, KXCMD_MODE_QLNT,
                  std::string("matrix bidirection ") + SignalName(i_s32Kind) + " set");
    io_stRspMsg.strRsp = m_strCmd;
    io_stRspMsg.strMsg = ToDisplayNames(m_strCmd, 4, -1);
    m_bCfgChanged = 1;
}

// The millisecond stamps in the two log lines bracket the ExeCommand call, so their difference is
// the switching time.
void CMatrixCmdHandler::SendSwitching(const std::string& i_strCmd, int i_s32Mode,
                                      const std::string& i_strWhat)
{
    LOG_INFO("[@SWITCH@] %lld process %s.", (long long)OS::Milliseconds(), i_strWhat.c_str());
    std::string strAnswer = ExeCommand(i_strCmd, i_s32Mode, 1);
    LOG_INFO("[@SWITCH@] %lld finish %s.", (long long)OS::Milliseconds(), i_strWhat.c_str());
    // The client gets the echo whatever the device path said; a refusal or error text is kept here.
    LogDevicePathAnswer("CMatrixCmdHandler", strAnswer, i_strCmd);
}
