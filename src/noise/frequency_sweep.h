// The sweep synthesised once through an inverse real FFT into sweepBuffer.
#pragma once

#include <stdint.h>

#include "host/plugin.h"

// The largest frequency-domain sweep length (a power of two): 174 s at 48 kHz. A
// synthesis holds 52 bytes per point (six arrays, 40 bytes, and the transform's
// twiddles, 12), so 2^23 points take 416 MiB in seven blocks, which a 32-bit host's
// address space can still provide. Longer lengths give a silent sweep.
constexpr int32_t kMaxFrequencySweepLength = 1 << 23;

void createSweepTransform(PlugIn& p);
void releaseSweepTransform(PlugIn& p);
// Brackets its work with host codes 131 and 132.
void synthesizeFrequencySweep(PlugIn& p);
