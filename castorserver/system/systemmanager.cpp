// System manager: "/etc/kxinterface" (line 1 the second interface, line 2 the first) and the shell
// command lines of reboot, factory reset, shutdown and the ssh service, run through one runner.
#include "systemmanager.h"

#include "OSCond.h"
#include "OSMutex.h"
#include "StringUtils.h"
#include "filewritetimer.h"
#include "kxlog.h"
#include "linkled.h"
#include "stringsplitter.h"
#include "systemconfig.h"
#include "textutils.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
const char* const kDefaultIp1 = "192.168.11.243 255.255.0.0 192.168.11.1";
const char* const kDefaultIp2 = "169.254.1.1 255.255.0.0 169.254.1.254";

OSMutex s_mtxSettings;
std::string s_strFilePath = "/etc/kxinterface";
std::string s_strIp1 = kDefaultIp1;
std::string s_strIp2 = kDefaultIp2;
CSystemManager::FN_ShellRunner s_fnRunner;
CSystemManager::FN_SaveHook s_fnSaveNow;
CSystemManager::FN_SaveHook s_fnDropSave;
CSystemManager::FN_LinkSaveHook s_fnLinkSaveNow;
CSystemManager::FN_LinkSaveHook s_fnLinkDropSave;
std::atomic<bool> s_bFactoryReset{false};
bool s_bRequestsStopped = false; // under the configuration's build lock
OSMutex s_mtxSequence;
OSCond s_condSequence;
UInt32 s_u32Sequences = 0; // machine sequences under way, under s_mtxSequence
OSMutex s_mtxNetworkSave;  // one network-file save at a time

// A hook or the shell runner as set now, copied under the settings lock and run without it.
template <typename T_Hook> T_Hook Current(const T_Hook& i_fnHook)
{
    OSMutexLocker objLock(&s_mtxSettings);
    return i_fnHook;
}

int RunShell(const char* i_pszFormat, ...) __attribute__((format(printf, 1, 2)));

int RunShell(const char* i_pszFormat, ...)
{
    char szCmd[1024];
    va_list args;
    va_start(args, i_pszFormat);
    vsnprintf(szCmd, sizeof(szCmd), i_pszFormat, args);
    va_end(args);
    CSystemManager::FN_ShellRunner fnRunner = Current(s_fnRunner);
    return fnRunner ? fnRunner(szCmd) : system(szCmd);
}

void RunHook(const CSystemManager::FN_SaveHook& i_fnHook)
{
    if (i_fnHook)
    {
        i_fnHook();
    }
}

bool SetLine(std::string& o_strLine, const char* i_pszAddr, const char* i_pszMask, const char* i_pszGateway)
{
    if (!CSystemManager::IsDottedQuad(i_pszAddr) || !CSystemManager::IsDottedQuad(i_pszMask) ||
        !CSystemManager::IsDottedQuad(i_pszGateway))
    {
        LOG_ERROR("network setting refused: [%s] [%s] [%s] are not all dotted quads", i_pszAddr, i_pszMask,
                  i_pszGateway);
        return false;
    }
    char szLine[256];
    snprintf(szLine, sizeof(szLine), "%s %s %s", i_pszAddr, i_pszMask, i_pszGateway);
    {
        OSMutexLocker objLock(&s_mtxSettings);
        o_strLine = szLine;
    }
    // A save the disk refuses is kept and written later: the line stays as set.
    return CSystemManager::SaveNetworkFile();
}
} // namespace

bool CSystemManager::IsDottedQuad(const char* i_pszText)
{
    if (i_pszText == nullptr)
    {
        return false;
    }
    const char* p = i_pszText;
    for (int s32Part = 0; s32Part < 4; ++s32Part)
    {
        if (s32Part > 0 && *p++ != '.')
        {
            return false;
        }
        int s32Digits = 0, s32Value = 0;
        while (*p >= '0' && *p <= '9' && s32Digits < 4)
        {
            s32Value = s32Value * 10 + (*p++ - '0');
            ++s32Digits;
        }
        if (s32Digits == 0 || s32Digits > 3 || s32Value > 255)
        {
            return false;
        }
    }
    return *p == '\0';
}

