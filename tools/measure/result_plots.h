// The pictures of one channel's measurement: the impulse response (linear, and as an
// energy-time curve in dB), the frequency response with its noise floor, phase and group
// delay, the harmonic distortion, and on request the waterfall and the spectrogram.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "decay_views.h"
#include "harmonics.h"
#include "response.h"

namespace measure {

struct ChannelPlotInput {
    int channel = 0;
    int32_t sampleRate = 0;
    std::vector<double> ir;     // windowed, as written to BASE.ir.wav
    std::vector<double> rawIr;  // the same span unwindowed (its tail holds the noise)
    int64_t peakIndex = 0;      // the time origin in both
    double noiseDbRePeak = NAN; // the noise RMS re the peak; NAN: unknown
    const std::vector<ResponsePoint>* points = nullptr;
    const std::vector<HarmonicPoint>* harmonics = nullptr;  // empty: none measured
    int maxOrder = 0;
    std::string magnitudeLabel;  // what the magnitude is relative to, e.g. "dB re stimulus"
    double smoothing = 0;
    double rangeLo = NAN, rangeHi = NAN;  // --range; NAN: from the data
    double bandLo = 0, bandHi = 0;        // for the decay views
    bool waterfall = false, spectrogram = false;
    WaterfallSettings waterfallSettings;
};

// Writes base.ir, base.fr, base.hd (when there are harmonics), base.waterfall and
// base.spectrogram (when asked) as PNG and SVG; appends each PNG's name to files.
bool drawChannelPlots(const std::string& base, const ChannelPlotInput& in, std::vector<std::string>* files,
                      std::string* error);

// The energy-time curve: 10 log10 of the squared envelope (the signal and its Hilbert
// transform), re the largest value.
std::vector<double> energyTimeCurveDb(const std::vector<double>& h);

// Phase in degrees unwrapped along the points (steps over 180 degrees taken as wraps).
std::vector<double> unwrapDegrees(const std::vector<double>& wrapped);

}  // namespace measure
