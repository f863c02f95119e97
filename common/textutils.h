// Small text helpers used throughout the command handlers.
#ifndef TEXTUTILS_H
#define TEXTUTILS_H

#include <string>
#include <string_view>

// The text without any occurrence of the character; the copy also ends at the text's first zero byte.
std::string RemoveChar(const std::string& i_strText, char i_chRemove);

// Every occurrence of i_strFrom, scanning left to right, replaced by i_strTo; replaced text is not
// searched again. An empty i_strFrom leaves the text unchanged.
std::string ReplaceAll(const std::string& i_strText, const std::string& i_strFrom,
                       const std::string& i_strTo);

// True when the text begins with the prefix.
bool StartsWith(std::string_view i_strText, std::string_view i_strPrefix);

// True when the part occurs anywhere in the text.
bool Contains(std::string_view i_strText, std::string_view i_strPart);

#endif
