// Parameter store of the API clients (param.properties) and the handler of the "param" commands.
#ifndef PARAMCMDHANDLER_H
#define PARAMCMDHANDLER_H

#include "cmdhandler.h"

#include <string>

// Reads param.properties at start-up; a missing file leaves the store empty.
void InitParamStore(const std::string& i_strPath);
// Store operations; each change writes the whole file. SetParam refuses invalid texts and a full store.
bool SetParam(const std::string& i_strKey, const std::string& i_strValue);
bool GetParam(const std::string& i_strKey, std::string& o_strValue);
bool DeleteParam(const std::string& i_strKey);
bool ClearParams();
// A key or value: not empty, without blanks, "=", CR or LF.
bool IsValidParamText(const std::string& i_strText);

class CParamCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void process(T_RspMsg& io_stRspMsg) override;
};

#endif
