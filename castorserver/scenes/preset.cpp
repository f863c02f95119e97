// Matrix presets: the table of presets 1 to 99, preset.json and the preset report.
#include "preset.h"

#include "StringUtils.h"
#include "device.h"
#include "device_matrix.h"
#include "devicestatusjson.h"
#include "filewritetimer.h"
#include "kxlog.h"
#include "storejson.h"
#include "stringsplitter.h"
#include "switchplan.h"
#include "videowall.h"

#include <json/json.h>

#include <vector>

namespace
{
// Delay in milliseconds handed to CFileWriteTimer::WriteFile with every save of the preset file.
const SInt64 kSaveDelayMs = 3000;
// A preset file larger than 16 MiB is refused by ReadRegularFile, and LoadPresets then leaves
// every preset unsaved and empty.
const size_t kMaxFileBytes = 16 * 1024 * 1024;

// One preset slot. The table below is indexed by preset number, and after LoadPresets each slot's
// m_s32Sequence equals its index.
class CPreSet
{
  public:
    // Builds {"sequence", "saved", "matrix": [{"rx", "tx"}, ...]} with both names put through
    // FormName in the requested form. A receiver stored with an empty source is written with tx
    // "NULL".
    Json::Value ToJson(SInt32 i_s32NameForm) const
    {
        Json::Value objPreset;
        objPreset["sequence"] = m_s32Sequence;
        objPreset["saved"] = m_bSaved;
        Json::Value& objMatrix = objPreset["matrix"];
        // The explicit array type makes an empty preset write "matrix": [] rather than null.
        objMatrix = Json::Value(Json::arrayValue);
        for (const auto& itEntry : m_mapMatrix)
        {
            Json::Value objEntry;
            objEntry["rx"] = FormName(itEntry.first, i_s32NameForm);
            std::string strTx = FormName(itEntry.second, i_s32NameForm);
            objEntry["tx"] = strTx.empty() ? std::string("NULL") : strTx;
            objMatrix.append(objEntry);
        }
        return objPreset;
    }

    SInt32 m_s32Sequence = 0;
    bool m_bSaved = false;
    // Maps a receiver name to its source name. Because it is a std::map, entries come out ordered
    // by receiver name in the file, the report and the plan text.
    std::map<std::string, std::string> m_mapMatrix;

  private:
    // A known device is named in the requested form. An unknown name is returned as stored, so a
    // preset that names a device no longer present still shows it.
    static std::string FormName(const std::string& i_strName, SInt32 i_s32NameForm)
    {
        CDevice* pDevice = FindDevice(i_strName);
        return pDevice != nullptr ? GetDeviceName(pDevice, i_s32NameForm) : i_strName;
    }
};

// Reached only from the request controller's thread (and at start-up before it serves).
CPreSet s_aPresets[kLastPreset + 1];
// Stays empty until LoadPresets runs, and SavePresets writes nothing while it is empty.
std::string s_strPresetPath;

bool IsPresetNumber(SInt32 i_s32Number)
{
    return i_s32Number >= kFirstPreset && i_s32Number <= kLastPreset;
}

std::string ReportText(const Json::Value& i_objArray)
{
    return "preset info:\r\n" + IndentedJsonText(i_objArray);
}

// Collects only saved presets, in ascending number. Slot 0 is never visited.
Json::Value SavedPresetsJson(SInt32 i_s32NameForm)
{
    Json::Value objArray(Json::arrayValue);
    for (SInt32 i = kFirstPreset; i <= kLastPreset; ++i)
    {
        if (s_aPresets[i].m_bSaved)
        {
            objArray.append(s_aPresets[i].ToJson(i_s32NameForm));
        }
    }
    return objArray;
}

// An entry without a non-empty "rx" is ignored. An empty "tx" fails IsSpliceSafeName, so that
// entry is dropped with a warning, the same as a name containing a blank, ',' or ';'.
void ReadPresetEntry(CPreSet& io_objPreset, const Json::Value& i_objEntry)
{
    std::string strRx, strTx;
    if (!ReadStoredText(i_objEntry, "rx", strRx) || strRx.empty())
    {
        return;
    }
    ReadStoredText(i_objEntry, "tx", strTx);
    if (!IsSpliceSafeName(strRx) || !IsSpliceSafeName(strTx))
    {
        LOG_WARN("preset %d: entry [%s] -> [%s] skipped, not a plain device name",
                 (int)io_objPreset.m_s32Sequence, strRx.c_str(), strTx.c_str());
        return;
    }
    // When rx is duplicated within one preset, the later entry overwrites the earlier one.
    io_objPreset.m_mapMatrix[strRx] = strTx;
}
} // namespace

