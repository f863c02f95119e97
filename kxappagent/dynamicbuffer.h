// The agent's named growable byte buffer: one per byte stream (serial line, Telnet connections).
// It grows in 128 KiB steps; past 2 MiB it is emptied. A NUL always follows the data. Once its data
// fits the size it started with again, it gives the growth back.
#ifndef DYNAMICBUFFER_H
#define DYNAMICBUFFER_H

#include "OSHeaders.h"
#include "msghandler.h"

class CDynamicBuffer
{
  public:
    enum : UInt32
    {
        kStep = 131072,       // growth step and the initial size of every buffer of the agent
        kMaxLength = 2097152, // the length never passes this
    };

    CDynamicBuffer(UInt32 i_u32Capacity, const char* i_pszName);
    ~CDynamicBuffer();
    CDynamicBuffer(const CDynamicBuffer&) = delete;
    CDynamicBuffer& operator=(const CDynamicBuffer&) = delete;

    const char* GetBuffer() const { return m_pData; }
    UInt32 GetLength() const { return m_u32Length; }
    UInt32 GetCapacity() const { return m_u32Capacity; }
    // 1 when appended; 0 when the length would pass 2 MiB: the buffer is then emptied instead.
    int Append(const char* i_pData, UInt32 i_u32Count);
    // Drops the first bytes (all of them when the count reaches the length).
    void Consume(UInt32 i_u32Count);
    void Clear();
    // Hands the bytes to the callback until it needs more, dropping what it takes; a negative answer
    // (or no callback) empties the buffer.
    void Deliver(RecvCallback i_pfnCallback);

  private:
    char m_szName[128];
    // Back to the starting size when grown and the data fits it.
    void Shrink();

    char* m_pData;
    UInt32 m_u32Initial;
    UInt32 m_u32Capacity;
    UInt32 m_u32Length;
};

#endif
