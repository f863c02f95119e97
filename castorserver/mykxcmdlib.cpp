// Device-family router. Until the legacy and chip-family paths exist, the router answers every command
// with an empty reply, as a path that is down does.
#include "mykxcmdlib.h"

#include "KXIHSecTimeoutTask.h"
#include "KXIHSocket.h"
#include "KXIHTask.h"
#include "KXIHev.h"
#include "OSMutex.h"
#include "OSThread.h"
#include "kxlog.h"

namespace
{
enum
{
    kLegacyPool = 100,
};

OSMutex& RouterMutex()
{
    static OSMutex* s_pMutex = new OSMutex();
    return *s_pMutex;
}
} // namespace

int kxcmdInit()
{
    OSThread::Initialize(0x200000);
    KXIHTaskThreadPool<kLegacyPool>::AddThreads(4, 0);
    KXIHSecTimeoutTask<kLegacyPool>::Initialize();
    KXIHev<kLegacyPool>::StartEvents();
    KXIHSocket<kLegacyPool>::Initialize();
    KXIHSocket<kLegacyPool>::StartThread();
    LOG_INFO("kxcmdInit: legacy command path not built yet, commands get empty replies");
    return 1;
}

int kxcmdTQ527(const std::string& i_strCmd, std::string& o_strReply, int /*i_s32Mode*/)
{
    if (i_strCmd.empty())
    {
        return 0;
    }
    OSMutexLocker locker(&RouterMutex());
    o_strReply.clear();
    LOG_INFO("kxcmd: req[%s] rsp[%s]", i_strCmd.c_str(), o_strReply.c_str());
    return 1;
}
