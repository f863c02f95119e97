// Preview streams: port assignment, the list file and the picture addresses.
#include "previewstream.h"

#include "StringUtils.h"
#include "filewritetimer.h"
#include "ifaddr.h"
#include "kxlog.h"
#include "stringsplitter.h"
#include "textutils.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace
{
std::string UpperCase(const std::string& i_strText)
{
    std::string strUpper = i_strText;
    for (char& ch : strUpper)
    {
        // The cast keeps bytes above 127 from reaching toupper as negative values, which it does
        // not accept.
        ch = char(toupper((unsigned char)ch));
    }
    return strUpper;
}

std::string PicturePathOf(const std::string& i_strId)
{
    // "a1b2c3d4e5f6" gives "/preview/A1B2C3D4E5F6/pic.raw".
    return "/preview/" + UpperCase(i_strId) + "/pic.raw";
}
} // namespace

CPreviewStreamMgr& CPreviewStreamMgr::GetInstance()
{
    // Never destroyed: device records keep pointers to its streams until the process ends.
    static CPreviewStreamMgr* s_pMgr = new CPreviewStreamMgr();
    return *s_pMgr;
}

std::string CPreviewStreamMgr::GetPreviewPicturePath(const std::string& i_strDevName)
{
    // The id is the text after the last dash, or the whole name without one: "tx-a1b2c3d4e5f6"
    // yields twelve characters and a path, "tx-abc" yields "".
    size_t nDash = i_strDevName.rfind('-');
    std::string strId = nDash == std::string::npos ? i_strDevName : i_strDevName.substr(nDash + 1);
    if (strId.size() != 12)
    {
        return "";
    }
    return PicturePathOf(strId);
}

std::string CPreviewStreamMgr::GetPreviewUrl(const std::string& i_strDevName)
{
    // When the name yields no id, the path is empty and the URL ends at ":8088".
    return "http://" + GetEth1Address() + ":" + std::to_string(kPicturePort) +
           GetPreviewPicturePath(i_strDevName);
}

std::string CPreviewStreamMgr::GetEth1Address()
{
    char szAddr[16];
    GetIfAddrStr("eth1", szAddr);
    return szAddr;
}

Bool16 CPreviewStreamMgr::Load(const std::string& i_strPath, const PreviewStreamCallback& i_fnCallback)
{
    OSMutexLocker objLocker(&m_mtxStreams);
    // The path is kept before reading, so Add can write the list even when the file is missing or
    // empty.
    m_strPath = i_strPath;
    std::string strText;
    if (!StringUtils::FileToString(i_strPath, strText) || strText.empty())
    {
        return false;
    }
    LOG_INFO("CPreviewStreamMgr::Init Got %s", strText.c_str());
    CStringSplitter objLines(RemoveChar(strText, '\r'));
    objLines.Split("\n", 0);
    // Read once for the whole file; each loaded record takes the current eth1 address, and the
    // file's third field is not used.
    std::string strLocalAddr = GetEth1Address();
    for (int i = 0; i < objLines.Count(); ++i)
    {
        CStringSplitter objFields(objLines.Get(i));
        objFields.Split(":", 0);
        // The first line for a name wins; a later line with the same name is skipped.
        if (objFields.Count() != 4 || m_mapStreams.count(objFields.Get(0)) != 0)
        {
            continue;
        }
        // A port that is not a number reads as 0 and the line is dropped below.
        UInt16 u16Port = UInt16(atoi(objFields.Get(3).c_str()));
        // A stream is never started to port 0.
        if (u16Port == 0)
        {
            continue;
        }
        std::unique_ptr<T_PreviewStream> pStream(new T_PreviewStream());
        pStream->strName = objFields.Get(0);
        pStream->strPicturePath = objFields.Get(1);
        pStream->strLocalAddr = strLocalAddr;
        pStream->u16Port = u16Port;
        T_PreviewStream* pStored = pStream.get();
        m_mapStreams[pStored->strName] = std::move(pStream);
        // Ports from the file are reserved so TakeFreePortLocked skips them.
        m_setPortsInUse.insert(u16Port);
        if (i_fnCallback)
        {
            // Called once per accepted record with the stored record, while m_mtxStreams is still
            // held.
            i_fnCallback(pStored);
        }
        LOG_INFO("CPreviewStreamMgr Parse [%s] Got OK", objLines.Get(i).c_str());
    }
    return true;
}

T_PreviewStream* CPreviewStreamMgr::Add(const std::string& i_strDeviceId)
{
    OSMutexLocker objLocker(&m_mtxStreams);
    auto it = m_mapStreams.find(i_strDeviceId);
    if (it != m_mapStreams.end())
    {
        // A known device gets its existing record, and the list file is not rewritten.
        return it->second.get();
    }
    // The port is reserved in the set here; when none is free, no record is made.
    UInt16 u16Port = TakeFreePortLocked();
    if (u16Port == 0)
    {
        LOG_ERROR("CPreviewStreamMgr no free preview port for device [%s], ports %u to %u all taken",
                  i_strDeviceId.c_str(), (UInt32)kFirstPort, (UInt32)kLastPort);
        return nullptr;
    }
    std::unique_ptr<T_PreviewStream> pStream(new T_PreviewStream());
    pStream->strName = i_strDeviceId;
    // The path is built from the id as given, with no dash splitting.
    pStream->strPicturePath = PicturePathOf(i_strDeviceId);
    pStream->strLocalAddr = GetEth1Address();
    pStream->u16Port = u16Port;
    T_PreviewStream* pStored = pStream.get();
    m_mapStreams[i_strDeviceId] = std::move(pStream);
    // The text is built under the lock with every record and handed to the delayed writer, which
    // writes it after kWriteDelayMs.
    CFileWriteTimer::WriteFile(m_strPath, ListTextLocked(), kWriteDelayMs);
    return pStored;
}

const T_PreviewStream* CPreviewStreamMgr::Find(const std::string& i_strDeviceId)
{
    OSMutexLocker objLocker(&m_mtxStreams);
    auto it = m_mapStreams.find(i_strDeviceId);
    // Records stay valid after the lock is released: each sits in its own heap block, and no shown
    // code erases one.
    return it == m_mapStreams.end() ? nullptr : it->second.get();
}

std::string CPreviewStreamMgr::ListTextLocked() const
{
    std::string strText;
    for (const auto& stEntry : m_mapStreams)
    {
        const T_PreviewStream& stStream = *stEntry.second;
        char szPort[8];
        // Up to five digits and the terminator fit the 8-byte buffer.
        snprintf(szPort, sizeof(szPort), "%u", (UInt32)stStream.u16Port);
        strText += stStream.strName + ":" + stStream.strPicturePath + ":" + stStream.strLocalAddr + ":" +
                   szPort + "\n";
    }
    return strText;
}

UInt16 CPreviewStreamMgr::TakeFreePortLocked()
{
    for (UInt32 u32Port = kFirstPort; u32Port <= kLastPort; ++u32Port)
    {
        // insert succeeds only for a port not yet in the set, so testing and reserving are one
        // step: with 30000 and 30001 taken, 30002 is returned.
        if (m_setPortsInUse.insert(UInt16(u32Port)).second)
        {
            return UInt16(u32Port);
        }
    }
    // 0 means all 1001 ports from 30000 to 31000 are taken; no stored record has port 0, since
    // Load drops such lines.
    return 0;
}
