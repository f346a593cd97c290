// What one frequency-domain sweep synthesis builds and the object keeps until the next
// synthesis or teardown: the spectrum, the finished sweep, room for the circular shift,
// the real-FFT set-up and its work memory. Magnitudes and phases are built inside the
// spectrum and the fade window as the sweep is written, so that a synthesis at a new
// length has as little new memory to fault in as it can: the spectrum and the sweep, 8
// bytes per point each.
//
// Every part is absent until allocate() builds it. release() frees whatever is present
// and marks it absent, so it may repeat; the destructor releases. The one instance of a
// generator lives in PlugIn::frequencySweep; block processing only reads its buffer.
#pragma once

#include <stdint.h>

#include "host/owned_array.h"
#include "noise/fft_adapter.h"

struct FrequencySweepArrays {
    FrequencySweepArrays() = default;
    ~FrequencySweepArrays() { release(); }
    // One owner only: a copy would free the same memory twice.
    FrequencySweepArrays(const FrequencySweepArrays&) = delete;
    FrequencySweepArrays& operator=(const FrequencySweepArrays&) = delete;

    // Replaces everything by zero-filled arrays for N = 2^order points (order 1..30)
    // and a transform set up for them. False, with everything released, when any part
    // cannot be had: the memory ran short or the order is out of range.
    bool allocate(int32_t order);
    // The same, except that where every part is already there for this order the memory
    // is kept: scratch is zero already (the synthesis clears what it used); the spectrum
    // and the buffer are left for the synthesis to overwrite whole, and the set-up is a
    // function of the order alone.
    // New memory from the system costs more than the whole synthesis (its first touch
    // faults every page in), and a setter's rebuild at the same length is the common case.
    bool prepare(int32_t order);
    void release();

    // Values the circular shift sets aside: the logarithmic law's shift is floor(N / 20)
    // (the linear law has none). Only these few are new memory to fault in, not N.
    static int32_t shiftRoom(int32_t n) { return n / 20 + 1; }

    OwnedArray<double> spectrum;   // N: the packed spectrum the inverse transform reads
    OwnedArray<double> buffer;     // N: the finished sweep, scaled and windowed
    OwnedArray<double> scratch;    // shiftRoom(N): room for the circular shift
    OwnedFftSpec transform;        // the real FFT of N points
    OwnedArray<uint8_t> work;      // the transform's work memory; absent when it needs none
};
