// Pure tone with up to five harmonics, writing by kind.
#pragma once

#include "host/plugin.h"

void writeTone(PlugIn& p, PinBuffer& pin);

// The tone's index after n. It counts on, one per sample; at every multiple of 2^31
// (about 12.4 hours at 48000 Hz) it moves back by a whole number of periods when the
// fundamental and every harmonic taking part have a common period of at most 2^30
// samples (1000 Hz at 48000 Hz: 48 samples), so the phase goes on without a jump and
// stays as precise as in the first 2^31 samples. A tone without such a period counts
// on; it starts again at 0 only after 2^53 samples (thousands of years), where its
// index would stop being exact as a double. Every index below 2^31 is the count of
// samples since the last reset.
inline int64_t nextToneIndex(const PlugIn& p, int64_t n);

// The common period in samples of the tone's frequencies at the current settings, or 0
// when there is none of at most 2^30 samples.
int64_t tonePeriod(const PlugIn& p);

enum : int64_t { kToneWrapStride = int64_t(1) << 31, kToneIndexEnd = int64_t(1) << 53 };

inline int64_t toneIndexAtStride(const PlugIn& p, int64_t v)
{
    if (v >= kToneIndexEnd)
        return 0;
    const int64_t period = tonePeriod(p);
    return period > 0 ? v % period : v;
}

inline int64_t nextToneIndex(const PlugIn& p, int64_t n)
{
    const int64_t v = n + 1;
    return (v & (kToneWrapStride - 1)) != 0 ? v : toneIndexAtStride(p, v);
}

// Stores the sample at index in the representation of one type bit at element i of
// data, computed on its own by the scalar code: what every sample of the block writer
// must equal. Leaves the sample index alone.
void storeToneSample(const PlugIn& p, uint32_t typeBit, int64_t index, void* data, int32_t i);
