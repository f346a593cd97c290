// Sweep: the two time-domain laws, passes and repetitions, frequency-domain playback,
// and the cases without a defined formula.
#include <gtest/gtest.h>

#include <math.h>

#include <limits>
#include <vector>

#include "generator_block.h"
#include "host/plugin.h"
#include "synth/sweep.h"

namespace {

struct SweepFixture : ::testing::Test {
    PlugIn p;
    SweepFixture()
    {
        p.sampleRate = 8000;
        p.sweepMinFrequency = 100.0;
        p.maxFrequency = 1100.0;
        p.lengthSamples = 8000;
        p.lengthSeconds = 1.0;
        p.amplitudeLinear = 1000.0;
        p.domain = kDomainTime;
        p.sweepLoop = 0;
        p.sweepRepetitions = 1;
    }
    std::vector<double> render(int32_t total, int32_t blockSize, uint32_t flags = kDoubleBlock)
    {
        std::vector<double> out;
        while (static_cast<int32_t>(out.size()) < total) {
            GeneratorBlock b(flags, blockSize);
            writeSweep(p, b.pin());
            EXPECT_TRUE(b.guardsIntact());
            for (int32_t i = 0; i < blockSize; ++i)
                out.push_back(b.at<double>(i));
        }
        out.resize(total);
        return out;
    }
    void frequencyDomain(int32_t bufferLength)
    {
        p.domain = kDomainFrequency;
        if (bufferLength > 0) {
            ASSERT_TRUE(p.sweepBuffer.allocate(bufferLength));
            for (int32_t i = 0; i < bufferLength; ++i)
                p.sweepBuffer[i] = 1.0 + i;
        } else {
            p.sweepBuffer.release();
        }
    }
};

TEST_F(SweepFixture, LinearAndLogarithmicLaws)
{
    struct Case {
        int32_t law;
        double values[3];
    };
    const Case cases[] = {{kSweepLinear, {0.0, 78.5080316984847, 156.62839417564277}},
                          {kSweepLogarithmic, {0.0, 78.47083125085582, 156.48097705967882}}};
    for (const Case& c : cases) {
        p.sweepLaw = c.law;
        p.sampleIndex = 0;
        const std::vector<double> v = render(3, 3, kSampleBlock | kFloat64);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(v[i], c.values[i], 1e-9) << c.law << " " << i;
        EXPECT_EQ(v[0], 0.0);
    }
}

// A logarithmic sweep between equal limits is the tone at f1, exactly the linear law's
// value; a pass of length 0 is silence.
TEST_F(SweepFixture, CasesWithoutADefinedFormula)
{
    p.maxFrequency = p.sweepMinFrequency;
    p.sweepLaw = kSweepLinear;
    const std::vector<double> linear = render(500, 64);
    p.sampleIndex = 0;
    p.sweepLaw = kSweepLogarithmic;
    const std::vector<double> logarithmic = render(500, 64);
    EXPECT_EQ(logarithmic, linear);
    for (int32_t n = 0; n < 500; ++n)
        EXPECT_NEAR(logarithmic[n], sin(6.283185307179586 * 100.0 * n / 8000.0) * 1000.0, 1e-9) << n;

    // A law written around the setter counts as logarithmic, as in the synthesis.
    p.maxFrequency = 1100.0;
    p.sampleIndex = 0;
    const std::vector<double> expected = render(300, 64);
    for (int32_t law : {2, -1, INT32_MAX}) {
        p.sweepLaw = law;
        p.sampleIndex = 0;
        EXPECT_EQ(render(300, 64), expected) << law;
    }
    p.sweepLaw = kSweepLogarithmic;
    p.maxFrequency = p.sweepMinFrequency;

    for (int32_t domain : {kDomainTime, kDomainFrequency}) {
        for (uint8_t loop : {uint8_t(0), uint8_t(1)}) {
            p.domain = domain;
            p.sweepLoop = loop;
            p.lengthSamples = 0;
            p.lengthSeconds = 0.0;
            p.sampleIndex = 0;
            p.repetitionCount = 0;
            for (double v : render(100, 10))
                EXPECT_EQ(v, 0.0) << domain << " " << int(loop);
            EXPECT_EQ(p.sampleIndex, 0);
        }
    }
}

// Odd settings give odd samples, never a crash.
TEST_F(SweepFixture, NonFiniteSettingsDoNotCrash)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double f1, f2, seconds, amplitude;
    };
    const Case cases[] = {{0.0, 1000.0, 1.0, 1.0}, {-5.0, 1000.0, 1.0, 1.0}, {100.0, 1000.0, 0.0, 1.0},
                          {100.0, inf, 1.0, 1.0},  {nan, 1000.0, 1.0, 1.0},  {100.0, 1000.0, 1.0, inf}};
    for (const Case& c : cases) {
        for (int32_t law : {kSweepLinear, kSweepLogarithmic}) {
            p.sweepLaw = law;
            p.sweepMinFrequency = c.f1;
            p.maxFrequency = c.f2;
            p.lengthSeconds = c.seconds;
            p.amplitudeLinear = c.amplitude;
            p.sampleIndex = 0;
            for (uint32_t flags : {uint32_t(kDoubleBlock), uint32_t(kSampleBlock | kInt32), uint32_t(kSampleBlock | kInt16)})
                render(64, 64, flags);
        }
    }
}

