// The light manager: holds the six lights named by light.conf and shows the wanted states the light
// panel hands it, sending a line only for the lights that change.
#ifndef LIGHTMGR_H
#define LIGHTMGR_H

#include "OSMutex.h"
#include "Task.h"
#include "light.h"

#include <string>
#include <vector>

class CLightMgr : public Task
{
  public:
    enum : UInt32
    {
        kShowEvent = 0x100,
        kLightCount = 6,
        kMaxNameLength = 56, // so that every light line keeps its "\r\n" in 63 characters
    };

    CLightMgr() = default;
    ~CLightMgr() override = default;

    void Init(const char* i_pszPath);
    void SetLights(const std::vector<T_LightState>& i_vecStates);
    void ShowAll();
    SInt64 Run() override;
    std::vector<std::string> GetNames();

  private:
    OSMutex m_mtx;
    std::vector<CLight> m_vecLights;
    std::vector<T_LightState> m_vecWanted;
};

// The light names of a light file: the words between blanks, CR and LF, at most six, each cut to
// 56 characters.
std::vector<std::string> ParseLightNames(const std::string& i_strText);

#endif
