// From an impulse response to a frequency response: the window, the spectrum on a
// logarithmic grid with its smoothing, and the noise floor that travels with each point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fft.h"
#include "validity.h"

namespace measure {

// The impulse-response window around the peak: flat from -left to +right with raised-
// cosine tapers over the first quarter of the left part and the last quarter of the
// right part.
struct Window {
    int64_t left = 0, right = 0;   // samples
    double at(int64_t lag) const;  // gain at a lag from the peak
};

// The spectrum of a windowed segment h[lag], lag = -window.left..window.right-1 (stored
// from index 0), with lag 0 as the time origin of the phase.
struct Spectrum {
    std::vector<Complex> bins;
    double binHz = 0;
};
Spectrum windowedSpectrum(const std::vector<double>& segment, const Window& window, int32_t sampleRate,
                          int64_t minimumSize = 0);

struct ResponsePoint {
    double frequency = 0;
    double magnitudeDb = 0;
    double phaseDeg = 0;
    double groupDelayMs = 0;
    double noiseDb = 0;  // the noise floor smoothed the same way; -inf when unknown
    double snrDb = 0;
    Validity validity = Validity::Ok;
};

// Points from lo to hi Hz, pointsPerOctave of them per octave, magnitudes smoothed over
// 1/smoothing octave (0: none). noise may be null (no estimate).
std::vector<ResponsePoint> responsePoints(const Spectrum& response, const Spectrum* noise, double lo, double hi,
                                          int pointsPerOctave, double smoothing, double minimumSnrDb);

// Log-spaced frequencies from lo to hi.
std::vector<double> logGrid(double lo, double hi, int pointsPerOctave);

double toDb(double power);  // 10 log10, -300 for 0

}  // namespace measure
