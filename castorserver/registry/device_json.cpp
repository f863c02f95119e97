// CDevice's JSON and XML forms: system configuration objects, project objects, XML items, web forms.
#include "device_json.h"

#include <json/json.h>
#include <tinyxml2.h>

#include "commandplan.h"
#include "device.h"
#include "devicenames.h"
#include "deviceproperties.h"
#include "devicestatusjson.h"
#include "ifaddr.h"
#include "jsonparse.h"
#include "kxlog.h"
#include "textutils.h"
#include "utf8text.h"

namespace
{
// Default preview frame rate. It returns 0, which ToWebJson reads as below 1, so a QLNT
// transmitter then gets the static preview image at the eth1 address instead of a per-device URL.
SInt32 NoPreviewFps()
{
    return 0;
}
// Default address source: asks GetIfAddrStr for the eth1 address into a 16-byte buffer and returns
// it as a string.
std::string Eth1Address()
{
    char szAddr[16];
    GetIfAddrStr("eth1", szAddr);
    return szAddr;
}
// Default per-device preview URL source: it ignores the device name and gives an empty URL.
std::string NoPreviewUrl(const std::string&)
{
    return "";
}

// Guards s_stPreview. The three function pointers are replaced together by SetDevicePreviewSource
// and copied together by PreviewSource, so a reader never sees old and new pointers mixed.
OSMutex s_objPreviewMutex;
// Starts with the three defaults, so every pointer can be called before any
// SetDevicePreviewSource.
T_DevicePreviewSource s_stPreview = {NoPreviewFps, Eth1Address, NoPreviewUrl};

// Returns a copy taken under the lock, so callers invoke the functions without holding
// s_objPreviewMutex. ToWebJson calls them while it holds the registry mutex.
T_DevicePreviewSource PreviewSource()
{
    OSMutexLocker objLocker(&s_objPreviewMutex);
    return s_stPreview;
}

// Indexed by the DEV_TYPE_ values from DEV_TYPE_TX to DEV_TYPE_HTX. TypeWord and TypeFromWord use
// the index as the type, so the order must follow the enum.
const char* const s_aTypeWords[] = {"Transmitter", "Receiver", "MRX", "WP", "GW", "HTX"};

// Types outside TX..HTX, DEV_TYPE_UNKNOWN included, get the fallback word. For example, 5 gives
// "HTX", while 6 or -1 give the fallback.
const char* TypeWord(SInt32 i_s32Type)
{
    return (i_s32Type >= DEV_TYPE_TX && i_s32Type < DEV_TYPE_UNKNOWN) ? s_aTypeWords[i_s32Type] : "Unknow";
}

// Inverse of TypeWord by exact, case-sensitive match. "Receiver" gives 1, but "receiver", the
// fallback word or an empty text give DEV_TYPE_UNKNOWN.
SInt32 TypeFromWord(const std::string& i_strWord)
{
    for (SInt32 i = DEV_TYPE_TX; i < DEV_TYPE_UNKNOWN; ++i)
    {
        if (i_strWord == s_aTypeWords[i])
        {
            return i;
        }
    }
    return DEV_TYPE_UNKNOWN;
}

// Readers that never throw: a member of another JSON type reads as empty, 0 or false.
Bool16 Has(const Json::Value& i_objValue, const char* i_pszKey)
{
    // A missing key and an explicit JSON null both count as absent, so the "only when present"
    // fields of the parsers keep their current values in either case.
    return i_objValue.isMember(i_pszKey) && !i_objValue[i_pszKey].isNull();
}

// Strings, numbers and booleans go through asString, so 12 gives "12" and true gives "true"; null,
// arrays and objects give "".
std::string Text(const Json::Value& i_objValue)
{
    if (i_objValue.isString() || i_objValue.isNumeric() || i_objValue.isBool())
    {
        return i_objValue.asString();
    }
    return "";
}

// Any value that fits an int is read directly. An unsigned value above the int range wraps, so
// 4294967295 gives -1. Strings, booleans and other types give 0.
SInt32 Int(const Json::Value& i_objValue)
{
    if (i_objValue.isInt())
    {
        return i_objValue.asInt();
    }
    if (i_objValue.isUInt())
    {
        return (SInt32)i_objValue.asUInt();
    }
    return 0;
}

// Mirror of Int: a negative int wraps, so -1 gives 4294967295. Strings, booleans and other types
// give 0.
UInt32 UInt(const Json::Value& i_objValue)
{
    if (i_objValue.isUInt())
    {
        return i_objValue.asUInt();
    }
    if (i_objValue.isInt())
    {
        return (UInt32)i_objValue.asInt();
    }
    return 0;
}

// Booleans are read as they are, and integral numbers are true when non-zero. A string such as
// "true" reads as false.
Bool16 Bool(const Json::Value& i_objValue)
{
    if (i_objValue.isBool())
    {
        return i_objValue.asBool();
    }
    if (i_objValue.isIntegral())
    {
        return i_objValue.asLargestInt() != 0;
    }
    return false;
}

// Sub-transmitter names end up in commands to the devices, so only plain device names are taken.
Bool16 IsUsableSubTxName(const std::string& i_strName)
{
    // A rejected name is dropped after the warning, so the part it would have filled keeps its
    // previous value.
    if (IsPlainDeviceName(i_strName))
    {
        return true;
    }
    UNLESS_PLANNING(
        LOG_WARN("sub-transmitter name [%s] ignored: not a plain device name", i_strName.c_str()));
    return false;
}

// Sorts a sub-transmitter name into the secondary (TQ527Y) or the primary (TQ527M) part.
void ReadSubTxName(const std::string& i_strName, std::string& io_strPrimary, std::string& io_strSecondary)
{
    // The markers are searched anywhere in the name, and TQ527Y is checked first, so a name
    // holding both markers fills only the secondary part. A name with neither marker is ignored.
    if (i_strName.find("TQ527Y") != std::string::npos)
    {
        if (IsUsableSubTxName(i_strName))
        {
            io_strSecondary = i_strName;
        }
    }
    else if (i_strName.find("TQ527M") != std::string::npos)
    {
        if (IsUsableSubTxName(i_strName))
        {
            io_strPrimary = i_strName;
        }
    }
}

// Sorts the names under i_pszKey of the array's objects into the hybrid transmitter's parts.
void ReadSubTxNames(const Json::Value& i_objArray, const char* i_pszKey, std::string& io_strPrimary,
                    std::string& io_strSecondary)
{
    // A null or non-array value leaves both parts as they were.
    if (!i_objArray.isArray())
    {
        return;
    }
    // Later items overwrite earlier ones, so with two TQ527M names the last one becomes the
    // primary part.
    for (const Json::Value& objItem : i_objArray)
    {
        if (objItem.isObject())
        {
            ReadSubTxName(Text(objItem[i_pszKey]), io_strPrimary, io_strSecondary);
        }
    }
}

std::string Eth1Url(const std::string& i_strPath)
{
    return "http://" + PreviewSource().pfnGetEth1Address() + i_strPath;
}

// Calls the reader for every element of the array (named i_pszWhat in log lines).
void ForEachDeviceObject(const Json::Value& i_objArray, const char* i_pszWhat,
                         const std::function<void(const Json::Value&)>& i_fnRead)
{
    // An absent array reads no device and logs nothing; any other non-array value is warned about.
    if (i_objArray.isNull())
    {
        return;
    }
    if (!i_objArray.isArray())
    {
        UNLESS_PLANNING(LOG_WARN("%s is not an array, no device read", i_pszWhat));
        return;
    }
    for (const Json::Value& objElement : i_objArray)
    {
        // Null elements are skipped silently, while other non-objects are skipped with a warning.
        if (objElement.isNull())
        {
            continue;
        }
        if (!objElement.isObject())
        {
            UNLESS_PLANNING(LOG_WARN("%s element is not an object, skipped", i_pszWhat));
            continue;
        }
        i_fnRead(objElement);
    }
}
} // namespace

