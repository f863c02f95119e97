// Control task of one USB extender (pool 203): refreshes the extender's address and mode from the
// discovery table, asks it for its pair and USB information, and sends the address, pairing and reset
// requests of the chip-family code to it by unicast (port 6137).
#ifndef ICRONUSBDEVICE_H
#define ICRONUSBDEVICE_H

#include "KXIHTask.h"
#include "KXIHUDPSocket.h"
#include "OSHeaders.h"
#include "OSMutex.h"

#include <string>

class CIcronMsg;

// Final: the constructor signals the task, which may run before a subclass's constructor ends.
class CIcronUSBDevice final : public KXIHTask<203>
{
  public:
    enum : UInt32
    {
        kUpdateEvent = 0x100,
        kRecvBufLen = 1500,
    };

    // Starts the task for the extender's MAC text; the task opens its socket and then refreshes on its
    // own thread. The owner ends it only with the kill event and never touches it after that.
    explicit CIcronUSBDevice(const std::string& i_strMac);

    // The control requests: each returns false, changing nothing, when the request could not be sent
    // (extender address still unknown, socket not open, send failed, bad address text).
    bool SetDHCPIP();
    bool SetStaticIP(const std::string& i_strIp, const std::string& i_strMask,
                     const std::string& i_strGateway);
    bool Pair(const std::string& i_strPairMac);
    bool PairRemoveAll();
    bool Reset();

    // Asks the task to refresh from the discovery table (event 0x100).
    void UpdateInfo() { Signal(kUpdateEvent); }

    // Host-order addresses; 0 until known.
    UInt32 GetIP();
    int GetMode();
    UInt32 GetMask();
    UInt32 GetGateway();
    std::string GetPairMac();
    const std::string& GetMac() const { return m_strMac; }

    SInt64 Run() override;

  private:
    // Deleted by its pool thread after the kill event.
    ~CIcronUSBDevice() override = default;

    void OpenSocket();
    OS_Error RecvMsg();
    void RefreshInfo();
    void OnMsg(UInt32 i_u32SrcAddr, const UInt8* i_pBuf, UInt32 i_u32Len);
    // Encodes the message and sends it to the extender under the device lock; deletes the message.
    bool SendToUSB(CIcronMsg* i_pMsg);

    // Shared by every extender task: refreshes, sends and the stored values. Lock order: the
    // chip-family registry mutex, then this lock, then the discovery table lock.
    static OSMutex& DeviceLock();

    const std::string m_strMac;
    UInt32 m_u32Ip;
    int m_s32AddrMode;
    UInt32 m_u32Mask;
    UInt32 m_u32Gateway;
    std::string m_strPairMac;
    KXIHUDPSocket<203> m_objSocket;
    bool m_bSocketOpen;
    UInt8 m_au8RecvBuf[kRecvBufLen];
};

#endif
