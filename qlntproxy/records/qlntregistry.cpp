// The chip-family device registry: records by id, device lists, the device file, the action sets and
// their flush, USB-extender pairing, and the preview count and rate.
#include "qlntregistry.h"

#include "OSMutex.h"
#include "icronusbdevice.h"
#include "jsonparse.h"
#include "kxlog.h"
#include "qlntcmdhandler.h"
#include "qlntproxy.h"
#include "qlnttables.h"
#include "stringsplitter.h"

#include <json/json.h>

#include <cctype>
#include <cstdint>
#include <map>
#include <memory>
#include <strings.h>
#include <vector>

namespace
{
// The enum order is the run order of FlushQlntDeviceActions. Video, USB-source and audio start
// sets come first, then joins and USB pairing, and the infrared and RS-232 routes come last.
// Reordering the enum changes when each action runs.
enum E_ActionSet
{
    kVideoStart,
    kUsbSource,
    kHdmiAudioStart,
    kAudioStart,
    kVideoJoin,
    kUsbPair,
    kHdmiAudioJoin,
    kAudioJoin,
    kInfraredSwitch,
    kRs232Switch,
    kActionSetCount
};

// One recursive mutex guards the device map and every action set, so functions here may call each
// other while holding it. The map holds the records, and nothing here removes them.
struct T_Registry
{
    OSMutex mtx; // recursive
    std::map<std::string, CQlntDevice*> mapDevices;
    // Insertion order, each record at most once.
    std::vector<CQlntDevice*> avecSets[kActionSetCount];
};

T_Registry* s_pRegistry = nullptr;

// Each access builds the registry first if needed, so callers running during static initialisation
// can use it whatever their order.
T_Registry& Registry()
{
    InitQlntDeviceModule();
    return *s_pRegistry;
}

// Built before main runs.
const bool s_bModuleReady = (InitQlntDeviceModule(), true);

// A null device is ignored, and a device already in the set is not added again. Queueing twice
// before a flush runs the action once, in first-insertion order.
void AddToSet(E_ActionSet i_eSet, CQlntDevice* i_pDevice)
{
    if (i_pDevice == nullptr)
    {
        return;
    }
    CQlntRegistryLock objLock;
    std::vector<CQlntDevice*>& vecSet = Registry().avecSets[i_eSet];
    for (CQlntDevice* pMember : vecSet)
    {
        if (pMember == i_pDevice)
        {
            return;
        }
    }
    vecSet.push_back(i_pDevice);
}

// Each pair of hex digits is emitted as one escaped byte. An odd-length word gets a leading 0 on
// its first digit, so "abc" becomes \x0a\xbc and "7" becomes \x07.
void AppendHexWord(const std::string& i_strWord, std::string& io_strOut)
{
    size_t uLen = i_strWord.size();
    size_t uPos = 0;
    if (uLen % 2 == 1)
    {
        io_strOut += "\\x0";
        io_strOut += i_strWord[0];
        uPos = 1;
    }
    for (; uPos < uLen; uPos += 2)
    {
        io_strOut += "\\x";
        io_strOut += i_strWord.substr(uPos, 2);
    }
}

// A device is included when it is listed and its name occurs anywhere in the request text. The
// status form also takes devices not yet described. The result is always 1.
int DevicesJson(const std::string& i_strRequest, const char* i_pszMember, bool i_bStatus,
                std::string& o_strJson)
{
    Json::Value jsonRoot(Json::objectValue);
    // An empty array rather than null, so a client can always iterate it.
    Json::Value& jsonDevices = jsonRoot[i_pszMember] = Json::Value(Json::arrayValue);
    {
        CQlntRegistryLock objLock;
        for (auto& entry : Registry().mapDevices)
        {
            CQlntDevice* pDevice = entry.second;
            if (!pDevice->IsListed() || i_strRequest.find(pDevice->GetDeviceName()) == std::string::npos)
            {
                continue;
            }
            if (!i_bStatus && !pDevice->IsDescribed())
            {
                continue;
            }
            // Indexing one past the end appends a new element.
            Json::Value& jsonElem = jsonDevices[jsonDevices.size()];
            if (i_bStatus)
                pDevice->ToDeviceStatusJson(jsonElem);
            else
                pDevice->ToDeviceJson(jsonElem);
        }
    }
    // StyledWriter produces indented, multi-line text, unlike the compact writers used for the
    // device file.
    Json::StyledWriter objWriter;
    o_strJson = objWriter.write(jsonRoot);
    return 1;
}
} // namespace

