// Pure tone with up to five harmonics, writing by kind.
#pragma once

#include "host/plugin.h"

void writeTone(PlugIn& p, PinBuffer& pin);

// Stores the sample at index in the representation of one type bit at element i of
// data, computed on its own by the scalar code: what every sample of the block writer
// must equal. Leaves the sample index alone.
void storeToneSample(const PlugIn& p, uint32_t typeBit, int32_t index, void* data, int32_t i);
