// Helpers of castorserver's end-to-end tests: the server started in the lab with the delivered
// configuration, its log file, clients, and the castorserver processes of this lab.
#ifndef CASTORLAB_H
#define CASTORLAB_H

#include "kxtest.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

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
