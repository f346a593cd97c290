// Noise produced into a buffer of the pin's representation: "Pink", "Gaussian",
// "Hold Numb. Gen." and "Interp Numb. Gen.".
#pragma once

#include "host/plugin.h"

// NoiseSampleCode: which noise buffer fillNoiseBuffer writes.
enum NoiseSampleCode : int32_t {
    kNoiseCodeFloat64 = 64,
    kNoiseCodeFloat32 = 1,
    kNoiseCodeInt32 = 2,
    kNoiseCodeInt16 = 16,
};

// Writes elements 0..count-1 of the selected buffer and advances the source by count.
// Writes nothing (and advances nothing) where the buffer is absent or too short.
void fillNoiseBuffer(PlugIn& p, int32_t sampleCode, int32_t noiseType, int32_t count);

// Allocates the buffer the pin's current type needs (host codes 11 and 9).
void allocateNoiseBuffers(PlugIn& p);
void releaseNoiseBuffers(PlugIn& p);
