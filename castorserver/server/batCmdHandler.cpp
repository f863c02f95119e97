// Handler of a batch of ";"-joined commands.
#include "batCmdHandler.h"

#include "inlinejson.h"
#include "kxlog.h"

#include <memory>

CBatCmdHandler::~CBatCmdHandler()
{
    for (CCmdHandler* pHandler : m_lstHandlers)
    {
        delete pHandler;
    }
    m_lstHandlers.clear();
}

std::vector<size_t> BatchSeparators(const std::string& i_strCmd)
{
    std::vector<size_t> vecSeparators;
    // Made at the first part that carries a JSON array before its ";".
    std::unique_ptr<CInlineJsonCloses> pCloses;
    size_t uBegin = 0;
    for (;;)
    {
        size_t uEnd = i_strCmd.find(';', uBegin);
        if (uEnd != std::string::npos && StartsInlineJsonCmd(i_strCmd, uBegin, uEnd))
        {
            // A ";" inside a string or comment of the command's JSON belongs to the JSON; an array
            // that never closes (a ";" outside its strings ends it unclosed) has no inside, and its ";"
            // separate as any other. An array that closes is read up to its end once; later parts
            // start after it.
            const size_t uOpen = i_strCmd.find('[', uBegin);
            if (!pCloses)
            {
                pCloses.reset(new CInlineJsonCloses(i_strCmd));
            }
            if (pCloses->Closes(uOpen))
            {
                uEnd = i_strCmd.find(';', InlineJsonArrayEnd(i_strCmd, uOpen));
            }
        }
        if (uEnd == std::string::npos)
        {
            return vecSeparators;
        }
        vecSeparators.push_back(uEnd);
        uBegin = uEnd + 1;
    }
}

std::vector<std::string> SplitBatchParts(const std::string& i_strCmd)
{
    std::vector<std::string> vecParts;
    size_t uBegin = 0;
    std::vector<size_t> vecSeparators = BatchSeparators(i_strCmd);
    vecSeparators.push_back(i_strCmd.size());
    for (size_t uEnd : vecSeparators)
    {
        if (uEnd > uBegin)
        {
            vecParts.push_back(i_strCmd.substr(uBegin, uEnd - uBegin));
        }
        uBegin = uEnd + 1;
    }
    return vecParts;
}

void CBatCmdHandler::Preprocess()
{
    LOG_INFO("CBatCmdHandler Preprocess Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    for (const std::string& strPart : SplitBatchParts(m_strCmd))
    {
        CCmdHandler* pHandler = CreateCmdHandler(strPart, this);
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

bool CBatCmdHandler::RunsMachineSequence() const
{
    // Every part's postprocess runs, whatever its own flag.
    for (const CCmdHandler* pHandler : m_lstHandlers)
    {
        if (pHandler->RunsMachineSequence())
        {
            return true;
        }
    }
    return false;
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
