// Reading and writing properties files of key=value lines.
#include "textparser.h"

#include "StringUtils.h"
#include "atomicfile.h"
#include "stringsplitter.h"
#include "textutils.h"

namespace
{
// Lines naming these keys lose all their blanks (the web application writes them as "key = value").
bool IsBlankFreeLine(const std::string& i_strLine)
{
    static const char* const s_apszKeys[] = {"html_log", "adminName", "adminPassWord", "adminTelnetPassWord"};
    for (const char* pszKey : s_apszKeys)
    {
        if (i_strLine.find(pszKey) != std::string::npos)
        {
            return true;
        }
    }
    return false;
}
} // namespace

bool CTextParser::Parse(const std::string& i_strPath)
{
    m_strPath = i_strPath;
    std::string strText;
    if (!StringUtils::FileToString(i_strPath, strText) || strText.empty())
    {
        return false;
    }
    CStringSplitter objLines(strText);
    objLines.Split("\n", 0);
    if (objLines.Count() == 0)
    {
        return false;
    }
    for (int i = 0; i < objLines.Count(); ++i)
    {
        std::string strLine = objLines.Get(i);
        if (IsBlankFreeLine(strLine))
        {
            strLine = RemoveChar(strLine, ' ');
        }
        strLine = RemoveChar(strLine, '\r');
        size_t nEq = strLine.find('=');
        if (nEq == std::string::npos || nEq == 0)
        {
            continue;
        }
        m_mapValues[strLine.substr(0, nEq)] = strLine.substr(nEq + 1);
    }
    return true;
}

bool CTextParser::Save(int i_nMode, std::string* o_pstrError) const
{
    if (m_strPath.empty())
    {
        if (o_pstrError != nullptr)
        {
            *o_pstrError = "no path";
        }
        return false;
    }
    return WriteFileAtomic(m_strPath, Text(), i_nMode, o_pstrError);
}

std::string CTextParser::Text() const
{
    std::string strText;
    for (const auto& kv : m_mapValues)
    {
        // A line break inside a key or value would start a line of its own in the file.
        strText += RemoveChar(RemoveChar(kv.first, '\n'), '\r') + "=" +
                   RemoveChar(RemoveChar(kv.second, '\n'), '\r') + "\n";
    }
    if (m_mapValues.empty())
    {
        strText = "1\n";
    }
    return strText;
}

std::string CTextParser::Get(const std::string& i_strKey) const
{
    auto it = m_mapValues.find(i_strKey);
    return it == m_mapValues.end() ? std::string() : it->second;
}
