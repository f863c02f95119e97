// The lab of kxcmdserver's end-to-end tests: the server, simulated legacy devices on the device side
// (each recording the scripts it runs), and the command channel on 127.0.0.1:7441.
#ifndef KXCMDLAB_H
#define KXCMDLAB_H

#include "kxtest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace kxcmdlab
{
using namespace kxtest;

inline std::vector<std::string> Lines(const std::string& i_strText)
{
    std::vector<std::string> vec;
    std::istringstream in(i_strText);
    std::string strLine;
    while (std::getline(in, strLine))
    {
        vec.push_back(strLine);
    }
    return vec;
}

// The text of a reply after its tag ("*bc", "0bc" or a count and "bc"); "" for any other datagram.
inline std::string ReplyBody(const std::string& i_strReply)
{
    if (i_strReply.compare(0, 3, "*bc") == 0)
    {
        return i_strReply.substr(3);
    }
    size_t nDigits = i_strReply.find_first_not_of("0123456789");
    if (nDigits != std::string::npos && nDigits > 0 && i_strReply.compare(nDigits, 2, "bc") == 0)
    {
        return i_strReply.substr(nDigits + 2);
    }
    return "";
}

// The acknowledgement of the n-th command datagram: "seq", the number of digits, the number.
inline std::string Seq(unsigned i_uNumber)
{
    std::string strNumber = std::to_string(i_uNumber);
    return "seq" + std::to_string(strNumber.size()) + strNumber;
}

// What a client puts together from the replies of one request.
inline std::string JoinBodies(const std::vector<std::string>& i_vecReplies)
{
    std::string strText;
    for (const std::string& strReply : i_vecReplies)
    {
        strText += ReplyBody(strReply);
    }
    return strText;
}

// Waits until castorserver's device list names every one of the devices (a loaded machine may take a while
// to log in to them and report them).
inline bool WaitListed(ApiClient& io_api, const std::vector<std::string>& i_vecNames, Ms i_Timeout)
{
    return kxtest::WaitFor(
        [&]
        {
            const std::string strList = io_api.Call("config get devicelist", Ms(2000));
            return std::all_of(i_vecNames.begin(), i_vecNames.end(),
                               [&](const std::string& i_strName)
                               { return strList.find(i_strName) != std::string::npos; });
        },
        i_Timeout);
}

class KxcmdLab : public testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(InLab()); }

    std::unique_ptr<Process> StartServer(const std::map<std::string, std::string>& i_env = {})
    {
        auto pServer = Start({KXCMDSERVER_PATH}, i_env);
        EXPECT_TRUE(pServer->WaitOutput("Strat kxcmdserver version: <v8.6.2.1>", Ms(5000)))
            << pServer->Output();
        return pServer;
    }

    // A simulated device at SubnetPrefix() + i_strHost, recording its scripts.
    std::unique_ptr<Process> StartDevice(const std::string& i_strHost, const std::string& i_strName,
                                         const std::string& i_strStyle,
                                         std::vector<std::string> i_vecExtra = {})
    {
        std::string strAddr = SubnetPrefix() + i_strHost;
        if (std::find(m_vecAddrs.begin(), m_vecAddrs.end(), strAddr) == m_vecAddrs.end())
        {
            DeviceSide::AddAddress(strAddr);
            m_vecAddrs.push_back(strAddr);
        }
        std::vector<std::string> argv = {LEGACYDEVICE_PATH, "--addr",   strAddr,
                                         "--name",          i_strName,  "--style",
                                         i_strStyle,        "--record", RecordPath(i_strName)};
        argv.insert(argv.end(), i_vecExtra.begin(), i_vecExtra.end());
        auto pDevice = DeviceSide::Start(argv);
        EXPECT_TRUE(pDevice->WaitOutput("ready on", Ms(3000))) << pDevice->Output();
        return pDevice;
    }

    // Waits until the server has logged into each device's shell.
    static void WaitLoggedIn(Process& io_server, const std::vector<std::string>& i_vecNames)
    {
        for (const std::string& strName : i_vecNames)
        {
            ASSERT_TRUE(io_server.WaitOutput("<" + strName + "> login OK", Ms(6000))) << io_server.Output();
        }
    }

    static std::string RecordPath(const std::string& i_strName) { return "/var/run/" + i_strName + ".rec"; }

    // Collects the datagrams on a client socket up to the final one (or the time-out).
    static std::vector<std::string> Replies(Udp& io_client, Ms i_Timeout)
    {
        std::vector<std::string> vecReplies;
        std::string strData;
        auto deadline = std::chrono::steady_clock::now() + i_Timeout;
        while (std::chrono::steady_clock::now() < deadline)
        {
            auto left = std::chrono::duration_cast<Ms>(deadline - std::chrono::steady_clock::now());
            if (!io_client.Recv(&strData, std::max(left, Ms(1))))
            {
                break;
            }
            vecReplies.push_back(strData);
            if (strData.compare(0, 3, "0bc") == 0)
            {
                break;
            }
        }
        return vecReplies;
    }

    // Sends one command from a client socket and collects its replies.
    static std::vector<std::string> Exchange(Udp& io_client, const std::string& i_strCommand, Ms i_Timeout)
    {
        EXPECT_TRUE(io_client.SendTo("127.0.0.1", 7441, i_strCommand));
        return Replies(io_client, i_Timeout);
    }

    std::vector<std::string> Exchange(const std::string& i_strCommand, Ms i_Timeout = Ms(3000))
    {
        return Exchange(m_channel, i_strCommand, i_Timeout);
    }

    std::set<std::string> DeviceNames() { return DeviceNames(m_channel, Ms(3000)); }

    // The names of the device list asked for from a client socket.
    static std::set<std::string> DeviceNames(Udp& io_client, Ms i_Timeout)
    {
        std::vector<std::string> vec = Exchange(io_client, "config get devicelist", i_Timeout);
        std::set<std::string> setNames;
        if (vec.empty() || vec.back().compare(0, 17, "0bcdevicelist is ") != 0)
        {
            return setNames;
        }
        std::istringstream in(vec.back().substr(17));
        std::string strItem;
        while (in >> strItem)
        {
            setNames.insert(strItem.substr(0, strItem.find('@')));
        }
        return setNames;
    }

    Udp m_channel{"127.0.0.1", 0};
    std::vector<std::string> m_vecAddrs;
};

// The legacy road: the delivered configuration with castorserver in the legacy work mode ("0").
class LegacyRoadLab : public KxcmdLab
{
  protected:
    void SetUp() override
    {
        KxcmdLab::SetUp();
        InstallDefaultConfig();
        // The delivered log configuration sends kxcmdserver's lines to its log file; these tests wait for
        // them in its output, where they go without one.
        unlink("/usr/local/etc/kxcmdserver.conf");
        std::string strProps = ReadFile(WebRoot() + "server.properties");
        size_t pos = strProps.find("work_mode=1");
        ASSERT_NE(pos, std::string::npos);
        strProps.replace(pos, 11, "work_mode=0");
        WriteFile(WebRoot() + "server.properties", strProps);
    }
};
} // namespace kxcmdlab

#endif
