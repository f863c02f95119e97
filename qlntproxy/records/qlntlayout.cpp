// Multiview layouts of a chip-family receiver: reading, surface binding, bandwidth planning and the
// command lines of an apply, all run inside the chip-family proxy task.
#include "qlntlayout.h"

#include "kxlog.h"
#include "qlntcmdhandler.h"
#include "qlntregistry.h"
#include "stringsplitter.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

// ---- Multiview layouts ----------------------------------------------------------------------------------

namespace
{
// Tolerance for float scale comparisons: IsOne treats a scale this close to 1.0 as unscaled, and
// SetScale treats a smaller move as no change.
const float kScaleTolerance = 0.00001f;
// Ceiling on the sum of the planned stream-1 bandwidths of one layout's transmitters; CalcValidBW
// fails the plan when the sum exceeds it.
const float kRxBudget = 8.5f;

struct T_DestSize
{
    SInt32 s32Width;
    SInt32 s32Height;
};
// Output sizes CalcBW falls back to, tried in this order. An entry is tried only when its area is
// smaller than the layout's, so a 1920x1080 layout goes straight to 1280x720.
const T_DestSize kDestTable[] = {{1920, 1080}, {1280, 720}};

// Guards s_psetCreated, which Create, Delete, GetCreatedQlntLayouts and DeleteCreatedLayouts all
// touch.
std::mutex s_mtxCreated;
// Ids of layouts for which Create ran and no Delete since; DeleteCreatedLayouts empties it.
std::set<std::string>* s_psetCreated = new std::set<std::string>();
// Empty until SetQlntAdjustBW installs a function; while it is empty, AdjustBW falls back to the
// transmitter's own PlanBandwidth.
T_QlntAdjustBW* s_pfnAdjustBW = new T_QlntAdjustBW();

bool IsOne(float i_fScale)
{
    // For example, a scale of 1.000005 counts as 1, so ScaleQlntH and ScaleQlntV pass the value
    // through without rounding.
    return std::fabs(i_fScale - 1.0f) < kScaleTolerance;
}

// Layout names go into command lines: letters, digits and "_" only.
bool IsLayoutNameText(const std::string& i_strName)
{
    if (i_strName.empty())
    {
        return false;
    }
    for (char c : i_strName)
    {
        // The cast to unsigned char keeps isalnum's argument in its defined range for bytes above
        // 127.
        if (!isalnum((unsigned char)c) && c != '_')
        {
            return false;
        }
    }
    return true;
}

// A scalar's text; "" for a missing, null, array or object value.
std::string ScalarText(const Json::Value& i_jsonValue)
{
    if (i_jsonValue.isString())
    {
        return i_jsonValue.asString();
    }
    // Non-string scalars are written as compact JSON text, so an audio source given as the number
    // 3 reads as "3" and true reads as "true".
    if (i_jsonValue.isBool() || i_jsonValue.isIntegral() || i_jsonValue.isDouble())
    {
        Json::StreamWriterBuilder objBuilder;
        objBuilder["indentation"] = "";
        return Json::writeString(objBuilder, i_jsonValue);
    }
    return std::string();
}

// A missing or non-string member reads as the empty text; numbers are not converted here, unlike
// ScalarText.
std::string StringMember(const Json::Value& i_jsonObj, const char* i_pszKey)
{
    const Json::Value& jsonValue = i_jsonObj[i_pszKey];
    return jsonValue.isString() ? jsonValue.asString() : std::string();
}

// Only a value jsoncpp reports as an int is taken; a missing member, a string such as "100" or a
// fraction reads as 0.
SInt32 IntMember(const Json::Value& i_jsonObj, const char* i_pszKey)
{
    const Json::Value& jsonValue = i_jsonObj[i_pszKey];
    return jsonValue.isInt() ? SInt32(jsonValue.asInt()) : 0;
}

// An installed hook decides alone. Otherwise the minimum bandwidth becomes only a flag (nonzero or
// not), and success means PlanBandwidth returned exactly 1.
bool AdjustBW(CQlntDevice& io_objTx, UInt32 i_u32Width, UInt32 i_u32Height, UInt16 i_u16MinTxBW,
              T_QlntBandwidthPlan& io_stPlan)
{
    if (*s_pfnAdjustBW)
    {
        return (*s_pfnAdjustBW)(io_objTx, i_u32Width, i_u32Height, i_u16MinTxBW, io_stPlan);
    }
    return io_objTx.PlanBandwidth(i_u32Width, i_u32Height, i_u16MinTxBW != 0, io_stPlan) == 1;
}
} // namespace

// Replaces the hook for every layout; passing an empty function restores the PlanBandwidth
// fallback.
void SetQlntAdjustBW(const T_QlntAdjustBW& i_fnAdjust)
{
    *s_pfnAdjustBW = i_fnAdjust;
}

