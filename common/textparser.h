// Properties files of key=value lines, read into an ordered map and written back whole.
#ifndef TEXTPARSER_H
#define TEXTPARSER_H

#include "atomicfile.h"

#include <map>
#include <string>

class CTextParser
{
  public:
    CTextParser() = default;

    // Reads the file (remembering its path) and sets one entry per key=value line: the key is the text
    // before the first "=", the value everything after it. Carriage returns are removed, and so are
    // all blanks of the lines that name html_log, adminName, adminPassWord or adminTelnetPassWord.
    // Lines without "=" or with an empty key are skipped. False when the file is missing, unreadable
    // or has no line; the entries are then as they were.
    bool Parse(const std::string& i_strPath);

    // Writes every entry as "key=value\n" in key order to the path of the last Parse ("1\n" when there
    // are none); nothing without a path. i_nMode and o_pstrError (the reason of a failure, not logged
    // then) as for WriteFileAtomic.
    bool Save(int i_nMode = ATOMICFILE_KEEP_MODE, std::string* o_pstrError = nullptr) const;
    // The text Save writes, and the path it writes to ("" before Parse).
    std::string Text() const;
    const std::string& GetPath() const { return m_strPath; }

    void Clear() { m_mapValues.clear(); }
    void Remove(const std::string& i_strKey) { m_mapValues.erase(i_strKey); }
    void Set(const std::string& i_strKey, const std::string& i_strValue)
    {
        m_mapValues[i_strKey] = i_strValue;
    }
    bool Has(const std::string& i_strKey) const { return m_mapValues.count(i_strKey) != 0; }
    std::string Get(const std::string& i_strKey) const;
    int Count() const { return int(m_mapValues.size()); }

  private:
    std::string m_strPath;
    std::map<std::string, std::string> m_mapValues;
};

#endif