// Each null pointer in i_stSource restores that source's default rather than keeping the one
// currently set.
void SetDevicePreviewSource(const T_DevicePreviewSource& i_stSource)
{
    OSMutexLocker objLocker(&s_objPreviewMutex);
    s_stPreview.pfnGetPreviewFps = i_stSource.pfnGetPreviewFps ? i_stSource.pfnGetPreviewFps : NoPreviewFps;
    s_stPreview.pfnGetEth1Address = i_stSource.pfnGetEth1Address ? i_stSource.pfnGetEth1Address : Eth1Address;
    s_stPreview.pfnGetPreviewUrl = i_stSource.pfnGetPreviewUrl ? i_stSource.pfnGetPreviewUrl : NoPreviewUrl;
}

// Copies under the registry mutex so the snapshot is consistent. The receiver's source is resolved
// through FindDevice, which finds a plan's drafts first while planning. The full form shows the
// source's device name and the short form its true name; the source is empty when txName names no
// record.
void CDevice::CopyForm(T_DeviceForm& o_stForm, SInt32 i_s32Full) const
{
    OSMutexLocker objLocker(GetDeviceMutex());
    o_stForm.s32Full = i_s32Full;
    o_stForm.strDevName = m_strDevName;
    o_stForm.strTrueName = m_strTrueName;
    o_stForm.strAliasName = m_strAliasName;
    o_stForm.s32DevType = m_s32DevType;
    // FindDevice is called with the mutex already held; the mutex is recursive, so this does not
    // block.
    if (m_s32DevType == DEV_TYPE_RX || m_s32DevType == DEV_TYPE_MRX)
    {
        CDevice* pSource = FindDevice(m_strTxName);
        o_stForm.strSourceName =
            pSource == nullptr ? "" : (i_s32Full ? pSource->m_strDevName : pSource->m_strTrueName);
    }
    if (m_s32DevType == DEV_TYPE_HTX)
    {
        o_stForm.strPrimarySubTxName = m_strPrimarySubTxName;
        o_stForm.strSecondarySubTxName = m_strSecondarySubTxName;
    }
    // The six signal names are copied only for plain receivers (not MRX) in the full form. The
    // order video, audio, audio2, usb, infrared, serial must match the key order in FormToJson.
    if (i_s32Full && m_s32DevType == DEV_TYPE_RX)
    {
        const std::string* apSignals[] = {&m_strVideoTxName, &m_strAudioTxName,    &m_strAudio2TxName,
                                          &m_strUsbTxName,   &m_strInfraredTxName, &m_strSerialTxName};
        for (size_t i = 0; i < 6; ++i)
        {
            o_stForm.strSignalTxNames[i] = *apSignals[i];
        }
    }
    if (i_s32Full)
    {
        o_stForm.strInfrared2Mode = m_strInfrared2Mode;
        o_stForm.strSerial2Mode = m_strSerial2Mode;
        o_stForm.strParentDevice = m_strParentDevice;
        o_stForm.strPreviewUrl = m_strPreviewUrl;
    }
    o_stForm.bOnline = m_bOnline;
    o_stForm.objPos = m_objPos;
    o_stForm.s32RxStatus = m_s32RxStatus;
    o_stForm.u32Sequence = m_u32Sequence;
    o_stForm.bPreviewEnable = m_bPreviewEnable;
    o_stForm.vecGroups = WrittenGroups(m_vecGroups);
    o_stForm.bNameOverlap = m_bNameOverlap;
    o_stForm.bSRenable = m_bSRenable;
    o_stForm.bCRenable = m_bCRenable;
}

