// Stream socket of the library.
#include "TCPSocket.h"

#include <cerrno>
#include <cstring>

TCPSocket::TCPSocket(Task* i_pNotifyTask, UInt32 i_u32Flags) : Socket(i_pNotifyTask, i_u32Flags)
{
    // Zeroed so GetRemoteAddr and GetRemotePort give 0 until Connect or Set fills the address in.
    memset(&fRemoteAddr, 0, sizeof(fRemoteAddr));
}

OS_Error TCPSocket::Connect(UInt32 i_u32RemoteAddr, UInt16 i_u16RemotePort)
{
    memset(&fRemoteAddr, 0, sizeof(fRemoteAddr));
    fRemoteAddr.sin_family = AF_INET;
    fRemoteAddr.sin_port = htons(i_u16RemotePort);
    fRemoteAddr.sin_addr.s_addr = htonl(i_u32RemoteAddr);
    // Set before connect is called and left set when it fails, so a non-blocking connect that
    // returns EINPROGRESS still counts as connected.
    fState |= kConnected;
    if (connect(fFileDesc, (struct sockaddr*)&fRemoteAddr, sizeof(fRemoteAddr)) != 0)
    {
        int err = errno;
        // On failure the getters report address and port 0 again; the errno saved above is what
        // the caller gets back.
        fRemoteAddr.sin_port = 0;
        fRemoteAddr.sin_addr.s_addr = 0;
        return err;
    }
    return OS_NoErr;
}

void TCPSocket::Set(int i_s32FileDesc, const struct sockaddr_in* i_pRemoteAddr)
{
    InitNonBlocking(i_s32FileDesc);
    if (i_pRemoteAddr != nullptr)
    {
        fRemoteAddr = *i_pRemoteAddr;
    }
    socklen_t len = sizeof(fLocalAddr);
    if (getsockname(fFileDesc, (struct sockaddr*)&fLocalAddr, &len) == 0)
    {
        // kBound is set only when getsockname could fill the local address; kConnected is set
        // either way.
        fState |= kBound;
    }
    fState |= kConnected;
}
