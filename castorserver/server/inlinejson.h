// Commands that carry a JSON array inline ("vscene update S L [...]", "wscene apply [...]", ...): where
// their array ends, and the array text their readers parse.
#ifndef INLINEJSON_H
#define INLINEJSON_H

#include <string>

// The offset just past the "]" that closes the array opened at i_uOpen (which holds "["), found over
// strings, escapes and comments as the JSON reader reads them; npos when the text ends first.
size_t InlineJsonArrayEnd(const std::string& i_strText, size_t i_uOpen);

// The command's JSON text: from its first "[" to the end. False when it has no "[", when the array
// never closes, or when anything but blanks follows the array.
bool InlineJsonArrayText(const std::string& i_strCmd, std::string& o_strJson);

// True when the text from i_uBegin on is a command that carries a JSON array ("vscene update",
// "vscene layout update", "wscene apply", "wscene update", "wscene2 apply", "wscene2 update", "scene
// apply") and its first "[" comes before i_uEnd.
bool StartsInlineJsonCmd(const std::string& i_strText, size_t i_uBegin, size_t i_uEnd);

#endif
