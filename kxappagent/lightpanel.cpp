// The front panel's state machine.
#include "lightpanel.h"

#include "OS.h"
#include "cmdinterpreter.h"
#include "kxlog.h"

namespace
{
const char* const kLightFile = "/usr/local/etc/light.conf";
}

// Set once by Create; the static entry points do nothing while it is null.
std::atomic<CLightPanel*> CLightPanel::s_pPanel{nullptr};

void T_RunningLight::Start(SInt32 i_s32Count, SInt64 i_s64Duration, SInt64 i_s64Step, char i_ch)
{
    // A zero count keeps the previous count.
    if (i_s32Count != 0)
    {
        m_s32Count = i_s32Count;
    }
    m_s64Duration = i_s64Duration;
    m_s64Step = i_s64Step;
    // The vector's length follows the count, not kLightCount.
    m_vecLights.assign(m_s32Count, T_LightState::Off());
    m_s32StepsDone = 0;
    m_s64StartTime = OS::Milliseconds();
    // A last-step time of 0 makes the first StepDue true at once.
    m_s64LastStep = 0;
    m_chChar = i_ch;
}

void T_RunningLight::SetPattern(SInt32 i_s32Index)
{
    for (SInt32 i = 0; i < (SInt32)m_vecLights.size(); ++i)
    {
        m_vecLights[i] = i == i_s32Index ? T_LightState::On(m_chChar) : T_LightState::Off();
    }
}

bool T_RunningLight::StepDue() const
{
    return OS::Milliseconds() - m_s64LastStep >= m_s64Step;
}

void T_RunningLight::Step()
{
    m_s64LastStep = OS::Milliseconds();
    // The modulo walks the light around: with a count of 6, steps 0 to 5 light indexes 0 to 5, and
    // step 6 lights index 0 again.
    SetPattern(m_s32Count > 0 ? m_s32StepsDone % m_s32Count : 0);
    ++m_s32StepsDone;
}

bool T_RunningLight::Finished() const
{
    // Needs the duration to be over and a whole round to be complete. About 20 steps of 250 ms fit
    // in 5000 ms, and 20 is not a multiple of 6, so the animation runs on to 24 steps.
    return OS::Milliseconds() - m_s64StartTime >= m_s64Duration &&
           (m_s32Count <= 0 || m_s32StepsDone % m_s32Count == 0);
}

CLightPanel::CLightPanel()
    : m_pLightMgr(nullptr), m_pHeartbeat(nullptr), m_s32State(kStateWait),
      m_vecLights(CLightMgr::kLightCount, T_LightState::Off()), m_s32CurIndex(0), m_s64ResultTime(0),
      m_idleTimeout(this, kIdleMs)
{
}

CLightPanel::~CLightPanel()
{
    if (m_pLightMgr != nullptr)
    {
        m_pLightMgr->Signal(kKillEvent);
    }
    delete m_pHeartbeat;
}

void CLightPanel::Create()
{
    if (Get() != nullptr)
    {
        // A second call does nothing.
        return;
    }
    CLightPanel* pPanel = new CLightPanel();
    // Published before Init, so entry calls that arrive meanwhile wait on the panel's lock or find
    // the wait state set by the constructor.
    s_pPanel.store(pPanel);
    pPanel->Init();
}

void CLightPanel::Init()
{
    OSMutexLocker locker(&m_mtx);
    if (m_pLightMgr == nullptr)
    {
        m_pLightMgr = new CLightMgr();
        m_pLightMgr->Init(kLightFile);
    }
    if (m_pHeartbeat == nullptr)
    {
        m_pHeartbeat = new T_PanelHeartbeat();
    }
    m_s32State = kStateWait;
    m_vecLights.assign(CLightMgr::kLightCount, T_LightState::Off());
    m_strCmd.clear();
    m_s32CurIndex = 0;
    // Starts the panel task, which then ticks every 20 ms.
    Signal(kStartEvent);
}

void CLightPanel::OnPanelReady()
{
    if (CLightPanel* pPanel = Get())
    {
        pPanel->GoReady();
    }
}

void CLightPanel::OnKey(char i_ch)
{
    if (CLightPanel* pPanel = Get())
    {
        pPanel->InputKey(i_ch);
    }
}

void CLightPanel::OnEnter()
{
    if (CLightPanel* pPanel = Get())
    {
        pPanel->Enter();
    }
}

void CLightPanel::OnUnlock()
{
    if (CLightPanel* pPanel = Get())
    {
        pPanel->UnLockPanel();
    }
}

void CLightPanel::OnReset()
{
    if (CLightPanel* pPanel = Get())
    {
        pPanel->Reset();
    }
}

SInt64 CLightPanel::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        return -1;
    }
    StepState();
    // The idle timer's event locks the panel after StepState has run.
    if (u32Events & kTimeoutEvent)
    {
        LockPanel();
    }
    return kTickMs;
}

void CLightPanel::ShowLights()
{
    if (m_pLightMgr != nullptr)
    {
        // SetLights copies the states; the lines go out later on the light manager's task.
        m_pLightMgr->SetLights(m_vecLights);
    }
}

