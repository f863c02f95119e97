// The canvas store: display models and canvases (free-form walls of displays with stored layouts),
// their system, project and XML forms, the texts of the "canvas" command, and the "vw canvas" texts of
// an active layout.
#ifndef CANVAS_H
#define CANVAS_H

#include "OSHeaders.h"
#include "group.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <list>
#include <string>
#include <vector>

// Which keys a reader uses: the plain keys of SystemConfig.json or the "@" keys of a project file.
enum E_CanvasForm
{
    kCanvasSystemForm,
    kCanvasProjectForm,
};

class CScreenModel
{
  public:
    void Read(const Json::Value& i_objValue, E_CanvasForm i_eForm);
    void ToJson(Json::Value& o_objValue) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;

    std::string m_strBrand;
    std::string m_strModel;
    SInt32 m_s32Size = 0;
    SInt32 m_s32Width = 0;
    SInt32 m_s32Height = 0;
    SInt32 m_s32MarginTop = 0;
    SInt32 m_s32MarginBotton = 0;
    SInt32 m_s32MarginRight = 0;
    SInt32 m_s32MarginLeft = 0;
};

class CCanvasScreen
{
  public:
    void Read(const Json::Value& i_objValue, E_CanvasForm i_eForm);
    void ToJson(Json::Value& o_objValue) const;
    void ToWebJson(Json::Value& o_objValue) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;
    void SetCanvasSize(SInt32 i_s32HSize, SInt32 i_s32VSize);

    // Edge positions of the picture area in ten-thousandths of the canvas size; 0 for a rotation
    // other than 0, 90, 180 and 270 and for a canvas size of 0.
    SInt32 GetLeftRatio() const;
    SInt32 GetTopRatio() const;
    SInt32 GetRightRatio() const;
    SInt32 GetBottomRatio() const;

    std::string m_strTvText;
    std::string m_strRx;
    SInt32 m_s32Tlh = 0;
    SInt32 m_s32Tlv = 0;
    SInt32 m_s32Brh = 0;
    SInt32 m_s32Brv = 0;
    SInt32 m_s32Rotate = 0;
    SInt32 m_s32MarginTop = 0;
    SInt32 m_s32MarginBotton = 0;
    SInt32 m_s32MarginRight = 0;
    SInt32 m_s32MarginLeft = 0;
    SInt32 m_s32CanvasHSize = 0;
    SInt32 m_s32CanvasVSize = 0;

  private:
    // The margin of one edge (0 left, 1 top, 2 right, 3 bottom) at the screen's rotation; false for a
    // rotation that is none of the four.
    bool EdgeMargin(int i_nEdge, SInt32& o_s32Margin) const;
};

class CCanvasWindow
{
  public:
    void Read(const Json::Value& i_objValue, E_CanvasForm i_eForm);
    void ToJson(Json::Value& o_objValue) const;
    void ToWebJson(Json::Value& o_objValue) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;

    std::string m_strName;
    SInt32 m_s32LayerSeq = 0;
    SInt32 m_s32HSize = 0;
    SInt32 m_s32VSize = 0;
    SInt32 m_s32HStart = 0;
    SInt32 m_s32VStart = 0;
    std::string m_strTx;
};

class CCanvasLayout
{
  public:
    void Read(const Json::Value& i_objValue, E_CanvasForm i_eForm);
    void ToJson(Json::Value& o_objValue) const;
    void ToWebJson(Json::Value& o_objValue) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;
    void SetWindowsTx(const std::string& i_strTx);

    std::string m_strName;
    SInt32 m_s32LayoutSeq = 0;
    std::vector<CCanvasWindow> m_vecWindows;
};

// A change of the "canvas" command: a layout made active, a layout's windows given a source, or one
// window of a layout given a source and made the only active window.
struct T_CanvasChange
{
    enum E_Kind
    {
        kActivate,
        kChangeTx,
        kWindowTx,
    };
    E_Kind eKind = kActivate;
    std::string strLayout;
    std::string strWindow;
    std::string strSource;
};

class CCanvas
{
  public:
    CCanvas();

    // ActivateLayout, ChangeLayoutTx or SetLayoutWindowTx, as the change says.
    void Apply(const T_CanvasChange& i_stChange);

    // Empties the active windows, then copies the windows of the first layout of that name into them.
    void ActivateLayout(const std::string& i_strLayout);
    // Empties the active windows; the first layout of that name gets the source in every window, and
    // its windows become active.
    void ChangeLayoutTx(const std::string& i_strLayout, const std::string& i_strTx);
    // Empties the active windows; in the first layout of that name that has windows, the window of that
    // name (its first window when it has none of that name) gets the source and becomes the only
    // active window.
    void SetLayoutWindowTx(const std::string& i_strLayout, const std::string& i_strWindow,
                           const std::string& i_strTx);
    bool HasLayout(const std::string& i_strLayout) const;

    void Read(const Json::Value& i_objValue, E_CanvasForm i_eForm);
    void ToJson(Json::Value& o_objValue) const;
    void ToWebJson(Json::Value& o_objValue) const;
    void ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const;

    std::string m_strName;
    SInt32 m_s32Scale = 0;
    SInt32 m_s32HSize = 0;
    SInt32 m_s32VSize = 0;
    SInt32 m_s32Sequence = 0;
    std::list<CCanvasScreen> m_lstScreens;
    std::vector<CCanvasLayout> m_vecLayouts;
    std::vector<CGroup> m_vecGroups;
    std::vector<CCanvasWindow> m_vecActiveWindows;
};

// The first canvas of that name, or null; valid until the next ClearCanvases.
CCanvas* FindCanvas(const std::string& i_strName);
void ClearCanvases();
void ClearScreenModels();
// Load the project's "canvas" object or SystemConfig.json's "canvaslist" object; the screen models are
// replaced, the canvases added.
void LoadCanvasesFromProjectJson(const Json::Value& i_objMember);
void LoadCanvasesFromSystemJson(const Json::Value& i_objMember);
// Fills the "canvaslist" object ("screenpro" and "item", arrays also when empty).
bool WriteCanvasesJson(Json::Value& o_objMember);
// Appends the "canvas" element as the last child of the parent.
void WriteCanvasesXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent);

// "<canvas> <layout> ...\r\n" of the named canvas ("" when there is none), or of every canvas for the
// empty name.
std::string GetCanvasLayoutList(const std::string& i_strName);
// Web-form JSON (styled, "\r\n", tabs) of one canvas ("null\r\n" when there is none), or the array of
// all canvases for the empty name.
std::string GetCanvasJsonString(const std::string& i_strName);
// Web-form JSON of the layouts of that name of a canvas; "" for an empty canvas name.
std::string GetCanvasLayoutJsonString(const std::string& i_strCanvas, const std::string& i_strLayout);

// Sets each screen's receiver to the single active window's source and returns the "vw canvas" texts
// joined by ";"; empty unless exactly one window is active.
std::string BuildCanvasCommands(CCanvas* i_pCanvas);
// The texts BuildCanvasCommands returns for the canvas, no receiver recorded.
std::string CanvasCommandsText(const CCanvas& i_objCanvas);

#endif
