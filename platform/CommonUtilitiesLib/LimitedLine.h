// A warning written at most once per interval however often its event happens: the events in
// between are counted, and the next line written tells how many it stands for.
#ifndef LIMITEDLINE_H
#define LIMITEDLINE_H

#include "OSHeaders.h"

// Not locked: its owner calls it from one thread, or under a mutex of its own.
class LimitedLine
{
  public:
    enum : SInt64
    {
        kEveryMs = 60000, // at most one line a minute
    };

    explicit LimitedLine(SInt64 i_s64EveryMs = kEveryMs) : fEveryMs(i_s64EveryMs) {}

    // The least time between two lines.
    void SetEveryMs(SInt64 i_s64Ms) { fEveryMs = i_s64Ms; }

    // One more event for the next line to stand for.
    void Count() { ++fHeld; }

    // True when events were counted and the line may be written now: the first line at once, each
    // later one once the interval has passed since the one before. o_pu32Count then gets the number of
    // events it stands for (its own included), and the count starts again.
    bool Due(SInt64 i_s64NowMs, UInt32* o_pu32Count);

    // An event has happened: Count, then Due.
    bool Occurred(SInt64 i_s64NowMs, UInt32* o_pu32Count)
    {
        Count();
        return Due(i_s64NowMs, o_pu32Count);
    }

  private:
    SInt64 fEveryMs;
    SInt64 fLastMs = 0;
    bool fWritten = false;
    UInt32 fHeld = 0;
};

#endif
