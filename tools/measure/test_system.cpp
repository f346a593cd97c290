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
#include "command_line.h"
#include "sonivane_version.h"
#include "biquad.h"
#include "drift.h"
#include "fft.h"
#include "input_checks.h"

namespace {

using namespace measure;

// Parses the command line, reads one channel, bends it sample by sample, filters it and writes the
// result as a new recording. run holds the whole path: arguments and output paths are checked
// first, then the memory need is estimated, and only then are the large buffers made. The order of
// the stages is part of the simulated system: polynomial, device filters, sound card, delay,
// drift, noise. Failures come back as exit statuses through usage and fail, and main turns a
// failed allocation into a message.
const char kUsage[] = "Usage: sonivane-test-system [options] INPUT OUTPUT\n"
                      "\n"
                      "Passes INPUT's first channel through a known system into OUTPUT (.wav, .rf64, .w64,\n"
                      ".flac or .raw, from its extension; FLAC holds 16 or 24 bits):\n"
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
                      "  --int16            a 16-bit file, clipped at full scale (32-bit float otherwise;\n"
                      "                     24-bit for FLAC)\n"
                      "  --help, --version\n"
                      "\n"
                      "Options take --name VALUE or --name=VALUE; numbers are decimal and take k and M, no\n"
                      "unit words (--noise -80, not -80dB). Exit status: 0 written, 1 failed, 2 bad arguments.\n";

// The polynomial as an analogue device followed by an ideal converter would apply it:
// on the signal band-limited and oversampled far enough that no product folds back
// below fs/2, then band-limited to fs/2 again (both by zero-padding the spectrum).
std::vector<double> polynomialWithoutAliasing(const std::vector<double>& x, const std::vector<double>& poly)
{
    // poly[0] multiplies x itself, so the number of coefficients is the highest power and there is
    // no constant term.
    const int64_t order = static_cast<int64_t>(poly.size());
    // A pure gain makes no new frequencies, so it skips the transforms. polynomialBytes counts
    // nothing for this case and must keep the same condition.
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
    // Bins above N / 2 stay zero, which makes the inverse transform interpolate x at U times the
    // rate without adding content above fs/2. The factor U makes up for going forward over N
    // points and back over N * U, so the polynomial sees the true amplitude. That matters because
    // a wrong level would change the ratio of the harmonics to the fundamental.
    std::vector<Complex> wide(static_cast<size_t>(N * U / 2 + 1), Complex(0, 0));
    for (int64_t k = 0; k <= N / 2; ++k)
        wide[k] = X[k] * static_cast<double>(U);
    wide[N / 2] *= 0.5;  // the old Nyquist bin splits between +/- fs/2
    std::vector<double> up;
    large.inverse(wide, &up);
    // p gains one factor of v before each term is added: with 1, 0.1, 0.05 and v = 0.5 the sum is
    // 0.5 + 0.025 + 0.00625 = 0.53125.
    for (double& v : up) {
        double sum = 0, p = 1;
        for (double c : poly)
            p *= v, sum += c * p;
        v = sum;
    }
    // wide is reused for the distorted spectrum. Copying back only the bins up to N / 2 is the
    // low-pass to fs/2, and dividing by U undoes the earlier scaling.
    large.forward(up.data(), N * U, &wide);
    for (int64_t k = 0; k <= N / 2; ++k)
        X[k] = wide[k] / static_cast<double>(U);
    std::vector<double> y;
    small.inverse(X, &y);
    // The transform length N can exceed the input, so the padding is cut off and the output lines
    // up with x sample for sample.
    y.resize(x.size());
    return y;
}

// For bad arguments: the result is exit status 2, where fail gives 1 for trouble with files or
// data.
int usage(const std::string& m) { return tools::usageError("sonivane-test-system", m); }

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
    return tools::kExitFailed;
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
    // NAN stands for no noise, since 0 dBFS is itself a valid level.
    double noiseDb = NAN, driftPpm = 0, tail = 0.5;
    unsigned seed = 1;
    std::string in, out;
    tools::ArgumentWalk args(argc, argv, 1);
    while (args.next()) {
        const std::string a = args.name();
        std::string v, error;
        double x = 0;
        // On failure the reason is left in error for the caller to pass to usage; on success the
        // number is in x. Both are fresh for each argument.
        auto number = [&](double lo, double hi, bool whole, const char* unit = "") {
            if (!args.value(&v)) {
                error = a + " needs a value";
                return false;
            }
            return tools::optionNumber(a, v, lo, hi, whole, &x, &error, unit);
        };
        const bool flag = a == "--help" || a == "--version" || a == "--no-filters" || a == "--sound-card" ||
                          a == "--loopback" || a == "--int16";
        // Tested before the flags act, so --help=x is a usage error rather than a request for
        // help.
        if (flag && args.valueAttached())
            return usage(a + " takes no value");
        if (a == "--help") {
            std::fputs(kUsage, stdout);
            return tools::kExitOk;
        } else if (a == "--version") {
            std::printf("sonivane-test-system %s\n", SONIVANE_VERSION_STRING);
            return tools::kExitOk;
        } else if (a == "--poly") {
            // A given list replaces the default instead of extending it, and a later --poly
            // replaces an earlier one. "1,0,0.05" is cut at the commas into three coefficients;
            // the zero is needed to keep 0.05 on the cube.
            poly.clear();
            if (!args.value(&v))
                return usage("--poly needs numbers A1,A2,...");
            size_t from = 0;
            while (true) {
                const size_t comma = v.find(',', from);
                double c = 0;
                if (!tools::parseNumber(v.substr(from, comma == std::string::npos ? std::string::npos : comma - from),
                                        &c))
                    return usage("--poly needs numbers A1,A2,... (decimal), got \"" + v + "\"");
                poly.push_back(c);
                if (comma == std::string::npos)
                    break;
                from = comma + 1;
            }
        } else if (a == "--no-filters") {
            filters = false;
        } else if (a == "--delay") {
            if (!number(0, 1e9, true, " samples"))
                return usage(error);
            delay = static_cast<long long>(x);
        } else if (a == "--sound-card") {
            card = true;
        } else if (a == "--loopback") {
            // The loopback is a path through the sound card, so asking for it turns the card's
            // filters on too.
            loopback = card = true;
        } else if (a == "--noise") {
            if (!number(-400, 20, false, " dBFS"))
                return usage(error);
            noiseDb = x;
        } else if (a == "--seed") {
            if (!number(0, 4294967295.0, true))
                return usage(error);
            seed = static_cast<unsigned>(x);
        } else if (a == "--drift") {
            // The limits keep 1 + ppm * 1e-6 between 0.99 and 1.01, so the division by it further
            // down stays well defined.
            if (!number(-10000, 10000, false, " ppm"))
                return usage(error);
            driftPpm = x;
        } else if (a == "--tail") {
            if (!number(0, 3600, false, " seconds"))
                return usage(error);
            tail = x;
        } else if (a == "--int16") {
            int16 = true;
        } else if (args.isOption()) {
            return usage("unknown option " + a);
        } else if (in.empty()) {
            in = a;
        } else if (out.empty()) {
            out = a;
        } else {
            return usage("INPUT and OUTPUT only");
        }
    }
    if (in.empty() || out.empty())
        return usage("needs INPUT and OUTPUT");
    // Only whether the extension is known matters here; asking before the input is read makes it
    // an argument error with status 2.
    render::Container container;
    if (!render::containerFromPath(out, &container))
        return usage("cannot tell the format of \"" + out + "\" from its extension; use .wav, .rf64, .w64, .flac or .raw");
    Audio audio;
    std::string error;
    if (!readAudio(in, &audio, &error))
        return fail(error);
    // Writing over the input would replace the stimulus and the settings it carries.
    if (!checkOutputs({out, out + ".sonivane.txt"}, {in, in + ".sonivane.txt"}, &error))
        return fail(error);
    const double fs = audio.sampleRate;
    // Only the first channel goes on. Clearing the rest releases their memory before the large
    // buffers are made; the sample rate stays in audio for writing.
    std::vector<double> x = std::move(audio.channels[0]);
    audio.channels.clear();
    const double tailSamples = std::max(0.0, tail * fs);
    const double total = static_cast<double>(x.size()) + tailSamples + static_cast<double>(delay);
    // The input, the device's output, the loopback and the drift's copy, with the
    // polynomial's transforms: refused with the reason rather than failing inside FFTW.
    const double bytes = 8.0 * total * (2 + (loopback ? 1 : 0) + (driftPpm != 0 ? 1 : 0)) +
                         polynomialBytes(static_cast<int64_t>(total), poly.size());
    // With --poly 1, no loopback and no drift, a sample costs 16 bytes, so the limit is about 156
    // million samples. Written as a negated "less than", the test also refuses a NaN estimate.
    if (!(bytes < kMemoryBytes) || total > 2e9) {
        char m[256];
        std::snprintf(m, sizeof m,
                      "%.0f samples need about %.0f MB, more than this 32-bit program can hold (%.0f MB); "
                      "pass shorter input, or --poly 1 for a linear device",
                      total, bytes / 1e6, kMemoryBytes / 1e6);
        std::fprintf(stderr, "sonivane-test-system: %s\n", m);
        return 1;
    }
    // The silence is added before the filters run, so their ringing after the last input sample
    // has room in the file. The loopback gets the same tail because it is this same buffer.
    x.resize(x.size() + static_cast<size_t>(tailSamples), 0.0);