// The count kept from 48000 Hz played at 40 Hz: the exponential overflows long before
// the pass ends, and those samples are 0, never NaN.
TEST_F(SweepFixture, OverflowingPhaseIsSilentNotNaN)
{
    p.sweepLaw = kSweepLogarithmic;
    p.sampleRate = 40;
    p.sweepMinFrequency = 0.1;
    p.maxFrequency = 20.0;
    p.lengthSamples = 480000;
    p.lengthSeconds = 10.0;
    p.sampleIndex = 479000;
    for (double v : render(1000, 100)) {
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_EQ(v, 0.0);
    }
}

// Passes back to back, "Repetitions" times, then zeros; with "Loop" on, endlessly.
TEST_F(SweepFixture, RepetitionsAndLoop)
{
    p.sweepLaw = kSweepLinear;
    p.lengthSamples = 100;
    p.lengthSeconds = 100.0 / 8000.0;
    p.sweepRepetitions = 2;
    const std::vector<double> twice = render(300, 64);
    for (int32_t n = 0; n < 100; ++n)
        EXPECT_EQ(twice[100 + n], twice[n]) << n;
    EXPECT_NE(twice[99], 0.0);
    for (int32_t n = 200; n < 300; ++n)
        EXPECT_EQ(twice[n], 0.0) << n;
    EXPECT_EQ(p.repetitionCount, 2);
    EXPECT_EQ(p.sampleIndex, 100);

    // "Repetitions" 3 on the finished sweep: the index still stands at the end, so the
    // count starts afresh with one pass completed and two more follow.
    p.sweepRepetitions = 3;
    p.repetitionCount = 0;
    const std::vector<double> more = render(300, 7);
    for (int32_t n = 0; n < 200; ++n)
        EXPECT_EQ(more[n], twice[n % 100]) << n;
    for (int32_t n = 200; n < 300; ++n)
        EXPECT_EQ(more[n], 0.0) << n;

    p.sampleIndex = 0;
    p.repetitionCount = 0;
    p.sweepLoop = 1;
    const std::vector<double> looped = render(1000, 512);
    for (int32_t n = 0; n < 1000; ++n)
        ASSERT_EQ(looped[n], twice[n % 100]) << n;
    EXPECT_EQ(p.repetitionCount, 10);  // two blocks of 512: the eleventh pass has begun
}

TEST_F(SweepFixture, FrequencyDomainPlaysTheBuffer)
{
    p.lengthSamples = 16;
    frequencyDomain(16);
    const std::vector<double> once = render(40, 12);
    for (int32_t n = 0; n < 16; ++n)
        EXPECT_EQ(once[n], 1.0 + n);
    for (int32_t n = 16; n < 40; ++n)
        EXPECT_EQ(once[n], 0.0);

    p.sampleIndex = 0;
    p.repetitionCount = 0;
    p.sweepLoop = 1;
    const std::vector<double> looped = render(40, 5, kSampleBlock | kFloat64);
    for (int32_t n = 0; n < 40; ++n)
        EXPECT_EQ(looped[n], 1.0 + n % 16);
}

// A buffer absent or shorter than the pass: what the buffer holds, then zeros; nothing
// outside it is read.
TEST_F(SweepFixture, FrequencyDomainNeverReadsPastTheBuffer)
{
    struct Case {
        int32_t bufferLength;
        int32_t lengthSamples;
    };
    const Case cases[] = {{0, 16}, {8, 16}, {16, 16}, {32, 16}};
    for (const Case& c : cases) {
        p.lengthSamples = c.lengthSamples;
        p.sampleIndex = 0;
        p.repetitionCount = 0;
        p.sweepLoop = 1;
        frequencyDomain(c.bufferLength);
        const std::vector<double> got = render(48, 16);
        for (int32_t n = 0; n < 48; ++n) {
            const int32_t k = n % c.lengthSamples;
            EXPECT_EQ(got[n], k < c.bufferLength ? 1.0 + k : 0.0) << c.bufferLength << " " << n;
        }
    }
    // A negative index (only through the hidden settings) reads nothing either.
    p.sampleIndex = -5;
    const std::vector<double> got = render(6, 6);
    for (int32_t n = 0; n < 5; ++n)
        EXPECT_EQ(got[n], 0.0);
    EXPECT_EQ(got[5], 1.0);
}

// Writing by type bits: an integer block takes the truncated values.
TEST_F(SweepFixture, StoresByTypeBits)
{
    p.sweepLaw = kSweepLinear;
    const std::vector<double> doubles = render(64, 64);
    p.sampleIndex = 0;
    GeneratorBlock b(kSampleBlock | kInt32, 64);
    writeSweep(p, b.pin());
    for (int32_t n = 0; n < 64; ++n)
        EXPECT_EQ(b.at<int32_t>(n), static_cast<int32_t>(doubles[n])) << n;
}

}  // namespace
