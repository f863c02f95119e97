// Word handlers the runner tests put in the factory's place: "send <line>" queues the line and
// answers "success"; the throwing one stands for a handler that meets a JSON member of a wrong type.
#ifndef QLNT_TESTHANDLERS_H
#define QLNT_TESTHANDLERS_H

#include "kx2qlntcmdhandler.h"
#include "qlntcmdhandler.h"

#include <stdexcept>
#include <string>

namespace qlnttest
{
class CSendHandler : public CKX2QlntCmdHandler
{
  public:
    using CKX2QlntCmdHandler::CKX2QlntCmdHandler;
    void process(std::string& o_strRsp) override
    {
        PostQlntCmd(m_strCmd.substr(5));
        o_strRsp = "success";
    }
};

class CThrowHandler : public CKX2QlntCmdHandler
{
  public:
    using CKX2QlntCmdHandler::CKX2QlntCmdHandler;
    void process(std::string& /*o_strRsp*/) override { throw std::runtime_error("wrong member type"); }
};
} // namespace qlnttest

#endif
