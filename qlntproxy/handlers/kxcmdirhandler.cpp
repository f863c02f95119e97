// The "infrared" command: the code between the double quotes, spaces removed, then the device names.
#include "kxcmdirhandler.h"

#include "cmdhandler.h"
#include "kxlog.h"
#include "qlntregistry.h"
#include "qlntsettings.h"
#include "stringsplitter.h"
#include "textutils.h"

namespace
{
// An even count of hex digits, 2 to 2064 of them: what a device takes as one code.
bool IsInfraredCode(const std::string& i_strCode)
{
    if (i_strCode.size() < 2 || i_strCode.size() > CQlntDevice::kInfraredHexMax || i_strCode.size() % 2 != 0)
    {
        return false;
    }
    for (char c : i_strCode)
    {
        if (!IsHexDigit(c))
        {
            return false;
        }
    }
    return true;
}
} // namespace

void CKXCmdIRHandler::process(std::string& o_strRsp)
{
    LOG_INFO("CKXCmdIRHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    o_strRsp = "unknown command";
    if (m_vecWords.size() <= 2)
    {
        return;
    }
    const std::vector<std::string> vecPieces = CStringSplitter::Words(m_strCmd, "\"");
    if (vecPieces.size() != 3)
    {
        return;
    }
    const std::string strCode = RemoveChar(vecPieces[1], ' ');
    if (!IsInfraredCode(strCode))
    {
        LOG_ERROR("CKXCmdIRHandler code [%s] is not 2 to %u hex digits of an even count", strCode.c_str(),
                  unsigned(CQlntDevice::kInfraredHexMax));
        return;
    }

    CQlntRegistryLock objLock;
    for (const std::string& strName : CStringSplitter::Words(vecPieces[2], " "))
    {
        CQlntDevice* pDevice = FindQlntDeviceByName(strName);
        if (pDevice != nullptr)
        {
            pDevice->SendInfraredData(strCode);
        }
    }
    o_strRsp = "success";
}
