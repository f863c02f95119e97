// Bandwidth planning of a transmitter's two streams for a multiview layout, in single precision against
// the 8.5 gigabit/s link budget, and the stream settings that apply and release a plan.
#include "qlntdevice.h"

#include "kxlog.h"
#include "qlntregistry.h"

namespace
{
// Plan accepts a step when its total is <= this limit, so a total of exactly 8.5 still fits.
const float kBudget = 8.5f;
// These are step labels. LogPlan prints the last one Plan tried, and on success the mode method
// copies it into strType.
const char* const kKeepAll = "Keep All Stream Source fps";
const char* const kHalfStream1 = "Keep Stream0 Source fps, divide Stream1 fps by 2";
const char* const kHalfAll = "divide All Stream fps by 2";
const char* const kNoStream0 = "Disable Stream0, keep Stream1 fps";
const char* const kNoStream0HalfStream1 = "Disable Stream0, divide Stream1 fps by 2";

// Resets only the three flags; f32Stream1BW and strType are left to the caller.
void ClearFlags(T_QlntBandwidthPlan& io_stPlan)
{
    io_stPlan.bStream0HalfFps = false;
    io_stPlan.bStream1HalfFps = false;
    io_stPlan.bStream0Disabled = false;
}
} // namespace

// Width times bits per pixel and height times frame rate are integer products, and the second is
// divided by 1000 in integers before the float product is scaled down by one million. Example:
// 1920 x 1080 at 60 fps and 24 bpp gives 46080 and 64800 / 1000 = 64, so the result is 46080 * 64
// / 1000000 = 2.949.
float StreamBandwidth(UInt32 i_u32Width, UInt32 i_u32Height, UInt32 i_u32Fps, UInt32 i_u32Bpp)
{
    const float f32Line = float(i_u32Width * i_u32Bpp);
    const float f32Rows = float((i_u32Height * i_u32Fps) / 1000);
    const float f32Product = f32Line * f32Rows;
    return f32Product / 1000000.0f;
}

// Stream 0 uses this transmitter's own timing and bits per pixel, scaled by the timing's bandwidth
// factor. Stream 1 uses the requested size at the same frame rate but always 24 bits per pixel.
void CQlntDevice::StreamBandwidths(UInt32 i_u32Width, UInt32 i_u32Height, float& o_f32B0,
                                   float& o_f32B1) const
{
    const T_QlntVideoTiming& t = m_stVideoTiming;
    const float f32Raw = StreamBandwidth(t.m_u32Width, t.m_u32Height, t.m_u32Fps, t.GetBitsPerPixel());
    o_f32B0 = f32Raw * t.GetBandwidthFactor();
    o_f32B1 = StreamBandwidth(i_u32Width, i_u32Height, t.m_u32Fps, 24);
}

void CQlntDevice::LogPlan(const char* i_pszType, float i_f32B0, float i_f32B1, float i_f32Total) const
{
    LOG_INFO("@@@@@@device[%s] ID [%s] AdjustBW type[%s] Stream0BW[%f] Stream1BW[%f] TotalBW[%f]",
             m_strDeviceName.c_str(), m_strDeviceId.c_str(), i_pszType, double(i_f32B0), double(i_f32B1),
             double(i_f32Total));
}

int CQlntDevice::PlanBandwidth(UInt32 i_u32Width, UInt32 i_u32Height, bool i_bMinimum,
                               T_QlntBandwidthPlan& io_stPlan)
{
    // Any value other than 1 or 2, negatives included, takes mode 0.
    switch (m_s32BandwidthAdjustMode)
    {
    case 1:
        return PlanBandwidthMode1(i_u32Width, i_u32Height, i_bMinimum, io_stPlan);
    case 2:
        return PlanBandwidthMode2(i_u32Width, i_u32Height, i_bMinimum, io_stPlan);
    default:
        return PlanBandwidthMode0(i_u32Width, i_u32Height, i_bMinimum, io_stPlan);
    }
}