void CSystemManager::SetNetworkFilePath(const std::string& i_strPath)
{
    OSMutexLocker objLock(&s_mtxSettings);
    s_strFilePath = i_strPath;
}

std::string CSystemManager::GetNetworkFilePath()
{
    OSMutexLocker objLock(&s_mtxSettings);
    return s_strFilePath;
}

void CSystemManager::SetShellRunner(const FN_ShellRunner& i_fnRunner)
{
    OSMutexLocker objLock(&s_mtxSettings);
    s_fnRunner = i_fnRunner;
}

namespace
{
// Every owner's pending save dropped; at the end the link takes no further command either.
void DropPendingSaves(bool i_bEnd)
{
    RunHook(Current(s_fnDropSave));
    CSystemManager::FN_LinkSaveHook fnLinkDrop = Current(s_fnLinkDropSave);
    if (fnLinkDrop)
    {
        fnLinkDrop(i_bEnd);
    }
}

// Every owner's pending save and every pending text written now; dropped after a factory reset.
bool Flush(bool i_bEnd)
{
    if (s_bFactoryReset.load())
    {
        DropPendingSaves(i_bEnd);
        CFileWriteTimer::CancelAll();
        return true;
    }
    RunHook(Current(s_fnSaveNow));
    CSystemManager::FN_LinkSaveHook fnLinkSave = Current(s_fnLinkSaveNow);
    if (fnLinkSave)
    {
        fnLinkSave(i_bEnd);
    }
    return CFileWriteTimer::FlushAll();
}
} // namespace

bool CSystemManager::FlushPendingWrites()
{
    return Flush(false);
}

bool CSystemManager::StopRequestsAndFlush()
{
    {
        // A request being carried out finishes and notes its change first.
        OSMutexLocker objBuildLock(CSystemConfig::GetBuildMutex());
        s_bRequestsStopped = true;
    }
    LOG_INFO("requests stopped: further requests are neither carried out nor answered");
    {
        // Waited for without any other lock: the sequence's reboot flushes, which takes the build lock.
        OSMutexLocker objLock(&s_mtxSequence);
        while (s_u32Sequences > 0)
        {
            s_condSequence.Wait(&s_mtxSequence);
        }
    }
    return Flush(true);
}

void CSystemManager::BeginMachineSequence()
{
    OSMutexLocker objLock(&s_mtxSequence);
    ++s_u32Sequences;
}

void CSystemManager::EndMachineSequence()
{
    OSMutexLocker objLock(&s_mtxSequence);
    if (s_u32Sequences > 0 && --s_u32Sequences == 0)
    {
        s_condSequence.Broadcast();
    }
}

bool CSystemManager::RequestsStopped()
{
    return s_bRequestsStopped;
}

bool CSystemManager::FactoryResetRan()
{
    return s_bFactoryReset.load();
}

void CSystemManager::SetSaveHooks(const FN_SaveHook& i_fnSaveNow, const FN_SaveHook& i_fnDropSave)
{
    OSMutexLocker objLock(&s_mtxSettings);
    s_fnSaveNow = i_fnSaveNow;
    s_fnDropSave = i_fnDropSave;
}

void CSystemManager::SetLinkSaveHooks(const FN_LinkSaveHook& i_fnSaveNow, const FN_LinkSaveHook& i_fnDropSave)
{
    OSMutexLocker objLock(&s_mtxSettings);
    s_fnLinkSaveNow = i_fnSaveNow;
    s_fnLinkDropSave = i_fnDropSave;
}

void CSystemManager::ForgetResetAndStop()
{
    s_bFactoryReset = false;
    {
        OSMutexLocker objLock(&s_mtxSequence);
        s_u32Sequences = 0;
    }
    OSMutexLocker objBuildLock(CSystemConfig::GetBuildMutex());
    s_bRequestsStopped = false;
}

