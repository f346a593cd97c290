// Deconvolution of a recording by its stimulus.
//
// Regularised spectral division (the default): H = Y conj(X) / (|X|^2 + e(f)), with
// e(f) = 10^(inDb/10) max|X|^2 inside the band and 10^(outDb/10) max|X|^2 outside it,
// blended over a third of an octave at each edge by a raised cosine on the logarithmic
// frequency axis, so that the band edges do not ring.
//
// Time-reversed inverse filter (logarithmic sweeps): the pass played backwards with an
// amplitude envelope rising 6 dB per octave of the sweep's instantaneous frequency,
// scaled so that stimulus and filter convolve to unity gain in the middle of the band.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fft.h"
#include "stimulus.h"

namespace measure {

struct Band {
    double lo = 20, hi = 20000;  // Hz
};

struct Regularisation {
    double inDb = -120;  // relative to the stimulus' largest power
    double outDb = 0;
};

// The band a sweep covers, less a sixth of an octave at each end (time-domain sweeps
// start and stop abruptly); 20 Hz to 0.95 fs/2 for the frequency-domain sweep and for
// stimuli of unknown law.
Band defaultBand(const SweepInfo& sweep, int32_t sampleRate);

// Multiplier of the regularisation at f: inDb inside the band, outDb outside.
double regularisationDb(double f, const Band& band, const Regularisation& reg);

// Per-frequency correction of the result (a microphone calibration): gain at f in dB
// subtracted from the response. Empty: none.
using Correction = std::function<double(double f)>;

// The response of y to x over an FFT of fftSize points (at least y + x long, so that the
// division is a linear deconvolution): lag 0 at index 0, negative lags (harmonic
// responses of logarithmic sweeps) at the end.
std::vector<double> deconvolveSpectral(const std::vector<double>& y, const std::vector<double>& x, int64_t fftSize,
                                       int32_t sampleRate, const Band& band, const Regularisation& reg,
                                       const Correction& correction);

// The inverse filter of a logarithmic sweep pass (see above). Empty when the law is not
// logarithmic.
std::vector<double> inverseFilter(const std::vector<double>& pass, const SweepInfo& sweep);

// y convolved with the inverse filter, shifted by the filter's length - 1 so that lag 0
// is at index 0 and negative lags at the end, as deconvolveSpectral lays them out.
std::vector<double> deconvolveInverse(const std::vector<double>& y, const std::vector<double>& inverse, int64_t fftSize,
                                      int32_t sampleRate, const Correction& correction);

}  // namespace measure
