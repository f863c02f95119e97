// Handler of a batch of ";"-joined commands.
#include "batCmdHandler.h"

#include "kxlog.h"
#include "stringsplitter.h"

CBatCmdHandler::~CBatCmdHandler()
{
    for (CCmdHandler* pHandler : m_lstHandlers)
    {
        delete pHandler;
    }
    m_lstHandlers.clear();
}

void CBatCmdHandler::Preprocess()
{
    LOG_INFO("CBatCmdHandler Preprocess Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    CStringSplitter objParts(m_strCmd);
    objParts.Split(";", 0);
    for (int i = 0; i < objParts.Count(); ++i)
    {
        CCmdHandler* pHandler = CreateCmdHandler(objParts.Get(i), this);
        pHandler->SplitWords();
        pHandler->Preprocess();
        m_lstHandlers.push_back(pHandler);
    }
}

void CBatCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CBatCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.u32Result = 2;
    for (CCmdHandler* pHandler : m_lstHandlers)
    {
        T_RspMsg stPartRsp;
        pHandler->process(stPartRsp);
        if (!io_stRspMsg.strRsp.empty())
        {
            io_stRspMsg.strRsp += ";";
        }
        io_stRspMsg.strRsp += stPartRsp.strRsp;
        if (pHandler->GetCfgChanged())
        {
            m_bCfgChanged = 1;
        }
    }
    if (!FitsDevicePath(m_strCmds, m_strCmd))
    {
        // A part sent more than it planned: nothing is sent, and the reply claims no success.
        LOG_ERROR("CBatCmdHandler: the parts sent more than they planned, nothing sent");
        io_stRspMsg.strRsp = kUnknownCmdRsp;
        m_bPostprocess = 0;
        return;
    }
    ExeCommand(m_strCmds, 0, 1);
    LOG_INFO("CBatCmdHandler ExeCommand :[%s]", MaskCmdPassword(m_strCmds).c_str());
}

std::string CBatCmdHandler::PlannedLegacyText()
{
    std::string strText;
    for (CCmdHandler* pHandler : m_lstHandlers)
    {
        std::string strPart = pHandler->PlannedLegacyText();
        if (!strPart.empty())
        {
            // Joined as AppendRsp joins what the parts send.
            strText += (strText.empty() ? "" : ";") + strPart;
        }
    }
    return strText;
}

void CBatCmdHandler::postprocess()
{
    LOG_INFO("CBatCmdHandler postprocess Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    for (CCmdHandler* pHandler : m_lstHandlers)
    {
        // A part that refused its command (say, an invalid address change) must not reboot the box.
        if (pHandler->GetPostprocess())
        {
            pHandler->postprocess();
        }
    }
}

void CBatCmdHandler::AppendRsp(const std::string& i_strCmd)
{
    if (i_strCmd.empty())
    {
        return;
    }
    if (!m_strCmds.empty())
    {
        m_strCmds += ";";
    }
    m_strCmds += i_strCmd;
}
