// The simulated chip device against the device protocol's packet layouts: each ask and its answer
// bytes, settings writes and factory reset, register, flash and bitmap memory, and the control lines.
#include "chipdevice.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace chipdevice;

namespace
{
// The six identity bytes the tests look for in hello bytes 10-15, settings bytes 12-17 and other
// answers.
const uint8_t kId[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
// Each name must exist as a .txt file in the profiles directory; every one is built with settings
// versions 7, 8 and 9.
const char* const kProfiles[] = {"nt-tx", "nt-rx", "tol-tx", "tol-rx", "trx", "audio-bridge", "bootloader"};

// EXPECT rather than ASSERT, so a load failure is reported with its message and the test still
// gets a default Profile back.
Profile Load(const std::string& i_strName)
{
    Profile p;
    std::string strError;
    EXPECT_TRUE(p.Load(std::string(CHIPDEVICE_PROFILES_DIR) + "/" + i_strName + ".txt", &strError))
        << strError;
    return p;
}

Datagram In(const Bytes& i_data, uint16_t i_u16Local = 6969)
{
    Datagram d;
    d.strPeer = "10.77.0.1";
    d.u16PeerPort = 6969;
    d.u16LocalPort = i_u16Local;
    d.data = i_data;
    return d;
}

// A register ask: the packet header, then op, start and inclusive end as little-endian words at
// bytes 10, 14 and 18, then any data from byte 22.
Bytes Register(int i_nType, uint32_t i_u32Op, uint32_t i_u32Start, uint32_t i_u32End,
               const Bytes& i_data = {})
{
    Bytes p = Header(i_nType);
    p.resize(22, 0);
    PutLe32(&p[10], i_u32Op);
    PutLe32(&p[14], i_u32Start);
    PutLe32(&p[18], i_u32End);
    p.insert(p.end(), i_data.begin(), i_data.end());
    return p;
}

// The packet type is the little-endian word at bytes 8-9.
int Type(const Bytes& i_p)
{
    return i_p[8] | (i_p[9] << 8);
}
} // namespace

// Byte 10 of a settings packet is the version, and the payload after the 10-byte header must be at
// least 44 bytes for version 9, 296 for 8 and 272 for 7.
TEST(ChipDevice, EveryProfileLoadsAndBuildsItsPackets)
{
    for (const char* name : kProfiles)
    {
        Profile p = Load(name);
        for (int version : {7, 8, 9})
        {
            ChipDevice d(p, kId, "10.77.0.41", version);
            Bytes hello = d.HelloPacket();
            ASSERT_EQ(26u, hello.size()) << name;
            EXPECT_EQ(0, memcmp(&hello[10], kId, 6));
            Bytes settings = d.SettingsPacket(20);
            EXPECT_EQ(version, settings[10]) << name;
            EXPECT_EQ(0, memcmp(&settings[12], kId, 6)) << name;
            size_t header = version == 9 ? 44 : version == 8 ? 296 : 272;
            EXPECT_GE(settings.size() - 10, header) << name << " " << version;
        }
    }
    // With the constructor's default version, the bootloader profile's about packet is 110 bytes
    // long.
    ChipDevice boot(Load("bootloader"), kId, "10.77.0.41");
    EXPECT_EQ(110u, boot.AboutPacket().size());
}

TEST(ChipDevice, AnswersAsks)
{
    ChipDevice d(Load("nt-tx"), kId, "10.77.0.41");
    // nAsk is the type sent, nAnswer the type expected back and nLength the whole answer's byte
    // count.
    struct Case
    {
        int nAsk;
        int nAnswer;
        size_t nLength;
    } cases[] = {{7, 1, 26}, {15, 17, 268}, {18, 20, 306 + 4 + 20 + 4 + 24 + 4 + 16}, {34, 35, 14}};
    for (const Case& c : cases)
    {
        std::vector<Datagram> out = d.Handle(In(Header(c.nAsk)));
        ASSERT_EQ(1u, out.size()) << c.nAsk;
        EXPECT_EQ(c.nAnswer, Type(out[0].data));
        EXPECT_EQ(c.nLength, out[0].data.size()) << c.nAsk;
        EXPECT_EQ("10.77.0.1", out[0].strPeer);
        EXPECT_EQ(6969, out[0].u16PeerPort);
    }
    std::vector<Datagram> echo = d.Handle(In(Header(34)));
    EXPECT_EQ((Bytes{7, 0, 0, 0, 0, 0, 0, 0, 35, 0, 10, 77, 0, 1}), echo[0].data);
    // Another protocol version, a short datagram and a datagram on an RS-232 port get nothing.
    Bytes wrong = Header(7);
    wrong[0] = 8;
    EXPECT_TRUE(d.Handle(In(wrong)).empty());
    EXPECT_TRUE(d.Handle(In(Bytes{7, 0, 0})).empty());
    EXPECT_TRUE(d.Handle(In(Header(7), 10002)).empty());
}

TEST(ChipDevice, RegisterReadsOfEdidTemperatureAndGpio)
{
    Profile p = Load("nt-rx");
    ChipDevice d(p, kId, "10.77.0.42");
    // The end is inclusive, so 0x80008A00 to 0x80008AFF is 256 bytes; the answer has a 38-byte
    // head (op 3, the range, the id at 22) and this range holds the profile's edid0.
    std::vector<Datagram> out = d.Handle(In(Register(5, 1, 0x80008A00u, 0x80008AFFu)));
    ASSERT_EQ(1u, out.size());
    const Bytes& a = out[0].data;
    ASSERT_EQ(38u + 256u, a.size());
    EXPECT_EQ(3u, Le32(&a[10]));
    EXPECT_EQ(0x80008A00u, Le32(&a[14]));
    EXPECT_EQ(0x80008AFFu, Le32(&a[18]));
    EXPECT_EQ(0, memcmp(&a[22], kId, 6));
    EXPECT_EQ(Bytes(p.edid0.begin(), p.edid0.end()), Bytes(a.begin() + 38, a.end()));
    // The four bytes at 0x80008114 read back as the profile's temperature word.
    out = d.Handle(In(Register(5, 1, 0x80008114u, 0x80008117u)));
    EXPECT_EQ(p.u32TemperatureWord, Le32(&out[0].data[38]));
    // Ask 32 with op 1 is answered with op 3 and four GPIO words after the 38-byte head: 38 + 16 =
    // 54 bytes.
    Bytes gpio = Header(32);
    gpio.resize(38, 0);
    PutLe32(&gpio[10], 1);
    out = d.Handle(In(gpio));
    ASSERT_EQ(54u, out[0].data.size());
    EXPECT_EQ(3u, Le32(&out[0].data[10]));
    EXPECT_EQ(p.au32Gpio[0], Le32(&out[0].data[38]));
    EXPECT_EQ(p.au32Gpio[3], Le32(&out[0].data[50]));
}

TEST(ChipDevice, WriteSettingsIsConfirmedWithThePayloadAndFactoryResetRestoresTheProfile)
{
    ChipDevice d(Load("nt-rx"), kId, "10.77.0.42");
    Bytes original = d.Settings();
    // Type 19 writes settings; the answer is type 21 echoing the stored payload, which starts at
    // packet byte 10.
    Bytes write = d.SettingsPacket(19);
    write[10 + 32] = 'X';
    std::vector<Datagram> out = d.Handle(In(write));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(21, Type(out[0].data));
    EXPECT_EQ(Bytes(write.begin() + 10, write.end()), Bytes(out[0].data.begin() + 10, out[0].data.end()));
    EXPECT_EQ(Bytes(write.begin() + 10, write.end()), d.Settings());
    // A nonzero payload byte 1 makes the device restore ProfileSettings and ignore the 'X' change
    // sent with it.
    write[11] = 1; // factory reset
    out = d.Handle(In(write));
    EXPECT_EQ(original, d.Settings());
    EXPECT_EQ(original, Bytes(out[0].data.begin() + 10, out[0].data.end()));
}

TEST(ChipDevice, FlashWriteEraseReadRoundTrip)
{
    ChipDevice d(Load("tol-tx"), kId, "10.77.0.43");
    Bytes data(256);
    for (size_t i = 0; i < data.size(); i++)
    {
        data[i] = (uint8_t)i;
    }
    // Op 2 writes 256 bytes at 0x10100 to 0x101FF; the ack carries op 8 and echoes the start.
    std::vector<Datagram> out = d.Handle(In(Register(8, 2, 0x10100, 0x101FF, data)));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(8u, Le32(&out[0].data[10]));
    EXPECT_EQ(0x10100u, Le32(&out[0].data[14]));
    out = d.Handle(In(Register(8, 1, 0x10100, 0x101FF)));
    EXPECT_EQ(data, Bytes(out[0].data.begin() + 38, out[0].data.end()));
    // Op 9 at 0x10000, op 6 at 0x20000 and op 7 are each followed by reads of 0xFF, the value of
    // unwritten flash.
    out = d.Handle(In(Register(8, 9, 0x10000, 0x10000)));
    EXPECT_EQ(8u, Le32(&out[0].data[10]));
    EXPECT_EQ(Bytes(256, 0xFF), d.ReadFlash(0x10100, 256));
    d.Handle(In(Register(8, 2, 0x20000, 0x20003, {1, 2, 3, 4})));
    d.Handle(In(Register(8, 6, 0x20000, 0x20000)));
    EXPECT_EQ(Bytes(4, 0xFF), d.ReadFlash(0x20000, 4));
    d.Handle(In(Register(8, 2, 0x30000, 0x30003, {1, 2, 3, 4})));
    d.Handle(In(Register(8, 7, 0, 0)));
    EXPECT_EQ(Bytes(4, 0xFF), d.ReadFlash(0x30000, 4));
}

TEST(ChipDevice, RegistersMdioBitmapArrayTestAndCec)
{
    ChipDevice d(Load("tol-rx"), kId, "10.77.0.44");
    // 0x12345678 is written, then op 10 with value 0xFF00 and mask 0xFF00 replaces only byte 1:
    // 0x12345678 becomes 0x1234FF78.
    d.Handle(In(Register(6, 2, 0x100, 0x103, {0x78, 0x56, 0x34, 0x12})));
    Bytes masked(8, 0);
    PutLe32(&masked[0], 0x0000FF00);
    PutLe32(&masked[4], 0x0000FF00);
    d.Handle(In(Register(6, 10, 0x100, 0x103, masked)));
    std::vector<Datagram> out = d.Handle(In(Register(6, 1, 0x100, 0x103)));
    EXPECT_EQ(0x1234FF78u, Le32(&out[0].data[38]));
    // Type 25 addresses the MDIO registers; 0x1234 written at 0x10010 reads back unchanged.
    d.Handle(In(Register(25, 2, 0x10010, 0, {0x34, 0x12, 0, 0})));
    out = d.Handle(In(Register(25, 1, 0x10010, 0)));
    EXPECT_EQ(0x1234u, Le32(&out[0].data[38]));
    // The write straddles 12 KiB: only the two bytes below it are kept and a four-byte read from
    // there returns those two.
    d.Handle(In(Register(42, 2, 12 * 1024 - 2, 12 * 1024 + 1, {9, 8, 7, 6})));
    EXPECT_EQ((Bytes{9, 8}), d.ReadBitmap(12 * 1024 - 2, 4));

    // Ask 29 with word 2 at byte 10 is answered with a 26-byte packet whose word at byte 10 is 8.
    Bytes array = Header(29);
    array.resize(26, 0);
    PutLe32(&array[10], 2);
    out = d.Handle(In(array));
    EXPECT_EQ(8u, Le32(&out[0].data[10]));
    EXPECT_EQ(26u, out[0].data.size());

    // Ask 27 is answered with 34 bytes: the id at byte 10 and the word 1 at byte 26, with no test
    // result set.
    Bytes test = Header(27);
    test.resize(18, 0);
    out = d.Handle(In(test));
    ASSERT_EQ(34u, out[0].data.size());
    EXPECT_EQ(0, memcmp(&out[0].data[10], kId, 6));
    EXPECT_EQ(1u, Le32(&out[0].data[26]));

    // Ask 37 with one byte gets answer 38 holding the CEC ack byte: 1 by default, 0 after "cecack
    // 0".
    Bytes cec = Header(37);
    cec.push_back(0x40);
    out = d.Handle(In(cec));
    EXPECT_EQ((Bytes{7, 0, 0, 0, 0, 0, 0, 0, 38, 0, 1}), out[0].data);
    std::vector<Datagram> sent;
    EXPECT_EQ("ok", d.Control("cecack 0", &sent));
    out = d.Handle(In(cec));
    EXPECT_EQ(0, out[0].data[10]);
}

TEST(ChipDevice, ControlLines)
{
    ChipDevice d(Load("nt-tx"), kId, "10.77.0.41");
    d.Server() = "10.77.0.1";
    std::vector<Datagram> out;
    // RS-232 port index 2 maps to UDP port 10003 on both ends; the hex text becomes the data of a
    // type 11 packet sent to the server.
    EXPECT_EQ("ok", d.Control("send rs232 2 68656c6c6f", &out));
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(10003, out[0].u16LocalPort);
    EXPECT_EQ(10003, out[0].u16PeerPort);
    EXPECT_EQ("10.77.0.1", out[0].strPeer);
    EXPECT_EQ((Bytes{7, 0, 0, 0, 0, 0, 0, 0, 11, 0, 'h', 'e', 'l', 'l', 'o'}), out[0].data);
    // Control appends to out, so the raw bytes 08 00, sent exactly as given, are the second entry.
    EXPECT_EQ("ok", d.Control("send raw 0800", &out));
    EXPECT_EQ((Bytes{8, 0}), out[1].data);
    EXPECT_EQ("ok", d.Control("ignore 15", &out));
    EXPECT_TRUE(d.Handle(In(Header(15))).empty());
    // The state of stream 0 lands at settings payload byte 66 (52 + 14).
    EXPECT_EQ("ok", d.Control("stream 0 state 6", &out));
    EXPECT_EQ(6, d.Settings()[52 + 14]);
    // The identity occupies hello bytes 10-15, so its last byte 0x55 is at 15.
    EXPECT_EQ("ok", d.Control("identity 001122334455", &out));
    EXPECT_EQ(0x55, d.HelloPacket()[15]);
    EXPECT_EQ("ok", d.Control("from 10.77.0.50", &out));
    EXPECT_EQ("10.77.0.50", d.Handle(In(Header(7)))[0].strLocal);
    // Unwritten flash dumps as ff bytes.
    EXPECT_EQ("ffffffff", d.Control("dump flash 0 4", &out));
    EXPECT_EQ(Hex(d.Settings()), d.Control("dump settings", &out));
    EXPECT_EQ("ok", d.Control("send settings 21", &out));
    EXPECT_EQ(d.SettingsPacket(21), out.back().data);
    // Type 21 may be sent by the control line, type 19 is refused with "error send".
    EXPECT_EQ("error send", d.Control("send settings 19", &out));
    EXPECT_EQ("error unknown", d.Control("fly", &out));
    // SetNowMs is never called, so the clock stays at 0 and lies inside the 5000 ms silence; asks
    // then get no answer.
    EXPECT_EQ("ok", d.Control("silence 5000", &out));
    EXPECT_TRUE(d.Handle(In(Header(7))).empty());
}

TEST(ChipDevice, BadProfilesAreRefused)
{
    const char* const bad[] = {"colour = red\n", "role\n", "firmware = 3.5\n", "block = 01\n",
                               "hardware = 200\n"};
    for (const char* text : bad)
    {
        Profile p;
        std::string strError;
        EXPECT_FALSE(p.LoadText(text, &strError)) << text;
        EXPECT_NE(std::string::npos, strError.find("line 1")) << strError;
    }
}
