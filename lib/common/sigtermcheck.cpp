// SIGTERM runs the program's last work and, in builds with the leak checker, the leak check on a thread of
// its own; the handler only wakes that thread. Then the signal ends the program with its default action.
#include "sigtermcheck.h"

#if defined(__SANITIZE_ADDRESS__)
#define KX_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KX_LEAK_CHECK 1
#endif
#endif

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#ifdef KX_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace
{
int s_aPipe[2] = {-1, -1};
std::atomic<void (*)()> s_pfnBeforeEnd{nullptr};

void OnSigterm(int)
{
    int nErr = errno;
    const char c = 1;
    if (write(s_aPipe[1], &c, 1) < 0)
    {
        // A byte is already waiting: the end is under way.
    }
    errno = nErr;
}

// Outside the handler: the signal may have come while a thread held a lock or the allocator.
void RunThenEnd()
{
    char c;
    while (read(s_aPipe[0], &c, 1) < 0 && errno == EINTR)
    {
    }
    if (void (*pfnBeforeEnd)() = s_pfnBeforeEnd.load())
    {
        pfnBeforeEnd();
    }
#ifdef KX_LEAK_CHECK
    __lsan_do_leak_check();
#endif
    signal(SIGTERM, SIG_DFL);
    sigset_t stSet;
    sigemptyset(&stSet);
    sigaddset(&stSet, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &stSet, nullptr);
    raise(SIGTERM);
}

void CatchSigterm()
{
    if (s_aPipe[0] >= 0 || pipe2(s_aPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // The reading end blocks; only the handler's end must never.
    fcntl(s_aPipe[0], F_SETFL, 0);
    std::thread(RunThenEnd).detach();
    struct sigaction action = {};
    action.sa_handler = OnSigterm;
    action.sa_flags = SA_RESTART; // the other threads go on with their calls until the end
    sigaction(SIGTERM, &action, nullptr);
}
} // namespace

void LeakCheckOnSigterm()
{
#ifdef KX_LEAK_CHECK
    CatchSigterm();
#endif
}

void RunOnSigtermThenEnd(void (*i_pfnBeforeEnd)())
{
    s_pfnBeforeEnd.store(i_pfnBeforeEnd);
    CatchSigterm();
}

void LeakCheckBeforeQuickExit()
{
#ifdef KX_LEAK_CHECK
    __lsan_do_leak_check();
#endif
}
