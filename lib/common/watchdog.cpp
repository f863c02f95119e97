// Process watchdog: forks the daemon and forks it again a second after it crashed.
#include "watchdog.h"

#include "MyAssert.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
bool IsCrashSignal(int i_nSignal)
{
    return i_nSignal == SIGABRT || i_nSignal == SIGBUS || i_nSignal == SIGFPE || i_nSignal == SIGSEGV;
}

// Waits for the child and decides: returns when the child is to be started again, exits otherwise.
void WatchChild(pid_t i_s32ChildPID)
{
    for (;;)
    {
        int s32Status = 0;
        pid_t s32PID = wait(&s32Status);
        int nWaitErr = errno;
        printf("Child Process %d wait exited with s32PID=%d s32Status=%d exit s32Status=%d\n",
               int(i_s32ChildPID), int(s32PID), s32Status, int(SInt8(WEXITSTATUS(s32Status))));
        fflush(stdout);
        if (s32PID == -1)
        {
            if (nWaitErr == EINTR)
            {
                printf("handled signal continue waiting\n");
                fflush(stdout);
                continue;
            }
            // No child to wait for (e.g. SIGCHLD ignored): nothing left to watch.
            fprintf(stderr, "watchdog wait failed: %s\n", strerror(nWaitErr));
            exit(1);
        }
        if (WIFEXITED(s32Status) && WEXITSTATUS(s32Status) != 0)
        {
            int nCode = SInt8(WEXITSTATUS(s32Status));
            printf("child exited with s32Status=%d\n", nCode);
            fflush(stdout);
            if (nCode == -1)
            {
                fprintf(stderr, "child exited with -1 fatal error so parent is exiting too.\n");
                exit(1);
            }
            return;
        }
        if (WIFSIGNALED(s32Status) && IsCrashSignal(WTERMSIG(s32Status)))
        {
            printf("child was signalled, %d.\n", WTERMSIG(s32Status));
            fflush(stdout);
            return;
        }
        if (WIFEXITED(s32Status))
        {
            printf("child exited cleanly so parent is exiting\n");
            fflush(stdout);
            exit(0);
        }
        exit(1);
    }
}
} // namespace

SInt32 CreateWatchdog(const char* /*i_pszName*/)
{
    for (;;)
    {
        // Buffered output would otherwise be written by both processes.
        fflush(stdout);
        fflush(stderr);
        pid_t processID = fork();
        if (processID < 0)
        {
            MyAssert("processID >= 0");
        }
        if (processID == 0)
        {
            return 0;
        }
        WatchChild(processID);
        sleep(1);
    }
}
