// Handler of a batch: several commands joined by ";" carried out as one request, one part handler per
// command, their replies joined by ";" and their device commands sent together afterwards.
#ifndef BATCMDHANDLER_H
#define BATCMDHANDLER_H

#include "cmdhandler.h"

#include <list>
#include <string>
#include <vector>

class CBatCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    ~CBatCmdHandler() override;

    // Makes, splits and preprocesses one handler per part (SplitBatchParts), the batch as their sink.
    void Preprocess() override;
    // Processes the parts in order, joins their replies by ";" (result code 2), then sends the
    // collected device commands as one text in mode 0. Collected commands that turn out too long to
    // send are not sent, and the reply is "unknown command".
    void process(T_RspMsg& io_stRspMsg) override;
    // The parts' planned texts joined by ";": a batch too long to send runs no part.
    std::string PlannedLegacyText() override;
    // Runs the after-reply step of each part that asked for it.
    void postprocess() override;
    // True when a part's after-reply step runs a machine sequence.
    bool RunsMachineSequence() const override;
    // Collects a part's device command.
    void AppendRsp(const std::string& i_strCmd) override;

  protected:
    std::string m_strCmds;
    std::list<CCmdHandler*> m_lstHandlers;
};

// The offsets of the ";" that separate the parts of a batch text: every ";", except that the part of a
// command carrying a JSON array ("vscene update S L [...]") runs to the first ";" after its array, so
// that a ";" inside a string or comment of the array stays; an array that never closes, or holds a ";"
// outside its strings and comments, has no inside, and its ";" separate as any other.
std::vector<size_t> BatchSeparators(const std::string& i_strCmd);
// The parts of a batch text, cut at its separators, empty parts dropped.
std::vector<std::string> SplitBatchParts(const std::string& i_strCmd);

#endif
