// Preset scenes: the three stored switching plans (receiver true name to source), prescene.json, the
// entry of new receivers, and the stream index of multiview sources.
#ifndef PRESCENE_H
#define PRESCENE_H

#include "OSHeaders.h"

#include <string>
#include <vector>

class CDevice;

const SInt32 kPreSceneCount = 3;

// Numbers and default names of the three plans, then the entries of the file; once, at start-up.
void LoadPreScenes(const std::string& i_strPath);
// Gives every plan without an entry for the receiver an entry with the source "null"; with i_s32Save
// non-zero the plans are written to their file when an entry was added by this or an earlier call
// without a save since the last write.
void AddRxToPreScenes(const std::string& i_strName, SInt32 i_s32Save);
// Drops receivers that no longer exist or are removed from every plan, then has the delayed file writer
// write the plans, their text built when it writes (nothing while no file path is known).
void SavePreScenes();
// The JSON array of the three plans (styled, "\r\n" line ends, tab indents), after dropping entries
// of receivers that no longer exist or are removed.
std::string GetPreScenesJson();
// The same for the plans of the given numbers, in that order; numbers outside 1 to 3 are left out.
std::string GetPreScenesJson(const std::vector<SInt32>& i_vecNumbers);

// Changes of one plan (number 1 to 3, checked by the caller); each writes the file.
void SetPreSceneName(SInt32 i_s32Number, const std::string& i_strName);
void SetPreSceneAutoApply(SInt32 i_s32Number, bool i_bAutoApply);
// The receiver's entry takes the source (added when absent); for i_bAllEntries every entry of the plan
// takes it and none is added.
void SetPreSceneSource(SInt32 i_s32Number, const std::string& i_strRxTrueName, bool i_bAllEntries,
                       const std::string& i_strSource);
// The "matrix set" text of the plan; empty for an empty plan or a number outside 1 to 3.
std::string BuildPreSceneText(SInt32 i_s32Number);

// Stream index of a source in a multiview window.
std::string GetTxStreamIndex(const CDevice* i_pDevice);

#endif
