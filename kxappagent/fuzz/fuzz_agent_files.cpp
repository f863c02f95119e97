// Fuzz target: the readers of key1.conf/key2.conf, light.conf and appcmd.conf, and the command
// built from every code they yield.
#include "cmdinterpreter.h"
#include "keymsghandler.h"
#include "light.h"
#include "lightmgr.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Gives the same bytes to all three file readers. It traps on a key entry with an empty side or a
// light line without its "\r\n" end, then builds a command from each macro name and from the first
// eight bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* i_pData, size_t i_uSize)
{
    const std::string strText(reinterpret_cast<const char*>(i_pData), i_uSize);
    for (const auto& key : ParseKeyFile(strText))
        if (key.first.empty() || key.second.empty())
            __builtin_trap();
    for (const std::string& strName : ParseLightNames(strText))
    {
        std::string strMsg = CLight::MakeMsg(T_LightState::Blink('8'), strName);
        if (strMsg.size() < 2 || strMsg.compare(strMsg.size() - 2, 2, "\r\n") != 0)
            __builtin_trap();
    }
    auto mapMacros = ParseMacroFile(strText);
    // The macros are set before MakeCommand is called on their names.
    CCmdInterpreter::SetMacros(mapMacros);
    std::string strCmd;
    for (const auto& macro : mapMacros)
        CCmdInterpreter::MakeCommand(macro.first, &strCmd);
    // substr clamps to the input, so an input shorter than eight bytes gives a shorter code.
    CCmdInterpreter::MakeCommand(strText.substr(0, 8), &strCmd);
    return 0;
}
