// The light manager.
#include "lightmgr.h"

#include "StringUtils.h"
#include "kxlog.h"
#include "stringsplitter.h"

std::vector<std::string> ParseLightNames(const std::string& i_strText)
{
    std::string strText = i_strText;
    // CR and LF become blanks, so the names may share one line or take one line each.
    for (char& ch : strText)
    {
        if (ch == '\r' || ch == '\n')
        {
            ch = ' ';
        }
    }
    std::vector<std::string> vecNames = CStringSplitter::Words(strText, " ");
    // Names past the sixth are dropped.
    if (vecNames.size() > CLightMgr::kLightCount)
    {
        vecNames.resize(CLightMgr::kLightCount);
    }
    for (std::string& strName : vecNames)
    {
        if (strName.size() > CLightMgr::kMaxNameLength)
        {
            LOG_WARN("CLight name <%s> cut to %u characters.", strName.c_str(),
                     (unsigned)CLightMgr::kMaxNameLength);
            // For example, a 60-character name keeps its first 56 characters.
            strName.resize(CLightMgr::kMaxNameLength);
        }
    }
    return vecNames;
}

void CLightMgr::Init(const char* i_pszPath)
{
    std::string strText;
    StringUtils::FileToString(i_pszPath, strText);
    if (strText.empty())
    {
        // Without a file the light list stays empty and the task is never started, so ShowAll has
        // nothing to show.
        return;
    }
    std::vector<std::string> vecNames = ParseLightNames(strText);
    {
        OSMutexLocker locker(&m_mtx);
        // There are always six lights; those without a name from the file keep the default name
        // "0".
        m_vecLights.assign(kLightCount, CLight());
        for (size_t i = 0; i < vecNames.size(); ++i)
        {
            m_vecLights[i].SetName(vecNames[i]);
            LOG_INFO("CLight <%d> got <%s>.", (int)i, vecNames[i].c_str());
        }
    }
    Signal(kStartEvent);
}

void CLightMgr::SetLights(const std::vector<T_LightState>& i_vecStates)
{
    {
        OSMutexLocker locker(&m_mtx);
        // Each call replaces the wanted states, so when several calls arrive before Run, only the
        // last is shown.
        m_vecWanted = i_vecStates;
    }
    Signal(kShowEvent);
}

void CLightMgr::ShowAll()
{
    OSMutexLocker locker(&m_mtx);
    // Stops at the shortest of the six, the lights and the wanted states; lights beyond a short
    // wanted vector keep their state.
    for (size_t i = 0; i < kLightCount && i < m_vecLights.size() && i < m_vecWanted.size(); ++i)
    {
        // Show sends a line only for a light whose state changes, and does so under the manager's
        // lock.
        m_vecLights[i].Show(m_vecWanted[i]);
    }
}

std::vector<std::string> CLightMgr::GetNames()
{
    OSMutexLocker locker(&m_mtx);
    std::vector<std::string> vecNames;
    for (const CLight& light : m_vecLights)
    {
        vecNames.push_back(light.GetName());
    }
    return vecNames;
}

SInt64 CLightMgr::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        return -1;
    }
    // Lights are shown only when a kShowEvent is among the events; returning 0 then waits for the
    // next signal.
    if (u32Events & kShowEvent)
    {
        ShowAll();
    }
    return 0;
}
