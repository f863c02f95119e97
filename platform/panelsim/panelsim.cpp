// panelsim: the simulated front panel of the run lab. Holds the panel's end of the serial line,
// answers the agent's heartbeats (unless --silent), and prints every line it gets and the six
// lights after each change. Keys are pressed at the kxlab prompt through the agent's Telnet port.
#include "fakepanel.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

using namespace kxtest;

namespace
{
volatile std::sig_atomic_t g_bStop = 0;

void OnSignal(int)
{
    g_bStop = 1;
}
} // namespace

int main(int argc, char** argv)
{
    std::string strTty;
    bool bSilent = false;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--tty") && i + 1 < argc)
            strTty = argv[++i];
        else if (!std::strcmp(argv[i], "--silent"))
            bSilent = true;
        else
        {
            std::cerr
                << "panelsim --tty PATH [--silent]: the simulated front panel on the serial line PATH\n";
            return 1;
        }
    }
    if (strTty.empty())
    {
        std::cerr << "panelsim: --tty PATH is needed\n";
        return 1;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    FakePanel panel(strTty);
    if (!panel.Ok())
    {
        std::cerr << "panelsim: cannot open " << strTty << "\n";
        return 1;
    }
    panel.AnswerHeartbeats(!bSilent);
    std::cout << "panelsim: panel on " << strTty << std::endl;
    size_t uShown = 0;
    std::string strLights;
    while (!g_bStop)
    {
        std::this_thread::sleep_for(Ms(50));
        std::vector<FakePanel::Line> lines = panel.Lines();
        for (; uShown < lines.size(); ++uShown)
            std::cout << "panel got: " << lines[uShown].strText << std::endl;
        std::string strNow = panel.LightsText();
        if (strNow != strLights)
        {
            strLights = strNow;
            std::cout << "lights: " << strLights << std::endl;
        }
    }
    return 0;
}
