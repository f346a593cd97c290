// The whole frequency-domain sweep against an independent build of the same spectrum,
// inverted by FFTW, shifted and windowed here.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "noise/frequency_sweep.h"
#include "synth/sample_math.h"

namespace {

int32_t SV_STDCALL quietHost(VoEffect*, int32_t, int32_t, int32_t) { return 0; }

// The sweep as the definitions read: magnitude and group delay per bin, phase by
// summing the delays, one inverse transform, shift and fades.
std::vector<double> referenceSweep(int32_t n, int32_t fs, double amplitude, bool logarithmic)
{
    const int32_t h = n / 2;
    const double pi2 = 2.0 * M_PI;
    const double df = double(fs) / n;
    const double duration = double(n) / fs;
    std::vector<std::complex<double>> spectrum(h + 1);
    const double level = std::sqrt(n * 0.5) * amplitude;

    if (!logarithmic) {
        double phase = 0.0;
        spectrum[0] = level;
        for (int32_t k = 1; k <= h; ++k) {
            phase -= df * pi2 * (duration * k / (n * 0.5));
            spectrum[k] = std::polar(level, phase);
        }
        spectrum[h] = level * std::cos(phase);
    } else {
        const double c = fs * 0.5 * n;
        const int32_t i0 = int32_t(std::floor(std::pow(10.0, 0.85 * std::log10(c)) / n / fs * n));
        const int32_t kmin = std::max<int32_t>(1, int32_t(std::floor(20.0 / fs * n)));
        std::vector<double> magnitude(h + 1);
        for (int32_t k = kmin; k <= h; ++k)
            magnitude[k] = level * std::sqrt(double(i0) / k);  // 3 dB per octave
        for (int32_t k = 0; k < kmin; ++k)
            magnitude[k] = magnitude[kmin];
        const double b = duration / std::log2(c);
        const double a = -std::log2(1.0 / n) * b;
        std::vector<double> phase(h + 1, 0.0);
        for (int32_t k = 1; k <= h; ++k)
            phase[k] = phase[k - 1] - df * pi2 * (std::log2(double(k) / n * fs) * b + a);
        spectrum[0] = magnitude[0];
        for (int32_t k = 1; k < h; ++k)
            spectrum[k] = std::polar(magnitude[k], phase[k] - phase[h] * k / (n * 0.5));
        spectrum[h] = magnitude[h] * std::cos(phase[h] * (1.0 - fs * 0.5));
    }

    fftw_complex* in = fftw_alloc_complex(h + 1);
    double* out = fftw_alloc_real(n);
    fftw_plan plan = fftw_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE);
    for (int32_t k = 0; k <= h; ++k) {
        in[k][0] = spectrum[k].real();
        in[k][1] = (k == 0 || k == h) ? 0.0 : spectrum[k].imag();
    }
    fftw_execute(plan);
    std::vector<double> x(n);
    const int32_t shift = logarithmic ? n / 20 : 0;
    for (int32_t i = 0; i < n; ++i)
        x[i] = out[(i + shift) % n] / n;
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);

    const int32_t fadeIn = logarithmic ? n / 2 : int32_t(n * 0.05);
    const int32_t fadeOut = n / 100;
    for (int32_t i = 0; i < n; ++i) {
        double w = 1.0;
        if (i < fadeIn)
            w = double(i) / fadeIn;
        if (i >= n - fadeOut)
            w = double(n - 1 - i) / fadeOut;
        x[i] *= w;
    }
    x[0] = 0.0;
    return x;
}

TEST(FrequencySweepOracle, WholeBufferMatchesAnIndependentSynthesis)
{
    const double amplitude = 16384.0;
    for (int32_t n : {4096, 65536}) {
        for (bool logarithmic : {false, true}) {
            PlugIn p;
            p.effect.hostCallback = quietHost;
            p.sampleRate = 48000;
            p.lengthSamples = n;
            p.amplitudeLinear = amplitude;
            p.sweepLaw = logarithmic ? kSweepLogarithmic : kSweepLinear;
            synthesizeFrequencySweep(p);
            ASSERT_EQ(p.frequencySweep.buffer.size(), n);
            const std::vector<double> expected = referenceSweep(n, 48000, amplitude, logarithmic);
            double error = 0.0;
            for (int32_t i = 0; i < n; ++i)
                error = std::fmax(error, std::fabs(p.frequencySweep.buffer[i] - expected[i]));
            // The independent build sums its phases in another order and takes the
            // logarithmic magnitudes in closed form: rounding apart by far more than the
            // linear law's.
            EXPECT_LT(error, (logarithmic ? 1e-9 : 1e-12) * amplitude)
                << "N " << n << (logarithmic ? " logarithmic" : " linear");
            releaseSweepTransform(p);
        }
    }
}

