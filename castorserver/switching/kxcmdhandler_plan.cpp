// CKxCmdHandler's switching plan on the legacy path: what each command switches (transmitter to receivers,
// per-signal tables for RQ387 receivers, recorded receiver names), and the switching texts built from it.
#include "kxcmdhandler.h"

#include "cmdhandler.h"
#include "kxlog.h"
#include "stringsplitter.h"
#include "textutils.h"

#include <algorithm>

namespace
{
// Receivers addressed without a transmitter are filed under this key.
const char* const s_pszNoTx = "NV44-NULL:0:0";
// Names stop being appended when no more than this much room is left.
const size_t kMinRoom = 25;

// The words of a group, without the first i_nSkip words when it is the first group.
std::vector<std::string> GroupWords(const std::string& i_strGroup, bool i_bFirst, size_t i_nSkip)
{
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strGroup, " ");
    if (i_bFirst)
    {
        // Only the first group loses its leading command words. std::min keeps the erase inside
        // the vector when the group is shorter than i_nSkip: skipping 2 words of ["mv"] leaves it
        // empty.
        vecWords.erase(vecWords.begin(), vecWords.begin() + std::min(i_nSkip, vecWords.size()));
    }
    return vecWords;
}
} // namespace

Bool16 CKxCmdHandler::IsRQ387Cmd(const std::string& i_strText)
{
    // The match is a substring match anywhere in the text, so one group carrying either prefix
    // marks the whole part.
    return Contains(i_strText, "RQ387-") || Contains(i_strText, "RQ387S-");
}

Bool16 CKxCmdHandler::PlanSwitching(const char* i_pszPart)
{
    std::string strPart = i_pszPart;
    static const char* const s_apszSignalSets[] = {"matrix video set", "matrix audio set", "matrix usb set",
                                                   "matrix infrared set", "matrix serial set"};
    // An RQ387 part that names one of the five signal sets goes whole to the table at that set's
    // index. The first contained phrase in array order wins, and nothing else is planned for it.
    // An RQ387 part with none of the five, such as "matrix set", falls through to the checks
    // below.
    if (IsRQ387Cmd(strPart))
    {
        for (size_t i = 0; i < 5; ++i)
        {
            if (Contains(strPart, s_apszSignalSets[i]))
            {
                m_aSignalTables[i].AddGroups(strPart);
                return true;
            }
        }
    }
    // Every check is a substring match, so the order of the checks decides which branch takes a
    // part.
    if (Contains(strPart, "matrix set") || Contains(strPart, "matrix video set") ||
        Contains(strPart, "matrix audio set") || Contains(strPart, "matrix usb set"))
    {
        return PlanMatrix(strPart);
    }
    // This is checked before the general "vw" branch, which would otherwise take the part. Every
    // word from the seventh on is a receiver.
    if (Contains(strPart, "vw bezelgap"))
    {
        std::vector<std::string> vecWords = CStringSplitter::Words(strPart, " ");
        for (size_t i = 6; i < vecWords.size(); ++i)
        {
            PlanUnassigned(vecWords[i]);
        }
        return true;
    }
    // Parts with "change" or "canvas" are kept out here so that the branches below handle them.
    if (Contains(strPart, "vw") && !Contains(strPart, "change") && !Contains(strPart, "canvas"))
    {
        // The receiver of the wall, then the first word of each group of five after the first six.
        std::vector<std::string> vecWords = CStringSplitter::Words(strPart, " ");
        // i runs 1, 6, 11, 16 and so on: from 1 it jumps to 6, then it grows by 5.
        for (size_t i = 1; i < vecWords.size(); i = (i == 1 ? 6 : i + 5))
        {
            PlanUnassigned(vecWords[i]);
        }
        return true;
    }
    if (Contains(strPart, "video_overlay set"))
    {
        std::vector<std::string> vecWords = CStringSplitter::Words(strPart, " ");
        // When "-a" appears anywhere in the part, the name is word 4 instead of word 2. A part too
        // short for that index records nothing but still succeeds.
        size_t nIndex = Contains(strPart, "-a") ? 4 : 2;
        if (nIndex < vecWords.size())
        {
            RecordName(vecWords[nIndex]);
        }
        return true;
    }
    if (Contains(strPart, "mv set"))
    {
        // In "mv set a ..., b ...", the first group skips "mv set". Then a and b are planned
        // without a transmitter unless they are already listed.
        return PlanReceiverGroups(strPart, 2);
    }
    if (Contains(strPart, "vw change"))
    {
        return PlanTxPairs(strPart, 2);
    }
    if (Contains(strPart, "vw canvas"))
    {
        // Seven leading words are skipped in the first group. The rest are the same
        // receiver-transmitter pairs as "vw change".
        return PlanTxPairs(strPart, 7);
    }
    if (Contains(strPart, "multiview set"))
    {
        std::vector<std::string> vecWords = CStringSplitter::Words(strPart, " ");
        if (vecWords.size() > 2)
        {
            RecordName(vecWords[2]);
        }
        return true;
    }
    // Any other part is accepted and sent without anything being recorded.
    return true;
}

