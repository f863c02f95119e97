// Handler of the "config" commands: "config set ..." changes server settings, device records and
// device configuration; "config get ..." reads settings and device information.
#ifndef CONFIGCMDHANDLER_H
#define CONFIGCMDHANDLER_H

#include "cmdhandler.h"

class CDevice;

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
    bool RunsMachineSequence() const override;
    // The text a set row passes on to the devices (the device rows and the preview setting).
    std::string PlannedLegacyText() override;
    // The preview setting goes to the chip-family path, the device rows are routed.
    int PlannedMode() override;

  private:
    void ProcessSet(T_RspMsg& io_stRspMsg);
    void ProcessGet(T_RspMsg& io_stRspMsg);

    // Set rows (configcmdhandler_set.cpp).
    enum E_DeviceRow
    {
        kDeviceNone,
        kDeviceRemove,
        kDeviceReboot,
        kDeviceIp,
        kDeviceRestore,
        kDeviceAlias,
        kDeviceHdcp,
        kDeviceInfo,
        kDeviceCecNotify,
        kDeviceCec,
        kDeviceSinkPower,
        kDeviceAudioInput,
        kDeviceSource,
        kDeviceVolume,
        kDeviceStatusNotify,
        kDeviceEngineering,
    };
    // "set device ..." of at least five words, and "set system preview fps <value>".
    bool IsDeviceRow() const;
    bool IsPreviewRow() const;
    // The device row the words select (its further conditions not checked).
    E_DeviceRow DeviceRow() const;
    // The text the device row hands to ExeCommand; empty when it sends nothing (or its further
    // conditions do not hold).
    std::string DeviceRowText(E_DeviceRow i_eRow) const;
    // The alias row's device and alias; false, with the refusal when o_pstrRefusal is given, when the
    // row changes nothing.
    bool AliasChange(CDevice*& o_pDevice, std::string& o_strAlias, std::string* o_pstrRefusal) const;
    void SetIpAddr(T_RspMsg& io_stRspMsg, bool i_bSecond);
    void SetDeviceRow(T_RspMsg& io_stRspMsg);
    void RemoveDevices(T_RspMsg& io_stRspMsg);
    void RestoreDevices(T_RspMsg& io_stRspMsg);
    void SetDeviceIp(T_RspMsg& io_stRspMsg);
    void SetDeviceAlias(T_RspMsg& io_stRspMsg);
    void SetUserList(T_RspMsg& io_stRspMsg);
    void SetEngineering(T_RspMsg& io_stRspMsg);
    // Passes the row's text on; the reply is the command, the message its words from i_s32From on as
    // display names.
    void Forward(T_RspMsg& io_stRspMsg, E_DeviceRow i_eRow, SInt32 i_s32From);
    void List(T_RspMsg& io_stRspMsg, const std::string& i_strHeader, SInt32 i_s32From);

    // Get rows (configcmdhandler.cpp).
    void GetDeviceList(T_RspMsg& io_stRspMsg);
    void GetIpSetting(T_RspMsg& io_stRspMsg, bool i_bSecond);
    void GetDevicesInfo(T_RspMsg& io_stRspMsg, bool i_bStatus);

    bool WordIs(size_t i_nIndex, const char* i_pszWord) const;
    bool WordIsOneOf(size_t i_nIndex, const char* i_pszFirst, const char* i_pszSecond) const;
};

#endif
