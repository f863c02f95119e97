// The "matrix" command on chip-family devices: routes transmitters to receivers per signal, and the
// RS-232 and infrared pass-through routes.
#ifndef KXCMDMATRIXHANDLER_H
#define KXCMDMATRIXHANDLER_H

#include "kx2qlntcmdhandler.h"

#include <string>

class CKXCmdMatrixHandler : public CKX2QlntCmdHandler
{
  public:
    enum E_Signal
    {
        kSignalAll,
        kSignalVideo,
        kSignalAudio,
        kSignalAudio2,
        kSignalUsb,
    };
    enum E_PassThrough
    {
        kPassRs232,
        kPassInfrared,
    };

    using CKX2QlntCmdHandler::CKX2QlntCmdHandler;
    ~CKXCmdMatrixHandler() override = default;
    void process(std::string& o_strRsp) override;

  private:
    void SetMatrix(E_Signal i_eSignal, std::string& o_strRsp);
    void SetMatrixGroup(const std::string& i_strGroup, E_Signal i_eSignal);
    void SetPassThrough(E_PassThrough i_eKind, std::string& o_strRsp);
    void SetPassThroughGroup(const std::string& i_strRoute, E_PassThrough i_eKind);
    // The groups or routes: the text after the first "set", cut at ",", empty ones dropped.
    std::vector<std::string> GroupsAfterSet() const;
};

#endif
