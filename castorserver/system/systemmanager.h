// System manager: the network settings file "/etc/kxinterface" and the machine operations of the
// controller board (reboot, factory reset, shutdown, ssh service).
#ifndef SYSTEMMANAGER_H
#define SYSTEMMANAGER_H

#include "OSHeaders.h"

#include <functional>
#include <string>

class CSystemManager
{
  public:
    // Runs one shell command line and returns its status as system() does.
    typedef std::function<int(const std::string&)> FN_ShellRunner;
    // The request controller's pending save written now or dropped.
    typedef std::function<void()> FN_SaveHook;
    // The chip-family link's pending save handed to the writer now, or dropped; at the end by SIGTERM
    // (i_bEnd) the link first stops taking commands.
    typedef std::function<void(bool i_bEnd)> FN_LinkSaveHook;

    // Loads the network settings and starts the link LED; false when the settings file is unusable.
    static bool Init();

    static bool LoadNetworkFile();
    // Writes the file at once; false when it was not written now (a write the disk refuses is kept and
    // tried again by the delayed file writer).
    static bool SaveNetworkFile();
    // Set one interface's address, mask and gateway (dotted quads only) and save the file; the line is
    // set even when the file could not be written now (false then).
    static bool SetIp4Addr(const char* i_pszAddr, const char* i_pszMask, const char* i_pszGateway);
    static bool SetIp4Addr2(const char* i_pszAddr, const char* i_pszMask, const char* i_pszGateway);
    static std::string GetIp4Addr();
    static std::string GetIp4Addr2();

    // The controller's pending save and every pending file text written now (before the machine goes
    // down); false when a write failed. Once a factory reset has run, they are dropped instead: what was
    // handed in since (a report's prescenes, the chip-family files) must not replace the factory state.
    static bool FlushPendingWrites();
    // The same at the end by SIGTERM, once requests are stopped (RequestsStopped) and a machine sequence
    // under way has returned: every request the controller answered is among what is written.
    static bool StopRequestsAndFlush();
    // A factory reset or a deletion of the device records, from its reply until its after-reply step
    // returns: the end by SIGTERM lets it run to its reboot instead of writing what was pending over it.
    // Begun by the request controller under the configuration's build lock.
    static void BeginMachineSequence();
    static void EndMachineSequence();
    // True once the end has begun: the request controller carries out and answers no further request.
    // Read under the configuration's build lock, under which it is set.
    static bool RequestsStopped();
    // True once a factory reset has run and the reboot it asked for was started.
    static bool FactoryResetRan();

    static int Reboot();
    static int ResetFactory();
    static int Shutdown();
    static int SetSshService(int i_s32On);
    static void DeleteSysConfigFile();

    // Test and start-up seams: the settings file, the shell runner (system by default) and the
    // hooks of the controller and of the chip-family link.
    static void SetNetworkFilePath(const std::string& i_strPath);
    static std::string GetNetworkFilePath();
    static void SetShellRunner(const FN_ShellRunner& i_fnRunner);
    static void SetSaveHooks(const FN_SaveHook& i_fnSaveNow, const FN_SaveHook& i_fnDropSave);
    // The chip-family link's hooks, run after the controller's.
    static void SetLinkSaveHooks(const FN_LinkSaveHook& i_fnSaveNow, const FN_LinkSaveHook& i_fnDropSave);
    // Back to the built-in network defaults (tests).
    static void ResetNetworkDefaults();
    // As if no factory reset, no end and no machine sequence had run (tests).
    static void ForgetResetAndStop();

    // True for exactly four decimal numbers 0-255 joined by dots.
    static bool IsDottedQuad(const char* i_pszText);
};

#endif
