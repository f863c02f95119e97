// Per-signal switching tables of the legacy path: which transmitter each receiver of an RQ387 matrix
// signal command was switched to, turned into the "msg_b_reconnect:<letter> ..." announcement.
#ifndef SIGNALSWITCHTABLE_H
#define SIGNALSWITCHTABLE_H

#include <map>
#include <set>
#include <string>

// One transmitter and the receivers switched to it (byte order, no duplicates).
class CSignalSwitchEntry
{
  public:
    explicit CSignalSwitchEntry(const std::string& i_strTxName) : m_strTxName(i_strTxName) {}

    // Adds each blank-separated word as a receiver.
    void AddRxWords(const std::string& i_strWords);
    // The transmitter name, then " " and a receiver for each receiver in order.
    std::string ToText() const;

    const std::string& GetTxName() const { return m_strTxName; }
    const std::set<std::string>& GetRxNames() const { return m_setRxNames; }

  private:
    std::string m_strTxName;
    std::set<std::string> m_setRxNames;
};

class CSignalSwitchTable
{
  public:
    explicit CSignalSwitchTable(const std::string& i_strLetter) : m_strLetter(i_strLetter) {}

    // Adds the "<tx> <rx> <rx>..." groups (separated by ",") that follow the first "set" of a matrix
    // signal command; a group of fewer than two words is ignored.
    void AddGroups(const std::string& i_strCmd);
    // "msg_b_reconnect:<letter> <tx> <rx>... , <tx> <rx>..."; empty for an empty table.
    std::string BuildReconnectMsg() const;

    const std::string& GetLetter() const { return m_strLetter; }
    bool IsEmpty() const { return m_mapEntries.empty(); }

  private:
    std::string m_strLetter;
    std::map<std::string, CSignalSwitchEntry> m_mapEntries;
};

#endif
