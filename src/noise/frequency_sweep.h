// The sweep synthesised once through an inverse real FFT into sweepBuffer.
#pragma once

#include <stdint.h>

#include "host/plugin.h"

// The largest frequency-domain sweep length (a power of two). Synthesis holds about
// 40 bytes per point, so 2^24 points stay near 640 MiB, within a 32-bit process.
constexpr int32_t kMaxFrequencySweepLength = 1 << 24;

void createSweepTransform(PlugIn& p);
void releaseSweepTransform(PlugIn& p);
// Brackets its work with host codes 131 and 132.
void synthesizeFrequencySweep(PlugIn& p);
