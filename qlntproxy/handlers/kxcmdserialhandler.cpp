// The "serial" command: "-b", "-r", "-n" and "-h" options, data as one word or quoted, and per named
// device the port settings followed by the escaped data.
#include "kxcmdserialhandler.h"

#include "cmdhandler.h"
#include "kxlog.h"
#include "qlntregistry.h"
#include "qlntsettings.h"
#include "stringsplitter.h"

#include <cctype>

namespace
{
const char* const kUnknownCommand = "unknown command";

// "on" and "off" set the flag; any other value leaves it.
void ReadOnOff(const std::string& i_strValue, bool& io_bFlag)
{
    if (i_strValue == "on")
    {
        io_bFlag = true;
    }
    else if (i_strValue == "off")
    {
        io_bFlag = false;
    }
}

// Hex mode takes only words of hex digits: the escape of anything else would be empty.
bool IsHexWords(const std::string& i_strData)
{
    // Words are split on spaces, so "41 42" passes and "4G" fails; data with no words at all
    // passes.
    for (const std::string& strWord : CStringSplitter::Words(i_strData, " "))
    {
        for (char c : strWord)
        {
            if (!isxdigit((unsigned char)c))
            {
                return false;
            }
        }
    }
    return true;
}
} // namespace

// A single double quote counts as no quoted part, because the first and last searches find the
// same one. Example with i_uDataWord 3: "serial -r off \"a b\" rx1 rx2" gives the data "a b" and
// the names rx1 and rx2, and "serial -r off hi rx1" gives "hi" and rx1.
void SplitQlntQuotedData(const std::string& i_strCmd, const std::vector<std::string>& i_vecWords,
                         size_t i_uDataWord, std::string& o_strData, std::vector<std::string>& o_vecNames)
{
    o_strData.clear();
    o_vecNames.clear();
    const size_t uFirst = i_strCmd.find('"');
    const size_t uLast = i_strCmd.rfind('"');
    if (uFirst == uLast)
    {
        if (i_uDataWord < i_vecWords.size())
        {
            o_strData = i_vecWords[i_uDataWord];
            o_vecNames.assign(i_vecWords.begin() + long(i_uDataWord) + 1, i_vecWords.end());
        }
        return;
    }
    o_strData = i_strCmd.substr(uFirst + 1, uLast - uFirst - 1);
    o_vecNames = CStringSplitter::Words(i_strCmd.substr(uLast + 1), " ");
}

void CKXCmdSerialHandler::process(std::string& o_strRsp)
{
    LOG_INFO("CKXCmdSerialHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    o_strRsp = kUnknownCommand;
    if (m_vecWords.size() <= 2)
    {
        return;
    }

    T_QlntUartConf stParams; // 115200-8n1 unless "-b" says otherwise
    // CR starts on and LF and hex off, so a command without "-r", "-n" or "-h" hands CR on, LF off
    // and text mode to EscapeQlntDataText.
    bool bCR = true;
    bool bLF = false;
    bool bHex = false;
    size_t uPos = 1;
    // Options are read in pairs from word 1 until a word that is not an option, or until fewer
    // than two words remain, and uPos is left on the data word. Example: "serial -r off -h on 4142
    // rx1" stops with uPos at 5, on "4142".
    while (uPos + 1 < m_vecWords.size())
    {
        const std::string& strOption = m_vecWords[uPos];
        const std::string& strValue = m_vecWords[uPos + 1];
        if (strOption == "-b")
        {
            // A "-b" value that Parse refuses ends the whole command with "unknown command" before
            // any device is touched.
            if (!stParams.Parse(strValue))
            {
                LOG_ERROR("CKXCmdSerialHandler bad serial parameters [%s]", strValue.c_str());
                return;
            }
        }
        else if (strOption == "-r")
        {
            ReadOnOff(strValue, bCR);
        }
        else if (strOption == "-n")
        {
            ReadOnOff(strValue, bLF);
        }
        else if (strOption == "-h")
        {
            ReadOnOff(strValue, bHex);
        }
        else
        {
            break;
        }
        uPos += 2;
    }

    std::string strData;
    std::vector<std::string> vecNames;
    SplitQlntQuotedData(m_strCmd, m_vecWords, uPos, strData, vecNames);
    if (bHex && !IsHexWords(strData))
    {
        LOG_ERROR("CKXCmdSerialHandler hex data [%s] holds a word that is not hex digits", strData.c_str());
        return;
    }
    const std::string strEscaped = EscapeQlntDataText(strData, bHex, bCR, bLF);
    // "send <12-digit id> rs232:<port> <data>" must fit one request line.
    if (strEscaped.size() + 64 > CQlntDevice::kDataLineMax)
    {
        LOG_ERROR("CKXCmdSerialHandler data of %u characters is too long", unsigned(strEscaped.size()));
        return;
    }

    CQlntRegistryLock objLock;
    for (const std::string& strName : vecNames)
    {
        CQlntDevice* pDevice = FindQlntDeviceByName(strName);
        if (pDevice == nullptr)
        {
            continue;
        }
        // Only the baud rate, data bits, stop bits and parity come from the command. The settings
        // are applied before the data go out.
        T_QlntUartConf stConf = pDevice->GetUartConf(); // keeps the device's port
        stConf.m_u32BaudRate = stParams.m_u32BaudRate;
        stConf.m_u32DataBits = stParams.m_u32DataBits;
        stConf.m_u32StopBits = stParams.m_u32StopBits;
        stConf.m_strParity = stParams.m_strParity;
        pDevice->SetUartParams(stConf);
        pDevice->SendRs232Data(strEscaped);
    }
    // The reply is "success" once the data pass the checks, even when no name matches a device.
    o_strRsp = "success";
}
