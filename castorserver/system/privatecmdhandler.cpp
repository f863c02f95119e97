// "private updateprojectjson <file>" and "private updatezonejson <file>": the named file must lie in the
// configuration folder (zone files also in the zone folder).
#include "privatecmdhandler.h"

#include "device_matrix.h"
#include "kxlog.h"
#include "systemconfig.h"
#include "zoneinfo.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace
{
// 16 * 1024 * 1024 = 16777216 bytes; a file of exactly that size is still accepted.
const off_t kMaxFileBytes = 16 * 1024 * 1024;

// The result is empty for an empty or unresolvable folder. A trailing "/" is added so that the
// folder "/cfg" does not match "/cfgx/file".
std::string RealFolder(const std::string& i_strFolder)
{
    char szReal[PATH_MAX];
    if (i_strFolder.empty() || realpath(i_strFolder.c_str(), szReal) == nullptr)
    {
        return std::string();
    }
    std::string strReal = szReal;
    return strReal.back() == '/' ? strReal : strReal + "/";
}
} // namespace

bool CPrivateCmdHandler::ResolveConfinedFile(const std::string& i_strPath,
                                             const std::vector<std::string>& i_vecFolders,
                                             std::string& o_strReal, std::string& o_strReason)
{
    char szReal[PATH_MAX];
    // The path is resolved first, with symbolic links and ".." removed, so the folder check
    // applies to the file actually opened.
    if (realpath(i_strPath.c_str(), szReal) == nullptr)
    {
        o_strReason = "no such file";
        return false;
    }
    o_strReal = szReal;
    bool bInside = false;
    for (const std::string& strFolder : i_vecFolders)
    {
        std::string strReal = RealFolder(strFolder);
        // Being inside any one folder is enough, and folders that did not resolve never match.
        bInside = bInside || (!strReal.empty() && o_strReal.compare(0, strReal.size(), strReal) == 0);
    }
    if (!bInside)
    {
        o_strReason = "outside the configuration folder";
        return false;
    }
    struct stat stInfo;
    // A resolved directory or device is refused here even when it lies inside a folder.
    if (stat(o_strReal.c_str(), &stInfo) != 0 || !S_ISREG(stInfo.st_mode))
    {
        o_strReason = "not a regular file";
        return false;
    }
    if (stInfo.st_size > kMaxFileBytes)
    {
        o_strReason = "larger than 16 MiB";
        return false;
    }
    return true;
}

void CPrivateCmdHandler::process(T_RspMsg& io_stRspMsg)
{
    LOG_INFO("CPrivateCmdHandler process Msg:[%s]", MaskCmdPassword(m_strCmd).c_str());
    io_stRspMsg.strRsp = "unknown command";
    io_stRspMsg.u32Result = 2;
    // With fewer than three words the result is 2; past this point the result is 0 even for an
    // unknown operation.
    if (m_vecWords.size() < 3)
    {
        return;
    }
    io_stRspMsg.u32Result = 0;
    const std::string& strOp = m_vecWords[1];
    bool bProject = strOp == "updateprojectjson";
    if ((!bProject && strOp != "updatezonejson") || m_vecWords.size() != 3)
    {
        return;
    }
    // Project files must lie in the configuration folder, while zone files may also lie in the
    // zone folder.
    std::vector<std::string> vecFolders{CSystemConfig::GetConfigDir()};
    if (!bProject)
    {
        vecFolders.push_back(GetZoneFolder());
    }
    io_stRspMsg.strRsp = m_strCmd;
    std::string strReal, strReason;
    if (!ResolveConfinedFile(m_vecWords[2], vecFolders, strReal, strReason))
    {
        LOG_ERROR("%s [%s] refused: %s", strOp.c_str(), m_vecWords[2].c_str(), strReason.c_str());
        io_stRspMsg.strRsp += " fail";
        return;
    }
    if (bProject ? !CSystemConfig::ImportProject(strReal) : !UpdateZoneJson(strReal))
    {
        io_stRspMsg.strRsp += " fail";
        return;
    }
    io_stRspMsg.strRsp += " success";
    // The configuration is flagged as changed only after a successful import.
    m_bCfgChanged = 1;
    if (bProject)
    {
        // The receivers' current sources, asked now (also inside a batch).
        UpdateTxNamesFromMatrixInfo(ExeCommand("matrix get", 0, 0));
    }
}
