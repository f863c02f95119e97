// Pass-through commands: serial data, infrared codes and CEC bytes sent out through legacy devices,
// and shell words run on a device ("command").
#include "process.h"

#include "feedbacktask.h"
#include "kxlog.h"
#include "node.h"
#include "udpworktask.h"

#include <algorithm>
#include <set>

namespace
{
// Caps a "-n" value at 9 characters, so "offabcdef" passes and a 10-character value makes the
// whole text ARGS_BAD.
const size_t kMaxFlag = 9; // characters of a flag value

// A word together with its offset in the original text; the offset lets the serial parser search
// for the opening double quote from the data word on, not from the start of the text.
struct T_Word
{
    std::string strText;
    // Index in the original text of the word's first character.
    size_t start;
};

// The words of a text with where each starts.
std::vector<T_Word> WordsAt(const std::string& i_strText)
{
    std::vector<T_Word> vecWords;
    size_t pos = 0;
    // Skips runs of spaces, then takes everything up to the next space; for "  -r on x" this gives
    // "-r" at 2, "on" at 5 and "x" at 8.
    while ((pos = i_strText.find_first_not_of(' ', pos)) != std::string::npos)
    {
        // find returns npos for the last word; std::min turns it into the text's length so the
        // word runs to the end.
        size_t end = std::min(i_strText.find(' ', pos), i_strText.size());
        vecWords.push_back(T_Word{i_strText.substr(pos, end - pos), pos});
        pos = end;
    }
    return vecWords;
}

bool IsOnOff(const std::string& i_strValue)
{
    return i_strValue == "on" || i_strValue == "off";
}

bool Contains(const std::string& i_strText, const char* i_pszPart)
{
    return i_strText.find(i_pszPart) != std::string::npos;
}

// "address:port" of the feedback group for the soipinit step; the defaults when the configuration
// does not hold a usable address and port.
std::string SoipInitGroup()
{
    std::string strIp, strPort;
    // A non-zero result counts as failure, and then both default parts are used; otherwise each
    // part falls back on its own.
    if (GetMulticastAddr(&strIp, &strPort) != 0)
    {
        LOG_WARN("soipinit: no feedback group in the configuration; %s:%s is used", KXCMD_FEEDBACK_GROUP,
                 KXCMD_FEEDBACK_PORT);
        return std::string(KXCMD_FEEDBACK_GROUP) + ":" + KXCMD_FEEDBACK_PORT;
    }
    if (!IsDottedQuad(strIp))
    {
        LOG_WARN("soipinit: feedback address <%s> is not an address; %s is used", strIp.c_str(),
                 KXCMD_FEEDBACK_GROUP);
        strIp = KXCMD_FEEDBACK_GROUP;
    }
    if (!IsPortNumber(strPort))
    {
        LOG_WARN("soipinit: feedback port <%s> is not a port; %s is used", strPort.c_str(),
                 KXCMD_FEEDBACK_PORT);
        strPort = KXCMD_FEEDBACK_PORT;
    }
    return strIp + ":" + strPort;
}

// The pointer points into g_mapDevice, so every caller here holds g_mtxDevice while it uses the
// node.
T_DeviceNode* FindDevice(const std::string& i_strName)
{
    auto it = g_mapDevice.find(i_strName);
    return it == g_mapDevice.end() ? nullptr : &it->second;
}

void ReplyNoSuchDevice(UInt16 i_u16Port)
{
    g_pUDPWorkTask->SendReply("0bcno such device\n", i_u16Port);
}

// Refusals of the argument parsers; true when the command ends here.
bool ReplyArgsResult(E_ArgsResult i_eResult, const char* i_pszCommand, const std::string& i_strText,
                     UInt16 i_u16Port)
{
    // Control bytes are never echoed: the refusal logs "(control bytes)" in place of such a text.
    if (i_eResult == ARGS_BAD)
    {
        ReplyBadArguments(i_pszCommand, HasControlBytes(i_strText) ? "(control bytes)" : i_strText,
                          i_u16Port);
        return true;
    }
    // ParseSerialArgs gives this result when the data part has a single double quote, and the
    // requester is told "no such device".
    if (i_eResult == ARGS_NO_SUCH_DEVICE)
    {
        LOG_INFO("%s: the data has one double quote only", i_pszCommand);
        ReplyNoSuchDevice(i_u16Port);
        return true;
    }
    return false;
}

// One device of a "cec" command.
void do_cec_dev(CScriptBatch& io_batch, const std::string& i_strName, const std::string& i_strBytes)
{
    // Names not in the map are skipped; if none is found the batch stays empty and do_cec sends
    // the no-such-device reply.
    LOG_DEBUG("do_cec_dev DevName<%s> CecCnt<%s>", i_strName.c_str(), i_strBytes.c_str());
    T_DeviceNode* pNode = FindDevice(i_strName);
    if (pNode != nullptr)
    {
        io_batch.Add(*pNode, BuildCecScript(pNode->m_strName, i_strBytes));
    }
}
} // namespace

