// The sweep synthesised once through an inverse real FFT into frequencySweep.buffer.
#pragma once

#include <stdint.h>

#include "host/plugin.h"

// The largest frequency-domain sweep length (a power of two): 174 s at 48 kHz. A
// synthesis holds about 22.4 bytes per point (the spectrum and the sweep, 16 bytes; the
// transform's roots and twiddles, 6; the shift's room), so 2^23 points take 180 MiB in
// six blocks, which a 32-bit host's address space can still provide. Longer lengths give
// a silent sweep.
constexpr int32_t kMaxFrequencySweepLength = 1 << 23;

// Frees the arrays and the transform set-up of p.frequencySweep; harmless when they
// are absent.
void releaseSweepTransform(PlugIn& p);
// Builds p.frequencySweep.buffer from fresh arrays: the spectrum of the sweep law,
// its inverse transform, the logarithmic law's shift and the fades. Leaves everything
// absent (a silent sweep) where no sweep can be built or memory runs short, and the
// previous sweep in place for a sample rate not above 0. Brackets its work with host
// codes 131 and 132 and restarts playback.
void synthesizeFrequencySweep(PlugIn& p);
