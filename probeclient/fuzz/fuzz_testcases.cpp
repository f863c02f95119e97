// Fuzz target: the test-case loader on arbitrary file contents; a load that succeeds has cases, and no
// response text keeps a CR LF pair.
#include "kxlog.h"
#include "telnettestcase.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_nSize)
{
    // The loader prints parse errors to standard output; the fuzzer's own output stays readable.
    static bool s_bLogSet = (kxlog::ConfigureConsole(log4cpp::Priority::FATAL),
                             std::freopen("/dev/null", "w", stdout) != nullptr);
    (void)s_bLogSet;
    static const std::string s_strPath = "/tmp/fuzz_probe_cases." + std::to_string(getpid()) + ".json";
    {
        std::ofstream out(s_strPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(i_pData), static_cast<std::streamsize>(i_nSize));
    }
    CTelnetTestCase runner(s_strPath, nullptr, false);
    bool bLoaded = runner.Load(s_strPath);
    unlink(s_strPath.c_str());
    if (bLoaded && runner.Cases().empty())
        abort();
    for (const T_TestCase* pCase : runner.Cases())
    {
        if (pCase->strResponse.find("\r\n") != std::string::npos ||
            pCase->strFakeKxcmdRsp.find("\r\n") != std::string::npos)
            abort();
    }
    return 0;
}
