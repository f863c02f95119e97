// Device status reports: the reporting device by its MAC address, its key: value lines as JSON, and the
// "notify device status:" event.
#include "devicereportmsghandler.h"

#include "commandmsghandler.h"
#include "device.h"
#include "devicestatusjson.h"
#include "keyvaluejson.h"
#include "kxlog.h"

#include <cstring>

namespace
{
// A datagram counts only when its text begins with this head; OnDeviceStatusReport compares
// exactly this many bytes, so a shorter text never matches.
const char* const kReportHead = "device status report";
const char* const kDeviceIdTag = "device id: ";
const size_t kMacLen = 12;

// The reporter's fields are copied out under the registry mutex, so the JSON conversion and the
// event run without holding the lock.
struct T_Reporter
{
    std::string strDevName;
    std::string strTrueName;
    Bool16 bStatusNotify = false;
};

bool FindReporter(const std::string& i_strMac, T_Reporter& o_stReporter)
{
    OSMutexLocker objLocker(GetDeviceMutex());
    CDevice* pDevice = FindDeviceByMac(i_strMac);
    if (pDevice == nullptr)
    {
        return false;
    }
    o_stReporter.strDevName = pDevice->GetDevName();
    o_stReporter.strTrueName = pDevice->GetTrueName();
    // The device's status-report switch; HandleStatusReport checks it only after the conversion
    // has succeeded.
    o_stReporter.bStatusNotify = pDevice->GetSRenable();
    return true;
}

// The event text; false when the report is malformed, from an unknown device or holds no key: value line.
bool ConvertReport(const std::string& i_strReport, T_Reporter& o_stReporter, std::string& o_strEvent)
{
    size_t nTag = i_strReport.find(kDeviceIdTag);
    if (nTag == std::string::npos)
    {
        return false;
    }
    // 11 is the length of kDeviceIdTag, so the MAC starts right after "device id: ". The newline
    // test then asks for at least 12 bytes (kMacLen) before the line ends. For example, a tag at
    // 20 puts the MAC at 31 and needs the newline at 43 or later.
    size_t nMac = nTag + 11;
    size_t nNewline = i_strReport.find('\n', nMac);
    if (nNewline == std::string::npos || nNewline - nMac <= 11)
    {
        return false;
    }
    std::string strJson;
    // Everything after the MAC line is the key: value body. The chain stops at the first failure,
    // so an unknown MAC never reaches the JSON step.
    return FindReporter(i_strReport.substr(nMac, kMacLen), o_stReporter) &&
           MakeDeviceStatusJson(o_stReporter.strTrueName, i_strReport.substr(nNewline + 1), strJson) &&
           ConvertDeviceStatusJson(strJson, o_strEvent, "notify device status:");
}
} // namespace

void OnDeviceStatusReport(const char* i_pData, SInt32 i_s32Len)
{
    if (i_pData == nullptr || i_s32Len <= 0)
    {
        return;
    }
    std::string strReport(i_pData, size_t(i_s32Len));
    if (strReport.compare(0, strlen(kReportHead), kReportHead) == 0)
    {
        HandleStatusReport(strReport);
    }
}

void HandleStatusReport(const std::string& i_strReport)
{
    T_Reporter stReporter;
    std::string strEvent;
    if (!ConvertReport(i_strReport, stReporter, strEvent))
    {
        LOG_ERROR("HandleStatusReport failed, msg is: %s", i_strReport.c_str());
        return;
    }
    if (!stReporter.bStatusNotify)
    {
        LOG_INFO("HandleStatusReport, device <%s> disable SR", stReporter.strDevName.c_str());
        return;
    }
    T_RspMsg stEvent;
    stEvent.strRsp = strEvent;
    stEvent.strMsg = strEvent;
    stEvent.u32Result = 2;
    CCommandMsgHandler::SendEvent(stEvent);
    LOG_INFO("HandleStatusReport, send: %s", strEvent.c_str());
}
