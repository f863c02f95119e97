// Layouts of multiview scenes: the windows, audio and mode records of one multiview receiver's layout and
// the texts built from them. Nothing here logs.
#ifndef MSCENELAYOUT_H
#define MSCENELAYOUT_H

#include "visualscreen.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <map>
#include <string>

class CDevice;

// Stream index of a source in a multiview window.
std::string GetTxStreamIndex(const CDevice* i_pDevice);

// One window of a layout: a window with the way its source is scaled into it.
class CVisualScreen4MScene : public CVisualScreen
{
  public:
    const std::string& GetMode() const { return m_strMode; }

    Bool16 ParseProjectJson(const Json::Value& i_objValue);
    Bool16 ParseSystemJson(const Json::Value& i_objValue);
    void ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;

  private:
    // The scaling mode of the system or project ("@mode") form; "fit" when missing or empty.
    void ReadMode(const Json::Value& i_objValue, bool i_bProject);

    std::string m_strMode = "fit";
};

// Where a layout's audio comes from: "follow", "separate" (transmitter names) or "window" (window names).
struct MSceneAudio
{
    std::string strMode = "follow";
    std::string strSource;

    // For "separate" the sources in the name form ("NULL" for unknown names and for none); else as stored.
    std::string GetSourceText(SInt32 i_s32NameForm) const;
};

// A display mode of a multiview receiver and the most windows it takes.
struct MSceneModeInfo
{
    std::string strMode;
    UInt32 u32MaxWinsNum = 0;

    Bool16 ParseProjectJson(const Json::Value& i_objValue);
    Bool16 ParseSystemJson(const Json::Value& i_objValue);
};

class MSceneLayout
{
  public:
    const std::string& GetName() const { return m_strName; }
    const std::string& GetMode() const { return m_strMode; }
    const MSceneAudio& GetAudio() const { return m_stAudio; }
    const std::map<UInt32, CVisualScreen4MScene>& GetWindows() const { return m_mapWindows; }

    Bool16 ParseProjectJson(const Json::Value& i_objValue);
    Bool16 ParseSystemJson(const Json::Value& i_objValue);
    void ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;

    // "<source or NULL>:<stream>:<hstart>_<vstart>_<hsize>_<vsize>:<mode>" per window, blank-separated.
    std::string GetWindowsText() const;
    // The same without the stream index.
    std::string GetWindowsTxText() const;
    // "follow", or "separate" and the sources as device names.
    std::string GetAudioText() const;
    Bool16 FindWindow(const std::string& i_strName, CVisualScreen4MScene& o_objWindow) const;
    // Pairs of window and source from word 4 of the command; an odd count or fewer than six words fail.
    Bool16 SetWindowSources(const std::string& i_strCmd);
    // Every window's source from word 4 of a five-word command.
    Bool16 SetAllWindowSources(const std::string& i_strCmd);
    // "follow", "window <names>" or "separate <names>"; anything else leaves the audio.
    Bool16 SetAudio(const std::string& i_strWords);

  private:
    // Reads the system or the project ("@" keys) form; false without a name.
    Bool16 Read(const Json::Value& i_objValue, bool i_bProject);
    void ReadWindows(const Json::Value& i_objValue, bool i_bProject);

    std::string m_strName;
    UInt32 m_u32LayoutSeq = 0;
    std::string m_strMode = "tile";
    MSceneAudio m_stAudio;
    std::map<UInt32, CVisualScreen4MScene> m_mapWindows;
};

#endif