std::set<std::string> GetCreatedQlntLayouts()
{
    std::lock_guard<std::mutex> objGuard(s_mtxCreated);
    // Returns a copy, so the caller can iterate it while Create or Delete change the shared set.
    return *s_psetCreated;
}

void DeleteCreatedLayouts()
{
    std::set<std::string> setIds;
    {
        std::lock_guard<std::mutex> objGuard(s_mtxCreated);
        // Swapping empties the shared set under the lock; the delete lines are then posted without
        // holding it. The layouts' own m_bCreated flags are not touched.
        setIds.swap(*s_psetCreated);
    }
    for (const std::string& strId : setIds)
    {
        PostQlntCmd("layout " + strId + " delete");
    }
}

// Divides by the scale and rounds to the nearest multiple of 32, a tie rounding up. For example,
// 1000 at scale 1.5 gives 666; plus 16 is 682; clearing the low five bits gives 672.
SInt32 ScaleQlntH(SInt32 i_s32Value, float i_f32Scale)
{
    if (IsOne(i_f32Scale))
    {
        return i_s32Value;
    }
    return (SInt32(float(i_s32Value) / i_f32Scale) + 16) & ~SInt32(31);
}

// Same as ScaleQlntH with a step of 8. For example, 1000 at scale 1.5 gives 666, plus 4 is 670,
// masked to 664; 1080 at scale 2 gives 540, plus 4 is 544.
SInt32 ScaleQlntV(SInt32 i_s32Value, float i_f32Scale)
{
    if (IsOne(i_f32Scale))
    {
        return i_s32Value;
    }
    return (SInt32(float(i_s32Value) / i_f32Scale) + 4) & ~SInt32(7);
}

// ---- CQlntSurface ----

bool CQlntSurface::FitsSize(SInt32 i_s32Width, SInt32 i_s32Height) const
{
    if (m_u32SurfaceNo == 0)
    {
        return i_s32Width > 3840 || i_s32Height >= 2160;
    }
    if (m_u32SurfaceNo <= 11)
    {
        // Surfaces 1-11 of the chip control server are 2048x1080.
        return i_s32Width <= 2048 && i_s32Height <= 1080;
    }
    // Numbers 12 to 16 take sizes up to 2048x856, the range AllocSurfaceNo offers first to small
    // windows.
    if (m_u32SurfaceNo <= 16)
    {
        return i_s32Width <= 2048 && i_s32Height <= 856;
    }
    // Numbers above 16 fit no size, so BindSurfaces never keeps such a surface.
    return false;
}

// Apply calls this per surface after ApplyScale. It pushes the transmitter's bandwidth plan for
// this receiver, then sets the scaler to the surface size with the same rounding the window lines
// use. A transmitter missing from the registry is skipped silently.
void CQlntSurface::SetupTxStream(const std::string& i_strRxName)
{
    CQlntDevice* pTx = FindQlntDeviceByName(m_strTx);
    if (pTx == nullptr)
    {
        return;
    }
    pTx->ApplyBandwidthPlan(i_strRxName);
    pTx->SetScalerSize(ScaleQlntH(m_s32HSize, m_fScaleX), ScaleQlntV(m_s32VSize, m_fScaleY));
}

// Tells the receiver which transmitter stream (stream 1) feeds this surface number and how many
// windows show it. The changed flag is passed once and then cleared, so the next apply does not
// signal it again.
void CQlntSurface::AssignRxStream(const std::string& i_strRxName)
{
    CQlntDevice* pTx = FindQlntDeviceByName(m_strTx);
    CQlntDevice* pRx = FindQlntDeviceByName(i_strRxName);
    if (pTx == nullptr || pRx == nullptr)
    {
        return;
    }
    pRx->SetMultiviewStream(m_u32SurfaceNo, pTx->GetStreamName(1), SInt32(m_u32BindWinNum),
                            m_bStreamChanged != 0);
    m_bStreamChanged = false;
}

// ---- CQlntWindow ----

void CQlntWindow::SetSurfaceNo(UInt32 i_u32SurfaceNo)
{
    // Only a real change marks the window for resending; ParseWindow uses this to set the starting
    // number from the layer sequence.
    if (i_u32SurfaceNo != m_u32SurfaceNo)
    {
        m_bParamChanged = true;
        LOG_DEBUG("Layout[%s] SetSurfaceNo Old[%u] New[%u] m_bParamChanged[%d]", m_strName.c_str(),
                  m_u32SurfaceNo, i_u32SurfaceNo, int(m_bParamChanged));
    }
    m_u32SurfaceNo = i_u32SurfaceNo;
}

