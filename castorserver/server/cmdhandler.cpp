// Command handler base, the handler factory and the password mask of command log lines.
#include "cmdhandler.h"

#include "audiocmdhandler.h"
#include "batCmdHandler.h"
#include "canvascmdhandler.h"
#include "ceccmdhandler.h"
#include "commandcmdhandler.h"
#include "commandplan.h"
#include "configcmdhandler.h"
#include "devicenames.h"
#include "infraredcmdhandler.h"
#include "kxcmdhandler.h"
#include "kxlog.h"
#include "matrixcmdhandler.h"
#include "mvcmdhandler.h"
#include "mviewcmdhandler.h"
#include "mykxcmdlib.h"
#include "paramcmdhandler.h"
#include "prescenecmdhandler.h"
#include "presetcmdhandler.h"
#include "privatecmdhandler.h"
#include "serialcmdhandler.h"
#include "sourcecmdhandler.h"
#include "updatecmdhandler.h"
#include "scenecmdhandler.h"
#include "stringsplitter.h"
#include "unknowcmdhandler.h"
#include "vw2cmdhandler.h"
#include "videooverlaycmdhandler.h"
#include "vwcmdhandler.h"
#include "mscenecmdhandler.h"
#include "vscenecmdhandler.h"
#include "wscene2cmdhandler.h"
#include "wscenecmdhandler.h"
#include "zonecmdhandler.h"

const char* const kUnknownCmdRsp = "unknown command";

namespace
{
// What the mode hands of the text to the legacy path, as FitsDevicePath measures it.
size_t DevicePathLength(const std::string& i_strText, int i_s32Mode)
{
    if (i_s32Mode == KXCMD_MODE_LEGACY)
    {
        return i_strText.size();
    }
    if (i_s32Mode != KXCMD_MODE_QLNT && !i_strText.empty())
    {
        return LegacyRoutedLength(i_strText);
    }
    return 0;
}

// The warning of a command whose text for the legacy path is too long, naming its first word.
void LogTooLongForDevicePath(const std::string& i_strCmd, size_t i_nLen)
{
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd.substr(0, 64), " ");
    LOG_WARN("[%s] command of %zu bytes refused: a datagram carries at most %u",
             vecWords.empty() ? "" : vecWords[0].c_str(), i_nLen, unsigned(CKxCmdHandler::kMaxDatagramText));
}
} // namespace

void LogDevicePathAnswer(const char* i_pszHandler, const std::string& i_strAnswer,
                         const std::string& i_strCmd)
{
    if (!i_strAnswer.empty())
    {
        LOG_WARN("%s: device path answered [%s] to [%s]", i_pszHandler, MaskCmdPassword(i_strAnswer).c_str(),
                 MaskCmdPassword(i_strCmd).c_str());
    }
}

CCmdHandler::CCmdHandler(const T_ReqMsg& i_stReqMsg, CCmdHandler* i_pSink)
    : m_stReqMsg(i_stReqMsg), m_strCmd(i_stReqMsg.strReq), m_pSink(i_pSink), m_bPostprocess(1),
      m_bCfgChanged(0)
{
}

CCmdHandler::CCmdHandler(const std::string& i_strCmd, CCmdHandler* i_pSink)
    : m_strCmd(i_strCmd), m_pSink(i_pSink), m_bPostprocess(1), m_bCfgChanged(0)
{
}

void CCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    io_stRspMsg.strRsp = kUnknownCmdRsp;
    io_stRspMsg.u32Result = 0;
}

void CCmdHandler::AppendRsp(const std::string& /*i_strCmd*/) {}

std::string CCmdHandler::ExeCommand(const std::string& i_strCmd, int i_s32Mode, Bool16 i_bUseSink)
{
    if (m_pSink != nullptr && i_bUseSink)
    {
        m_pSink->AppendRsp(i_strCmd);
        return std::string();
    }
    std::string strReply;
    kxcmdTQ527(i_strCmd, strReply, i_s32Mode);
    return ReplaceTrueNames(strReply);
}