bool CKxCmdHandler::PlanMatrix(const std::string& i_strPart)
{
    std::vector<std::string> vecGroups = CStringSplitter::Words(i_strPart, ",");
    for (size_t g = 0; g < vecGroups.size(); ++g)
    {
        std::vector<std::string> vecWords = CStringSplitter::Words(vecGroups[g], " ");
        size_t nTx = 0;
        // In the first group the transmitter follows "set"; in later groups it is the first word.
        // Example: "matrix video set T1 R1 R2, T2 R3" gives T1 with R1 and R2, and T2 with R3.
        if (g == 0 && !vecWords.empty() && vecWords[0] == "matrix")
        {
            auto itSet = std::find(vecWords.begin(), vecWords.end(), "set");
            // Without "set", nTx becomes the word count, so the check below fails the part.
            nTx = itSet == vecWords.end() ? vecWords.size() : size_t(itSet - vecWords.begin()) + 1;
        }
        if (nTx >= vecWords.size())
        {
            LOG_WARN("PlanSwitching: group [%s] of [%s] has no transmitter", vecGroups[g].c_str(),
                     MaskCmdPassword(i_strPart).c_str());
            // Groups before the failing one stay in the plan.
            return false;
        }
        std::vector<std::string> vecRx;
        for (size_t i = nTx + 1; i < vecWords.size(); ++i)
        {
            // Each receiver is taken off every list it was on (the first occurrence in each list),
            // so it ends up under the latest transmitter only.
            RemoveFromPlan(vecWords[i]);
            vecRx.push_back(vecWords[i]);
        }
        // operator[] creates the transmitter's entry even when the group names no receiver.
        std::vector<std::string>& vecList = m_mapPlan[vecWords[nTx]];
        vecList.insert(vecList.end(), vecRx.begin(), vecRx.end());
    }
    // The plan's words come from the text: one that carries a password is not listed.
    if (MaskCmdPassword(i_strPart) == i_strPart)
    {
        LogPlan();
    }
    return true;
}

bool CKxCmdHandler::PlanReceiverGroups(const std::string& i_strPart, size_t i_nSkip)
{
    std::vector<std::string> vecGroups = CStringSplitter::Words(i_strPart, ",");
    for (size_t g = 0; g < vecGroups.size(); ++g)
    {
        std::vector<std::string> vecWords = GroupWords(vecGroups[g], g == 0, i_nSkip);
        // If no words are left after skipping, as in a part of just "mv set", the whole part
        // fails.
        if (vecWords.empty())
        {
            LOG_WARN("PlanSwitching: group [%s] of [%s] has no receiver", vecGroups[g].c_str(),
                     MaskCmdPassword(i_strPart).c_str());
            return false;
        }
        PlanUnassigned(vecWords[0]);
    }
    return true;
}

