// The log line writers: the layout's bytes equal log4cpp's PatternLayout for the same pattern and events
// (within a second, across second boundaries, a clock that steps back), patterns it does not make are
// left to log4cpp, and the rolling file rolls over as log4cpp's does, byte for byte, also under threads.
#include "kxlog.h"
#include "kxlogwriter.h"
#include "kxtest.h"

#include <gtest/gtest.h>

#include <log4cpp/Category.hh>
#include <log4cpp/LoggingEvent.hh>
#include <log4cpp/PatternLayout.hh>
#include <log4cpp/PropertyConfigurator.hh>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
struct T_Event
{
    log4cpp::Priority::Value ePriority;
    unsigned int uSeconds;
    unsigned int uMicros;
    std::string strMessage;
};

// Lines within one second, across boundaries, with a stamp that steps back, at every priority.
std::vector<T_Event> Events()
{
    const unsigned int uBase = 1767225599; // one second before a new year in UTC
    return {
        {log4cpp::Priority::INFO, uBase, 0, "first"},
        {log4cpp::Priority::WARN, uBase, 1000, "same second %d %s"},
        {log4cpp::Priority::ERROR, uBase, 999999, ""},
        {log4cpp::Priority::DEBUG, uBase + 1, 0, "next second"},
        {log4cpp::Priority::NOTICE, uBase + 1, 5000, std::string(300, 'x')},
        {log4cpp::Priority::INFO, uBase + 1, 123456, "same second again --[file.cpp:12]"},
        {log4cpp::Priority::CRIT, uBase + 3600, 42, "an hour later"},
        {log4cpp::Priority::INFO, uBase - 1, 999000, "a clock stepped back"},
        {log4cpp::Priority::FATAL, uBase - 1, 999001, "line\nwith a line end"},
    };
}

std::string FormatWith(log4cpp::Layout& io_objLayout, const T_Event& i_stEvent)
{
    log4cpp::LoggingEvent stEvent("CATEGORY", i_stEvent.strMessage, "", i_stEvent.ePriority);
    stEvent.timeStamp = log4cpp::TimeStamp(i_stEvent.uSeconds, i_stEvent.uMicros);
    return io_objLayout.format(stEvent);
}

class LineLayoutTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(LineLayoutTest, SameBytesAsPatternLayout)
{
    std::unique_ptr<kxlog::CLineLayout> pOwn = kxlog::CLineLayout::Create(GetParam());
    ASSERT_TRUE(pOwn) << GetParam();
    log4cpp::PatternLayout objTheirs;
    objTheirs.setConversionPattern(GetParam());
    // Twice over, so that the second pass meets stamps already made for other seconds.
    for (int nPass = 0; nPass < 2; ++nPass)
    {
        for (const T_Event& stEvent : Events())
        {
            EXPECT_EQ(FormatWith(objTheirs, stEvent), FormatWith(*pOwn, stEvent))
                << GetParam() << " at " << stEvent.uSeconds << "." << stEvent.uMicros;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Patterns, LineLayoutTest,
                         ::testing::Values("%d{%Y-%m-%d %H:%M:%S.%l} [%p] %m%n", // the delivered one
                                           "%d [%p] %m%n", "%d{ISO8601} %m%n", "%d{ABSOLUTE} %p: %m%n",
                                           "%d{DATE} %m", "%d{%H:%M:%S} 100%% %m%n",
                                           "%d{%l ms %Y} %d{%S}|%m%n", "%m%n", "plain text only", ""));

TEST(LineLayout, PatternsItDoesNotMakeAreLeftToLog4cpp)
{
    const char* const apszPatterns[] = {"%-5p %m%n", "%c %m%n", "%d{%Ex} %m", "%m{x}%n", "%r %m",
                                        "%t %m",     "%d{%",    "%5m",        "%"};
    for (const char* pszPattern : apszPatterns)
    {
        EXPECT_FALSE(kxlog::CLineLayout::Create(pszPattern)) << pszPattern;
    }
}

// ---- Rolling file ----------------------------------------------------------------------------------

std::string ReadFile(const std::string& i_strPath)
{
    std::ifstream objFile(i_strPath, std::ios::binary);
    std::ostringstream objText;
    objText << objFile.rdbuf();
    return objText.str();
}

// A folder of its own under /tmp, removed with its files.
class TempDir
{
  public:
    TempDir()
    {
        char szPath[] = "/tmp/kxlogwriter.XXXXXX";
        m_strPath = mkdtemp(szPath) != nullptr ? szPath : "";
    }
    ~TempDir()
    {
        for (const char* pszSuffix : {"", ".1", ".2", ".3"})
        {
            unlink((m_strPath + "/test.log" + pszSuffix).c_str());
        }
        unlink((m_strPath + "/log.conf").c_str());
        rmdir(m_strPath.c_str());
    }
    const std::string& Path() const { return m_strPath; }
    std::string LogFile() const { return m_strPath + "/test.log"; }

    // The configuration of a rolling file in this folder, by default of 1000 bytes with two backups.
    std::string WriteConf(const std::string& i_strPattern, int i_nMaxSize = 1000, int i_nBackups = 2) const
    {
        std::string strConf = m_strPath + "/log.conf";
        std::ofstream objConf(strConf);
        objConf << "log4cpp.rootCategory=ERROR\n"
                   "log4cpp.category.CATEGORY=INFO, testlog\n"
                   "log4cpp.additivity.CATEGORY=false\n"
                   "log4cpp.appender.testlog=RollingFileAppender\n"
                   "log4cpp.appender.testlog.fileName="
                << LogFile() << "\n"
                << "log4cpp.appender.testlog.maxFileSize=" << i_nMaxSize << "\n"
                << "log4cpp.appender.testlog.maxBackupIndex=" << i_nBackups << "\n"
                << "log4cpp.appender.testlog.append=true\n"
                   "log4cpp.appender.testlog.layout=PatternLayout\n"
                   "log4cpp.appender.testlog.layout.ConversionPattern="
                << i_strPattern << "\n";
        return strConf;
    }

    // The current file and its backups, oldest first.
    std::vector<std::string> Files() const
    {
        return {ReadFile(LogFile() + ".2"), ReadFile(LogFile() + ".1"), ReadFile(LogFile())};
    }

  private:
    std::string m_strPath;
};

// Lines of growing and shrinking length, some longer than the file limit.
void WriteLines(int i_nFirst, int i_nCount)
{
    for (int i = i_nFirst; i < i_nFirst + i_nCount; ++i)
    {
        std::string strFill(size_t((i * 37) % 180 + (i % 29 == 0 ? 1200 : 0)), char('a' + i % 26));
        LOG_INFO("line %d %s", i, strFill.c_str());
    }
}

TEST(RollingFile, RollsOverAsLog4cppDoesByteForByte)
{
    const char* const pszPattern = "[%p] %m%n"; // no time stamp: both runs must give the same bytes
    TempDir objTheirs;
    TempDir objOwn;
    ASSERT_FALSE(objTheirs.Path().empty());
    ASSERT_FALSE(objOwn.Path().empty());
    // A file left from before, near its limit.
    for (const TempDir* pDir : {&objTheirs, &objOwn})
    {
        std::ofstream(pDir->LogFile()) << std::string(900, '-') << "\n";
    }

    log4cpp::PropertyConfigurator::configure(objTheirs.WriteConf(pszPattern));
    WriteLines(0, 300);
    // log4cpp's configurator hands its appender to no one: it goes before ours takes its name.
    log4cpp::Category& objCategory = log4cpp::Category::getInstance("CATEGORY");
    log4cpp::Appender* pTheirs = objCategory.getAppender("testlog");
    ASSERT_NE(pTheirs, nullptr);
    bool bOwned = objCategory.ownsAppender(pTheirs);
    objCategory.removeAppender(pTheirs);
    if (!bOwned)
    {
        delete pTheirs;
    }
    ASSERT_TRUE(kxlog::Configure(objOwn.WriteConf(pszPattern).c_str()));
    ASSERT_TRUE(dynamic_cast<kxlog::CRollingFile*>(objCategory.getAppender("testlog")));
    WriteLines(0, 300);
    kxlog::ConfigureConsole(log4cpp::Priority::INFO); // closes the files

    std::vector<std::string> vecTheirs = objTheirs.Files();
    std::vector<std::string> vecOwn = objOwn.Files();
    for (size_t i = 0; i < vecTheirs.size(); ++i)
    {
        EXPECT_EQ(vecTheirs[i], vecOwn[i]) << "file " << i;
    }
    // The backups hold rolled-over files, the newest lines at the end.
    EXPECT_GE(vecOwn[0].size(), 1000u);
    EXPECT_GE(vecOwn[1].size(), 1000u);
    EXPECT_NE(std::string::npos, (vecOwn[1] + vecOwn[2]).find("[INFO] line 299 "));
}

TEST(RollingFile, DeliveredPatternWritesTheLayoutsLines)
{
    const char* const pszPattern = "%d{%Y-%m-%d %H:%M:%S.%l} [%p] %m%n";
    TempDir objDir;
    ASSERT_TRUE(kxlog::Configure(objDir.WriteConf(pszPattern).c_str()));
    LOG_WARN("stamped %d", 1);
    kxlog::ConfigureConsole(log4cpp::Priority::INFO);
    std::string strFile = ReadFile(objDir.LogFile());
    // "YYYY-MM-DD HH:MM:SS.mmm [WARN] stamped 1 --[kxlogwriter_test.cpp:NNN]\n"
    ASSERT_GT(strFile.size(), 24u);
    const std::string strForm = "dddd-dd-dd dd:dd:dd.ddd";
    for (size_t i = 0; i < strForm.size(); ++i)
    {
        EXPECT_TRUE(strForm[i] == 'd' ? isdigit(static_cast<unsigned char>(strFile[i])) != 0
                                      : strForm[i] == strFile[i])
            << strFile.substr(0, 24);
    }
    EXPECT_EQ(" [WARN] stamped 1 --[kxlogwriter_test.cpp:", strFile.substr(23, 42));
    EXPECT_EQ('\n', strFile.back());
}

TEST(RollingFile, ThreadsRollingOverLoseNoLineAndSplitNone)
{
    TempDir objDir;
    // Backups enough for every line: 4 threads x 200 lines of about 60 bytes in files of 20000.
    ASSERT_TRUE(kxlog::Configure(objDir.WriteConf("%m%n", 20000, 3).c_str()));
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < 4; ++t)
    {
        vecThreads.emplace_back(
            [t]
            {
                for (int i = 0; i < 200; ++i)
                {
                    LOG_INFO("thread %d line %03d %s", t, i, std::string(size_t(i % 40), 'z').c_str());
                }
            });
    }
    for (std::thread& objThread : vecThreads)
    {
        objThread.join();
    }
    kxlog::ConfigureConsole(log4cpp::Priority::INFO);
    std::set<std::string> setLines;
    size_t uLines = 0;
    for (const char* pszSuffix : {".3", ".2", ".1", ""})
    {
        std::string strFile = ReadFile(objDir.LogFile() + pszSuffix);
        EXPECT_LE(strFile.size(), 20000u + 200u) << pszSuffix;
        std::istringstream objLines(strFile);
        std::string strLine;
        while (std::getline(objLines, strLine))
        {
            int t = -1;
            int i = -1;
            ASSERT_EQ(2, sscanf(strLine.c_str(), "thread %d line %d ", &t, &i)) << strLine;
            std::string strWant = "thread " + std::to_string(t) + " line " +
                                  std::string(i < 10    ? "00"
                                              : i < 100 ? "0"
                                                        : "") +
                                  std::to_string(i) + " " + std::string(size_t(i % 40), 'z') +
                                  " --[kxlogwriter_test.cpp:";
            EXPECT_EQ(strWant, strLine.substr(0, strWant.size()));
            setLines.insert(strLine.substr(0, 20));
            ++uLines;
        }
    }
    EXPECT_EQ(800u, uLines);
    EXPECT_EQ(800u, setLines.size());
}
TEST(RollingFile, RollOverWithNoDescriptorFreeLosesOnlyTheLinesUntilOneIs)
{
    if (kxtest::Sanitized())
        GTEST_SKIP() << "the sanitizer runtimes may need a descriptor of their own meanwhile";
    TempDir objDir;
    ASSERT_TRUE(kxlog::Configure(objDir.WriteConf("%m%n", 2000, 2).c_str()));
    LOG_INFO("before");
    rlimit stOld{};
    ASSERT_EQ(0, getrlimit(RLIMIT_NOFILE, &stOld));
    // Descriptors open stay usable, but none can be opened (the limit is on their numbers, so not even
    // the one the roll-over closes first): the roll-over cannot open the new file.
    rlimit stNone = stOld;
    stNone.rlim_cur = 1;
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &stNone));
    for (int i = 0; i < 30; ++i)
    {
        LOG_INFO("while out %02d %s", i, std::string(100, 'o').c_str());
    }
    ASSERT_EQ(0, setrlimit(RLIMIT_NOFILE, &stOld));
    LOG_INFO("after");
    kxlog::ConfigureConsole(log4cpp::Priority::INFO); // closes the file
    std::string strFile = ReadFile(objDir.LogFile());
    // The first line of the new file, ending as every line does.
    std::smatch objNote;
    ASSERT_TRUE(
        std::regex_search(strFile, objNote,
                          std::regex("^log file opened again after a roll-over that could not open it: "
                                     "([0-9]+) lines lost --\\[kxlogwriter\\.cpp:[1-9][0-9]*\\]\n")))
        << strFile;
    int nLost = atoi(objNote[1].str().c_str());
    EXPECT_GT(nLost, 0);
    EXPECT_LT(nLost, 30);
    EXPECT_NE(std::string::npos, strFile.find("\nafter --[kxlogwriter_test.cpp:")) << strFile;
    EXPECT_NE(std::string::npos, ReadFile(objDir.LogFile() + ".1").find("before --[")) << "the rolled file";
}
} // namespace
