// One character light of the panel.
#include "light.h"

#include "kxlog.h"
#include "msgagent.h"

std::string CLight::MakeMsg(const T_LightState& i_state, const std::string& i_strName)
{
    switch (i_state.m_s32Mode)
    {
    case T_LightState::kOn:
        // For name "3" and On('7') this gives "L 3 7\r\n".
        return FormatPanelLine("L %s %c%s", i_strName.c_str(), i_state.m_chChar, "\r\n");
    case T_LightState::kBlink:
        return FormatPanelLine("B %s %c%s", i_strName.c_str(), i_state.m_chChar, "\r\n");
    case T_LightState::kOff:
        // Off is an L line with '#' as its character.
        return FormatPanelLine("L %s %s%s", i_strName.c_str(), "#", "\r\n");
    default:
        return std::string();
    }
}

void CLight::Show(const T_LightState& i_state)
{
    LOG_INFO("CLight<%s> show light <%c>.", m_strName.c_str(), i_state.m_chChar);
    // An equal state sends nothing, so showing Off on a fresh light, which starts Off, sends no
    // line.
    if (i_state == m_state)
    {
        return;
    }
    m_state = i_state;
    std::string strMsg = MakeMsg(m_state, m_strName);
    if (!strMsg.empty())
    {
        CMsgAgent::SendMsg(strMsg);
    }
}
