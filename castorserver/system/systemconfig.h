// System configuration files: SystemConfig.json (devices, walls, canvases, scenes) and its XML companion
// SystemConfig.qzo, loaded at start-up and written through the delayed file writer when the request
// controller saves.
#ifndef SYSTEMCONFIG_H
#define SYSTEMCONFIG_H

#include <string>

class CSystemConfig
{
  public:
    // Remembers both paths and loads the JSON file; once, at start-up.
    static void Init(const std::string& i_strJsonPath, const std::string& i_strXmlPath);
    static bool LoadSystemJson(const std::string& i_strPath);
    // Hands both files' texts to the delayed file writer (the request controller's save rule).
    static void WriteToFile();
    // Sends the stored multiview scenes to the chip-family path (start-up, work mode "1").
    static void SyncMScenes();
    static const std::string& GetJsonPath();
    static const std::string& GetXmlPath();
};

#endif
