// System configuration files: SystemConfig.json (devices, walls, canvases, scenes) and its XML companion
// SystemConfig.qzo, loaded at start-up and written through the delayed file writer, which builds them
// when it writes, after the request controller saves; the XML of start-up shows the state just loaded.
#ifndef SYSTEMCONFIG_H
#define SYSTEMCONFIG_H

#include "OSHeaders.h"
#include "OSMutex.h"

#include <string>

class CSystemConfig
{
  public:
    // Remembers both paths, loads the JSON file and regenerates the XML; once, at start-up.
    static void Init(const std::string& i_strJsonPath, const std::string& i_strXmlPath);
    static bool LoadSystemJson(const std::string& i_strPath);
    // Replaces the stores with the sections of a project file; false (stores unchanged) when the file
    // is missing, empty or malformed.
    static bool ImportProject(const std::string& i_strPath);
    // Hands both files to the delayed file writer (the request controller's save rule); when it writes
    // them, both texts are built from one copy of the stores and written one right after the other.
    // i_s64AgeMs: how long the first change they carry has waited for this save; the writer's bound on
    // a file's wait counts from that change.
    static void WriteToFile(SInt64 i_s64AgeMs = 0);
    // The XML file alone, its text built now from the stores as they are (start-up: the state just
    // loaded) and written after the delay; a later WriteToFile takes its place.
    static void WriteXml();
    // Held by the request controller while a request runs and by the writer while it copies what the
    // texts show (not while it builds them), so a file never shows half of a request's changes.
    static OSMutex* GetBuildMutex();
    // The texts of the files from the stores as they are now.
    static std::string BuildSystemJson();
    static std::string BuildSystemXml();
    // Sends the stored multiview scenes to the chip-family path (start-up, work mode "1").
    static void SyncMScenes();
    static const std::string& GetJsonPath();
    static const std::string& GetXmlPath();
    // The folder of the configuration files ("-w"), with a trailing "/"; empty before Init.
    static std::string GetConfigDir();
};

#endif
