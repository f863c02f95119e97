// Commands that carry a JSON array inline: the end of the array and the text their readers parse.
#include "inlinejson.h"

#include "stringsplitter.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
bool IsJsonBlank(char i_ch)
{
    return i_ch == ' ' || i_ch == '\t' || i_ch == '\r' || i_ch == '\n';
}

// The first words of the commands whose text carries a JSON array after their words. "wscene apply",
// "wscene update" and "scene apply" keep a text whole only as the handler factory's substring test finds
// them: written with more blanks between the words they are batches, whose JSON keeps its ";" through
// these entries.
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
        else if (ch == ';')
        {
            // JSON has none outside strings: the array has no inside, and the ";" separates commands.
            return std::string::npos;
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

namespace
{
const int32_t kNoStep = INT32_MAX;
} // namespace

CInlineJsonCloses::CInlineJsonCloses(const std::string& i_strText)
    : m_strText(i_strText), m_vecLeastDepth(i_strText.size() + 1, kNoStep)
{
    // Read from the end, each position as InlineJsonArrayEnd reads it outside strings and comments:
    // where the reading goes on from it and how the depth changes there; a ";" ends it. The string,
    // comment and line ends it would search for are carried along.
    const size_t uSize = i_strText.size();
    size_t uStringEnd1 = uSize;             // the closing quote of a string whose text starts at i + 1
    size_t uStringEnd2 = uSize;             // ... at i + 2
    size_t uCommentEnd = std::string::npos; // the first "*/" from i + 2 on
    size_t uLineEnd = std::string::npos;    // the first CR or LF from i + 2 on
    for (size_t i = uSize; i-- > 0;)
    {
        if (i + 3 < uSize && i_strText[i + 2] == '*' && i_strText[i + 3] == '/')
        {
            uCommentEnd = i + 2;
        }
        if (i + 2 < uSize && (i_strText[i + 2] == '\r' || i_strText[i + 2] == '\n'))
        {
            uLineEnd = i + 2;
        }
        const char ch = i_strText[i];
        const char chNext = i + 1 < uSize ? i_strText[i + 1] : '\0';
        size_t uNext = i + 1;
        int32_t s32Delta = 0;
        if (ch == '"')
        {
            uNext = uStringEnd1 >= uSize ? uSize : uStringEnd1 + 1;
        }
        else if (ch == '/' && chNext == '*')
        {
            uNext = uCommentEnd == std::string::npos ? uSize : uCommentEnd + 2;
        }
        else if (ch == '/' && chNext == '/')
        {
            uNext = uLineEnd == std::string::npos ? uSize : uLineEnd + 1;
        }
        else if (ch == '[' || ch == '{')
        {
            s32Delta = 1;
        }
        else if (ch == ']' || ch == '}')
        {
            s32Delta = -1;
        }
        if (ch != ';')
        {
            // At a ";" nothing is read from there on: it stays kNoStep, as at the end of the text.
            const int32_t s32After = m_vecLeastDepth[uNext];
            m_vecLeastDepth[i] = s32After == kNoStep ? s32Delta : std::min(s32Delta, s32Delta + s32After);
        }
        // Inside a string: a quote ends it, a backslash skips the character after it.
        const size_t uStringEnd0 = ch == '"' ? i : ch == '\\' ? uStringEnd2 : uStringEnd1;
        uStringEnd2 = uStringEnd1;
        uStringEnd1 = uStringEnd0;
    }
}

bool CInlineJsonCloses::Closes(size_t i_uOpen) const
{
    // The "[" raises the depth to 1; the array closes when the reading comes back to 0.
    return i_uOpen < m_strText.size() && m_strText[i_uOpen] == '[' && m_vecLeastDepth[i_uOpen] <= 0;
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
