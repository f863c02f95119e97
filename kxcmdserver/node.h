// Device search and device map: legacy devices are searched every second (multicast 225.1.0.0:3333
// and broadcast port 3335); each valid 296-byte reply of a new device adds a node with its own shell
// session to g_mapDevice. Changes of the map are pushed to castorserver, rate-limited.
#ifndef KXCMD_NODE_H
#define KXCMD_NODE_H

#include "OSHeaders.h"
#include "OSMutex.h"
#include "Task.h"
#include "TimeoutTask.h"
#include "UDPSocket.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class CTCPWorkTask;

#define KXCMD_SEARCH_REPLY_SIZE 296
// Each device holds one session socket; the rest of FD_SETSIZE (1024) stays for the program's own
// descriptors.
#define KXCMD_MAX_DEVICES 960

struct T_DeviceNode
{
    std::string m_strName;
    std::string m_strExtra1;
    std::string m_strExtra2;
    UInt32 m_u32Ip;           // host order
    CTCPWorkTask* m_pSession; // owned by the task library; the session ends itself
};

extern std::map<std::string, T_DeviceNode> g_mapDevice;
extern OSMutex g_mtxDevice;

// Device-list push limiter, in search ticks of 1000 ms; guarded by g_mtxDevice.
extern SInt32 g_s32DevListMsgTime;
extern SInt32 g_s32DevListTick;
extern Bool16 g_bDevListPending;
// After a change of the map: true when the list is to be pushed now (the tick restarts), else the
// change waits for the limit. The caller holds g_mtxDevice.
Bool16 DevListChanged();
// Once per search tick: true when a waiting change is to be pushed now.
Bool16 DevListTick();
// Starts one push of the device list to castorserver.
void PushDeviceList();

// Takes a device out of the map (its session ended); i_pSession, when given, must be the node's.
void RemoveDevice(const std::string& i_strName, const CTCPWorkTask* i_pSession = nullptr);

// What a search reply says, once checked.
struct T_SearchInfo
{
    std::string strName;
    std::string strExtra1;
    std::string strExtra2;
    std::string strVersion;
};
// Reads a search reply: only exactly 296 bytes with a name of plain characters (letters, digits,
// "-", "_", ".") are taken; extra texts that are not plain are dropped. False when it is not taken.
Bool16 DecodeSearchReply(const char* i_pData, UInt32 i_u32Len, T_SearchInfo* o_pInfo);

// The interface filter: "all"; "eth0" or "eth1" as a name prefix (case ignored); any other filter
// stands for "eth1".
Bool16 MatchInterface(const std::string& i_strFilter, const char* i_pszIfName);

class CDeviceSearchTask : public Task
{
  public:
    CDeviceSearchTask(const std::string& i_strEth, const std::string& i_strMulti,
                      const std::string& i_strBroadcast);
    ~CDeviceSearchTask() override;
    SInt64 Run() override;

  private:
    SInt32 ReadDevListMsgTime();
    void ProcessStartEvent();
    void OpenReplySockets();
    void SendSearch();
    OS_Error RecvMulticastReply();
    OS_Error RecvBroadcastReply();
    OS_Error RecvReply(UDPSocket* i_pSocket);
    void ProcessSearchReply(UInt32 i_u32Addr, const char* i_pData, UInt32 i_u32Len);
    void RefreshSubnets();
    Bool16 InSearchedSubnet(UInt32 i_u32Addr);

    UDPSocket* m_pMultiSocket;
    TimeoutTask m_timeoutTask;
    std::string m_strEth;
    std::string m_strMulti;
    std::string m_strBroadcast;
    UDPSocket* m_pBroadSocket;
    std::vector<std::pair<UInt32, UInt32>> m_vecSubnets; // address and mask of the searched interfaces
};

#endif
