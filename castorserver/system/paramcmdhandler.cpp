// Stand-in for the parameter store: the "param" command handler joins this unit when it is built.
#include "paramcmdhandler.h"

#include "kxlog.h"
#include "textparser.h"

namespace
{
CTextParser& ParamStore()
{
    static CTextParser* s_pStore = new CTextParser();
    return *s_pStore;
}
} // namespace

void InitParamStore(const std::string& i_strPath)
{
    if (!ParamStore().Parse(i_strPath))
    {
        LOG_INFO("InitParamStore [%s]: no parameters stored", i_strPath.c_str());
    }
}
