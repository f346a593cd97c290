// What the frequency-domain sweep plays, as its users outside the synthesis rely on it
// (the measurement's deconvolution and harmonic separation among them).
#pragma once

#include <stdint.h>

// The band: every bin from 0 Hz to half the sample rate; the logarithmic law's axis
// starts at 1/N Hz.
inline double frequencySweepHighest(double sampleRate) { return 0.5 * sampleRate; }
inline double frequencySweepLowest(int64_t n) { return n > 0 ? 1.0 / static_cast<double>(n) : 0.0; }

// The logarithmic law's pass is rotated this many samples earlier: one twentieth of N,
// rounded down.
inline int32_t frequencySweepShift(int32_t n) { return n > 0 ? n / 20 : 0; }
