// Simulated chip-family device for the lab and the tests: a profile (text file) describes the device;
// the device answers the UDP device protocol on port 6969 from its own state, sends hellos, and keeps
// a flash image, MDIO registers and a bitmap memory of its own.
#ifndef CHIPDEVICE_CHIPDEVICE_H
#define CHIPDEVICE_CHIPDEVICE_H

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace chipdevice
{
using Bytes = std::vector<uint8_t>;

// What a device is, as its profile file says.
struct Profile
{
    uint8_t u8Role = 0x01; // identity byte 6
    uint8_t u8Type = 0;    // identity byte 7
    uint8_t u8Build = 0;   // identity byte 8
    uint8_t au8Firmware[3] = {3, 5, 2};
    uint8_t u8Rc = 0;
    Bytes identityExtra;       // identity bytes 9-15
    std::set<int> setHardware; // about hardware bits
    uint32_t u32Features = 0;
    uint8_t u8SecurityChip = 1;
    uint32_t u32UartBaud = 115200; // baud rate of UART 0 in the settings
    uint8_t u8BoardId = 0;
    uint8_t u8FpgaId = 0;
    uint32_t u32VendorId = 0;
    uint32_t u32ProductId = 0;
    std::string strFpgaBranch;
    std::string strCpuBranch;
    std::string strComment;
    uint8_t au8Details0[5] = {0, 0, 0, 0, 0};
    int nAboutLength = 258;
    int nSettingsVersion = 8;
    std::string strName;
    bool bStreams = true; // the header video elements are streams (else subscriptions)
    int nStreamState = 3; // state of video stream 0
    uint8_t u8StreamFlags = 0x10;
    uint8_t u8SettingsFlags = 0;
    uint8_t u8DisplayMode = 0;
    uint16_t u16Status = 0; // version 9 status word
    bool bV7Extension = false;
    std::vector<Bytes> vecBlocks; // whole blocks (4-byte header and elements)
    Bytes edid0;
    Bytes edid1;
    uint32_t u32TemperatureWord = 0x00A5A000;
    uint32_t au32Gpio[4] = {0, 0, 0, 0};

    // Reads "key = value" lines; false with a message.
    bool LoadText(const std::string& i_strText, std::string* o_pstrError);
    bool Load(const std::string& i_strPath, std::string* o_pstrError);
};

// One datagram in or out.
struct Datagram
{
    std::string strPeer; // a.b.c.d
    uint16_t u16PeerPort = 6969;
    uint16_t u16LocalPort = 6969;
    std::string strLocal; // local address to send from ("" = the device's own)
    Bytes data;
};

// Little-endian helpers for packets.
uint32_t Le32(const uint8_t* p);
void PutLe32(uint8_t* p, uint32_t v);
void PutLe16(uint8_t* p, uint16_t v);
Bytes Header(int i_nType);
std::string Hex(const Bytes& i_bytes);
bool FromHex(const std::string& i_strHex, Bytes* o_pBytes);

class ChipDevice
{
  public:
    ChipDevice(const Profile& i_profile, const uint8_t* i_pu8Id, const std::string& i_strAddr,
               int i_nSettingsVersion = 0);

    Bytes HelloPacket() const;
    Bytes AboutPacket() const;
    Bytes SettingsPacket(int i_nType) const;
    const Bytes& Settings() const { return m_settings; }
    // The settings payload the profile gives (restored by a factory reset).
    Bytes ProfileSettings() const;

    // Handles one received datagram; returns the answers.
    std::vector<Datagram> Handle(const Datagram& i_in);

    // Control operations (also the control lines).
    void SetIgnore(int i_nType, bool i_bIgnore)
    {
        i_bIgnore ? (void)m_setIgnore.insert(i_nType) : (void)m_setIgnore.erase(i_nType);
    }
    void SetIdentity(const uint8_t* i_pu8Id);
    void SetRole(uint8_t i_u8Role) { m_profile.u8Role = i_u8Role; }
    bool SetStreamState(int i_nIndex, int i_nState);
    bool SetStreamAddress(int i_nIndex, const std::string& i_strAddr);
    void SetCecAck(uint8_t i_u8Ack) { m_u8CecAck = i_u8Ack; }
    // The result word of memory test answers (0: failed).
    void SetTestResult(uint32_t i_u32Result) { m_u32TestResult = i_u32Result; }
    void SetAnswerFrom(const std::string& i_strAddr) { m_strAnswerFrom = i_strAddr; }
    Bytes ReadFlash(uint32_t i_u32Addr, uint32_t i_u32Len) const;
    Bytes ReadBitmap(uint32_t i_u32Addr, uint32_t i_u32Len) const;
    // Line of the control protocol; returns the reply text and any datagrams to send.
    std::string Control(const std::string& i_strLine, std::vector<Datagram>* o_pOut);

    const std::string& Addr() const { return m_strAddr; }
    std::string& Server() { return m_strServer; }
    int DelayMs() const { return m_nDelayMs; }
    int64_t SilentUntilMs() const { return m_nSilentUntilMs; }
    void SetSilentUntil(int64_t i_nMs) { m_nSilentUntilMs = i_nMs; }
    int64_t ResetAtMs() const { return m_nResetAtMs; }
    void ClearReset() { m_nResetAtMs = -1; }
    void SetNowMs(int64_t i_nMs) { m_nNowMs = i_nMs; }

  private:
    Bytes RegisterAnswer(int i_nType, uint32_t i_u32Start, uint32_t i_u32End);
    Bytes Ack(const Bytes& i_request, int i_nOp) const;
    void RegisterWrite(int i_nType, uint32_t i_u32Start, const uint8_t* i_pData, size_t i_nLen);
    void MaskedWrite(int i_nType, uint32_t i_u32Start, uint32_t i_u32Value, uint32_t i_u32Mask);
    void Erase(uint32_t i_u32Start, uint32_t i_u32Size);
    uint8_t FlashByte(uint32_t i_u32Addr) const;
    void SetFlashByte(uint32_t i_u32Addr, uint8_t i_u8Value);
    Datagram Reply(const Datagram& i_in, Bytes i_data) const;
    uint8_t* VideoElement(int i_nIndex);

    Profile m_profile;
    uint8_t m_au8Id[6];
    std::string m_strAddr;
    std::string m_strServer;
    int m_nVersion;
    Bytes m_settings;                          // payload
    std::map<uint32_t, Bytes> m_mapFlashPages; // 4 KiB pages; absent pages read 0xFF
    std::map<uint32_t, uint8_t> m_mapRegisters;
    std::map<uint32_t, uint32_t> m_mapMdio;
    Bytes m_bitmap;
    std::set<int> m_setIgnore;
    uint8_t m_u8CecAck = 1;
    uint32_t m_u32TestResult = 0;
    std::string m_strAnswerFrom;
    int m_nDelayMs = 0;
    int64_t m_nSilentUntilMs = 0;
    int64_t m_nResetAtMs = -1;
    int64_t m_nNowMs = 0;
};
} // namespace chipdevice

#endif
