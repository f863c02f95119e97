// A warning written at most once per interval, with the count of the events it stands for.
#include "LimitedLine.h"

bool LimitedLine::Due(SInt64 i_s64NowMs, UInt32* o_pu32Count)
{
    if (fHeld == 0 || (fWritten && i_s64NowMs - fLastMs < fEveryMs))
    {
        return false;
    }
    *o_pu32Count = fHeld;
    fHeld = 0;
    fWritten = true;
    fLastMs = i_s64NowMs;
    return true;
}
