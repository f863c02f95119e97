// The "cec" command: the message list as word 1 or quoted, then the device names; the record sends
// each hex piece of the list.
#include "kxcmdcechandler.h"

#include "kxcmdserialhandler.h"
#include "cmdhandler.h"
#include "kxlog.h"
#include "qlntregistry.h"

void CKXCmdCecHandler::process(std::string& o_strRsp)
{
    LOG_INFO("CKXCmdCecHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    o_strRsp = "unknown command";
    if (m_vecWords.size() <= 2)
    {
        return;
    }
    std::string strData;
    std::vector<std::string> vecNames;
    SplitQlntQuotedData(m_strCmd, m_vecWords, 1, strData, vecNames);

    CQlntRegistryLock objLock;
    for (const std::string& strName : vecNames)
    {
        CQlntDevice* pDevice = FindQlntDeviceByName(strName);
        if (pDevice != nullptr)
        {
            pDevice->SendCecCodes(strData);
        }
    }
    o_strRsp = "success";
}
