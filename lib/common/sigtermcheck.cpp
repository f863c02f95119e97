// SIGTERM (and a quick exit) run the leak check before the program ends, in builds with the leak checker.
#include "sigtermcheck.h"

#if defined(__SANITIZE_ADDRESS__)
#define KX_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define KX_LEAK_CHECK 1
#endif
#endif

#ifdef KX_LEAK_CHECK
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sanitizer/lsan_interface.h>
#include <thread>
#include <unistd.h>

namespace
{
int s_aPipe[2] = {-1, -1};

void OnSigterm(int)
{
    const char c = 1;
    if (write(s_aPipe[1], &c, 1) < 0)
    {
        // A byte is already waiting: the check is under way.
    }
}

// The check runs outside the handler: the signal may have come while a thread held the allocator.
void CheckThenEnd()
{
    char c;
    while (read(s_aPipe[0], &c, 1) < 0 && errno == EINTR)
    {
    }
    __lsan_do_leak_check();
    signal(SIGTERM, SIG_DFL);
    raise(SIGTERM);
}
} // namespace

void LeakCheckOnSigterm()
{
    if (s_aPipe[0] >= 0 || pipe2(s_aPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    // The reading end blocks; only the handler's end must never.
    fcntl(s_aPipe[0], F_SETFL, 0);
    std::thread(CheckThenEnd).detach();
    struct sigaction action = {};
    action.sa_handler = OnSigterm;
    sigaction(SIGTERM, &action, nullptr);
}

void LeakCheckBeforeQuickExit()
{
    __lsan_do_leak_check();
}
#else
void LeakCheckOnSigterm() {}

void LeakCheckBeforeQuickExit() {}
#endif
