// Preview streams of the chip-family transmitters: each device's UDP port (30000-31000) and picture path,
// kept stable across restarts in a list file, and the picture address that the web application fetches.
#ifndef PREVIEWSTREAM_H
#define PREVIEWSTREAM_H

#include "OSHeaders.h"
#include "OSMutex.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

// One device's preview stream.
struct T_PreviewStream
{
    std::string strName;        // the device id: twelve lower-case hex digits
    std::string strPicturePath; // "/preview/" + the id in upper case + "/pic.raw"
    std::string strLocalAddr;   // the controller's eth1 address when the record was made or loaded
    UInt16 u16Port = 0;         // UDP port of the thumbnail stream

    std::string GetLocalAddr() const { return strLocalAddr; }
    UInt32 GetPort() const { return u16Port; }
};

typedef std::function<void(const T_PreviewStream*)> PreviewStreamCallback;

class CPreviewStreamMgr
{
  public:
    enum : UInt16
    {
        kFirstPort = 30000,
        kLastPort = 31000,
        kPicturePort = 8088,
    };
    enum : UInt32
    {
        kWriteDelayMs = 500,
    };

    // The process's manager ("/usr/local/etc/qlnt_preview.conf" once the chip-family link has loaded it).
    static Bool16 Init(const std::string& i_strPath, const PreviewStreamCallback& i_fnCallback = nullptr)
    {
        return GetInstance().Load(i_strPath, i_fnCallback);
    }
    static T_PreviewStream* AddStream(const std::string& i_strDeviceId)
    {
        return GetInstance().Add(i_strDeviceId);
    }

    // "/preview/" + the text after the last "-" in upper case + "/pic.raw" when that text has twelve
    // characters, else "".
    static std::string GetPreviewPicturePath(const std::string& i_strDevName);
    // "http://" + the eth1 address + ":8088" + the picture path.
    static std::string GetPreviewUrl(const std::string& i_strDevName);
    // Dotted IPv4 address of "eth1", "0.0.0.0" without one.
    static std::string GetEth1Address();

    static CPreviewStreamMgr& GetInstance();

    CPreviewStreamMgr() = default;
    CPreviewStreamMgr(const CPreviewStreamMgr&) = delete;
    CPreviewStreamMgr& operator=(const CPreviewStreamMgr&) = delete;

    // Reads the list file and remembers its path for later writes; true when the file had content.
    // Lines that are malformed, name a device already known or give port 0 are dropped.
    Bool16 Load(const std::string& i_strPath, const PreviewStreamCallback& i_fnCallback);
    // The device's record, found or made with the lowest free port; the list file is rewritten for a
    // new record. Null, with a log line, when every port is taken. Records live as long as the manager.
    T_PreviewStream* Add(const std::string& i_strDeviceId);
    // The device's record or null.
    const T_PreviewStream* Find(const std::string& i_strDeviceId);

  private:
    // The list file's text: "name:path:address:port\n" per record, in name order.
    std::string ListTextLocked() const;
    UInt16 TakeFreePortLocked();

    OSMutex m_mtxStreams;
    std::map<std::string, std::unique_ptr<T_PreviewStream>> m_mapStreams;
    std::set<UInt16> m_setPortsInUse;
    std::string m_strPath;
};

#endif
