// Removing characters from and replacing substrings in texts.
#include "textutils.h"

#include <cstring>

// Copies up to the first zero byte only, so "ab\0c" with any character removed gives at most "ab";
// an empty text gives an empty string.
std::string RemoveChar(const std::string& i_strText, char i_chRemove)
{
    size_t nLen = strnlen(i_strText.c_str(), i_strText.size());
    std::string strOut;
    strOut.reserve(nLen);
    for (size_t i = 0; i < nLen; ++i)
    {
        if (i_strText[i] != i_chRemove)
        {
            strOut += i_strText[i];
        }
    }
    return strOut;
}

std::string ReplaceAll(const std::string& i_strText, const std::string& i_strFrom, const std::string& i_strTo)
{
    if (i_strFrom.empty())
    {
        return i_strText; // nothing to find: a search would never advance
    }
    std::string strOut;
    size_t nPos = 0;
    for (;;)
    {
        // Each search starts just past the previous match, so "aaa" with "aa" replaced by "b"
        // finds 0, appends "b", resumes at 2, finds nothing and appends "a": the result is "ba".
        size_t nHit = i_strText.find(i_strFrom, nPos);
        if (nHit == std::string::npos)
        {
            strOut.append(i_strText, nPos, std::string::npos);
            return strOut;
        }
        strOut.append(i_strText, nPos, nHit - nPos);
        strOut += i_strTo;
        nPos = nHit + i_strFrom.size();
    }
}

bool StartsWith(std::string_view i_strText, std::string_view i_strPrefix)
{
    // substr clamps to the text's length, so a prefix longer than the text never matches, and an
    // empty prefix always does.
    return i_strText.substr(0, i_strPrefix.size()) == i_strPrefix;
}

bool Contains(std::string_view i_strText, std::string_view i_strPart)
{
    // An empty part is found at position 0, so it always counts as contained.
    return i_strText.find(i_strPart) != std::string_view::npos;
}

bool StartsWithAny(std::string_view i_strText, std::initializer_list<std::string_view> i_lstPrefixes)
{
    // An empty list of prefixes gives false.
    for (std::string_view strPrefix : i_lstPrefixes)
    {
        if (StartsWith(i_strText, strPrefix))
        {
            return true;
        }
    }
    return false;
}

bool ContainsAny(std::string_view i_strText, std::initializer_list<std::string_view> i_lstParts)
{
    // An empty list of parts gives false.
    for (std::string_view strPart : i_lstParts)
    {
        if (Contains(i_strText, strPart))
        {
            return true;
        }
    }
    return false;
}
