// The frequency-domain sweep: its spectrum, shift and window at the lengths and rates
// that matter, the host bracket, and the lengths and rates no sweep can be built for.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fake_host.h"
#include "noise/fft_adapter.h"
#include "noise/frequency_sweep.h"
#include "synth/pi.h"
#include "synth/sample_math.h"

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
#include <sys/resource.h>
#define SHORT_MEMORY_TEST 1  // ASan reserves the address space a cap would cut
#endif

namespace {

class FrequencySweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        p.effect.hostCallback = host.callback();
        p.sampleRate = 48000;
        p.amplitudeLinear = 1.0;
    }
    void TearDown() override { releaseSweepTransform(p); }

    void synthesize(int32_t n, int32_t law, int32_t rate = 48000)
    {
        p.lengthSamples = n;
        p.sweepLaw = law;
        p.sampleRate = rate;
        p.sampleIndex = 77;
        p.repetitionCount = 3;
        synthesizeFrequencySweep(p);
    }
    double level(int32_t n) const { return std::sqrt(n * 0.5) * p.amplitudeLinear; }
    FakeHost host;
    PlugIn p;
};

// The fade window as defined: 0 first, rising by 1/fadeIn over fadeIn samples, 1, and
// falling by 1/fadeOut over the last fadeOut, each ramp a running sum.
std::vector<double> definedWindow(int32_t n, int32_t fadeIn, int32_t fadeOut)
{
    std::vector<double> window(n, 1.0);
    window[0] = 0.0;
    for (int32_t i = 1; i <= fadeIn - 1; ++i)
        window[i] = window[i - 1] + 1.0 / fadeIn;
    for (int32_t i = n - fadeOut; i <= n - 1; ++i)
        window[i] = window[i - 1] - 1.0 / fadeOut;
    return window;
}

// The buffer is the window times the inverse of the spectrum, moved shift samples
// earlier: checked every 97 samples and at each edge of the fades, where the window has
// the values its definition lists.
void expectShiftedAndWindowed(const PlugIn& p, int32_t n, int32_t shift, int32_t fadeIn, int32_t fadeOut)
{
    const std::vector<double> window = definedWindow(n, fadeIn, fadeOut);
    EXPECT_EQ(window[0], 0.0);
    if (fadeIn > 1) {
        EXPECT_NEAR(window[fadeIn - 1], double(fadeIn - 1) / fadeIn, 1e-9);
        EXPECT_LT(window[fadeIn - 1], 1.0);
    }
    if (fadeOut > 0) {
        EXPECT_LT(window[n - fadeOut], 1.0);
        EXPECT_NEAR(window[n - 1], 0.0, 1e-9);
    }
    ASSERT_EQ(p.frequencySweep.buffer.size(), n);
    FftSpec* spec = fftCreate(static_cast<int32_t>(std::log2(n)), kDivideInverseByN);
    std::vector<double> x(n);
    std::vector<uint8_t> work(fftWorkSize(spec) + 1);
    fftInversePacked(p.frequencySweep.spectrum.data(), x.data(), spec, work.data());
    fftRelease(spec);
    std::vector<int32_t> at;
    for (int32_t i = 0; i < n; i += 97)
        at.push_back(i);
    for (int32_t i : {1, fadeIn - 1, fadeIn, n - fadeOut - 1, n - fadeOut, n - 1})
        if (i >= 0 && i < n)
            at.push_back(i);
    for (int32_t i : at)
        ASSERT_EQ(p.frequencySweep.buffer[i], window[i] * x[(i + shift) % n]) << i;
}

// |X[k]| of a bin below h, from its real and imaginary parts in the packed spectrum.
double binMagnitude(const PlugIn& p, int32_t k)
{
    const double* x = p.frequencySweep.spectrum.data();
    return k == 0 ? std::fabs(x[0]) : std::hypot(x[2 * k - 1], x[2 * k]);
}

