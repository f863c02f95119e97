// A table of reference-counted registrations looked up by byte-string key: Resolve hands out a
// reference, Release returns it, and UnRegister waits until no reference is out any more, so the
// registered object can be destroyed safely afterwards.
#ifndef OSREF_H
#define OSREF_H

#include "OSCond.h"
#include "OSHeaders.h"
#include "OSMutex.h"
#include "StrPtrLen.h"

class OSRef
{
  public:
    OSRef() = default;
    OSRef(const StrPtrLen& i_Key, void* i_pObject) : fString(i_Key), fObject(i_pObject) {}
    ~OSRef();
    OSRef(const OSRef&) = delete;
    OSRef& operator=(const OSRef&) = delete;

    // The key bytes must stay valid while the reference is registered.
    void Set(const StrPtrLen& i_Key, void* i_pObject)
    {
        fString = i_Key;
        fObject = i_pObject;
    }
    void* GetObject() const { return fObject; }
    StrPtrLen* GetString() { return &fString; }
    UInt32 GetRefCount() const { return fRefCount; }
    Bool16 IsRegistered() const { return fTable != nullptr; }

  private:
    friend class OSRefTable;

    StrPtrLen fString;
    void* fObject = nullptr;
    UInt32 fRefCount = 0;
    class OSRefTable* fTable = nullptr;
    OSRef* fNextInBucket = nullptr;
};

class OSRefTable
{
  public:
    explicit OSRefTable(UInt32 i_u32Buckets = 1193);
    ~OSRefTable();
    OSRefTable(const OSRefTable&) = delete;
    OSRefTable& operator=(const OSRefTable&) = delete;

    // OS_NoErr, or EPERM when the key is already registered (the reference is then left out).
    OS_Error Register(OSRef* i_pRef);
    // The reference registered under the key with its count raised, or null when absent.
    OSRef* Resolve(StrPtrLen* i_pKey);
    // Gives back a reference obtained from Resolve.
    void Release(OSRef* i_pRef);
    // Waits until the reference's count is at most the given value, then takes it out of the table.
    void UnRegister(OSRef* i_pRef, UInt32 i_u32RefCount = 0);
    UInt32 GetNumRefsInTable();

  private:
    OSRef* Find(const StrPtrLen& i_Key, UInt32 i_u32Bucket);

    OSMutex fMutex;
    OSCond fCond;
    OSRef** fBuckets;
    UInt32 fNumBuckets;
    UInt32 fNumRefs;
};

#endif
