// Layouts of multiview scenes: their stored forms and the window and audio texts of an activation.
#include "mscenelayout.h"

#include "device.h"
#include "stringsplitter.h"
#include "utf8text.h"
#include "windowscene.h"

#include <cstdio>

namespace
{

// Returns the name of the device that the transmitter text names, or "NULL" when FindDevice finds
// none; the window and audio texts below use it for every window's source.
std::string SourceDevName(const std::string& i_strTx)
{
    CDevice* pSource = FindDevice(i_strTx);
    return pSource != nullptr ? pSource->GetDevName() : "NULL";
}
} // namespace

// Returns "1" for any device, null included; the argument is never read.
std::string GetTxStreamIndex(const CDevice*)
{
    return "1";
}

void CVisualScreen4MScene::ReadMode(const Json::Value& i_objValue, bool i_bProject)
{
    // The mode is cleared first so that a missing key leaves it empty and the "fit" default below
    // applies, rather than keeping the mode from an earlier read.
    m_strMode.clear();
    ReadJsonText(i_objValue, i_bProject ? "@mode" : "mode", m_strMode);
    if (m_strMode.empty())
    {
        m_strMode = "fit";
    }
}

Bool16 CVisualScreen4MScene::ParseProjectJson(const Json::Value& i_objValue)
{
    // The mode is read only after the base parse succeeds; a failed base parse returns false and
    // leaves m_strMode unchanged.
    if (!CVisualScreen::ParseProjectJson(i_objValue, false))
    {
        return false;
    }
    ReadMode(i_objValue, true);
    return true;
}

Bool16 CVisualScreen4MScene::ParseSystemJson(const Json::Value& i_objValue)
{
    // The system form follows the same order as the project form, reading "mode" without the "@"
    // prefix.
    if (!CVisualScreen::ParseSystemJson(i_objValue, false))
    {
        return false;
    }
    ReadMode(i_objValue, false);
    return true;
}

void CVisualScreen4MScene::ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const
{
    CVisualScreen::ToJson(o_objValue, i_s32NameForm);
    o_objValue["mode"] = m_strMode;
}

void CVisualScreen4MScene::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    CVisualScreen::ToXml(io_objDoc, io_pParent);
    // The mode attribute goes on whatever element is the parent's last child after the base call;
    // if the parent has no child element, no mode is written.
    tinyxml2::XMLElement* pItem = io_pParent->LastChildElement();
    if (pItem != nullptr)
    {
        pItem->SetAttribute("mode", WithoutNul(m_strMode).c_str());
    }
}

std::string MSceneAudio::GetSourceText(SInt32 i_s32NameForm) const
{
    // Only "separate" is resolved. Each blank-separated word is looked up as a device and written
    // in the requested name form. Any other mode, such as "window" whose words are window names,
    // returns the stored text unchanged. Example: source "tx1 nosuch" with only tx1 known gives
    // "<tx1 in the name form> NULL", and an empty source gives "NULL".
    if (strMode != "separate")
    {
        return strSource;
    }
    std::string strText;
    for (const std::string& strWord : CommandWords(strSource))
    {
        CDevice* pDevice = FindDevice(strWord);
        strText += (strText.empty() ? "" : " ") +
                   (pDevice != nullptr ? GetDeviceName(pDevice, i_s32NameForm) : std::string("NULL"));
    }
    return strText.empty() ? "NULL" : strText;
}

Bool16 MSceneModeInfo::ParseProjectJson(const Json::Value& i_objValue)
{
    ReadJsonText(i_objValue, "@mode", strMode);
    ReadJsonUnsigned(i_objValue, "@maxwinsnum", u32MaxWinsNum);
    // The record is accepted only when strMode is non-empty after the read; the window count may
    // stay at 0.
    return !strMode.empty();
}

Bool16 MSceneModeInfo::ParseSystemJson(const Json::Value& i_objValue)
{
    ReadJsonText(i_objValue, "mode", strMode);
    ReadJsonUnsigned(i_objValue, "maxwinsnum", u32MaxWinsNum);
    return !strMode.empty();
}

void MSceneLayout::ReadWindows(const Json::Value& i_objValue, bool i_bProject)
{
    // "windows" is tried first, and "visualscreens" only when "windows" is null. If neither is an
    // array, the map is left as it was.
    const Json::Value* pWindows = &JsonMember(i_objValue, "windows");
    if (pWindows->isNull())
    {
        pWindows = &JsonMember(i_objValue, "visualscreens");
    }
    if (!pWindows->isArray())
    {
        return;
    }
    for (const Json::Value& objItem : *pWindows)
    {
        std::string strName;
        ReadJsonText(objItem, i_bProject ? "@name" : "name", strName);
        CVisualScreen4MScene objWindow;
        // Items without a name, or whose window fails to parse, are skipped without failing the
        // layout.
        if (!strName.empty() &&
            (i_bProject ? objWindow.ParseProjectJson(objItem) : objWindow.ParseSystemJson(objItem)))
        {
            // Windows are keyed by layer sequence, so every text built from the map lists them in
            // layer order. A later item with the same sequence replaces the earlier one.
            m_mapWindows[objWindow.GetLayerseq()] = objWindow;
        }
    }
}