TEST_F(FrequencySweep, LinearAtTheDefaultLength)
{
    synthesize(524288, kSweepLinear);
    ASSERT_EQ(p.frequencySweep.buffer.size(), 524288);
    EXPECT_EQ(host.codes(), (std::vector<int32_t>{131, 132}));
    EXPECT_EQ(p.sampleIndex, 0);
    EXPECT_EQ(p.repetitionCount, 0);
    expectShiftedAndWindowed(p, 524288, 0, 26214, 5242);
    EXPECT_EQ(p.frequencySweep.spectrum[0], level(524288));
    for (int32_t k = 1; k < 262144; k += 4093)
        ASSERT_NEAR(binMagnitude(p, k), level(524288), level(524288) * 1e-14) << k;

    double peak = 0.0;
    for (int32_t i = 0; i < 524288; ++i)
        peak = std::fmax(peak, std::fabs(p.frequencySweep.buffer[i]));
    EXPECT_EQ(p.frequencySweep.buffer[0], 0.0);
    EXPECT_LT(std::fabs(p.frequencySweep.buffer[524287]), 1e-13);
    EXPECT_GT(peak, 1.0);
    EXPECT_LT(peak, 1.1);

    // The frequency rises linearly: zero crossings per stretch grow in proportion.
    auto crossings = [&](int32_t from, int32_t to) {
        int32_t count = 0;
        for (int32_t i = from + 1; i < to; ++i)
            count += (p.frequencySweep.buffer[i - 1] < 0.0) != (p.frequencySweep.buffer[i] < 0.0);
        return count;
    };
    const int32_t quarter = crossings(131072 - 2000, 131072 + 2000);
    const int32_t threeQuarters = crossings(393216 - 2000, 393216 + 2000);
    EXPECT_NEAR(double(threeQuarters) / quarter, 3.0, 0.1);
}

TEST_F(FrequencySweep, LogarithmicAtTheDefaultLength)
{
    synthesize(524288, kSweepLogarithmic);
    ASSERT_EQ(p.frequencySweep.buffer.size(), 524288);
    expectShiftedAndWindowed(p, 524288, 26214, 262144, 5242);
    // Reference bin 8008 at the linear law's level (its neighbours lie 6e-5 apart);
    // flat below bin 218 (20 Hz), bin 0 real and positive (phase 0).
    const double tight = level(524288) * 1e-13;
    EXPECT_NEAR(binMagnitude(p, 8008), level(524288), tight);
    EXPECT_NEAR(binMagnitude(p, 2002), level(524288) * 2.0, 1e-9);
    EXPECT_NEAR(binMagnitude(p, 0), binMagnitude(p, 218), tight);
    EXPECT_NEAR(binMagnitude(p, 217), binMagnitude(p, 218), tight);
    EXPECT_GT(binMagnitude(p, 218), binMagnitude(p, 219) * 1.002);
    EXPECT_GT(p.frequencySweep.spectrum[0], 0.0);
    EXPECT_EQ(p.frequencySweep.buffer[0], 0.0);
}

TEST_F(FrequencySweep, LogarithmicReferenceAndLowestBinsAt44100)
{
    synthesize(524288, kSweepLogarithmic, 44100);
    const double tight = level(524288) * 1e-13;
    EXPECT_NEAR(binMagnitude(p, 8111), level(524288), tight);
    EXPECT_NEAR(binMagnitude(p, 236), binMagnitude(p, 237), tight);
    EXPECT_GT(binMagnitude(p, 237), binMagnitude(p, 238) * 1.002);
}

TEST_F(FrequencySweep, LogarithmicFirstHalfHoldsAlmostNothing)
{
    p.amplitudeLinear = 1000.0;
    synthesize(65536, kSweepLogarithmic);
    double early = 0.0;
    double peak = 0.0;
    for (int32_t i = 0; i < 65536; ++i) {
        const double v = std::fabs(p.frequencySweep.buffer[i]);
        if (i < 65536 * 4 / 10)
            early = std::fmax(early, v);
        peak = std::fmax(peak, v);
    }
    EXPECT_LT(early, 0.02 * 1000.0);
    EXPECT_GT(peak, 0.8 * 1000.0);
    EXPECT_LT(peak, 1.25 * 1000.0);
}

