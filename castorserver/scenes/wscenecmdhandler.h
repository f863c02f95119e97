// Handler of the "wscene" commands, on the command logic that every window scene kind shares: listing,
// JSON, activation, the window sub-commands and scenes given inline.
#ifndef WSCENECMDHANDLER_H
#define WSCENECMDHANDLER_H

#include "cmdhandler.h"

class CWindowScene;

// What differs between the window scene commands: their words and texts and their store.
struct T_WindowSceneKind
{
    const char* pszLogName;    // "CWSceneCmdHandler"
    const char* pszWindowWord; // word 1 of the window sub-commands
    const char* pszList;       // reply head of "get"
    const char* pszJson;       // reply head of "getjson"
    const char* pszSourceInfo; // reply head of the window "getsource"
    const char* pszApplied;    // reply of "apply"
    const char* pszUpdated;    // reply of "update"
    CWindowScene* (*pfnFind)(const std::string& i_strName);
    std::string (*pfnNames)();
    std::string (*pfnJsonText)(const std::string& i_strCmd, SInt32 i_s32NameForm);
    Bool16 (*pfnApply)(const std::string& i_strCmd, std::string& o_strText);
    Bool16 (*pfnUpdate)(const std::string& i_strCmd, std::string& o_strText, bool i_bApply);
};

class CWindowSceneCmdHandler : public CCmdHandler
{
  public:
    CWindowSceneCmdHandler(const T_WindowSceneKind& i_stKind, const T_ReqMsg& i_stReqMsg,
                           CCmdHandler* i_pSink)
        : CCmdHandler(i_stReqMsg, i_pSink), m_stKind(i_stKind)
    {
    }
    CWindowSceneCmdHandler(const T_WindowSceneKind& i_stKind, const std::string& i_strCmd,
                           CCmdHandler* i_pSink)
        : CCmdHandler(i_strCmd, i_pSink), m_stKind(i_stKind)
    {
    }

    void process(T_RspMsg& io_stRspMsg) override;
    // The text of "active", of a window operation (run on a copy of the scene) and of scenes given inline.
    std::string PlannedLegacyText() override;

  private:
    typedef Bool16 (CWindowScene::*PFN_Operation)(const std::string&, std::string&);

    enum E_Form
    {
        kFormNone,
        kFormActive,
        kFormGet,
        kFormGetJson,
        kFormWindow,
        kFormApply,
        kFormUpdate,
    };
    // The form the words select (plain wall text only).
    E_Form Form() const;
    // The operation of a window sub-command (null for "getsource"); false for a form none takes.
    // o_bFailureForm: the scene look-up answers cmd + " failure :".
    bool WindowOperation(PFN_Operation& o_pfnOperation, bool& o_bFailureForm) const;
    // The first source word of "change" or "changeall" that names no device; empty when all do.
    std::string MissingSource() const;

    void ProcessActive(T_RspMsg& io_stRspMsg);
    void ProcessWindow(T_RspMsg& io_stRspMsg);
    void ProcessApply(T_RspMsg& io_stRspMsg, bool i_bUpdate);
    // Runs the operation; on success sends its text, marks the configuration changed and replies
    // cmd + " success"; on failure replies the failure text.
    bool RunOperation(CWindowScene* io_pScene, PFN_Operation i_pfnOperation, const std::string& i_strFailure,
                      T_RspMsg& io_stRspMsg);

    const T_WindowSceneKind& m_stKind;
};

class CWSceneCmdHandler : public CWindowSceneCmdHandler
{
  public:
    CWSceneCmdHandler(const T_ReqMsg& i_stReqMsg, CCmdHandler* i_pSink);
    CWSceneCmdHandler(const std::string& i_strCmd, CCmdHandler* i_pSink);
};

#endif
