// Device-family router: the one lock, the modes, the ";" split by device family, the TQ527 rewrite and
// the CR LF line ends of every reply; kxcmdInit starts the legacy path's pool.
#include "mykxcmdlib.h"

#include "KXIHSecTimeoutTask.h"
#include "KXIHSocket.h"
#include "KXIHTask.h"
#include "KXIHev.h"
#include "OSMutex.h"
#include "OSThread.h"
#include "cmdhandler.h"
#include "device.h"
#include "deviceproperties.h"
#include "kxcmdhandler.h"
#include "kxlog.h"
#include "qlntcmd.h"
#include "stringsplitter.h"
#include "textutils.h"
#include "timeconsume.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
const char* const s_pszBlank = " ";
const char* const s_pszSemicolon = ";";

// Created before main runs and never destroyed, so late callers at exit still find it.
OSMutex& RouterMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}
OSMutex& s_rRouterMutexAtStart = RouterMutex();

std::string JoinWords(const std::vector<std::string>& i_vecWords, const char* i_pszSep)
{
    std::string strOut;
    for (const std::string& strWord : i_vecWords)
    {
        if (!strOut.empty())
        {
            strOut += i_pszSep;
        }
        strOut += strWord;
    }
    return strOut;
}

// The sub-transmitter of a hybrid transmitter that serves the receiver: the secondary one for RQ387
// receivers, else the primary one; empty when the transmitter is unknown.
std::string SubTxFor(const CDevice* i_pTx, const std::string& i_strRx)
{
    if (i_pTx == nullptr)
    {
        return std::string();
    }
    return IsRQ387Name(i_strRx) ? i_pTx->GetSecondarySubTxName() : i_pTx->GetPrimarySubTxName();
}

// Parts that do not name a TQ527 transmitter pass unchanged; the others are rewritten by their command,
// or dropped when no rule rewrites them.
std::string RewritePart(const std::string& i_strPart)
{
    if (!IsTQ527Cmd(i_strPart))
    {
        return i_strPart;
    }
    static const char* const s_apszMatrixSets[] = {"matrix set",          "matrix video set",
                                                   "matrix audio set",    "matrix usb set",
                                                   "matrix infrared set", "matrix serial set"};
    for (const char* pszPrefix : s_apszMatrixSets)
    {
        if (StartsWith(i_strPart, pszPrefix))
        {
            return RewriteTQ527MatrixSet(i_strPart);
        }
    }
    if (StartsWith(i_strPart, "vw change"))
    {
        return RewriteTQ527VwChange(i_strPart);
    }
    if (StartsWith(i_strPart, "vw canvas"))
    {
        return RewriteTQ527VwCanvas(i_strPart);
    }
    if (i_strPart.find("multiview set") != std::string::npos)
    {
        return RewriteTQ527Multiview(i_strPart);
    }
    return std::string();
}

// The ";"-separated parts of a command, empty parts dropped; a ";" inside double quotes (serial data)
// separates nothing.
std::vector<std::string> SplitParts(const std::string& i_strCmd)
{
    return CStringSplitter::PartsOutsideQuotes(i_strCmd, ';');
}

// Mode 0's split of a command: the chip-family parts joined, and the legacy parts joined.
struct T_FamilyTexts
{
    bool bQlnt = false;
    bool bLegacy = false;
    std::string strQlnt;
    std::string strLegacy;
};

T_FamilyTexts SplitByFamily(const std::string& i_strCmd)
{
    std::vector<std::string> vecQlnt;
    std::vector<std::string> vecLegacy;
    for (const std::string& strPart : SplitParts(i_strCmd))
    {
        (IsQlntDeviceCmd(strPart) ? vecQlnt : vecLegacy).push_back(strPart);
    }
    T_FamilyTexts stTexts;
    stTexts.bQlnt = !vecQlnt.empty();
    stTexts.bLegacy = !vecLegacy.empty();
    stTexts.strQlnt = JoinWords(vecQlnt, s_pszSemicolon);
    stTexts.strLegacy = JoinWords(vecLegacy, s_pszSemicolon);
    return stTexts;
}

// Mode 0: chip-family parts first, then the legacy parts; the legacy answer comes first in the reply.
// The TQ527 rewrite reads the registry after the chip-family wait, so a change made meanwhile counts.
void RouteByFamily(const std::string& i_strCmd, std::string& o_strReply)
{
    T_FamilyTexts stTexts = SplitByFamily(i_strCmd);
    std::string strQlntReply;
    std::string strLegacyReply;
    if (stTexts.bQlnt)
    {
        CQlntCmd::Do(stTexts.strQlnt, strQlntReply);
    }
    if (stTexts.bLegacy)
    {
        if (IsTQ527Cmd(stTexts.strLegacy))
        {
            std::string strRewritten = RewriteTQ527Cmd(stTexts.strLegacy);
            kxcmdLegacy(strRewritten.c_str(), strLegacyReply);
            LOG_INFO("kxcmdTQ527: req[%s] rsp[%s]", MaskCmdPassword(strRewritten).c_str(),
                     MaskCmdPassword(strLegacyReply).c_str());
        }
        else
        {
            kxcmdLegacy(stTexts.strLegacy.c_str(), strLegacyReply);
        }
    }
    o_strReply = strLegacyReply;
    if (!strQlntReply.empty() && !strLegacyReply.empty())
    {
        o_strReply += s_pszSemicolon;
    }
    o_strReply += strQlntReply;
}
} // namespace

bool IsQlntDeviceCmd(const std::string& i_strText)
{
    return ContainsQlntModel(i_strText);
}

