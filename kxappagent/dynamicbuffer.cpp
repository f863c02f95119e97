// The agent's named growable byte buffer.
#include "dynamicbuffer.h"

#include <cstdio>
#include <cstring>

// The array has one byte more than the capacity, so the trailing NUL still fits when the length
// equals the capacity. The starting capacity is kept as the size Shrink returns to.
CDynamicBuffer::CDynamicBuffer(UInt32 i_u32Capacity, const char* i_pszName)
    : m_pData(new char[i_u32Capacity + 1]), m_u32Initial(i_u32Capacity), m_u32Capacity(i_u32Capacity),
      m_u32Length(0)
{
    // snprintf cuts the name to 127 characters, and a null name is stored as empty.
    snprintf(m_szName, sizeof(m_szName), "%s", i_pszName ? i_pszName : "");
    m_pData[0] = '\0';
}

CDynamicBuffer::~CDynamicBuffer()
{
    delete[] m_pData;
}

int CDynamicBuffer::Append(const char* i_pData, UInt32 i_u32Count)
{
    // The sum is taken in 64 bits so that a large count cannot wrap the 32-bit length before the
    // limit check.
    UInt64 u64New = (UInt64)m_u32Length + i_u32Count;
    if (u64New > kMaxLength)
    {
        // Passing the limit drops everything already held, not just the new bytes.
        Clear();
        return 0;
    }
    UInt32 u32New = (UInt32)u64New;
    if (u32New > m_u32Capacity)
    {
        // Rounds up to the next multiple of 131072 strictly above the needed length. For example,
        // needing 131073 gives (1+1)<<17 = 262144, and needing exactly 262144 gives (2+1)<<17 =
        // 393216.
        UInt32 u32Capacity = ((u32New >> 17) + 1) << 17;
        printf("Dynamic Buffer[%s] adjust buffer len from[%u] to [%u]", m_szName, m_u32Capacity, u32Capacity);
        fflush(stdout);
        char* pData = new char[u32Capacity + 1];
        // Only the live bytes are copied; the NUL is written again after the append.
        memcpy(pData, m_pData, m_u32Length);
        delete[] m_pData;
        m_pData = pData;
        m_u32Capacity = u32Capacity;
    }
    // A zero count still rewrites the NUL.
    if (i_u32Count > 0)
    {
        memcpy(m_pData + m_u32Length, i_pData, i_u32Count);
    }
    m_u32Length = u32New;
    m_pData[m_u32Length] = '\0';
    return 1;
}

void CDynamicBuffer::Consume(UInt32 i_u32Count)
{
    if (i_u32Count < m_u32Length)
    {
        // memmove is needed because the source and destination overlap; the remaining bytes shift
        // to the front.
        memmove(m_pData, m_pData + i_u32Count, m_u32Length - i_u32Count);
        m_u32Length -= i_u32Count;
        m_pData[m_u32Length] = '\0';
        Shrink();
        return;
    }
    // A count equal to or above the length empties the buffer.
    Clear();
}

void CDynamicBuffer::Clear()
{
    m_u32Length = 0;
    m_pData[0] = '\0';
    Shrink();
}

void CDynamicBuffer::Shrink()
{
    // Shrinks only when the buffer has grown and the data fits the starting size. With initial
    // 131072, capacity 262144 and length 131072 it shrinks, because the new array still has room
    // for length+1.
    if (m_u32Capacity <= m_u32Initial || m_u32Length > m_u32Initial)
    {
        return;
    }
    // Freed whole: the pages the growth touched go back, they are not kept for a line that ended.
    char* pData = new char[m_u32Initial + 1];
    // Copies length+1 bytes to carry the NUL across.
    memcpy(pData, m_pData, m_u32Length + 1);
    delete[] m_pData;
    m_pData = pData;
    m_u32Capacity = m_u32Initial;
}

void CDynamicBuffer::Deliver(RecvCallback i_pfnCallback)
{
    for (;;)
    {
        // Each round hands the whole held data to the callback, which answers how many leading
        // bytes it used. A missing callback counts as -1.
        SInt32 s32Used = i_pfnCallback ? i_pfnCallback(m_pData, m_u32Length) : -1;
        if (s32Used == 0)
        {
            return;
        }
        if (s32Used < 0)
        {
            Clear();
            return;
        }
        // An answer at or above the length empties the buffer, and the loop then calls the
        // callback again on whatever remains.
        Consume((UInt32)s32Used);
    }
}
