// The thumbnail frame-rate budget: one budget divided evenly among the online transmitters with preview
// enabled, re-evaluated on every change and at least once a minute.
#include "qlntpreviewfps.h"

#include "kxlog.h"
#include "qlntcmdhandler.h"
#include "qlntproxy.h"
#include "qlntregistry.h"
#include "replaceableclock.h"

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>

namespace
{
const SInt64 kDueAfterMs = 59999;
const float kRateTolerance = 0.00001f;

std::atomic<SInt32> s_s32Budget(0);
std::atomic<float> s_f32Rate(0.0f);
std::atomic<SInt64> s_s64LastEvalMs(0);

// The devices to start, in id order, under this unit's mutex (taken after the registry's, never before);
// never destroyed, like the clock below.
std::mutex& StartMutex()
{
    static std::mutex* s_pMutex = new std::mutex();
    return *s_pMutex;
}
std::set<std::string>& StartSet()
{
    static std::set<std::string>* s_pSet = new std::set<std::string>();
    return *s_pSet;
}

// Never destroyed: the proxy's pool threads may still ask it while the process exits.
CReplaceableClock& Clock()
{
    static CReplaceableClock* s_pClock = new CReplaceableClock([] { return SInt64(QlntNowMs()); });
    return *s_pClock;
}

float RateOf(SInt32 i_s32Budget, UInt32 i_u32Count)
{
    if (i_s32Budget <= 0 || i_u32Count == 0)
    {
        return 0.0f;
    }
    const SInt32 s32Share = i_s32Budget / SInt32(i_u32Count);
    return s32Share == 0 ? 0.5f : float(s32Share);
}
} // namespace

void SetPreviewFpsTotal(SInt32 i_s32Fps)
{
    s_s32Budget = i_s32Fps;
    SignalQlntProxy(CQlntProxy::kPreviewBudgetEvent);
}

void AddPreviewDevice(const std::string& i_strDeviceId)
{
    {
        std::lock_guard<std::mutex> objGuard(StartMutex());
        StartSet().insert(i_strDeviceId);
    }
    SignalQlntProxy(CQlntProxy::kPreviewBudgetEvent);
}

void UpdatePreviewFps(bool i_bForce)
{
    if (!i_bForce && !IsPreviewFpsDue())
    {
        return;
    }
    s_s64LastEvalMs = Clock().NowMs();
    CQlntRegistryLock objLock;
    // With no eligible transmitter the rate is 0: a thumbnail left running (its preview just disabled)
    // is stopped rather than kept at the old rate.
    const UInt32 u32Count = CountListedQlntPreviewTransmitters();
    const float f32Rate = RateOf(s_s32Budget.load(), u32Count);

    std::set<std::string> setStart;
    {
        std::lock_guard<std::mutex> objGuard(StartMutex());
        setStart.swap(StartSet());
    }
    for (const std::string& strId : setStart)
    {
        CQlntDevice* pDevice = FindQlntDevice(strId);
        if (pDevice != nullptr && pDevice->IsListed())
        {
            pDevice->SetPreviewFps(true, f32Rate);
        }
    }
    if (std::fabs(f32Rate - s_f32Rate.load()) >= kRateTolerance)
    {
        LOG_INFO("preview fps budget[%d] transmitters[%u] rate[%.1f]", int(s_s32Budget.load()),
                 unsigned(u32Count), double(f32Rate));
        SetQlntTransmittersPreviewFps(f32Rate);
    }
    s_f32Rate = f32Rate;
}

bool IsPreviewFpsDue()
{
    return Clock().NowMs() - s_s64LastEvalMs.load() > kDueAfterMs;
}

void SetQlntPreviewClock(const std::function<SInt64()>& i_fnNowMs)
{
    Clock().Set(i_fnNowMs);
}

float GetQlntPreviewRate()
{
    return s_f32Rate.load();
}
