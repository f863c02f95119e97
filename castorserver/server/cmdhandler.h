// Command handlers of the control API: the base class every handler derives from, the factory that
// picks the handler by the command's first word, and the mask that keeps passwords out of log lines.
#ifndef CMDHANDLER_H
#define CMDHANDLER_H

#include "OSHeaders.h"
#include "apimsg.h"
#include "mykxcmdlib.h"

#include <string>
#include <vector>

// One short-lived handler per command: made by CreateCmdHandler, then SplitWords, Preprocess, process,
// postprocess (the controller calls it only while m_bPostprocess is set), then deleted by its maker.
class CCmdHandler
{
  public:
    CCmdHandler(const T_ReqMsg& i_stReqMsg, CCmdHandler* i_pSink);
    CCmdHandler(const std::string& i_strCmd, CCmdHandler* i_pSink);
    virtual ~CCmdHandler() = default;
    CCmdHandler(const CCmdHandler&) = delete;
    CCmdHandler& operator=(const CCmdHandler&) = delete;

    virtual void Preprocess() {}
    // The base answers "unknown command" with result code 0.
    virtual void process(T_RspMsg& io_stRspMsg);
    virtual void postprocess() {}
    // True when postprocess runs a machine sequence (factory reset, deletion of the device records)
    // that the end by SIGTERM must let finish; asked after process.
    virtual bool RunsMachineSequence() const { return false; }
    // Collects a command that a part of a batch hands to ExeCommand; the base ignores it.
    virtual void AppendRsp(const std::string& i_strCmd);
    // The text process would hand to ExeCommand (texts of several calls joined by ";", as a batch
    // collects them), worked out without changing any store or record, so that a command (a batch: all
    // its parts) is measured before anything runs; empty when it sends nothing.
    virtual std::string PlannedLegacyText() { return std::string(); }
    // The same texts one per ExeCommand call, as a command outside a batch sends them; the base: the
    // planned text as one call.
    virtual std::vector<std::string> PlannedSends();
    // The router mode whose limit the planned texts are measured against (FitsDevicePath) outside a
    // batch: the mode process sends them in, or a stricter one; the base: mode 0. Inside a batch the
    // batch sends them in mode 0.
    virtual int PlannedMode() { return KXCMD_MODE_ROUTE; }
    // Runs a command in the legacy device language through the device-family router (mode 0 routes by
    // device, 1 forces the legacy path, 2 the chip-family path) and returns its answer with true names.
    // With a sink and i_bUseSink set the command goes to the sink instead and the answer is empty.
    virtual std::string ExeCommand(const std::string& i_strCmd, int i_s32Mode, Bool16 i_bUseSink);

    // m_vecWords = the words of m_strCmd, blanks as separators, empty words dropped.
    void SplitWords();

    // process, unless a planned send is longer than a device path takes at once: then nothing runs or
    // changes, the reply is "unknown command" (result code 2) and no after-reply step follows.
    void ProcessIfSendable(T_RspMsg& io_stRspMsg);
    // The command's sends planned under a CCommandPlan and measured: no record is made or changed and no
    // line is logged while the plan lives. False when one is longer than a device path takes at once;
    // its length is then logged once, after the plan.
    bool PlannedSendsFit();

    // False when the command text holds a CR, LF or NUL: such a text is never handed to a device path.
    bool IsPlainCmdText() const
    {
        return m_strCmd.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
    }

    Bool16 GetPostprocess() const { return m_bPostprocess; }
    Bool16 GetCfgChanged() const { return m_bCfgChanged; }
    const std::string& GetCmd() const { return m_strCmd; }

  protected:
    T_ReqMsg m_stReqMsg;
    std::string m_strCmd;
    std::string m_strCmdEx;
    std::vector<std::string> m_vecWords;
    CCmdHandler* m_pSink;
    Bool16 m_bPostprocess;
    Bool16 m_bCfgChanged;
};

// The reply text of a command that no handler or row takes.
extern const char* const kUnknownCmdRsp;

// False, with a warning naming the command's first word and the length, when what the mode hands to the
// legacy path is longer than one datagram carries: mode 0 its legacy share, mode 1 the whole text, mode
// 2 nothing (the chip-family path has no datagram to fill).
bool FitsDevicePath(const std::string& i_strText, const std::string& i_strCmd,
                    int i_s32Mode = KXCMD_MODE_ROUTE);

// Logs a non-empty answer of the device path to a command that the handler answers on its own
// ("<handler>: device path answered [<answer>] to [<command>]"); nothing for an empty answer.
void LogDevicePathAnswer(const char* i_pszHandler, const std::string& i_strAnswer,
                         const std::string& i_strCmd);

// The handler for a request, or for a bare command text (a part of a batch). Never null; the caller
// deletes it.
CCmdHandler* CreateCmdHandler(const T_ReqMsg& i_stReqMsg, CCmdHandler* i_pSink);
CCmdHandler* CreateCmdHandler(const std::string& i_strCmd, CCmdHandler* i_pSink);

// The command text as it may be logged: in each ";"-separated part that is a password command
// ("config set webloginpasswd", "config set telnetpasswd", "config set userList" with a password) the
// password and everything after it is replaced by the mask.
std::string MaskCmdPassword(const std::string& i_strCmd);

#endif