// ---- Argument parsers and scripts -----------------------------------------------------------------

E_ArgsResult ParseSerialArgs(const std::string& i_strText, T_SerialArgs* o_pArgs)
{
    *o_pArgs = T_SerialArgs();
    // A control byte anywhere refuses the whole text before any word is looked at.
    if (HasControlBytes(i_strText))
    {
        return ARGS_BAD;
    }
    std::vector<T_Word> vecWords = WordsAt(i_strText);
    size_t i = 0;
    // Options come in pairs of option and value, so the index steps by two; the first word that is
    // not an option is taken as the data word.
    for (;; i += 2)
    {
        if (i >= vecWords.size())
        {
            // For example "-r on" alone has no data word and is refused.
            return ARGS_BAD; // the words end before the data word
        }
        const std::string& strOption = vecWords[i].strText;
        // "-n" matches as a prefix, so "-nx" is treated as "-n" too.
        bool bOption =
            strOption == "-r" || strOption.compare(0, 2, "-n") == 0 || strOption == "-h" || strOption == "-b";
        if (!bOption)
        {
            break;
        }
        if (i + 1 >= vecWords.size())
        {
            return ARGS_BAD;
        }
        const std::string& strValue = vecWords[i + 1].strText;
        // Each value is checked against its option; a wrong value such as "-r maybe" refuses the
        // text, and a repeated option keeps its last value.
        if (strOption == "-r" && IsOnOff(strValue))
        {
            o_pArgs->strR = strValue;
        }
        else if (strOption == "-h" && IsOnOff(strValue))
        {
            o_pArgs->strH = strValue;
        }
        else if (strOption == "-b" && IsPlainValue(strValue))
        {
            o_pArgs->strLine = strValue;
        }
        else if (strOption.compare(0, 2, "-n") == 0 && strValue.size() <= kMaxFlag &&
                 (strValue.compare(0, 2, "on") == 0 || strValue.compare(0, 3, "off") == 0))
        {
            // The value must start with "on" or "off", as in "on" or "offxx".
            o_pArgs->strN = strValue;
        }
        else
        {
            return ARGS_BAD;
        }
    }
    const T_Word& data = vecWords[i];
    // Unquoted data is the single data word and every later word is a device name: "-b 9600-8n1
    // hello devA devB" gives data "hello" and names devA and devB.
    if (data.strText.find('"') == std::string::npos)
    {
        o_pArgs->strData = data.strText;
        for (size_t j = i + 1; j < vecWords.size(); ++j)
        {
            o_pArgs->vecNames.push_back(vecWords[j].strText);
        }
        return ARGS_OK;
    }
    // Quoted data runs from the first quote at or after the data word to the last quote in the
    // whole text, so it may hold spaces and quotes: "-r off \"a b\" devA" gives data a b and name
    // devA.
    size_t first = i_strText.find('"', data.start);
    size_t last = i_strText.rfind('"');
    // Equal positions mean the text has one double quote only.
    if (first == last)
    {
        return ARGS_NO_SUCH_DEVICE;
    }
    o_pArgs->strData = i_strText.substr(first + 1, last - first - 1);
    o_pArgs->vecNames = SplitWords(i_strText.substr(last + 1));
    return ARGS_OK;
}

