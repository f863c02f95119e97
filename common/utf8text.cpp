// UTF-8 checks and repair, and the XML companion's text made well-formed.
#include "utf8text.h"

#include <cstdint>

namespace
{
const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// The length of the UTF-8 character at i_uPos (its code point in o_u32Code), or 0 when the bytes there
// begin no valid character. The ranges of the second byte rule out overlong forms, surrogates and code
// points above U+10FFFF.
size_t CharAt(std::string_view i_strText, size_t i_uPos, uint32_t& o_u32Code)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(i_strText.data()) + i_uPos;
    const size_t uLeft = i_strText.size() - i_uPos;
    const unsigned char c0 = p[0];
    if (c0 < 0x80)
    {
        o_u32Code = c0;
        return 1;
    }
    size_t uLen = 0;
    unsigned char uLow = 0x80;
    unsigned char uHigh = 0xBF;
    if (c0 >= 0xC2 && c0 <= 0xDF)
    {
        uLen = 2;
    }
    else if (c0 >= 0xE0 && c0 <= 0xEF)
    {
        uLen = 3;
        uLow = c0 == 0xE0 ? 0xA0 : 0x80;
        uHigh = c0 == 0xED ? 0x9F : 0xBF;
    }
    else if (c0 >= 0xF0 && c0 <= 0xF4)
    {
        uLen = 4;
        uLow = c0 == 0xF0 ? 0x90 : 0x80;
        uHigh = c0 == 0xF4 ? 0x8F : 0xBF;
    }
    if (uLen == 0 || uLeft < uLen || p[1] < uLow || p[1] > uHigh)
    {
        return 0;
    }
    uint32_t u32Code = c0 & (0x7F >> uLen);
    for (size_t i = 1; i < uLen; ++i)
    {
        if (i > 1 && (p[i] & 0xC0) != 0x80)
        {
            return 0;
        }
        u32Code = (u32Code << 6) | (p[i] & 0x3F);
    }
    o_u32Code = u32Code;
    return uLen;
}

bool IsControl(uint32_t i_u32Code)
{
    return i_u32Code < 0x20 || (i_u32Code >= 0x7F && i_u32Code <= 0x9F);
}

bool IsXmlChar(uint32_t i_u32Code)
{
    if (i_u32Code < 0x20)
    {
        return i_u32Code == '\t' || i_u32Code == '\n' || i_u32Code == '\r';
    }
    return i_u32Code != 0xFFFE && i_u32Code != 0xFFFF;
}

// Walks the text a character at a time: each maximal run of bytes that begins no valid character adds
// one U+FFFD to io_strOut, each valid character is handed to i_fnChar(position, length, code point).
template <typename FN_Char>
void WalkRepaired(std::string_view i_strText, std::string& io_strOut, FN_Char i_fnChar)
{
    bool bInBadRun = false;
    uint32_t u32Code = 0;
    for (size_t i = 0; i < i_strText.size();)
    {
        size_t uLen = CharAt(i_strText, i, u32Code);
        if (uLen == 0)
        {
            if (!bInBadRun)
            {
                io_strOut += kReplacement;
                bInBadRun = true;
            }
            ++i;
            continue;
        }
        bInBadRun = false;
        i_fnChar(i, uLen, u32Code);
        i += uLen;
    }
}
} // namespace

bool IsValidUtf8(std::string_view i_strText)
{
    uint32_t u32Code = 0;
    for (size_t i = 0; i < i_strText.size();)
    {
        size_t uLen = CharAt(i_strText, i, u32Code);
        if (uLen == 0)
        {
            return false;
        }
        i += uLen;
    }
    return true;
}

std::string RepairUtf8(std::string_view i_strText)
{
    if (IsValidUtf8(i_strText))
    {
        return std::string(i_strText);
    }
    std::string strOut;
    strOut.reserve(i_strText.size() + 8);
    WalkRepaired(i_strText, strOut,
                 [&](size_t i_uPos, size_t i_uLen, uint32_t) { strOut.append(i_strText, i_uPos, i_uLen); });
    return strOut;
}

bool IsPlainUtf8Text(std::string_view i_strText)
{
    uint32_t u32Code = 0;
    for (size_t i = 0; i < i_strText.size();)
    {
        size_t uLen = CharAt(i_strText, i, u32Code);
        if (uLen == 0 || IsControl(u32Code) || u32Code == 0xFFFE || u32Code == 0xFFFF)
        {
            return false;
        }
        i += uLen;
    }
    return true;
}

std::string ToWellFormedXml(std::string_view i_strPrinted)
{
    // Where the printer's output stands: between tags, inside a tag, inside an attribute value. The
    // printer escapes "<" and "&" in texts and '"' in attribute values, so these bytes alone mark the
    // places.
    enum
    {
        kContent,
        kTag,
        kValue
    } ePlace = kContent;
    std::string strOut;
    strOut.reserve(i_strPrinted.size() + 16);
    WalkRepaired(i_strPrinted, strOut,
                 [&](size_t i_uPos, size_t i_uLen, uint32_t i_u32Code)
                 {
                     const char ch = i_strPrinted[i_uPos];
                     if (ePlace == kContent && ch == '<')
                     {
                         ePlace = kTag;
                     }
                     else if (ePlace == kTag && (ch == '"' || ch == '>'))
                     {
                         ePlace = ch == '"' ? kValue : kContent;
                     }
                     else if (ePlace == kValue && ch == '"')
                     {
                         ePlace = kTag;
                     }
                     if (!IsXmlChar(i_u32Code))
                     {
                         strOut += kReplacement;
                     }
                     else if (ePlace == kValue && (ch == '\t' || ch == '\n' || ch == '\r'))
                     {
                         strOut += ch == '\t' ? "&#9;" : ch == '\n' ? "&#10;" : "&#13;";
                     }
                     else
                     {
                         strOut.append(i_strPrinted, i_uPos, i_uLen);
                     }
                 });
    return strOut;
}

std::string WithoutNul(std::string_view i_strText)
{
    std::string strOut;
    strOut.reserve(i_strText.size());
    for (size_t uFrom = 0;;)
    {
        const size_t uNul = i_strText.find('\0', uFrom);
        strOut.append(i_strText.substr(uFrom, uNul == std::string_view::npos ? uNul : uNul - uFrom));
        if (uNul == std::string_view::npos)
        {
            return strOut;
        }
        strOut += kReplacement;
        uFrom = uNul + 1;
    }
}