void CQlntWindow::Bind2Surface(const CQlntSurface& i_objSurface)
{
    // An unbound window counts as kNoSurface, so its first binding to a real number marks it
    // changed.
    const UInt32 u32Old = m_bBound ? m_Surface.m_u32SurfaceNo : CQlntSurface::kNoSurface;
    if (u32Old != i_objSurface.m_u32SurfaceNo)
    {
        m_bParamChanged = true;
    }
    LOG_DEBUG("Layout[%s] Bind2Surface Old[%u] New[%u] m_bParamChanged[%d]", m_strName.c_str(), u32Old,
              i_objSurface.m_u32SurfaceNo, int(m_bParamChanged));
    m_Surface = i_objSurface;
    m_bBound = true;
}

void CQlntWindow::Unbind()
{
    // A change is marked only if the window was bound, so a window whose transmitter stays missing
    // posts its black line once rather than on every apply.
    if (m_bBound)
    {
        m_bParamChanged = true;
    }
    m_bBound = false;
    // Defaults are restored so a stale number, scale or bind count does not carry into the next
    // binding.
    m_Surface.m_u32SurfaceNo = CQlntSurface::kNoSurface;
    m_Surface.m_fScaleX = 1.0f;
    m_Surface.m_fScaleY = 1.0f;
    m_Surface.m_u32BindWinNum = 0;
}

void CQlntWindow::SetScale(float i_fScaleX, float i_fScaleY)
{
    // The tolerance keeps recomputed but equal ratios from CalcBW from forcing a resend of every
    // window line.
    if (std::fabs(i_fScaleX - m_fScaleX) >= kScaleTolerance ||
        std::fabs(i_fScaleY - m_fScaleY) >= kScaleTolerance)
    {
        m_bParamChanged = true;
    }
    m_fScaleX = i_fScaleX;
    m_fScaleY = i_fScaleY;
}

std::string CQlntWindow::GetWindowLine(const std::string& i_strLayoutId) const
{
    char szBuf[160];
    // For example, window 2 at 0,0 sized 1920x1080 at scale 2, bound to surface 5, gives "layout
    // <id> window 2 position 0 0 size 960 544 target 5".
    snprintf(szBuf, sizeof(szBuf), " window %u position %d %d size %d %d target ", m_u32WindowNo,
             ScaleQlntH(m_s32HStart, m_fScaleX), ScaleQlntV(m_s32VStart, m_fScaleY),
             ScaleQlntH(m_s32HSize, m_fScaleX), ScaleQlntV(m_s32VSize, m_fScaleY));
    // An unbound window shows no picture: surface numbers all belong to transmitters.
    const std::string strTarget = m_bBound ? std::to_string(m_Surface.m_u32SurfaceNo) : std::string("black");
    return "layout " + i_strLayoutId + szBuf + strTarget;
}

bool CQlntWindow::SendWindow(const std::string& i_strLayoutId)
{
    // Returns false without posting when nothing changed since the last send; SendWindows relies
    // on this to know whether any line went out.
    if (!m_bParamChanged)
    {
        return false;
    }
    PostQlntCmd(GetWindowLine(i_strLayoutId));
    m_bParamChanged = false;
    return true;
}

// ---- CQlntLayout: reading and writing ----

bool CQlntLayout::ParseWindow(const Json::Value& i_jsonWindow)
{
    if (!i_jsonWindow.isObject())
    {
        return false;
    }
    // Built fresh, so the window starts unbound; it is stored only after every check passes.
    CQlntWindow objWindow;
    objWindow.m_strName = StringMember(i_jsonWindow, "name");
    if (objWindow.m_strName.empty())
    {
        return false;
    }
    const Json::Value& jsonSeq = i_jsonWindow["layerseq"];
    // layerseq must be an unsigned JSON number from 1 to 32. It becomes both the window's map key
    // and its starting surface number.
    const UInt32 u32Seq = jsonSeq.isUInt() ? jsonSeq.asUInt() : 0;
    if (u32Seq == 0 || u32Seq > 32)
    {
        LOG_ERROR("Layout[%s] window [%s] skipped: layer sequence must be 1 to 32", m_strName.c_str(),
                  objWindow.m_strName.c_str());
        return false;
    }
    // Missing or non-int positions and sizes read as 0; only a negative size rejects the window.
    objWindow.m_s32HStart = IntMember(i_jsonWindow, "hstart");
    objWindow.m_s32VStart = IntMember(i_jsonWindow, "vstart");
    objWindow.m_s32HSize = IntMember(i_jsonWindow, "hsize");
    objWindow.m_s32VSize = IntMember(i_jsonWindow, "vsize");
    if (objWindow.m_s32HSize < 0 || objWindow.m_s32VSize < 0)
    {
        LOG_ERROR("Layout[%s] window [%s] skipped: negative size %d %d", m_strName.c_str(),
                  objWindow.m_strName.c_str(), objWindow.m_s32HSize, objWindow.m_s32VSize);
        return false;
    }
    objWindow.m_strTx = StringMember(i_jsonWindow, "tx");
    objWindow.SetLayerSeq(u32Seq);
    objWindow.SetSurfaceNo(u32Seq);
    // The map is keyed by layer sequence, so a later window with the same layerseq replaces the
    // earlier one. Map order is the layer order used by ToJson, SendWindows and FindWindow.
    m_mapWindows[u32Seq] = objWindow;
    return true;
}