TEST_F(FrequencySweep, TinyLengths)
{
    // Logarithmic at 2, 4, 8 samples: the reference bin is 0 and every magnitude 0.
    for (int32_t n : {2, 4, 8}) {
        synthesize(n, kSweepLogarithmic);
        ASSERT_EQ(p.frequencySweep.buffer.size(), n);
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(p.frequencySweep.buffer[i], 0.0) << n << " " << i;
    }
    // N = 2: fadeIn 0 (linear) or 1 (logarithmic), fadeOut 0: the window is 0, 1.
    for (int32_t law : {kSweepLinear, kSweepLogarithmic}) {
        synthesize(2, law);
        expectShiftedAndWindowed(p, 2, 0, law == kSweepLinear ? 0 : 1, 0);
    }
    // Linear at 2 samples: x = ((X0 + X1) / 2, (X0 - X1) / 2) with X0 = 1 and X1 =
    // cos(-2 pi) (bin 1 is delayed by the whole duration), windowed by 0, 1.
    synthesize(2, kSweepLinear);
    EXPECT_EQ(p.frequencySweep.spectrum[0], 1.0);
    EXPECT_NEAR(p.frequencySweep.spectrum[1], 1.0, 1e-15);
    EXPECT_EQ(p.frequencySweep.buffer[0], 0.0);
    EXPECT_NEAR(p.frequencySweep.buffer[1], 0.0, 1e-15);
}

TEST_F(FrequencySweep, NoRateKeepsThePreviousSweep)
{
    synthesize(1024, kSweepLinear);
    const double sample = p.frequencySweep.buffer[500];
    host.log.clear();
    for (int32_t rate : {0, -48000}) {
        synthesize(4096, kSweepLogarithmic, rate);
        EXPECT_EQ(p.frequencySweep.buffer.size(), 1024);
        EXPECT_EQ(p.frequencySweep.buffer[500], sample);
        EXPECT_EQ(p.sampleIndex, 77);
        EXPECT_EQ(p.repetitionCount, 3);
    }
    EXPECT_EQ(host.codes(), (std::vector<int32_t>{131, 132, 131, 132}));
}

// Lengths and rates with no sweep: everything released, silence, playback restarted.
TEST_F(FrequencySweep, SilentWhereNoSweepCanBeBuilt)
{
    struct Case {
        int32_t n;
        int32_t law;
        int32_t rate;
        const char* what;
    };
    const Case cases[] = {
        {0, kSweepLinear, 48000, "length 0"},
        {1, kSweepLogarithmic, 48000, "length 1"},
        {-4096, kSweepLinear, 48000, "negative length"},
        {INT32_MIN, kSweepLogarithmic, 48000, "most negative length"},
        {kMaxFrequencySweepLength * 2, kSweepLinear, 48000, "beyond the largest length"},
        {INT32_MAX, kSweepLinear, 48000, "largest integer"},
        {4096, kSweepLogarithmic, 39, "20 Hz above the band"},
        {4096, kSweepLogarithmic, 1, "1 Hz"},
    };
    for (const Case& c : cases) {
        synthesize(1024, kSweepLinear);
        host.log.clear();
        synthesize(c.n, c.law, c.rate);
        EXPECT_FALSE(p.frequencySweep.buffer.present()) << c.what;
        EXPECT_FALSE(p.frequencySweep.spectrum.present()) << c.what;
        EXPECT_EQ(p.frequencySweep.transform.get(), nullptr) << c.what;
        EXPECT_EQ(p.sampleIndex, 0) << c.what;
        EXPECT_EQ(p.repetitionCount, 0) << c.what;
        EXPECT_EQ(host.codes(), (std::vector<int32_t>{131, 132})) << c.what;
    }
    // At 40 Hz the 20 Hz bin is the last one: a sweep is built.
    synthesize(4096, kSweepLogarithmic, 40);
    EXPECT_TRUE(p.frequencySweep.buffer.present());
}

TEST_F(FrequencySweep, LengthNotAPowerOfTwoUsesTheLargestPowerBelow)
{
    synthesize(1000, kSweepLinear);
    ASSERT_EQ(p.frequencySweep.buffer.size(), 512);
    EXPECT_EQ(p.frequencySweep.spectrum.size(), 512);
    EXPECT_EQ(p.frequencySweep.spectrum[0], level(512));
    synthesize(524287, kSweepLogarithmic);
    EXPECT_EQ(p.frequencySweep.buffer.size(), 262144);
}