namespace
{
// The steps every mode shares; eMode 0, 1 or 2 chooses how far the plan may go.
int Plan(int i_nMode, float i_f32B0, float i_f32B1, UInt32 i_u32Fps, bool i_bMinimum,
         T_QlntBandwidthPlan& io_stPlan, const char*& o_pszType, float& o_f32Total)
{
    ClearFlags(io_stPlan);
    const float f32HalfB1 = i_f32B1 / 2.0f;
    o_pszType = kKeepAll;
    o_f32Total = i_f32B0 + i_f32B1;
    // Both streams stay whole only when the sum fits and no minimum plan is asked for; i_bMinimum
    // forces the reductions even when the sum fits. Example: 3.0 + 2.949 = 5.949 passes unless
    // i_bMinimum is set.
    if (o_f32Total <= kBudget && !i_bMinimum)
    {
        io_stPlan.f32Stream1BW = i_f32B1;
        return 1;
    }
    // Below 50 fps no rate is halved. Modes 0 and 1 fail here, and mode 2 can only drop stream 0
    // and keep stream 1 whole.
    if (i_u32Fps < 50)
    {
        if (i_nMode != 2)
        {
            return 0;
        }
        o_pszType = kNoStream0;
        o_f32Total = i_f32B1;
        if (o_f32Total > kBudget)
        {
            return 0;
        }
        io_stPlan.bStream0Disabled = true;
        io_stPlan.f32Stream1BW = i_f32B1;
        return 1;
    }
    // The first reduction halves stream 1 only. Example: 7.0 + 2.949 = 9.949 fails, but 7.0 +
    // 1.4745 = 8.4745 fits.
    o_pszType = kHalfStream1;
    o_f32Total = f32HalfB1 + i_f32B0;
    if (o_f32Total <= kBudget)
    {
        io_stPlan.bStream1HalfFps = true;
        io_stPlan.f32Stream1BW = f32HalfB1;
        return 1;
    }
    // Mode 0 never reduces stream 0.
    if (i_nMode == 0)
    {
        return 0;
    }
    // Next, both rates are halved. Example: 12.0 + 4.0 fails both earlier steps (16.0 and 14.0),
    // but 6.0 + 2.0 = 8.0 fits.
    o_pszType = kHalfAll;
    o_f32Total = i_f32B0 / 2.0f + f32HalfB1;
    if (o_f32Total <= kBudget)
    {
        io_stPlan.bStream0HalfFps = true;
        io_stPlan.bStream1HalfFps = true;
        io_stPlan.f32Stream1BW = f32HalfB1;
        return 1;
    }
    // Mode 1 never disables stream 0.
    if (i_nMode == 1)
    {
        return 0;
    }
    // In mode 2 only, stream 0 is disabled and stream 1 halved, so the total is half of stream 1.
    // The stream 0 half-rate flag is set as well.
    o_pszType = kNoStream0HalfStream1;
    o_f32Total = f32HalfB1;
    if (o_f32Total > kBudget)
    {
        return 0;
    }
    io_stPlan.bStream0Disabled = true;
    io_stPlan.bStream0HalfFps = true;
    io_stPlan.bStream1HalfFps = true;
    io_stPlan.f32Stream1BW = f32HalfB1;
    return 1;
}
} // namespace

// Defines PlanBandwidthMode0, 1 and 2 from one body, with N passing the mode to Plan, which
// returns 1 when a step fits and 0 when none does. The stream 1 bandwidth is saved first so a
// failure puts it back, though the flags stay cleared. strType changes only on success.
#define QLNT_PLAN_MODE(N)                                                                                    \
    int CQlntDevice::PlanBandwidthMode##N(UInt32 i_u32Width, UInt32 i_u32Height, bool i_bMinimum,            \
                                          T_QlntBandwidthPlan& io_stPlan)                                    \
    {                                                                                                        \
        float f32B0 = 0.0f;                                                                                  \
        float f32B1 = 0.0f;                                                                                  \
        StreamBandwidths(i_u32Width, i_u32Height, f32B0, f32B1);                                             \
        const char* pszType = kKeepAll;                                                                      \
        float f32Total = 0.0f;                                                                               \
        const float f32KeptBW = io_stPlan.f32Stream1BW;                                                      \
        int nResult =                                                                                        \
            Plan(N, f32B0, f32B1, m_stVideoTiming.m_u32Fps, i_bMinimum, io_stPlan, pszType, f32Total);       \
        LogPlan(pszType, f32B0, f32B1, f32Total);                                                            \
        if (nResult == 1)                                                                                    \
        {                                                                                                    \
            io_stPlan.strType = pszType;                                                                     \
        }                                                                                                    \
        else                                                                                                 \
        {                                                                                                    \
            ClearFlags(io_stPlan);                                                                           \
            io_stPlan.f32Stream1BW = f32KeptBW;                                                              \
        }                                                                                                    \
        return nResult;                                                                                      \
    }