void CSystemManager::ResetNetworkDefaults()
{
    OSMutexLocker objLock(&s_mtxSettings);
    s_strIp1 = kDefaultIp1;
    s_strIp2 = kDefaultIp2;
}

bool CSystemManager::Init()
{
    if (!LoadNetworkFile())
    {
        return false;
    }
    CLinkLED::Start();
    return true;
}

bool CSystemManager::LoadNetworkFile()
{
    std::string strPath;
    {
        OSMutexLocker objLock(&s_mtxSettings);
        strPath = s_strFilePath;
    }
    std::string strText;
    if (!StringUtils::FileToString(strPath, strText) || strText.empty())
    {
        return false;
    }
    std::vector<std::string> vecLines = CStringSplitter::Words(ReplaceAll(strText, "\r\n", "\n"), "\n");
    if (vecLines.empty())
    {
        return false;
    }
    OSMutexLocker objLock(&s_mtxSettings);
    s_strIp2 = vecLines[0];
    if (vecLines.size() > 1)
    {
        s_strIp1 = vecLines[1];
    }
    return true;
}

bool CSystemManager::SaveNetworkFile()
{
    // One save at a time, each with the lines of its moment, so an older text never lands last.
    OSMutexLocker objSaveLock(&s_mtxNetworkSave);
    std::string strPath, strText;
    {
        OSMutexLocker objLock(&s_mtxSettings);
        strPath = s_strFilePath;
        strText = s_strIp2 + "\n" + s_strIp1 + "\n";
    }
    return CFileWriteTimer::WriteNow(strPath, strText, 0644);
}

bool CSystemManager::SetIp4Addr(const char* i_pszAddr, const char* i_pszMask, const char* i_pszGateway)
{
    return SetLine(s_strIp1, i_pszAddr, i_pszMask, i_pszGateway);
}

bool CSystemManager::SetIp4Addr2(const char* i_pszAddr, const char* i_pszMask, const char* i_pszGateway)
{
    return SetLine(s_strIp2, i_pszAddr, i_pszMask, i_pszGateway);
}

std::string CSystemManager::GetIp4Addr()
{
    OSMutexLocker objLock(&s_mtxSettings);
    return s_strIp1;
}

std::string CSystemManager::GetIp4Addr2()
{
    OSMutexLocker objLock(&s_mtxSettings);
    return s_strIp2;
}

int CSystemManager::Reboot()
{
    FlushPendingWrites();
    LOG_INFO("Reboot system.");
    int s32Status = RunShell("sudo sleep 1; sudo reboot");
    if (s32Status != 0)
    {
        // The server goes on serving: its changes are written again as any others.
        s_bFactoryReset = false;
    }
    return s32Status;
}

int CSystemManager::ResetFactory()
{
    // The factory state wins over changes that were not written yet, and over any handed in later.
    s_bFactoryReset = true;
    DropPendingSaves(false);
    CFileWriteTimer::CancelAll();
    LOG_INFO("ResetFactory.");
    return RunShell("/usr/local/bin/reset_to_default.sh; sync");
}

int CSystemManager::Shutdown()
{
    FlushPendingWrites();
    LOG_INFO("ShutDown.");
    return RunShell("sleep 1; sudo shutdown now");
}

int CSystemManager::SetSshService(int i_s32On)
{
    LOG_INFO("SSHService is switch to <%d>.", i_s32On);
    return RunShell(i_s32On ? "/etc/init.d/ssh start" : "/etc/init.d/ssh stop");
}

void CSystemManager::DeleteSysConfigFile()
{
    LOG_INFO("DeleteSysConfigFile");
    RunHook(Current(s_fnDropSave));
    const std::string& strPath = CSystemConfig::GetJsonPath();
    if (strPath.empty())
    {
        return;
    }
    CFileWriteTimer::Cancel(strPath);
    unlink(strPath.c_str());
}
