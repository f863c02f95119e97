// The chip-family "matrix set" road whole: the real castorserver and quillonserver in the lab, two
// simulated chip devices (a TQ79 transmitter and an RQ66 receiver) on the device side, an API client on
// 127.0.0.1:37000; checked by the replies and the "write settings" datagrams the devices got.
#include "kxtest.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace kxtest;

namespace
{
const std::string kDir = "/usr/local/etc/chipmatrix_e2e";
const std::string kT = "0a1b2c3d4e5f";
const std::string kR = "001122334455";
const std::string kTName = "TQ79-0A1B2C3D4E5F";
const std::string kRName = "RQ66-001122334455";
const int kWriteSettings = 19;
// Hex digits of a settings payload: after the 10-byte header; the first header video element (stream 0
// of a transmitter, subscription 0 of a receiver): address, 4 bytes, then the state at offset 14.
size_t Hex(size_t i_uPayloadOffset)
{
    return 2 * (10 + i_uPayloadOffset);
}
const size_t kVideo0 = 52;
const std::string kStreaming = "03";

// The profile that the run command's lab gives the device with this ID (lab.d), so the test runs the
// devices exactly as the lab does.
std::string LabProfile(const std::string& i_strId)
{
    std::istringstream objIn(ReadFile(SourceDir() + "/platform/testkit/lab.d/60-chip-devices.conf"));
    std::string strLine;
    while (std::getline(objIn, strLine))
    {
        std::istringstream objWords(strLine);
        std::string strWord, strId, strProfile;
        while (objWords >> strWord)
        {
            if (strWord == "--id")
            {
                objWords >> strId;
            }
            else if (strWord == "--profile")
            {
                objWords >> strProfile;
            }
        }
        if (strId == i_strId)
        {
            return strProfile;
        }
    }
    return "";
}

std::string Field(const std::string& i_strHex, size_t i_uOffset, size_t i_uBytes)
{
    return i_strHex.size() >= Hex(i_uOffset) + 2 * i_uBytes ? i_strHex.substr(Hex(i_uOffset), 2 * i_uBytes)
                                                            : "";
}

class ChipMatrixLabTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        InstallDefaultConfig();
        WriteFile(kDir + "/quillon.conf", "client_address = 127.0.0.1\ndevice_address = " + ProgramAddr() +
                                              "\nstdout_log_level = none\nstderr_log_level = none\n"
                                              "logfile_log_level = none\n");
        m_pQuillon = Start({ProgramPath("quillonserver")}, {}, kDir);
        ASSERT_TRUE(m_pQuillon != nullptr);
        Tcp objProbe;
        ASSERT_TRUE(objProbe.ConnectRetry("127.0.0.1", 6970, Ms(5000))) << m_pQuillon->Output();
        ASSERT_EQ("nt-tx", LabProfile(kT));
        ASSERT_EQ("nt-rx", LabProfile(kR));
        StartDevice("41", kT, LabProfile(kT), "");
        StartDevice("42", kR, LabProfile(kR), "");
        m_pServer = Start({CASTORSERVER_BIN});
        ASSERT_TRUE(m_pServer != nullptr);
        ASSERT_TRUE(m_objClient.Connect(Ms(10000))) << m_pServer->Output();
    }
    void TearDown() override
    {
        if (m_pServer)
        {
            m_pServer->Stop();
        }
        m_vecDevices.clear();
        if (m_pQuillon)
        {
            m_pQuillon->Stop();
        }
    }

    // A simulated device at the address suffix; the datagrams it gets are recorded in <id>.rec.
    void StartDevice(const std::string& i_strSuffix, const std::string& i_strId,
                     const std::string& i_strProfile, const std::string& i_strExtra)
    {
        const std::string strAddr = SubnetPrefix() + i_strSuffix;
        ASSERT_TRUE(DeviceSide::AddAddress(strAddr));
        const std::string strProfile = kDir + "/" + i_strId + ".txt";
        WriteFile(strProfile,
                  ReadFile(SourceDir() + "/platform/chipdevice/profiles/" + i_strProfile + ".txt") + "\n" +
                      i_strExtra);
        WriteFile(Record(i_strId), "");
        auto pDevice =
            DeviceSide::Start({ProgramPath("chipdevice"), "--addr", strAddr, "--server", ProgramAddr(),
                               "--id", i_strId, "--profile", strProfile, "--record", Record(i_strId)});
        ASSERT_TRUE(pDevice != nullptr);
        m_vecDevices.push_back(std::move(pDevice));
    }
    static std::string Record(const std::string& i_strId) { return kDir + "/" + i_strId + ".rec"; }
    static size_t Mark(const std::string& i_strId) { return ReadFile(Record(i_strId)).size(); }

    // The write settings datagrams (hex) the device got from the mark on.
    static std::vector<std::string> Writes(const std::string& i_strId, size_t i_uMark)
    {
        std::vector<std::string> vecOut;
        std::istringstream objIn(ReadFile(Record(i_strId)).substr(i_uMark));
        std::string strLine;
        while (std::getline(objIn, strLine))
        {
            std::istringstream objWords(strLine);
            std::string strMs, strPort, strFrom, strHex;
            int nType = -1;
            objWords >> strMs >> strPort >> strFrom >> nType >> strHex;
            if (nType == kWriteSettings)
            {
                vecOut.push_back(strHex);
            }
        }
        return vecOut;
    }

    // Waits for a write settings to the device (from the mark on) that the test accepts.
    static bool WaitWrite(const std::string& i_strId, size_t i_uMark,
                          const std::function<bool(const std::string&)>& i_fnTest, Ms i_Timeout,
                          std::string* o_pstrWrite = nullptr)
    {
        return WaitFor(
            [&]
            {
                for (const std::string& strWrite : Writes(i_strId, i_uMark))
                {
                    if (i_fnTest(strWrite))
                    {
                        if (o_pstrWrite != nullptr)
                        {
                            *o_pstrWrite = strWrite;
                        }
                        return true;
                    }
                }
                return false;
            },
            i_Timeout);
    }

    std::unique_ptr<Process> m_pQuillon;
    std::vector<std::unique_ptr<Process>> m_vecDevices;
    std::unique_ptr<Process> m_pServer;
    ApiClient m_objClient;
};
} // namespace