// As a function-local static, the lambda runs once per process even with concurrent callers.
// GetQlntTimingCandidates is called before the registry exists.
void InitQlntDeviceModule()
{
    // The registry stays for the life of the process: pool threads may still use records while the
    // program exits.
    static T_Registry* s_pBuilt = []
    {
        GetQlntTimingCandidates();
        s_pRegistry = new T_Registry();
        return s_pRegistry;
    }();
    (void)s_pBuilt;
    (void)s_bModuleReady;
}

CQlntRegistryLock::CQlntRegistryLock()
{
    Registry().mtx.Lock();
}

CQlntRegistryLock::~CQlntRegistryLock()
{
    // s_pRegistry is used directly because the constructor has already built the registry.
    s_pRegistry->mtx.Unlock();
}

// The key is the text after the first dash, lowercased, so "X-AbC1" gives "abc1". It is returned
// only if IsQlntDeviceId accepts it, and a name with no dash gives an empty key.
std::string GetDeviceKey(const std::string& i_strName)
{
    size_t uDash = i_strName.find('-');
    if (uDash == std::string::npos)
    {
        return std::string();
    }
    std::string strId = i_strName.substr(uDash + 1);
    for (char& c : strId)
    {
        c = char(tolower((unsigned char)c));
    }
    return IsQlntDeviceId(strId) ? strId : std::string();
}

CQlntDevice* AddQlntDevice(const std::string& i_strDeviceId)
{
    // Invalid ids are refused before the lock is taken.
    if (!IsQlntDeviceId(i_strDeviceId))
    {
        return nullptr;
    }
    CQlntRegistryLock objLock;
    // operator[] inserts a null slot for a new id, which is then filled through the reference. An
    // existing id returns its record unchanged.
    CQlntDevice*& pDevice = Registry().mapDevices[i_strDeviceId];
    if (pDevice == nullptr)
    {
        pDevice = new CQlntDevice();
        pDevice->SetDeviceId(i_strDeviceId);
        LOG_INFO("@@@@@@Add new Qlnt device ID [%s]", i_strDeviceId.c_str());
    }
    return pDevice;
}

CQlntDevice* AddQlntDeviceByName(const std::string& i_strName)
{
    return AddQlntDevice(GetDeviceKey(i_strName));
}

CQlntDevice* FindQlntDevice(const std::string& i_strDeviceId)
{
    if (!IsQlntDeviceId(i_strDeviceId))
    {
        return nullptr;
    }
    CQlntRegistryLock objLock;
    auto it = Registry().mapDevices.find(i_strDeviceId);
    return it == Registry().mapDevices.end() ? nullptr : it->second;
}

CQlntDevice* FindQlntDeviceByName(const std::string& i_strName)
{
    return FindQlntDevice(GetDeviceKey(i_strName));
}

std::string QlntDeviceNameOf(const std::string& i_strDeviceId)
{
    // Because the lock is recursive, FindQlntDevice can take it again, keeping the lookup and
    // MakeDeviceName under one hold.
    CQlntRegistryLock objLock;
    CQlntDevice* pDevice = FindQlntDevice(i_strDeviceId);
    return pDevice == nullptr ? "" : pDevice->MakeDeviceName();
}

// Only records marked listed again afterwards appear in the device lists and the preview counts.
void ClearQlntListedFlags()
{
    CQlntRegistryLock objLock;
    for (auto& entry : Registry().mapDevices)
    {
        entry.second->SetListed(false);
    }
}

// The visitor runs under the registry lock once for each record, in id order.
void ForEachQlntDevice(const std::function<void(CQlntDevice*)>& i_fnVisit)
{
    CQlntRegistryLock objLock;
    for (auto& entry : Registry().mapDevices)
    {
        i_fnVisit(entry.second);
    }
}

std::string GetQlntDeviceListText()
{
    // With no listed, described device the result is just "devicelist is". Otherwise each item
    // follows one space, in id order.
    std::string strText = "devicelist is";
    // Read once, outside the registry mutex.
    const std::string strAddr = GetEth1Addr();
    CQlntRegistryLock objLock;
    for (auto& entry : Registry().mapDevices)
    {
        CQlntDevice* pDevice = entry.second;
        if (!pDevice->IsListed() || !pDevice->IsDescribed())
        {
            continue;
        }
        strText += " " + pDevice->GetListItem(strAddr);
    }
    return strText;
}

