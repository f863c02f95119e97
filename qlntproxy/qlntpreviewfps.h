// The thumbnail frame-rate budget shared by the chip-family transmitters: its setting, the devices whose
// thumbnail is to be set up again, and the evaluation the proxy runs on its event 0x100.
#ifndef QLNTPREVIEWFPS_H
#define QLNTPREVIEWFPS_H

#include "OSHeaders.h"

#include <string>

// Stores the budget (frames per second for all thumbnails together) and asks the proxy to re-evaluate.
void SetPreviewFpsTotal(SInt32 i_s32Fps);
// The transmitter's thumbnail is to be set up again at the next evaluation; asks the proxy for it.
void AddPreviewDevice(const std::string& i_strDeviceId);
// The evaluation; runs on the proxy's task.
void UpdatePreviewFps(bool i_bForce);
// True when the periodic evaluation is due.
bool IsPreviewFpsDue();

#endif
