// Simple video walls of the "vw" command and of the scenes: the wall record, its texts for the devices
// and for clients, its "vwlist" form, and the name-ordered wall registry.
#ifndef VIDEOWALL_H
#define VIDEOWALL_H

#include "OSHeaders.h"
#include "OSMutex.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CDevice;

// Largest number of rows or columns of a wall or a scene grid.
const SInt32 kMaxWallCells = 64;

// A command number as atoi reads it, clamped to 32 bits.
SInt32 ParseCmdNumber(const std::string& i_strWord);

// False when the words before the first "[" hold ";" or a control byte (below 0x20, or 0x7F): such a
// wall or scene command is refused, so that no word can splice commands into a device text. The same
// for words that are not plain UTF-8 (IsPlainUtf8Text), whose names the stored files could not carry.
bool IsPlainWallCmdText(const std::string& i_strCmd);

// Sizes a grid to rows x cols; cells that exist keep their contents, new cells are empty.
template <class T>
void ResizeGrid(std::vector<std::vector<T>>& io_vecGrid, SInt32 i_s32Rows, SInt32 i_s32Cols)
{
    io_vecGrid.resize(size_t(i_s32Rows < 0 ? 0 : i_s32Rows));
    for (std::vector<T>& vecRow : io_vecGrid)
    {
        vecRow.resize(size_t(i_s32Cols < 0 ? 0 : i_s32Cols));
    }
}

typedef std::vector<std::vector<CDevice*>> T_DeviceGrid;

// Readers of stored JSON: a member that is absent, null or of another type counts as missing.
bool JsonText(const Json::Value& i_objValue, const char* i_pszKey, std::string& o_strText);
bool JsonInt(const Json::Value& i_objValue, const char* i_pszKey, SInt32& o_s32Value);
bool JsonUnsigned(const Json::Value& i_objValue, const char* i_pszKey, UInt32& o_u32Value);
// The device of a stored device object: "devName" over "trueName", found or created (not saved), and
// updated from the object. Null when the object names no device.
CDevice* LookupJsonDevice(const Json::Value& i_objValue);

class CBezelGap
{
  public:
    SInt32 ow = 0;
    SInt32 oh = 0;
    SInt32 vw = 0;
    SInt32 vh = 0;
};

// A cell of a composite screen's member grid.
class CWallMember
{
  public:
    void SetDevice(CDevice* i_pDevice);
    void SetRow(SInt32 i_s32Row) { m_s32Row = i_s32Row; }
    void SetCol(SInt32 i_s32Col) { m_s32Col = i_s32Col; }
    CDevice* GetDevice() const { return m_pDevice; }
    SInt32 GetRow() const { return m_s32Row; }
    SInt32 GetCol() const { return m_s32Col; }
    // The device's current device name when a device is set.
    std::string GetName();

  private:
    std::string m_strName;
    CDevice* m_pDevice = nullptr;
    SInt32 m_s32Row = 0;
    SInt32 m_s32Col = 0;
};

class CVideoWall
{
  public:
    CVideoWall(const std::string& i_strName, SInt32 i_s32Rows, SInt32 i_s32Cols);

    const std::string& GetName() const { return m_strName; }
    SInt32 GetRows() const { return m_s32Rows; }
    SInt32 GetCols() const { return m_s32Cols; }
    const std::string& GetStretchType() const { return m_strStretchType; }
    const CBezelGap& GetBezelGap() const { return m_objGap; }
    CDevice* GetTx() const { return m_pTx; }
    CDevice* GetMember(SInt32 i_s32Row, SInt32 i_s32Col) const;

    void SetMember(CDevice* i_pDevice, SInt32 i_s32Row, SInt32 i_s32Col);
    void SetStretchType(const std::string& i_strType);
    void SetBezelGap(SInt32 i_s32Ow, SInt32 i_s32Oh, SInt32 i_s32Vw, SInt32 i_s32Vh);
    void SetTx(CDevice* i_pTx, bool i_bUpdateMembers);
    CDevice* FindMember(const std::string& i_strWord, SInt32& o_s32Row, SInt32& o_s32Col) const;

