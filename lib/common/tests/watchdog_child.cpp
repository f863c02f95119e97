// A daemon stand-in for the watchdog tests: goes under the watchdog, records each start in
// <folder>/starts and then ends the way its mode asks.
#include "watchdog.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// Appends this start's monotonic time; returns how many starts there were before it.
int RecordStart(const std::string& i_strFolder)
{
    std::string strPath = i_strFolder + "/starts";
    int nBefore = 0;
    if (FILE* pIn = fopen(strPath.c_str(), "r"))
    {
        long long llMs = 0;
        while (fscanf(pIn, "%lld", &llMs) == 1)
        {
            ++nBefore;
        }
        fclose(pIn);
    }
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    if (FILE* pOut = fopen(strPath.c_str(), "a"))
    {
        fprintf(pOut, "%lld\n", (long long)ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
        fclose(pOut);
    }
    return nBefore;
}

[[noreturn]] void Die(int i_nSignal)
{
    struct rlimit stNoCore = {0, 0};
    setrlimit(RLIMIT_CORE, &stNoCore);
    signal(i_nSignal, SIG_DFL); // past any sanitizer handler
    raise(i_nSignal);
    _exit(99);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        fprintf(stderr, "usage: watchdog_child crash-once|exit2-once|exit255|sigterm <folder>\n");
        return 2;
    }
    std::string strMode = argv[1];
    CreateWatchdog(argv[0]);
    int nBefore = RecordStart(argv[2]);
    if (strMode == "crash-once")
    {
        if (nBefore == 0)
        {
            Die(SIGSEGV);
        }
        return 0;
    }
    if (strMode == "exit2-once")
    {
        return nBefore == 0 ? 2 : 0;
    }
    if (strMode == "exit255")
    {
        exit(-1);
    }
    if (strMode == "sigterm")
    {
        Die(SIGTERM);
    }
    return 0;
}
