// Device query thread. Until it is built the thread ends at once and no device list is asked for.
#include "devicequery.h"

#include "kxlog.h"

CDeviceQueryThread::~CDeviceQueryThread()
{
    StopAndWaitForThread();
}

void CDeviceQueryThread::Entry()
{
    LOG_INFO("CDeviceQueryThread: device query not built yet, thread ends");
}