// Numbers all slots and stores the path before reading anything. Because of that, later saves
// still target the path, and slots missing from the file still report their own sequence, even
// when the file is missing, too large, not JSON or not an array.
void LoadPresets(const std::string& i_strPath)
{
    for (SInt32 i = 0; i <= kLastPreset; ++i)
    {
        s_aPresets[i].m_s32Sequence = i;
    }
    s_strPresetPath = i_strPath;
    std::string strText;
    Json::Value objRoot;
    if (!ReadRegularFile(i_strPath, kMaxFileBytes, strText) || strText.empty() ||
        !ParseStoredJson(strText, i_strPath, objRoot) || !objRoot.isArray())
    {
        return;
    }
    for (const Json::Value& objElement : objRoot)
    {
        SInt32 s32Sequence = 0;
        // Null elements, elements without a sequence and elements with a sequence outside 1 to 99
        // are skipped. A repeated sequence merges its entries into the same slot.
        if (objElement.isNull() || !ReadStoredNumber(objElement, "sequence", s32Sequence) ||
            !IsPresetNumber(s32Sequence))
        {
            continue;
        }
        CPreSet& objPreset = s_aPresets[s32Sequence];
        const Json::Value& objSaved = JsonMember(objElement, "saved");
        // When "saved" is absent, the slot keeps its current flag: false at start, or whatever an
        // earlier element with the same sequence set.
        if (!objSaved.isNull())
        {
            objPreset.m_bSaved = JsonTruth(objSaved);
        }
        const Json::Value& objMatrix = JsonMember(objElement, "matrix");
        // A preset whose matrix is not an array keeps its saved flag but gets no entries.
        if (!objMatrix.isArray())
        {
            continue;
        }
        for (const Json::Value& objEntry : objMatrix)
        {
            if (!objEntry.isNull())
            {
                ReadPresetEntry(objPreset, objEntry);
            }
        }
    }
}

void SavePresets()
{
    if (s_strPresetPath.empty())
    {
        return;
    }
    // The whole file is rebuilt from the table each time, so a cleared preset simply disappears
    // from it.
    CFileWriteTimer::WriteFile(s_strPresetPath, IndentedJsonText(SavedPresetsJson(1)), kSaveDelayMs);
}

// Words 0 and 1 are the command head. For "preset get 3 120 3", 120 is dropped as out of range and
// preset 3 is reported twice. An unsaved preset that is named explicitly is still reported, with
// saved false.
std::string GetPresetInfo(const std::string& i_strCmd, SInt32 i_s32NameForm)
{
    std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    if (vecWords.size() <= 2)
    {
        return ReportText(SavedPresetsJson(i_s32NameForm));
    }
    Json::Value objArray(Json::arrayValue);
    for (size_t i = 2; i < vecWords.size(); ++i)
    {
        SInt32 s32Number = ParseCmdNumber(vecWords[i]);
        if (IsPresetNumber(s32Number))
        {
            objArray.append(s_aPresets[s32Number].ToJson(i_s32NameForm));
        }
    }
    return objArray.empty() ? std::string("preset info:\r\n") : ReportText(objArray);
}

// The existing map is handed to GetRxSourceMap without being cleared first.
bool SavePreset(SInt32 i_s32Number)
{
    if (!IsPresetNumber(i_s32Number))
    {
        return false;
    }
    CPreSet& objPreset = s_aPresets[i_s32Number];
    objPreset.m_bSaved = true;
    GetRxSourceMap(objPreset.m_mapMatrix);
    SavePresets();
    return true;
}

// Returns true and rewrites the file even when the preset was already clear.
bool ClearPreset(SInt32 i_s32Number)
{
    if (!IsPresetNumber(i_s32Number))
    {
        return false;
    }
    s_aPresets[i_s32Number].m_bSaved = false;
    s_aPresets[i_s32Number].m_mapMatrix.clear();
    SavePresets();
    return true;
}

// Sources are resolved again at apply time, and a source that is no longer found becomes "NULL".
// For example, {"RX1":"T1","RX2":"gone"} gives "matrix set <T1's dev name> RX1 , NULL RX2 ". An
// empty preset gives "".
std::string BuildPresetText(SInt32 i_s32Number)
{
    if (!IsPresetNumber(i_s32Number))
    {
        return std::string();
    }
    std::map<std::string, std::string> mapPlan;
    for (const auto& itEntry : s_aPresets[i_s32Number].m_mapMatrix)
    {
        CDevice* pSource = FindDevice(itEntry.second);
        mapPlan[itEntry.first] = pSource != nullptr ? pSource->GetDevName() : std::string("NULL");
    }
    return BuildPlanText(mapPlan);
}
