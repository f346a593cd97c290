// sonivane-measure analyze: the level and the spectrum of any signal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace measure {

struct Levels {
    double peakDb = 0;  // dBFS, 1.0 = 0 dB
    double rmsDb = 0;
    double crestDb = 0;  // peak over RMS
    double dc = 0;       // mean, in full-scale units
};
Levels levels(const std::vector<double>& x);

// Welch's estimate: Hann segments of segmentLength overlapping by half, each
// periodogram scaled to a one-sided power density (full scale^2 per Hz), averaged.
struct WelchSpectrum {
    std::vector<double> density;  // bins 0..segmentLength/2
    double binHz = 0;
    int segments = 0;
};
WelchSpectrum welch(const std::vector<double>& x, int32_t sampleRate, int64_t segmentLength);

// The slope in dB per octave of 10 log10(density) against log2(f) over the bins in
// [lo, hi], each bin weighted alike, and the level of the line at lo.
struct SlopeFit {
    double dbPerOctave = 0;
    double levelAtLoDb = 0;
    int bins = 0;
};
SlopeFit fitSlope(const WelchSpectrum& s, double lo, double hi);

}  // namespace measure
