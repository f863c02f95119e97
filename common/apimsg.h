// Request and reply records of the control API: what a request frame carries in, and what a reply or
// notification frame carries out.
#ifndef APIMSG_H
#define APIMSG_H

#include "OSHeaders.h"

#include <string>

// A request decoded from a request frame; the three numbers belong to the client and are only echoed.
struct T_ReqMsg
{
    std::string strReq; // the command text
    SInt32 s32Param = 0;
    SInt64 s64Param1 = 0;
    SInt64 s64Param2 = 0;
};

// A reply or notification to be sent as a reply frame.
struct T_RspMsg
{
    std::string strRsp;  // the reply text
    std::string strMsg;  // the message text
    UInt32 u32Param = 0; // echo of the request's s32Param
    SInt64 s64Param1 = 0;
    SInt64 s64Param2 = 0;
    UInt32 u32Result = 0;

    // Appends the API terminator to both texts, encodes the frame and queues it for every connected API
    // client. Defined by the program that serves the control API.
    bool Send();
};

#endif