Bool16 MSceneLayout::Read(const Json::Value& i_objValue, bool i_bProject)
{
    ReadJsonText(i_objValue, i_bProject ? "@name" : "name", m_strName);
    // Without a name the layout is rejected before any other field is read, so the other members
    // keep their previous values.
    if (m_strName.empty())
    {
        return false;
    }
    ReadJsonUnsigned(i_objValue, i_bProject ? "@layoutseq" : "layoutseq", m_u32LayoutSeq);
    ReadJsonText(i_objValue, i_bProject ? "@mode" : "mode", m_strMode);
    if (m_strMode.empty())
    {
        // An empty or missing mode falls back to "tile", the same value as the member's default.
        m_strMode = "tile";
    }
    ReadWindows(i_objValue, i_bProject);
    const Json::Value& objAudio = JsonMember(i_objValue, "audio");
    // The audio mode and source come from the "audio" member and use the same "@" prefix rule as
    // the layout's own keys.
    ReadJsonText(objAudio, i_bProject ? "@mode" : "mode", m_stAudio.strMode);
    ReadJsonText(objAudio, i_bProject ? "@source" : "source", m_stAudio.strSource);
    // A name alone is enough to succeed: no windows, no audio and a layoutseq of 0 still return
    // true.
    return true;
}

Bool16 MSceneLayout::ParseProjectJson(const Json::Value& i_objValue)
{
    return Read(i_objValue, true);
}

Bool16 MSceneLayout::ParseSystemJson(const Json::Value& i_objValue)
{
    return Read(i_objValue, false);
}

void MSceneLayout::ToJson(Json::Value& o_objValue, SInt32 i_s32NameForm) const
{
    o_objValue["name"] = m_strName;
    o_objValue["layoutseq"] = Json::UInt(m_u32LayoutSeq);
    Json::Value& objWindows = o_objValue["windows"];
    // The key is set to an empty array first, so "windows" is an array even for a layout with no
    // windows.
    objWindows = Json::Value(Json::arrayValue);
    for (const auto& stPair : m_mapWindows)
    {
        Json::Value objItem;
        stPair.second.ToJson(objItem, i_s32NameForm);
        objWindows.append(objItem);
    }
    o_objValue["mode"] = m_strMode;
    o_objValue["audio"]["mode"] = m_stAudio.strMode;
    // The source goes through GetSourceText, so a "separate" list shows device names in the
    // requested form, whereas ToXml writes the stored source text unchanged.
    o_objValue["audio"]["source"] = m_stAudio.GetSourceText(i_s32NameForm);
}

void MSceneLayout::ToXml(tinyxml2::XMLDocument& io_objDoc, tinyxml2::XMLElement* io_pParent) const
{
    // One "item" element is built per layout: attributes first, then the windows in layer order,
    // then the audio. The item is attached to the parent only once it is complete.
    tinyxml2::XMLElement* pItem = io_objDoc.NewElement("item");
    pItem->SetAttribute("name", WithoutNul(m_strName).c_str());
    pItem->SetAttribute("layoutseq", unsigned(m_u32LayoutSeq));
    pItem->SetAttribute("mode", WithoutNul(m_strMode).c_str());
    tinyxml2::XMLElement* pWindows = io_objDoc.NewElement("windows");
    for (const auto& stPair : m_mapWindows)
    {
        stPair.second.ToXml(io_objDoc, pWindows);
    }
    pItem->InsertEndChild(pWindows);
    tinyxml2::XMLElement* pAudio = io_objDoc.NewElement("audio");
    pAudio->SetAttribute("mode", WithoutNul(m_stAudio.strMode).c_str());
    pAudio->SetAttribute("source", WithoutNul(m_stAudio.strSource).c_str());
    pItem->InsertEndChild(pAudio);
    io_pParent->InsertEndChild(pItem);
}

std::string MSceneLayout::GetWindowsText() const
{
    std::string strText;
    for (const auto& stPair : m_mapWindows)
    {
        const CVisualScreen4MScene& objWindow = stPair.second;
        char szKey[256];
        // Each window gives one word. Example: source device "dev1" at 0,0 sized 960 by 540 in
        // "fit" mode gives "dev1:1:0_0_960_540:fit", where the "1" comes from GetTxStreamIndex.
        snprintf(szKey, 255, "%s:%s:%d_%d_%d_%d:%s", SourceDevName(objWindow.GetTx()).c_str(),
                 GetTxStreamIndex(FindDevice(objWindow.GetTx())).c_str(), objWindow.GetHStart(),
                 objWindow.GetVStart(), objWindow.GetHSize(), objWindow.GetVSize(),
                 objWindow.GetMode().c_str());
        // Words are joined by single blanks with none before the first; a layout without windows
        // gives an empty text.
        strText += (strText.empty() ? "" : " ") + std::string(szKey);
    }
    return strText;
}

