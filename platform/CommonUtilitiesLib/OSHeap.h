// Min-heap of elements keyed by a 64-bit value (due times, wake-up times); an element lives inside
// the object it stands for.
#ifndef OSHEAP_H
#define OSHEAP_H

#include "OSHeaders.h"

class OSHeap;

class OSHeapElem
{
  public:
    explicit OSHeapElem(void* i_pEnclosingObject = nullptr) : fEnclosingObject(i_pEnclosingObject) {}
    ~OSHeapElem();
    OSHeapElem(const OSHeapElem&) = delete;
    OSHeapElem& operator=(const OSHeapElem&) = delete;

    void SetValue(SInt64 i_s64Value) { fValue = i_s64Value; }
    SInt64 GetValue() const { return fValue; }
    void* GetEnclosingObject() const { return fEnclosingObject; }
    void SetEnclosingObject(void* i_pObject) { fEnclosingObject = i_pObject; }
    Bool16 IsMemberOfAnyHeap() const { return fCurrentHeap != nullptr; }

  private:
    friend class OSHeap;

    SInt64 fValue = 0;
    void* fEnclosingObject;
    OSHeap* fCurrentHeap = nullptr;
    UInt32 fIndex = 0;
};

class OSHeap
{
  public:
    // The capacity is the starting size; the heap grows when it is full.
    explicit OSHeap(UInt32 i_u32StartSize = 1024);
    ~OSHeap();
    OSHeap(const OSHeap&) = delete;
    OSHeap& operator=(const OSHeap&) = delete;

    // The element must not be in a heap.
    void Insert(OSHeapElem* i_pElem);
    // Takes the element out; returns it, or null when it is not in this heap.
    OSHeapElem* Remove(OSHeapElem* i_pElem);
    OSHeapElem* PeekMin() const { return fSize ? fElems[0] : nullptr; }
    OSHeapElem* ExtractMin() { return fSize ? Remove(fElems[0]) : nullptr; }
    UInt32 CurrentHeapSize() const { return fSize; }

  private:
    void Place(OSHeapElem* i_pElem, UInt32 i_u32Index);
    void SiftUp(UInt32 i_u32Index);
    void SiftDown(UInt32 i_u32Index);

    OSHeapElem** fElems;
    UInt32 fCapacity;
    UInt32 fSize;
};

#endif
