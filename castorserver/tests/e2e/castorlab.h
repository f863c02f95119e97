// Helpers of castorserver's end-to-end tests: the server started in the lab with the delivered
// configuration, its log file, clients, and the castorserver processes of this lab.
#ifndef CASTORLAB_H
#define CASTORLAB_H

#include "kxtest.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace castorlab
{
using kxtest::Ms;

const char* const kPidFile = "/var/run/castorserver.pid";
const char* const kLogFile = "/tmp/castorserver.log"; // from the delivered cstserverlog.conf
const uint16_t kApiPort = 37000;

inline std::string LinkTarget(const std::string& i_strPath)
{
    char szBuf[4096];
    ssize_t n = readlink(i_strPath.c_str(), szBuf, sizeof(szBuf) - 1);
    return n > 0 ? std::string(szBuf, size_t(n)) : std::string();
}

inline std::string UsageText(const std::string& i_strProgram)
{
    return i_strProgram + " [options]\n" + "    -h --help           show this help\n" +
           "    -D --daemonize      Daemonize after startup\n" + "    -w --webrootdir     web root dir\n";
}

inline std::unique_ptr<kxtest::Process> StartServer(const std::vector<std::string>& i_vecArgs = {})
{
    std::vector<std::string> vecArgv{CASTORSERVER_BIN};
    vecArgv.insert(vecArgv.end(), i_vecArgs.begin(), i_vecArgs.end());
    std::unique_ptr<kxtest::Process> pProc = kxtest::Start(vecArgv);
    if (!pProc)
    {
        return nullptr;
    }
    kxtest::Tcp objProbe;
    if (!objProbe.ConnectRetry("127.0.0.1", kApiPort, Ms(10000)))
    {
        ADD_FAILURE() << "castorserver does not listen; output:\n" << pProc->Output();
        return nullptr;
    }
    return pProc;
}

inline std::string ReadLog()
{
    return kxtest::ReadFile(kLogFile);
}

// The configuration pair in the lab's web root.
inline std::string JsonPath()
{
    return kxtest::WebRoot() + "SystemConfig.json";
}
inline std::string XmlPath()
{
    return kxtest::WebRoot() + "SystemConfig.qzo";
}

inline std::vector<int> LabServerPids()
{
    char szReal[4096];
    std::string strServer = realpath(CASTORSERVER_BIN, szReal) ? szReal : CASTORSERVER_BIN;
    std::string strMyNs = LinkTarget("/proc/self/ns/mnt");
    std::vector<int> vecPids;
    DIR* pDir = opendir("/proc");
    if (pDir == nullptr)
    {
        return vecPids;
    }
    while (dirent* pEntry = readdir(pDir))
    {
        int nPid = atoi(pEntry->d_name);
        if (nPid <= 0)
        {
            continue;
        }
        std::string strProc = "/proc/" + std::to_string(nPid);
        std::string strStat = kxtest::ReadFile(strProc + "/stat");
        size_t nPos = strStat.rfind(')');
        if (nPos == std::string::npos || strStat.compare(nPos, 3, ") Z") == 0)
        {
            continue; // gone or a zombie
        }
        if (LinkTarget(strProc + "/exe") == strServer && LinkTarget(strProc + "/ns/mnt") == strMyNs)
        {
            vecPids.push_back(nPid);
        }
    }
    closedir(pDir);
    return vecPids;
}

inline bool ConnectRegistered(kxtest::ApiClient& io_client)
{
    if (!io_client.Connect(Ms(5000)))
    {
        return false;
    }
    kxtest::ApiFrame stFrame;
    return !io_client.Call("castorlab ping", Ms(5000), &stFrame).empty();
}

inline void Drain(kxtest::ApiClient& io_client, Ms i_Quiet = Ms(300))
{
    kxtest::ApiFrame stFrame;
    while (io_client.Next(&stFrame, i_Quiet))
    {
    }
}

// Connects a registered client within the time, on a new client after each failed try: a loaded machine
// may take a while to register one.
inline bool ConnectRetrying(std::unique_ptr<kxtest::ApiClient>& io_pClient, Ms i_Timeout)
{
    return kxtest::WaitFor(
        [&]
        {
            if (ConnectRegistered(*io_pClient))
            {
                return true;
            }
            io_pClient.reset(new kxtest::ApiClient());
            return false;
        },
        i_Timeout);
}

// Waits until a socket of the lab is bound to the report port 127.0.0.1:7070: castorserver binds it a
// moment after the API port, and a report sent before is lost.
inline bool WaitReportPortBound(Ms i_Timeout = Ms(5000))
{
    return kxtest::WaitFor(
        []
        {
            std::string strTable = kxtest::ReadFile("/proc/net/udp");
            return strTable.find(" 0100007F:1B9E ") != std::string::npos ||
                   strTable.find(" 00000000:1B9E ") != std::string::npos;
        },
        i_Timeout);
}

// Sends the device-list report until the answer to i_strQuery names i_strName: the report channel binds
// a moment after the API port.
inline bool ReportUntilListed(const std::string& i_strReport, kxtest::ApiClient& io_client,
                              const std::string& i_strQuery, const std::string& i_strName, Ms i_Timeout)
{
    kxtest::Udp objReporter("127.0.0.1", 0);
    return kxtest::WaitFor(
        [&]
        {
            objReporter.SendTo("127.0.0.1", 7070, i_strReport);
            return io_client.Call(i_strQuery, Ms(5000)).find(i_strName) != std::string::npos;
        },
        i_Timeout);
}

// Sets the log category of the delivered cstserverlog.conf ("WARN", ...); false when it names none.
inline bool SetLogCategory(const std::string& i_strLevel)
{
    std::string strConf = kxtest::ReadFile("/usr/local/etc/cstserverlog.conf");
    size_t nInfo = strConf.find("CATEGORY=INFO");
    if (nInfo == std::string::npos)
    {
        return false;
    }
    kxtest::WriteFile("/usr/local/etc/cstserverlog.conf",
                      strConf.replace(nInfo, 13, "CATEGORY=" + i_strLevel));
    return true;
}

// A blocking API connection whose writes may wait that many seconds for the server to read; -1 on failure.
inline int ConnectBlocking(int i_nSendTimeoutS)
{
    int nFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in stAddr{};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(kApiPort);
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval stTimeout{i_nSendTimeoutS, 0};
    setsockopt(nFd, SOL_SOCKET, SO_SNDTIMEO, &stTimeout, sizeof(stTimeout));
    if (connect(nFd, reinterpret_cast<sockaddr*>(&stAddr), sizeof(stAddr)) != 0)
    {
        close(nFd);
        return -1;
    }
    return nFd;
}

inline bool SendAll(int i_nFd, const std::string& i_strBytes)
{
    size_t nDone = 0;
    while (nDone < i_strBytes.size())
    {
        ssize_t n = send(i_nFd, i_strBytes.data() + nDone, i_strBytes.size() - nDone, MSG_NOSIGNAL);
        if (n <= 0)
        {
            return false;
        }
        nDone += size_t(n);
    }
    return true;
}

// Reads the answers to requests numbered from i_nFirst to i_nLast (their 0x2002 item) until all have
// come, the peer closes or the time is up, expecting them in order; returns the number expected next.
inline int ReadNumberedAnswers(int i_nFd, int i_nFirst, int i_nLast, Ms i_Timeout)
{
    std::string strBuffer;
    int nNext = i_nFirst;
    auto tmEnd = std::chrono::steady_clock::now() + i_Timeout;
    char achBuf[65536];
    timeval stTimeout{1, 0};
    setsockopt(i_nFd, SOL_SOCKET, SO_RCVTIMEO, &stTimeout, sizeof(stTimeout));
    while (nNext <= i_nLast && std::chrono::steady_clock::now() < tmEnd)
    {
        ssize_t n = recv(i_nFd, achBuf, sizeof(achBuf), 0);
        if (n == 0)
        {
            break;
        }
        if (n > 0)
        {
            strBuffer.append(achBuf, size_t(n));
        }
        kxtest::ApiFrame stFrame;
        while (kxtest::DecodeFrame(&strBuffer, &stFrame))
        {
            int nParam = atoi(stFrame.Item(0x2002).c_str());
            if (nParam >= i_nFirst)
            {
                EXPECT_EQ(nNext, nParam);
                nNext = nParam + 1;
            }
        }
    }
    return nNext;
}

class CastorLabTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(kxtest::InLab());
        kxtest::InstallDefaultConfig();
        unlink(kLogFile); // each test reads the log of its own server only
        unlink(kPidFile);
    }
};
} // namespace castorlab

#endif
