// Handler of a batch of ";"-joined commands.
#include "batCmdHandler.h"

#include "kxcmdhandler.h"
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
    size_t nPlanned = PlannedLength();
    if (nPlanned > CKxCmdHandler::kMaxDatagramText)
    {
        // No part runs: a batch that cannot be sent changes no record, as a single command does not.
        LOG_WARN("CBatCmdHandler: command of %zu bytes refused: a datagram carries at most %u", nPlanned,
                 unsigned(CKxCmdHandler::kMaxDatagramText));
        io_stRspMsg.strRsp = kUnknownCmdRsp;
        m_bPostprocess = 0;
        return;
    }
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
    ExeCommand(m_strCmds, 0, 1);
    LOG_INFO("CBatCmdHandler ExeCommand :[%s]", MaskCmdPassword(m_strCmds).c_str());
}

size_t CBatCmdHandler::PlannedLength()
{
    size_t nLen = 0;
    for (CCmdHandler* pHandler : m_lstHandlers)
    {
        size_t nPart = pHandler->PlannedLegacyText().size();
        if (nPart > 0)
        {
            nLen += (nLen > 0 ? 1 : 0) + nPart; // joined by ";" as AppendRsp does
        }
    }
    return nLen;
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
