// The front panel's behaviour: heartbeats until the panel answers, a running light, then locked
// until a long enter; in the input state a code of up to six characters is typed on the lights and
// enter hands it to the command interpreter. States: 0 wait, 1 ready animation, 2 locked, 3 input,
// 4 result.
#ifndef LIGHTPANEL_H
#define LIGHTPANEL_H

#include "OSMutex.h"
#include "Task.h"
#include "TimeoutTask.h"
#include "light.h"
#include "lightmgr.h"
#include "msgagent.h"

#include <atomic>
#include <string>
#include <vector>

// The ready animation: one light on, moving along the row.
struct T_RunningLight
{
    SInt64 m_s64Duration = 5000;
    SInt64 m_s64Step = 0;
    SInt32 m_s32Count = 6;
    std::vector<T_LightState> m_vecLights;
    SInt32 m_s32StepsDone = 0;
    SInt64 m_s64StartTime = 0;
    SInt64 m_s64LastStep = 0;
    char m_chChar = '8';

    void Start(SInt32 i_s32Count, SInt64 i_s64Duration, SInt64 i_s64Step, char i_ch);
    void SetPattern(SInt32 i_s32Index);
    bool StepDue() const;
    void Step();
    bool Finished() const;
};

class CLightPanel : public Task
{
  public:
    enum : SInt32
    {
        kStateWait = 0,
        kStateReady = 1,
        kStateLocked = 2,
        kStateInput = 3,
        kStateResult = 4,
    };
    enum : SInt64
    {
        kTickMs = 20,
        kIdleMs = 60000,
        kResultMs = 2999, // the result shows for more than this
    };

    static void Create();
    // Entry points of the panel lines and the key logic; nothing happens before Create.
    static void OnPanelReady();
    static void OnKey(char i_ch);
    static void OnEnter();
    static void OnUnlock();
    static void OnReset();

    ~CLightPanel() override;
    SInt64 Run() override;

    // Exposed for the tests of the entry rules.
    Bool16 IsValidKey(char i_ch) const;

  private:
    CLightPanel();
    void Init();
    void StepState();
    void GoReady();
    void InputKey(char i_ch);
    void Enter();
    void UnLockPanel();
    void Reset();
    void LockPanel();
    void LockStep();
    void ShowLights();
    Bool16 IsInputState() const { return m_s32State == kStateInput || m_s32State == kStateResult; }
    static CLightPanel* Get() { return s_pPanel.load(); }

    OSMutex m_mtx;
    CLightMgr* m_pLightMgr;
    T_PanelHeartbeat* m_pHeartbeat;
    SInt32 m_s32State;
    std::vector<T_LightState> m_vecLights;
    std::string m_strCmd;
    SInt32 m_s32CurIndex;
    SInt64 m_s64ResultTime;
    T_RunningLight m_runningLight;
    TimeoutTask m_idleTimeout;

    static std::atomic<CLightPanel*> s_pPanel;
};

#endif