// Every bin of the spectrum against the cosine and sine of the same phase in extended
// precision: within one unit in the last place of its magnitude (half for the rounded
// cosine or sine, half for the product), at phases up to about 2^22 radians.
TEST(FrequencySweepOracle, SpectrumWithinAnUlpOfExtendedPrecision)
{
    for (int32_t n : {65536, 1 << 22}) {
        for (bool logarithmic : {false, true}) {
            PlugIn p;
            p.effect.hostCallback = quietHost;
            p.sampleRate = 44100;
            p.lengthSamples = n;
            p.amplitudeLinear = 16384.0;
            p.sweepLaw = logarithmic ? kSweepLogarithmic : kSweepLinear;
            synthesizeFrequencySweep(p);
            const FrequencySweepArrays& a = p.frequencySweep;
            ASSERT_EQ(a.spectrum.size(), n);
            const int32_t h = n / 2;
            const double fs = p.sampleRate, nd = n;
            // The phases and magnitudes as the synthesis sums them, in the same order and
            // with the plug-in's own logarithms (the synthesis keeps neither: they are
            // built inside the spectrum).
            std::vector<double> theta(h + 1);
            std::vector<double> magnitude(h + 1, std::sqrt(nd * 0.5) * p.amplitudeLinear);
            double phase = 0.0;
            if (logarithmic) {
                const double c = (fs * 0.5) / (1.0 / nd);
                const int32_t i0 = int32_t(std::floor(exp10Of(0.85 * log10Of(c)) * (1.0 / nd) / fs * nd));
                const int32_t kmin = std::max(1, int32_t(std::floor(20.0 / fs * nd)));
                for (int32_t k = i0 + 1; k <= h; ++k)
                    magnitude[k] = magnitude[k - 1] / std::sqrt(double(k) / double(k - 1));
                for (int32_t k = i0 - 1; k >= kmin; --k)
                    magnitude[k] = std::sqrt(double(k + 1) / double(k)) * magnitude[k + 1];
                for (int32_t k = 0; k < kmin; ++k)
                    magnitude[k] = magnitude[kmin];
                const double ln2 = logOf(2.0);
                const double b = (nd / fs - 0.0) / (logOf(c) / ln2);
                const double a0 = 0.0 - (logOf(1.0 / nd) / ln2) * b;
                std::vector<double> phases(h + 1, 0.0);
                for (int32_t k = 1; k <= h; ++k)
                    phases[k] = phases[k - 1] - (fs / nd * 6.283185307179586476925286766559) *
                                                    (logOf(double(k) / nd * fs) * b / ln2 + a0);
                for (int32_t k = 1; k <= h; ++k)
                    theta[k] = k < h ? phases[k] - (double(k) / (nd * 0.5)) * phases[h]
                                     : phases[h] - (double(h) / nd * fs) * phases[h];
            } else {
                for (int32_t k = 1; k <= h; ++k) {
                    phase = phase - (fs / nd * 6.283185307179586476925286766559) *
                                        (0.0 + (nd / fs - 0.0) * (double(k) / (nd * 0.5)));
                    theta[k] = phase;
                }
            }
            double worst = 0.0;  // in units of 2^-52 of the magnitude
            double widest = 0.0;
            for (int32_t k = 1; k <= h; ++k) {
                widest = std::fmax(widest, std::fabs(theta[k]));
                const long double m = magnitude[k];
                const long double re = cosl(static_cast<long double>(theta[k])) * m;
                const long double im = sinl(static_cast<long double>(theta[k])) * m;
                const double unit = std::ldexp(magnitude[k], -52);
                worst = std::fmax(worst, double(fabsl(a.spectrum[2 * k - 1] - re)) / unit);
                if (k < h)
                    worst = std::fmax(worst, double(fabsl(a.spectrum[2 * k] - im)) / unit);
            }
            EXPECT_LE(worst, 1.0) << "N " << n << (logarithmic ? " logarithmic" : " linear");
            if (n == 1 << 22) {
                EXPECT_GT(widest, logarithmic ? 1e5 : 6e6) << "the phases reach far";
            }
        }
    }
}

}  // namespace
