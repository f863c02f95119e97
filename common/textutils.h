// Small text helpers used throughout the command handlers.
#ifndef TEXTUTILS_H
#define TEXTUTILS_H

#include <initializer_list>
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

// True when the text begins with any of the prefixes.
bool StartsWithAny(std::string_view i_strText, std::initializer_list<std::string_view> i_lstPrefixes);

// True when any of the parts occurs anywhere in the text.
bool ContainsAny(std::string_view i_strText, std::initializer_list<std::string_view> i_lstParts);

#endif
