// The frequency-domain sweep: its spectrum, shift and window at the lengths and rates
// that matter, the host bracket, and the lengths and rates no sweep can be built for.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "noise/fft_adapter.h"
#include "noise/frequency_sweep.h"

namespace {

std::vector<int32_t> hostCodes;

int32_t SV_STDCALL recordingHost(VoEffect*, int32_t code, int32_t, int32_t)
{
    hostCodes.push_back(code);
    return 0;
}

class FrequencySweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostCodes.clear();
        p.effect.hostCallback = recordingHost;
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
    PlugIn p;
};

// The window of a sweep: 0 first, rising by 1/fadeIn, flat, falling to 0 at the end.
void expectWindow(const PlugIn& p, int32_t n, int32_t fadeIn, int32_t fadeOut)
{
    ASSERT_EQ(p.frequencySweep.window.size(), n);
    EXPECT_EQ(p.frequencySweep.window[0], 0.0);
    if (fadeIn > 1) {
        EXPECT_NEAR(p.frequencySweep.window[fadeIn - 1], double(fadeIn - 1) / fadeIn, 1e-9);
        EXPECT_LT(p.frequencySweep.window[fadeIn - 1], 1.0);
    }
    if (fadeIn < n) {
        EXPECT_EQ(p.frequencySweep.window[fadeIn], 1.0);
    }
    if (fadeOut > 0) {
        EXPECT_EQ(p.frequencySweep.window[n - fadeOut - 1], 1.0);
        EXPECT_LT(p.frequencySweep.window[n - fadeOut], 1.0);
        EXPECT_NEAR(p.frequencySweep.window[n - 1], 0.0, 1e-9);
    }
}

// The buffer is the window times the inverse of the spectrum, moved shift samples earlier.
void expectShiftedAndWindowed(const PlugIn& p, int32_t n, int32_t shift)
{
    FftSpec* spec = fftCreate(static_cast<int32_t>(std::log2(n)), kDivideInverseByN);
    std::vector<double> x(n);
    std::vector<uint8_t> work(fftWorkSize(spec) + 1);
    fftInversePacked(p.frequencySweep.spectrum.data(), x.data(), spec, work.data());
    fftRelease(spec);
    for (int32_t i = 0; i < n; i += 97)
        ASSERT_EQ(p.frequencySweep.buffer[i], p.frequencySweep.window[i] * x[(i + shift) % n]) << i;
}

TEST_F(FrequencySweep, LinearAtTheDefaultLength)
{
    synthesize(524288, kSweepLinear);
    ASSERT_EQ(p.frequencySweep.buffer.size(), 524288);
    EXPECT_EQ(hostCodes, (std::vector<int32_t>{131, 132}));
    EXPECT_EQ(p.sampleIndex, 0);
    EXPECT_EQ(p.repetitionCount, 0);
    expectWindow(p, 524288, 26214, 5242);
    expectShiftedAndWindowed(p, 524288, 0);
    for (int32_t k = 0; k <= 262144; k += 4096)
        ASSERT_EQ(p.frequencySweep.magnitude[k], level(524288));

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
    expectWindow(p, 524288, 262144, 5242);
    expectShiftedAndWindowed(p, 524288, 26214);
    // Reference bin 8008 at the linear law's level; flat below bin 218 (20 Hz).
    EXPECT_EQ(p.frequencySweep.magnitude[8008], level(524288));
    EXPECT_NEAR(p.frequencySweep.magnitude[2002], level(524288) * 2.0, 1e-9);
    EXPECT_EQ(p.frequencySweep.magnitude[0], p.frequencySweep.magnitude[218]);
    EXPECT_EQ(p.frequencySweep.magnitude[217], p.frequencySweep.magnitude[218]);
    EXPECT_GT(p.frequencySweep.magnitude[218], p.frequencySweep.magnitude[219]);
    EXPECT_EQ(p.frequencySweep.buffer[0], 0.0);
    EXPECT_EQ(p.frequencySweep.phase[0], 0.0);
}

TEST_F(FrequencySweep, LogarithmicReferenceAndLowestBinsAt44100)
{
    synthesize(524288, kSweepLogarithmic, 44100);
    EXPECT_EQ(p.frequencySweep.magnitude[8111], level(524288));
    EXPECT_EQ(p.frequencySweep.magnitude[236], p.frequencySweep.magnitude[237]);
    EXPECT_GT(p.frequencySweep.magnitude[237], p.frequencySweep.magnitude[238]);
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
        ASSERT_EQ(p.frequencySweep.window.size(), 2);
        EXPECT_EQ(p.frequencySweep.window[0], 0.0);
        EXPECT_EQ(p.frequencySweep.window[1], 1.0);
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
    hostCodes.clear();
    for (int32_t rate : {0, -48000}) {
        synthesize(4096, kSweepLogarithmic, rate);
        EXPECT_EQ(p.frequencySweep.buffer.size(), 1024);
        EXPECT_EQ(p.frequencySweep.buffer[500], sample);
        EXPECT_EQ(p.sampleIndex, 77);
        EXPECT_EQ(p.repetitionCount, 3);
    }
    EXPECT_EQ(hostCodes, (std::vector<int32_t>{131, 132, 131, 132}));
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
        hostCodes.clear();
        synthesize(c.n, c.law, c.rate);
        EXPECT_FALSE(p.frequencySweep.buffer.present()) << c.what;
        EXPECT_FALSE(p.frequencySweep.spectrum.present()) << c.what;
        EXPECT_EQ(p.frequencySweep.transform.get(), nullptr) << c.what;
        EXPECT_EQ(p.sampleIndex, 0) << c.what;
        EXPECT_EQ(p.repetitionCount, 0) << c.what;
        EXPECT_EQ(hostCodes, (std::vector<int32_t>{131, 132})) << c.what;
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
    EXPECT_EQ(p.frequencySweep.magnitude.size(), 257);
    EXPECT_EQ(p.frequencySweep.magnitude[0], level(512));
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
    EXPECT_FALSE(p.frequencySweep.magnitude.present());
    EXPECT_FALSE(p.frequencySweep.phase.present());
    EXPECT_FALSE(p.frequencySweep.window.present());
    EXPECT_FALSE(p.frequencySweep.scratch.present());
}

}  // namespace
