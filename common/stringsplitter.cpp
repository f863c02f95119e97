// Word splitter over a source text, keeping the offset of every word.
#include "stringsplitter.h"

CStringSplitter::CStringSplitter(const std::string& i_strText) : m_strText(i_strText) {}

// Split appends to the words and offsets already held and never clears them, so a second call adds
// to the first; only the separator is replaced, and Join uses the last one given. For example,
// "a,,b" with "," gives "a" at 0 and "b" at 3, or, with i_nKeepEmpty non-zero, "a" at 0, "" at 2
// and "b" at 3.
void CStringSplitter::Split(const std::string& i_strSep, int i_nKeepEmpty)
{
    m_strSep = i_strSep;
    size_t nOffset = 0;
    for (;;)
    {
        // The empty-separator check is needed because find with an empty pattern returns nOffset
        // itself, so the offset would never move past it and the loop would not end.
        size_t nHit = i_strSep.empty() ? std::string::npos : m_strText.find(i_strSep, nOffset);
        bool bLast = nHit == std::string::npos;
        size_t nEnd = bLast ? m_strText.size() : nHit;
        // An empty text gives no word, or one empty word at offset 0 when empty words are kept; a
        // trailing separator, as in "a,", adds an empty word at the text's end only when they are
        // kept.
        if (nEnd > nOffset || i_nKeepEmpty != 0)
        {
            m_vecWords.push_back(m_strText.substr(nOffset, nEnd - nOffset));
            m_vecPos.push_back(int(nOffset));
        }
        if (bLast)
        {
            return;
        }
        // The next search starts past the whole separator, so separators never overlap: "aaa" cut
        // at "aa" gives "" at 0 and "a" at 2.
        nOffset = nHit + i_strSep.size();
    }
}

std::vector<std::string> CStringSplitter::Words(const std::string& i_strText, const std::string& i_strSep)
{
    // A splitter made only for this call, with empty words dropped.
    CStringSplitter objSplitter(i_strText);
    objSplitter.Split(i_strSep, 0);
    return objSplitter.m_vecWords;
}

const std::string& CStringSplitter::Get(int i_nIndex) const
{
    // The function-local static lets an out-of-range index still return a reference, one that
    // stays valid for the rest of the program.
    static const std::string s_strEmpty;
    if (i_nIndex < 0 || i_nIndex >= Count())
    {
        return s_strEmpty;
    }
    return m_vecWords[size_t(i_nIndex)];
}

int CStringSplitter::GetOffset(int i_nIndex) const
{
    if (i_nIndex < 0 || i_nIndex >= Count())
    {
        return -1;
    }
    return m_vecPos[size_t(i_nIndex)];
}

std::string CStringSplitter::Join(int i_nFrom, int i_nCount) const
{
    size_t nWords = m_vecWords.size();
    // A negative start counts as too large.
    if (size_t(unsigned(i_nFrom)) >= nWords)
    {
        return std::string();
    }
    size_t nFrom = size_t(i_nFrom);
    size_t nEnd = nWords;
    // Five words: Join(1, 2) takes words 1 and 2; Join(3, 10) and Join(3, 0) both run to word 4.
    if (i_nCount > 0 && nFrom + size_t(i_nCount) < nWords)
    {
        nEnd = nFrom + size_t(i_nCount);
    }
    std::string strOut;
    for (size_t i = nFrom; i < nEnd; ++i)
    {
        // The separator is added only once the output holds text, so empty words at the front add
        // no separator.
        if (!strOut.empty())
        {
            strOut += m_strSep;
        }
        strOut += m_vecWords[i];
    }
    return strOut;
}

std::string CStringSplitter::GetRawText(int i_nFrom, int i_nCount) const
{
    if (i_nFrom < 0 || i_nFrom >= Count())
    {
        return std::string();
    }
    size_t nBegin = size_t(m_vecPos[size_t(i_nFrom)]);
    size_t nEnd = m_strText.size();
    // With words "set" at 0, "a" at 5 and "b" at 7 in "set  a b", GetRawText(0, 2) ends at 5 + 1 =
    // 6 and gives "set  a" with both blanks; a count reaching the last word runs to the text's
    // end, trailing separators included.
    if (i_nCount > 0 && size_t(i_nFrom) + size_t(i_nCount) < m_vecWords.size())
    {
        size_t nLast = size_t(i_nFrom) + size_t(i_nCount) - 1;
        nEnd = size_t(m_vecPos[nLast]) + m_vecWords[nLast].size();
    }
    return m_strText.substr(nBegin, nEnd - nBegin);
}

std::vector<std::string> CStringSplitter::PartsOutsideQuotes(const std::string& i_strText, char i_chSep)
{
    std::vector<std::string> vecParts;
    std::string strPart;
    bool bQuoted = false;
    // A quote mark flips the state and is itself kept in the part, so `a,"b,c",,d` cut at ','
    // gives `a`, `"b,c"` and `d`.
    for (char c : i_strText)
    {
        if (c == '"')
        {
            bQuoted = !bQuoted;
        }
        if (c == i_chSep && !bQuoted)
        {
            if (!strPart.empty())
            {
                vecParts.push_back(strPart);
            }
            strPart.clear();
            continue;
        }
        strPart += c;
    }
    if (!strPart.empty())
    {
        vecParts.push_back(strPart);
    }
    return vecParts;
}

std::string CStringSplitter::JoinFrom(const std::vector<std::string>& i_vecWords, size_t i_uFrom)
{
    std::string strText;
    // The join always uses one blank, whatever separator cut the words.
    for (size_t i = i_uFrom; i < i_vecWords.size(); ++i)
    {
        strText += (i > i_uFrom ? " " : "") + i_vecWords[i];
    }
    return strText;
}