bool CKxCmdHandler::PlanTxPairs(const std::string& i_strPart, size_t i_nSkip)
{
    std::vector<std::string> vecGroups = CStringSplitter::Words(i_strPart, ",");
    for (size_t g = 0; g < vecGroups.size(); ++g)
    {
        std::vector<std::string> vecWords = GroupWords(vecGroups[g], g == 0, i_nSkip);
        if (vecWords.size() < 2)
        {
            LOG_WARN("PlanSwitching: group [%s] of [%s] lacks its receiver or transmitter",
                     vecGroups[g].c_str(), MaskCmdPassword(i_strPart).c_str());
            return false;
        }
        // Word 0 is the receiver and word 1 the transmitter; the receiver moves to that
        // transmitter's list.
        RemoveFromPlan(vecWords[0]);
        m_mapPlan[vecWords[1]].push_back(vecWords[0]);
    }
    return true;
}

void CKxCmdHandler::PlanUnassigned(const std::string& i_strRx)
{
    // If the receiver is listed anywhere, under a transmitter or under the no-transmitter key, it
    // stays where it is, so repeats are not added.
    for (const auto& stEntry : m_mapPlan)
    {
        if (std::find(stEntry.second.begin(), stEntry.second.end(), i_strRx) != stEntry.second.end())
        {
            return;
        }
    }
    m_mapPlan[s_pszNoTx].push_back(i_strRx);
}

void CKxCmdHandler::RemoveFromPlan(const std::string& i_strRx)
{
    for (auto& stEntry : m_mapPlan)
    {
        auto itRx = std::find(stEntry.second.begin(), stEntry.second.end(), i_strRx);
        if (itRx != stEntry.second.end())
        {
            stEntry.second.erase(itRx);
        }
    }
}

void CKxCmdHandler::RecordName(const std::string& i_strName)
{
    // Past kMaxNames, further names are dropped without notice; repeated names are kept.
    if (m_vecNames.size() < kMaxNames)
    {
        m_vecNames.push_back(i_strName);
    }
}

void CKxCmdHandler::LogPlan() const
{
    for (const auto& stEntry : m_mapPlan)
    {
        LOG_DEBUG("TX: <%s>", stEntry.first.c_str());
        for (const std::string& strRx : stEntry.second)
        {
            LOG_DEBUG("RX: <%s>", strRx.c_str());
        }
    }
}

void CKxCmdHandler::AppendRecordedNames()
{
    for (const std::string& strName : m_vecNames)
    {
        // This is the room left up to kMaxCmdLen, clamped to 0 when the buffer is already longer.
        size_t nRoom = kMaxCmdLen > m_strSwitchBuf.size() ? kMaxCmdLen - m_strSwitchBuf.size() : 0;
        // A name already found as a substring anywhere in the buffer is skipped. Once 25 or fewer
        // bytes remain, every remaining name is skipped too, since the room only shrinks.
        if (m_strSwitchBuf.find(strName) != std::string::npos || nRoom <= kMinRoom)
        {
            continue;
        }
        // The leading blank takes one byte, so the name is cut to nRoom - 1. At 65500 bytes the
        // room is 36, so at most 35 name bytes are added and the buffer ends at exactly 65536.
        m_strSwitchBuf += " " + strName.substr(0, nRoom - 1);
    }
}

void CKxCmdHandler::BuildApplyText(const std::string& i_strDatagram)
{
    // "0apapplymsg_b_vw_change" then " <name>" per device: the text from offset 8, the names from 24.
    if (Contains(m_strSwitchBuf, "msg_b_vw_change"))
    {
        // A datagram of 24 bytes or fewer adds nothing to an existing vw_change text.
        if (i_strDatagram.size() > 24)
        {
            m_strSwitchBuf += " " + i_strDatagram.substr(24);
        }
    }
    else
    {
        // Otherwise the buffer is replaced by the datagram from offset 8, or emptied when the
        // datagram has 8 bytes or fewer.
        m_strSwitchBuf = i_strDatagram.size() > 8 ? i_strDatagram.substr(8) : std::string();
    }
    if (m_strSwitchBuf.size() > kMaxCmdLen)
    {
        m_strSwitchBuf.resize(kMaxCmdLen);
    }
    // Only a short text gets the recorded names. "msg_b_vw_change" alone is 15 bytes and
    // qualifies, while a buffer of 22 bytes or more keeps only its own content.
    if (m_strSwitchBuf.size() <= 21)
    {
        AppendRecordedNames();
    }
}