    std::vector<double> dut = polynomialWithoutAliasing(x, poly);
    // Filtering after the polynomial shapes each harmonic at its own frequency: the second
    // harmonic of 500 Hz gets the gain at 1 kHz. Filtering first would change the level that
    // drives the polynomial instead.
    if (filters) {
        Biquad::highPass(40, std::sqrt(0.5), fs).process(&dut);
        Biquad::peak(1000, 1, 6, fs).process(&dut);
    }
    std::vector<std::vector<double>> channels;
    channels.push_back(std::move(dut));
    // x may be moved away only now that dut has been computed from it. The device is channel 1 in
    // the file and the loopback channel 2.
    if (loopback)
        channels.push_back(std::move(x));
    // Without a loopback x still holds its samples; swapping with an empty vector releases them,
    // which clear() need not do.
    std::vector<double>().swap(x);
    // Both channels get the same card, delay and drift, so dividing by the loopback can cancel
    // what the card adds and leave the device.
    for (auto& ch : channels) {
        if (card) {
            Biquad::lowPass1(20000, fs).process(&ch);
            Biquad::highPass(10, std::sqrt(0.5), fs).process(&ch);
        }
        // The delay goes in before the resampling, so drift stretches the latency as well. For 50
        // ppm the resampler is given about -49.9975, the exact inverse ratio rather than -50.
        ch.insert(ch.begin(), static_cast<size_t>(delay), 0.0);
        // The recording clock runs fast: the same seconds hold more samples.
        if (driftPpm != 0)
            ch = resampleByPpm(ch, (1.0 / (1.0 + driftPpm * 1e-6) - 1.0) * 1e6);
    }
    // Noise comes last, so it also covers the leading delay and is not filtered or resampled. The
    // deviation equals the RMS level: -80 dBFS gives 0.0001. One generator runs on through the
    // channels, so their noise differs, yet the same seed repeats it and channel 1 is unchanged by
    // adding a loopback.
    if (std::isfinite(noiseDb)) {
        std::mt19937 rng(seed);
        std::normal_distribution<double> g(0.0, std::pow(10.0, noiseDb / 20));
        for (auto& ch : channels)
            for (double& v : ch)
                v += g(rng);
    }
    // The nominal rate is written even with drift; the extra or missing samples under an unchanged
    // rate are what a reader sees as a clock error.
    if (!writeAudio(out, channels, audio.sampleRate, int16 ? SampleWidth::Int16 : SampleWidth::Float32, "", &error))
        return fail(error);
    std::printf("%s: %zu channel(s), %zu samples\n", out.c_str(), channels.size(), channels[0].size());
    return 0;
}

}  // namespace
