// Synthetic rooms whose decay is known, for the room-acoustics tests: Gaussian noise under
// an exponential envelope (60 dB in the reverberation time), broadband or confined to
// stretches of the spectrum each with its own time, a direct sound, a delay, noise.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "fft.h"

namespace roomtest {

// Amplitude of a decay of reverberation time T at t seconds.
inline double envelope(double t, double T) { return std::pow(10.0, -3.0 * t / T); }

// h[i] *= envelope(i / fs, T), by a running product (exact to some 1e-12 over 10^6 samples).
inline void applyEnvelope(std::vector<double>* h, double fs, double T)
{
    const double step = envelope(1 / fs, T);
    double g = 1;
    for (double& v : *h)
        v *= g, g *= step;
}

inline std::vector<double> gaussian(int64_t n, double rms, uint32_t seed)
{
    std::mt19937 g(seed);
    std::normal_distribution<double> d(0.0, rms);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v)
        x = d(g);
    return v;
}

// White noise of initial RMS rms decaying with T, n samples.
inline std::vector<double> decayingNoise(int64_t n, double fs, double T, double rms, uint32_t seed)
{
    std::vector<double> h = gaussian(n, rms, seed);
    applyEnvelope(&h, fs, T);
    return h;
}

struct Stretch {
    double lo, hi, T;  // Hz, Hz, s
};

// The sum over stretches of white noise cut to lo..hi (by its spectrum) under the decay
// of that stretch's T; initial RMS rms over the whole spectrum's width.
inline std::vector<double> stretchedRoom(int64_t n, double fs, const std::vector<Stretch>& stretches, double rms,
                                         uint32_t seed)
{
    const int64_t N = measure::nextPowerOfTwo(n);
    measure::RealFft fft(N);
    std::vector<double> out(static_cast<size_t>(n), 0.0);
    for (size_t s = 0; s < stretches.size(); ++s) {
        std::vector<double> w = gaussian(N, rms, seed + static_cast<uint32_t>(s));
        std::vector<measure::Complex> X;
        fft.forward(w.data(), N, &X);
        for (int64_t k = 0; k < static_cast<int64_t>(X.size()); ++k) {
            double f = k * fs / N;
            if (f < stretches[s].lo || f > stretches[s].hi)
                X[k] = 0;
        }
        fft.inverse(X, &w);
        w.resize(static_cast<size_t>(n));
        applyEnvelope(&w, fs, stretches[s].T);
        for (int64_t i = 0; i < n; ++i)
            out[i] += w[i];
    }
    return out;
}

inline void addNoise(std::vector<double>* h, double dbfs, uint32_t seed)
{
    std::vector<double> v = gaussian(static_cast<int64_t>(h->size()), std::pow(10.0, dbfs / 20), seed);
    for (size_t i = 0; i < h->size(); ++i)
        (*h)[i] += v[i];
}

}  // namespace roomtest