TEST_F(FrequencySweep, ReleaseTwiceIsHarmless)
{
    synthesize(256, kSweepLogarithmic);
    EXPECT_NE(p.frequencySweep.transform.get(), nullptr);
    releaseSweepTransform(p);
    releaseSweepTransform(p);
    EXPECT_EQ(p.frequencySweep.transform.get(), nullptr);
    EXPECT_FALSE(p.frequencySweep.buffer.present());
    EXPECT_FALSE(p.frequencySweep.spectrum.present());
    EXPECT_FALSE(p.frequencySweep.scratch.present());
}

// The synthesis as its definition reads, one bin and one sample after the other with
// the scalar functions: the paired, interleaved production loops must give its bits.
struct PlainSweep {
    std::vector<double> magnitude, phase, spectrum, buffer;
};

PlainSweep plainSweep(int32_t n, int32_t rate, double amplitude, bool logarithmic)
{
    const int32_t h = n / 2;
    const double fs = rate, nd = n, deltaF = fs / nd, duration = nd / fs;
    PlainSweep w{std::vector<double>(h + 1), std::vector<double>(h + 1), std::vector<double>(n),
                 std::vector<double>(n)};
    double* m = w.magnitude.data();
    double* ph = w.phase.data();
    double* x = w.spectrum.data();
    if (!logarithmic) {
        for (int32_t k = 0; k <= h; ++k)
            m[k] = std::sqrt(nd * 0.5) * amplitude;
        double phase = 0.0;
        x[0] = m[0];
        for (int32_t k = 1; k <= h; ++k) {
            const double delay = 0.0 + (duration - 0.0) * (double(k) / (nd * 0.5));
            phase = phase - (deltaF * kTwoPi) * delay;
            x[2 * k - 1] = cosineOf(phase) * m[k];
            if (k != h)
                x[2 * k] = sineOf(phase) * m[k];
        }
    } else {
        const double c = (fs * 0.5) / (1.0 / nd);
        const int32_t i0 = int32_t(std::floor(exp10Of(0.85 * log10Of(c)) * (1.0 / nd) / fs * nd));
        const int32_t kmin = std::max(1, int32_t(std::floor(20.0 / fs * nd)));
        m[i0] = std::sqrt(nd * 0.5) * amplitude;
        for (int32_t k = i0 + 1; k <= h; ++k) {
            volatile double below = k - 1;  // 1/0 at k = 1 may raise its flag here: a reference
            m[k] = m[k - 1] / std::sqrt(double(k) / below);
        }
        for (int32_t k = i0 - 1; k >= kmin; --k)
            m[k] = std::sqrt(double(k + 1) / double(k)) * m[k + 1];
        for (int32_t k = 0; k < kmin; ++k)
            m[k] = m[kmin];
        const double ln2 = logOf(2.0);
        const double b = (duration - 0.0) / (logOf(c) / ln2);
        const double a = 0.0 - (logOf(1.0 / nd) / ln2) * b;
        for (int32_t k = 1; k <= h; ++k)
            ph[k] = ph[k - 1] - (deltaF * kTwoPi) * (logOf(double(k) / nd * fs) * b / ln2 + a);
        x[0] = m[0];
        for (int32_t k = 1; k < h; ++k) {
            const double theta = ph[k] - (double(k) / (nd * 0.5)) * ph[h];
            x[2 * k - 1] = cosineOf(theta) * m[k];
            x[2 * k] = sineOf(theta) * m[k];
        }
        x[n - 1] = cosineOf(ph[h] - (double(h) / nd * fs) * ph[h]) * m[h];
    }
    std::vector<double> y(n);
    FftSpec* spec = fftCreate(static_cast<int32_t>(std::log2(n)), kDivideInverseByN);
    fftInversePacked(x, y.data(), spec, nullptr);
    fftRelease(spec);
    const int32_t shift = logarithmic ? int32_t(std::floor(nd / 20.0)) : 0;
    const int32_t fadeIn = int32_t(std::floor(nd * (logarithmic ? 0.5 : 0.05)));
    const int32_t fadeOut = int32_t(std::floor(nd * 0.01));
    const std::vector<double> window = definedWindow(n, fadeIn, fadeOut);
    for (int32_t i = 0; i < n; ++i)
        w.buffer[i] = window[i] * y[(i + shift) % n];
    return w;
}

