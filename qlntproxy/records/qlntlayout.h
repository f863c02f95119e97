// Multiview layouts of a chip-family receiver: its windows, the surfaces (subscriptions) that feed them,
// the bandwidth planner that fits the transmitters' scaled streams, and the lines that apply a layout.
#ifndef QLNTLAYOUT_H
#define QLNTLAYOUT_H

#include "OSHeaders.h"
#include "qlntdevice.h"

#include <json/json.h>

#include <functional>
#include <map>
#include <set>
#include <string>

// ---- Multiview layouts of a chip-family receiver ------------------------------------------------------

// A horizontal (x, width) or vertical (y, height) value of a layout at the given scale: unchanged at
// scale 1 (within 0.00001), else the quotient's integer part plus 16 (32 vertically: plus 4) rounded down
// to a multiple of 32 (vertically 8).
SInt32 ScaleQlntH(SInt32 i_s32Value, float i_f32Scale);
SInt32 ScaleQlntV(SInt32 i_s32Value, float i_f32Scale);

// One subscription of the receiver, fed by one transmitter's scaled stream.
class CQlntSurface
{
  public:
    enum : UInt32
    {
        kNoSurface = 32,
    };

    // Whether a window of that size may keep this surface's number.
    bool FitsSize(SInt32 i_s32Width, SInt32 i_s32Height) const;
    // The scaler size and bandwidth plan of the surface's transmitter.
    void SetupTxStream(const std::string& i_strRxName);
    // The receiver's subscription of the surface's number takes the transmitter's stream 1.
    void AssignRxStream(const std::string& i_strRxName);

    UInt32 m_u32Reserved = 0;
    UInt32 m_u32SurfaceNo = kNoSurface;
    SInt32 m_s32HStart = 0;
    SInt32 m_s32VStart = 0;
    SInt32 m_s32HSize = 0;
    SInt32 m_s32VSize = 0;
    std::string m_strTx;
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;
    UInt32 m_u32BindWinNum = 0;
    Bool16 m_bStreamChanged = false;
};

// One window of a layout; its window number on the chip control server is 32 minus the layer sequence.
class CQlntWindow
{
  public:
    void SetLayerSeq(UInt32 i_u32LayerSeq)
    {
        m_u32LayerSeq = i_u32LayerSeq;
        m_u32WindowNo = 32 - i_u32LayerSeq;
    }
    void SetSurfaceNo(UInt32 i_u32SurfaceNo);
    void Bind2Surface(const CQlntSurface& i_objSurface);
    void Unbind();
    // A component that moves by 0.00001 or more marks the window for sending.
    void SetScale(float i_fScaleX, float i_fScaleY);
    // The bound surface's number; kNoSurface when unbound (sent as "target black").
    UInt32 GetTargetSurfaceNo() const
    {
        return m_bBound ? m_Surface.m_u32SurfaceNo : CQlntSurface::kNoSurface;
    }
    // The window line when the window is marked; true when it was sent.
    bool SendWindow(const std::string& i_strLayoutId);
    // The line SendWindow sends.
    std::string GetWindowLine(const std::string& i_strLayoutId) const;

    std::string m_strName;
    UInt32 m_u32LayerSeq = 0;
    UInt32 m_u32WindowNo = 32;
    SInt32 m_s32HStart = 0;
    SInt32 m_s32VStart = 0;
    SInt32 m_s32HSize = 0;
    SInt32 m_s32VSize = 0;
    UInt32 m_u32SurfaceNo = 0;
    std::string m_strTx;
    CQlntSurface m_Surface;
    Bool16 m_bBound = false;
    float m_fScaleX = 1.0f;
    float m_fScaleY = 1.0f;
    Bool16 m_bParamChanged = true;
};

