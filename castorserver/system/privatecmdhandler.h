// Handler of the "private" commands: import a project file or a zone file named in the command.
#ifndef PRIVATECMDHANDLER_H
#define PRIVATECMDHANDLER_H

#include "cmdhandler.h"

#include <string>
#include <vector>

class CPrivateCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    void process(T_RspMsg& io_stRspMsg) override;

    // The real path of a regular file of at most 16 MiB inside one of the folders; false with the
    // reason otherwise.
    static bool ResolveConfinedFile(const std::string& i_strPath,
                                    const std::vector<std::string>& i_vecFolders, std::string& o_strReal,
                                    std::string& o_strReason);
};

#endif
