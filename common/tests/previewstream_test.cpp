// Preview streams: lowest free port first, the list file's lines, reloading it, and the picture paths
// and addresses.
#include "filewritetimer.h"
#include "kxtest.h"
#include "previewstream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Each test gets a fresh temporary folder holding the list file. The file write timer is started
// before anything else in the test runs.
class PreviewStreamTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CFileWriteTimer::Start();
        char szDir[] = "/tmp/previewstream_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(szDir));
        m_strDir = szDir;
        m_strPath = m_strDir + "/qlnt_preview.conf";
    }
    void TearDown() override
    {
        // Only the list file is removed before rmdir, so rmdir fails if a test leaves any other
        // file in the folder.
        unlink(m_strPath.c_str());
        rmdir(m_strDir.c_str());
    }
    void WriteList(const std::string& i_strText) { kxtest::WriteFile(m_strPath, i_strText); }
    std::string ReadList()
    {
        // FlushAll runs first so that any write the timer still holds reaches the file before it
        // is read.
        CFileWriteTimer::FlushAll();
        return kxtest::ReadFile(m_strPath);
    }

    std::string m_strDir;
    std::string m_strPath;
};

// Builds one expected list line: the lower-case id, the picture path with the id in upper case,
// this host's eth1 address and the port, joined by colons and ended by a newline.
std::string Line(const std::string& i_strId, const std::string& i_strUpper, unsigned i_uPort)
{
    return i_strId + ":/preview/" + i_strUpper + "/pic.raw:" + CPreviewStreamMgr::GetEth1Address() + ":" +
           std::to_string(i_uPort) + "\n";
}
} // namespace

TEST_F(PreviewStreamTest, LoadedLineTakesThePresentAddressAndItsPort)
{
    WriteList("0a1b2c3d4e5f:/preview/0A1B2C3D4E5F/pic.raw:10.0.0.5:30002\n");
    CPreviewStreamMgr objMgr;
    std::vector<std::string> vecCalled;
    // The callback runs once per loaded stream and receives its record, so exactly one name is
    // collected here.
    EXPECT_TRUE(objMgr.Load(m_strPath, [&](const T_PreviewStream* i_pStream)
                            { vecCalled.push_back(i_pStream->strName); }));
    EXPECT_EQ(std::vector<std::string>{"0a1b2c3d4e5f"}, vecCalled);
    const T_PreviewStream* pLoaded = objMgr.Find("0a1b2c3d4e5f");
    ASSERT_NE(nullptr, pLoaded);
    EXPECT_EQ("/preview/0A1B2C3D4E5F/pic.raw", pLoaded->strPicturePath);
    EXPECT_EQ(CPreviewStreamMgr::GetEth1Address(), pLoaded->strLocalAddr);
    EXPECT_EQ(30002, pLoaded->GetPort());

    // Lowest free port first: 30000, 30001, then 30003 past the loaded one.
    EXPECT_EQ(30000, objMgr.Add("00000000000a")->GetPort());
    EXPECT_EQ(30001, objMgr.Add("00000000000b")->GetPort());
    // Port 30002 is held by the loaded device, so the third new device skips from 30001 to 30003.
    EXPECT_EQ(30003, objMgr.Add("00000000000c")->GetPort());
    // Adding a name that is already known returns the same record, with no new port and no second
    // line.
    EXPECT_EQ(pLoaded, objMgr.Add("0a1b2c3d4e5f")) << "a known device keeps its record";
    // Lines are written in name order, not port or insertion order. The device loaded first sorts
    // after the three zero-led names, so its line comes last.
    EXPECT_EQ(Line("00000000000a", "00000000000A", 30000) + Line("00000000000b", "00000000000B", 30001) +
                  Line("00000000000c", "00000000000C", 30003) + Line("0a1b2c3d4e5f", "0A1B2C3D4E5F", 30002),
              ReadList());
}

TEST_F(PreviewStreamTest, ReloadKeepsTheAssignments)
{
    {
        CPreviewStreamMgr objFirst;
        // Load reports false when there is no file yet, and the Adds below still create the list.
        EXPECT_FALSE(objFirst.Load(m_strPath, nullptr)) << "no list file yet";
        EXPECT_EQ(30000, objFirst.Add("aaaaaaaaaaaa")->GetPort());
        EXPECT_EQ(30001, objFirst.Add("bbbbbbbbbbbb")->GetPort());
        EXPECT_EQ(30002, objFirst.Add("cccccccccccc")->GetPort());
    }
    // The first manager is destroyed at the end of the block above; the flush makes its writes
    // visible here.
    std::string strList = ReadList();
    ASSERT_EQ(Line("aaaaaaaaaaaa", "AAAAAAAAAAAA", 30000) + Line("bbbbbbbbbbbb", "BBBBBBBBBBBB", 30001) +
                  Line("cccccccccccc", "CCCCCCCCCCCC", 30002),
              strList);
    // A restart: the same ports again, and a new device after them.
    CPreviewStreamMgr objSecond;
    EXPECT_TRUE(objSecond.Load(m_strPath, nullptr));
    // After reloading, a known device gets back the port it had before.
    EXPECT_EQ(30001, objSecond.Add("bbbbbbbbbbbb")->GetPort());
    // 30000 to 30002 are taken by the three reloaded devices, so the new one gets 30003.
    EXPECT_EQ(30003, objSecond.Add("dddddddddddd")->GetPort());
    EXPECT_EQ(strList + Line("dddddddddddd", "DDDDDDDDDDDD", 30003), ReadList());
}