bool CQlntLayout::ParseJson(const Json::Value& i_jsonLayout)
{
    if (!i_jsonLayout.isObject())
    {
        return false;
    }
    m_strName = StringMember(i_jsonLayout, "name");
    if (m_strName.empty())
    {
        return false;
    }
    // The name goes into every command line; a rejected name is cleared so the layout does not
    // keep it.
    if (!IsLayoutNameText(m_strName))
    {
        LOG_ERROR("Layout name [%s] skipped: only letters, digits and _ are allowed", m_strName.c_str());
        m_strName.clear();
        return false;
    }
    const Json::Value& jsonSeq = i_jsonLayout["layoutseq"];
    // A missing or non-unsigned layoutseq reads as 0; here it is only stored and written back by
    // ToJson.
    m_u32LayoutSeq = jsonSeq.isUInt() ? jsonSeq.asUInt() : 0;
    m_strMode = StringMember(i_jsonLayout, "mode");
    if (m_strMode.empty())
    {
        m_strMode = "tile";
    }
    m_s32HSize = IntMember(i_jsonLayout, "hsize");
    m_s32VSize = IntMember(i_jsonLayout, "vsize");
    // "windows" wins, and "visualscreens" is read only when "windows" is missing or null. A
    // rejected entry is only skipped, so the layout still parses as true.
    const Json::Value* pWindows = &i_jsonLayout["windows"];
    if (pWindows->isNull())
    {
        pWindows = &i_jsonLayout["visualscreens"];
    }
    if (pWindows->isArray())
    {
        for (Json::ArrayIndex i = 0; i < pWindows->size(); ++i)
        {
            ParseWindow((*pWindows)[i]);
        }
    }
    const Json::Value& jsonAudio = i_jsonLayout["audio"];
    if (jsonAudio.isObject())
    {
        // Read only when "audio" is an object; otherwise both fields keep their earlier values.
        // ApplyAudio decides the audio source from them.
        m_strAudioMode = ScalarText(jsonAudio["mode"]);
        m_strAudioSource = ScalarText(jsonAudio["source"]);
    }
    return true;
}

// Always writes "windows", even when the input used "visualscreens", and writes an audio object
// even when it is empty. Windows come out in layer order; binding, scale and surface state are not
// written.
void CQlntLayout::ToJson(Json::Value& o_jsonLayout) const
{
    o_jsonLayout = Json::Value(Json::objectValue);
    o_jsonLayout["name"] = m_strName;
    o_jsonLayout["layoutseq"] = m_u32LayoutSeq;
    o_jsonLayout["mode"] = m_strMode;
    o_jsonLayout["hsize"] = m_s32HSize;
    o_jsonLayout["vsize"] = m_s32VSize;
    Json::Value jsonWindows(Json::arrayValue);
    for (const auto& entry : m_mapWindows)
    {
        const CQlntWindow& w = entry.second;
        Json::Value jsonWindow(Json::objectValue);
        jsonWindow["name"] = w.m_strName;
        jsonWindow["layerseq"] = w.m_u32LayerSeq;
        jsonWindow["hstart"] = w.m_s32HStart;
        jsonWindow["vstart"] = w.m_s32VStart;
        jsonWindow["hsize"] = w.m_s32HSize;
        jsonWindow["vsize"] = w.m_s32VSize;
        jsonWindow["tx"] = w.m_strTx;
        jsonWindows.append(jsonWindow);
    }
    o_jsonLayout["windows"] = jsonWindows;
    Json::Value jsonAudio(Json::objectValue);
    jsonAudio["mode"] = m_strAudioMode;
    jsonAudio["source"] = m_strAudioSource;
    o_jsonLayout["audio"] = jsonAudio;
}

// Linear search by name in layer order; the first match is copied out.
bool CQlntLayout::FindWindow(const std::string& i_strName, CQlntWindow& o_objWindow) const
{
    for (const auto& entry : m_mapWindows)
    {
        if (entry.second.m_strName == i_strName)
        {
            o_objWindow = entry.second;
            return true;
        }
    }
    return false;
}

