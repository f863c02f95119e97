// Fuzz target: the device report parser on arbitrary datagrams.
#include "kxcommandparser.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    // A copy of exactly the datagram's size (never null, even when empty), so any read past it is caught.
    std::unique_ptr<char[]> pDatagram(new char[i_nSize]);
    memcpy(pDatagram.get(), i_pData, i_nSize);
    CommandID u32Id = 0;
    T_CommandParams stParams;
    Cmd_Error eErr = CKxCommandParser::Parse(pDatagram.get(), SInt32(i_nSize), &u32Id, &stParams);
    int nRecords = (stParams.pSerialInfo != nullptr) + (stParams.pDeviceListReport != nullptr) +
                   (stParams.pVideoStatusReport != nullptr) + (stParams.pSinkStatusReport != nullptr) +
                   (stParams.pIRInfo != nullptr) + (stParams.pCECInfo != nullptr);
    if ((eErr == CMD_ERR_NONE) != (nRecords == 1) || nRecords > 1)
    {
        abort();
    }
    if (eErr != CMD_ERR_NONE && eErr != CMD_ERR_SHORT && eErr != CMD_ERR_BAD_STRING_LEN &&
        eErr != CMD_ERR_NO_HEADER && eErr != CMD_ERR_UNKNOWN_ID)
    {
        abort();
    }
    delete stParams.pSerialInfo;
    delete stParams.pDeviceListReport;
    delete stParams.pVideoStatusReport;
    delete stParams.pSinkStatusReport;
    delete stParams.pIRInfo;
    delete stParams.pCECInfo;
    return 0;
}
