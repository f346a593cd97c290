#include "deconvolution.h"

#include <algorithm>
#include <cmath>

#include "synth/pi.h"

namespace measure {

namespace {

const double kEdgeOctaves = 1.0 / 3.0;

// 0 inside the band, 1 well outside, a raised cosine over kEdgeOctaves beyond each edge.
double outsideness(double f, const Band& band)
{
    if (f <= 0)
        return 1;
    double below = std::log2(band.lo / f), above = std::log2(f / band.hi);
    double d = std::max(below, above);
    if (d <= 0)
        return 0;
    if (d >= kEdgeOctaves)
        return 1;
    return 0.5 - 0.5 * std::cos(kPi * d / kEdgeOctaves);
}

void applyCorrection(std::vector<Complex>* H, int64_t fftSize, int32_t rate, const Correction& correction)
{
    if (!correction)
        return;
    for (size_t k = 1; k < H->size(); ++k) {
        double f = static_cast<double>(k) * rate / static_cast<double>(fftSize);
        (*H)[k] *= std::pow(10.0, -correction(f) / 20.0);
    }
}

}  // namespace

Band defaultBand(const SweepInfo& sweep, int32_t sampleRate)
{
    Band b;
    b.lo = 20;
    b.hi = 0.95 * 0.5 * sampleRate;
    if (sweep.law != SweepLaw::None && sweep.domain == SweepDomain::Time && sweep.f2 > sweep.f1) {
        b.lo = sweep.f1 * std::pow(2.0, 1.0 / 6);
        b.hi = std::min(sweep.f2 * std::pow(2.0, -1.0 / 6), b.hi);
    }
    return b;
}

double regularisationDb(double f, const Band& band, const Regularisation& reg)
{
    double w = outsideness(f, band);
    return reg.inDb + (reg.outDb - reg.inDb) * w;
}

std::vector<double> deconvolveSpectral(const std::vector<double>& y, const std::vector<double>& x, int64_t fftSize,
                                       int32_t sampleRate, const Band& band, const Regularisation& reg,
                                       const Correction& correction)
{
    RealFft fft(fftSize);
    std::vector<Complex> X, Y;
    fft.forward(x.data(), static_cast<int64_t>(x.size()), &X);
    fft.forward(y.data(), static_cast<int64_t>(y.size()), &Y);
    double peak = 0;
    for (const Complex& c : X)
        peak = std::max(peak, std::norm(c));
    for (size_t k = 0; k < X.size(); ++k) {
        double f = static_cast<double>(k) * sampleRate / static_cast<double>(fftSize);
        double eps = peak * std::pow(10.0, regularisationDb(f, band, reg) / 10.0);
        Y[k] = Y[k] * std::conj(X[k]) / (std::norm(X[k]) + eps);
    }
    applyCorrection(&Y, fftSize, sampleRate, correction);
    std::vector<double> h;
    fft.inverse(Y, &h);
    return h;
}

std::vector<double> inverseFilter(const std::vector<double>& pass, const SweepInfo& sweep)
{
    if (sweep.law != SweepLaw::Logarithmic || pass.empty())
        return {};
    const int64_t L = static_cast<int64_t>(pass.size());
    std::vector<double> inv(L);
    const double rate = sweep.logSpan() / static_cast<double>(L);
    // Sample n of the filter is sample L-1-n of the sweep, whose frequency is
    // fStart e^(rate (L-1-n)); the envelope follows that frequency.
    for (int64_t n = 0; n < L; ++n) {
        int64_t m = L - 1 - n;
        inv[n] = pass[m] * std::exp(-rate * static_cast<double>(n));
    }
    // Unity gain at the geometric middle of the band.
    int64_t size = nextPowerOfTwo(2 * L);
    RealFft fft(size);
    std::vector<Complex> X, V;
    fft.forward(pass.data(), L, &X);
    fft.forward(inv.data(), L, &V);
    double lo = sweep.domain == SweepDomain::Frequency ? 20.0 : sweep.f1;
    double hi = sweep.domain == SweepDomain::Frequency ? 0.45 * sweep.sampleRate : sweep.f2;
    double mid = std::sqrt(lo * hi);
    // Average over a third of an octave around the middle, which evens out the ripple.
    double sum = 0;
    int count = 0;
    for (size_t k = 1; k < X.size(); ++k) {
        double f = static_cast<double>(k) * sweep.sampleRate / static_cast<double>(size);
        if (f < mid * std::pow(2.0, -1.0 / 6) || f > mid * std::pow(2.0, 1.0 / 6))
            continue;
        sum += std::abs(X[k] * V[k]);
        ++count;
    }
    double gain = count > 0 ? sum / count : 1;
    if (gain > 0)
        for (double& v : inv)
            v /= gain;
    return inv;
}

std::vector<double> deconvolveInverse(const std::vector<double>& y, const std::vector<double>& inverse, int64_t fftSize,
                                      int32_t sampleRate, const Correction& correction)
{
    RealFft fft(fftSize);
    std::vector<Complex> Y, V;
    fft.forward(y.data(), static_cast<int64_t>(y.size()), &Y);
    fft.forward(inverse.data(), static_cast<int64_t>(inverse.size()), &V);
    for (size_t k = 0; k < Y.size(); ++k)
        Y[k] *= V[k];
    applyCorrection(&Y, fftSize, sampleRate, correction);
    std::vector<double> full;
    fft.inverse(Y, &full);
    // Lag 0 of the response lies at index L - 1 of the convolution.
    const int64_t shift = static_cast<int64_t>(inverse.size()) - 1;
    std::vector<double> h(fftSize);
    for (int64_t i = 0; i < fftSize; ++i)
        h[i] = full[(i + shift) % fftSize];
    return h;
}

}  // namespace measure