bool sameBits(const double* a, const double* b, size_t count) { return std::memcmp(a, b, count * sizeof(double)) == 0; }

TEST_F(FrequencySweep, EveryArrayHasThePlainDefinitionsBits)
{
    struct Case {
        int32_t n;
        int32_t rate;
    };
    // Tiny lengths (reference bin 0 at 48000 Hz for 2, 4, 8), odd and even numbers of
    // bins in the pairs, the flat part above the reference bin at 40 Hz, and lengths
    // whose phases run far beyond 2^24 radians.
    const Case cases[] = {{2, 48000},  {4, 48000},  {8, 48000},     {8, 1000},      {16, 48000},
                          {64, 40},    {4096, 40},  {4096, 44100},  {65536, 48000}, {65536, 192000},
                          {524288, 44100}};
    p.amplitudeLinear = 16384.0;
    for (const Case& c : cases) {
        for (int32_t law : {kSweepLinear, kSweepLogarithmic}) {
            // Twice: the second synthesis keeps the first one's arrays.
            for (int32_t pass = 0; pass < 2; ++pass) {
                synthesize(c.n, law, c.rate);
                const PlainSweep w = plainSweep(c.n, c.rate, p.amplitudeLinear, law != kSweepLinear);
                const FrequencySweepArrays& a = p.frequencySweep;
                ASSERT_EQ(a.buffer.size(), c.n);
                EXPECT_TRUE(sameBits(a.spectrum.data(), w.spectrum.data(), size_t(c.n))) << c.n << " " << c.rate << " " << law;
                EXPECT_TRUE(sameBits(a.buffer.data(), w.buffer.data(), size_t(c.n))) << c.n << " " << c.rate << " " << law;
                ASSERT_GE(a.scratch.size(), law == kSweepLinear ? 0 : c.n / 20) << "room for the shift";
                for (int32_t i = 0; i < a.scratch.size(); ++i)
                    ASSERT_EQ(a.scratch[i], 0.0) << "scratch left dirty at " << i;
            }
        }
    }
}

