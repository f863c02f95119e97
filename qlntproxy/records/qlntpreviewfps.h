// The thumbnail frame-rate budget shared by the chip-family transmitters: its setting, the devices whose
// thumbnail is to be set up again, and the evaluation the proxy runs on its event 0x100.
#ifndef QLNTPREVIEWFPS_H
#define QLNTPREVIEWFPS_H

#include "OSHeaders.h"

#include <functional>
#include <string>

// Stores the budget (frames per second for all thumbnails together) and asks the proxy to re-evaluate.
void SetPreviewFpsTotal(SInt32 i_s32Fps);
// The transmitter's thumbnail is to be set up again at the next evaluation; asks the proxy for it.
void AddPreviewDevice(const std::string& i_strDeviceId);
// The evaluation; runs on the proxy's task. Without force it runs only when the periodic one is due.
// Every online, preview-enabled transmitter gets budget / n frames per second (whole numbers, 0.5 when
// that is 0, 0 without a budget or without such a transmitter); waiting devices are started forced.
void UpdatePreviewFps(bool i_bForce);
// True when more than 59999 ms have passed since the last evaluation.
bool IsPreviewFpsDue();

// Test seams: the clock of the evaluations (ms; an empty function restores the real one) and the rate of
// the last evaluation.
void SetQlntPreviewClock(const std::function<SInt64()>& i_fnNowMs);
float GetQlntPreviewRate();

#endif