std::string BuildSerialScript(const T_SerialArgs& i_args, const std::string& i_strName,
                              const std::string& i_strSoipInit)
{
    std::string strScript;
    // The soipinit step is guarded by test -f, so a device without that tool still runs the soip2
    // line.
    if (!i_strSoipInit.empty())
    {
        strScript = "if test -f /usr/local/bin/soipinit; then soipinit -u " + i_strSoipInit + "; fi;";
    }
    strScript += "soip2 -f ";
    // A name holding "RQ74S-" uses the first serial port; every other device uses the second.
    strScript += Contains(i_strName, "RQ74S-") ? "/dev/ttyS0" : "/dev/ttyS1";
    // strLine is either the default or a value that passed IsPlainValue in the parser.
    strScript += " -b " + i_args.strLine;
    // The flags are added when the option's value holds "on"; the defaults "off" add nothing.
    if (Contains(i_args.strH, "on"))
    {
        strScript += " -H";
    }
    if (Contains(i_args.strN, "on"))
    {
        strScript += " -n";
    }
    strScript += Contains(i_args.strR, "on") ? " -r -s " : " -s ";
    // The data reaches the device only through ShellDoubleQuote, and the newline ends the script's
    // line.
    return strScript + ShellDoubleQuote(i_args.strData) + "\n";
}

E_ArgsResult ParseQuotedArgs(const std::string& i_strText, std::string* o_pstrData,
                             std::vector<std::string>* o_pvecNames)
{
    o_pstrData->clear();
    o_pvecNames->clear();
    size_t first = i_strText.find('"');
    size_t last = i_strText.rfind('"');
    // At least two double quotes are needed; an empty name list still passes and later leads to
    // the no-such-device reply.
    if (HasControlBytes(i_strText) || first == std::string::npos || first == last)
    {
        return ARGS_BAD;
    }
    *o_pstrData = i_strText.substr(first + 1, last - first - 1);
    *o_pvecNames = SplitWords(i_strText.substr(last + 1));
    return ARGS_OK;
}

std::string FormatCecBytes(const std::string& i_strBytes)
{
    std::string strOut;
    // Example: "1f82,10 00" becomes "1f 82 ; 10 00"; an odd count such as "abc" gives "ab c", and
    // parts that are empty or only spaces are skipped.
    for (const std::string& strPart : SplitWords(i_strBytes, ","))
    {
        std::string strDigits;
        for (char c : strPart)
        {
            if (c != ' ')
            {
                strDigits += c;
            }
        }
        if (strDigits.empty())
        {
            continue;
        }
        std::string strGroups;
        for (size_t i = 0; i < strDigits.size(); i += 2)
        {
            strGroups += (i == 0 ? "" : " ") + strDigits.substr(i, 2);
        }
        strOut += (strOut.empty() ? "" : " ; ") + strGroups;
    }
    return strOut;
}

std::string BuildInfraredScript(const std::string& i_strName, const std::string& i_strCode)
{
    // kxparam-style devices have no infrared tool: an empty line keeps the session's queue moving.
    return IsAstparamStyle(i_strName) ? "irs " + ShellDoubleQuote(i_strCode) + "\n" : "\n";
}

std::string BuildCecScript(const std::string& i_strName, const std::string& i_strBytes)
{
    // The two device styles use different CEC tools with the same quoted argument.
    return (IsAstparamStyle(i_strName) ? "cec_send " : "cec -s ") + ShellDoubleQuote(i_strBytes) + "\n";
}

std::string BuildCommandScript(const std::vector<std::string>& i_vecWords)
{
    // Each word is followed by a space and the line ends with ";  \n": ["ls","-l"] gives "rm -rf
    // command; ls -l ;  \n".
    std::string strScript = "rm -rf command; ";
    for (const std::string& strWord : i_vecWords)
    {
        strScript += strWord + " ";
    }
    return strScript + ";  \n";
}

// ---- Handlers -------------------------------------------------------------------------------------

