// Report channel task (pool 3): receives device report messages on a UDP address and port and hands
// each one to the report handler.
#ifndef COMMSERVERTASK_H
#define COMMSERVERTASK_H

#include "KXIHTask.h"
#include "OSHeaders.h"

#include <string>

class CCommServerTask : public KXIHTask<3>
{
  public:
    CCommServerTask();
    ~CCommServerTask() override = default;

    // Binds the address and port and starts receiving; a failed bind is retried every 2 seconds.
    bool Initialize(const std::string& i_strAddr, UInt16 i_u16Port);
    // Ends the task; the framework deletes it.
    void Stop() { Signal(kKillEvent); }
    SInt64 Run() override;

  private:
    std::string m_strAddr;
    UInt16 m_u16Port;
};

#endif
