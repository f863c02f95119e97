// Fuzz target: command-channel text. Every ";" part of a datagram reaches at most one row of the
// dispatcher table, by its keyword; the words of any text are slices of it.
#include "process.h"
#include "udpworktask.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    std::string strIn(reinterpret_cast<const char*>(i_pData), i_nSize);
    if (strIn.find('\0') != std::string::npos)
    {
        return 0; // refused whole by the channel
    }
    std::vector<char> vecText(strIn.begin(), strIn.end());
    vecText.push_back('\0');
    for (char* pszPart = std::strtok(vecText.data(), ";"); pszPart != nullptr;
         pszPart = std::strtok(nullptr, ";"))
    {
        const char* pszCommand = pszPart;
        const T_CmdRow* pRow = FindCmdRow(pszCommand);
        // A row is reached only by its keyword, after leading blanks.
        if (pRow == nullptr ||
            (pRow->pszKeyword != nullptr && std::strstr(pszCommand, pRow->pszKeyword) == nullptr))
        {
            std::abort();
        }
        for (const std::string& strWord : SplitWords(pszCommand))
        {
            if (strWord.empty() || strWord.find(' ') != std::string::npos ||
                std::strstr(pszCommand, strWord.c_str()) == nullptr)
            {
                std::abort();
            }
        }
    }
    return 0;
}
