// How an impulse response decays over frequency: the cumulative spectral decay (the
// waterfall) and the spectrogram, each computed from the peak-aligned response and
// drawn as base.png and base.svg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace measure {

// Slice k starts at k * rangeMs / (slices - 1) ms after the peak. Its window rises over
// riseMs (half Hann) from the slice start and runs windowMs from it, falling over its last
// quarter (half Hann); the data past the response's end counts as zero.
struct WaterfallSettings {
    double riseMs = 0.2;
    double rangeMs = 300;
    double windowMs = 300;
    int slices = 30;
    double floorDb = 60;  // levels drawn down to this far below the first slice's highest point
};

// The spectrogram: Hann windows of windowMs, one every stepMs, from startMs before the
// peak to endMs after it.
struct SpectrogramSettings {
    double windowMs = 20;
    double stepMs = 2;
    double startMs = 10;
    double endMs = 300;
    double floorDb = 80;
};

struct DecayMap {
    std::vector<double> timesMs;                // one per slice, relative to the peak
    std::vector<double> frequencies;            // log spaced
    std::vector<std::vector<double>> levelDb;  // [slice][frequency], re the largest level of the map
};

// ir: the impulse response with its peak at index peak. lo..hi: the band shown.
DecayMap cumulativeSpectralDecay(const std::vector<double>& ir, int64_t peak, int32_t sampleRate,
                                 const WaterfallSettings& settings, double lo, double hi);
DecayMap spectrogram(const std::vector<double>& ir, int64_t peak, int32_t sampleRate,
                     const SpectrogramSettings& settings, double lo, double hi);

bool drawWaterfall(const std::string& base, const DecayMap& map, const std::string& title, double floorDb,
                   std::string* error);
bool drawSpectrogram(const std::string& base, const DecayMap& map, const std::string& title, double floorDb,
                     std::string* error);

// "RISE:RANGE:WINDOW[:SLICES]" in ms, e.g. "0.2:300:300:30". False when malformed.
bool parseWaterfallSettings(const std::string& text, WaterfallSettings* out);

}  // namespace measure
