// Sine sweep: computed in the time domain, or played back from the synthesised buffer.
#pragma once

#include "host/plugin.h"

void writeSweep(PlugIn& p, PinBuffer& pin);

// Sample n of the pass under the current settings, computed on its own by the scalar
// code: what every sample of the block writer must equal.
double sweepSampleValue(const PlugIn& p, int32_t n);
