// The "serial" command on chip-family devices: port options, then RS-232 data sent out of each named
// device's serial port.
#ifndef KXCMDSERIALHANDLER_H
#define KXCMDSERIALHANDLER_H

#include "kx2qlntcmdhandler.h"

#include <string>
#include <vector>

class CKXCmdSerialHandler : public CKX2QlntCmdHandler
{
  public:
    using CKX2QlntCmdHandler::CKX2QlntCmdHandler;
    ~CKXCmdSerialHandler() override = default;
    void process(std::string& o_strRsp) override;
};

// The data and the device names of a pass-through command whose data start at word i_uDataWord: the
// text between the first and the last double quote and the words after the last one, or, without a
// quoted part, that word alone and the words after it.
void SplitQlntQuotedData(const std::string& i_strCmd, const std::vector<std::string>& i_vecWords,
                         size_t i_uDataWord, std::string& o_strData, std::vector<std::string>& o_vecNames);

#endif
