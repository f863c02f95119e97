// The test-case record, the test-case file and the runner: send phase, then a bounded wait for one
// reply per case. Event texts from the front end are logged and answer no case.
#include "telnettestcase.h"

#include "OS.h"
#include "StringUtils.h"
#include "jsonparse.h"
#include "kxlog.h"
#include "probeclient.h"
#include "textutils.h"

#include <cstdio>
#include <unistd.h>

namespace
{
// A reply that begins with these 7 characters, trailing space included, is an event and not an
// answer.
const char kEventPrefix[] = "notify ";
const UInt32 kWaitStepMs = 10;
// At 10 ms per wait step, 200 steps between reports is about one report every 2 s.
const UInt32 kWaitsPerReport = 200;

// Returns "" when the value is not an object, lacks the key, or holds a non-string; the last case
// also logs a warning.
std::string TextMember(const Json::Value& i_objCase, const char* i_pszKey)
{
    if (!i_objCase.isObject() || !i_objCase.isMember(i_pszKey))
        return "";
    const Json::Value& value = i_objCase[i_pszKey];
    if (value.isString())
        return value.asString();
    LOG_WARN("case member [%s] is not a string, taken as absent", i_pszKey);
    return "";
}

// Returns 0 when the value is not an object, lacks the key, or holds a non-integer; the last case
// also logs a warning.
SInt32 IntMember(const Json::Value& i_objCase, const char* i_pszKey)
{
    if (!i_objCase.isObject() || !i_objCase.isMember(i_pszKey))
        return 0;
    const Json::Value& value = i_objCase[i_pszKey];
    if (value.isInt())
        return value.asInt();
    LOG_WARN("case member [%s] is not an integer, taken as absent", i_pszKey);
    return 0;
}
} // namespace

void T_TestCase::FillFromJson(const Json::Value& i_objCase)
{
    strCaseName = TextMember(i_objCase, "casename");
    strRequest = TextMember(i_objCase, "request");
    // Each CR LF becomes the four characters backslash, r, backslash, n, so "a\r\nb" (4 bytes) is
    // stored as 6 bytes and no stored response holds a CR LF pair. The request texts are kept as
    // they are.
    strResponse = ReplaceAll(TextMember(i_objCase, "response"), "\r\n", "\\r\\n");
    strFakeKxcmdReq = TextMember(i_objCase, "fakekxcmdreq");
    strFakeKxcmdRsp = ReplaceAll(TextMember(i_objCase, "fakekxcmdrsp"), "\r\n", "\\r\\n");
    s32MsAfterCase = IntMember(i_objCase, "msaftercase");
}

// Fills from the first array element whose "fakekxcmdreq" string equals i_strReq exactly. A
// non-array or no match returns false and leaves every field as it was.
bool T_TestCase::FillByFakeReq(const Json::Value& i_arrCases, const std::string& i_strReq)
{
    if (!i_arrCases.isArray())
        return false;
    for (Json::ArrayIndex i = 0; i < i_arrCases.size(); ++i)
    {
        const Json::Value& objCase = i_arrCases[i];
        if (objCase.isObject() && objCase.isMember("fakekxcmdreq") && objCase["fakekxcmdreq"].isString() &&
            objCase["fakekxcmdreq"].asString() == i_strReq)
        {
            FillFromJson(objCase);
            return true;
        }
    }
    return false;
}

CTelnetTestCase::CTelnetTestCase(const std::string& i_strFileName, CProbeClient* i_pClient, bool i_bLoop,
                                 SInt64 i_s64WaitLimitMs)
    : m_strFileName(i_strFileName), m_pClient(i_pClient), m_bLoop(i_bLoop),
      m_s64WaitLimitMs(i_s64WaitLimitMs), m_u32Answered(0)
{
}

CTelnetTestCase::~CTelnetTestCase()
{
    FreeCases();
}

void CTelnetTestCase::FreeCases()
{
    for (T_TestCase* pCase : m_listCases)
        delete pCase;
    m_listCases.clear();
}

