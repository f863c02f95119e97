// The panel's incoming line protocol.
#include "msghandler.h"

#include "keymsghandler.h"
#include "kxlog.h"
#include "lightpanel.h"
#include "stringsplitter.h"

#include <cstring>

SInt32 CMsgHandler::ParseMsg(const char* i_pData, UInt32 i_u32Length)
{
    // Fewer than two bytes cannot hold the "\r\n" terminator.
    if (i_pData == nullptr || i_u32Length < 2)
    {
        return 0;
    }
    const char* pEnd = static_cast<const char*>(memmem(i_pData, i_u32Length, "\r\n", 2));
    if (pEnd == nullptr)
    {
        return 0;
    }
    // Example: "K 1\r\nP" (6 bytes) gives u32Pos 3, the line "K 1" and a return of 5, which leaves
    // "P" for a later call.
    UInt32 u32Pos = (UInt32)(pEnd - i_pData);
    std::string strLine;
    strLine.reserve(u32Pos);
    for (UInt32 i = 0; i < u32Pos; ++i)
    {
        if (i_pData[i] != '\0')
        {
            strLine.push_back(i_pData[i]);
        }
    }
    ProcessMsg(strLine);
    return (SInt32)(u32Pos + 2);
}

void CMsgHandler::ProcessMsg(const std::string& i_strLine)
{
    LOG_INFO("CMsgHandler process msg <%s> len <%d>.", i_strLine.c_str(), (int)i_strLine.size());
    CStringSplitter splitter(i_strLine);
    splitter.Split(" ", 0);
    if (splitter.Count() == 0)
    {
        return;
    }
    // Only the first space-separated word picks the handler. Key reports get the whole line, and
    // lines with other first words are dropped.
    const std::string& strWord = splitter.Get(0);
    if (strWord == "K" || strWord == "I")
    {
        HandleKeyMsg(i_strLine);
    }
    else if (strWord == "P")
    {
        CLightPanel::OnPanelReady();
    }
}
