// The chip-family start-up reads its settings file and device file from the web root it is given, and
// a later setting is written back there.
#include "fakequillon.h"
#include "filewritetimer.h"
#include "kxlog.h"
#include "kxtest.h"
#include "qlntcmd.h"
#include "qlntconf.h"
#include "qlntproxy.h"
#include "qlntregistry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using kxtest::FakeQuillon;
using kxtest::Ms;

namespace
{
// Reads the whole file in binary mode, so the comparison below sees the bytes exactly as they were
// written, trailing newline included.
std::string ReadFile(const std::string& i_strPath)
{
    std::ifstream objIn(i_strPath, std::ios::binary);
    std::stringstream ss;
    ss << objIn.rdbuf();
    return ss.str();
}
} // namespace

TEST(QlntStartup, SettingsAndDevicesComeFromTheWebRoot)
{
    kxlog::ConfigureConsole(log4cpp::Priority::FATAL);
    // mkdtemp rewrites the six X characters in place, so the template must be a writable array and
    // not a pointer to a string literal.
    char szDir[] = "/tmp/qlntrootXXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    // The trailing slash is needed because the file names below are joined to the root by plain
    // concatenation.
    std::string strRoot = std::string(szDir) + "/";
    std::ofstream(strRoot + "qlntconf.json") << "{\"preview_fps\":7}";
    // The device file holds one TQ79 entry and a null array element; the entry must be findable by
    // type plus the upper-cased id.
    std::ofstream(strRoot + "QlntDevice.json")
        << "{\"qlntdevices\":[{\"device_id\":\"0a1b2c3d4e5f\",\"device_type\":\"TQ79\"},null]}";

    FakeQuillon::Options options;
    // Port 0 leaves the choice of port to the fake server, and the chosen port is read back with
    // Port().
    options.u16Port = 0;
    std::unique_ptr<FakeQuillon> pFake(new FakeQuillon(options));
    ASSERT_TRUE(pFake->Start());
    QlntProxyUseTestTicks();
    CFileWriteTimer::Start();
    CQlntCmd::Init("127.0.0.1", pFake->Port(), strRoot);

    EXPECT_EQ(GetQlntConf().preview_fps, 7);
    {
        CQlntRegistryLock objLock;
        CQlntDevice* pDevice = FindQlntDeviceByName("TQ79-0A1B2C3D4E5F");
        ASSERT_NE(pDevice, nullptr);
        EXPECT_FALSE(pDevice->IsListed());
    }
    // The proxy is made once: a second start-up says so.
    EXPECT_TRUE(QlntProxyExists());
    // A second start-up on the same root returns 0 because the proxy already exists.
    EXPECT_EQ(0, InitQlntProxy("127.0.0.1", pFake->Port(), strRoot));

    EXPECT_EQ(QlntConfSet("preview_fps", "12"), 1);
    // Forces the pending timed write out at once, so the file can be read back straight after the
    // setting changes.
    CFileWriteTimer::FlushAll();
    EXPECT_EQ(ReadFile(strRoot + "qlntconf.json"), "{\"preview_fps\":12}\n");

    QlntClientExit();
    // Gives the client time to stop before its web root is removed.
    std::this_thread::sleep_for(Ms(100));
    std::string strCmd = "rm -rf '" + strRoot + "'";
    EXPECT_EQ(system(strCmd.c_str()), 0);
}
