// Handler of the "vw" commands: checks the words, edits the walls, sends their device texts and
// composes the replies.
#include "vwcmdhandler.h"

#include "device.h"
#include "device_matrix.h"
#include "devicenames.h"
#include "kxlog.h"
#include "stringsplitter.h"
#include "videowall.h"

namespace
{
const char* const s_pszUnknown = "unknown command";

// When the word names no device, the word itself is used unchanged.
std::string DisplayNameOr(const std::string& i_strWord)
{
    CDevice* pDevice = FindDevice(i_strWord);
    return pDevice != nullptr ? pDevice->GetDisplayName() : i_strWord;
}
} // namespace

// The tests run in a fixed order. "add" with six words makes a new wall when word 2 names none,
// and otherwise adds positions. "add" with "layout" as word 3 and at least eight words is tested
// before the position form. "change" with four words sets a wall's transmitter when word 2 names a
// wall, and otherwise a receiver's transmitter.
CVWCmdHandler::E_Form CVWCmdHandler::Form() const
{
    if (m_vecWords.size() <= 1)
    {
        return kFormNone;
    }
    const std::string& strSub = m_vecWords[1];
    // The lists store and send nothing: a word of any bytes is a name they do not find.
    if (strSub == "get" || strSub == "getsource")
    {
        return strSub == "get" ? kFormGet : kFormGetSource;
    }
    if (!IsPlainWallCmdText(m_strCmd))
    {
        return kFormNone;
    }
    size_t uCount = m_vecWords.size();
    // Looked up once, before any branch; the "add" and "change" forms depend on it.
    bool bNamesWall = uCount > 2 && FindVideoWall(m_vecWords[2]) != nullptr;
    if (strSub == "add" && uCount == 6 && !bNamesWall)
    {
        return kFormAdd;
    }
    if (strSub == "add" && uCount >= 8 && m_vecWords[3] == "layout")
    {
        return kFormAddLayout;
    }
    if (strSub == "add" && uCount >= 6 && bNamesWall)
    {
        return kFormAddPosition;
    }
    if (strSub == "rm")
    {
        // Three words remove the whole wall, four or more remove members, and the two-word "vw rm"
        // matches no form.
        return uCount == 3 ? kFormRemove : uCount >= 4 ? kFormRemoveMember : kFormNone;
    }
    if (strSub == "change" && uCount == 3)
    {
        return kFormClear;
    }
    if (strSub == "change" && uCount == 4)
    {
        return bNamesWall ? kFormChangeWallTx : kFormChangeTx;
    }
    if (strSub == "bezelgap" && uCount == 7)
    {
        return kFormBezelGap;
    }
    if (strSub == "stretch" && uCount == 4)
    {
        return kFormStretch;
    }
    return strSub == "pictureparam" && uCount >= 9 ? kFormPictureParam : kFormNone;
}

void CVWCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CVWCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.strRsp = s_pszUnknown;
    io_stRspMsg.u32Result = 2;
    switch (Form())
    {
    case kFormNone:
        break;
    case kFormAdd:
        ProcessAdd(io_stRspMsg);
        break;
    case kFormAddLayout:
        ProcessAddLayout(io_stRspMsg);
        break;
    case kFormAddPosition:
        ProcessAddPostion(io_stRspMsg);
        break;
    case kFormRemove:
        ProcessRemove(io_stRspMsg);
        break;
    case kFormRemoveMember:
        ProcessRemoveMember(io_stRspMsg);
        break;
    case kFormClear:
        ProcessClear(io_stRspMsg);
        break;
    case kFormChangeWallTx:
        ProcessChangeWallTx(io_stRspMsg);
        break;
    case kFormChangeTx:
        ProcessChangeTx(io_stRspMsg);
        break;
    case kFormBezelGap:
        ProcessWallEdit(io_stRspMsg, &CVideoWall::ChangeBezelGap);
        break;
    case kFormStretch:
        ProcessWallEdit(io_stRspMsg, &CVideoWall::ChangeStretchType);
        break;
    case kFormPictureParam:
        ProcessPictureParam(io_stRspMsg);
        break;
    case kFormGet:
        ProcessGet(io_stRspMsg);
        break;
    case kFormGetSource:
        ProcessGetSource(io_stRspMsg);
        break;
    }
}

