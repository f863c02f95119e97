// The library's clock.
#include "OS.h"

#include <atomic>
#include <ctime>

namespace
{
// Holds 0 until Initialize or UpdateMilSecLowPrecision first stores a value.
std::atomic<SInt64> s_s64LowPrecisionMs{0};
}

void OS::Initialize()
{
    UpdateMilSecLowPrecision();
}

SInt64 OS::Milliseconds()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // For example, 5 s and 2,500,000 ns give 5002; the sub-millisecond rest is dropped.
    return (SInt64)ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

SInt64 OS::MilSecLowPrecision()
{
    return s_s64LowPrecisionMs.load(std::memory_order_relaxed);
}

void OS::UpdateMilSecLowPrecision()
{
    // Relaxed order is enough because only this value is read, and no other memory is ordered with
    // it.
    s_s64LowPrecisionMs.store(Milliseconds(), std::memory_order_relaxed);
}
