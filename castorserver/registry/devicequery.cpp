// Device query thread: "config get devicelist" through the router, then the registry's comparison.
#include "devicequery.h"

#include "commandmsghandler.h"
#include "mykxcmdlib.h"

namespace
{
enum : UInt32
{
    kSleepSliceMs = 100,
};
}

CDeviceQueryThread::~CDeviceQueryThread()
{
    StopAndWaitForThread();
}

void CDeviceQueryThread::Entry()
{
    while (!IsStopRequested())
    {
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
    kxcmdTQ527("config get devicelist", strAnswer, 0);
    ApplyDeviceList(strAnswer);
}

void CDeviceQueryThread::ApplyDeviceList(const std::string& i_strAnswer)
{
    CCommandMsgHandler::NotifyDeviceList(i_strAnswer, false);
}
