// The chip-family command handler base, the fallback, the batch handler and the factory.
#include "kx2qlntcmdhandler.h"

#include "kxcmdcechandler.h"
#include "kxcmdconfighandler.h"
#include "kxcmdirhandler.h"
#include "kxcmdmatrixhandler.h"
#include "kxcmdmscenehandler.h"
#include "kxcmdserialhandler.h"
#include "kxcmdsourcehandler.h"
#include "kxcmdupdatehandler.h"
#include "kxcmdvwhandler.h"
#include "cmdhandler.h"
#include "kxlog.h"
#include "stringsplitter.h"

namespace
{
// The answer of the base handler and of the fallback; a batch joins it in for each part that
// matched no handler.
const char* const kUnknownCommand = "unknown command";

typedef CKX2QlntCmdHandler* (*T_MakeHandler)(const std::string& i_strCmd, CKX2QlntCmdHandler* i_pSink);

// One instantiation per handler class lets the word table hold a plain function pointer; the
// handler is built on the heap and the caller owns it.
template <class T> CKX2QlntCmdHandler* MakeHandler(const std::string& i_strCmd, CKX2QlntCmdHandler* i_pSink)
{
    return new T(i_strCmd, i_pSink);
}

// The first words in the order they are tried, each with the handler it makes; any other word makes
// the fallback, which answers "unknown command".
const struct
{
    const char* pszWord;
    T_MakeHandler fnMake;
} kWordHandlers[] = {
    {"config", MakeHandler<CKXCmdConfigHandler>}, {"matrix", MakeHandler<CKXCmdMatrixHandler>},
    {"vw", MakeHandler<CKXCmdVWHandler>},         {"serial", MakeHandler<CKXCmdSerialHandler>},
    {"infrared", MakeHandler<CKXCmdIRHandler>},   {"source", MakeHandler<CKXCmdSourceHandler>},
    {"mscene", MakeHandler<CKXCmdMSceneHandler>}, {"update", MakeHandler<CKXCmdUpdateHandler>},
    {"cec", MakeHandler<CKXCmdCecHandler>},
};

// Empty until SetKX2QlntHandlerMaker is called; CreateKX2QlntCmdHandler asks it only while it
// holds a target.
T_KX2QlntHandlerMaker s_fnTestMaker;
} // namespace

// m_strCmd is declared before m_objSplitter, so the splitter is built on the stored copy, not on
// the caller's text. m_u16Flag1 starts at 1, the other flags at 0, so no command starts out
// changed.
CKX2QlntCmdHandler::CKX2QlntCmdHandler(const std::string& i_strCmd, CKX2QlntCmdHandler* i_pSink)
    : m_strCmd(i_strCmd), m_objSplitter(m_strCmd), m_pSink(i_pSink), m_u16Flag1(1), m_u16Flag2(0),
      m_u16Changed(0)
{
}

CKX2QlntCmdHandler::~CKX2QlntCmdHandler() = default;

void CKX2QlntCmdHandler::Preprocess() {}

void CKX2QlntCmdHandler::process(std::string& o_strRsp)
{
    o_strRsp = kUnknownCommand;
}

void CKX2QlntCmdHandler::postprocess() {}

// The base drops what ExeCommand forwards; a sink only collects text if it overrides this.
void CKX2QlntCmdHandler::AppendRsp(const std::string& /*i_strRsp*/) {}

std::string CKX2QlntCmdHandler::ExeCommand(const std::string& i_strCmd)
{
    if (m_pSink != nullptr)
    {
        m_pSink->AppendRsp(i_strCmd);
    }
    return std::string();
}

void CKX2QlntCmdHandler::SplitWords()
{
    // Assigning a fresh splitter first means a second call splits the command anew instead of
    // building on an earlier split.
    m_objSplitter = CStringSplitter(m_strCmd);
    m_objSplitter.Split(" ", 0);
    m_vecWords = m_objSplitter.GetWords();
}

