// Handler of the "config" commands: "config set ..." changes server settings, device records and
// device configuration; "config get ..." reads settings and device information.
#ifndef CONFIGCMDHANDLER_H
#define CONFIGCMDHANDLER_H

#include "cmdhandler.h"

class CConfigCmdHandler : public CCmdHandler
{
  public:
    using CCmdHandler::CCmdHandler;
    ~CConfigCmdHandler() override = default;

    // "config set device info ...": the quoted parts become base64 words.
    void Preprocess() override;
    // Replies carry result code 2 unless a row says otherwise.
    void process(T_RspMsg& io_stRspMsg) override;
    // Reboot, factory reset, record deletion and shutdown, after the reply went out.
    void postprocess() override;

  private:
    void ProcessSet(T_RspMsg& io_stRspMsg);
    void ProcessGet(T_RspMsg& io_stRspMsg);

    // Set rows (configcmdhandler_set.cpp).
    void SetIpAddr(T_RspMsg& io_stRspMsg, bool i_bSecond);
    void SetDeviceRow(T_RspMsg& io_stRspMsg);
    void RemoveDevices(T_RspMsg& io_stRspMsg);
    void RestoreDevices(T_RspMsg& io_stRspMsg);
    void SetDeviceIp(T_RspMsg& io_stRspMsg);
    void SetDeviceAlias(T_RspMsg& io_stRspMsg);
    void SetUserList(T_RspMsg& io_stRspMsg);
    void SetEngineering(T_RspMsg& io_stRspMsg);
    void Forward(T_RspMsg& io_stRspMsg, SInt32 i_s32From, bool i_bGroups);
    void List(T_RspMsg& io_stRspMsg, const std::string& i_strHeader, SInt32 i_s32From);

    // Get rows (configcmdhandler.cpp).
    void GetDeviceList(T_RspMsg& io_stRspMsg);
    void GetIpSetting(T_RspMsg& io_stRspMsg, bool i_bSecond);
    void GetDevicesInfo(T_RspMsg& io_stRspMsg, bool i_bStatus);

    bool WordIs(size_t i_nIndex, const char* i_pszWord) const;
    bool WordIsOneOf(size_t i_nIndex, const char* i_pszFirst, const char* i_pszSecond) const;
};

#endif
