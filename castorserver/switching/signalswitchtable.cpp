// Per-signal switching tables of the legacy path and their reconnect announcements.
#include "signalswitchtable.h"

#include "stringsplitter.h"

void CSignalSwitchEntry::AddRxWords(const std::string& i_strWords)
{
    CStringSplitter objWords(i_strWords);
    objWords.Split(" ", 0);
    for (const std::string& strWord : objWords.GetWords())
    {
        m_setRxNames.insert(strWord);
    }
}

std::string CSignalSwitchEntry::ToText() const
{
    std::string strText = m_strTxName;
    for (const std::string& strRx : m_setRxNames)
    {
        strText += " " + strRx;
    }
    return strText;
}

void CSignalSwitchTable::AddGroups(const std::string& i_strCmd)
{
    // The first "set" anywhere in the text is taken, and the groups start 4 bytes after it, past
    // "set" and one separator: in "matrix set T1 R1 R2,T2 R3" the groups are "T1 R1 R2" and "T2
    // R3".
    size_t nSet = i_strCmd.find("set");
    if (nSet == std::string::npos)
    {
        return;
    }
    size_t nFrom = nSet + 4;
    // Nothing follows "set" and its separator, so there are no groups to add.
    if (nFrom >= i_strCmd.size())
    {
        return;
    }
    CStringSplitter objGroups(i_strCmd.substr(nFrom));
    objGroups.Split(",", 0);
    for (const std::string& strGroup : objGroups.GetWords())
    {
        CStringSplitter objWords(strGroup);
        objWords.Split(" ", 0);
        // A lone word is a transmitter with no receivers, so it adds no entry.
        if (objWords.Count() < 2)
        {
            continue;
        }
        const std::string& strTx = objWords.Get(0);
        // A transmitter named in several groups, or in several commands, keeps one entry and
        // gathers all their receivers.
        auto itEntry = m_mapEntries.find(strTx);
        if (itEntry == m_mapEntries.end())
        {
            itEntry = m_mapEntries.emplace(strTx, CSignalSwitchEntry(strTx)).first;
        }
        itEntry->second.AddRxWords(objWords.Join(1));
    }
}

std::string CSignalSwitchTable::BuildReconnectMsg() const
{
    if (m_mapEntries.empty())
    {
        return std::string();
    }
    std::string strText = "msg_b_reconnect:" + m_strLetter + " ";
    for (const auto& stEntry : m_mapEntries)
    {
        strText += stEntry.second.ToText() + " , ";
    }
    // Drops the " , " after the last entry; the table is not empty here, so at least one was
    // appended.
    strText.resize(strText.size() - 3);
    return strText;
}