std::string MSceneLayout::GetWindowsTxText() const
{
    std::string strText;
    for (const auto& stPair : m_mapWindows)
    {
        const CVisualScreen4MScene& objWindow = stPair.second;
        char szKey[256];
        // This builds the same word without the stream field, so the example above becomes
        // "dev1:0_0_960_540:fit".
        snprintf(szKey, 255, "%s:%d_%d_%d_%d:%s", SourceDevName(objWindow.GetTx()).c_str(),
                 objWindow.GetHStart(), objWindow.GetVStart(), objWindow.GetHSize(), objWindow.GetVSize(),
                 objWindow.GetMode().c_str());
        strText += (strText.empty() ? "" : " ") + std::string(szKey);
    }
    return strText;
}

std::string MSceneLayout::GetAudioText() const
{
    // In "window" mode the sources are window names. Each name is mapped to its window's source
    // device, names that match no window are dropped, and the result is reported as a "separate"
    // list. Example: "w1 w9" with only w1 present and sourced from dev1 gives "separate dev1"; no
    // matches give "separate NULL".
    if (m_stAudio.strMode == "window")
    {
        std::string strSources;
        for (const std::string& strName : CommandWords(m_stAudio.strSource))
        {
            CVisualScreen4MScene objWindow;
            if (FindWindow(strName, objWindow))
            {
                strSources += (strSources.empty() ? "" : " ") + SourceDevName(objWindow.GetTx());
            }
        }
        return "separate " + (strSources.empty() ? std::string("NULL") : strSources);
    }
    if (m_stAudio.strMode == "separate")
    {
        // "separate" lists are given as device names; any other mode, including an empty one,
        // gives "follow".
        return "separate " + m_stAudio.GetSourceText(NAME_MODE_DEV);
    }
    return "follow";
}

Bool16 MSceneLayout::FindWindow(const std::string& i_strName, CVisualScreen4MScene& o_objWindow) const
{
    // The search runs in layer order, so when two windows share a name the one with the lower
    // sequence wins. On a miss, o_objWindow is left untouched.
    for (const auto& stPair : m_mapWindows)
    {
        if (stPair.second.GetName() == i_strName)
        {
            o_objWindow = stPair.second;
            return true;
        }
    }
    return false;
}

Bool16 MSceneLayout::SetWindowSources(const std::string& i_strCmd)
{
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    // Words 0 to 3 are the command head and are not read here; from word 4 on they come in window
    // and source pairs. Example: eight words give pairs at 4-5 and 6-7, while seven words fail.
    if (vecWords.size() < 6 || vecWords.size() % 2 != 0)
    {
        return false;
    }
    for (size_t i = 4; i + 1 < vecWords.size(); i += 2)
    {
        for (auto& stPair : m_mapWindows)
        {
            // A name that matches no window is skipped, and the call still returns true; only the
            // first window with that name, in layer order, takes the source.
            if (stPair.second.GetName() == vecWords[i])
            {
                stPair.second.SetTx(vecWords[i + 1]);
                break;
            }
        }
    }
    return true;
}

Bool16 MSceneLayout::SetAllWindowSources(const std::string& i_strCmd)
{
    std::vector<std::string> vecWords = CommandWords(i_strCmd);
    // Exactly five words are required; word 4 becomes every window's source, and a layout without
    // windows still returns true.
    if (vecWords.size() != 5)
    {
        return false;
    }
    for (auto& stPair : m_mapWindows)
    {
        stPair.second.SetTx(vecWords[4]);
    }
    return true;
}

Bool16 MSceneLayout::SetAudio(const std::string& i_strWords)
{
    std::vector<std::string> vecWords = CommandWords(i_strWords);
    if (vecWords.empty())
    {
        return false;
    }
    if (vecWords[0] == "follow")
    {
        // "follow" clears the source, and any words after it are ignored.
        m_stAudio.strMode = "follow";
        m_stAudio.strSource.clear();
        return true;
    }
    // A bare "window" or "separate" with no names fails and leaves the audio unchanged.
    if ((vecWords[0] == "window" || vecWords[0] == "separate") && vecWords.size() >= 2)
    {
        m_stAudio.strMode = vecWords[0];
        // The names from word 1 on are joined back together by CStringSplitter::JoinFrom.
        m_stAudio.strSource = CStringSplitter::JoinFrom(vecWords, 1);
        return true;
    }
    return false;
}
