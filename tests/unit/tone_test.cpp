// Pure tone with harmonics: the phase formulas, each representation's sum, the
// harmonics that take part, and the sample index.
#include <gtest/gtest.h>

#include <float.h>
#include <math.h>

#include <limits>
#include <random>
#include <vector>

#include "generator_block.h"
#include "host/plugin.h"
#include "synth/pi.h"
#include "synth/sample_kinds.h"
#include "synth/sample_math.h"
#include "synth/tone.h"

namespace {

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
    double fundamentalAt(int64_t n) const
    {
        const double theta = ((p.frequency * kTwoPi) * n) / p.sampleRate + (p.initialPhase / 180.0) * kPi;
        return sineOf(theta) * p.amplitudeLinear;
    }
    double harmonicAt(int k, int64_t n) const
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

// Past 2^31 - 1 the index goes back by whole periods when the tone has one: every
// sample up to the limit is the formula's at the true count, and the next ones are the
// formula's at an index of the same phase. 1000 Hz at 48000 Hz with its 2nd and 3rd
// harmonic repeats every 48 samples, and 2^31 = 32 (mod 48).
TEST_F(ToneFixture, PastTheLimitAPeriodicToneGoesBackByWholePeriods)
{
    harmonic(0, 2.0, 30.0);
    harmonic(1, 3.0, 10.0);
    const auto sampleAt = [&](int64_t n) { return (fundamentalAt(n) + harmonicAt(0, n)) + harmonicAt(1, n); };
    p.sampleIndex = INT32_MAX - 2;
    const std::vector<double> got = render<double>(kDoubleBlock, 6);
    const int64_t want[] = {INT32_MAX - 2, INT32_MAX - 1, INT32_MAX, 32, 33, 34};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(got[i], sampleAt(want[i])) << i;
        // No phase jump: the sample the unbounded count would give, to the rounding of
        // a phase near 2^31 samples.
        EXPECT_NEAR(got[i], sampleAt(int64_t(INT32_MAX) - 2 + i), 1e-3) << i;
    }
    EXPECT_EQ(p.sampleIndex, 35);
}