namespace
{
// Builds JSON from the snapshot alone, so it needs no lock. The short form (s32Full 0) leaves out
// devName, the signal names, both modes, rxstatus, parentdevice, previewurl, nameoverlap and the
// SR/CR switches.
void FormToJson(const T_DeviceForm& i_stForm, Json::Value& o_objValue)
{
    SInt32 s32Full = i_stForm.s32Full;
    SInt32 s32Type = i_stForm.s32DevType;
    if (s32Full)
    {
        o_objValue["devName"] = i_stForm.strDevName;
    }
    o_objValue["trueName"] = i_stForm.strTrueName;
    o_objValue["aliasName"] = i_stForm.strAliasName;
    o_objValue["deviceType"] = TypeWord(s32Type);
    if (s32Type == DEV_TYPE_RX || s32Type == DEV_TYPE_MRX)
    {
        o_objValue["txName"] = i_stForm.strSourceName;
    }
    if (s32Type == DEV_TYPE_HTX)
    {
        // txinfo holds the secondary part at index 0 and the primary at 1. ParseSystemJson sorts
        // parts by their name marker, not by index.
        Json::Value& objTxInfo = o_objValue["txinfo"] = Json::Value(Json::arrayValue);
        objTxInfo[0]["name"] = i_stForm.strSecondarySubTxName;
        objTxInfo[1]["name"] = i_stForm.strPrimarySubTxName;
    }
    if (s32Full && s32Type == DEV_TYPE_RX)
    {
        const char* const apszKeys[] = {"videoTxName", "audioTxName",    "audio2TxName",
                                        "usbTxName",   "infraredTxName", "serialTxName"};
        for (size_t i = 0; i < 6; ++i)
        {
            o_objValue[apszKeys[i]] = i_stForm.strSignalTxNames[i];
        }
    }
    if (s32Full)
    {
        o_objValue["infrared2mode"] = i_stForm.strInfrared2Mode;
        o_objValue["serial2mode"] = i_stForm.strSerial2Mode;
    }
    o_objValue["online"] = i_stForm.bOnline != 0;
    const CWallPos& objPos = i_stForm.objPos;
    // Only a CWallPos built from four values writes "pos"; a default-constructed one writes
    // nothing.
    if (objPos.IsSet())
    {
        Json::Value& objPosValue = o_objValue["pos"];
        objPosValue["x"] = objPos.GetX();
        objPosValue["y"] = objPos.GetY();
        objPosValue["n"] = objPos.GetN();
        objPosValue["m"] = objPos.GetM();
    }
    if (s32Full)
    {
        o_objValue["rxstatus"] = i_stForm.s32RxStatus;
    }
    o_objValue["sequence"] = (Json::UInt)i_stForm.u32Sequence;
    // "y"/"n" pairs with both parsers, which enable preview only for exactly "y".
    o_objValue["preview_enable"] = i_stForm.bPreviewEnable ? "y" : "n";
    if (!i_stForm.vecGroups.empty())
    {
        o_objValue["group"] = GroupsToJson(i_stForm.vecGroups, true);
    }
    if (s32Full && !i_stForm.strParentDevice.empty())
    {
        o_objValue["parentdevice"] = i_stForm.strParentDevice;
    }
    // nameoverlap is written only together with a non-empty preview URL; when it is absent,
    // ParseSystemJson keeps the current flag.
    if (s32Full && !i_stForm.strPreviewUrl.empty())
    {
        o_objValue["previewurl"] = i_stForm.strPreviewUrl;
        o_objValue["nameoverlap"] = i_stForm.bNameOverlap != 0;
    }
    if (s32Full)
    {
        o_objValue["SRenable"] = i_stForm.bSRenable != 0;
        o_objValue["CRenable"] = i_stForm.bCRenable != 0;
    }
}

// One <item> per record: "name" is the alias and "hostname" the device name. The attribute names
// match the "@" keys that ParseProjectJson and ParseProjectDevsJson read.
void FormToXml(const T_DeviceForm& i_stForm, tinyxml2::XMLDocument& io_objDoc,
               tinyxml2::XMLElement* io_pParent)
{
    tinyxml2::XMLElement* pItem = io_objDoc.NewElement("item");
    pItem->SetAttribute("name", WithoutNul(i_stForm.strAliasName).c_str());
    pItem->SetAttribute("hostname", WithoutNul(i_stForm.strDevName).c_str());
    pItem->SetAttribute("sequence", (unsigned)i_stForm.u32Sequence);
    pItem->SetAttribute("preview_enable", i_stForm.bPreviewEnable ? "y" : "n");
    if (i_stForm.s32DevType == DEV_TYPE_HTX)
    {
        tinyxml2::XMLElement* pTx = io_objDoc.NewElement("TX");
        // Secondary before primary, the same order as txinfo in FormToJson.
        for (const std::string* pName : {&i_stForm.strSecondarySubTxName, &i_stForm.strPrimarySubTxName})
        {
            tinyxml2::XMLElement* pTxItem = io_objDoc.NewElement("item");
            pTxItem->SetAttribute("name", WithoutNul(*pName).c_str());
            pTx->InsertEndChild(pTxItem);
        }
        pItem->InsertEndChild(pTx);
    }
    WriteGroupsXml(i_stForm.vecGroups, io_objDoc, pItem, true);
    io_pParent->InsertEndChild(pItem);
}
} // namespace