void CCmdHandler::SplitWords()
{
    m_vecWords = CStringSplitter::Words(m_strCmd, " ");
}

std::vector<std::string> CCmdHandler::PlannedSends()
{
    return {PlannedLegacyText()};
}

bool CCmdHandler::PlannedSendsFit()
{
    size_t nTooLong = 0;
    {
        // Planning leaves no trace: no record made or changed, no log line. The texts are measured inside
        // the plan, so that names the command itself makes or changes route as they will when it runs.
        CCommandPlan objPlan;
        for (const std::string& strText : PlannedSends())
        {
            size_t nLen = DevicePathLength(strText, PlannedMode());
            if (nLen > CKxCmdHandler::kMaxDatagramText)
            {
                nTooLong = nLen;
                break;
            }
        }
    }
    if (nTooLong == 0)
    {
        return true;
    }
    LogTooLongForDevicePath(m_strCmd, nTooLong);
    return false;
}

void CCmdHandler::ProcessIfSendable(T_RspMsg& io_stRspMsg)
{
    if (!PlannedSendsFit())
    {
        io_stRspMsg.strRsp = kUnknownCmdRsp;
        io_stRspMsg.u32Result = 2;
        m_bPostprocess = 0;
        return;
    }
    process(io_stRspMsg);
}

bool FitsDevicePath(const std::string& i_strText, const std::string& i_strCmd, int i_s32Mode)
{
    size_t nLen = DevicePathLength(i_strText, i_s32Mode);
    if (nLen <= CKxCmdHandler::kMaxDatagramText)
    {
        return true;
    }
    LogTooLongForDevicePath(i_strCmd, nLen);
    return false;
}

namespace
{
// Makes a handler of class T with the constructor that fits: from the request when there is one,
// otherwise from the bare command text.
typedef CCmdHandler* (*PFN_MakeHandler)(const T_ReqMsg* i_pReqMsg, const std::string& i_strCmd,
                                        CCmdHandler* i_pSink);

template <class T>
CCmdHandler* MakeHandler(const T_ReqMsg* i_pReqMsg, const std::string& i_strCmd, CCmdHandler* i_pSink)
{
    if (i_pReqMsg != nullptr)
    {
        return new T(*i_pReqMsg, i_pSink);
    }
    return new T(i_strCmd, i_pSink);
}

struct T_HandlerRow
{
    const char* pszWord;
    PFN_MakeHandler pfnMake;
};

// First word to handler, compared exactly; a word of no row gets CUnknowCmdHandler.
const T_HandlerRow s_aHandlerRows[] = {
    {"config", MakeHandler<CConfigCmdHandler>},
    {"matrix", MakeHandler<CMatrixCmdHandler>},
    {"vw", MakeHandler<CVWCmdHandler>},
    {"source", MakeHandler<CSourceCmdHandler>},
    {"zone", MakeHandler<CZoneCmdHandler>},
    {"canvas", MakeHandler<CCanvasCmdHandler>},
    {"audio", MakeHandler<CAudioCmdHandler>},
    {"vw2", MakeHandler<CVW2CmdHandler>},
    {"mv", MakeHandler<CMVCmdHandler>},
    {"command", MakeHandler<CCommandCmdHandler>},
    {"serial", MakeHandler<CSerialCmdHandler>},
    {"scene", MakeHandler<CSceneCmdHandler>},
    {"video_overlay", MakeHandler<CVideoOverlayCmdHandler>},
    {"private", MakeHandler<CPrivateCmdHandler>},
    {"param", MakeHandler<CParamCmdHandler>},
    {"prescene", MakeHandler<CPreSceneCmdHandler>},
    {"wscene", MakeHandler<CWSceneCmdHandler>},
    {"wscene2", MakeHandler<CWscene2CmdHandler>},
    {"mview", MakeHandler<CMviewCmdHandler>},
    {"mscene", MakeHandler<CMSceneCmdHandler>},
    {"vscene", MakeHandler<CVSceneCmdHandler>},
    {"preset", MakeHandler<CPreSetCmdHandler>},
    {"infrared", MakeHandler<CInfraredCmdHandler>},
    {"update", MakeHandler<CUpdateCmdHandler>},
    {"cec", MakeHandler<CCecCmdHandler>},
};

// Texts whose handlers take ";" themselves: a ";"-joined text holding any of them is no batch. Other
// commands that carry JSON ("vscene update") are parts of a batch that keep a ";" inside the strings and
// comments of their JSON.
const char* const s_apszNoBatch[] = {"command", "serial", "wscene apply", "wscene update", "scene apply"};

bool IsBatch(const std::string& i_strCmd)
{
    if (BatchSeparators(i_strCmd).empty())
    {
        return false;
    }
    for (const char* pszText : s_apszNoBatch)
    {
        if (i_strCmd.find(pszText) != std::string::npos)
        {
            return false;
        }
    }
    return true;
}

PFN_MakeHandler ChooseHandler(const std::string& i_strCmd)
{
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    if (vecWords.empty())
    {
        return MakeHandler<CUnknowCmdHandler>;
    }
    if (IsBatch(i_strCmd))
    {
        return MakeHandler<CBatCmdHandler>;
    }
    for (const T_HandlerRow& stRow : s_aHandlerRows)
    {
        if (vecWords[0] == stRow.pszWord)
        {
            return stRow.pfnMake;
        }
    }
    return MakeHandler<CUnknowCmdHandler>;
}
} // namespace

