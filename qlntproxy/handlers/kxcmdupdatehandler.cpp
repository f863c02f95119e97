// The "update" command: word 1 the firmware file, a plain name inside the server's firmware folder;
// the words after it the devices to update.
#include "kxcmdupdatehandler.h"

#include "cmdhandler.h"
#include "kxlog.h"
#include "qlntcmdhandler.h"
#include "qlntregistry.h"

void CKXCmdUpdateHandler::process(std::string& o_strRsp)
{
    LOG_INFO("CKXCmdUpdateHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    o_strRsp = "unknown command";
    if (m_vecWords.size() <= 2)
    {
        return;
    }
    const std::string& strFile = m_vecWords[1];
    // The server opens its firmware folder + "/" + the name: "../" or a path would reach other files.
    if (!IsQlntFileName(strFile) || strFile.size() > 255)
    {
        LOG_ERROR("CKXCmdUpdateHandler file [%s] is not a plain file name", strFile.c_str());
        return;
    }

    CQlntRegistryLock objLock;
    for (size_t i = 2; i < m_vecWords.size(); ++i)
    {
        CQlntDevice* pDevice = FindQlntDeviceByName(m_vecWords[i]);
        if (pDevice != nullptr)
        {
            pDevice->UpdateFirmware(strFile);
        }
    }
    o_strRsp = "success";
}