void CLightPanel::StepState()
{
    // LockStep and Reset, called from here, take m_mtx again while it is held, so they rely on the
    // lock being re-entrant.
    OSMutexLocker locker(&m_mtx);
    switch (m_s32State)
    {
    case kStateWait:
        if (m_pHeartbeat != nullptr)
        {
            // Heartbeats go out until OnPanelReady moves the state on.
            m_pHeartbeat->Tick();
        }
        m_idleTimeout.SetTimeout(0);
        break;
    case kStateReady:
        // Finished is checked before the next step, so the last pattern stays shown until the
        // lock.
        if (m_runningLight.Finished())
        {
            LockStep();
        }
        else if (m_runningLight.StepDue())
        {
            m_runningLight.Step();
            if (m_pLightMgr != nullptr)
            {
                m_pLightMgr->SetLights(m_runningLight.m_vecLights);
            }
        }
        m_idleTimeout.SetTimeout(0);
        break;
    case kStateLocked:
        m_idleTimeout.SetTimeout(0);
        break;
    case kStateResult:
        // After more than 2999 ms the state becomes input, which Reset requires before it clears
        // the entry.
        if (OS::Milliseconds() - m_s64ResultTime > kResultMs)
        {
            m_s32State = kStateInput;
            Reset();
        }
        break;
    default:
        break;
    }
}

void CLightPanel::LockStep()
{
    OSMutexLocker locker(&m_mtx);
    // Locked with all lights off and the code dropped; only a long press of A unlocks.
    m_s32State = kStateLocked;
    m_vecLights.assign(CLightMgr::kLightCount, T_LightState::Off());
    m_strCmd.clear();
    ShowLights();
}

void CLightPanel::GoReady()
{
    OSMutexLocker locker(&m_mtx);
    // Only the wait state moves on, so repeated ready lines do not restart the animation.
    if (m_s32State != kStateWait)
    {
        return;
    }
    m_s32State = kStateReady;
    // Six lights, 5000 ms, a 250 ms step and the character '8'.
    m_runningLight.Start(6, 5000, 250, '8');
    LOG_INFO("CLightPanel go ready state.");
}

Bool16 CLightPanel::IsValidKey(char i_ch) const
{
    // A code holds at most six characters.
    if (m_s32CurIndex >= 6)
    {
        return false;
    }
    if (i_ch != 'P')
    {
        return true;
    }
    // P is accepted only as the first character, or as the second after a first P: "PP" is
    // allowed, "1P" is not.
    return m_s32CurIndex == 0 || (m_s32CurIndex == 1 && m_strCmd == "P");
}

void CLightPanel::InputKey(char i_ch)
{
    OSMutexLocker locker(&m_mtx);
    if (!IsInputState())
    {
        return;
    }
    // A key during the result display clears it first, then counts as the first character of a new
    // code.
    if (m_s32State == kStateResult)
    {
        m_s32State = kStateInput;
        Reset();
    }
    if (!IsValidKey(i_ch))
    {
        LOG_WARN("CLightPanel input invalid key <%c>, now cmd is <%s>, m_s32CurIndex is <%d>.", i_ch,
                 m_strCmd.c_str(), m_s32CurIndex);
        return;
    }
    m_s32State = kStateInput;
    // The character lights at its position: a third key '5' turns light 2 on with '5'.
    m_vecLights[m_s32CurIndex] = T_LightState::On(i_ch);
    m_strCmd.push_back(i_ch);
    ++m_s32CurIndex;
    LOG_INFO("CLightPanel input key <%c>, now cmd is <%s>, m_s32CurIndex is <%d>.", i_ch, m_strCmd.c_str(),
             m_s32CurIndex);
    ShowLights();
    // Every accepted key restarts the 60 s idle timer, whose event makes Run lock the panel.
    m_idleTimeout.SetTimeout(kIdleMs);
}

void CLightPanel::Enter()
{
    OSMutexLocker locker(&m_mtx);
    if (m_s32State != kStateInput)
    {
        return;
    }
    // A non-zero answer makes the typed lights blink during the result time; a zero answer clears
    // the entry at once.
    if (CCmdInterpreter::DoCommand(m_strCmd) != 0)
    {
        for (T_LightState& state : m_vecLights)
        {
            state = state.Blinking();
        }
        ShowLights();
        m_s32State = kStateResult;
        m_s64ResultTime = OS::Milliseconds();
    }
    else
    {
        Reset();
    }
    m_idleTimeout.SetTimeout(kIdleMs);
}

void CLightPanel::UnLockPanel()
{
    LOG_INFO("CLightPanel UnLockPanel.");
    OSMutexLocker locker(&m_mtx);
    // Accepted only when locked or waiting, so unlocking from the wait state skips the ready
    // animation.
    if (m_s32State != kStateLocked && m_s32State != kStateWait)
    {
        return;
    }
    m_s32State = kStateInput;
    // All six lights blink '-' as the empty entry.
    m_vecLights.assign(CLightMgr::kLightCount, T_LightState::Blink('-'));
    m_strCmd.clear();
    m_s32CurIndex = 0;
    ShowLights();
    m_idleTimeout.SetTimeout(kIdleMs);
}

void CLightPanel::Reset()
{
    LOG_INFO("CLightPanel Reset.");
    OSMutexLocker locker(&m_mtx);
    // Only the input state resets, which is why callers leaving the result state set input first.
    if (m_s32State != kStateInput)
    {
        return;
    }
    m_vecLights.assign(CLightMgr::kLightCount, T_LightState::Blink('-'));
    m_strCmd.clear();
    m_s32CurIndex = 0;
    ShowLights();
    m_idleTimeout.SetTimeout(kIdleMs);
}

void CLightPanel::LockPanel()
{
    LOG_INFO("CLightPanel LockPanel.");
    LockStep();
    m_idleTimeout.SetTimeout(0);
}