// One layout of a receiver's multiview scene and its binding of transmitters to surfaces.
class CQlntLayout
{
  public:
    // False when the name is missing, empty or not letters, digits and "_".
    bool ParseJson(const Json::Value& i_jsonLayout);
    // The form ParseJson reads.
    void ToJson(Json::Value& o_jsonLayout) const;
    void SetSize(SInt32 i_s32Width, SInt32 i_s32Height)
    {
        m_s32HSize = i_s32Width;
        m_s32VSize = i_s32Height;
    }
    void SetRxId(const std::string& i_strRxId) { m_strRxId = i_strRxId; }
    // "MV", the receiver's id, "_" and the name.
    std::string GetLayoutId() const { return "MV" + m_strRxId + "_" + m_strName; }
    const std::string& GetName() const { return m_strName; }
    bool IsCreated() const { return m_bCreated != 0; }
    bool FindWindow(const std::string& i_strName, CQlntWindow& o_objWindow) const;
    void SetAllChanged();

    bool Apply(const std::string& i_strRxName);
    bool ChangeWindowSources(const std::string& i_strCmd);
    bool ChangeAllSources(const std::string& i_strCmd);
    void Delete();

    // Steps of Apply, public for their tests.
    void BindSurfaces();
    bool AllocSurfaceNo(CQlntSurface& io_objSurface, const CQlntWindow& i_objWindow);
    void BindSurface2Win(CQlntSurface& io_objSurface, CQlntWindow& io_objWindow);
    bool CalcBW(const std::string& i_strRxName, UInt16& o_u16MinTxBW, float& o_fScaleX, float& o_fScaleY,
                SInt32& o_s32DestWidth, SInt32& o_s32DestHeight);
    bool CalcValidBW(UInt16 i_u16MinTxBW, float i_fScaleX, float i_fScaleY);
    void ApplyScale(float i_fScaleX, float i_fScaleY);
    void Create(SInt32 i_s32Width, SInt32 i_s32Height);
    bool SendWindows();
    void SendMultiview(const std::string& i_strRxName);
    void ApplyAudio(const std::string& i_strRxName);

    const std::map<UInt32, CQlntWindow>& GetWindows() const { return m_mapWindows; }
    const std::map<std::string, CQlntSurface>& GetSurfaces() const { return m_mapSurfaces; }
    const std::map<std::string, T_QlntBandwidthPlan>& GetBWAdjust() const { return m_mapBWAdjust; }
    const std::set<UInt32>& GetChangedStreams() const { return m_setChangedStream; }
    const std::string& GetMultiviewCmd() const { return m_strMultiviewCmd; }
    SInt32 GetWidth() const { return m_s32HSize; }
    SInt32 GetHeight() const { return m_s32VSize; }

  private:
    bool ParseWindow(const Json::Value& i_jsonWindow);

    std::string m_strName;
    std::string m_strRxId;
    UInt32 m_u32LayoutSeq = 0;
    std::string m_strMode = "tile";
    SInt32 m_s32HSize = 0;
    SInt32 m_s32VSize = 0;
    std::string m_strAudioMode;
    std::string m_strAudioSource;
    Bool16 m_bCreated = false;
    std::string m_strMultiviewCmd;
    SInt32 m_s32LastWidth = 0;
    SInt32 m_s32LastHeight = 0;
    std::map<UInt32, CQlntWindow> m_mapWindows;
    std::map<std::string, CQlntSurface> m_mapSurfaces;
    std::map<std::string, T_QlntBandwidthPlan> m_mapBWAdjust;
    std::set<UInt32> m_setUsedSurfaceNo;
    std::set<UInt32> m_setChangedStream;
};

// The layouts created on the chip control server and not deleted since (by layout id).
std::set<std::string> GetCreatedQlntLayouts();
// Sends "layout <id> delete" for each created layout and forgets them all.
void DeleteCreatedLayouts();

// Test seam: the transmitter's stream plan asked by the planner (the record's PlanBandwidth when
// empty). Set it while no layout is applied.
typedef std::function<bool(CQlntDevice& io_objTx, UInt32 i_u32Width, UInt32 i_u32Height, UInt16 i_u16MinTxBW,
                           T_QlntBandwidthPlan& io_stPlan)>
    T_QlntAdjustBW;
void SetQlntAdjustBW(const T_QlntAdjustBW& i_fnAdjust);

#endif