// Per line: blank skipped; a kept (CRLF accepted); a repeated; b has three fields; c has five; d
// has doubled colons; e has port 0; f has a port that is not a number.
TEST_F(PreviewStreamTest, MalformedDuplicateAndPortZeroLinesAreDropped)
{
    WriteList("\r\n"
              "aaaaaaaaaaaa:/preview/AAAAAAAAAAAA/pic.raw:1.2.3.4:30005\r\n"
              "aaaaaaaaaaaa:/preview/AAAAAAAAAAAA/pic.raw:1.2.3.4:30006\n"
              "bbbbbbbbbbbb:/preview/BBBBBBBBBBBB/pic.raw:30007\n"
              "cccccccccccc:/preview/CCCCCCCCCCCC/pic.raw:1.2.3.4:30008:x\n"
              "dddddddddddd::/preview/DDDDDDDDDDDD/pic.raw::1.2.3.4:30009\n"
              "eeeeeeeeeeee:/preview/EEEEEEEEEEEE/pic.raw:1.2.3.4:0\n"
              "ffffffffffff:/preview/FFFFFFFFFFFF/pic.raw:1.2.3.4:none\n");
    CPreviewStreamMgr objMgr;
    // Load still returns true even though most of the lines are dropped.
    EXPECT_TRUE(objMgr.Load(m_strPath, nullptr));
    ASSERT_NE(nullptr, objMgr.Find("aaaaaaaaaaaa"));
    EXPECT_EQ(30005, objMgr.Find("aaaaaaaaaaaa")->GetPort()) << "the first line of a name wins";
    EXPECT_EQ(nullptr, objMgr.Find("bbbbbbbbbbbb"));
    EXPECT_EQ(nullptr, objMgr.Find("cccccccccccc"));
    // For d, the empty fields between the doubled colons are skipped, which leaves four fields.
    ASSERT_NE(nullptr, objMgr.Find("dddddddddddd")) << "empty fields do not count";
    EXPECT_EQ(30009, objMgr.Find("dddddddddddd")->GetPort());
    EXPECT_EQ(nullptr, objMgr.Find("eeeeeeeeeeee"));
    EXPECT_EQ(nullptr, objMgr.Find("ffffffffffff"));
}

TEST_F(PreviewStreamTest, AllPortsTakenFailsInsteadOfPortZero)
{
    CPreviewStreamMgr objMgr;
    // The result is ignored; there is no file, and Add works regardless.
    objMgr.Load(m_strPath, nullptr);
    // The loop gives 1001 devices ports 30000 through 31000. %012x makes twelve-digit hex names
    // like the others.
    for (unsigned u = 0; u < 1001; ++u)
    {
        char szId[16];
        snprintf(szId, sizeof(szId), "%012x", u);
        T_PreviewStream* pStream = objMgr.Add(szId);
        ASSERT_NE(nullptr, pStream);
        ASSERT_EQ(30000 + u, pStream->GetPort());
    }
    // Device number 1002 gets nullptr rather than a record with port 0, and no entry is left
    // behind.
    EXPECT_EQ(nullptr, objMgr.Add("ffffffffffff"));
    EXPECT_EQ(nullptr, objMgr.Find("ffffffffffff"));
    std::string strList = ReadList();
    // Neither a port-0 line nor a missing top port: the last line ends in 31000.
    EXPECT_EQ(std::string::npos, strList.find(":0\n"));
    EXPECT_NE(std::string::npos, strList.find(":31000\n"));
}

// A path appears only when exactly twelve characters follow the optional "TQ79-" or "TQ79S-"
// prefix. Shorter ("ABC"), longer (thirteen) or empty input gives an empty path.
TEST(PreviewStreamPaths, PicturePathAndUrl)
{
    struct T_Case
    {
        const char* pszName;
        const char* pszPath;
    } aCases[] = {
        {"TQ79-0a1b2c3d4e5f", "/preview/0A1B2C3D4E5F/pic.raw"},
        {"TQ79S-AbCdEf012345", "/preview/ABCDEF012345/pic.raw"},
        {"TQ79-ABC", ""},
        {"TQ79-0a1b2c3d4e5f0", ""},
        {"0a1b2c3d4e5f", "/preview/0A1B2C3D4E5F/pic.raw"},
        {"", ""},
    };
    for (const T_Case& stCase : aCases)
    {
        EXPECT_EQ(stCase.pszPath, CPreviewStreamMgr::GetPreviewPicturePath(stCase.pszName)) << stCase.pszName;
    }
    std::string strEth1 = CPreviewStreamMgr::GetEth1Address();
    EXPECT_FALSE(strEth1.empty());
    // The URL is http, the eth1 address, port 8088 and the picture path. With an empty path it
    // stops after the port.
    EXPECT_EQ("http://" + strEth1 + ":8088/preview/0A1B2C3D4E5F/pic.raw",
              CPreviewStreamMgr::GetPreviewUrl("TQ79-0a1b2c3d4e5f"));
    EXPECT_EQ("http://" + strEth1 + ":8088", CPreviewStreamMgr::GetPreviewUrl("TQ79-ABC"));
}

TEST(PreviewStreamPaths, ProcessManagerIsOne)
{
    // GetInstance hands out one shared object: two calls return the same address.
    EXPECT_EQ(&CPreviewStreamMgr::GetInstance(), &CPreviewStreamMgr::GetInstance());
}
