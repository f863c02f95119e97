// Handlers of the API commands that name chip-family devices: the base, the fallback for unknown
// words, the batch of ";"-joined commands, and the factory that picks one by the first word.
#ifndef KX2QLNTCMDHANDLER_H
#define KX2QLNTCMDHANDLER_H

#include "OSHeaders.h"
#include "qlntregistry.h" // GetDeviceKey, the name-to-key rule of every device lookup
#include "stringsplitter.h"

#include <functional>
#include <list>
#include <string>
#include <vector>

class CKX2QlntCmdHandler
{
  public:
    CKX2QlntCmdHandler(const std::string& i_strCmd, CKX2QlntCmdHandler* i_pSink);
    virtual ~CKX2QlntCmdHandler();

    virtual void Preprocess();
    virtual void process(std::string& o_strRsp);
    virtual void postprocess();
    virtual void AppendRsp(const std::string& i_strRsp);
    virtual std::string ExeCommand(const std::string& i_strCmd);

    // Fills the word vector: the command cut at " ", empty words dropped.
    void SplitWords();

    const std::string& GetCommand() const { return m_strCmd; }
    const std::vector<std::string>& GetWords() const { return m_vecWords; }
    bool IsChanged() const { return m_u16Changed != 0; }
    void SetChanged() { m_u16Changed = 1; }

    CKX2QlntCmdHandler(const CKX2QlntCmdHandler&) = delete;
    CKX2QlntCmdHandler& operator=(const CKX2QlntCmdHandler&) = delete;

  protected:
    std::string m_strCmd;
    CStringSplitter m_objSplitter;
    std::vector<std::string> m_vecWords;
    CKX2QlntCmdHandler* m_pSink;
    UInt16 m_u16Flag1;
    UInt16 m_u16Flag2;
    UInt16 m_u16Changed; // the command changed what QlntDevice.json or QlntLayout.json keeps
};

class CKxUnknowCmdHandler : public CKX2QlntCmdHandler
{
  public:
    using CKX2QlntCmdHandler::CKX2QlntCmdHandler;
    ~CKxUnknowCmdHandler() override = default;
    void process(std::string& o_strRsp) override;
};

class CKXCmdBatHandler : public CKX2QlntCmdHandler
{
  public:
    using CKX2QlntCmdHandler::CKX2QlntCmdHandler;
    ~CKXCmdBatHandler() override;
    void Preprocess() override;
    void process(std::string& o_strRsp) override;
    void postprocess() override;

    size_t PartCount() const { return m_lstParts.size(); }

  private:
    std::list<CKX2QlntCmdHandler*> m_lstParts;
};

// The parts of a batch text: cut at every ";" outside double quotes, empty parts dropped. From an
// unclosed quote on, the rest is one part. A text with no such ";" is no batch.
std::vector<std::string> SplitQlntBatch(const std::string& i_strCmd);
bool IsQlntBatch(const std::string& i_strCmd);

// A new handler for the command (never null); the caller deletes it.
CKX2QlntCmdHandler* CreateKX2QlntCmdHandler(const std::string& i_strCmd, CKX2QlntCmdHandler* i_pSink);

// Test seam: a maker asked before the word table; a null handler from it leaves the choice to the
// table. An empty one removes it. Set it while no command runs.
typedef std::function<CKX2QlntCmdHandler*(const std::string& i_strCmd, CKX2QlntCmdHandler* i_pSink)>
    T_KX2QlntHandlerMaker;
void SetKX2QlntHandlerMaker(const T_KX2QlntHandlerMaker& i_fnMaker);

#endif
