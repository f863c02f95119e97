// One request to the Quillon Control Server (the base of every request handler), the parsed answer
// envelope, and the checks that keep outside words from forming a command line of their own.
#ifndef QLNTCMDHANDLER_H
#define QLNTCMDHANDLER_H

#include "OSHeaders.h"

#include <json/json.h>

#include <string>

enum E_QlntStatus
{
    e_status_UNKNOWN = 0,
    e_status_SUCCESS = 1,
    e_status_ERROR = 2,
    e_status_PROCESSING = 3,
    e_status_NOTIFICATION = 4,
};

struct T_QlntRsp
{
    int eStatus = e_status_UNKNOWN;
    SInt32 s32ReqID = 0;
    std::string strResult; // compact JSON text of result, with the writer's newline
    std::string strErrReason;
    std::string strErrMsg;
    Json::Value jsonResult;
};

// Reads the answer envelope; false (rsp at its defaults) when the line is not one JSON object.
bool ParseRsp(const std::string& i_strLine, T_QlntRsp& o_stRsp);

class CQlntCmdHandler
{
  public:
    CQlntCmdHandler();
    virtual ~CQlntCmdHandler();
    CQlntCmdHandler(const CQlntCmdHandler&) = delete;
    CQlntCmdHandler& operator=(const CQlntCmdHandler&) = delete;

    virtual void Init(const std::string& i_strReqMsg);
    // Synchronous exchange over the shared answer list; refused while the proxy runs.
    virtual bool DoCmd(std::string& o_strReply);
    virtual bool DoCmdAsync();
    virtual bool ProcessRsp(const std::string& i_strLine, std::string& o_strReply);
    virtual bool DoProcessingRsp(const T_QlntRsp& i_stRsp, std::string& o_strReply);
    virtual bool DoSucRsp(const T_QlntRsp& i_stRsp, std::string& o_strReply);

    const std::string& GetReqMsg() const { return m_strReqMsg; }
    UInt64 GetCreateTime() const { return m_u64CreateMs; }
    void ResetCreateTime();
    void SetDueTime(UInt64 i_u64DueMs) { m_u64DueMs = i_u64DueMs; }
    bool IsDue() const;

  protected:
    std::string m_strReqMsg;
    UInt64 m_u64CreateMs;
    UInt64 m_u64DueMs;
};

// Queues a plain request whose answer needs no interpretation; empty or unsafe texts are refused.
void PostQlntCmd(const std::string& i_strReqMsg);

// A text that can go out as one command line: not empty, no control byte (below 0x20, or 0x7F).
bool IsQlntRequestText(const std::string& i_strText);
// A device id of the control API: exactly twelve lower-case hexadecimal digits.
bool IsQlntDeviceId(const std::string& i_strId);
// A plain file name: letters, digits, ".", "_" and "-", not starting with ".".
bool IsQlntFileName(const std::string& i_strName);

// Milliseconds of the monotonic clock that creation and due times use.
UInt64 QlntNowMs();
// Test seam: QlntNowMs reads a clock the test sets and advances (until QlntUseRealClock).
void QlntSetTestClock(UInt64 i_u64NowMs);
void QlntAdvanceTestClock(UInt64 i_u64Ms);
void QlntUseRealClock();

#endif