size_t LegacyRoutedLength(const std::string& i_strCmd)
{
    std::string strLegacy = SplitByFamily(i_strCmd).strLegacy;
    return IsTQ527Cmd(strLegacy) ? RewriteTQ527Cmd(strLegacy).size() : strLegacy.size();
}

bool IsTQ527Cmd(const std::string& i_strText)
{
    return i_strText.find("TQ527-") != std::string::npos;
}

int kxcmdInit()
{
    static bool s_bStarted = false;
    if (s_bStarted)
    {
        return 1;
    }
    s_bStarted = true;
    OSThread::Initialize(0x200000);
    KXIHTaskThreadPool<kLegacyPool>::AddThreads(4, 0);
    KXIHSecTimeoutTask<kLegacyPool>::Initialize();
    KXIHev<kLegacyPool>::StartEvents();
    KXIHSocket<kLegacyPool>::Initialize();
    KXIHSocket<kLegacyPool>::StartThread();
    CKxCmdHandler::Init();
    return 1;
}

int kxcmdTQ527(const std::string& i_strCmd, std::string& o_strReply, int i_s32Mode)
{
    if (i_strCmd.empty())
    {
        return 0;
    }
    OSMutexLocker objLocker(&RouterMutex());
    {
        CTimeConsume objTimer(MaskCmdPassword(i_strCmd), 50, kxlog::BaseName(__FILE__), __LINE__);
        if (i_s32Mode == KXCMD_MODE_LEGACY)
        {
            kxcmdLegacy(i_strCmd.c_str(), o_strReply);
        }
        else if (i_s32Mode == KXCMD_MODE_QLNT)
        {
            // The chip path leaves the reply alone when it has no answer: the caller gets an empty one.
            o_strReply.clear();
            CQlntCmd::Do(i_strCmd, o_strReply);
        }
        else
        {
            RouteByFamily(i_strCmd, o_strReply);
        }
    }
    o_strReply = ReplaceAll(ReplaceAll(o_strReply, "\r\n", "\n"), "\n", "\r\n");
    LOG_INFO("kxcmd: req[%s] rsp[%s]", MaskCmdPassword(i_strCmd).c_str(),
             MaskCmdPassword(o_strReply).c_str());
    return 1;
}

std::string RewriteTQ527Cmd(const std::string& i_strCmd)
{
    std::string strOut;
    for (const std::string& strPart : CStringSplitter::Words(i_strCmd, s_pszSemicolon))
    {
        // A dropped part after a kept one leaves a trailing ";", which the legacy path skips.
        if (!strOut.empty())
        {
            strOut += s_pszSemicolon;
        }
        strOut += RewritePart(strPart);
    }
    return strOut;
}

std::string RewriteTQ527MatrixSet(const std::string& i_strPart)
{
    size_t nSet = i_strPart.find("set");
    if (nSet == std::string::npos)
    {
        return i_strPart;
    }
    size_t nRest = std::min(nSet + 4, i_strPart.size());
    std::string strOut = i_strPart.substr(0, nRest);
    for (const std::string& strGroup : CStringSplitter::Words(i_strPart.substr(nRest), ","))
    {
        std::vector<std::string> vecWords = CStringSplitter::Words(strGroup, s_pszBlank);
        if (vecWords.empty())
        {
            continue;
        }
        CDevice* pTx = FindDevice(vecWords[0]);
        if (pTx == nullptr)
        {
            continue; // its receivers go with it
        }
        if (!pTx->IsHybridTx())
        {
            strOut += strGroup + ",";
            continue;
        }
        std::vector<std::string> vecRQ387;
        std::vector<std::string> vecOthers;
        for (size_t i = 1; i < vecWords.size(); ++i)
        {
            (IsRQ387Name(vecWords[i]) ? vecRQ387 : vecOthers).push_back(vecWords[i]);
        }
        if (!vecOthers.empty())
        {
            strOut += pTx->GetPrimarySubTxName() + s_pszBlank + JoinWords(vecOthers, s_pszBlank) + ",";
        }
        if (!vecRQ387.empty())
        {
            strOut += pTx->GetSecondarySubTxName() + s_pszBlank + JoinWords(vecRQ387, s_pszBlank) + ",";
        }
    }
    strOut.pop_back(); // the last "," or the blank after "set"
    return strOut;
}

std::string RewriteTQ527VwCanvas(const std::string& i_strPart)
{
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strPart, s_pszBlank);
    if (vecWords.size() != 9)
    {
        return std::string();
    }
    const CDevice* pTx = FindDevice(vecWords[8]);
    if (pTx != nullptr && !pTx->IsHybridTx())
    {
        return i_strPart;
    }
    char szOut[128];
    snprintf(szOut, 127, "vw canvas %s %s %s %s %s %s %s", vecWords[2].c_str(), vecWords[3].c_str(),
             vecWords[4].c_str(), vecWords[5].c_str(), vecWords[6].c_str(), vecWords[7].c_str(),
             SubTxFor(pTx, vecWords[7]).c_str());
    return szOut;
}

std::string RewriteTQ527VwChange(const std::string& i_strPart)
{
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strPart, s_pszBlank);
    if (vecWords.size() != 4)
    {
        return std::string();
    }
    const CDevice* pTx = FindDevice(vecWords[3]);
    if (pTx != nullptr && !pTx->IsHybridTx())
    {
        return i_strPart;
    }
    return "vw change " + vecWords[2] + s_pszBlank + SubTxFor(pTx, vecWords[2]);
}

std::string RewriteTQ527Multiview(const std::string& i_strPart)
{
    return ReplaceAll(i_strPart, "TQ527-", "TQ527M-");
}
