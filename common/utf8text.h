// UTF-8 checks and repair of the texts the stored files carry: what a user may name things, what a
// file or device text becomes when its bytes are no UTF-8, and the XML companion made well-formed.
#ifndef UTF8TEXT_H
#define UTF8TEXT_H

#include <string>
#include <string_view>

// True when the bytes are UTF-8 as Unicode defines it: no stray or missing continuation byte, no
// overlong form, no surrogate (U+D800-U+DFFF), nothing above U+10FFFF.
bool IsValidUtf8(std::string_view i_strText);

// The text with each maximal run of bytes that belong to no UTF-8 character replaced by one U+FFFD;
// every valid character, U+FFFD included, is kept as it is. A valid text comes back unchanged.
std::string RepairUtf8(std::string_view i_strText);

// True when the text is valid UTF-8 and holds no control character (U+0000-U+001F, U+007F-U+009F) and
// neither U+FFFE nor U+FFFF: the texts a user may give as names and aliases, which both stored files
// carry as they are.
bool IsPlainUtf8Text(std::string_view i_strText);

// A document as the XML printer prints it (attribute values in double quotes, the markup ASCII), made
// well-formed XML 1.0 whatever its texts hold: each run of bytes that is no UTF-8 and each character
// XML cannot carry (control characters but tab, line feed and carriage return; U+FFFE, U+FFFF) becomes
// U+FFFD, and a tab, line feed or carriage return inside an attribute value is written as a character
// reference, so that a parser reads it back instead of a blank. Every other byte is kept.
std::string ToWellFormedXml(std::string_view i_strPrinted);

// The text as the XML library takes it, a C string: each zero byte, which would end the text there,
// becomes U+FFFD as ToWellFormedXml turns the other characters XML cannot carry. Every other byte is
// kept. For every stored text handed to the library.
std::string WithoutNul(std::string_view i_strText);

#endif
