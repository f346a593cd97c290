/*
 * Measures a signal held in memory in two independent ways: its plain levels, and an averaged
 * power spectrum with a straight line fitted to it. fitSlope works on what welch returns, its bins
 * and its bin width; nothing is kept between calls.
 */
#include "analyze.h"

#include <algorithm>
#include <cmath>

#include "fft.h"
#include "response.h"
#include "synth/pi.h"

namespace measure {

Levels levels(const std::vector<double>& x)
{
    Levels l;
    double peak = 0, sum = 0, sq = 0;
    for (double v : x) {
        peak = std::max(peak, std::fabs(v));
        sum += v;
        sq += v * v;
    }
    // At least 1, so an empty signal divides 0 by 1 and ends as -INFINITY dB rather than NaN.
    double n = std::max<double>(1, static_cast<double>(x.size()));
    double rms = std::sqrt(sq / n);
    l.peakDb = peak > 0 ? 20 * std::log10(peak) : -INFINITY;
    l.rmsDb = rms > 0 ? 20 * std::log10(rms) : -INFINITY;
    l.crestDb = rms > 0 ? l.peakDb - l.rmsDb : 0;
    l.dc = sum / n;
    return l;
}

WelchSpectrum welch(const std::vector<double>& x, int32_t sampleRate, int64_t segmentLength)
{
    WelchSpectrum s;
    const int64_t L = segmentLength;
    s.density.assign(static_cast<size_t>(L / 2 + 1), 0.0);
    s.binHz = static_cast<double>(sampleRate) / L;
    std::vector<double> w(L), seg(L);
    double wsum2 = 0;
    for (int64_t i = 0; i < L; ++i) {
        w[i] = 0.5 - 0.5 * std::cos(2 * kPi * i / L);
        wsum2 += w[i] * w[i];
    }
    RealFft fft(L);
    std::vector<Complex> X;
    const int64_t n = static_cast<int64_t>(x.size());
    // Only whole segments count: 48000 samples with L = 16384 start at 0, 8192, 16384 and 24576,
    // and the samples from 40960 on are left out.
    for (int64_t start = 0; start + L <= n; start += L / 2) {
        for (int64_t i = 0; i < L; ++i)
            seg[i] = x[start + i] * w[i];
        fft.forward(seg.data(), L, &X);
        for (size_t k = 0; k < X.size(); ++k)
            s.density[k] += std::norm(X[k]);
        ++s.segments;
    }
    if (s.segments == 0)
        return s;
    const double scale = 1.0 / (s.segments * wsum2 * sampleRate);
    for (size_t k = 0; k < s.density.size(); ++k) {
        // Bin 0 and the last bin, at half the sample rate, have no mirrored negative frequency, so
        // their power is not doubled.
        bool edge = k == 0 || k + 1 == s.density.size();
        s.density[k] *= scale * (edge ? 1.0 : 2.0);
    }
    return s;
}

SlopeFit fitSlope(const WelchSpectrum& s, double lo, double hi)
{
    SlopeFit fit;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    // Starts past bin 0, whose frequency of 0 has no logarithm.
    for (size_t k = 1; k < s.density.size(); ++k) {
        double f = k * s.binHz;
        if (f < lo || f > hi || !(s.density[k] > 0))
            continue;
        double x = std::log2(f / lo), y = toDb(s.density[k]);
        sx += x, sy += y, sxx += x * x, sxy += x * y;
        ++n;
    }
    fit.bins = n;
    if (n < 2)
        return fit;
    double den = n * sxx - sx * sx;
    fit.dbPerOctave = den != 0 ? (n * sxy - sx * sy) / den : 0;
    fit.levelAtLoDb = (sy - fit.dbPerOctave * sx) / n;
    return fit;
}

}  // namespace measure
