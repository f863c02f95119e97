// Base64 encoding and decoding with the standard alphabet.
#include "base64.h"

#include <cstring>
#include <new>

namespace
{
const char g_szAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a base64 character, -1 for anything outside the alphabet ("=" included).
int Base64Value(unsigned char i_ch)
{
    if (i_ch >= 'A' && i_ch <= 'Z')
    {
        return i_ch - 'A';
    }
    if (i_ch >= 'a' && i_ch <= 'z')
    {
        return i_ch - 'a' + 26;
    }
    if (i_ch >= '0' && i_ch <= '9')
    {
        return i_ch - '0' + 52;
    }
    if (i_ch == '+')
    {
        return 62;
    }
    if (i_ch == '/')
    {
        return 63;
    }
    return -1;
}
} // namespace

std::string EncodeBase64(const std::string& i_strData)
{
    std::string strOut;
    try
    {
        // Every full or partial group of three bytes becomes four characters, so the reserve is
        // exact: 4 bytes reserve 8.
        strOut.reserve((i_strData.size() + 2) / 3 * 4);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(i_strData.data());
        size_t nLen = i_strData.size();
        size_t i = 0;
        for (; i + 3 <= nLen; i += 3)
        {
            // Three bytes form a 24-bit number, read as four 6-bit alphabet indices, highest
            // first.
            unsigned int u = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
            strOut += g_szAlphabet[(u >> 18) & 0x3F];
            strOut += g_szAlphabet[(u >> 12) & 0x3F];
            strOut += g_szAlphabet[(u >> 6) & 0x3F];
            strOut += g_szAlphabet[u & 0x3F];
        }
        if (nLen - i == 1)
        {
            // One byte left gives 8 bits, two characters and "==": "M" is 01001101, split as
            // 010011 and 01 followed by zero bits, indices 19 and 16, so "TQ==".
            unsigned int u = p[i] << 16;
            strOut += g_szAlphabet[(u >> 18) & 0x3F];
            strOut += g_szAlphabet[(u >> 12) & 0x3F];
            strOut += "==";
        }
        else if (nLen - i == 2)
        {
            unsigned int u = (p[i] << 16) | (p[i + 1] << 8);
            strOut += g_szAlphabet[(u >> 18) & 0x3F];
            strOut += g_szAlphabet[(u >> 12) & 0x3F];
            strOut += g_szAlphabet[(u >> 6) & 0x3F];
            strOut += '=';
        }
    }
    catch (const std::bad_alloc&)
    {
        // An allocation failure returns an empty string, the same result as empty input.
        return std::string();
    }
    return strOut;
}

std::string DecodeBase64(const std::string& i_strText)
{
    std::string strOut;
    try
    {
        strOut.reserve(i_strText.size() / 4 * 3 + 2);
        unsigned int uBits = 0;
        int nChars = 0;
        for (unsigned char ch : i_strText)
        {
            int nValue = Base64Value(ch);
            if (nValue < 0)
            {
                // Decoding stops at the first character outside the alphabet, so "=" padding, line
                // breaks or spaces end the input there.
                break;
            }
            uBits = (uBits << 6) | unsigned(nValue);
            if (++nChars == 4)
            {
                strOut += char(uBits >> 16);
                strOut += char(uBits >> 8);
                strOut += char(uBits);
                uBits = 0;
                nChars = 0;
            }
        }
        // Leftover characters give whole bytes only: two (12 bits) give one byte, dropping 4 low
        // bits; three (18 bits) give two, dropping 2; a single one (6 bits) gives none. "TQ" gives
        // 19 and 16, 1232 in all, shifted right by 4 to 77, the byte 'M'.
        if (nChars == 2)
        {
            strOut += char(uBits >> 4);
        }
        else if (nChars == 3)
        {
            strOut += char(uBits >> 10);
            strOut += char(uBits >> 2);
        }
    }
    catch (const std::bad_alloc&)
    {
        return std::string();
    }
    // The decoded bytes are handed over as a zero-terminated text.
    strOut.resize(strnlen(strOut.c_str(), strOut.size()));
    return strOut;
}
