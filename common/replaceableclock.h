// A millisecond clock that tests may replace.
#ifndef REPLACEABLECLOCK_H
#define REPLACEABLECLOCK_H

#include "OSHeaders.h"

#include <functional>
#include <mutex>
#include <utility>

// Reads its default unless a replacement is set; an empty replacement puts the default back. Owners
// make it once and never destroy it, so that threads may read it up to the very end of the process.
class CReplaceableClock
{
  public:
    explicit CReplaceableClock(std::function<SInt64()> i_fnDefault) : m_fnDefault(std::move(i_fnDefault)) {}

    SInt64 NowMs()
    {
        std::lock_guard<std::mutex> objLock(m_mtx);
        return m_fnNowMs ? m_fnNowMs() : m_fnDefault();
    }

    void Set(const std::function<SInt64()>& i_fnNowMs)
    {
        std::lock_guard<std::mutex> objLock(m_mtx);
        m_fnNowMs = i_fnNowMs;
    }

  private:
    std::mutex m_mtx;
    const std::function<SInt64()> m_fnDefault;
    std::function<SInt64()> m_fnNowMs;
};

#endif