// The snapshot is taken under the lock and the JSON is built after the lock is released; the
// result is always 1.
SInt32 CDevice::ToJson(Json::Value& o_objValue, SInt32 i_s32Full) const
{
    T_DeviceForm stForm;
    CopyForm(stForm, i_s32Full);
    FormToJson(stForm, o_objValue);
    return 1;
}

// A null value returns 0 silently; a non-object value returns 0 with a warning. Otherwise the
// record is updated under the registry mutex and 1 is returned. A name that is not plain leaves
// both names unchanged, but every other field is still read.
SInt32 CDevice::ParseSystemJson(const Json::Value& i_objValue)
{
    if (i_objValue.isNull())
    {
        return 0;
    }
    if (!i_objValue.isObject())
    {
        UNLESS_PLANNING(
            LOG_WARN("ParseSystemJson device [%s]: not an object, record unchanged", m_strDevName.c_str()));
        return 0;
    }
    OSMutexLocker objLocker(GetDeviceMutex());
    // devName is preferred and trueName used when devName is absent or null. A known model name is
    // taken as the device name and the true name is derived; anything else is taken as the true
    // name and the device name is derived.
    std::string strName = Text(Has(i_objValue, "devName") ? i_objValue["devName"] : i_objValue["trueName"]);
    Bool16 bDevName = IsKnownModel(strName);
    std::string strDevName = bDevName ? strName : DevNameFromTrueName(strName);
    if (IsPlainDeviceName(strDevName))
    {
        SetNames(strDevName, bDevName ? TrueNameFromDevName(strName) : strName);
    }
    else
    {
        UNLESS_PLANNING(LOG_WARN("ParseSystemJson device [%s]: name [%s] ignored, not a plain device name",
                                 m_strDevName.c_str(), strName.c_str()));
    }

    // Alias and txName are overwritten in every case and become "" when their keys are absent.
    SetAliasName(Text(i_objValue["aliasName"]));
    m_strTxName = Text(i_objValue["txName"]);
    struct T_SignalKey
    {
        const char* pszKey;
        std::string* pField;
    };
    const T_SignalKey aSignals[] = {
        {"videoTxName", &m_strVideoTxName},       {"audioTxName", &m_strAudioTxName},
        {"audio2TxName", &m_strAudio2TxName},     {"usbTxName", &m_strUsbTxName},
        {"infraredTxName", &m_strInfraredTxName}, {"serialTxName", &m_strSerialTxName}};
    // Each signal name that is absent falls back to txName. For example,
    // {"txName":"A","audioTxName":"B"} gives video A, audio B, and usb, infrared, serial and
    // audio2 A.
    for (const T_SignalKey& stSignal : aSignals)
    {
        *stSignal.pField = Has(i_objValue, stSignal.pszKey) ? Text(i_objValue[stSignal.pszKey]) : m_strTxName;
    }
    if (Has(i_objValue, "infrared2mode"))
    {
        m_strInfrared2Mode = Text(i_objValue["infrared2mode"]);
    }
    if (Has(i_objValue, "serial2mode"))
    {
        m_strSerial2Mode = Text(i_objValue["serial2mode"]);
    }
    ReadSubTxNames(i_objValue["txinfo"], "name", m_strPrimarySubTxName, m_strSecondarySubTxName);
    // A txName with ';' on a non-multiview device sets status 3, but an "rxstatus" key read
    // further down overrides it, so the order matters.
    if (m_strTxName.find(';') != std::string::npos && !IsMviewName(m_strDevName))
    {
        m_s32RxStatus = 3;
    }

    // The type word comes first. An unknown word falls back to the kind derived from the device
    // name as set above, and an MRX name forces DEV_TYPE_MRX whatever the word says.
    m_s32DevType = TypeFromWord(Text(i_objValue["deviceType"]));
    if (m_s32DevType == DEV_TYPE_UNKNOWN)
    {
        m_s32DevType = KindFromDevName(m_strDevName, DEV_TYPE_UNKNOWN);
    }
    if (IsMrxName(m_strDevName))
    {
        m_s32DevType = DEV_TYPE_MRX;
    }

    if (Has(i_objValue, "rxstatus"))
    {
        m_s32RxStatus = Int(i_objValue["rxstatus"]);
    }
    // The position is replaced only when "pos" is an object; a missing coordinate reads as 0
    // through Int.
    const Json::Value& objPos = i_objValue["pos"];
    if (objPos.isObject())
    {
        m_objPos = CWallPos(Int(objPos["x"]), Int(objPos["y"]), Int(objPos["n"]), Int(objPos["m"]));
    }
    if (Has(i_objValue, "sequence"))
    {
        m_u32Sequence = UInt(i_objValue["sequence"]);
    }
    if (Has(i_objValue, "preview_enable"))
    {
        m_bPreviewEnable = Text(i_objValue["preview_enable"]) == "y";
    }
    // Groups are replaced on every parse, and an empty or missing list falls back to ResetGroups.
    // The keys below change their fields only when present.
    m_vecGroups = ReadGroupArray(i_objValue["group"], false);
    if (m_vecGroups.empty())
    {
        ResetGroups();
    }
    if (Has(i_objValue, "parentdevice"))
    {
        m_strParentDevice = Text(i_objValue["parentdevice"]);
    }
    if (Has(i_objValue, "previewurl"))
    {
        m_strPreviewUrl = Text(i_objValue["previewurl"]);
    }
    if (Has(i_objValue, "nameoverlap"))
    {
        m_bNameOverlap = Bool(i_objValue["nameoverlap"]);
    }
    if (Has(i_objValue, "SRenable"))
    {
        m_bSRenable = Bool(i_objValue["SRenable"]);
    }
    if (Has(i_objValue, "CRenable"))
    {
        m_bCRenable = Bool(i_objValue["CRenable"]);
    }
    return 1;
}

