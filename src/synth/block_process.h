// Block processing: the frame of slot 3 and the outputs computed in it.
#pragma once

#include "host/plugin.h"
#include "synth/sample_kinds.h"  // sampleWidth, writeSilence, clearByTypeBits

// Fills outputs[0]'s block with the next stretch of the selected signal. Real-time:
// allocates nothing, locks nothing, calls no host service. Returns 1.
int32_t processBlock(PlugIn& p, PinBuffer** outputs);