QLNT_PLAN_MODE(0)
QLNT_PLAN_MODE(1)
QLNT_PLAN_MODE(2)

void CQlntDevice::ApplyBandwidthPlan(const std::string& i_strRxName)
{
    // Records the receiver for IsUsedInMultiview. The three settings come from the member
    // m_stBandwidthPlan, and stream 0 is enabled unless that plan disables it.
    m_strMultiviewRx = i_strRxName;
    SetStream0Enable(m_stBandwidthPlan.bStream0Disabled ? "false" : "true");
    SetStream0HalfFps(m_stBandwidthPlan.bStream0HalfFps ? "true" : "false");
    SetStream1HalfFps(m_stBandwidthPlan.bStream1HalfFps ? "true" : "false");
}

bool CQlntDevice::UsesTxInMultiview(CQlntDevice& i_objRx, const std::string& i_strTxId)
{
    for (UInt32 i = 0; i < kMultiviewStreams; ++i)
    {
        const T_QlntStream& stStream = i_objRx.m_astMultiview[i];
        LOG_DEBUG("@@@@@@RX[%s] Stream[%d] use TX[%s] Used[%d]", i_objRx.m_strDeviceId.c_str(), int(i),
                  stStream.GetTxId().c_str(), int(stStream.IsUsed()));
        // Only the first i_strTxId.size() characters of the slot's id are compared. So abc:1
        // matches abc, ab does not, and an empty id matches any used slot.
        if (stStream.IsUsed() && stStream.GetTxId().compare(0, i_strTxId.size(), i_strTxId) == 0)
        {
            return true;
        }
    }
    return false;
}

bool CQlntDevice::IsUsedInMultiview()
{
    if (m_strMultiviewRx.empty())
    {
        return false;
    }
    CQlntDevice* pRx = FindQlntDeviceByName(m_strMultiviewRx);
    if (pRx == nullptr)
    {
        return false;
    }
    bool bUsed = UsesTxInMultiview(*pRx, m_strDeviceId);
    LOG_INFO("@@@@@@TX[%s] is %s as source in multiview mode by RX[%s]", m_strDeviceName.c_str(),
             bUsed ? "used" : "not used", m_strMultiviewRx.c_str());
    return bUsed;
}

void CQlntDevice::ReleaseMultiviewStream()
{
    // While the recorded receiver still has this transmitter in a slot, stream 1 stays on and the
    // receiver name is kept.
    if (IsUsedInMultiview())
    {
        return;
    }
    // Clearing the name lets later IsUsedInMultiview calls return false without any lookup.
    m_strMultiviewRx.clear();
    SetStream1Enable("false");
    SetHalfFps(0, false);
}

void CQlntDevice::SetHalfFps(int i_nStream, bool i_bHalf)
{
    if (i_nStream != 0 && i_nStream != 1)
    {
        return;
    }
    // Compared with the half-rate state held for the stream. Nothing is sent when it already
    // matches, and this method does not update that state itself.
    const bool bCurrent = i_nStream == 0 ? m_bStream0HalfFps : m_bStream1HalfFps;
    if (bCurrent == i_bHalf)
    {
        return;
    }
    const char* pszPath = i_nStream == 0 ? "streams[HDMI:0].configuration.source.value"
                                         : "nodes[SCALER:0].inputs[main:0].configuration.source.value";
    SendProperty(pszPath, i_bHalf ? "1" : "0");
}
