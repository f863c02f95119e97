// Canned shell answers of the simulated legacy device: table reading, %set rules and block evaluation.
// GCC's optimizer sees uninitialised members inside libstdc++'s <regex> when the sanitizers are on; the
// warning is about the library's code, so it is silenced for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "canned.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace legacydevice
{
namespace
{
// The text @prompt appends to an answer.
const char kExtraPrompt[] = "/ # "; // a prompt printed inside an answer (a stray prompt)

// Works when the string is shorter than the prefix; an empty prefix matches every string.
bool StartsWith(const std::string& i_str, const std::string& i_strPrefix)
{
    return i_str.compare(0, i_strPrefix.size(), i_strPrefix) == 0;
}

// Strips spaces and tabs at the front and also carriage returns at the end; an all-blank line
// gives "".
std::string Trim(const std::string& i_str)
{
    size_t b = i_str.find_first_not_of(" \t");
    if (b == std::string::npos)
    {
        return "";
    }
    size_t e = i_str.find_last_not_of(" \t\r");
    return i_str.substr(b, e - b + 1);
}

// pos skips past each replacement so a replacement containing the search text isn't matched again;
// e.g. ("a-b-c", "-", ":") gives "a:b:c".
std::string ReplaceAll(std::string i_str, const std::string& i_strFrom, const std::string& i_strTo)
{
    if (i_strFrom.empty())
    {
        return i_str;
    }
    size_t pos = 0;
    while ((pos = i_str.find(i_strFrom, pos)) != std::string::npos)
    {
        i_str.replace(pos, i_strFrom.size(), i_strTo);
        pos += i_strTo.size();
    }
    return i_str;
}
} // namespace

bool CannedTable::Load(const std::string& i_strPath, std::string* o_pstrError)
{
    std::ifstream in(i_strPath);
    if (!in)
    {
        *o_pstrError = "cannot read " + i_strPath;
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    return LoadText(ss.str(), o_pstrError);
}

// Lines are "#" comments, "%set" rules, "== match" block headers or lines of the current block;
// rules and blocks are added to any already loaded.
bool CannedTable::LoadText(const std::string& i_strText, std::string* o_pstrError)
{
    std::istringstream in(i_strText);
    std::string strLine;
    int nLine = 0;
    Block* pBlock = nullptr;
    while (std::getline(in, strLine))
    {
        ++nLine;
        // Accepts CRLF files.
        if (!strLine.empty() && strLine.back() == '\r')
        {
            strLine.pop_back();
        }
        if (StartsWith(strLine, "#"))
        {
            continue;
        }
        if (StartsWith(strLine, "%set "))
        {
            std::string strRule = strLine.substr(5);
            SetRule rule;
            // rfind splits at the last " => ", so "%set speed (\d+) => baud" gives the key "baud"
            // and the pattern "speed (\d+)".
            size_t arrow = strRule.rfind(" => ");
            if (arrow != std::string::npos)
            {
                rule.strKey = Trim(strRule.substr(arrow + 4));
                strRule = strRule.substr(0, arrow);
            }
            try
            {
                // A pattern std::regex rejects fails the load with its line number.
                rule.re = std::regex(Trim(strRule));
            }
            catch (const std::regex_error& e)
            {
                *o_pstrError = "line " + std::to_string(nLine) + ": bad regex: " + e.what();
                return false;
            }
            m_vecRules.push_back(std::move(rule));
            // A %set line ends the current block, so later non-blank text needs a new "==" header.
            pBlock = nullptr;
            continue;
        }
        if (StartsWith(strLine, "== "))
        {
            // pBlock is re-taken after each push_back, so a reallocated vector never leaves it
            // stale.
            m_vecBlocks.push_back(Block{Trim(strLine.substr(3)), {}});
            pBlock = &m_vecBlocks.back();
            continue;
        }
        // Blank lines inside a block are kept as part of the answer.
        if (pBlock != nullptr)
        {
            pBlock->vecLines.push_back(strLine);
        }
        else if (!Trim(strLine).empty())
        {
            *o_pstrError = "line " + std::to_string(nLine) + ": text outside an answer block";
            return false;
        }
    }
    // Blank lines that only separate blocks are not part of an answer.
    for (Block& block : m_vecBlocks)
    {
        while (!block.vecLines.empty() && Trim(block.vecLines.back()).empty())
        {
            block.vecLines.pop_back();
        }
    }
    return true;
}

// Rules run in order over every match in the script, so a later match or rule overwrites an
// earlier value for the same key.
void CannedTable::ApplySetRules(const std::string& i_strScript)
{
    for (const SetRule& rule : m_vecRules)
    {
        for (std::sregex_iterator it(i_strScript.begin(), i_strScript.end(), rule.re), end; it != end; ++it)
        {
            const std::smatch& m = *it;
            // The value is the first group that took part in the match after the key's group.
            size_t nFirst = rule.strKey.empty() ? 2 : 1;
            std::string strKey = rule.strKey.empty() ? m.str(1) : rule.strKey;
            std::string strValue;
            for (size_t g = nFirst; g < m.size(); ++g)
            {
                if (m[g].matched)
                {
                    strValue = m.str(g);
                    break;
                }
            }
            // A match whose key group is empty sets nothing.
            if (strKey.empty())
            {
                continue;
            }
            // A match with no non-empty value group removes the key, which lets an alternation
            // branch unset a parameter.
            if (strValue.empty())
            {
                m_mapParams.erase(strKey);
            }
            else
            {
                m_mapParams[strKey] = strValue;
            }
        }
    }
}

// The model is the facts' name up to the first '-' and mac everything after it; a name without '-'
// gives the whole name and an empty mac.
std::string CannedTable::Variable(const std::string& i_strName, const DeviceFacts& i_facts) const
{
    size_t dash = i_facts.strName.find('-');
    if (i_strName == "name")
    {
        return i_facts.strName;
    }
    if (i_strName == "ip")
    {
        return i_facts.strIp;
    }
    if (i_strName == "version")
    {
        return i_facts.strVersion;
    }
    if (i_strName == "model")
    {
        return i_facts.strName.substr(0, dash);
    }
    if (i_strName == "mac")
    {
        return dash == std::string::npos ? "" : i_facts.strName.substr(dash + 1);
    }
    // "p:" names read parameters set by %set rules; unknown names give "".
    if (StartsWith(i_strName, "p:"))
    {
        auto it = m_mapParams.find(i_strName.substr(2));
        return it == m_mapParams.end() ? "" : it->second;
    }
    return "";
}

// ${var}, ${var|default}, ${var/from/to|default}; \t, \\ and a closing \c (no line end) are escapes.
std::string CannedTable::Expand(const std::string& i_strLine, const DeviceFacts& i_facts) const
{
    std::string strOut;
    for (size_t i = 0; i < i_strLine.size(); ++i)
    {
        char c = i_strLine[i];
        if (c == '$' && i + 1 < i_strLine.size() && i_strLine[i + 1] == '{')
        {
            // A "${" without a closing brace is copied literally with the rest of the line.
            size_t close = i_strLine.find('}', i + 2);
            if (close == std::string::npos)
            {
                strOut += i_strLine.substr(i);
                break;
            }
            std::string strSpec = i_strLine.substr(i + 2, close - i - 2);
            std::string strDefault;
            // The default is split off at the first '|' before the "/from/to" part, so
            // "${mac/-/:|none}" replaces '-' with ':' or gives "none".
            size_t bar = strSpec.find('|');
            if (bar != std::string::npos)
            {
                strDefault = strSpec.substr(bar + 1);
                strSpec = strSpec.substr(0, bar);
            }
            std::string strFrom, strTo;
            size_t slash = strSpec.find('/');
            if (slash != std::string::npos)
            {
                std::string strRest = strSpec.substr(slash + 1);
                strSpec = strSpec.substr(0, slash);
                size_t slash2 = strRest.find('/');
                strFrom = strRest.substr(0, slash2);
                // Without a second slash the replacement is empty, which deletes every from.
                strTo = slash2 == std::string::npos ? "" : strRest.substr(slash2 + 1);
            }
            std::string strValue = Variable(strSpec, i_facts);
            // The default is used only for an empty value, and the from/to replacement also
            // applies to it.
            if (strValue.empty())
            {
                // "$NAME" as the default names another variable.
                strValue = StartsWith(strDefault, "$") ? Variable(strDefault.substr(1), i_facts) : strDefault;
            }
            strOut += ReplaceAll(strValue, strFrom, strTo);
            i = close;
            continue;
        }
        if (c == '\\' && i + 1 < i_strLine.size())
        {
            char n = i_strLine[i + 1];
            // "\c" counts only as the line's last two characters and then drops the newline; other
            // escapes keep both characters.
            if (n == 'c' && i + 2 == i_strLine.size())
            {
                return strOut;
            }
            if (n == 't' || n == '\\')
            {
                strOut += n == 't' ? '\t' : '\\';
                ++i;
                continue;
            }
        }
        strOut += c;
    }
    // Every expanded line ends with a newline unless cut short by "\c".
    return strOut + "\n";
}

// True when a parameter is non-empty or the given text occurs in the script, name or version; any
// other form is false.
bool CannedTable::TestCondition(const std::string& i_strCond, const std::string& i_strScript,
                                const DeviceFacts& i_facts) const
{
    if (StartsWith(i_strCond, "p:"))
    {
        return !Variable(i_strCond, i_facts).empty();
    }
    if (StartsWith(i_strCond, "script~"))
    {
        return i_strScript.find(i_strCond.substr(7)) != std::string::npos;
    }
    if (StartsWith(i_strCond, "name~"))
    {
        return i_facts.strName.find(i_strCond.substr(5)) != std::string::npos;
    }
    if (StartsWith(i_strCond, "version~"))
    {
        return i_facts.strVersion.find(i_strCond.substr(8)) != std::string::npos;
    }
    return false;
}

Answer CannedTable::Run(const std::string& i_strScript, const DeviceFacts& i_facts)
{
    // Rules run before block matching, so parameters change even for scripts no block answers.
    ApplySetRules(i_strScript);
    Answer answer;
    const Block* pBlock = nullptr;
    for (const Block& block : m_vecBlocks)
    {
        // The first block in file order wins: "*" matches any script, a leading '^' needs a
        // prefix, otherwise a substring anywhere.
        bool bMatch = block.strMatch == "*" ||
                      (block.strMatch[0] == '^' ? StartsWith(i_strScript, block.strMatch.substr(1))
                                                : i_strScript.find(block.strMatch) != std::string::npos);
        if (bMatch)
        {
            pBlock = &block;
            break;
        }
    }
    // Without a matching block the answer has no output and no hang or close.
    if (pBlock == nullptr)
    {
        return answer;
    }
    // Each open @if level remembers whether its lines are printed.
    std::vector<bool> vecActive;
    std::vector<bool> vecTaken;
    // A line is printed only when every open level is active, so anything nested in a false level
    // stays hidden.
    auto active = [&vecActive]()
    {
        for (bool b : vecActive)
        {
            if (!b)
            {
                return false;
            }
        }
        return true;
    };
    for (const std::string& strLine : pBlock->vecLines)
    {
        std::string strDirective = Trim(strLine);
        // @if is handled even inside hidden levels so the later @else and @endif pair with the
        // right level.
        if (StartsWith(strDirective, "@if ") || StartsWith(strDirective, "@ifnot "))
        {
            bool bNot = StartsWith(strDirective, "@ifnot ");
            bool bValue = TestCondition(Trim(strDirective.substr(bNot ? 7 : 4)), i_strScript, i_facts);
            vecActive.push_back(bNot ? !bValue : bValue);
            vecTaken.push_back(vecActive.back());
            continue;
        }
        // An @else or @endif with no open @if falls through and is printed as an ordinary line.
        if (strDirective == "@else" && !vecActive.empty())
        {
            vecActive.back() = !vecTaken.back();
            continue;
        }
        if (strDirective == "@endif" && !vecActive.empty())
        {
            vecActive.pop_back();
            vecTaken.pop_back();
            continue;
        }
        if (!active())
        {
            continue;
        }
        // @hang and @close end the answer at once; output gathered so far is returned with the
        // flag.
        if (strDirective == "@hang")
        {
            answer.bHang = true;
            return answer;
        }
        if (strDirective == "@close")
        {
            answer.bClose = true;
            return answer;
        }
        if (strDirective == "@clear")
        {
            // Removes every parameter, including ones this script's rules just set.
            m_mapParams.clear();
            continue;
        }
        if (strDirective == "@prompt")
        {
            answer.strOutput += kExtraPrompt;
            continue;
        }
        if (StartsWith(strDirective, "@delay "))
        {
            // The last @delay wins; text that isn't a number gives 0.
            answer.nDelayMs = std::atoi(strDirective.c_str() + 7);
            continue;
        }
        // The untrimmed line is expanded, so indentation in the table reaches the output.
        answer.strOutput += Expand(strLine, i_facts);
    }
    return answer;
}
} // namespace legacydevice
