// Chip-family pieces of the benchmarks: quillonserver, simulated chip devices and castorserver in the
// lab, and the record lines of a simulated device.
#include "chiplab.h"

#include "benchlab.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

namespace benchlab
{
using kxtest::Ms;

// Closes the descriptor only when Open succeeded in setting it to a non-negative value.
RecordTail::~RecordTail()
{
    if (m_nFd >= 0)
    {
        close(m_nFd);
    }
}

bool RecordTail::Open(const std::string& i_strPath)
{
    // Opens read-only; the descriptor is not inherited by processes started later. A failed open
    // leaves a negative value, so Mark and NewLines must not be called after a false return.
    m_nFd = open(i_strPath.c_str(), O_RDONLY | O_CLOEXEC);
    return m_nFd >= 0;
}

void RecordTail::Mark()
{
    m_strPending.clear();
    m_uPos = size_t(lseek(m_nFd, 0, SEEK_END));
}

std::vector<std::string> RecordTail::NewLines()
{
    // Reads with pread at the saved offset until end of file, so the descriptor's own position is
    // never moved. The 64 KiB buffer is refilled as often as needed.
    char szBuf[65536];
    ssize_t n;
    while ((n = pread(m_nFd, szBuf, sizeof(szBuf), off_t(m_uPos))) > 0)
    {
        m_strPending.append(szBuf, size_t(n));
        m_uPos += size_t(n);
    }
    std::vector<std::string> vecLines;
    size_t uEnd;
    // Hands out only complete lines, without their newline. A trailing piece with no newline stays
    // in m_strPending and is completed by a later call.
    while ((uEnd = m_strPending.find('\n')) != std::string::npos)
    {
        vecLines.push_back(m_strPending.substr(0, uEnd));
        m_strPending.erase(0, uEnd + 1);
    }
    return vecLines;
}

std::string Subscription0(const std::string& i_strLine)
{
    // Expects whitespace-separated fields: a time, a port, a sender, a numeric type and one hex
    // string. Fields that are missing or malformed leave nType at -1 and yield an empty result.
    std::istringstream objWords(i_strLine);
    std::string strMs, strPort, strFrom, strHex;
    int nType = -1;
    objWords >> strMs >> strPort >> strFrom >> nType >> strHex;
    // Skips 62 bytes, which are 124 hex characters, and takes the next 16 bytes as 32 hex
    // characters. The string must be at least 156 characters long. Lines of any type other than 19
    // also return empty.
    const size_t uAt = 2 * (10 + 52);
    return nType == 19 && strHex.size() >= uAt + 32 ? strHex.substr(uAt, 32) : std::string();
}

std::unique_ptr<kxtest::Process> StartQuillon(const std::string& i_strDir)
{
    // The config is written into i_strDir, and the process is started with that directory.
    kxtest::WriteFile(i_strDir + "/quillon.conf",
                      "client_address = 127.0.0.1\ndevice_address = " + kxtest::ProgramAddr() +
                          "\nstdout_log_level = none\nstderr_log_level = none\n"
                          "logfile_log_level = none\n");
    std::unique_ptr<kxtest::Process> pQuillon =
        kxtest::Start({kxtest::ProgramPath("quillonserver")}, {}, i_strDir);
    kxtest::Tcp objProbe;
    if (!pQuillon || !objProbe.ConnectRetry("127.0.0.1", 6970, Ms(5000)))
    {
        fprintf(stderr, "quillonserver did not start\n");
        return nullptr;
    }
    return pQuillon;
}

bool StartChipDevice(std::vector<std::unique_ptr<kxtest::Process>>& io_vecDevices,
                     const std::string& i_strDir, const std::string& i_strSuffix, const std::string& i_strId,
                     const std::string& i_strProfile, const std::string& i_strExtra,
                     const std::string& i_strRecord)
{
    const std::string strAddr = kxtest::SubnetPrefix() + i_strSuffix;
    if (!kxtest::DeviceSide::AddAddress(strAddr))
    {
        return false;
    }
    const std::string strProfile = i_strDir + "/" + i_strId + ".txt";
    // The profile is copied from the source tree into i_strDir. Any extra text is appended after a
    // newline, so the device reads the combined file.
    std::string strText =
        kxtest::ReadFile(kxtest::SourceDir() + "/platform/chipdevice/profiles/" + i_strProfile + ".txt");
    if (!i_strExtra.empty())
    {
        strText += "\n" + i_strExtra;
    }
    kxtest::WriteFile(strProfile, strText);
    std::vector<std::string> vecArgv{kxtest::ProgramPath("chipdevice"),
                                     "--addr",
                                     strAddr,
                                     "--server",
                                     kxtest::ProgramAddr(),
                                     "--id",
                                     i_strId,
                                     "--profile",
                                     strProfile};
    if (!i_strRecord.empty())
    {
        // The record file is truncated before the device starts, so a RecordTail opened on it
        // begins from an empty file.
        kxtest::WriteFile(i_strRecord, "");
        vecArgv.insert(vecArgv.end(), {"--record", i_strRecord});
    }
    std::unique_ptr<kxtest::Process> pDevice = kxtest::DeviceSide::Start(vecArgv);
    if (!pDevice)
    {
        return false;
    }
    // The device is added to the vector only after it has started.
    io_vecDevices.push_back(std::move(pDevice));
    return true;
}

namespace
{
const std::string kPairTx = "0a1b2c3d4e5f";
const std::string kPairRx = "001122334455";

std::string PairRecord(const std::string& i_strDir, const std::string& i_strId)
{
    return i_strDir + "/" + i_strId + ".rec";
}
} // namespace

const std::string kPairTxName = "TQ79-0A1B2C3D4E5F";
const std::string kPairRxName = "RQ66-001122334455";
const std::string kPairSet = "matrix set " + kPairTxName + " " + kPairRxName;
const std::string kPairSetNull = "matrix set NULL " + kPairRxName;

std::string PairRxRecord(const std::string& i_strDir)
{
    return PairRecord(i_strDir, kPairRx);
}

bool StartSwitchPair(std::vector<std::unique_ptr<kxtest::Process>>& io_vecDevices,
                     const std::string& i_strDir)
{
    // The && skips the receiver when the transmitter fails to start. In that case io_vecDevices
    // may already hold the transmitter.
    return StartChipDevice(io_vecDevices, i_strDir, "41", kPairTx, "nt-tx", "stream_state = 0\n",
                           PairRecord(i_strDir, kPairTx)) &&
           StartChipDevice(io_vecDevices, i_strDir, "42", kPairRx, "nt-rx", "",
                           PairRecord(i_strDir, kPairRx));
}

std::unique_ptr<kxtest::Process> StartCastorListing(const std::string& i_strBin, kxtest::ApiClient& io_client,
                                                    const std::vector<std::string>& i_vecNames)
{
    std::unique_ptr<kxtest::Process> pServer = StartListening({i_strBin}, {}, 37000);
    if (!pServer || !io_client.Connect(Ms(10000)))
    {
        return nullptr;
    }
    // Polls the device list for up to 40 s until every name appears in the reply. An empty name
    // list succeeds on the first poll.
    const bool bListed = kxtest::WaitFor(
        [&]
        {
            const std::string strList = io_client.Call("config get devicelist", Ms(5000));
            for (const std::string& strName : i_vecNames)
            {
                if (strList.find(strName) == std::string::npos)
                {
                    return false;
                }
            }
            return true;
        },
        Ms(40000));
    if (!bListed)
    {
        fprintf(stderr, "devices not listed:\n%s\n", pServer->Output().c_str());
        return nullptr;
    }
    return pServer;
}
} // namespace benchlab
