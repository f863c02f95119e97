// Dispatch of the logical key events to the light panel.
#include "keylogic.h"

#include "kxlog.h"
#include "lightpanel.h"

void CKeyLogic::ProcessKeyEvent(const std::string& i_strName, SInt32 i_s32Event)
{
    LOG_INFO("CKeyLogic ProcessKeyEvent Key<%s> Event<%d>.", i_strName.c_str(), i_s32Event);
    if (i_strName.empty())
    {
        return;
    }
    // Only the first character of the name decides the action.
    char ch = i_strName[0];
    // Lowercase p counts like P here and is passed on unchanged.
    bool bDigitOrP = (ch >= '0' && ch <= '9') || ch == 'P' || ch == 'p';
    switch (i_s32Event)
    {
    // On a down event an A also acts as enter, and its click then calls OnEnter again.
    case kKeyDown:
        if (bDigitOrP)
        {
            CLightPanel::OnKey(ch);
        }
        else if (ch == 'A')
        {
            CLightPanel::OnEnter();
        }
        break;
    case kKeyClick:
        if (ch == 'A')
        {
            CLightPanel::OnEnter();
        }
        break;
    // A long press of A unlocks the panel; a long press of P or p resets the entry.
    case kKeyLongPress:
        if (ch == 'A')
        {
            CLightPanel::OnUnlock();
        }
        else if (ch == 'P' || ch == 'p')
        {
            CLightPanel::OnReset();
        }
        break;
    default:
        break;
    }
}