// A tone without a common period in range counts on past 2^31, up to 2^53 where its
// index would stop being exact as a double; only there does it start again at 0.
TEST_F(ToneFixture, PastTheLimitAToneWithoutAPeriodCountsOn)
{
    p.frequency = 997.3;
    harmonic(0, 2.5, 30.0);
    for (const int64_t start : {int64_t(INT32_MAX) - 1, (int64_t(1) << 32) - 1}) {
        p.sampleIndex = start;
        const std::vector<double> got = render<double>(kDoubleBlock, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(got[i], fundamentalAt(start + i) + harmonicAt(0, start + i)) << start << " " << i;
        EXPECT_EQ(p.sampleIndex, start + 3);
    }
    p.sampleIndex = (int64_t(1) << 53) - 1;
    const std::vector<double> got = render<double>(kSampleBlock | kFloat64, 2);
    EXPECT_EQ(got[0], fundamentalAt((int64_t(1) << 53) - 1) + harmonicAt(0, (int64_t(1) << 53) - 1));
    EXPECT_EQ(got[1], fundamentalAt(0) + harmonicAt(0, 0));
    EXPECT_EQ(p.sampleIndex, 1);
}

// The one-value-per-call path takes the same next index.
TEST_F(ToneFixture, SingleValueAtTheLimit)
{
    p.sampleIndex = INT32_MAX;
    GeneratorBlock b(kSingleValue | kFloat64, 1);
    writeTone(p, b.pin());
    EXPECT_EQ(b.at<double>(0), fundamentalAt(INT32_MAX));
    EXPECT_EQ(p.sampleIndex, 32);
}

// The common period of the frequencies that take part, in samples.
TEST(TonePeriod, OfTheFundamentalAndTheHarmonicsTakingPart)
{
    struct Case {
        double f0;
        int32_t rate;
        double ratio;  // one harmonic at 10 %, 0 for none
        int64_t period;
    };
    const Case cases[] = {
        {1000.0, 48000, 0.0, 48},
        {-1000.0, 48000, 0.0, 48},
        {440.0, 44100, 0.0, 2205},
        {997.25, 48000, 0.0, 192000},  // 3989/4 Hz
        {0.0, 48000, 0.0, 1},          // a constant
        {24000.0, 48000, 0.0, 2},
        {997.3, 48000, 0.0, 0},  // no dyadic fraction: no period in range
        {1e-300, 48000, 0.0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 48000, 0.0, 0},
        {std::numeric_limits<double>::infinity(), 48000, 0.0, 0},
        {1000.0, 48000, 2.5, 96},      // 2500 Hz repeats every 96 samples
        {1000.0, 48000, 3.0, 48},
        {1000.0, 48000, 30.0, 48},     // at or above half the rate: left out
        {1000.0, 48000, 1.0 / 3.0, 0}, // 333.33... Hz has no period in range
    };
    for (const Case& c : cases) {
        PlugIn p;
        p.frequency = c.f0;
        p.sampleRate = c.rate;
        if (c.ratio > 0.0) {
            p.harmonicIndex[0] = c.ratio;
            p.harmonicAmplitude[0] = 10.0;
        }
        EXPECT_EQ(tonePeriod(p), c.period) << c.f0 << " Hz at " << c.rate << ", harmonic " << c.ratio;
    }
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

// Tones with harmonics over ten seconds against the formula in extended precision:
// A sin(2pi f0 n/fs + phi) + sum of (ak A/100) sin(2pi rk f0 n/fs + phi). The bound is the
// rounding of double phases of that size, not a copy of the code.
TEST_F(ToneFixture, MatchesTheFormulaInExtendedPrecision)
{
    struct Case {
        double f0, phase;
        int32_t rate;
        double ratios[2], levels[2];
    };
    const Case cases[] = {{1000.0, 0.0, 48000, {2.0, 3.0}, {50.0, 10.0}},
                          {997.0, 45.0, 44100, {1.5, 7.0}, {100.0, 1.0}},
                          {19999.0, -90.0, 48000, {2.0, 3.0}, {0.0, 0.0}},
                          {0.5, 180.0, 8000, {4.0, 1000.0}, {20.0, 30.0}}};
    const long double pi = 3.14159265358979323846264338327950288L;
    for (const Case& c : cases) {
        p.frequency = c.f0;
        p.initialPhase = c.phase;
        p.sampleRate = c.rate;
        p.amplitudeLinear = 1.0;
        p.sampleIndex = 0;
        for (int k = 0; k < 2; ++k)
            harmonic(k, c.ratios[k], c.levels[k]);
        const int32_t total = 10 * c.rate;
        const std::vector<double> v = render<double>(kDoubleBlock, total);
        const long double phi = c.phase / 180.0L * pi;
        for (int32_t n = 0; n < total; n += 7) {
            const long double base = 2 * pi * c.f0 * n / c.rate;
            long double want = sinl(base + phi);
            double bound = 4 * DBL_EPSILON * (1.0 + static_cast<double>(fabsl(base + phi)));
            for (int k = 0; k < 2; ++k) {
                if (c.levels[k] > 0.0 && c.ratios[k] * c.f0 < c.rate * 0.5) {
                    const long double theta = base * c.ratios[k] + phi;
                    want += c.levels[k] / 100.0L * sinl(theta);
                    bound += c.levels[k] / 100.0 * 4 * DBL_EPSILON * (1.0 + static_cast<double>(fabsl(theta)));
                }
            }
            ASSERT_LE(fabs(v[n] - static_cast<double>(want)), bound) << c.f0 << " Hz, n " << n;
        }
    }
}

// ---- The block writer against a model written sample by sample ----

// The writer as first written: one sample after the other, each stored by the
// production scalar storeToneSample. The block writer must leave its bytes and index.
// The formulas themselves are checked with literal values and the extended-precision
// oracle above.
namespace model {

void pass(uint32_t type, PlugIn& p, void* data, int32_t count)
{
    int64_t index = p.sampleIndex;
    for (int32_t i = 0; i < count; ++i) {
        storeToneSample(p, type, index, data, i);
        index = nextToneIndex(p, index);
    }
    p.sampleIndex = index;
}

void writeTone(PlugIn& p, PinBuffer& pin)
{
    const uint32_t flags = pin.flags;
    if (flags & kDoubleBlock)
        pass(kFloat64, p, pin.data, pin.count);
    if (flags & kSampleBlock) {
        for (uint32_t type : {uint32_t(kInt32), uint32_t(kInt16), uint32_t(kFloat32), uint32_t(kFloat64)})
            if (flags & type)
                pass(type, p, pin.data, pin.count);
    }
    if (flags & kSingleValue) {
        for (uint32_t type : {uint32_t(kInt32), uint32_t(kInt16), uint32_t(kFloat32), uint32_t(kFloat64)})
            if (flags & type)
                storeToneSample(p, type, p.sampleIndex, pin.data, 0);
        p.sampleIndex = nextToneIndex(p, p.sampleIndex);
    }
}

}  // namespace model

// Random settings from tables, the odd ones included: every byte of the host block (the
// guard bytes behind it too) and the index after each block must agree. Indices near
// INT32_MAX give phases up to 1e11 and the wrap to 0 inside a block.
TEST(ToneBlockWriter, MatchesTheSampleBySampleModel)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double frequencies[] = {1000.0, 997.0, 0.0, 23999.0, 24000.0, 1e6, -440.0, nan, inf, 20000.0, 0.001, 440.0};
    const double phases[] = {0.0, 90.0, -30.0, 1e9, nan, 180.0};
    const int32_t rates[] = {48000, 44100, 8000, 40, 192000};
    const double amplitudes[] = {1000.0, 1.0, 32767.0, inf, 0.0, 2.0e9};
    const double ratios[] = {0.0, 2.0, 3.0, 0.5, -1.0, 1e6, nan, 1.5};
    const double levels[] = {0.0, 50.0, 100.0, -1.0, 10.0};
    const int64_t starts[] = {0,         INT32_MAX - 3,           INT32_MAX,           1 << 30,
                              -7,        123456789,               INT32_MAX - 300,     (int64_t(1) << 32) - 5,
                              (int64_t(1) << 53) - 3};
    const int32_t blockSizes[] = {1, 2, 3, 5, 7, 63, 64, 127, 128, 129, 255, 256, 257, 512, 1000, 4096};
    const uint32_t flagSets[] = {kDoubleBlock,
                                 kSampleBlock | kInt32,
                                 kSampleBlock | kInt16,
                                 kSampleBlock | kFloat32,
                                 kSampleBlock | kFloat64,
                                 kSampleBlock | kInt32 | kFloat64,
                                 kSampleBlock | kInt32 | kInt16 | kFloat32 | kFloat64,
                                 kSingleValue | kInt16 | kFloat32,
                                 kSingleValue | kSampleBlock | kDoubleBlock | kFloat32,
                                 kHostKind2000 | kInt32,
                                 0};
    std::mt19937 rng(4242);
    auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
    for (int round = 0; round < 800; ++round) {
        PlugIn ours;
        ours.frequency = frequencies[pick(12)];
        ours.initialPhase = phases[pick(6)];
        // Infinite f0 gives the default NaN at index 0, and adding a NaN phase to it
        // yields whichever NaN the compiler put first: no writer fixes those bits.
        if (isinf(ours.frequency) && isnan(ours.initialPhase))
            ours.initialPhase = 0.0;
        ours.sampleRate = rates[pick(5)];
        ours.amplitudeLinear = amplitudes[pick(6)];
        ours.muteAllHarmonics = pick(4) == 0 ? 1 : 0;
        const int harmonics = static_cast<int>(pick(6));
        for (int k = 0; k < kHarmonicCount; ++k) {
            ours.harmonicIndex[k] = k < harmonics ? ratios[pick(8)] : 2.0 + k;
            ours.harmonicAmplitude[k] = k < harmonics ? levels[pick(5)] : 0.0;
        }
        ours.sampleIndex = starts[pick(9)];
        PlugIn theirs;
        theirs.frequency = ours.frequency;
        theirs.initialPhase = ours.initialPhase;
        theirs.sampleRate = ours.sampleRate;
        theirs.amplitudeLinear = ours.amplitudeLinear;
        theirs.muteAllHarmonics = ours.muteAllHarmonics;
        for (int k = 0; k < kHarmonicCount; ++k) {
            theirs.harmonicIndex[k] = ours.harmonicIndex[k];
            theirs.harmonicAmplitude[k] = ours.harmonicAmplitude[k];
        }
        theirs.sampleIndex = ours.sampleIndex;
        const uint32_t flags = flagSets[pick(11)];
        for (int b = 0; b < 3; ++b) {
            const int32_t count = blockSizes[pick(16)];
            std::vector<uint8_t> got(static_cast<size_t>(count) * 8 + 64, 0xA5);
            std::vector<uint8_t> want(got);
            PinBuffer pin{};
            pin.flags = flags;
            pin.count = count;
            pin.data = got.data();
            writeTone(ours, pin);
            pin.data = want.data();
            model::writeTone(theirs, pin);
            size_t first = 0;
            while (first < got.size() && got[first] == want[first])
                ++first;
            ASSERT_EQ(first, got.size()) << "round " << round << " block " << b << " of " << count << ", flags 0x"
                                         << std::hex << flags << std::dec << ", f0 " << ours.frequency << ", phase " << ours.initialPhase
                                         << ", rate " << ours.sampleRate
                                         << ", A " << ours.amplitudeLinear << ", start " << theirs.sampleIndex
                                         << ", first differing byte " << first << ": " << std::hex
                                         << int(got[first < got.size() ? first : 0]) << " for "
                                         << int(want[first < got.size() ? first : 0]) << std::dec;
            ASSERT_EQ(ours.sampleIndex, theirs.sampleIndex) << "round " << round << " block " << b;
        }
    }
}

}  // namespace