TEST_F(ChipMatrixLabTest, MatrixSetStartsTheStreamAndJoinsTheReceiver)
{
    // Both devices come online. Asked, not awaited as events: the server may announce them before the
    // client's connection is there to hear it.
    std::string strList;
    ASSERT_TRUE(WaitFor(
        [&]
        {
            strList = m_objClient.Call("config get devicelist", Ms(5000));
            return strList.find(kTName) != std::string::npos && strList.find(kRName) != std::string::npos;
        },
        Ms(40000)))
        << strList << m_pServer->Output();

    const size_t uMarkT = Mark(kT);
    const size_t uMarkR = Mark(kR);
    const std::string strSet = "matrix set " + kTName + " " + kRName;
    EXPECT_EQ(strSet + "\r\n\r\n", m_objClient.Call(strSet));

    // The transmitter is told to stream HDMI 0 at a multicast address A...
    std::string strTxWrite;
    ASSERT_TRUE(WaitWrite(
        kT, uMarkT,
        [](const std::string& w)
        { return Field(w, kVideo0 + 14, 1) == kStreaming && Field(w, kVideo0, 4) != "00000000"; },
        Ms(3000), &strTxWrite))
        << ReadFile(Record(kT)).substr(uMarkT);
    const std::string strA = Field(strTxWrite, kVideo0, 4);
    EXPECT_EQ("e0", strA.substr(0, 2)) << strA; // a multicast address
    // ... and the receiver's HDMI subscription 0 holds A, streaming.
    EXPECT_TRUE(WaitWrite(
        kR, uMarkR,
        [&](const std::string& w)
        { return Field(w, kVideo0, 4) == strA && Field(w, kVideo0 + 14, 1) == kStreaming; },
        Ms(3000)))
        << ReadFile(Record(kR)).substr(uMarkR);

    // NULL as the transmitter zeroes the subscription.
    const size_t uMarkLeave = Mark(kR);
    const std::string strNull = "matrix set NULL " + kRName;
    EXPECT_EQ(strNull + "\r\n\r\n", m_objClient.Call(strNull));
    EXPECT_TRUE(WaitWrite(
        kR, uMarkLeave, [](const std::string& w) { return Field(w, kVideo0, 16) == std::string(32, '0'); },
        Ms(3000)))
        << ReadFile(Record(kR)).substr(uMarkLeave);

    // And back: the receiver joins the stream again.
    const size_t uMarkAgain = Mark(kR);
    EXPECT_EQ(strSet + "\r\n\r\n", m_objClient.Call(strSet));
    EXPECT_TRUE(WaitWrite(
        kR, uMarkAgain,
        [&](const std::string& w)
        { return Field(w, kVideo0, 4) == strA && Field(w, kVideo0 + 14, 1) == kStreaming; },
        Ms(3000)))
        << ReadFile(Record(kR)).substr(uMarkAgain) << "\nTX:\n"
        << ReadFile(Record(kT)).substr(uMarkT);
}