// FNV-1a over the bytes of a buffer.
uint64_t digestOf(const double* values, int32_t count)
{
    uint64_t hash = 14695981039346656037ull;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(values);
    for (size_t i = 0; i < size_t(count) * sizeof(double); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// The same bits on every build: the digests were recorded on the Linux library and
// hold for the DLL under Wine. (SONIVANE_PRINT_DIGESTS=1 prints them.)
TEST_F(FrequencySweep, DigestsAreTheSameOnEveryBuild)
{
    struct Case {
        int32_t n;
        int32_t rate;
        int32_t law;
        uint64_t digest;
    };
    const Case cases[] = {
        {4096, 44100, kSweepLinear, 0x44bc7c696e0442daull},
        {4096, 48000, kSweepLogarithmic, 0x35ffcb3a15e800e4ull},
        {65536, 48000, kSweepLinear, 0x1e40a32ef8d3a892ull},
        {65536, 44100, kSweepLogarithmic, 0x688feda5ec8364bfull},
        {524288, 48000, kSweepLinear, 0x4a8a21896a36490full},
        {524288, 48000, kSweepLogarithmic, 0x6a19bc1b1e5539adull},
    };
    const bool print = std::getenv("SONIVANE_PRINT_DIGESTS") != nullptr;
    p.amplitudeLinear = 16384.0;
    for (const Case& c : cases) {
        synthesize(c.n, c.law, c.rate);
        const uint64_t digest = digestOf(p.frequencySweep.buffer.data(), p.frequencySweep.buffer.size());
        if (print)
            std::printf("        {%d, %d, %s, 0x%016llxull},\n", c.n, c.rate,
                        c.law == kSweepLinear ? "kSweepLinear" : "kSweepLogarithmic", (unsigned long long)digest);
        EXPECT_EQ(digest, c.digest) << c.n << " samples at " << c.rate << " Hz, law " << c.law;
    }
}

#if SHORT_MEMORY_TEST
// With the address space capped, the largest sweep (180 MiB) runs out of memory at one
// array or another, or in the transform's set-up: whatever was had is released, the
// sweep is silent, the bracket and the restart stay. In a child process, whose cap
// goes with it.
TEST_F(FrequencySweep, ShortMemoryLeavesASilentSweep)
{
    auto child = [&] {
        long pages = 0;
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%ld", &pages) != 1)
            std::_Exit(2);
        std::fclose(statm);
        const rlim_t inUse = rlim_t(pages) * 4096;
        bool failedSomewhere = false;
        for (rlim_t room : {8, 40, 100, 135, 150, 165, 175, 185}) {
            synthesize(1024, kSweepLinear);  // a sweep to be replaced
            host.log.clear();
            const rlimit cap = {inUse + (room << 20), RLIM_INFINITY};
            setrlimit(RLIMIT_AS, &cap);
            synthesize(kMaxFrequencySweepLength, kSweepLogarithmic);
            const rlimit open = {RLIM_INFINITY, RLIM_INFINITY};
            setrlimit(RLIMIT_AS, &open);
            const FrequencySweepArrays& a = p.frequencySweep;
            if (a.buffer.present())
                continue;  // it fitted after all
            failedSomewhere = true;
            const bool clean = !a.spectrum.present() && !a.scratch.present() && !a.transform.present() &&
                               p.sampleIndex == 0 && p.repetitionCount == 0 &&
                               host.codes() == std::vector<int32_t>{131, 132};
            if (!clean)
                std::_Exit(3);
        }
        std::_Exit(failedSomewhere ? 0 : 4);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}
#endif

// A law switched at the same length keeps the arrays, and nothing of the other law's
// spectrum, built in the same places, is left in the new sweep.
TEST_F(FrequencySweep, KeptArraysCarryNothingOfTheOtherLaw)
{
    p.amplitudeLinear = 16384.0;
    for (int32_t law : {kSweepLogarithmic, kSweepLinear, kSweepLogarithmic}) {
        synthesize(4096, law == kSweepLinear ? kSweepLogarithmic : kSweepLinear);
        const double* before = p.frequencySweep.buffer.data();
        synthesize(4096, law);
        EXPECT_EQ(p.frequencySweep.buffer.data(), before);
        const PlainSweep w = plainSweep(4096, 48000, p.amplitudeLinear, law != kSweepLinear);
        EXPECT_TRUE(sameBits(p.frequencySweep.spectrum.data(), w.spectrum.data(), 4096)) << law;
        EXPECT_TRUE(sameBits(p.frequencySweep.buffer.data(), w.buffer.data(), 4096)) << law;
    }
}

// No edge of either law raises zero-divide, invalid or overflow: a host that unmasks
// them would otherwise take the trap. With the flags everywhere, and with the traps
// themselves where the C library can unmask them.
TEST_F(FrequencySweep, NoEdgeRaisesAFloatingPointException)
{
    struct Case {
        int32_t n;
        int32_t rate;
    };
    const Case cases[] = {{2, 48000},  {4, 48000},     {8, 48000},       {8, 192000}, {0, 48000},
                          {1, 48000},  {1000, 48000},  {4096, 39},       {4096, 1},   {4096, 40},
                          {65536, 44100}, {kMaxFrequencySweepLength * 2, 48000}};
    const int traps = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
    for (const Case& c : cases) {
        for (int32_t law : {kSweepLinear, kSweepLogarithmic}) {
            std::feclearexcept(FE_ALL_EXCEPT);
#if defined(__GLIBC__)
            feenableexcept(traps);
#endif
            synthesize(c.n, law, c.rate);
            const int raised = std::fetestexcept(traps);
#if defined(__GLIBC__)
            fedisableexcept(traps);
#endif
            EXPECT_EQ(raised, 0) << c.n << " samples at " << c.rate << " Hz, law " << law;
        }
    }
    // The tiny logarithmic sweeps stay all zeros.
    for (int32_t n : {2, 8}) {
        synthesize(n, kSweepLogarithmic);
        for (int32_t i = 0; i < n; ++i)
            EXPECT_EQ(p.frequencySweep.buffer[i], 0.0) << n << " " << i;
    }
}

}  // namespace
