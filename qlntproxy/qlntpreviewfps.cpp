// Stand-in for the thumbnail budget: the calls wake the proxy as the budget will, but no budget is kept
// and no evaluation is ever due.
#include "qlntpreviewfps.h"

#include "qlntproxy.h"

void SetPreviewFpsTotal(SInt32 /*i_s32Fps*/)
{
    SignalQlntProxy(CQlntProxy::kPreviewBudgetEvent);
}

void AddPreviewDevice(const std::string& /*i_strDeviceId*/)
{
    SignalQlntProxy(CQlntProxy::kPreviewBudgetEvent);
}

void UpdatePreviewFps(bool /*i_bForce*/) {}

bool IsPreviewFpsDue()
{
    return false;
}