    // Edits of the "vw" command, each from the whole command text. With i_bDevices false only the wall
    // changes, not the member records (sources, wall positions): a copy of a wall plans what the edit
    // would send.
    bool FillLayout(const std::string& i_strCmd, bool i_bDevices = true);
    bool AddPositions(const std::string& i_strCmd, std::string& o_strVwCmd, std::string& o_strReply,
                      std::string& o_strDisplayReply, bool i_bDevices = true);
    bool RemoveMembers(const std::string& i_strCmd, std::string& o_strVwCmd, std::string& o_strReply,
                       bool i_bDevices = true);
    bool ChangeBezelGap(const std::string& i_strCmd, std::string& o_strVwCmd, std::string& o_strReply);
    bool ChangeStretchType(const std::string& i_strCmd, std::string& o_strVwCmd, std::string& o_strReply);

    std::string BuildLayoutCommand() const;
    std::string BuildMatrixCommand() const;
    std::string BuildBezelGapCommand() const;
    std::string BuildStretchCommand() const;
    std::string BuildLayoutReply() const;
    std::string BuildInfoText(bool i_bDisplayNames) const;
    std::string BuildSourceText(bool i_bDisplayNames) const;

    void ToJson(Json::Value& o_objValue, SInt32 i_s32Full) const;
    void ParseSystemJson(const Json::Value& i_objValue);

  private:
    std::string MembersText() const;

    std::string m_strName;
    std::string m_strStretchType = "stretch";
    T_DeviceGrid m_vecGrid;
    SInt32 m_s32Rows;
    SInt32 m_s32Cols;
    CBezelGap m_objGap;
    CDevice* m_pTx = nullptr;
};

// Walls by name (byte-wise order), owned, under one mutex held per operation and for whole listings.
// The process has one shared registry; a scene apply realises into a scratch one of its own.
class CVideoWallRegistry
{
  public:
    CVideoWallRegistry() = default;
    CVideoWallRegistry(const CVideoWallRegistry&) = delete;
    CVideoWallRegistry& operator=(const CVideoWallRegistry&) = delete;

    static CVideoWallRegistry& Shared();

    CVideoWall* Find(const std::string& i_strName);
    // The existing wall unchanged, else a new one.
    CVideoWall* FindOrCreate(const std::string& i_strName, SInt32 i_s32Rows, SInt32 i_s32Cols);
    void Remove(const std::string& i_strName);
    void Clear();
    std::string GetInfo(const std::string& i_strCmd, std::string& o_strDisplay);
    std::string GetSourceInfo(const std::string& i_strCmd, std::string& o_strDisplay);
    void WriteJson(Json::Value& o_objArray);
    void LoadFromSystemJson(const Json::Value& i_objArray);

  private:
    std::vector<CVideoWall*> SelectLocked(const std::string& i_strCmd);

    OSMutex m_mtx;
    std::map<std::string, std::unique_ptr<CVideoWall>> m_mapWalls;
};

// The shared registry's operations.
CVideoWall* FindVideoWall(const std::string& i_strName);
CVideoWall* FindOrCreateVideoWall(const std::string& i_strName, SInt32 i_s32Rows, SInt32 i_s32Cols);
void RemoveVideoWall(const std::string& i_strName);
void ClearVideoWalls();
// True for a valid wall-with-layout command; changes nothing.
bool CheckLayoutCommand(const std::string& i_strCmd);
std::string GetVideoWallInfo(const std::string& i_strCmd, std::string& o_strDisplay);
std::string GetVideoWallSourceInfo(const std::string& i_strCmd, std::string& o_strDisplay);
// The "vwlist" member of SystemConfig.json: null for an empty registry.
bool WriteVideoWallsJson(Json::Value& o_objMember);
void LoadVideoWallsFromSystemJson(const Json::Value& i_objMember);

#endif
