// Fuzz target: the "serial", "infrared" and "cec" argument parsers and the quoting of their data. Every
// script that comes out must hold its data as one double-quoted word that the shell reads back as the
// data itself.
#include "process.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void Check(bool i_bOk)
{
    if (!i_bOk)
    {
        std::abort();
    }
}

// Reads a double-quoted word at i_pos by the shell's rules: inside double quotes a backslash escapes
// only $, `, ", \ and a line end, and an unescaped $ or ` would start an expansion. The word must end
// exactly at i_end.
bool Unquote(const std::string& i_str, size_t i_pos, size_t i_end, std::string* o_pstrOut)
{
    o_pstrOut->clear();
    if (i_pos >= i_end || i_str[i_pos] != '"')
    {
        return false;
    }
    for (size_t i = i_pos + 1; i < i_end; ++i)
    {
        char c = i_str[i];
        if (c == '"')
        {
            return i + 1 == i_end;
        }
        if (c == '$' || c == '`')
        {
            return false;
        }
        if (c == '\\' && i + 1 < i_end)
        {
            char n = i_str[i + 1];
            if (n == '$' || n == '`' || n == '"' || n == '\\' || n == '\n')
            {
                if (n != '\n')
                {
                    o_pstrOut->push_back(n);
                }
                ++i;
                continue;
            }
        }
        o_pstrOut->push_back(c);
    }
    return false;
}

// The script is one line; its data word starts at i_pos and runs to the line end.
void CheckDataWord(const std::string& i_strScript, size_t i_pos, const std::string& i_strData)
{
    Check(!i_strScript.empty() && i_strScript.back() == '\n');
    Check(i_strScript.find('\n') == i_strScript.size() - 1);
    Check(!HasControlBytes(i_strScript.substr(0, i_strScript.size() - 1)));
    std::string strRead;
    Check(Unquote(i_strScript, i_pos, i_strScript.size() - 1, &strRead));
    Check(strRead == i_strData);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    std::string strIn(reinterpret_cast<const char*>(i_pData), i_nSize);

    // The quoting alone: any bytes without control bytes come back unchanged.
    if (!HasControlBytes(strIn))
    {
        std::string strQuoted = ShellDoubleQuote(strIn);
        std::string strRead;
        Check(Unquote(strQuoted, 0, strQuoted.size(), &strRead) && strRead == strIn);
    }

    T_SerialArgs args;
    if (ParseSerialArgs(strIn, &args) == ARGS_OK)
    {
        Check(strIn.find(args.strData) != std::string::npos);
        Check(IsPlainValue(args.strLine));
        for (const char* pszName : {"RQ31-1", "RQ74S-1"})
        {
            for (const char* pszInit : {"", "226.2.0.0:10000"})
            {
                std::string strScript = BuildSerialScript(args, pszName, pszInit);
                size_t pos = strScript.find(" -s \"");
                Check(pos != std::string::npos);
                CheckDataWord(strScript, pos + 4, args.strData);
            }
        }
    }

    std::string strData;
    std::vector<std::string> vecNames;
    if (ParseQuotedArgs(strIn, &strData, &vecNames) == ARGS_OK)
    {
        Check(strIn.find(strData) != std::string::npos);
        CheckDataWord(BuildInfraredScript("TQ74-1", strData), 4, strData);
        std::string strBytes = FormatCecBytes(strData);
        CheckDataWord(BuildCecScript("TQ74-1", strBytes), 9, strBytes);
        CheckDataWord(BuildCecScript("RQ31-1", strBytes), 7, strBytes);
    }
    return 0;
}