// kFormAdd, kFormRemove and both lists fall to the default branch and plan an empty text.
std::string CVWCmdHandler::PlannedLegacyText()
{
    // The edits run on a copy of the wall that touches no member record.
    E_Form eForm = Form();
    CVideoWall* pWall = m_vecWords.size() > 2 ? FindVideoWall(m_vecWords[2]) : nullptr;
    std::string strVwCmd;
    std::string strReply;
    std::string strDisplay;
    switch (eForm)
    {
    case kFormAddLayout:
    {
        if (pWall != nullptr || !CheckLayoutCommand(m_strCmd))
        {
            return std::string();
        }
        // The rows and columns come from words 4 and 5, the same words ProcessAddLayout uses. This
        // wall is a local object and never enters the registry.
        CVideoWall objWall(m_vecWords[2], ParseCmdNumber(m_vecWords[4]), ParseCmdNumber(m_vecWords[5]));
        return objWall.FillLayout(m_strCmd, false) ? LayoutText(objWall) : std::string();
    }
    case kFormAddPosition:
    {
        // Form chose this form only when word 2 names a wall, so pWall is not null here; the same
        // holds for kFormChangeWallTx.
        CVideoWall objWall(*pWall);
        return objWall.AddPositions(m_strCmd, strVwCmd, strReply, strDisplay, false) ? strVwCmd
                                                                                     : std::string();
    }
    case kFormRemoveMember:
    {
        if (pWall == nullptr)
        {
            return std::string();
        }
        CVideoWall objWall(*pWall);
        return objWall.RemoveMembers(m_strCmd, strVwCmd, strReply, false) ? strVwCmd : std::string();
    }
    case kFormClear:
    {
        CDevice* pRx = FindDevice(m_vecWords[2]);
        // The cleared receiver's text is built at NoWallPos() without calling ResetWallPos on the
        // device.
        return pRx != nullptr && pRx->IsReceiver() ? BuildVwCommandAt(pRx, NoWallPos()) : std::string();
    }
    case kFormChangeWallTx:
    {
        CVideoWall objWall(*pWall);
        objWall.SetTx(FindDevice(m_vecWords[3]), false);
        return WallTxText(objWall);
    }
    case kFormChangeTx:
    {
        CDevice* pRx = FindDevice(m_vecWords[2]);
        CDevice* pTx = FindDevice(m_vecWords[3]);
        // These are the same checks as ProcessChangeTx. A word 3 that names no device is allowed
        // and gives an empty transmitter name.
        if (pRx == nullptr || !pRx->IsReceiver() || (pTx != nullptr && !pTx->IsTransmitter()))
        {
            return std::string();
        }
        return BuildVwChangeCommandTo(pRx, pTx != nullptr ? pTx->GetDevName() : std::string());
    }
    case kFormBezelGap:
    case kFormStretch:
    {
        if (pWall == nullptr)
        {
            return std::string();
        }
        CVideoWall objWall(*pWall);
        bool bDone = eForm == kFormBezelGap ? objWall.ChangeBezelGap(m_strCmd, strVwCmd, strReply)
                                            : objWall.ChangeStretchType(m_strCmd, strVwCmd, strReply);
        return bDone ? strVwCmd : std::string();
    }
    case kFormPictureParam:
        return pWall != nullptr ? PictureParamText() : std::string();
    default:
        return std::string();
    }
}

std::string CVWCmdHandler::LayoutText(const CVideoWall& i_objWall)
{
    // For example, the result is "<layout text>;<matrix text>", which ProcessAddLayout sends in
    // one call.
    return i_objWall.BuildLayoutCommand() + ";" + i_objWall.BuildMatrixCommand();
}

std::string CVWCmdHandler::WallTxText(const CVideoWall& i_objWall)
{
    // Four texts joined by ";", in the order layout, bezel gap, stretch, matrix.
    return i_objWall.BuildLayoutCommand() + ";" + i_objWall.BuildBezelGapCommand() + ";" +
           i_objWall.BuildStretchCommand() + ";" + i_objWall.BuildMatrixCommand();
}