// Every window's line goes out on the next SendWindows, whether or not its parameters moved.
void CQlntLayout::SetAllChanged()
{
    for (auto& entry : m_mapWindows)
    {
        entry.second.m_bParamChanged = true;
    }
}

// ---- CQlntLayout: surfaces ----

bool CQlntLayout::AllocSurfaceNo(CQlntSurface& io_objSurface, const CQlntWindow& i_objWindow)
{
    const SInt32 w = i_objWindow.m_s32HSize;
    const SInt32 h = i_objWindow.m_s32VSize;
    // Candidates come in this order: 12-16 for windows up to 2048x856, then 1-11 for windows up to
    // 2048x1080, then 0. A 1920x720 window tries 12..16, 1..11, 0; a 1920x1080 one skips 12..16; a
    // 3840x2160 one can only get 0.
    std::vector<UInt32> vecOrder;
    if (w <= 2048 && h <= 856)
    {
        for (UInt32 n = 12; n <= 16; ++n)
            vecOrder.push_back(n);
    }
    if (w <= 2048 && h <= 1080)
    {
        for (UInt32 n = 1; n <= 11; ++n)
            vecOrder.push_back(n);
    }
    vecOrder.push_back(0);
    for (UInt32 n : vecOrder)
    {
        // The first number not already used in this layout is taken and reserved; the method
        // returns false when every candidate is taken.
        if (m_setUsedSurfaceNo.count(n) == 0)
        {
            io_objSurface.m_u32SurfaceNo = n;
            m_setUsedSurfaceNo.insert(n);
            return true;
        }
    }
    return false;
}

void CQlntLayout::BindSurface2Win(CQlntSurface& io_objSurface, CQlntWindow& io_objWindow)
{
    io_objWindow.Bind2Surface(io_objSurface);
    // The surface takes the window's transmitter and size, with its origin at 0,0. When several
    // windows share a surface, the last one bound sets its size.
    io_objSurface.m_strTx = io_objWindow.m_strTx;
    io_objSurface.m_s32HStart = 0;
    io_objSurface.m_s32VStart = 0;
    io_objSurface.m_s32HSize = io_objWindow.m_s32HSize;
    io_objSurface.m_s32VSize = io_objWindow.m_s32VSize;
    // Counts the windows sharing this surface; AssignRxStream passes the count to the receiver.
    ++io_objSurface.m_u32BindWinNum;
    LOG_INFO("BindSurface2Win: SurfaceNo[%u] WindowName[%s]-[%s] BindWinNum[%d]",
             io_objSurface.m_u32SurfaceNo, io_objWindow.m_strName.c_str(), io_objWindow.m_strTx.c_str(),
             int(io_objSurface.m_u32BindWinNum));
}

void CQlntLayout::BindSurfaces()
{
    // Two passes. The first keeps old per-transmitter surfaces whose number still fits that
    // transmitter's windows and reserves those numbers. The second binds each window, reusing a
    // kept surface or allocating a new number.
    m_setUsedSurfaceNo.clear();
    std::map<std::string, CQlntSurface> mapKept;
    for (auto& entry : m_mapWindows)
    {
        CQlntWindow& objWindow = entry.second;
        // A window whose transmitter is not in the registry is unbound, so its line targets black.
        if (FindQlntDeviceByName(objWindow.m_strTx) == nullptr)
        {
            objWindow.Unbind();
            continue;
        }
        auto itKept = mapKept.find(objWindow.m_strTx);
        if (itKept != mapKept.end())
        {
            // A kept surface must fit every window of its transmitter. The first window that does
            // not fit drops it, though its number stays in m_setUsedSurfaceNo for this pass.
            if (itKept->second.FitsSize(objWindow.m_s32HSize, objWindow.m_s32VSize))
            {
                continue;
            }
            mapKept.erase(itKept);
        }
        auto itOld = m_mapSurfaces.find(objWindow.m_strTx);
        if (itOld != m_mapSurfaces.end() &&
            itOld->second.FitsSize(objWindow.m_s32HSize, objWindow.m_s32VSize))
        {
            mapKept[objWindow.m_strTx] = itOld->second;
            m_setUsedSurfaceNo.insert(itOld->second.m_u32SurfaceNo);
        }
    }
    // Surfaces of transmitters no longer shown, or no longer fitting, are dropped here.
    m_mapSurfaces.swap(mapKept);
    for (auto& entry : m_mapSurfaces)
    {
        // Bind counts restart so that BindSurface2Win counts only this pass's windows.
        entry.second.m_u32BindWinNum = 0;
    }
    for (auto& entry : m_mapWindows)
    {
        CQlntWindow& objWindow = entry.second;
        if (FindQlntDeviceByName(objWindow.m_strTx) == nullptr)
        {
            continue;
        }
        // Surfaces are keyed by transmitter name, so all windows of one transmitter share one
        // surface and one stream.
        auto itSurface = m_mapSurfaces.find(objWindow.m_strTx);
        if (itSurface != m_mapSurfaces.end())
        {
            BindSurface2Win(itSurface->second, objWindow);
            continue;
        }
        CQlntSurface objSurface;
        if (!AllocSurfaceNo(objSurface, objWindow))
        {
            // No number left that takes this window: it shows nothing rather than another's picture.
            LOG_ERROR("Layout[%s] no surface for window [%s] of TX[%s] size %d %d", m_strName.c_str(),
                      objWindow.m_strName.c_str(), objWindow.m_strTx.c_str(), objWindow.m_s32HSize,
                      objWindow.m_s32VSize);
            objWindow.Unbind();
            continue;
        }
        BindSurface2Win(objSurface, objWindow);
        // Stored after binding, so the map holds the surface with its size and bind count already
        // set.
        m_mapSurfaces[objWindow.m_strTx] = objSurface;
    }
}

