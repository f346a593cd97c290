// Clock drift between playback and recording: its estimate from repeated passes and its
// correction by band-limited resampling.
#pragma once

#include <cstdint>
#include <functional>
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

// Positional reads of a signal: out[i] = sample start + i, 0 outside it. False on a read
// error.
using SampleReader = std::function<bool(int64_t start, int64_t count, double* out)>;

// resampleByPpm over a signal read in pieces: the same samples, read at any position.
class PpmResampler {
public:
    PpmResampler(double ppm, int64_t inputFrames, SampleReader input);
    int64_t frames() const { return outLength_; }
    bool read(int64_t start, int64_t count, double* out);

private:
    double step_;
    int64_t inputFrames_, outLength_;
    SampleReader input_;
    std::vector<double> table_, raw_;
};

}  // namespace measure
