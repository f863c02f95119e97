// Min-heap of elements keyed by a 64-bit value (array-based binary heap).
#include "OSHeap.h"

#include "MyAssert.h"

#include <cstring>

OSHeapElem::~OSHeapElem()
{
    KX_ASSERT(fCurrentHeap == nullptr);
}

// A start size of 0 is taken as 1, so the array is never empty and the doubling in Insert always
// grows it.
OSHeap::OSHeap(UInt32 i_u32StartSize)
    : fElems(new OSHeapElem*[i_u32StartSize ? i_u32StartSize : 1]),
      fCapacity(i_u32StartSize ? i_u32StartSize : 1), fSize(0)
{
}

OSHeap::~OSHeap()
{
    // Only the back-pointers are cleared, so each element's destructor check passes; the elements
    // belong to their enclosing objects and are not deleted here.
    for (UInt32 i = 0; i < fSize; ++i)
    {
        fElems[i]->fCurrentHeap = nullptr;
    }
    delete[] fElems;
}

// Every move goes through here so an element's fIndex always matches its slot, which Remove uses
// to find it without a search.
void OSHeap::Place(OSHeapElem* i_pElem, UInt32 i_u32Index)
{
    fElems[i_u32Index] = i_pElem;
    i_pElem->fIndex = i_u32Index;
}

void OSHeap::Insert(OSHeapElem* i_pElem)
{
    KX_ASSERT(i_pElem != nullptr);
    KX_ASSERT(i_pElem->fCurrentHeap == nullptr);
    // When the heap is full the array doubles, for example from 4 slots to 8, and the fSize
    // pointers are copied over.
    if (fSize == fCapacity)
    {
        OSHeapElem** ppBigger = new OSHeapElem*[fCapacity * 2];
        memcpy(ppBigger, fElems, sizeof(OSHeapElem*) * fSize);
        delete[] fElems;
        fElems = ppBigger;
        fCapacity *= 2;
    }
    i_pElem->fCurrentHeap = this;
    Place(i_pElem, fSize++);
    SiftUp(fSize - 1);
}

OSHeapElem* OSHeap::Remove(OSHeapElem* i_pElem)
{
    if (i_pElem == nullptr || i_pElem->fCurrentHeap != this)
    {
        return nullptr;
    }
    UInt32 u32Index = i_pElem->fIndex;
    i_pElem->fCurrentHeap = nullptr;
    --fSize;
    // The last element fills the hole and may need to move either way, so both sifts run and at
    // most one of them moves it. Example: removing index 1 of [1,5,2,9,7,3,4] puts 4 there; it
    // stays, since children 9 and 7 are larger and parent 1 is smaller.
    if (u32Index != fSize)
    {
        Place(fElems[fSize], u32Index);
        SiftDown(u32Index);
        SiftUp(u32Index);
    }
    return i_pElem;
}

void OSHeap::SiftUp(UInt32 i_u32Index)
{
    OSHeapElem* pElem = fElems[i_u32Index];
    while (i_u32Index > 0)
    {
        // The parent of slot i is (i-1)/2, so slots 1 and 2 sit under 0 and slots 3 and 4 under 1.
        // The moving element is held aside and written once at the end.
        UInt32 u32Parent = (i_u32Index - 1) / 2;
        if (fElems[u32Parent]->fValue <= pElem->fValue)
        {
            break;
        }
        Place(fElems[u32Parent], i_u32Index);
        i_u32Index = u32Parent;
    }
    Place(pElem, i_u32Index);
}

void OSHeap::SiftDown(UInt32 i_u32Index)
{
    OSHeapElem* pElem = fElems[i_u32Index];
    for (;;)
    {
        UInt32 u32Child = 2 * i_u32Index + 1;
        if (u32Child >= fSize)
        {
            break;
        }
        // Takes the smaller child. Equal keys stop the sift, so ties do not move.
        if (u32Child + 1 < fSize && fElems[u32Child + 1]->fValue < fElems[u32Child]->fValue)
        {
            ++u32Child;
        }
        if (pElem->fValue <= fElems[u32Child]->fValue)
        {
            break;
        }
        Place(fElems[u32Child], i_u32Index);
        i_u32Index = u32Child;
    }
    Place(pElem, i_u32Index);
}