// Reads the project form. Names and type are not touched here; "@hostname" only chooses the record
// in ParseProjectDevsJson. Returns 0 for null or non-object input and 1 otherwise.
SInt32 CDevice::ParseProjectJson(const Json::Value& i_objValue)
{
    if (i_objValue.isNull())
    {
        return 0;
    }
    if (!i_objValue.isObject())
    {
        LOG_WARN("ParseProjectJson device [%s]: not an object, record unchanged", m_strDevName.c_str());
        return 0;
    }
    OSMutexLocker objLocker(GetDeviceMutex());
    if (Has(i_objValue, "@name"))
    {
        SetAliasName(Text(i_objValue["@name"]));
    }
    if (Has(i_objValue, "@sequence"))
    {
        m_u32Sequence = (UInt32)ParseDecimalText(Text(i_objValue["@sequence"]));
    }
    // A missing "@preview_enable" means enabled, whereas ParseSystemJson keeps the current value
    // when its key is missing.
    m_bPreviewEnable = Has(i_objValue, "@preview_enable") ? Text(i_objValue["@preview_enable"]) == "y" : 1;
    ReadSubTxNames(i_objValue["TX"], "@name", m_strPrimarySubTxName, m_strSecondarySubTxName);
    m_vecGroups = ReadGroupArray(i_objValue["group"], true);
    if (m_vecGroups.empty())
    {
        ResetGroups();
    }
    if (Has(i_objValue, "@parentdevice"))
    {
        m_strParentDevice = Text(i_objValue["@parentdevice"]);
        if (!m_strParentDevice.empty())
        {
            m_strPreviewUrl = "http://0.0.0.0/logo.jpg";
            m_bNameOverlap = 1;
        }
    }
    if (Has(i_objValue, "@previewurl"))
    {
        m_strPreviewUrl = Text(i_objValue["@previewurl"]);
    }
    if (Has(i_objValue, "@nameoverlap"))
    {
        // Only the exact text "true" sets the flag; any other present value clears it.
        m_bNameOverlap = Text(i_objValue["@nameoverlap"]) == "true";
    }
    // An imported record is always taken back from removed.
    m_bRemoved = 0;
    return 1;
}