// ---- CQlntLayout: bandwidth ----

bool CQlntLayout::CalcValidBW(UInt16 i_u16MinTxBW, float i_fScaleX, float i_fScaleY)
{
    bool bResult = true;
    float f32Total = 0.0f;
    // Plans of transmitters no longer shown would count against the budget.
    m_mapBWAdjust.clear();
    for (const auto& entry : m_mapSurfaces)
    {
        const CQlntSurface& objSurface = entry.second;
        CQlntDevice* pTx = FindQlntDeviceByName(objSurface.m_strTx);
        if (pTx == nullptr)
        {
            continue;
        }
        // Each surface's size gets the same rounding the scaler and window lines get, so the plan
        // matches what is actually sent.
        const UInt32 u32Width = UInt32(ScaleQlntH(objSurface.m_s32HSize, i_fScaleX));
        const UInt32 u32Height = UInt32(ScaleQlntV(objSurface.m_s32VSize, i_fScaleY));
        T_QlntBandwidthPlan stPlan;
        // One failed plan fails the layout at this scale, and the remaining transmitters are not
        // tried.
        if (!AdjustBW(*pTx, u32Width, u32Height, i_u16MinTxBW, stPlan))
        {
            bResult = false;
            break;
        }
        m_mapBWAdjust[objSurface.m_strTx] = stPlan;
    }
    if (bResult)
    {
        for (const auto& entry : m_mapBWAdjust)
        {
            // Only stream 1's planned bandwidth counts against kRxBudget.
            f32Total += entry.second.f32Stream1BW;
        }
        if (f32Total > kRxBudget)
        {
            bResult = false;
        }
    }
    if (!bResult)
    {
        // Cleared on failure, so a later ApplyScale pushes no partial set of plans.
        m_mapBWAdjust.clear();
    }
    LOG_INFO("Layout[%s] CalcValidBW: Result[%d] MinTXBW[%d] ScalerRatio[%f, %f] TotalBWToRX[%f]",
             m_strName.c_str(), int(bResult), int(i_u16MinTxBW), double(i_fScaleX), double(i_fScaleY),
             double(f32Total));
    return bResult;
}

bool CQlntLayout::CalcBW(const std::string& i_strRxName, UInt16& o_u16MinTxBW, float& o_fScaleX,
                         float& o_fScaleY, SInt32& o_s32DestWidth, SInt32& o_s32DestHeight)
{
    bool bResult = false;
    UInt16 u16MinTxBW = 0;
    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
    o_s32DestWidth = m_s32HSize;
    o_s32DestHeight = m_s32VSize;
    // The first try uses no minimum bandwidth and no scaling, at the layout's own size.
    if (CalcValidBW(u16MinTxBW, fScaleX, fScaleY))
    {
        bResult = true;
    }
    else
    {
        const SInt64 s64Area = SInt64(m_s32HSize) * SInt64(m_s32VSize);
        for (const T_DestSize& stDest : kDestTable)
        {
            // Only destinations smaller in area than the layout are tried, largest first. For a
            // 3840x2160 layout the first retry is 1920x1080 at scale 2.0 on both axes, then
            // 1280x720 at scale 3.0.
            if (s64Area <= SInt64(stDest.s32Width) * SInt64(stDest.s32Height))
            {
                continue;
            }
            fScaleX = float(m_s32HSize) / float(stDest.s32Width);
            fScaleY = float(m_s32VSize) / float(stDest.s32Height);
            if (CalcValidBW(u16MinTxBW, fScaleX, fScaleY))
            {
                bResult = true;
                o_s32DestWidth = stDest.s32Width;
                o_s32DestHeight = stDest.s32Height;
                break;
            }
        }
    }
    // On failure only the destination outputs have been written (as the layout size); the other
    // outputs keep the caller's values.
    if (!bResult)
    {
        LOG_ERROR("Layout[%s] failed to calcBW for RX[%s] ", m_strName.c_str(), i_strRxName.c_str());
        return false;
    }
    // The minimum bandwidth is always 0 here, so AdjustBW's fallback gets a false flag.
    o_u16MinTxBW = u16MinTxBW;
    o_fScaleX = fScaleX;
    o_fScaleY = fScaleY;
    LOG_INFO("Layout[%s] CalcBW for RX[%s] successfully: MinTXBW[%d] ScalerRatio[%f, %f] DestRes[%d, %d]",
             m_strName.c_str(), i_strRxName.c_str(), int(u16MinTxBW), double(fScaleX), double(fScaleY),
             o_s32DestWidth, o_s32DestHeight);
    return true;
}