int GetQlntDevicesJson(const std::string& i_strRequest, std::string& o_strJson)
{
    return DevicesJson(i_strRequest, "devices", false, o_strJson);
}

int GetQlntDevicesStatusJson(const std::string& i_strRequest, std::string& o_strJson)
{
    return DevicesJson(i_strRequest, "devices status", true, o_strJson);
}

std::string QlntDevicesToJsonText()
{
    Json::Value jsonRoot(Json::objectValue);
    Json::Value& jsonList = jsonRoot["qlntdevices"] = Json::Value(Json::arrayValue);
    {
        CQlntRegistryLock objLock;
        jsonList.resize(Json::ArrayIndex(Registry().mapDevices.size()));
        Json::ArrayIndex uNext = 0;
        for (auto& entry : Registry().mapDevices)
        {
            // Only described records are written, in id order starting at index 0.
            if (entry.second->IsDescribed())
            {
                entry.second->WriteDeviceFileJson(jsonList[uNext++]);
            }
        }
    }
    Json::StreamWriterBuilder objWriter;
    objWriter["indentation"] = "";
    // The device file is one compact line ending in a newline.
    return Json::writeString(objWriter, jsonRoot) + "\n";
}

void LoadQlntDevicesFromJsonText(const std::string& i_strText)
{
    Json::Value jsonRoot;
    std::string strErrors;
    if (!ParseJsonText(i_strText, jsonRoot, strErrors))
    {
        LOG_ERROR("QlntDevice.json does not parse: %s", strErrors.c_str());
        return;
    }
    if (!jsonRoot.isObject() || !jsonRoot["qlntdevices"].isArray())
    {
        LOG_ERROR("QlntDevice.json holds no qlntdevices array");
        return;
    }
    // Records are added or updated in place under one lock. Entries without a non-empty string
    // device_id are skipped silently, and ids that IsQlntDeviceId refuses are logged and skipped.
    CQlntRegistryLock objLock;
    for (const Json::Value& jsonElem : jsonRoot["qlntdevices"])
    {
        if (!jsonElem.isObject() || !jsonElem["device_id"].isString())
        {
            continue;
        }
        const std::string strId = jsonElem["device_id"].asString();
        if (strId.empty())
        {
            continue;
        }
        CQlntDevice* pDevice = AddQlntDevice(strId);
        if (pDevice == nullptr)
        {
            LOG_ERROR("QlntDevice.json: device_id [%s] is not a device id, skipped", strId.c_str());
            continue;
        }
        pDevice->ReadDeviceFileJson(jsonElem);
    }
}

bool IsQlntModelName(const std::string& i_strText)
{
    // Matching is by prefix. The two SG entries have no dash, so any text beginning with them
    // matches.
    static const char* const kPrefixes[] = {"TQ79-",    "RQ66-",    "TQ79S-",   "RQ66S-",
                                            "TQ79SG",   "RQ66SG",   "TQ79N8-",  "RQ66N8-",
                                            "TQ79N8B-", "TQ79N8P-", "RQ66N8P-", "TQ79N8PB-"};
    for (const char* pszPrefix : kPrefixes)
    {
        if (i_strText.compare(0, strlen(pszPrefix), pszPrefix) == 0)
        {
            return true;
        }
    }
    return false;
}