CCmdHandler* CreateCmdHandler(const T_ReqMsg& i_stReqMsg, CCmdHandler* i_pSink)
{
    return ChooseHandler(i_stReqMsg.strReq)(&i_stReqMsg, i_stReqMsg.strReq, i_pSink);
}

CCmdHandler* CreateCmdHandler(const std::string& i_strCmd, CCmdHandler* i_pSink)
{
    return ChooseHandler(i_strCmd)(nullptr, i_strCmd, i_pSink);
}

namespace
{
const char* const kPasswordMask = "******";

// Index of the password word of a password command, -1 for any other command.
int PasswordWordIndex(const CStringSplitter& i_objWords)
{
    if (i_objWords.Get(0) != "config" || i_objWords.Get(1) != "set")
    {
        return -1;
    }
    const std::string& strSub = i_objWords.Get(2);
    if (strSub == "webloginpasswd" || strSub == "telnetpasswd")
    {
        return 3;
    }
    if (strSub == "userList")
    {
        return 5;
    }
    return -1;
}

std::string MaskPart(const std::string& i_strPart)
{
    CStringSplitter objWords(i_strPart);
    objWords.Split(" ", 0);
    int s32Index = PasswordWordIndex(objWords);
    if (s32Index < 0 || s32Index >= objWords.Count())
    {
        return i_strPart;
    }
    // Everything from the password on: a password typed with blanks spans several words.
    return i_strPart.substr(0, size_t(objWords.GetOffset(s32Index))) + kPasswordMask;
}
} // namespace

std::string MaskCmdPassword(const std::string& i_strCmd)
{
    if (i_strCmd.find("passwd") == std::string::npos && i_strCmd.find("userList") == std::string::npos)
    {
        return i_strCmd;
    }
    std::string strOut;
    size_t nBegin = 0;
    for (;;)
    {
        size_t nEnd = i_strCmd.find(';', nBegin);
        strOut +=
            MaskPart(i_strCmd.substr(nBegin, nEnd == std::string::npos ? std::string::npos : nEnd - nBegin));
        if (nEnd == std::string::npos)
        {
            return strOut;
        }
        strOut += ';';
        nBegin = nEnd + 1;
    }
}
