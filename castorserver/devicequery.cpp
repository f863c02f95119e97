// Device query thread: "config get devicelist" through the router, then the registry's comparison.
#include "devicequery.h"

#include "apimsg.h"
#include "devicelist.h"
#include "devicenames.h"
#include "kxlog.h"
#include "mykxcmdlib.h"

namespace
{
// Length of one sleep slice in milliseconds. Entry checks the stop request between slices, so a
// stop is noticed within about one slice rather than after the whole query interval.
enum : UInt32
{
    kSleepSliceMs = 100,
};
}

CDeviceQueryThread::~CDeviceQueryThread()
{
    // Entry calls members of this object, so the thread is stopped and joined here, before those
    // members are destroyed.
    StopAndWaitForThread();
}

void CDeviceQueryThread::Entry()
{
    while (!IsStopRequested())
    {
        // The query runs before the first sleep, so the device list is compared as soon as the
        // thread starts.
        QueryDevices();
        // Slept in slices so that a stop request does not wait out the whole interval.
        for (UInt32 u32Slept = 0; u32Slept < kQueryIntervalMs && !IsStopRequested();
             u32Slept += kSleepSliceMs)
        {
            OSThread::Sleep(kSleepSliceMs);
        }
    }
}

void CDeviceQueryThread::QueryDevices()
{
    std::string strAnswer;
    // Mode 0 lets the router pick a path for each part. The return value is ignored, and an empty
    // answer is passed on to the comparison like any other.
    kxcmdTQ527("config get devicelist", strAnswer, 0);
    ApplyDeviceList(strAnswer);
}

void CDeviceQueryThread::ApplyDeviceList(const std::string& i_strAnswer)
{
    std::string strAdded;
    std::string strRemoved;
    // Compares the answer with the legacy-family records and fills in the names that came and
    // went. Either string stays empty when there is no change of that kind.
    ParseDeviceList(i_strAnswer, strAdded, strRemoved, DEVLIST_FAMILY_LEGACY);
    if (!strAdded.empty())
    {
        SendEndpointLine("notify endpoint + " + strAdded);
    }
    if (!strRemoved.empty())
    {
        SendEndpointLine("notify endpoint - " + strRemoved);
    }
}

void CDeviceQueryThread::SendEndpointLine(const std::string& i_strLine)
{
    T_RspMsg stEvent;
    stEvent.strRsp = i_strLine;
    // The reply keeps the names as reported, and the message carries them as display names. Result
    // 2 is the same code that CCommandMsgHandler::SendNotifyMsg sets on its events.
    stEvent.strMsg = ToDisplayNames(i_strLine, 3, -1);
    stEvent.u32Result = 2;
    stEvent.Send();
    LOG_INFO("%s", i_strLine.c_str());
}
