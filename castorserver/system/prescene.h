// Preset scenes: the three stored switching plans (receiver true name to source). This unit holds the
// plans, the entry of new receivers and the stream index of multiview sources; loading prescene.json,
// the prescene command and the rest of the store are added with the preset commands.
#ifndef PRESCENE_H
#define PRESCENE_H

#include <string>

#include "OSHeaders.h"

class CDevice;

// Gives every plan without an entry for the receiver an entry with the source "null"; with i_s32Save
// non-zero the plans are then written to their file through the delayed file writer.
void AddRxToPreScenes(const std::string& i_strName, SInt32 i_s32Save);
// Hands the plans' text to the delayed file writer (nothing while no file path is known).
void SavePreScenes();
// The JSON array of the three plans (styled, "\r\n" line ends, tab indents), after dropping entries
// of receivers that no longer exist or are removed.
std::string GetPreScenesJson();

#endif