void do_serial(char* i_pszText, UInt16 i_u16Port)
{
    // A null text becomes empty, which the parser refuses as ARGS_BAD.
    std::string strText = i_pszText != nullptr ? i_pszText : "";
    T_SerialArgs args;
    if (ReplyArgsResult(ParseSerialArgs(strText, &args), "serial", strText, i_u16Port))
    {
        return;
    }
    // The requester mutex is taken before the map mutex, the same order used by every handler
    // here.
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    CScriptBatch batch;
    std::string strGroup;
    // A name listed twice gets the soipinit step only with its first script.
    std::set<std::string> setPrefixed; // sessions given the soipinit step by this command
    for (const std::string& strName : args.vecNames)
    {
        T_DeviceNode* pNode = FindDevice(strName);
        if (pNode == nullptr)
        {
            continue;
        }
        // The set insert fails for a repeated name, so only the first script for a session carries
        // the prefix.
        bool bInit = pNode->m_pSession->IsSoipInitPending() && setPrefixed.insert(strName).second;
        // The feedback group is read from the configuration at most once per command, and only
        // when some session needs it.
        if (bInit && strGroup.empty())
        {
            strGroup = SoipInitGroup();
        }
        // The soipinit flag tells Commit to clear the session's pending step once the script is
        // queued.
        batch.Add(*pNode, BuildSerialScript(args, strName, bInit ? strGroup : ""), true, bInit);
    }
    // Reached when none of the names is a known device, including when no names were given.
    if (batch.Empty())
    {
        ReplyNoSuchDevice(i_u16Port);
        return;
    }
    batch.Commit("serial", i_u16Port);
}

void do_infrared(char* i_pszText, UInt16 i_u16Port)
{
    std::string strText = i_pszText != nullptr ? i_pszText : "";
    LOG_DEBUG("do_infrared <%s>", strText.c_str());
    std::string strCode;
    std::vector<std::string> vecNames;
    if (ReplyArgsResult(ParseQuotedArgs(strText, &strCode, &vecNames), "infrared", strText, i_u16Port))
    {
        return;
    }
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    CScriptBatch batch;
    for (const std::string& strName : vecNames)
    {
        T_DeviceNode* pNode = FindDevice(strName);
        if (pNode != nullptr)
        {
            batch.Add(*pNode, BuildInfraredScript(strName, strCode));
        }
    }
    if (batch.Empty())
    {
        ReplyNoSuchDevice(i_u16Port);
        return;
    }
    batch.Commit("infrared", i_u16Port);
}

void do_cec(char* i_pszText, UInt16 i_u16Port)
{
    std::string strText = i_pszText != nullptr ? i_pszText : "";
    LOG_DEBUG("do_cec <%s>", strText.c_str());
    std::string strBytes;
    std::vector<std::string> vecNames;
    if (ReplyArgsResult(ParseQuotedArgs(strText, &strBytes, &vecNames), "cec", strText, i_u16Port))
    {
        return;
    }
    // Formatted once, before the locks, and shared by every target device.
    std::string strFormatted = FormatCecBytes(strBytes);
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    CScriptBatch batch;
    for (const std::string& strName : vecNames)
    {
        do_cec_dev(batch, strName, strFormatted);
    }
    if (batch.Empty())
    {
        ReplyNoSuchDevice(i_u16Port);
        return;
    }
    batch.Commit("cec", i_u16Port);
}

void do_command(char* i_pszText, UInt16 i_u16Port)
{
    std::string strText = i_pszText != nullptr ? i_pszText : "";
    if (HasControlBytes(strText))
    {
        ReplyBadArguments("command", "(control bytes)", i_u16Port);
        return;
    }
    std::vector<std::string> vecWords = SplitWords(strText);
    OSMutexLocker lockAddr(g_pUDPWorkTask->GetAddrMutex());
    OSMutexLocker lockMap(&g_mtxDevice);
    // The first word names the device and the remaining words form the command run on it.
    T_DeviceNode* pNode = vecWords.empty() ? nullptr : FindDevice(vecWords[0]);
    if (pNode == nullptr)
    {
        ReplyNoSuchDevice(i_u16Port);
        return;
    }
    if (vecWords.size() < 2)
    {
        // A known device with no command words is refused with an empty value in the log.
        ReplyBadArguments("command", "", i_u16Port);
        return;
    }
    CScriptBatch batch;
    // The count flag is false, so this script does not raise the requester's awaited count.
    batch.Add(*pNode, BuildCommandScript(std::vector<std::string>(vecWords.begin() + 1, vecWords.end())),
              false);
    batch.Commit("command", i_u16Port);
}