std::string EscapeQlntDataText(const std::string& i_strData, bool i_bHex, bool i_bAppendCR, bool i_bAppendLF)
{
    std::string strOut;
    if (i_bHex)
    {
        // In hex mode every space-separated word must be all hex digits; otherwise the result is
        // empty. For example, "0d 0a" gives \x0d\x0a.
        for (const std::string& strWord : CStringSplitter::Words(i_strData, " "))
        {
            for (char c : strWord)
            {
                if (!isxdigit((unsigned char)c))
                {
                    LOG_ERROR("RS-232 hex data [%s] holds a non-hex word, nothing sent", i_strData.c_str());
                    return std::string();
                }
            }
            AppendHexWord(strWord, strOut);
        }
    }
    else
    {
        static const char kDigits[] = "0123456789abcdef";
        for (unsigned char c : i_strData)
        {
            // In text mode backslash and space are escaped, and bytes below 0x20 or above 0x7E
            // become \x plus two lowercase hex digits (a tab gives \x09). All other bytes pass
            // through.
            if (c == '\\')
            {
                strOut += "\\\\";
            }
            else if (c == ' ')
            {
                strOut += "\\ ";
            }
            else if (c < 0x20 || c > 0x7E)
            {
                // Control and non-ASCII bytes never reach the command line raw; the server decodes them.
                strOut += "\\x";
                strOut += kDigits[c >> 4];
                strOut += kDigits[c & 0xF];
            }
            else
            {
                strOut += char(c);
            }
        }
    }
    // The CR and LF suffixes are added as escaped text in both modes, but not after refused hex
    // data, which has already returned.
    if (i_bAppendCR)
    {
        strOut += "\\r";
    }
    if (i_bAppendLF)
    {
        strOut += "\\n";
    }
    return strOut;
}

void QueueQlntVideoStart(CQlntDevice* i_pDevice)
{
    // Each Queue function only records the device. Its action runs at the next
    // FlushQlntDeviceActions.
    AddToSet(kVideoStart, i_pDevice);
}

void QueueQlntUsbSource(CQlntDevice* i_pDevice)
{
    AddToSet(kUsbSource, i_pDevice);
}

void QueueQlntHdmiAudioStart(CQlntDevice* i_pDevice)
{
    AddToSet(kHdmiAudioStart, i_pDevice);
}

void QueueQlntAudioStart(CQlntDevice* i_pDevice)
{
    AddToSet(kAudioStart, i_pDevice);
}

void QueueQlntRs232Switch(CQlntDevice* i_pDevice)
{
    AddToSet(kRs232Switch, i_pDevice);
}

void QueueQlntInfraredSwitch(CQlntDevice* i_pDevice)
{
    AddToSet(kInfraredSwitch, i_pDevice);
}

void QueueQlntVideoJoin(CQlntDevice* i_pDevice)
{
    AddToSet(kVideoJoin, i_pDevice);
}

void QueueQlntUsbPair(CQlntDevice* i_pDevice)
{
    AddToSet(kUsbPair, i_pDevice);
}

void QueueQlntHdmiAudioJoin(CQlntDevice* i_pDevice)
{
    AddToSet(kHdmiAudioJoin, i_pDevice);
}

void QueueQlntAudioJoin(CQlntDevice* i_pDevice)
{
    AddToSet(kAudioJoin, i_pDevice);
}

void QueueQlntReceiverAllJoins(CQlntDevice* i_pDevice)
{
    // This queues all three joins of a receiver, and each set still holds it at most once.
    AddToSet(kVideoJoin, i_pDevice);
    AddToSet(kHdmiAudioJoin, i_pDevice);
    AddToSet(kAudioJoin, i_pDevice);
}

namespace
{
void RunAction(int i_nSet, CQlntDevice* i_pDevice)
{
    switch (i_nSet)
    {
    case kVideoStart:
        i_pDevice->StartVideoStream();
        break;
    case kHdmiAudioStart:
        i_pDevice->StartHdmiAudioStream();
        break;
    case kAudioStart:
        i_pDevice->StartAnalogAudioStream();
        break;
    case kVideoJoin:
        i_pDevice->JoinVideo();
        break;
    case kHdmiAudioJoin:
        i_pDevice->JoinHdmiAudio();
        break;
    case kAudioJoin:
        i_pDevice->JoinAnalogAudio();
        break;
    case kInfraredSwitch:
        i_pDevice->ApplyInfraredRoute();
        break;
    case kRs232Switch:
        i_pDevice->ApplyRs232Route();
        break;
    // The USB source set has no action of its own, so flushing only empties it.
    default: // the USB source set is only emptied
        break;
    }
}
} // namespace

void FlushQlntDeviceActions()
{
    CQlntRegistryLock objLock;
    for (int i = 0; i < kActionSetCount; ++i)
    {
        if (i == kUsbPair)
        {
            // The pair set is handed to PairQlntUsbExtenders, which empties it itself.
            PairQlntUsbExtenders();
            continue;
        }
        std::vector<CQlntDevice*> vecSet;
        // Swapping empties the set before its actions run. A device re-queued into this set or an
        // earlier one waits for the next flush, while one queued into a later set runs in this
        // flush.
        vecSet.swap(Registry().avecSets[i]);
        for (CQlntDevice* pDevice : vecSet)
        {
            RunAction(i, pDevice);
        }
    }
}

