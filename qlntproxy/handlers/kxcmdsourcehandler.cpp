// The "source" command on chip-family devices: "source get <name>" and "source set <name> <input>".
#include "kxcmdsourcehandler.h"

#include "cmdhandler.h"
#include "kxlog.h"
#include "qlntregistry.h"

// "get" needs exactly three words and "set" exactly four. A name that is unknown or not a
// transmitter, or an input that SetVideoSourceType refuses, leaves "unknown command".
void CKXCmdSourceHandler::process(std::string& o_strRsp)
{
    LOG_INFO("CKXCmdSourceHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    o_strRsp = "unknown command";
    if (m_vecWords.size() < 3)
    {
        return;
    }
    CQlntRegistryLock objLock;
    if (m_vecWords.size() == 3 && m_vecWords[1] == "get")
    {
        CQlntDevice* pDevice = FindQlntDeviceByName(m_vecWords[2]);
        if (pDevice != nullptr && pDevice->IsTransmitter())
        {
            // Example: "source get tx1" answers "source info: tx1 " followed by the transmitter's
            // video source type text.
            o_strRsp = "source info: " + m_vecWords[2] + " " + pDevice->GetVideoSourceTypeText();
        }
    }
    else if (m_vecWords.size() == 4 && m_vecWords[1] == "set")
    {
        CQlntDevice* pDevice = FindQlntDeviceByName(m_vecWords[2]);
        if (pDevice != nullptr && pDevice->IsTransmitter() && pDevice->SetVideoSourceType(m_vecWords[3]))
        {
            o_strRsp = "success";
        }
    }
}
