// Block processing: the frame of slot 3 and the outputs computed in it.
#pragma once

#include "host/plugin.h"

// Fills outputs[0]'s block with the next stretch of the selected signal. Real-time:
// allocates nothing, locks nothing, calls no host service. Returns 1.
int32_t processBlock(PlugIn& p, PinBuffer** outputs);

// Bytes per sample by the width rule, or 0 where flags have no width.
int32_t sampleWidth(uint32_t flags);

// "Silence", writing by kind: count zeros for DoubleBlock and for each type bit of a
// SampleBlock, one zero value per type bit of a SingleValue.
void writeSilence(const PinBuffer& pin);

// Clears count elements by the type bits, the same tests as storeTypeBitsAt (synth/element_store.h):
// the scheme of mute, Constant, Pulse and Sweep.
void clearByTypeBits(void* data, uint32_t flags, int32_t count);
