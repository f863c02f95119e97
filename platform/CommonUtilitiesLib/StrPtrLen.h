// A byte string that points into memory owned elsewhere (pointer and length); keys of OSRefTable.
#ifndef STRPTRLEN_H
#define STRPTRLEN_H

#include "OSHeaders.h"

#include <cstring>

class StrPtrLen
{
  public:
    StrPtrLen() : Ptr(nullptr), Len(0) {}
    StrPtrLen(char* i_pData, UInt32 i_u32Len) : Ptr(i_pData), Len(i_u32Len) {}
    explicit StrPtrLen(char* i_pszText) : Ptr(i_pszText), Len(i_pszText ? (UInt32)strlen(i_pszText) : 0) {}

    void Set(char* i_pData, UInt32 i_u32Len)
    {
        Ptr = i_pData;
        Len = i_u32Len;
    }
    Bool16 Equal(const StrPtrLen& i_Other) const
    {
        return Len == i_Other.Len && (Len == 0 || memcmp(Ptr, i_Other.Ptr, Len) == 0);
    }
    // FNV-1a over the bytes.
    UInt32 Hash() const
    {
        UInt32 u32Hash = 2166136261u;
        for (UInt32 i = 0; i < Len; ++i)
        {
            u32Hash = (u32Hash ^ (UInt8)Ptr[i]) * 16777619u;
        }
        return u32Hash;
    }

    char* Ptr;
    UInt32 Len;
};

#endif
