// Pure tone with harmonics: the phase formulas, each representation's sum, the
// harmonics that take part, and the sample index.
#include <gtest/gtest.h>

#include <math.h>

#include "generator_block.h"
#include "host/plugin.h"
#include "synth/sample_math.h"
#include "synth/tone.h"

namespace {

const double kTwoPi = 6.283185307179586;
const double kPi = 3.141592653589793;

struct ToneFixture : ::testing::Test {
    PlugIn p;
    ToneFixture()
    {
        p.sampleRate = 48000;
        p.frequency = 1000.0;
        p.initialPhase = 0.0;
        p.amplitudeLinear = 1000.0;
    }
    void harmonic(int k, double ratio, double amplitude)
    {
        p.harmonicIndex[k] = ratio;
        p.harmonicAmplitude[k] = amplitude;
    }
    // The block's first count samples, read as T.
    template <typename T>
    std::vector<T> render(uint32_t flags, int32_t count)
    {
        GeneratorBlock b(flags, count);
        writeTone(p, b.pin());
        EXPECT_TRUE(b.guardsIntact());
        std::vector<T> out;
        for (int32_t i = 0; i < count; ++i)
            out.push_back(b.at<T>(i));
        return out;
    }
    // Written out from the formulas, term by term, with the generators' own sine.
    double fundamentalAt(int32_t n) const
    {
        const double theta = ((p.frequency * kTwoPi) * n) / p.sampleRate + (p.initialPhase / 180.0) * kPi;
        return sineOf(theta) * p.amplitudeLinear;
    }
    double harmonicAt(int k, int32_t n) const
    {
        const double theta =
            (((p.frequency * kTwoPi) * p.harmonicIndex[k]) * n) / p.sampleRate + (p.initialPhase / 180.0) * kPi;
        return sineOf(theta) * ((p.harmonicAmplitude[k] * p.amplitudeLinear) / 100.0);
    }
};

TEST_F(ToneFixture, FirstSamplesTruncateTowardZero)
{
    p.muteAllHarmonics = 1;
    harmonic(0, 2.0, 50.0);
    EXPECT_EQ(render<int32_t>(kSampleBlock | kInt32, 5), (std::vector<int32_t>{0, 130, 258, 382, 499}));
    EXPECT_EQ(p.sampleIndex, 5);
}

TEST_F(ToneFixture, InitialPhaseAndTheExactSineOfPi)
{
    p.initialPhase = 90.0;
    p.amplitudeLinear = 1.0;
    const std::vector<double> v = render<double>(kDoubleBlock, 13);
    EXPECT_EQ(v[0], 1.0);
    // sin of the double nearest pi: the correctly rounded 1.2246467991473532e-16, not 0,
    // on both builds alike.
    EXPECT_EQ(v[12], 1.2246467991473532e-16);
    p.sampleIndex = 0;
    p.frequency = 0.0;  // f0 0: the constant sin(phi) * A
    p.initialPhase = -30.0;
    for (double x : render<double>(kDoubleBlock, 4))
        EXPECT_EQ(x, fundamentalAt(0));
    EXPECT_NEAR(fundamentalAt(0), -0.5, 1e-15);
}

// One harmonic of ratio 2 at 50 %: the same sum in every representation, each in its
// own arithmetic.
TEST_F(ToneFixture, HarmonicInEveryRepresentation)
{
    harmonic(0, 2.0, 50.0);
    const std::vector<double> doubles = render<double>(kDoubleBlock, 64);
    EXPECT_NEAR(doubles[1], 259.94, 0.005);
    for (int32_t n = 0; n < 64; ++n)
        EXPECT_EQ(doubles[n], fundamentalAt(n) + harmonicAt(0, n)) << n;

    p.sampleIndex = 0;
    EXPECT_EQ(render<double>(kSampleBlock | kFloat64, 64), doubles);
    p.sampleIndex = 0;
    const std::vector<float> floats = render<float>(kSampleBlock | kFloat32, 64);
    p.sampleIndex = 0;
    const std::vector<int32_t> ints = render<int32_t>(kSampleBlock | kInt32, 64);
    p.sampleIndex = 0;
    const std::vector<int16_t> shorts = render<int16_t>(kSampleBlock | kInt16, 64);
    for (int32_t n = 0; n < 64; ++n) {
        const float f = static_cast<float>(fundamentalAt(n));
        EXPECT_EQ(floats[n], static_cast<float>(static_cast<float>(harmonicAt(0, n)) + f)) << n;
        EXPECT_EQ(ints[n], static_cast<int32_t>(fundamentalAt(n)) + static_cast<int32_t>(harmonicAt(0, n))) << n;
        EXPECT_EQ(shorts[n], static_cast<int16_t>(static_cast<int32_t>(fundamentalAt(n)) +
                                                   static_cast<int32_t>(harmonicAt(0, n))))
            << n;
    }
    EXPECT_EQ(ints[1], 130 + 129);  // each term truncated on its own: 130.52 + 129.41
}

// Integer sums wrap: Int16 terms add in 16 bits, Int32 terms in 32 bits.
TEST_F(ToneFixture, IntegerSumsWrapWithoutClipping)
{
    p.amplitudeLinear = 30000.0;
    harmonic(0, 1.5, 60.0);
    const std::vector<int16_t> shorts = render<int16_t>(kSampleBlock | kInt16, 48);
    bool wrapped = false;
    for (int32_t n = 0; n < 48; ++n) {
        const int32_t sum = static_cast<int32_t>(fundamentalAt(n)) + static_cast<int32_t>(harmonicAt(0, n));
        EXPECT_EQ(shorts[n], static_cast<int16_t>(static_cast<uint16_t>(sum & 0xFFFF))) << n;
        wrapped = wrapped || sum > 32767;
    }
    EXPECT_TRUE(wrapped);

    p.sampleIndex = 0;
    p.amplitudeLinear = 2.0e9;
    harmonic(0, 1.5, 100.0);
    const std::vector<int32_t> ints = render<int32_t>(kSampleBlock | kInt32, 48);
    for (int32_t n = 0; n < 48; ++n) {
        const int64_t sum = static_cast<int64_t>(fundamentalAt(n)) + static_cast<int64_t>(harmonicAt(0, n));
        EXPECT_EQ(ints[n], static_cast<int32_t>(static_cast<uint32_t>(sum))) << n;
    }
}

// Which harmonics take part: strictly below half the sample rate, both settings above
// zero, and the mute switch off.
TEST_F(ToneFixture, HarmonicsThatTakePart)
{
    struct Case {
        double f0;
        double ratio;
        double amplitude;
        int32_t muteAll;
        bool takesPart;
    };
    const Case cases[] = {
        {12000.0, 2.0, 10.0, 0, false},  // exactly fs / 2
        {12000.0, 1.5, 10.0, 0, true},   // 18000 Hz
        {12000.0, 2.5, 10.0, 0, false},
        {1000.0, 0.0, 10.0, 0, false},
        {1000.0, 3.0, 0.0, 0, false},
        {1000.0, -2.0, 10.0, 0, false},
        {1000.0, 3.0, -10.0, 0, false},
        {1000.0, 3.0, 10.0, 7, false},  // any value other than 0 mutes
        {1000.0, 0.25, 10.0, 0, true},
    };
    for (const Case& c : cases) {
        p.frequency = c.f0;
        p.muteAllHarmonics = c.muteAll;
        harmonic(2, c.ratio, c.amplitude);  // the others stay at amplitude 0
        p.sampleIndex = 0;
        const std::vector<double> got = render<double>(kDoubleBlock, 32);
        for (int32_t n = 0; n < 32; ++n) {
            const double expected = c.takesPart ? fundamentalAt(n) + harmonicAt(2, n) : fundamentalAt(n);
            ASSERT_EQ(got[n], expected) << c.f0 << " " << c.ratio << " " << c.amplitude << " " << n;
        }
    }
}

TEST_F(ToneFixture, AllFiveHarmonicsAddInOrder)
{
    const double ratios[] = {2.0, 3.0, 4.5, 5.0, 7.25};
    for (int k = 0; k < 5; ++k)
        harmonic(k, ratios[k], 10.0 * (k + 1));
    const std::vector<double> got = render<double>(kDoubleBlock, 32);
    for (int32_t n = 0; n < 32; ++n) {
        double x = fundamentalAt(n);
        for (int k = 0; k < 5; ++k)
            x = x + harmonicAt(k, n);
        EXPECT_EQ(got[n], x) << n;
    }
}

// Passes by kind: every SampleBlock type bit is a full pass; a SingleValue call takes
// one index for all its type bits.
TEST_F(ToneFixture, SampleIndexByKind)
{
    struct Case {
        uint32_t flags;
        int32_t advance;
    };
    const Case cases[] = {{kDoubleBlock, 16},
                          {kSampleBlock | kInt32, 16},
                          {kSampleBlock | kInt16 | kFloat64, 32},
                          {kSampleBlock | kInt32 | kInt16 | kFloat32 | kFloat64, 64},
                          {kSingleValue | kFloat32, 1},
                          {kSingleValue | kInt32 | kFloat64, 1},
                          {kDoubleBlock | kSampleBlock | kInt16, 32},
                          {kHostKind2000 | kInt32, 0}};
    for (const Case& c : cases) {
        p.sampleIndex = 100;
        render<double>(c.flags, 16);
        EXPECT_EQ(p.sampleIndex, 100 + c.advance) << std::hex << c.flags;
    }

    p.sampleIndex = 0;
    for (int32_t n = 0; n < 5; ++n) {
        GeneratorBlock b(kSingleValue | kFloat64, 8);
        writeTone(p, b.pin());
        EXPECT_EQ(b.at<double>(0), fundamentalAt(n));
        EXPECT_TRUE(b.untouched(8));
    }
}

// After INT32_MAX the index starts again at 0.
TEST_F(ToneFixture, SampleIndexWrapsToZero)
{
    p.sampleIndex = INT32_MAX;
    const std::vector<double> got = render<double>(kDoubleBlock, 3);
    EXPECT_EQ(got[0], fundamentalAt(INT32_MAX));
    EXPECT_EQ(got[1], 0.0);
    EXPECT_EQ(got[2], fundamentalAt(1));
    EXPECT_EQ(p.sampleIndex, 2);
}

// A frequency change takes effect at the current index, without a phase reset.
TEST_F(ToneFixture, FrequencyChangeKeepsTheIndex)
{
    render<double>(kDoubleBlock, 10);
    p.frequency = 3000.0;
    const std::vector<double> got = render<double>(kDoubleBlock, 4);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(got[i], fundamentalAt(10 + i));
}

}  // namespace
