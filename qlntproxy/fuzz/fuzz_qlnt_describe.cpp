// Fuzz target: a device description read into a record (first as JSON, then the record's three forms
// written and its file element read back into another record).
#include "kxlog.h"
#include "qlntdevice.h"
#include "qlntregistry.h"

#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    SetQlntUsbTaskFactory([](const std::string&) { return static_cast<CIcronUSBDevice*>(nullptr); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    const char* pszBegin = reinterpret_cast<const char*>(i_pData);
    Json::CharReaderBuilder objBuilder;
    std::unique_ptr<Json::CharReader> pReader(objBuilder.newCharReader());
    Json::Value json;
    std::string strErrors;
    if (!pReader->parse(pszBegin, pszBegin + i_nSize, &json, &strErrors))
        return 0;
    CQlntRegistryLock objLock;
    CQlntDevice* pDevice = AddQlntDevice("0f0f0f0f0f0f");
    pDevice->ParseDevice(json);
    pDevice->ParseListStatus(json);
    pDevice->OnRs232Received(0, json.isObject() ? json.toStyledString() : std::string());
    Json::Value jsonDevice, jsonStatus, jsonElem;
    if (pDevice->ToDeviceJson(jsonDevice) != 1 || pDevice->ToDeviceStatusJson(jsonStatus) != 1 ||
        pDevice->WriteDeviceFileJson(jsonElem) != 1)
        abort();
    CQlntDevice objCopy;
    if (objCopy.ReadDeviceFileJson(jsonElem) != 1)
        abort();
    // Another record reads the raw input as its file element.
    CQlntDevice objRaw;
    objRaw.ReadDeviceFileJson(json);
    Json::Value jsonRaw;
    objRaw.WriteDeviceFileJson(jsonRaw);
    return 0;
}
