// Where the responses lie in a deconvolved buffer: the latency, the passes of a repeated
// sweep and their complex average.
#pragma once

#include <cstdint>
#include <vector>

namespace measure {

// Index of the largest |h[i]| for first <= i < last.
int64_t peakIndex(const std::vector<double>& h, int64_t first, int64_t last);

// The position of a response's peak to a fraction of a sample: the slope of the phase of
// its spectrum against that of a reference response (both segments of segmentLength
// starting at their own integer peak - lead), over the bins below maxFraction of fs/2,
// weighted by magnitude. Returns the offset of h's peak from ref's peak, in samples.
double subSampleOffset(const std::vector<double>& h, int64_t peak, const std::vector<double>& ref, int64_t refPeak,
                       int64_t lead, int64_t segmentLength, double maxFraction);

// Circular read of a deconvolved buffer at a signed lag.
inline double atLag(const std::vector<double>& h, int64_t lag)
{
    int64_t n = static_cast<int64_t>(h.size());
    int64_t i = lag % n;
    return h[i < 0 ? i + n : i];
}

// The average over passes p = 0..count-1 of h shifted by starts[p] (the first pass's
// peak moved to lag 0 by the caller's choice of starts): result[lag] for lags
// -before..after-1, stored from index 0.
std::vector<double> averagePasses(const std::vector<double>& h, const std::vector<int64_t>& starts, int64_t before,
                                  int64_t after);

}  // namespace measure
