// sonivane-test-system: a known system to measure, in place of a loudspeaker and a
// sound card. The device under test is the polynomial x + 0.1 x^2 + 0.05 x^3, then a
// 40 Hz high-pass (second order, Q 0.7071) and a +6 dB peak at 1 kHz (Q 1); options
// add a sound card (latency, a 20 kHz low-pass and a 10 Hz high-pass) with a loopback
// channel, white noise and clock drift.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "audio_file.h"
#include "biquad.h"
#include "drift.h"
#include "fft.h"
#include "input_checks.h"

namespace {

using namespace measure;

const char kUsage[] = "usage: sonivane-test-system [options] INPUT OUTPUT\n"
                      "\n"
                      "Passes INPUT's first channel through a known system into OUTPUT (a WAV):\n"
                      "the polynomial x + 0.1x^2 + 0.05x^3 (oversampled: no product folds back below fs/2),\n"
                      "a 40 Hz high-pass and a +6 dB peak at 1 kHz.\n"
                      "  --poly A1,A2,...   polynomial coefficients of x, x^2, ... (1,0.1,0.05)\n"
                      "  --no-filters       the polynomial alone\n"
                      "  --delay N          latency in samples (0)\n"
                      "  --sound-card       a sound card in the path: 20 kHz low-pass, 10 Hz high-pass\n"
                      "  --loopback         a second channel: the sound card's loopback of the stimulus\n"
                      "  --noise DBFS       white noise of this RMS level added to every channel\n"
                      "  --seed N           of the noise (1)\n"
                      "  --drift PPM        the recording clock runs PPM fast (resampled)\n"
                      "  --tail SECONDS     silence appended to the input (0.5)\n"
                      "  --int16            a 16-bit file, clipped at full scale (32-bit float otherwise)\n";

// The polynomial as an analogue device followed by an ideal converter would apply it:
// on the signal band-limited and oversampled far enough that no product folds back
// below fs/2, then band-limited to fs/2 again (both by zero-padding the spectrum).
std::vector<double> polynomialWithoutAliasing(const std::vector<double>& x, const std::vector<double>& poly)
{
    const int64_t order = static_cast<int64_t>(poly.size());
    if (order == 1) {
        std::vector<double> y = x;
        for (double& v : y)
            v *= poly[0];
        return y;
    }
    // Products reach order * fs/2 and fold about U fs/2; they stay above fs/2 when U > (order + 1) / 2.
    const int64_t U = order <= 1 ? 1 : nextPowerOfTwo((order + 1) / 2 + 1);
    const int64_t N = nextPowerOfTwo(static_cast<int64_t>(x.size()));
    std::vector<Complex> X;
    RealFft small(N), large(N * U);
    small.forward(x.data(), static_cast<int64_t>(x.size()), &X);
    std::vector<Complex> wide(static_cast<size_t>(N * U / 2 + 1), Complex(0, 0));
    for (int64_t k = 0; k <= N / 2; ++k)
        wide[k] = X[k] * static_cast<double>(U);
    wide[N / 2] *= 0.5;  // the old Nyquist bin splits between +/- fs/2
    std::vector<double> up;
    large.inverse(wide, &up);
    for (double& v : up) {
        double sum = 0, p = 1;
        for (double c : poly)
            p *= v, sum += c * p;
        v = sum;
    }
    large.forward(up.data(), N * U, &wide);
    for (int64_t k = 0; k <= N / 2; ++k)
        X[k] = wide[k] / static_cast<double>(U);
    std::vector<double> y;
    small.inverse(X, &y);
    y.resize(x.size());
    return y;
}

// Bytes the oversampled polynomial takes for n samples: its transforms and their copies.
double polynomialBytes(int64_t n, size_t order)
{
    if (order <= 1)
        return 0;
    const double N = static_cast<double>(nextPowerOfTwo(n));
    const double U = static_cast<double>(nextPowerOfTwo((static_cast<int64_t>(order) + 1) / 2 + 1));
    return 8.0 * (N + 3 * N * U + N);
}

// What a 32-bit process can take beside its code and libraries.
const double kMemoryBytes = 2.5e9;

int fail(const std::string& m)
{
    std::fprintf(stderr, "sonivane-test-system: %s\n", m.c_str());
    return 2;
}

int run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "sonivane-test-system: out of memory (the input is too long for a 32-bit process)\n");
        return 1;
    }
}

