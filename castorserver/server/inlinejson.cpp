// Commands that carry a JSON array inline: the end of the array and the text their readers parse.
#include "inlinejson.h"

#include "stringsplitter.h"

#include <algorithm>
#include <vector>

namespace
{
bool IsJsonBlank(char i_ch)
{
    return i_ch == ' ' || i_ch == '\t' || i_ch == '\r' || i_ch == '\n';
}

// The first words of the commands whose text carries a JSON array after their words.
const std::vector<std::vector<std::string>> s_vecJsonCmds = {
    {"vscene", "update"}, {"vscene", "layout", "update"}, {"wscene", "apply"}, {"wscene", "update"},
    {"wscene2", "apply"}, {"wscene2", "update"},          {"scene", "apply"},
};
} // namespace

size_t InlineJsonArrayEnd(const std::string& i_strText, size_t i_uOpen)
{
    if (i_uOpen >= i_strText.size() || i_strText[i_uOpen] != '[')
    {
        return std::string::npos;
    }
    size_t uDepth = 0;
    for (size_t i = i_uOpen; i < i_strText.size(); ++i)
    {
        const char ch = i_strText[i];
        if (ch == '"')
        {
            // A string: up to its closing quote, escaped characters skipped.
            for (++i; i < i_strText.size() && i_strText[i] != '"'; ++i)
            {
                i += i_strText[i] == '\\' ? 1 : 0;
            }
        }
        else if (ch == '/' && i + 1 < i_strText.size() && i_strText[i + 1] == '*')
        {
            size_t uClose = i_strText.find("*/", i + 2);
            i = uClose == std::string::npos ? i_strText.size() : uClose + 1;
        }
        else if (ch == '/' && i + 1 < i_strText.size() && i_strText[i + 1] == '/')
        {
            size_t uEol = i_strText.find_first_of("\r\n", i + 2);
            i = uEol == std::string::npos ? i_strText.size() : uEol;
        }
        else if (ch == '[' || ch == '{')
        {
            ++uDepth;
        }
        else if ((ch == ']' || ch == '}') && --uDepth == 0)
        {
            return i + 1;
        }
    }
    return std::string::npos;
}

bool InlineJsonArrayText(const std::string& i_strCmd, std::string& o_strJson)
{
    size_t uOpen = i_strCmd.find('[');
    size_t uEnd = InlineJsonArrayEnd(i_strCmd, uOpen);
    if (uEnd == std::string::npos)
    {
        return false;
    }
    for (size_t i = uEnd; i < i_strCmd.size(); ++i)
    {
        if (!IsJsonBlank(i_strCmd[i]))
        {
            return false;
        }
    }
    o_strJson = i_strCmd.substr(uOpen);
    return true;
}

bool StartsInlineJsonCmd(const std::string& i_strText, size_t i_uBegin, size_t i_uEnd)
{
    // Looked for up to the end only, so that a text of many parts is read once.
    const size_t uLimit = std::min(i_uEnd, i_strText.size());
    if (i_uBegin >= uLimit)
    {
        return false;
    }
    const size_t uOpen =
        size_t(std::find(i_strText.begin() + long(i_uBegin), i_strText.begin() + long(uLimit), '[') -
               i_strText.begin());
    if (uOpen >= uLimit)
    {
        return false;
    }
    std::vector<std::string> vecWords =
        CStringSplitter::Words(i_strText.substr(i_uBegin, uOpen - i_uBegin), " ");
    for (const std::vector<std::string>& vecCmd : s_vecJsonCmds)
    {
        if (vecWords.size() >= vecCmd.size() && std::equal(vecCmd.begin(), vecCmd.end(), vecWords.begin()))
        {
            return true;
        }
    }
    return false;
}