// Old cases are freed first, and every failure leaves the list empty. True therefore means at
// least one case was loaded.
bool CTelnetTestCase::Load(const std::string& i_strFileName)
{
    FreeCases();
    std::string strText;
    StringUtils::FileToString(i_strFileName, strText);
    if (strText.empty())
    {
        LOG_ERROR("test case file [%s] is missing or empty", i_strFileName.c_str());
        return false;
    }
    Json::Value arrCases;
    std::string strErrors;
    if (!ParseJsonText(strText, arrCases, strErrors))
    {
        // A parse failure prints the whole file text to standard output.
        std::printf("Error Parse file: %s\n", strText.c_str());
        return false;
    }
    if (!arrCases.isArray())
    {
        LOG_ERROR("test case file [%s]: the root is not an array", i_strFileName.c_str());
        return false;
    }
    LOG_INFO("Total %d case", static_cast<int>(arrCases.size()));
    for (Json::ArrayIndex i = 0; i < arrCases.size(); ++i)
    {
        if (!arrCases[i].isObject())
        {
            LOG_ERROR("test case file [%s]: element %u is not an object", i_strFileName.c_str(), i);
            FreeCases();
            return false;
        }
        T_TestCase* pCase = new T_TestCase();
        pCase->FillFromJson(arrCases[i]);
        m_listCases.push_back(pCase);
    }
    if (m_listCases.empty())
    {
        LOG_ERROR("test case file [%s] holds no case", i_strFileName.c_str());
        return false;
    }
    return true;
}

// Only a count of non-event replies is kept; a reply is not matched to the case that asked for it.
void CTelnetTestCase::TakeReplies(bool i_bLogEach)
{
    std::string strReply;
    while (m_pClient->PopReply(strReply))
    {
        // The front end passes every client the API's events; they answer no request.
        if (strReply.compare(0, sizeof(kEventPrefix) - 1, kEventPrefix) == 0)
        {
            LOG_INFO("got event:[%s]", strReply.c_str());
            continue;
        }
        if (i_bLogEach)
            LOG_INFO("got rsp:[%s]", strReply.c_str());
        ++m_u32Answered;
    }
}

int CTelnetTestCase::Run()
{
    if (!Load(m_strFileName))
        return kNotRun;

    do
    {
        // The send phase repeats while m_bLoop is set.
        for (T_TestCase* pCase : m_listCases)
        {
            if (pCase == nullptr)
                continue;
            std::string strLine = pCase->strRequest + "\r\n";
            // Send's result is not checked, and replies already cut are taken after every request.
            m_pClient->Send(strLine.data(), static_cast<UInt32>(strLine.size()));
            TakeReplies(true);
            // msaftercase pauses after the case only when positive; 0 and negative values add no
            // wait.
            if (pCase->s32MsAfterCase > 0)
                usleep(static_cast<useconds_t>(pCase->s32MsAfterCase) * 1000);
        }
    } while (m_bLoop);

    // Waits for the replies still missing, until the limit or the front end's close.
    const SInt64 s64Start = OS::Milliseconds();
    UInt32 u32Waits = 0;
    // Counts the cases still unanswered, giving 0 when more replies came than there are cases.
    auto Left = [this] {
        return m_u32Answered >= m_listCases.size() ? 0 : static_cast<int>(m_listCases.size() - m_u32Answered);
    };
    for (;;)
    {
        // The close flag is read before the replies are taken, so replies that arrived before a
        // close are still counted before the loop leaves.
        bool bClosed = m_pClient->IsClosed();
        TakeReplies(false);
        if (Left() == 0)
        {
            LOG_INFO(
                "\n\n----------------------------\nAll Test case finish!\n----------------------------\n");
            return kAllAnswered;
        }
        if (bClosed || OS::Milliseconds() - s64Start >= m_s64WaitLimitMs)
            break;
        usleep(kWaitStepMs * 1000);
        // Reports on the first wait and then on every 200th, about every 2 s.
        if (u32Waits % kWaitsPerReport == 0)
            LOG_INFO("Total %d case no response", Left());
        ++u32Waits;
    }
    LOG_INFO("Total %d case no response", Left());
    std::printf("Total %d case no response\n", Left());
    return kCasesLeft;
}
