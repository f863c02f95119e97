// Base64 coder (standard alphabet, "=" padding, no line breaks) for texts kept in files and replies.
#ifndef BASE64_H
#define BASE64_H

#include <string>

// Encodes the bytes of the text; empty input gives an empty text.
std::string EncodeBase64(const std::string& i_strData);

// Decodes up to the end of the input, the first "=" or the first character outside the alphabet; a
// trailing group of two or three characters gives one or two bytes, a single one nothing. The result
// ends at its first zero byte.
std::string DecodeBase64(const std::string& i_strText);

#endif
