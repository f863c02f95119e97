// Stand-in until the multiview scenes are built: no scene holds any receiver yet.
#include "qlntlayout.h"

#include "kxlog.h"

void NotifyLayoutLeft(const std::string& /*i_strRxName*/, const std::string& /*i_strOldLayout*/,
                      const std::string& /*i_strNewLayout*/)
{
}

std::string GetMultiviewLayoutText(const std::string& i_strRxName, const std::string& i_strLayout)
{
    LOG_ERROR("mscene <%s> find layout <%s> failed", i_strRxName.c_str(), i_strLayout.c_str());
    return std::string();
}