std::string CVWCmdHandler::PictureParamText() const
{
    std::string strText = "vw pictureparam";
    // Word 2, the wall name, is left out: command word k lands at word k-1 of the new text, so
    // index 6 passed below is command word 7.
    for (size_t k = 3; k < m_vecWords.size(); ++k)
    {
        strText += " " + m_vecWords[k];
    }
    return ToDevNames(strText, 6, -1);
}

void CVWCmdHandler::ProcessAdd(T_RspMsg& io_stRspMsg)
{
    SInt32 s32Rows = ParseCmdNumber(m_vecWords[3]);
    SInt32 s32Cols = ParseCmdNumber(m_vecWords[4]);
    // Rows and columns must lie from 1 to kMaxWallCells; otherwise the reply stays "unknown
    // command" and no wall is made.
    if (s32Rows <= 0 || s32Cols <= 0 || s32Rows > kMaxWallCells || s32Cols > kMaxWallCells)
    {
        return;
    }
    // Form chose kFormAdd only when word 2 names no wall, so this call creates a new wall.
    CVideoWall* pWall = FindOrCreateVideoWall(m_vecWords[2], s32Rows, s32Cols);
    pWall->SetTx(FindDevice(m_vecWords[5]), true);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = "videowall item " + m_vecWords[2] + " create and assign " + m_vecWords[5] + " to it";
    // In "videowall item <wall> create and assign <tx> to it" the transmitter is word 6.
    io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, 6, 7);
}