void CQlntLayout::ApplyScale(float i_fScaleX, float i_fScaleY)
{
    for (auto& entry : m_mapWindows)
    {
        // Windows whose scale moved are marked for resending; surfaces take the scale that
        // SetupTxStream applies to the scaler.
        entry.second.SetScale(i_fScaleX, i_fScaleY);
    }
    for (auto& entry : m_mapSurfaces)
    {
        entry.second.m_fScaleX = i_fScaleX;
        entry.second.m_fScaleY = i_fScaleY;
    }
    // Pushes only the plans left by the last successful CalcValidBW, so this must run after
    // CalcBW.
    for (const auto& entry : m_mapBWAdjust)
    {
        CQlntDevice* pTx = FindQlntDeviceByName(entry.first);
        if (pTx != nullptr)
        {
            pTx->SetBandwidthPlan(entry.second);
        }
    }
}

// ---- CQlntLayout: lines ----

void CQlntLayout::Create(SInt32 i_s32Width, SInt32 i_s32Height)
{
    // Posts a create line only for a layout not yet created or for a size different from the last
    // applied one. Apply updates that size at its end, so here it still holds the previous apply's
    // size.
    if (!m_bCreated || i_s32Width != m_s32LastWidth || i_s32Height != m_s32LastHeight)
    {
        PostQlntCmd("layout " + GetLayoutId() + " create size " + std::to_string(i_s32Width) + " " +
                    std::to_string(i_s32Height));
    }
    m_bCreated = true;
    std::lock_guard<std::mutex> objGuard(s_mtxCreated);
    // Recorded even when no line was posted, so DeleteCreatedLayouts reaches every layout created
    // since the last delete.
    s_psetCreated->insert(GetLayoutId());
}

bool CQlntLayout::SendWindows()
{
    // Rebuilt on each send. It holds the surface numbers whose window lines went out, and Apply
    // turns them into each surface's m_bStreamChanged.
    m_setChangedStream.clear();
    bool bSent = false;
    const std::string strId = GetLayoutId();
    for (auto& entry : m_mapWindows)
    {
        CQlntWindow& objWindow = entry.second;
        if (!objWindow.SendWindow(strId))
        {
            continue;
        }
        bSent = true;
        if (objWindow.m_bBound)
        {
            m_setChangedStream.insert(objWindow.GetTargetSurfaceNo());
            LOG_ERROR("Layout[%s] stream [%u] changed ", m_strName.c_str(), objWindow.GetTargetSurfaceNo());
        }
    }
    return bSent;
}

void CQlntLayout::SendMultiview(const std::string& i_strRxName)
{
    CQlntDevice* pRx = FindQlntDeviceByName(i_strRxName);
    if (pRx == nullptr)
    {
        return;
    }
    // Kept in m_strMultiviewCmd; Delete clears it.
    m_strMultiviewCmd =
        "set " + pRx->GetDeviceId() + " multiview " + GetLayoutId() + " " + pRx->GetOutputSizeText();
    PostQlntCmd(m_strMultiviewCmd);
}

void CQlntLayout::ApplyAudio(const std::string& i_strRxName)
{
    std::string strSource;
    CQlntWindow objWindow;
    // Mode "separate" takes the source as a device name, and "window" takes it as a window name
    // whose transmitter is used. Any other mode, including an empty one, uses the window named
    // "1".
    if (m_strAudioMode == "separate")
    {
        strSource = m_strAudioSource;
    }
    else if (m_strAudioMode == "window")
    {
        if (FindWindow(m_strAudioSource, objWindow))
        {
            strSource = objWindow.m_strTx;
        }
    }
    else if (FindWindow("1", objWindow))
    {
        strSource = objWindow.m_strTx;
    }
    CQlntDevice* pRx = FindQlntDeviceByName(i_strRxName);
    if (pRx == nullptr)
    {
        return;
    }
    CQlntDevice* pSource = FindQlntDeviceByName(strSource);
    // When no device matches, the receiver is given an empty id.
    pRx->SetHdmiAudioSource(pSource != nullptr ? pSource->GetDeviceId() : std::string());
    pRx->JoinHdmiAudio();
}