namespace {

int run(int argc, char** argv)
{
    std::vector<double> poly = {1, 0.1, 0.05};
    bool filters = true, card = false, loopback = false, int16 = false;
    long long delay = 0;
    double noiseDb = NAN, driftPpm = 0, tail = 0.5;
    unsigned seed = 1;
    std::string in, out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--poly") {
            poly.clear();
            std::string v = next();
            const char* s = v.c_str();
            while (*s) {
                char* e = nullptr;
                poly.push_back(std::strtod(s, &e));
                if (e == s)
                    return fail("--poly needs numbers a,b,c");
                s = *e == ',' ? e + 1 : e;
            }
        } else if (a == "--no-filters")
            filters = false;
        else if (a == "--delay")
            delay = std::atoll(next().c_str());
        else if (a == "--sound-card")
            card = true;
        else if (a == "--loopback")
            loopback = card = true;
        else if (a == "--noise")
            noiseDb = std::atof(next().c_str());
        else if (a == "--seed")
            seed = static_cast<unsigned>(std::atoll(next().c_str()));
        else if (a == "--drift")
            driftPpm = std::atof(next().c_str());
        else if (a == "--tail")
            tail = std::atof(next().c_str());
        else if (a == "--int16")
            int16 = true;
        else if (!a.empty() && a[0] == '-')
            return fail("unknown option " + a);
        else if (in.empty())
            in = a;
        else if (out.empty())
            out = a;
        else
            return fail("INPUT and OUTPUT only");
    }
    if (in.empty() || out.empty() || delay < 0)
        return fail("needs INPUT and OUTPUT (see --help)");
    Audio audio;
    std::string error;
    if (!readAudio(in, &audio, &error))
        return fail(error);
    // Writing over the input would replace the stimulus and the settings it carries.
    if (!checkOutputs({out, out + ".sonivane.txt"}, {in, in + ".sonivane.txt"}, &error))
        return fail(error);
    const double fs = audio.sampleRate;
    std::vector<double> x = std::move(audio.channels[0]);
    audio.channels.clear();
    const double tailSamples = std::max(0.0, tail * fs);
    const double total = static_cast<double>(x.size()) + tailSamples + static_cast<double>(delay);
    // The input, the device's output, the loopback and the drift's copy, with the
    // polynomial's transforms: refused with the reason rather than failing inside FFTW.
    const double bytes = 8.0 * total * (2 + (loopback ? 1 : 0) + (driftPpm != 0 ? 1 : 0)) +
                         polynomialBytes(static_cast<int64_t>(total), poly.size());
    if (!(bytes < kMemoryBytes) || total > 2e9) {
        char m[256];
        std::snprintf(m, sizeof m,
                      "%.0f samples need about %.0f MB, more than this 32-bit program can hold (%.0f MB); "
                      "pass shorter input, or --poly 1 for a linear device",
                      total, bytes / 1e6, kMemoryBytes / 1e6);
        std::fprintf(stderr, "sonivane-test-system: %s\n", m);
        return 1;
    }
    x.resize(x.size() + static_cast<size_t>(tailSamples), 0.0);

    std::vector<double> dut = polynomialWithoutAliasing(x, poly);
    if (filters) {
        Biquad::highPass(40, std::sqrt(0.5), fs).process(&dut);
        Biquad::peak(1000, 1, 6, fs).process(&dut);
    }
    std::vector<std::vector<double>> channels;
    channels.push_back(std::move(dut));
    if (loopback)
        channels.push_back(std::move(x));
    std::vector<double>().swap(x);
    for (auto& ch : channels) {
        if (card) {
            Biquad::lowPass1(20000, fs).process(&ch);
            Biquad::highPass(10, std::sqrt(0.5), fs).process(&ch);
        }
        ch.insert(ch.begin(), static_cast<size_t>(delay), 0.0);
        // The recording clock runs fast: the same seconds hold more samples.
        if (driftPpm != 0)
            ch = resampleByPpm(ch, (1.0 / (1.0 + driftPpm * 1e-6) - 1.0) * 1e6);
    }
    if (std::isfinite(noiseDb)) {
        std::mt19937 rng(seed);
        std::normal_distribution<double> g(0.0, std::pow(10.0, noiseDb / 20));
        for (auto& ch : channels)
            for (double& v : ch)
                v += g(rng);
    }
    if (!writeAudio(out, channels, audio.sampleRate, int16 ? SampleWidth::Int16 : SampleWidth::Float32, "", &error))
        return fail(error);
    std::printf("%s: %zu channel(s), %zu samples\n", out.c_str(), channels.size(), channels[0].size());
    return 0;
}

}  // namespace
