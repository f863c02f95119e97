// Stand-in for the chip-family device registry and its files, which later changes replace: nothing is
// recorded, and the files are only noted in the log.
#include "qlntregistry.h"

#include "kxlog.h"

CQlntDevice* FindQlntDevice(const std::string& /*i_strDeviceId*/)
{
    return nullptr;
}

CQlntDevice* AddQlntDevice(const std::string& /*i_strDeviceId*/)
{
    return nullptr;
}

void ClearQlntListedFlags() {}

std::string GetQlntDeviceListText()
{
    return "devicelist is";
}

void LoadQlntDevicesFromJsonText(const std::string& i_strText)
{
    LOG_INFO("QlntDevice.json holds %u bytes; chip-family records are not kept yet",
             (UInt32)i_strText.size());
}

bool LoadQlntConf(const std::string& i_strPath)
{
    LOG_INFO("chip-family settings %s not read yet", i_strPath.c_str());
    return false;
}

bool CVid::Init(const std::string& i_strPath)
{
    LOG_INFO("video identification list %s not read yet", i_strPath.c_str());
    return false;
}
