// Fuzz target: conversion of escaped RS-232 text into plain text or a list of hex bytes.
#include "qlntcmdrequest.h"

#include <cctype>
#include "kxlog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    std::string strData(reinterpret_cast<const char*>(i_pData), i_nSize);
    SInt8 s8Type = -1;
    std::string strContent;
    if (!ConvertRS232Data(strData, s8Type, strContent))
    {
        abort();
    }
    if (s8Type == 0)
    {
        if (strContent != strData)
            abort();
        return 0;
    }
    if (s8Type != 1)
    {
        abort();
    }
    // Two hex digits per byte, one blank between them, never more bytes than characters.
    for (size_t i = 0; i < strContent.size(); ++i)
    {
        bool bBlank = i % 3 == 2;
        if (bBlank ? strContent[i] != ' ' : !isxdigit((unsigned char)strContent[i]))
            abort();
    }
    if (!strContent.empty() && strContent.size() % 3 != 2)
    {
        abort();
    }
    if ((strContent.size() + 1) / 3 > strData.size())
    {
        abort();
    }
    return 0;
}