void CKxUnknowCmdHandler::process(std::string& o_strRsp)
{
    LOG_INFO("CKxUnknowCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    o_strRsp = kUnknownCommand;
}

CKXCmdBatHandler::~CKXCmdBatHandler()
{
    for (CKX2QlntCmdHandler* pPart : m_lstParts)
    {
        delete pPart;
    }
    m_lstParts.clear();
}

void CKXCmdBatHandler::Preprocess()
{
    LOG_INFO("CKXCmdBatHandler Preprocess Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    // Each part is made with this batch as its sink and is split and preprocessed before the next
    // part is made, so the parts' Preprocess steps run in command order.
    for (const std::string& strPart : SplitQlntBatch(m_strCmd))
    {
        CKX2QlntCmdHandler* pPart = CreateKX2QlntCmdHandler(strPart, this);
        m_lstParts.push_back(pPart);
        pPart->SplitWords();
        pPart->Preprocess();
    }
}

void CKXCmdBatHandler::process(std::string& o_strRsp)
{
    LOG_INFO("CKXCmdBatHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    o_strRsp.clear();
    for (CKX2QlntCmdHandler* pPart : m_lstParts)
    {
        std::string strPartRsp;
        pPart->process(strPartRsp);
        // The ";" goes in only once the response so far is non-empty, so an empty first answer
        // leaves no separator: part answers "", "success" and "unknown command" give
        // "success;unknown command".
        if (!o_strRsp.empty())
        {
            o_strRsp += ";";
        }
        o_strRsp += strPartRsp;
    }
}

void CKXCmdBatHandler::postprocess()
{
    LOG_INFO("CKXCmdBatHandler postprocess Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    for (CKX2QlntCmdHandler* pPart : m_lstParts)
    {
        pPart->postprocess();
        // The batch counts as changed if any of its parts does.
        if (pPart->IsChanged())
        {
            SetChanged();
        }
    }
}

std::vector<std::string> SplitQlntBatch(const std::string& i_strCmd)
{
    return CStringSplitter::PartsOutsideQuotes(i_strCmd, ';');
}

bool IsQlntBatch(const std::string& i_strCmd)
{
    // Each double quote flips the state, with no escape, so in [a "x;y" ; b] the first ";" is
    // quoted and the second makes the text a batch.
    bool bQuoted = false;
    for (char c : i_strCmd)
    {
        if (c == '"')
        {
            bQuoted = !bQuoted;
        }
        else if (c == ';' && !bQuoted)
        {
            return true;
        }
    }
    return false;
}

CKX2QlntCmdHandler* CreateKX2QlntCmdHandler(const std::string& i_strCmd, CKX2QlntCmdHandler* i_pSink)
{
    const std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    // Text that is empty or all blanks has no first word and gets the fallback before the batch
    // test.
    if (vecWords.empty())
    {
        return new CKxUnknowCmdHandler(i_strCmd, i_pSink);
    }
    // The batch test comes before the test maker and the word table, so neither ever sees a batch
    // text.
    if (IsQlntBatch(i_strCmd))
    {
        return new CKXCmdBatHandler(i_strCmd, i_pSink);
    }
    if (s_fnTestMaker)
    {
        CKX2QlntCmdHandler* pHandler = s_fnTestMaker(i_strCmd, i_pSink);
        if (pHandler != nullptr)
        {
            return pHandler;
        }
    }
    for (const auto& row : kWordHandlers)
    {
        // Only an exact, case-sensitive match of the first word picks a table row; "Config" gets
        // the fallback.
        if (vecWords[0] == row.pszWord)
        {
            return row.fnMake(i_strCmd, i_pSink);
        }
    }
    return new CKxUnknowCmdHandler(i_strCmd, i_pSink);
}

void SetKX2QlntHandlerMaker(const T_KX2QlntHandlerMaker& i_fnMaker)
{
    s_fnTestMaker = i_fnMaker;
}
