// Clock drift between playback and recording: its estimate from repeated passes and its
// correction by band-limited resampling.
#pragma once

#include <cstdint>
#include <vector>

namespace measure {

// The mismatch in parts per million from the peak positions of passes (in recording
// samples, pass p at positions[p]) played passLength stimulus samples apart: the slope
// of the least-squares line through them, over passLength, less one. Needs two passes.
double driftPpmFromPasses(const std::vector<double>& positions, int64_t passLength);

// z[m] = x(m (1 + ppm 1e-6)), read between samples by a Kaiser-windowed sinc of 2 x 48
// taps: a recording whose clock ran ppm fast comes back to the playback clock (and a
// negative ppm the other way). The output is as long as the input covers.
std::vector<double> resampleByPpm(const std::vector<double>& x, double ppm);

}  // namespace measure
