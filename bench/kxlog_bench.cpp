// Log line cost, in process in a lab of its own: a request's "ReqMsg:[...] RspMsg:[...][n]" line through the
// LOG_INFO macro into the delivered rolling file set-up, with log4cpp's own pattern layout and rolling file
// beside the programs' writers, and beside a bare write() of the same bytes to a file opened for appending,
// all alternating in short chunks in one run. The figure is the median ratio of the programs' writers to the
// bare write; the API round trip of bench_castor_api (about 60-100 us) is what a line is a share of.
#include "benchlab.h"
#include "kxlog.h"
#include "kxlogwriter.h"
#include "kxtest.h"

#include <log4cpp/PropertyConfigurator.hh>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

const int kLinesPerChunk = 2000;
const int kChunks = 30;
// The delivered layout and file limits (cstserverlog.conf), in a folder of the bench's own.
const char* const kPattern = "%d{%Y-%m-%d %H:%M:%S.%l} [%p] %m%n";

std::string WriteConf(const std::string& i_strDir)
{
    std::string strConf = i_strDir + "/log.conf";
    std::ofstream objConf(strConf);
    objConf << "log4cpp.rootCategory=ERROR\n"
               "log4cpp.category.CATEGORY=INFO, castorlog\n"
               "log4cpp.additivity.CATEGORY=false\n"
               "log4cpp.appender.castorlog=RollingFileAppender\n"
               "log4cpp.appender.castorlog.fileName="
            << i_strDir
            << "/castorserver.log\n"
               "log4cpp.appender.castorlog.maxFileSize=4194304\n"
               "log4cpp.appender.castorlog.maxBackupIndex=2\n"
               "log4cpp.appender.castorlog.append=true\n"
               "log4cpp.appender.castorlog.layout=PatternLayout\n"
               "log4cpp.appender.castorlog.layout.ConversionPattern="
            << kPattern << "\n";
    return strConf;
}

// Microseconds per line over one chunk.
double Chunk(const std::function<void(int)>& i_fnLine)
{
    Clock::time_point tStart = Clock::now();
    for (int i = 0; i < kLinesPerChunk; ++i)
    {
        i_fnLine(i);
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - tStart).count() / kLinesPerChunk;
}

void LogLine(int i_nSeq)
{
    LOG_INFO("ReqMsg:[%s] RspMsg:[%s][%d]", "config get version", "API version: v8.6.2.1 (12)\r\n",
             30 + i_nSeq % 2);
}
} // namespace

int main()
{
    // The lab's /tmp is a tmpfs, as the controller's is.
    if (!kxtest::EnterLab())
    {
        return 1;
    }
    char szDir[] = "/tmp/kxlogbench.XXXXXX";
    if (mkdtemp(szDir) == nullptr)
    {
        perror("mkdtemp");
        return 1;
    }
    std::string strDir = szDir;
    std::string strConf = WriteConf(strDir);
    std::string strBareFile = strDir + "/bare.log";
    int nBareFd = open(strBareFile.c_str(), O_CREAT | O_APPEND | O_WRONLY, 0644);
    // The bare line: the bytes the layout makes, with a time stamp made beforehand.
    std::string strBareLine =
        "2026-12-15 05:14:48.200 [INFO] ReqMsg:[config get version] RspMsg:[API version: "
        "v8.6.2.1 (12)\r\n][30] --[kxlog_bench.cpp:70]\n";

    std::vector<double> vecStock, vecOwn, vecBare, vecOwnToBare, vecOwnToStock;
    for (int c = 0; c < kChunks; ++c)
    {
        log4cpp::PropertyConfigurator::configure(strConf);
        double dStock = Chunk(LogLine);
        kxlog::Configure(strConf.c_str());
        double dOwn = Chunk(LogLine);
        double dBare = Chunk([&](int) { (void)!write(nBareFd, strBareLine.data(), strBareLine.size()); });
        vecStock.push_back(dStock);
        vecOwn.push_back(dOwn);
        vecBare.push_back(dBare);
        vecOwnToBare.push_back(dBare > 0 ? dOwn / dBare : 0);
        vecOwnToStock.push_back(dStock > 0 ? dOwn / dStock : 0);
    }
    kxlog::ConfigureConsole(log4cpp::Priority::ERROR);
    printf(
        "Log line cost, %d alternating chunks of %d lines (delivered pattern and rolling file of 4 MiB):\n",
        kChunks, kLinesPerChunk);
    printf("  log4cpp's pattern layout and rolling file: %6.2f us a line\n", benchlab::MedianUs(vecStock));
    printf("  the programs' layout and rolling file:     %6.2f us a line\n", benchlab::MedianUs(vecOwn));
    printf("  bare write() of the same bytes (O_APPEND):  %6.2f us a line\n", benchlab::MedianUs(vecBare));
    printf("  median ratio programs' / bare write: %.2f; programs' / log4cpp's: %.2f\n",
           benchlab::MedianUs(vecOwnToBare), benchlab::MedianUs(vecOwnToStock));
    printf("  %s\n", benchlab::LoadAverage().c_str());
    close(nBareFd);
    for (const char* pszName :
         {"/castorserver.log", "/castorserver.log.1", "/castorserver.log.2", "/bare.log", "/log.conf"})
    {
        unlink((strDir + pszName).c_str());
    }
    rmdir(szDir);
    return 0;
}
