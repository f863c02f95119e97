// Device query thread: "config get devicelist" through the router, then the registry's comparison.
#include "devicequery.h"

#include "commandmsghandler.h"
#include "mykxcmdlib.h"

#include "OS.h"

CDeviceQueryThread::~CDeviceQueryThread()
{
    StopAndWaitForThread();
}

void CDeviceQueryThread::Entry()
{
    while (!IsStopRequested())
    {
        QueryDevices();
        // A stop request ends the wait at once; nothing else wakes it.
        SInt64 s64End = OS::Milliseconds() + kQueryIntervalMs;
        for (SInt64 s64Left = kQueryIntervalMs; s64Left > 0 && !WaitForWake(UInt32(s64Left));)
        {
            s64Left = s64End - OS::Milliseconds();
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