void PairQlntUsbExtenders()
{
    CQlntRegistryLock objLock;
    std::vector<CQlntDevice*> vecSet;
    vecSet.swap(Registry().avecSets[kUsbPair]);
    for (CQlntDevice* pRx : vecSet)
    {
        CIcronUSBDevice* pRxTask = pRx->GetUsbDevice();
        if (pRxTask == nullptr)
        {
            continue;
        }
        // Pairs are cleared on the record with the receiver extender's MAC and on the extender
        // itself. A receiver whose source cannot be found therefore ends with no pair.
        RemoveQlntUsbPairsOfMac(pRxTask->GetMac());
        pRxTask->PairRemoveAll();
        // The USB source is looked up as a device id. When there is no such record, the receiver
        // stays unpaired and this is logged as a removal.
        CQlntDevice* pTx = FindQlntDevice(pRx->GetUsbSource());
        if (pTx == nullptr)
        {
            LOG_INFO("remove USB pair1[%s]", pRx->GetUsbMac().c_str());
            continue;
        }
        CIcronUSBDevice* pTxTask = pTx->GetUsbDevice();
        if (pTxTask == nullptr)
        {
            continue;
        }
        RemoveQlntUsbPairsOfMac(pTxTask->GetMac());
        pTxTask->PairRemoveAll();
        // Both extenders are cleared before pairing, so each ends paired only with the other.
        pTxTask->Pair(pRx->GetUsbMac());
        pRxTask->Pair(pTx->GetUsbMac());
    }
}

void RemoveQlntUsbPairsOfMac(const std::string& i_strMac)
{
    CQlntRegistryLock objLock;
    for (auto& entry : Registry().mapDevices)
    {
        // The search stops at the first record with that MAC, even when that record has no
        // extender task.
        if (entry.second->GetUsbMac() == i_strMac)
        {
            if (entry.second->GetUsbDevice() != nullptr)
            {
                entry.second->GetUsbDevice()->PairRemoveAll();
            }
            return;
        }
    }
}

void UpdateUSBInfo(const std::string& i_strMac)
{
    LOG_INFO("UpdateUSBInfo[%s]", i_strMac.c_str());
    CIcronUSBDevice* pTask = nullptr;
    {
        CQlntRegistryLock objLock;
        CQlntDevice* pFound = nullptr;
        for (auto& entry : Registry().mapDevices)
        {
            // The first record whose USB MAC matches is used. An unknown MAC does nothing beyond
            // the first log line.
            if (entry.second->GetUsbMac() == i_strMac)
            {
                pFound = entry.second;
                break;
            }
        }
        if (pFound == nullptr)
        {
            return;
        }
        pTask = pFound->GetUsbDevice();
        LOG_INFO("UpdateUSBInfo[%d]", int(reinterpret_cast<uintptr_t>(pTask) & 0x7FFFFFFF));
        // Signalled under the registry mutex: a description may end the task (new MAC) right after.
        // The refresh itself runs on the task's thread with the extenders' own locks.
        if (pTask != nullptr)
        {
            pTask->UpdateInfo();
        }
    }
}

UInt32 CountListedQlntPreviewTransmitters()
{
    CQlntRegistryLock objLock;
    UInt32 u32Count = 0;
    for (auto& entry : Registry().mapDevices)
    {
        // UpdatePreviewFps divides the preview budget by this count, so it counts only listed,
        // preview-enabled transmitters.
        if (entry.second->IsListed() && entry.second->IsTransmitter() && entry.second->IsPreviewEnabled())
        {
            ++u32Count;
        }
    }
    return u32Count;
}

void SetQlntTransmittersPreviewFps(float i_f32Fps)
{
    CQlntRegistryLock objLock;
    for (auto& entry : Registry().mapDevices)
    {
        // The rate goes to every listed transmitter, preview-enabled or not, with the first
        // argument false. UpdatePreviewFps passes true only for devices queued by
        // AddPreviewDevice.
        if (entry.second->IsListed() && entry.second->IsTransmitter())
        {
            entry.second->SetPreviewFps(false, i_f32Fps);
        }
    }
}
