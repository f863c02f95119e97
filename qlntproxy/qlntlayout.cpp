// Stand-in until the preview budget and the multiview scenes are built: the budget's transmitter set
// and its wake-up of the proxy are kept; no scene holds any receiver yet.
#include "qlntlayout.h"

#include "kxlog.h"
#include "qlntproxy.h"

#include <mutex>

namespace
{
std::mutex s_mtxPreview;
std::set<std::string>* s_psetPreviewTx = new std::set<std::string>();
} // namespace

void RegisterPreviewTx(const std::string& i_strDeviceId)
{
    {
        std::lock_guard<std::mutex> objGuard(s_mtxPreview);
        s_psetPreviewTx->insert(i_strDeviceId);
    }
    SignalQlntProxy(CQlntProxy::kPreviewBudgetEvent);
}

std::set<std::string> GetPreviewTxIds()
{
    std::lock_guard<std::mutex> objGuard(s_mtxPreview);
    return *s_psetPreviewTx;
}

void NotifyLayoutLeft(const std::string& /*i_strRxName*/, const std::string& /*i_strOldLayout*/,
                      const std::string& /*i_strNewLayout*/)
{
}

std::string GetMultiviewLayoutText(const std::string& i_strRxName, const std::string& i_strLayout)
{
    LOG_ERROR("mscene <%s> find layout <%s> failed", i_strRxName.c_str(), i_strLayout.c_str());
    return std::string();
}
