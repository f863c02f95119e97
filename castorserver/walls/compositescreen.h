// Composite screens of a video-wall scene's layout: plain blocks showing one transmitter as a wall and
// overlay blocks whose member devices compose windows; their stored forms and device texts.
#ifndef COMPOSITESCREEN_H
#define COMPOSITESCREEN_H

#include "OSHeaders.h"
#include "videowall.h"
#include "visualscreen.h"
#include "vpdevice.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <map>
#include <string>
#include <vector>

// Largest width or height of a window, in the screen's pixels.
const SInt32 kMaxWindowSize = 16384;

class CCompositeWindow
{
  public:
    // Stores the values; false (rect unchanged) when a size is below 100 or an edge leaves 32 bits.
    Bool16 InitWindow(const std::string& i_strName, UInt32 i_u32Layerseq, SInt32 i_s32Hstart,
                      SInt32 i_s32Vstart, SInt32 i_s32Hsize, SInt32 i_s32Vsize, const std::string& i_strTx,
                      const std::string& i_strMode);
    Bool16 SetGeometry(SInt32 i_s32Hstart, SInt32 i_s32Vstart, SInt32 i_s32Hsize, SInt32 i_s32Vsize);
    // Values of 0 or below become 1.
    void SetDivisors(SInt32 i_s32Rows, SInt32 i_s32Cols);
    // rect from the edges; a window whose edges leave the 32-bit range gets an empty (invalid) rect.
    void UpdateRect();

    Bool16 ParseProjectJson(const Json::Value& i_objValue);
    Bool16 ParseSystemJson(const Json::Value& i_objValue);
    void ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;
    // "<source>:1:<h>_<v>_<width>_<height>:<mode> " in the member device's picture.
    std::string BuildWindowString() const;

    void SetTx(const std::string& i_strTx) { m_strTx = i_strTx; }
    const CRect& GetRect() const { return m_objRect; }
    UInt32 GetLayerseq() const { return m_u32Layerseq; }
    void SetLayerseq(UInt32 i_u32Layerseq) { m_u32Layerseq = i_u32Layerseq; }
    const std::string& GetName() const { return m_strName; }
    const std::string& GetTx() const { return m_strTx; }
    const std::string& GetMode() const { return m_strMode; }
    SInt32 GetHstart() const { return m_s32Hstart; }
    SInt32 GetVstart() const { return m_s32Vstart; }
    SInt32 GetHsize() const { return m_s32Hsize; }
    SInt32 GetVsize() const { return m_s32Vsize; }

  private:
    // Resolves the source to a device name, or "null" for none.
    void ResolveTx();

    std::string m_strName;
    UInt32 m_u32Layerseq = 0;
    SInt32 m_s32Hstart = 0;
    SInt32 m_s32Vstart = 0;
    SInt32 m_s32Hsize = 0;
    SInt32 m_s32Vsize = 0;
    std::string m_strTx;
    std::string m_strMode = "stretch";
    CRect m_objRect;
    SInt32 m_s32RowDivisor = 1;
    SInt32 m_s32ColDivisor = 1;
};

class CCompositeScreen
{
  public:
    typedef std::map<UInt32, CVpDevice> T_VpDeviceMap;
    typedef std::map<UInt32, CCompositeWindow> T_WindowMap;

    Bool16 Init(const std::string& i_strName, UInt32 i_u32ScreenSeq, UInt32 i_u32RowPos, UInt32 i_u32ColPos,
                UInt32 i_u32RowNum, UInt32 i_u32ColNum, const std::string& i_strTx);
    // Both readers refuse a screen without a name or one whose block leaves the largest grid.
    Bool16 ParseProjectJson(const Json::Value& i_objValue);
    Bool16 ParseSystemJson(const Json::Value& i_objValue);
    void ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;

    // Takes the block's receivers out of a scene-sized grid (taken cells become null).
    void ClaimCells(T_DeviceGrid& io_vecReceivers);
    Bool16 Contains(UInt32 i_u32Row, UInt32 i_u32Col) const;
    void ChangeTx(const std::string& i_strName, T_DeviceGrid& io_vecSources);
    void SetTx(const std::string& i_strText) { m_strTx = i_strText; }
    void SetAllWindowsTx(const std::string& i_strText);
    Bool16 SetWindowTx(const std::string& i_strWindow, const std::string& i_strText);
    Bool16 GetWindow(const std::string& i_strWindow, CCompositeWindow& o_objWindow) const;
    Bool16 AddWindow(const CCompositeWindow& i_objWindow);
    Bool16 UpdateWindow(const CCompositeWindow& i_objWindow);
    Bool16 RemoveWindow(const CCompositeWindow& i_objWindow);
    Bool16 MoveWindow(const std::string& i_strDirection, CCompositeWindow& io_objWindow);

    std::string BuildVwCommand();
    std::string BuildMatrixCommand();
    std::string BuildOverlayCommand() const;
    std::string BuildCommand();

    Bool16 IsOverlay() const { return m_s16Overlay != 0; }
    Bool16 IsUserDefined() const { return m_s16UserDefined != 0; }
    std::string GetName() const { return m_strName; }
    UInt32 GetScreenSeq() const { return m_u32ScreenSeq; }
    void SetScreenSeq(UInt32 i_u32ScreenSeq) { m_u32ScreenSeq = i_u32ScreenSeq; }
    void SetName(const std::string& i_strName) { m_strName = i_strName; }
    UInt32 GetRowPos() const { return m_u32RowPos; }
    UInt32 GetColPos() const { return m_u32ColPos; }
    UInt32 GetRowNum() const { return m_u32RowNum; }
    UInt32 GetColNum() const { return m_u32ColNum; }
    UInt32 GetWindowCount() const { return UInt32(m_mapWindows.size()); }
    const std::string& GetTx() const { return m_strTx; }
    const T_VpDeviceMap& GetVpDevices() const { return m_mapVpDevices; }
    const T_WindowMap& GetWindows() const { return m_mapWindows; }
    void AddVpDevice(const CVpDevice& i_objDevice)
    {
        m_mapVpDevices[i_objDevice.GetSequence()] = i_objDevice;
    }

  private:
    // The receiver list of the switching text, with its doubled and trailing blanks.
    std::string BuildReceiverList();
    // False (with a log line) when the block does not fit the largest scene grid.
    bool CheckBounds() const;

    std::string m_strName;
    UInt32 m_u32ScreenSeq = 0;
    UInt32 m_u32RowPos = 0;
    UInt32 m_u32ColPos = 0;
    UInt32 m_u32RowNum = 0;
    UInt32 m_u32ColNum = 0;
    SInt16 m_s16Overlay = 0;
    SInt16 m_s16UserDefined = 1;
    std::string m_strTx;
    SInt32 m_s32MaxWinsNum = 6;
    std::vector<std::vector<CWallMember>> m_vecGrid;
    T_VpDeviceMap m_mapVpDevices;
    T_WindowMap m_mapWindows;
};

#endif
