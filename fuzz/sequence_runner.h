// Runs a decoded call sequence against the real plug-in through testhost and judges
// what comes back: host-contract violations (testhost's, guard damage, real-time faults,
// wrong slot results), samples the output kind must write but did not, NaN or infinity
// from finite settings, and subnormal samples (counted, not a fault).
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "call_sequence.h"

namespace fuzz {

struct Counts {
    uint64_t sequences = 0;
    uint64_t calls = 0;
    uint64_t blocks = 0;
    uint64_t violations = 0;
    uint64_t unwrittenSamples = 0;
    uint64_t nonFiniteSamples = 0;         // from finite settings only: a fault
    uint64_t nonFiniteFromNonFinite = 0;   // after NaN/inf/huge settings or hidden writes: reported only
    uint64_t subnormalSamples = 0;         // reported only
    uint64_t slowSequences = 0;            // took over a second; reported only

    void add(const Counts& o);
    // Faults only (violations, unwritten samples, NaN/inf from finite settings).
    uint64_t findings() const { return violations + unwrittenSamples + nonFiniteSamples; }
};

struct SequenceReport {
    Counts counts;
    std::vector<std::string> findings;  // readable, first ones only
    uint64_t digest = 0;                // of every block's bytes and every value read back
    bool judgedFinite = true;           // no non-finite setting and no hidden write happened
    double seconds = 0;
};

struct RunOptions {
    bool hostile = false;
    FILE* trace = nullptr;  // one line per call and per finding when set
};

// What one block's samples show. Only a DoubleBlock alone or a SampleBlock with one type
// bit is judged (SingleValue and odd flag sets write fewer elements, or none).
struct BlockVerdict {
    uint64_t unwritten = 0;  // elements still holding the sentinel (mustWrite only)
    int32_t firstUnwritten = -1;
    uint64_t nonFinite = 0;  // NaN or infinity in a double, NaN in a float
    int32_t firstNonFinite = -1;
    uint64_t subnormal = 0;
};
BlockVerdict judgeSamples(const uint8_t* data, uint32_t flags, int32_t count, uint8_t sentinel, bool mustWrite);

// Flags the judge looks at, with their sample width; 0 for the others.
uint32_t judgedWidth(uint32_t flags);

SequenceReport runSequence(const Sequence& sequence, const RunOptions& options);

// Runs on a new thread: white noise draws from a per-thread sequence shared by every
// instance on the thread, so a replay that must match starts from a fresh thread.
SequenceReport runSequenceOnFreshThread(const Sequence& sequence, const RunOptions& options);

}  // namespace fuzz
