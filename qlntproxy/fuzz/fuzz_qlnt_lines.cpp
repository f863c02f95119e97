// Fuzz target: the link client's line cutter on arbitrary bytes under arbitrary segmentation. Lines
// are never empty and never hold CR LF, and the result does not depend on how the bytes were split.
#include "qlntclient.h"

#include "kxlog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> Cut(CQlntClientAgent& io_agent, const std::string& i_strBytes,
                             const std::vector<size_t>& i_vecSplits)
{
    size_t uPos = 0;
    for (size_t uSplit : i_vecSplits)
    {
        size_t uLen = std::min(uSplit, i_strBytes.size() - uPos);
        io_agent.FeedForTest(i_strBytes.data() + uPos, UInt32(uLen));
        uPos += uLen;
    }
    io_agent.FeedForTest(i_strBytes.data() + uPos, UInt32(i_strBytes.size() - uPos));
    std::vector<std::string> vecLines;
    std::string strLine;
    while (io_agent.RecvRsp(strLine, 0))
    {
        vecLines.push_back(strLine);
    }
    return vecLines;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    if (i_nSize < 1)
    {
        return 0;
    }
    // The first byte seeds the segment sizes; the rest is what the server sent.
    const size_t uStep = size_t(i_pData[0] % 17) + 1;
    // A closing CR LF empties the buffer, so one pair of agents serves every input.
    std::string strBytes(reinterpret_cast<const char*>(i_pData) + 1, i_nSize - 1);
    strBytes += "\r\n";
    std::vector<size_t> vecSplits;
    for (size_t uPos = 0; uPos < strBytes.size(); uPos += uStep)
    {
        vecSplits.push_back(uStep);
    }
    static CQlntClientAgent& objWhole = *new CQlntClientAgent();
    static CQlntClientAgent& objSplit = *new CQlntClientAgent();
    std::vector<std::string> vecWhole = Cut(objWhole, strBytes, {});
    std::vector<std::string> vecSplit = Cut(objSplit, strBytes, vecSplits);
    for (const std::vector<std::string>* pLines : {&vecWhole, &vecSplit})
    {
        for (const std::string& strLine : *pLines)
        {
            if (strLine.empty() || strLine.find("\r\n") != std::string::npos)
            {
                abort();
            }
        }
    }
    if (vecWhole != vecSplit)
    {
        abort();
    }
    return 0;
}
