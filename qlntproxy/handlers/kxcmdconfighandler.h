// The "config" command on chip-family devices: addresses, reboot, factory reset, settings, input and
// audio sources, names, sink power and CEC, the preview frame-rate budget, device information.
#ifndef KXCMDCONFIGHANDLER_H
#define KXCMDCONFIGHANDLER_H

#include "kx2qlntcmdhandler.h"

#include <string>

class CQlntDevice;

class CKXCmdConfigHandler : public CKX2QlntCmdHandler
{
  public:
    using CKX2QlntCmdHandler::CKX2QlntCmdHandler;
    ~CKXCmdConfigHandler() override = default;
    void process(std::string& o_strRsp) override;

  private:
    enum E_SourceKind
    {
        kVideoSource,
        kAudioSource,
        kAudio2Source,
    };

    void SetDevice(std::string& o_strRsp);
    void SetDeviceIp(std::string& o_strRsp);
    void RebootDevices(std::string& o_strRsp);
    void RestoreFactory(std::string& o_strRsp);
    void SetDeviceInfo(std::string& o_strRsp);
    void SetSources(E_SourceKind i_eKind, std::string& o_strRsp);
    void SetAlias(std::string& o_strRsp);
    void SetSinkPower(std::string& o_strRsp);
    void SetCecNotify(std::string& o_strRsp);
    void SetCecPower(std::string& o_strRsp);
    void SetPreviewFps(std::string& o_strRsp);
};

#endif
