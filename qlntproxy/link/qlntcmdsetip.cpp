// The request that sets a chip-family device's IP mode (DHCP or a manual address), and its
// acknowledgement.
#include "qlntcmdsetip.h"

#include "kxlog.h"
#include "qlntcmdack.h"

#include <arpa/inet.h>
#include <cstdio>

namespace
{
// The address written back in dotted form, so nothing but the address reaches the line.
bool ToDotted(const std::string& i_strAddr, std::string& o_strDotted)
{
    // inet_pton accepts only the four-part dotted decimal form, so text with anything around the
    // address fails here. inet_ntop then renders the parsed value again, and that rendering is
    // what the request carries instead of the caller's text.
    struct in_addr stAddr;
    char szAddr[INET_ADDRSTRLEN] = {0};
    if (inet_pton(AF_INET, i_strAddr.c_str(), &stAddr) != 1 ||
        inet_ntop(AF_INET, &stAddr, szAddr, sizeof(szAddr)) == nullptr)
    {
        return false;
    }
    o_strDotted = szAddr;
    return true;
}
} // namespace

CQlntCmdSetIpHandler::CQlntCmdSetIpHandler() {}

CQlntCmdSetIpHandler::~CQlntCmdSetIpHandler() {}

bool CQlntCmdSetIpHandler::SetDhcp(const std::string& i_strDeviceId)
{
    // The request is cleared first, so a refused call leaves no request from an earlier SetDhcp or
    // SetManual on this handler. The empty text is then refused by AddCmd in qlntproxy.cpp.
    m_strReqMsg.clear();
    if (!IsQlntDeviceId(i_strDeviceId))
    {
        LOG_ERROR("CQlntCmdSetIpHandler refuses device id [%s]", i_strDeviceId.c_str());
        return false;
    }
    char szReq[256];
    // The id has passed IsQlntDeviceId, so the line stays far below the 256-byte buffer.
    snprintf(szReq, sizeof(szReq), "set %s ip mode dhcp", i_strDeviceId.c_str());
    Init(szReq);
    return true;
}

bool CQlntCmdSetIpHandler::SetManual(const std::string& i_strDeviceId, const std::string& i_strAddr,
                                     const std::string& i_strMask, const std::string& i_strGateway)
{
    m_strReqMsg.clear();
    std::string strAddr;
    std::string strMask;
    std::string strGateway;
    // All four inputs must pass. The dotted forms in strAddr, strMask and strGateway are the ones
    // written, not the inputs.
    if (!IsQlntDeviceId(i_strDeviceId) || !ToDotted(i_strAddr, strAddr) || !ToDotted(i_strMask, strMask) ||
        !ToDotted(i_strGateway, strGateway))
    {
        LOG_ERROR("CQlntCmdSetIpHandler refuses [%s] address [%s] mask [%s] gateway [%s]",
                  i_strDeviceId.c_str(), i_strAddr.c_str(), i_strMask.c_str(), i_strGateway.c_str());
        return false;
    }
    char szReq[256];
    // Longest case: 12 id characters plus three 15-character addresses and the fixed words, about
    // 100 bytes, well inside szReq.
    snprintf(szReq, sizeof(szReq), "set %s ip mode manual address %s mask %s gateway %s",
             i_strDeviceId.c_str(), strAddr.c_str(), strMask.c_str(), strGateway.c_str());
    Init(szReq);
    return true;
}

bool CQlntCmdSetIpHandler::ProcessRsp(const std::string& i_strLine, std::string& /*o_strReply*/)
{
    // Only the acknowledgement status matters; no reply text is produced.
    return ProcessQlntAckRsp("CQlntCmdSetIpHandler", i_strLine);
}
