// The JSON test cases and their runner: each case's request goes to the front end, then the runner
// waits, within a time limit, for one reply per case.
#ifndef TELNETTESTCASE_H
#define TELNETTESTCASE_H

#include "OSHeaders.h"

#include <json/json.h>
#include <list>
#include <string>

class CProbeClient;

// One test case as the test-case file gives it.
struct T_TestCase
{
    std::string strCaseName;
    std::string strRequest;
    std::string strResponse = "no case";
    std::string strFakeKxcmdReq;
    std::string strFakeKxcmdRsp = "no case";
    std::string strReserved; // filled by nothing
    SInt32 s32MsAfterCase = 0;

    // Every member from the key of its name; an absent key, or one of another JSON type (logged),
    // gives an empty text or 0. "\r\n" in the response texts becomes the four characters \r\n.
    void FillFromJson(const Json::Value& i_objCase);
    // Fills the record from the first element of the case array whose "fakekxcmdreq" equals the text;
    // false when there is none.
    bool FillByFakeReq(const Json::Value& i_arrCases, const std::string& i_strReq);
};

class CTelnetTestCase
{
  public:
    // The wait for replies ends this long after it began at the latest.
    static constexpr SInt64 kWaitLimitMs = 60000;

    // Exit statuses of the program.
    enum : int
    {
        kAllAnswered = 0,
        kNotRun = 1,
        kCasesLeft = 2,
    };

    CTelnetTestCase(const std::string& i_strFileName, CProbeClient* i_pClient, bool i_bLoop,
                    SInt64 i_s64WaitLimitMs = kWaitLimitMs);
    ~CTelnetTestCase();
    CTelnetTestCase(const CTelnetTestCase&) = delete;
    CTelnetTestCase& operator=(const CTelnetTestCase&) = delete;

    // Fills the case list; false (nothing to run) for a missing, empty or unparsable file, a root that
    // is not an array, an element that is not an object, or no elements.
    bool Load(const std::string& i_strFileName);
    // Load, send phase, wait phase; returns the exit status (never returns with the loop flag).
    int Run();

    const std::list<T_TestCase*>& Cases() const { return m_listCases; }

  private:
    // Takes the replies there are now; each one that is not an event answers one case.
    void TakeReplies(bool i_bLogEach);
    void FreeCases();

    std::string m_strFileName;
    CProbeClient* m_pClient;
    bool m_bLoop;
    SInt64 m_s64WaitLimitMs;
    std::list<T_TestCase*> m_listCases;
    UInt32 m_u32Answered;
};

#endif
