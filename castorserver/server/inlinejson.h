// Commands that carry a JSON array inline ("vscene update S L [...]", "wscene apply [...]", ...): where
// their array ends, and the array text their readers parse.
#ifndef INLINEJSON_H
#define INLINEJSON_H

#include <cstdint>
#include <string>
#include <vector>

// The offset just past the "]" that closes the array opened at i_uOpen (which holds "["), found over
// strings, escapes and comments as the JSON reader reads them; npos when the text ends first, or a ";"
// outside strings and comments comes first (JSON has none there: the array does not close).
size_t InlineJsonArrayEnd(const std::string& i_strText, size_t i_uOpen);

// Which arrays of one text close, as InlineJsonArrayEnd reads them, worked out for every position in
// one reading of the text from its end: a text of many parts whose arrays never close is read once,
// not once per part.
class CInlineJsonCloses
{
  public:
    explicit CInlineJsonCloses(const std::string& i_strText);
    // True when InlineJsonArrayEnd (text, i_uOpen) finds the end of the array opened at i_uOpen.
    bool Closes(size_t i_uOpen) const;

  private:
    const std::string& m_strText;
    // Per position, read as markup (outside strings and comments): the least depth the reading reaches
    // from there on, counted from the depth before it; INT32_MAX when nothing is read from there.
    std::vector<int32_t> m_vecLeastDepth;
};

// The command's JSON text: from its first "[" to the end. False when it has no "[", when the array
// never closes, or when anything but blanks follows the array.
bool InlineJsonArrayText(const std::string& i_strCmd, std::string& o_strJson);

// True when the text from i_uBegin on is a command that carries a JSON array ("vscene update",
// "vscene layout update", "wscene apply", "wscene update", "wscene2 apply", "wscene2 update", "scene
// apply") and its first "[" comes before i_uEnd.
bool StartsInlineJsonCmd(const std::string& i_strText, size_t i_uBegin, size_t i_uEnd);

#endif