void CQlntLayout::Delete()
{
    // Marks every window so the first apply after recreating the layout resends all window lines.
    SetAllChanged();
    const std::string strId = GetLayoutId();
    PostQlntCmd("layout " + strId + " delete");
    // Forces Create to post a create line on the next apply, even at an unchanged size.
    m_bCreated = false;
    m_strMultiviewCmd.clear();
    std::lock_guard<std::mutex> objGuard(s_mtxCreated);
    s_psetCreated->erase(strId);
}

// ---- CQlntLayout: apply ----

bool CQlntLayout::Apply(const std::string& i_strRxName)
{
    // Lives until Apply returns, covering every registry lookup below.
    CQlntRegistryLock objLock;
    BindSurfaces();
    UInt16 u16MinTxBW = 0;
    float fScaleX = 1.0f;
    float fScaleY = 1.0f;
    SInt32 s32Width = 0;
    SInt32 s32Height = 0;
    // Returning here posts no layout, window or multiview line.
    if (!CalcBW(i_strRxName, u16MinTxBW, fScaleX, fScaleY, s32Width, s32Height))
    {
        return false;
    }
    Create(s32Width, s32Height);
    // The scale is set before SendWindows so the window lines carry it and changed ratios mark
    // windows for resending.
    ApplyScale(fScaleX, fScaleY);
    const bool bSent = SendWindows();
    CQlntDevice* pRx = FindQlntDeviceByName(i_strRxName);
    if (pRx == nullptr)
    {
        return false;
    }
    pRx->ChangeLayout(m_strName);
    pRx->ClearMultiviewUsed();
    // Compared before m_s32LastWidth and m_s32LastHeight are updated at the end. A size change
    // stops the receiver's streams first and rejoins them below; an unchanged size only resets
    // them.
    const bool bSameSize = s32Width == m_s32LastWidth && s32Height == m_s32LastHeight;
    if (!bSameSize)
    {
        pRx->StopMultiviewStreams();
    }
    // The multiview line is posted only when at least one window line went out.
    if (bSent)
    {
        SendMultiview(i_strRxName);
    }
    for (auto& entry : m_mapSurfaces)
    {
        CQlntSurface& objSurface = entry.second;
        // Surfaces whose window lines were resent are flagged, so AssignRxStream reports the
        // changed stream to the receiver.
        objSurface.m_bStreamChanged = m_setChangedStream.count(objSurface.m_u32SurfaceNo) != 0;
        objSurface.SetupTxStream(i_strRxName);
        objSurface.AssignRxStream(i_strRxName);
    }
    if (bSameSize)
    {
        pRx->ResetMultiviewStreams();
    }
    else
    {
        pRx->JoinMultiviewStreams();
    }
    ApplyAudio(i_strRxName);
    m_s32LastWidth = s32Width;
    m_s32LastHeight = s32Height;
    return true;
}

bool CQlntLayout::ChangeWindowSources(const std::string& i_strCmd)
{
    // Word 2 names the receiver; from word 4 on, words come in pairs of window name and
    // transmitter name. For example, "a b rx1 c w1 tx7 w2 tx8" has eight words and sets w1 to tx7
    // and w2 to tx8; words 0, 1 and 3 are not checked.
    const std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    if (vecWords.size() < 6 || vecWords.size() % 2 != 0)
    {
        return false;
    }
    for (size_t i = 4; i + 1 < vecWords.size(); i += 2)
    {
        for (auto& entry : m_mapWindows)
        {
            // Only the first window with that name changes. Unknown names are ignored, and the
            // apply still runs.
            if (entry.second.m_strName == vecWords[i])
            {
                entry.second.m_strTx = vecWords[i + 1];
                break;
            }
        }
    }
    return Apply(vecWords[2]);
}

bool CQlntLayout::ChangeAllSources(const std::string& i_strCmd)
{
    const std::vector<std::string> vecWords = CStringSplitter::Words(i_strCmd, " ");
    // Needs exactly five words: word 2 names the receiver and word 4 the transmitter given to
    // every window.
    if (vecWords.size() != 5)
    {
        return false;
    }
    for (auto& entry : m_mapWindows)
    {
        entry.second.m_strTx = vecWords[4];
    }
    return Apply(vecWords[2]);
}