void CVWCmdHandler::ProcessAddLayout(T_RspMsg& io_stRspMsg)
{
    if (FindVideoWall(m_vecWords[2]) != nullptr)
    {
        io_stRspMsg.strRsp = m_vecWords[2] + " already exist.";
        return;
    }
    if (!CheckLayoutCommand(m_strCmd))
    {
        LOG_ERROR("ProcessAddLayout get invalid msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
        return;
    }
    CVideoWall* pWall =
        FindOrCreateVideoWall(m_vecWords[2], ParseCmdNumber(m_vecWords[4]), ParseCmdNumber(m_vecWords[5]));
    // FillLayout runs after the wall is already in the registry, so a failure must remove the wall
    // again.
    if (!pWall->FillLayout(m_strCmd))
    {
        // A word that is no receiver: the new wall goes again and nothing is sent.
        RemoveVideoWall(m_vecWords[2]);
        LOG_ERROR("ProcessAddLayout get invalid msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
        return;
    }
    ExeCommand(LayoutText(*pWall), 0, true);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = pWall->BuildLayoutReply();
    // The display names start at word 4 of the layout reply and run to its end.
    io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, 4, -1);
}

void CVWCmdHandler::ProcessAddPostion(T_RspMsg& io_stRspMsg)
{
    CVideoWall* pWall = FindVideoWall(m_vecWords[2]);
    std::string strVwCmd;
    std::string strReply;
    std::string strDisplay;
    if (pWall == nullptr || !pWall->AddPositions(m_strCmd, strVwCmd, strReply, strDisplay))
    {
        LOG_ERROR("ProcessAddPostion get invalid msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
        return;
    }
    ExeCommand(strVwCmd, 0, true);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = strReply;
    io_stRspMsg.strMsg = strDisplay;
}

void CVWCmdHandler::ProcessRemove(T_RspMsg& io_stRspMsg)
{
    if (FindVideoWall(m_vecWords[2]) == nullptr)
    {
        return;
    }
    // No device text is sent for a whole-wall removal; only the registry changes.
    RemoveVideoWall(m_vecWords[2]);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = "videowall item " + m_vecWords[2] + " removed";
}

void CVWCmdHandler::ProcessRemoveMember(T_RspMsg& io_stRspMsg)
{
    CVideoWall* pWall = FindVideoWall(m_vecWords[2]);
    std::string strVwCmd;
    std::string strReply;
    if (pWall == nullptr || !pWall->RemoveMembers(m_strCmd, strVwCmd, strReply))
    {
        return;
    }
    ExeCommand(strVwCmd, 0, true);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = strReply;
    // "videowall config change: remove <receivers> from <wall>": the receivers are words 4 on.
    SInt32 s32Removed = SInt32(CStringSplitter::Words(strReply, " ").size()) - 6;
    if (s32Removed > 0)
    {
        io_stRspMsg.strMsg = ToDisplayNames(strReply, 4, 3 + s32Removed);
    }
}

void CVWCmdHandler::ProcessClear(T_RspMsg& io_stRspMsg)
{
    CDevice* pRx = FindDevice(m_vecWords[2]);
    if (pRx == nullptr || !pRx->IsReceiver())
    {
        return;
    }
    // The position is reset before the text is built, so the text carries the cleared position.
    pRx->ResetWallPos();
    ExeCommand(BuildVwCommand(pRx), 0, true);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = "videowall config clear: " + m_vecWords[2];
}

void CVWCmdHandler::ProcessChangeWallTx(T_RspMsg& io_stRspMsg)
{
    CVideoWall* pWall = FindVideoWall(m_vecWords[2]);
    if (pWall == nullptr)
    {
        return;
    }
    pWall->SetTx(FindDevice(m_vecWords[3]), true);
    ExeCommand(WallTxText(*pWall), 0, true);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = "videowall " + m_vecWords[2] + " tx connect to " + m_vecWords[3];
    io_stRspMsg.strMsg = ToDisplayNames(io_stRspMsg.strRsp, 5, -1);
}

void CVWCmdHandler::ProcessChangeTx(T_RspMsg& io_stRspMsg)
{
    CDevice* pRx = FindDevice(m_vecWords[2]);
    CDevice* pTx = FindDevice(m_vecWords[3]);
    if (pRx == nullptr || !pRx->IsReceiver() || (pTx != nullptr && !pTx->IsTransmitter()))
    {
        return;
    }
    pRx->ResetWallPos();
    // A transmitter word that names no device sets an empty transmitter name.
    pRx->SetTxName(pTx != nullptr ? pTx->GetDevName() : std::string(), 1);
    ExeCommand(BuildVwChangeCommand(pRx), 0, true);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = "videowall config clear: " + m_vecWords[2] + " and connect to " + m_vecWords[3];
    // Each word is replaced by its device's display name on its own, and left as it is when no
    // device has that name.
    io_stRspMsg.strMsg = "videowall config clear: " + DisplayNameOr(m_vecWords[2]) + " and connect to " +
                         DisplayNameOr(m_vecWords[3]);
}

void CVWCmdHandler::ProcessWallEdit(T_RspMsg& io_stRspMsg, WallEdit i_pfnEdit)
{
    CVideoWall* pWall = FindVideoWall(m_vecWords[2]);
    std::string strVwCmd;
    std::string strReply;
    // bezelgap and stretch share this path through a member pointer, because both edits take the
    // command and fill the same two outputs.
    if (pWall == nullptr || !(pWall->*i_pfnEdit)(m_strCmd, strVwCmd, strReply))
    {
        return;
    }
    ExeCommand(strVwCmd, 0, true);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = strReply;
}

void CVWCmdHandler::ProcessPictureParam(T_RspMsg& io_stRspMsg)
{
    if (FindVideoWall(m_vecWords[2]) == nullptr)
    {
        io_stRspMsg.strRsp = "vw " + m_vecWords[2] + " does not exist";
        return;
    }
    std::string strReply = "set videowall " + m_vecWords[2] + "'s pictureparam:";
    for (size_t k = 3; k < m_vecWords.size(); ++k)
    {
        // For example, "vw pictureparam w1 a b c d e f" gives "set videowall w1's pictureparam: a
        // b c d e to f": command words 3 to 7 come before "to", and words 8 on come after it.
        if (k == 8)
        {
            strReply += " to";
        }
        strReply += " " + m_vecWords[k];
    }
    ExeCommand(PictureParamText(), 0, true);
    m_bCfgChanged = 1;
    io_stRspMsg.strRsp = strReply;
    // Reply word 10 is the first word after "to", which is command word 8.
    io_stRspMsg.strMsg = ToDisplayNames(strReply, 10, -1);
}

void CVWCmdHandler::ProcessGet(T_RspMsg& io_stRspMsg)
{
    // The info text goes to the reply, and the same call fills the message through its output
    // argument.
    io_stRspMsg.strRsp = GetVideoWallInfo(m_strCmd, io_stRspMsg.strMsg);
}

void CVWCmdHandler::ProcessGetSource(T_RspMsg& io_stRspMsg)
{
    io_stRspMsg.strRsp = GetVideoWallSourceInfo(m_strCmd, io_stRspMsg.strMsg);
}
