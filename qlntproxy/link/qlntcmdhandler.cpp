// Request handler base: the request line, its creation and due times, the answer envelope parser
// and the default answer handling.
#include "qlntcmdhandler.h"

#include "OS.h"
#include "kxlog.h"
#include "qlntclient.h"
#include "qlntproxy.h"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

namespace
{
// A missing key or a non-string value gives an empty text instead of a conversion.
std::string JsonText(const Json::Value& i_jsonValue)
{
    return i_jsonValue.isString() ? i_jsonValue.asString() : std::string();
}
} // namespace

namespace
{
std::atomic<bool> s_bTestClock{false};
std::atomic<UInt64> s_u64TestNowMs{0};
} // namespace

UInt64 QlntNowMs()
{
    // While the test clock is on, the stored value comes back unchanged, so time moves only
    // through QlntSetTestClock or QlntAdvanceTestClock.
    if (s_bTestClock.load(std::memory_order_relaxed))
    {
        return s_u64TestNowMs.load();
    }
    return UInt64(OS::Milliseconds());
}

void QlntSetTestClock(UInt64 i_u64NowMs)
{
    s_u64TestNowMs = i_u64NowMs;
    s_bTestClock = true;
}

void QlntAdvanceTestClock(UInt64 i_u64Ms)
{
    // The test time advances even while the real clock is in use; the change shows only once the
    // test clock is switched on.
    s_u64TestNowMs += i_u64Ms;
}

void QlntUseRealClock()
{
    // The test time is kept; a later QlntSetTestClock replaces it.
    s_bTestClock = false;
}

bool ParseRsp(const std::string& i_strLine, T_QlntRsp& o_stRsp)
{
    // The output is reset first, so every false return leaves the answer at its defaults.
    o_stRsp = T_QlntRsp();
    // Every answer is parsed: the reader and the writer settings are made once per thread.
    thread_local std::unique_ptr<Json::CharReader> s_pReader(Json::CharReaderBuilder().newCharReader());
    thread_local Json::StreamWriterBuilder s_objWriter = []
    {
        Json::StreamWriterBuilder objWriter;
        // Empty indentation makes the writer produce compact one-line text for strResult.
        objWriter["indentation"] = "";
        return objWriter;
    }();
    Json::CharReader* const pReader = s_pReader.get();
    Json::Value jsonRoot;
    std::string strErrors;
    bool bParsed = false;
    try
    {
        bParsed =
            pReader->parse(i_strLine.data(), i_strLine.data() + i_strLine.size(), &jsonRoot, &strErrors);
    }
    catch (const std::exception& ex)
    {
        // The parser throws on nesting beyond its limit; the line is refused like any other bad one.
        LOG_ERROR("ParseRsp refuses an answer line of %u bytes: %s", (UInt32)i_strLine.size(), ex.what());
        return false;
    }
    // A line that parses as JSON but is an array or a scalar is refused as well.
    if (!bParsed || !jsonRoot.isObject())
    {
        return false;
    }
    T_QlntRsp stRsp;
    // A missing status, a non-string status or an unlisted word leaves e_status_UNKNOWN, while the
    // parse still succeeds.
    const std::string strStatus = JsonText(jsonRoot["status"]);
    if (strStatus == "SUCCESS")
    {
        stRsp.eStatus = e_status_SUCCESS;
    }
    else if (strStatus == "ERROR")
    {
        stRsp.eStatus = e_status_ERROR;
    }
    else if (strStatus == "PROCESSING")
    {
        stRsp.eStatus = e_status_PROCESSING;
    }
    else if (strStatus == "NOTIFICATION")
    {
        stRsp.eStatus = e_status_NOTIFICATION;
    }
    const Json::Value& jsonReqId = jsonRoot["request_id"];
    // A non-integer id, such as "7" as a string or 7.5, leaves the request id at 0.
    if (jsonReqId.isInt())
    {
        stRsp.s32ReqID = jsonReqId.asInt();
    }
    // The non-const reference lets the result be swapped out of the parsed tree below instead of
    // copied. operator[] adds a null member when the key is missing.
    Json::Value& jsonResult = jsonRoot["result"];
    if (!jsonResult.isNull())
    {
        // The text is written before the swap, which empties the value in jsonRoot. For example, a
        // result {"a": 1} becomes {"a":1} followed by a newline.
        stRsp.strResult = Json::writeString(s_objWriter, jsonResult);
        stRsp.strResult += "\n";
        stRsp.jsonResult.swap(jsonResult);
    }
    const Json::Value& jsonError = jsonRoot["error"];
    if (jsonError.isObject())
    {
        stRsp.strErrReason = JsonText(jsonError["reason"]);
        stRsp.strErrMsg = JsonText(jsonError["message"]);
    }
    o_stRsp = std::move(stRsp);
    LOG_INFO("ParseRsp Status[%d] ReqID:[%d] Result:[%s]", o_stRsp.eStatus, (int)o_stRsp.s32ReqID,
             o_stRsp.strResult.c_str());
    return true;
}

// A due time of 0 means IsDue is true at once, unless SetDueTime sets a later time.
CQlntCmdHandler::CQlntCmdHandler() : m_u64CreateMs(QlntNowMs()), m_u64DueMs(0) {}

