// The bound on the input held by the Telnet connections.
#include "inputbudget.h"

#include "dynamicbuffer.h"

namespace
{
// The sum of every connection's held bytes, shared by all threads.
std::atomic<UInt32> s_u32Total{0};
std::atomic<UInt32> s_u32Connections{0};
} // namespace

void CInputBudget::Open()
{
    s_u32Connections.fetch_add(1);
}

void CInputBudget::Close(UInt32 i_u32Held)
{
    s_u32Total.fetch_sub(i_u32Held);
    s_u32Connections.fetch_sub(1);
}

UInt32 CInputBudget::Share()
{
    UInt32 u32Connections = s_u32Connections.load();
    // The bound is split evenly: 4 connections get 1048576 each, while 0 or 1 connections get
    // 4194304, which is then clamped to 2097152.
    UInt32 u32Share = u32Connections > 1 ? kBound / u32Connections : kBound;
    return u32Share < CDynamicBuffer::kMaxLength ? u32Share : UInt32(CDynamicBuffer::kMaxLength);
}

bool CInputBudget::Hold(std::atomic<UInt32>& io_u32Held, UInt32 i_u32New, bool& o_bOverBound)
{
    o_bOverBound = false;
    if (i_u32New > Share())
    {
        return false;
    }
    UInt32 u32Old = io_u32Held.exchange(i_u32New);
    // The unsigned difference wraps when a holding shrinks, so adding it subtracts from the total.
    UInt32 u32Total = s_u32Total.fetch_add(i_u32New - u32Old) + (i_u32New - u32Old);
    // Only a growing holding can report that the bound has been passed.
    o_bOverBound = i_u32New > u32Old && u32Total > kBound;
    return true;
}

UInt32 CInputBudget::Total()
{
    return s_u32Total.load();
}

UInt32 CInputBudget::Connections()
{
    return s_u32Connections.load();
}
