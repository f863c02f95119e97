// Device-list push to castorserver: the list text, its report message and the one-shot task.
#include "sendcastor.h"

#include "SocketUtils.h"
#include "StringUtils.h"
#include "kxlog.h"
#include "node.h"

// The device mutex is held for the whole walk, so the map cannot change while the text is built.
// Each device adds "name@address@extra1@extra2 " in the map's iteration order, and the text ends
// with one newline. With an empty map the result is "devicelist is \n".
std::string BuildDeviceListText()
{
    OSMutexLocker locker(&g_mtxDevice);
    std::string strText = "devicelist is ";
    for (const auto& kv : g_mapDevice)
    {
        const T_DeviceNode& node = kv.second;
        strText += node.m_strName + "@" + StringUtils::Inet_ntoa(node.m_u32Ip) + "@" + node.m_strExtra1 +
                   "@" + node.m_strExtra2 + " ";
    }
    return strText + "\n";
}

T_DeviceListMsg MakeDeviceListMsg(const std::string& i_strText)
{
    T_DeviceListMsg msg;
    // The 28 bytes are the seven 4-byte header words, and StrLength counts the text plus one word.
    // For example, a 20-byte text gives Length 48 and StrLength 24.
    msg.Length = UInt32(i_strText.size() + 28);
    msg.Id = KXCMD_DEVICELIST_ID;
    msg.Sequence = 0;
    msg.Version = 0;
    msg.SrcNo1 = 0;
    msg.SrcNo2 = 0;
    msg.StrLength = UInt32(i_strText.size() + 4);
    msg.strText = i_strText;
    return msg;
}

std::string EncodeDeviceListMsg(const T_DeviceListMsg& i_msg)
{
    std::string strOut;
    for (UInt32 u32Word :
         {i_msg.Length, i_msg.Id, i_msg.Sequence, i_msg.Version, i_msg.SrcNo1, i_msg.SrcNo2, i_msg.StrLength})
    {
        // Shifts of 24, 16, 8 and 0 write each word most significant byte first, so an Id of
        // 0x1A01 goes out as the bytes 00 00 1A 01.
        for (int nShift = 24; nShift >= 0; nShift -= 8)
        {
            strOut.push_back(char((u32Word >> nShift) & 0xff));
        }
    }
    return strOut + i_msg.strText;
}

// Until BuildDeviceList runs, the message holds an empty text, so Length is 28.
CSendCastor::CSendCastor() : m_pSocket(nullptr), m_msg(MakeDeviceListMsg("")) {}

CSendCastor::~CSendCastor()
{
    delete m_pSocket;
}

// A start event opens the socket, builds the list and raises a write event. The write event sends
// once and then raises a kill event, and the kill event frees the socket and returns -1 to end the
// task. If opening fails, the task goes straight to kill and nothing is sent.
SInt64 CSendCastor::Run()
{
    UInt32 u32Events = GetEvents();
    if (u32Events & kKillEvent)
    {
        delete m_pSocket;
        m_pSocket = nullptr;
        return -1;
    }
    if (u32Events & kStartEvent)
    {
        if (!OpenSocket())
        {
            Signal(kKillEvent);
            return 0;
        }
        BuildDeviceList();
        Signal(kWriteEvent);
    }
    if (u32Events & kWriteEvent)
    {
        SendList();
        Signal(kKillEvent);
    }
    return 0;
}

Bool16 CSendCastor::OpenSocket()
{
    // The socket is stored before Open is tried, so a socket that fails to open or bind is still
    // freed by the kill path or by the destructor.
    m_pSocket = new UDPSocket(this, Socket::kNonBlockingSocketType);
    OS_Error err = m_pSocket->Open();
    if (err != OS_NoErr)
    {
        LOG_ERROR("######Open error , error num is <%d>", int(err));
        return false;
    }
    m_pSocket->ReuseAddr();
    // Binding to port 0 leaves the choice of the local port to the system.
    err = m_pSocket->Bind(SocketUtils::ConvertStringToAddr(KXCMD_CASTOR_ADDR), 0);
    if (err != OS_NoErr)
    {
        LOG_ERROR("######Bind error , error num is <%d>", int(err));
        return false;
    }
    return true;
}

void CSendCastor::BuildDeviceList()
{
    m_msg = MakeDeviceListMsg(BuildDeviceListText());
}

void CSendCastor::SendList()
{
    if (m_pSocket == nullptr)
    {
        return;
    }
    // The report channel reads one datagram per message: a list that does not fit is not sent cut.
    if (m_msg.Length > KXCMD_MAX_DEVICELIST_MSG)
    {
        LOG_ERROR("######device list of %u bytes does not fit one datagram; not sent",
                  unsigned(m_msg.Length));
        return;
    }
    std::string strMsg = EncodeDeviceListMsg(m_msg);
    if (m_pSocket->SendTo(SocketUtils::ConvertStringToAddr(KXCMD_CASTOR_ADDR), KXCMD_CASTOR_PORT,
                          strMsg.data(), UInt32(strMsg.size())) != OS_NoErr)
    {
        LOG_ERROR("######SendTo castorserver fail");
        return;
    }
    LOG_DEBUG("SendTo castorserver: %s", m_msg.strText.c_str());
}