// Runs under the registry mutex with one copy of the preview source. previewurl is decided in
// three steps, each overriding the one before: the QLNT transmitter source, then the stored URL
// when online with an address, then the image used when preview is disabled.
SInt32 CDevice::ToWebJson(Json::Value& o_objValue) const
{
    OSMutexLocker objLocker(GetDeviceMutex());
    T_DevicePreviewSource stPreview = PreviewSource();
    o_objValue["trueName"] = m_strTrueName;
    o_objValue["aliasName"] = m_strAliasName;
    o_objValue["ip"] = m_strIp;
    o_objValue["deviceType"] = TypeWord(m_s32DevType);
    if (m_s32DevType == DEV_TYPE_RX || m_s32DevType == DEV_TYPE_MRX)
    {
        // The source is shown by its true name, and as "" when txName resolves to no record.
        CDevice* pSource = FindDevice(m_strTxName);
        o_objValue["txName"] = pSource == nullptr ? "" : pSource->GetTrueName();
    }
    if (m_s32DevType == DEV_TYPE_HTX)
    {
        o_objValue["nameoverlay"] = false;
        Json::Value objTxInfo(Json::arrayValue);
        // Primary first here, unlike txinfo in FormToJson. A part naming no record is left out, so
        // the array holds zero, one or two names.
        for (const std::string* pName : {&m_strPrimarySubTxName, &m_strSecondarySubTxName})
        {
            CDevice* pSubTx = FindDevice(*pName);
            if (pSubTx != nullptr)
            {
                objTxInfo.append(pSubTx->GetTrueName());
            }
        }
        o_objValue["txinfo"] = objTxInfo;
    }
    // A hybrid transmitter part always gets "show"; "htx" appears only when a hybrid transmitter
    // holding it is found.
    if (IsHtxPrimaryName(m_strDevName) || IsHtxSecondaryName(m_strDevName))
    {
        CDevice* pHybridTx = FindHybridTxBySubTx(m_strDevName);
        if (pHybridTx != nullptr)
        {
            o_objValue["htx"] = pHybridTx->GetTrueName();
        }
        o_objValue["show"] = true;
    }
    o_objValue["online"] = m_bOnline != 0;
    o_objValue["sequence"] = (Json::UInt)m_u32Sequence;
    o_objValue["group"] = GroupsToJson(m_vecGroups);

    // A virtual device shows its parent's address and state; the record itself is left as it is.
    std::string strIp = m_strIp;
    Bool16 bOnline = m_bOnline;
    // The parent counts only when it is found and online; otherwise the record's own address and
    // flag stay in place.
    CDevice* pParent = m_strParentDevice.empty() ? nullptr : FindDevice(m_strParentDevice);
    if (pParent != nullptr && pParent->IsOnline())
    {
        strIp = pParent->GetIp();
        bOnline = 1;
        o_objValue["ip"] = strIp;
        o_objValue["online"] = true;
        o_objValue["virtual"] = true;
    }
    if (::IsQlntFamily(m_strDevName) && m_s32DevType == DEV_TYPE_TX)
    {
        // A frame rate below 1, the default 0 included, gives the static image at the eth1
        // address; otherwise the URL comes from the preview source for this device name.
        bool bStatic = stPreview.pfnGetPreviewFps() < 1;
        o_objValue["previewurl"] =
            bStatic ? "http://" + stPreview.pfnGetEth1Address() + "/customization/previewImage.jpg"
                    : stPreview.pfnGetPreviewUrl(m_strDevName);
        o_objValue["nameoverlap"] = bStatic;
    }
    if (bOnline && !strIp.empty() && !m_strPreviewUrl.empty())
    {
        o_objValue["previewurl"] = ReplaceAll(m_strPreviewUrl, "0.0.0.0", strIp);
        o_objValue["nameoverlap"] = m_bNameOverlap != 0;
    }
    if (m_s32DevType == DEV_TYPE_TX && !m_bPreviewEnable)
    {
        // At most the first 62 characters of the URL are kept.
        o_objValue["previewurl"] = Eth1Url("/publictx.jpg").substr(0, 62);
        o_objValue["nameoverlap"] = true;
    }
    return 1;
}

