// Word splitter on which the command handlers parse their command texts: the words of a text cut at a
// separator string, with the offset at which each word begins.
#ifndef STRINGSPLITTER_H
#define STRINGSPLITTER_H

#include <string>
#include <vector>

class CStringSplitter
{
  public:
    explicit CStringSplitter(const std::string& i_strText);

    // Cuts the text at every occurrence of the separator and appends the words; empty words are kept
    // only when i_nKeepEmpty is non-zero. An empty separator makes the whole text one word.
    void Split(const std::string& i_strSep, int i_nKeepEmpty);

    // The non-empty words of a text cut at every occurrence of the separator.
    static std::vector<std::string> Words(const std::string& i_strText, const std::string& i_strSep);
    // The non-empty parts of a text cut at every separator byte outside double quotes (serial data); from
    // an unclosed quote on the rest is one part.
    static std::vector<std::string> PartsOutsideQuotes(const std::string& i_strText, char i_chSep);
    // Words i_uFrom on joined with single blanks; empty past the last word.
    static std::string JoinFrom(const std::vector<std::string>& i_vecWords, size_t i_uFrom);

    int Count() const { return int(m_vecWords.size()); }
    // Word i; an index outside the words gives an empty word.
    const std::string& Get(int i_nIndex) const;
    // Byte offset of word i in the source text; -1 outside the words.
    int GetOffset(int i_nIndex) const;
    std::vector<std::string> GetWords() const { return m_vecWords; }

    // Words i_nFrom .. i_nFrom + i_nCount - 1 joined with the separator; a count of 0 or below, or one
    // past the last word, runs to the last word. Empty when i_nFrom is not a word's index.
    std::string Join(int i_nFrom, int i_nCount = -1) const;

    // The source text from the first byte of word i_nFrom on, as it stands (separators and empty
    // words included): to the end of the text, or, with a count that stops before the last word, to
    // the end of word i_nFrom + i_nCount - 1. Empty when i_nFrom is not a word's index.
    std::string GetRawText(int i_nFrom, int i_nCount = -1) const;

  private:
    std::string m_strText;
    std::string m_strSep;
    std::vector<std::string> m_vecWords;
    std::vector<int> m_vecPos;
};

#endif
