// Answer handling shared by the requests that need only an acknowledgement.
#include "qlntcmdack.h"

#include "kxlog.h"
#include "qlntcmdhandler.h"

bool ProcessQlntAckRsp(const char* i_pszClassName, const std::string& i_strLine)
{
    T_QlntRsp stRsp;
    if (!ParseRsp(i_strLine, stRsp))
    {
        return false;
    }
    if (stRsp.eStatus == e_status_PROCESSING)
    {
        LOG_ERROR("%s get e_status_PROCESSING", i_pszClassName);
        return true;
    }
    return stRsp.eStatus == e_status_SUCCESS;
}
