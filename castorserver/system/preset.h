// Matrix presets (preset.json) and the start-up load of the preset scenes (prescene.json).
#ifndef PRESET_H
#define PRESET_H

#include <string>

// Sets up the 100 presets and reads them from the file; once, at start-up.
void LoadPresets(const std::string& i_strPath);
// Sets up the preset scenes scene1 to scene3 and reads them from the file; once, at start-up. Belongs
// with the preset-scene store (prescene) once that store loads its file.
void LoadPreScenes(const std::string& i_strPath);

#endif
