// The firmware update request of one chip-family device; a refused update is reported to the API
// clients as "failed".
#include "qlntcmdupdate.h"

#include "commandmsghandler.h"
#include "kxlog.h"
#include "qlntregistry.h"

// m_strDeviceId is kept for ProcessRsp, which turns it into a device name for the failure report.
CQlntCmdUpdateHandler::CQlntCmdUpdateHandler(const std::string& i_strDeviceId, const std::string& i_strFile)
    : m_strDeviceId(i_strDeviceId)
{
    if (!IsQlntDeviceId(i_strDeviceId) || !IsQlntFileName(i_strFile))
    {
        LOG_ERROR("CQlntCmdUpdateHandler refuses device id [%s] file [%s]", i_strDeviceId.c_str(),
                  i_strFile.c_str());
        // Returning before Init leaves the request empty, which AddCmd refuses and deletes.
        return;
    }
    Init("update " + i_strDeviceId + " " + i_strFile);
}

CQlntCmdUpdateHandler::~CQlntCmdUpdateHandler() {}

bool CQlntCmdUpdateHandler::ProcessRsp(const std::string& i_strLine, std::string& /*o_strReply*/)
{
    T_QlntRsp stRsp;
    // Only PROCESSING or SUCCESS count as accepted. Any other status, or a line ParseRsp cannot
    // read, falls through to the failure report.
    if (ParseRsp(i_strLine, stRsp))
    {
        if (stRsp.eStatus == e_status_PROCESSING)
        {
            LOG_ERROR("CQlntCmdUpdateHandler get e_status_PROCESSING");
            return true;
        }
        if (stRsp.eStatus == e_status_SUCCESS)
        {
            return true;
        }
    }
    // An id with no known name gives an empty string: no notification is sent, but false is still
    // returned.
    std::string strName = QlntDeviceNameOf(m_strDeviceId);
    if (!strName.empty())
    {
        CCommandMsgHandler::NotifyUpdateInfo(strName, "failed");
    }
    return false;
}
