// One character light of the panel: its state (off, on or blinking one character) and its name,
// and the panel line that shows a state.
#ifndef LIGHT_H
#define LIGHT_H

#include "OSHeaders.h"

#include <string>

struct T_LightState
{
    enum : SInt32
    {
        kOff = 0,
        kOn = 1,
        kBlink = 2,
    };

    SInt32 m_s32Mode = kOff;
    char m_chChar = 0;

    static T_LightState Off() { return T_LightState(); }
    static T_LightState On(char i_ch) { return Make(kOn, i_ch); }
    static T_LightState Blink(char i_ch) { return Make(kBlink, i_ch); }
    // Blinking with the character it already has.
    T_LightState Blinking() const { return Make(kBlink, m_chChar); }
    static T_LightState Make(SInt32 i_s32Mode, char i_ch)
    {
        T_LightState state;
        state.m_s32Mode = i_s32Mode;
        state.m_chChar = i_ch;
        return state;
    }
    bool operator==(const T_LightState& i_other) const
    {
        return m_s32Mode == i_other.m_s32Mode && m_chChar == i_other.m_chChar;
    }
    bool operator!=(const T_LightState& i_other) const { return !(*this == i_other); }
};

class CLight
{
  public:
    void SetName(const std::string& i_strName) { m_strName = i_strName; }
    const std::string& GetName() const { return m_strName; }
    const T_LightState& GetState() const { return m_state; }
    // "L name c\r\n", "B name c\r\n" or "L name #\r\n"; empty for an unknown mode.
    static std::string MakeMsg(const T_LightState& i_state, const std::string& i_strName);
    // Sends the line only when the state changes.
    void Show(const T_LightState& i_state);

  private:
    T_LightState m_state;
    std::string m_strName = "0";
};

#endif
