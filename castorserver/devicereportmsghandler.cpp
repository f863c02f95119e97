// Device status reports. Until the conversion is built each report is only noted in the debug log.
#include "devicereportmsghandler.h"

#include "kxlog.h"

void OnDeviceStatusReport(const char* /*i_pData*/, SInt32 i_s32Len)
{
    LOG_DEBUG("device status report of [%d] bytes not handled yet", (int)i_s32Len);
}