CQlntCmdHandler::~CQlntCmdHandler() {}

void CQlntCmdHandler::Init(const std::string& i_strReqMsg)
{
    m_strReqMsg = i_strReqMsg;
    LOG_INFO("CQlntCmdHandler init request:[%s]", m_strReqMsg.c_str());
}

void CQlntCmdHandler::ResetCreateTime()
{
    m_u64CreateMs = QlntNowMs();
}

bool CQlntCmdHandler::IsDue() const
{
    // The comparison is inclusive: with a due time of 1000 and a clock reading of 1000, the
    // handler is due.
    return QlntNowMs() >= m_u64DueMs;
}

bool CQlntCmdHandler::DoCmd(std::string& o_strReply)
{
    LOG_INFO("DoCmd ReqMsg:[%s]", m_strReqMsg.c_str());
    if (QlntProxyExists())
    {
        // The answer list belongs to the proxy while it runs: an answer taken here would be another
        // request's.
        LOG_ERROR("DoCmd ReqMsg:[%s] refused: the proxy pairs the answers", m_strReqMsg.c_str());
        return false;
    }
    bool bSuc = false;
    std::string strLine;
    std::string strReply;
    // The short-circuit order matters: an empty or control-byte text is never sent, the receive
    // waits with a limit of 5000, and ProcessRsp runs only on a received line. o_strReply is left
    // unchanged on every failure.
    if (IsQlntRequestText(m_strReqMsg) && QlntClientSend(m_strReqMsg) && QlntClientRecv(strLine, 5000) &&
        ProcessRsp(strLine, strReply))
    {
        o_strReply = strReply;
        bSuc = true;
    }
    LOG_INFO("Suc[%d] Req:[%s] RspMsg:[%s]", (int)bSuc, m_strReqMsg.c_str(), strReply.c_str());
    return bSuc;
}

bool CQlntCmdHandler::DoCmdAsync()
{
    // This only sends; no answer is read here, and the same text check as in DoCmd applies.
    bool bSuc = IsQlntRequestText(m_strReqMsg) && QlntClientSend(m_strReqMsg);
    LOG_INFO("DoCmdAsync ReqMsg:[%s] Suc[%d]", m_strReqMsg.c_str(), (int)bSuc);
    return bSuc;
}

bool CQlntCmdHandler::ProcessRsp(const std::string& i_strLine, std::string& o_strReply)
{
    T_QlntRsp stRsp;
    if (!ParseRsp(i_strLine, stRsp))
    {
        return false;
    }
    if (stRsp.eStatus == e_status_PROCESSING)
    {
        LOG_INFO("req[%s] get e_status_PROCESSING", m_strReqMsg.c_str());
        return DoProcessingRsp(stRsp, o_strReply);
    }
    if (stRsp.eStatus == e_status_SUCCESS)
    {
        return DoSucRsp(stRsp, o_strReply);
    }
    // ERROR, NOTIFICATION and unknown statuses return false; the two hooks are not called for
    // them.
    return false;
}

// The default accepts the status; subclasses override it to act on it.
bool CQlntCmdHandler::DoProcessingRsp(const T_QlntRsp& /*i_stRsp*/, std::string& /*o_strReply*/)
{
    LOG_INFO("DoProcessingRsp req[%s]", m_strReqMsg.c_str());
    return true;
}

bool CQlntCmdHandler::DoSucRsp(const T_QlntRsp& /*i_stRsp*/, std::string& /*o_strReply*/)
{
    LOG_INFO("DoSucRsp req[%s]", m_strReqMsg.c_str());
    return true;
}

void PostQlntCmd(const std::string& i_strReqMsg)
{
    // Only empty text is stopped here. A text with control bytes is still queued and is refused
    // later by IsQlntRequestText when it is sent.
    if (i_strReqMsg.empty())
    {
        return;
    }
    CQlntCmdHandler* pHandler = new CQlntCmdHandler();
    pHandler->Init(i_strReqMsg);
    AddCmd(pHandler);
}

bool IsQlntRequestText(const std::string& i_strText)
{
    if (i_strText.empty())
    {
        return false;
    }
    for (unsigned char c : i_strText)
    {
        // This keeps a request to one line. "get ALL list\n" is refused because of 0x0A, while
        // bytes from 0x80 up pass, since c is unsigned char.
        if (c < 0x20 || c == 0x7F)
        {
            return false;
        }
    }
    return true;
}

bool IsQlntDeviceId(const std::string& i_strId)
{
    // "0a1b2c3d4e5f" passes, while "0A1B2C3D4E5F" or an eleven-digit id fails.
    if (i_strId.size() != 12)
    {
        return false;
    }
    for (char c : i_strId)
    {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
        {
            return false;
        }
    }
    return true;
}

bool IsQlntFileName(const std::string& i_strName)
{
    // A leading dot rules out "." and ".." as names. A dot elsewhere is allowed, so "fw.bin"
    // passes, and "/" is never in the allowed set.
    if (i_strName.empty() || i_strName[0] == '.')
    {
        return false;
    }
    for (char c : i_strName)
    {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
              c == '_' || c == '-'))
        {
            return false;
        }
    }
    return true;
}
