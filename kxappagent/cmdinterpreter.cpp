// The command interpreter of the panel codes.
#include "cmdinterpreter.h"

#include "StringUtils.h"
#include "kxlog.h"
#include "probeclientthread.h"
#include "stringsplitter.h"
#include "textutils.h"

#include <cstdio>
#include <cstdlib>

// Shared by all static methods: Init or SetMacros replace it whole, and MakeCommand reads it.
std::map<std::string, std::string> CCmdInterpreter::s_mapMacros;

namespace
{
// Turns a macro name (the value side of a macro file line) into one of four fixed commands; any
// other name gives null, so MakeCommand then builds no command.
const char* MacroCommand(const std::string& i_strMacro)
{
    static const struct
    {
        const char* pszMacro;
        const char* pszCmd;
    } s_aMacros[] = {{"SINK_POWER_ON_ALL", "config set device sinkpower on ALL_DEV"},
                     {"SINK_POWER_OFF_ALL", "config set device sinkpower off ALL_DEV"},
                     {"ENABLE_ENGINEERING_MODE_ALL", "config set device engineering on ALL_DEV"},
                     {"DISABLE_ENGINEERING_MODE_ALL", "config set device engineering off ALL_DEV"}};
    for (const auto& macro : s_aMacros)
    {
        if (i_strMacro == macro.pszMacro)
        {
            return macro.pszCmd;
        }
    }
    return nullptr;
}

bool PresetCommand(const char* i_pszFormat, const std::string& i_strNumber, std::string* o_pstrCmd)
{
    // atoi reads leading digits only: "05" gives 5, "12x" gives 12, and text without digits gives
    // 0, which the range check rejects.
    int n = atoi(i_strNumber.c_str());
    if (n < 1 || n > 99)
    {
        return false;
    }
    char szCmd[128];
    snprintf(szCmd, sizeof(szCmd), i_pszFormat, n);
    *o_pstrCmd = szCmd;
    return true;
}
} // namespace

std::map<std::string, std::string> ParseMacroFile(const std::string& i_strText)
{
    std::map<std::string, std::string> mapMacros;
    for (const std::string& strRaw : CStringSplitter::Words(i_strText, "\n"))
    {
        std::string strLine = RemoveChar(strRaw, '\r');
        size_t pos = strLine.find('=');
        if (pos == std::string::npos || pos == 0)
        {
            continue;
        }
        mapMacros[strLine.substr(0, pos)] = strLine.substr(pos + 1);
    }
    return mapMacros;
}

void CCmdInterpreter::Init(const char* i_pszPath)
{
    // The client is started before the macro file is read.
    CTelCliThread& client = CTelCliThread::Instance();
    client.Set("127.0.0.1", 0, "127.0.0.1", 23000);
    client.Start();
    std::string strText;
    StringUtils::FileToString(i_pszPath, strText);
    s_mapMacros = ParseMacroFile(strText);
}

bool CCmdInterpreter::MakeCommand(const std::string& i_strCode, std::string* o_pstrCmd)
{
    // Macros are checked first, so a code in the file wins even when it starts with "P" or has six
    // characters.
    auto it = s_mapMacros.find(i_strCode);
    if (it != s_mapMacros.end())
    {
        const char* pszCmd = MacroCommand(it->second);
        if (pszCmd == nullptr)
        {
            return false;
        }
        *o_pstrCmd = pszCmd;
        return true;
    }
    // "PP" must be tested before "P": "PP12" under the "P" rule would pass "P12", which atoi reads
    // as 0 and rejects.
    if (StartsWith(i_strCode, "PP"))
    {
        return PresetCommand("preset save %d", i_strCode.substr(2), o_pstrCmd);
    }
    if (StartsWith(i_strCode, "P"))
    {
        return PresetCommand("preset apply %d", i_strCode.substr(1), o_pstrCmd);
    }
    if (i_strCode.size() != 6)
    {
        return false;
    }
    std::string strOut = i_strCode.substr(0, 3);
    std::string strIn = i_strCode.substr(3, 3);
    // The first three characters are the output and the last three the input, with no digit check:
    // "005012" gives "matrix set IN-012 OUT-005", and "999000" gives "matrix set NULL ALL_RX".
    strOut = strOut == "999" ? "ALL_RX" : "OUT-" + strOut;
    strIn = strIn == "000" ? "NULL" : "IN-" + strIn;
    char szCmd[128];
    snprintf(szCmd, sizeof(szCmd), "matrix set %s %s", strIn.c_str(), strOut.c_str());
    *o_pstrCmd = szCmd;
    return true;
}

int CCmdInterpreter::DoCommand(const std::string& i_strCode)
{
    LOG_INFO("CCmdInterpreter DoCommand <%s>.", i_strCode.c_str());
    std::string strCmd;
    if (!MakeCommand(i_strCode, &strCmd))
    {
        // Nothing is sent when the code builds no command.
        return 0;
    }
    return SendCmd(strCmd);
}

int CCmdInterpreter::SendCmd(const std::string& i_strText)
{
    std::string strLine = i_strText + "\r\n";
    // A return of 0 from SendMsg becomes 1; any other value becomes 0.
    return CTelCliThread::Instance().SendMsg(strLine.data(), (UInt32)strLine.size()) == 0 ? 1 : 0;
}
