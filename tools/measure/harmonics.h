// Harmonic responses of a logarithmic sweep: order k (2..9) arrives harmonicAdvance(k)
// before the linear response; each is cut out by its own window, its spectrum read at k
// times the fundamental's frequency, up to fs / (2k), and compared with the fundamental.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "response.h"
#include "stimulus.h"

namespace measure {

const int kMaxOrder = 9;

struct HarmonicWindow {
    int order = 0;
    double arrival = 0;      // lag of the response in samples (negative), from the linear peak
    Window window;           // around round(arrival)
    bool shortened = false;  // the requested right window would reach the next order
};

// The windows of orders 2..maxOrder: left as requested (at most a third of the gap to
// the earlier order), right as requested but ending leftOfNext before the later order's
// arrival (order k - 1, or the linear response for order 2).
std::vector<HarmonicWindow> harmonicWindows(const SweepInfo& sweep, int maxOrder, const Window& requested);

struct HarmonicPoint {
    double frequency = 0;  // of the fundamental
    double fundamentalDb = 0;
    double hdDb[kMaxOrder + 1];           // order k against the fundamental; NAN where not measured
    Validity validity[kMaxOrder + 1] = {};  // NotMeasured where hdDb is NAN
    double thdDb = NAN;
    Validity thdValidity = Validity::NotMeasured;
};

// The segment read(o + lag) for the window's lags around origin o (rounded), from index 0.
template <typename Reader>
std::vector<double> cutSegment(const Reader& read, double origin, const Window& w)
{
    std::vector<double> s(static_cast<size_t>(w.left + w.right));
    int64_t o = static_cast<int64_t>(std::llround(origin));
    for (int64_t lag = -w.left; lag < w.right; ++lag)
        s[lag + w.left] = read(o + lag);
    return s;
}

// The distortion at the fundamental's frequencies of the grid: spectra of the linear and
// harmonic segments (lag 0 of each at its own arrival), and of noise segments of the
// same windows (empty: no estimate). Points where the harmonic lies less than
// marginDb above the noise floor are "noise", where k f is below two periods of its
// shortened window "overlap".
std::vector<HarmonicPoint> harmonicDistortion(const std::vector<double>& frequencies, const Spectrum& linear,
                                              const std::vector<HarmonicWindow>& windows,
                                              const std::vector<Spectrum>& harmonics,
                                              const std::vector<Spectrum>& noise, int32_t sampleRate, double bandHi,
                                              double smoothing, double marginDb);

}  // namespace measure
