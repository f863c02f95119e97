// Parameter store of the API clients (param.properties) and the handler of the "param" commands.
#ifndef PARAMCMDHANDLER_H
#define PARAMCMDHANDLER_H

#include <string>

// Reads param.properties at start-up; a missing file leaves the store empty.
void InitParamStore(const std::string& i_strPath);

#endif
