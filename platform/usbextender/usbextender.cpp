// usbextender --addr A --mac M [--mode N]: a fake USB extender at address A (which must exist in the
// program's network namespace) until SIGTERM or SIGINT.
#include "fakeusbextender.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: usbextender --addr A --mac M [--mode N]\n"
                         "  A: IPv4 address, M: 12 hex digits, N: 0 (DHCP, default) or 1 (static)\n");
    return 2;
}

bool IsMac(const std::string& i_strMac)
{
    return i_strMac.size() == 12 && i_strMac.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}
} // namespace

int main(int argc, char** argv)
{
    std::string strAddr, strMac, strMode = "0";
    for (int i = 1; i < argc; ++i)
    {
        std::string strOpt = argv[i];
        if (i + 1 >= argc)
            return Usage();
        if (strOpt == "--addr")
            strAddr = argv[++i];
        else if (strOpt == "--mac")
            strMac = argv[++i];
        else if (strOpt == "--mode")
            strMode = argv[++i];
        else
            return Usage();
    }
    in_addr stAddr{};
    if (inet_pton(AF_INET, strAddr.c_str(), &stAddr) != 1 || !IsMac(strMac) ||
        (strMode != "0" && strMode != "1"))
        return Usage();

    // The signals are taken by sigwait below; the fake's thread inherits the blocked set.
    sigset_t stSignals;
    sigemptyset(&stSignals);
    sigaddset(&stSignals, SIGTERM);
    sigaddset(&stSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stSignals, nullptr);

    kxtest::CFakeUsbExtender objFake(strAddr, strMac, std::atoi(strMode.c_str()));
    if (!objFake.Start(false))
    {
        std::fprintf(stderr, "usbextender: cannot listen on %s port %u\n", strAddr.c_str(),
                     kxtest::CFakeUsbExtender::kPort);
        return 1;
    }
    std::printf("usbextender %s %s ready\n", strAddr.c_str(), strMac.c_str());
    std::fflush(stdout);
    int nSignal = 0;
    sigwait(&stSignals, &nSignal);
    objFake.Stop();
    return 0;
}
