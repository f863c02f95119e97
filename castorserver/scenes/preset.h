// Matrix presets: snapshots 1 to 99 of which source every receiver shows, kept in preset.json.
#ifndef PRESET_H
#define PRESET_H

#include "OSHeaders.h"

#include <map>
#include <string>

// Lowest and highest preset number.
const SInt32 kFirstPreset = 1;
const SInt32 kLastPreset = 99;

// Gives presets 1 to 99 their numbers, remembers the path and reads the file; once, at start-up.
void LoadPresets(const std::string& i_strPath);
// Hands the JSON of the saved presets (display names) to the delayed file writer.
void SavePresets();
// "preset info:\r\n" and the report: every saved preset for a two-word command, else the presets the
// numbers from word 2 on name (nothing after the head when none is valid); names in the name form.
std::string GetPresetInfo(const std::string& i_strCmd, SInt32 i_s32NameForm);
// Marks the preset saved and merges the current sources of the receivers into it, then saves the file.
// False for a number outside 1 to 99.
bool SavePreset(SInt32 i_s32Number);
// Unsaves and empties the preset, then saves the file. False for a number outside 1 to 99.
bool ClearPreset(SInt32 i_s32Number);
// The "matrix set" text of the preset, sources as device names ("NULL" for none); empty for an empty
// preset or a number outside 1 to 99.
std::string BuildPresetText(SInt32 i_s32Number);

#endif
