// Reference-counted registrations in a hash table with chained buckets.
#include "OSRef.h"

#include "MyAssert.h"

#include <cerrno>

OSRef::~OSRef()
{
    KX_ASSERT(fTable == nullptr);
}

// The trailing () zero-fills the bucket array, so every chain starts empty. A count of 0 becomes
// 1, so the modulo in lookups never divides by zero.
OSRefTable::OSRefTable(UInt32 i_u32Buckets)
    : fBuckets(new OSRef*[i_u32Buckets ? i_u32Buckets : 1]()), fNumBuckets(i_u32Buckets ? i_u32Buckets : 1),
      fNumRefs(0)
{
}

OSRefTable::~OSRefTable()
{
    // Only the bucket array is freed; the registered OSRef objects belong to their callers.
    delete[] fBuckets;
}

OSRef* OSRefTable::Find(const StrPtrLen& i_Key, UInt32 i_u32Bucket)
{
    for (OSRef* pRef = fBuckets[i_u32Bucket]; pRef != nullptr; pRef = pRef->fNextInBucket)
    {
        if (pRef->fString.Equal(i_Key))
        {
            return pRef;
        }
    }
    return nullptr;
}

OS_Error OSRefTable::Register(OSRef* i_pRef)
{
    KX_ASSERT(i_pRef != nullptr && i_pRef->fTable == nullptr);
    OSMutexLocker locker(&fMutex);
    // The key's hash modulo the bucket count picks the chain: with 1193 buckets, a hash of 2400
    // lands in bucket 14.
    UInt32 u32Bucket = i_pRef->fString.Hash() % fNumBuckets;
    if (Find(i_pRef->fString, u32Bucket) != nullptr)
    {
        return EPERM;
    }
    i_pRef->fTable = this;
    // Registering resets the count and pushes the reference onto the head of its chain.
    i_pRef->fRefCount = 0;
    i_pRef->fNextInBucket = fBuckets[u32Bucket];
    fBuckets[u32Bucket] = i_pRef;
    ++fNumRefs;
    return OS_NoErr;
}

OSRef* OSRefTable::Resolve(StrPtrLen* i_pKey)
{
    KX_ASSERT(i_pKey != nullptr);
    OSMutexLocker locker(&fMutex);
    OSRef* pRef = Find(*i_pKey, i_pKey->Hash() % fNumBuckets);
    if (pRef != nullptr)
    {
        ++pRef->fRefCount;
    }
    return pRef;
}

void OSRefTable::Release(OSRef* i_pRef)
{
    KX_ASSERT(i_pRef != nullptr);
    OSMutexLocker locker(&fMutex);
    KX_ASSERT(i_pRef->fRefCount > 0);
    --i_pRef->fRefCount;
    // Broadcast rather than Signal, because several UnRegister calls may be waiting on different
    // references and each must recheck its own count.
    fCond.Broadcast();
}

void OSRefTable::UnRegister(OSRef* i_pRef, UInt32 i_u32RefCount)
{
    KX_ASSERT(i_pRef != nullptr);
    OSMutexLocker locker(&fMutex);
    if (i_pRef->fTable != this)
    {
        return;
    }
    // The count is rechecked after every wake, since Release broadcasts for any reference.
    // Example: with the default 0, a reference resolved twice needs two Release calls before it is
    // unlinked.
    while (i_pRef->fRefCount > i_u32RefCount)
    {
        fCond.Wait(&fMutex);
    }
    // Walks the chain by link address, so a head entry and an inner entry are unlinked the same
    // way.
    OSRef** ppLink = &fBuckets[i_pRef->fString.Hash() % fNumBuckets];
    while (*ppLink != nullptr && *ppLink != i_pRef)
    {
        ppLink = &(*ppLink)->fNextInBucket;
    }
    if (*ppLink == i_pRef)
    {
        *ppLink = i_pRef->fNextInBucket;
    }
    i_pRef->fNextInBucket = nullptr;
    i_pRef->fTable = nullptr;
    --fNumRefs;
}

UInt32 OSRefTable::GetNumRefsInTable()
{
    OSMutexLocker locker(&fMutex);
    return fNumRefs;
}
