// Report channel task. Until it is built the channel is only named in the log; nothing is received.
#include "commservertask.h"

#include "kxlog.h"

CCommServerTask::CCommServerTask() : m_u16Port(7070)
{
    SetTaskName("CCommServerTask");
}

bool CCommServerTask::Initialize(const std::string& i_strAddr, UInt16 i_u16Port)
{
    m_strAddr = i_strAddr;
    m_u16Port = i_u16Port;
    LOG_INFO("Initialize CCommServerTask IP<%s>+RemotePort<%u>!", m_strAddr.c_str(), (UInt32)m_u16Port);
    LOG_INFO("CCommServerTask: report channel not built yet, nothing received on <%s:%u>", m_strAddr.c_str(),
             (UInt32)m_u16Port);
    return true;
}

SInt64 CCommServerTask::Run()
{
    if (GetEvents() & kKillEvent)
    {
        return -1;
    }
    return 0;
}