// Always the full snapshot; FormToXml uses only names, sequence, preview flag, sub-transmitters
// and groups.
void CDevice::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    T_DeviceForm stForm;
    CopyForm(stForm, 1);
    FormToXml(stForm, io_objDoc, io_pParent);
}

// The mutex is held for the whole walk, so every form comes from the same moment. Removed records
// are skipped, though the reservation counts them as well.
std::vector<T_DeviceForm> CopyDeviceForms()
{
    OSMutexLocker objLocker(GetDeviceMutex());
    std::vector<T_DeviceForm> vecForms;
    vecForms.reserve(DeviceCount());
    ForEachDevice(
        [&vecForms](CDevice* i_pDevice)
        {
            if (i_pDevice->IsRemoved())
            {
                LOG_DEBUG("Device [%s] is removed", i_pDevice->GetDevName().c_str());
                return;
            }
            vecForms.emplace_back();
            i_pDevice->CopyForm(vecForms.back(), 1);
        });
    return vecForms;
}

// A null value becomes an array, and an existing array is appended to. The forms are copied under
// the lock and turned into JSON after it is released. Always returns 1.
SInt32 WriteDevicesJson(Json::Value& o_objArray)
{
    if (o_objArray.isNull())
    {
        o_objArray = Json::Value(Json::arrayValue);
    }
    for (const T_DeviceForm& stForm : CopyDeviceForms())
    {
        FormToJson(stForm, o_objArray.append(Json::Value(Json::objectValue)));
    }
    return 1;
}

// Two forms give "[{...},{...}]", and an empty vector gives "[]".
void AppendDevicesJson(const std::vector<T_DeviceForm>& i_vecForms, std::string& io_strText)
{
    // One record's value at a time: the text is the fast writer's form of the whole array, without the
    // array's values ever being held at once.
    Json::FastWriter objWriter;
    objWriter.omitEndingLineFeed();
    io_strText += '[';
    for (size_t i = 0; i < i_vecForms.size(); ++i)
    {
        Json::Value objDevice(Json::objectValue);
        FormToJson(i_vecForms[i], objDevice);
        // The intakes let no bytes that are no UTF-8 in; should a text hold them anyway, the writer
        // would turn them into replacement characters that swallow valid neighbours.
        RepairJsonTexts(objDevice);
        if (i > 0)
        {
            io_strText += ',';
        }
        io_strText += objWriter.write(objDevice);
    }
    io_strText += ']';
}

// Each item is added to the scratch element, printed, then deleted, so the scratch document holds
// at most one item. An empty vector prints an empty devices element.
void PrintDevicesXml(const std::vector<T_DeviceForm>& i_vecForms, tinyxml2::XMLPrinter& io_objPrinter)
{
    // Printed item by item from one scratch element: the printer writes what printing the whole
    // document would.
    tinyxml2::XMLDocument objScratch;
    tinyxml2::XMLElement* pDevices = objScratch.NewElement("devices");
    objScratch.InsertEndChild(pDevices);
    io_objPrinter.OpenElement("devices");
    for (const T_DeviceForm& stForm : i_vecForms)
    {
        FormToXml(stForm, objScratch, pDevices);
        tinyxml2::XMLElement* pItem = pDevices->LastChildElement();
        pItem->Accept(&io_objPrinter);
        pDevices->DeleteChild(pItem);
    }
    io_objPrinter.CloseElement();
}

// The whole list is read under one lock, so no other thread sees it half imported. Names resolve
// as in ParseSystemJson; a name that finds no record and is of no known model gets none, and its
// element is skipped.
void ParseSystemDevsJson(const Json::Value& i_objArray)
{
    OSMutexLocker objLocker(GetDeviceMutex());
    ForEachDeviceObject(i_objArray, "devicelist",
                        [](const Json::Value& i_objDevice)
                        {
                            std::string strName = Text(i_objDevice["trueName"]);
                            if (Has(i_objDevice, "devName"))
                            {
                                strName = Text(i_objDevice["devName"]);
                            }
                            if (!IsKnownModel(strName))
                            {
                                strName = DevNameFromTrueName(strName);
                            }
                            LOG_INFO("ParseSystemDevsJson device [%s]", strName.c_str());
                            // Each stored device is its own record: another record's alias never
                            // stands for it.
                            CDevice* pDevice = FindOrCreateDeviceByKey(strName, 0);
                            if (pDevice != nullptr)
                            {
                                pDevice->ParseSystemJson(i_objDevice);
                            }
                        });
}

// "@hostname" is used as it is, with no true-name conversion; a missing one reads as "".
void ParseProjectDevsJson(const Json::Value& i_objArray)
{
    OSMutexLocker objLocker(GetDeviceMutex());
    ForEachDeviceObject(i_objArray, "devices",
                        [](const Json::Value& i_objDevice)
                        {
                            // "@hostname" is the device name: another record's alias never stands
                            // for it.
                            std::string strName = Text(i_objDevice["@hostname"]);
                            CDevice* pDevice = FindOrCreateDeviceByKey(strName, 0);
                            if (pDevice != nullptr)
                            {
                                pDevice->ParseProjectJson(i_objDevice);
                            }
                        });
}

// The element is filled before it is inserted; with no records, an empty <devices> is still added.
void WriteDevicesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent)
{
    tinyxml2::XMLElement* pDevices = io_objDoc.NewElement("devices");
    for (const T_DeviceForm& stForm : CopyDeviceForms())
    {
        FormToXml(stForm, io_objDoc, pDevices);
    }
    io_pParent->InsertEndChild(pDevices);
}

// Web forms of every record that is not removed, built while the mutex is held, which ToWebJson
// takes again recursively. With no records the text is "\r\n{}" rather than an empty array.
std::string GetDevicesJsonString()
{
    OSMutexLocker objLocker(GetDeviceMutex());
    Json::Value objArray(Json::arrayValue);
    ForEachDevice(
        [&objArray](CDevice* i_pDevice)
        {
            if (i_pDevice->IsRemoved())
            {
                LOG_INFO("Device [%s] is removed", i_pDevice->GetDevName().c_str());
                return;
            }
            Json::Value objDevice;
            i_pDevice->ToWebJson(objDevice);
            objArray.append(objDevice);
        });
    if (objArray.empty())
    {
        return "\r\n{}";
    }
    return IndentedJsonText(objArray);
}
