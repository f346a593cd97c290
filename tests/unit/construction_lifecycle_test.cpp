// Construction defaults from the host's answers, and what start, stop and teardown
// build and release.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fake_host.h"
#include "host/construction.h"
#include "host/lifecycle.h"
#include "host/plugin.h"

namespace {

// The fixture owns one instance through p and frees it after each test, while the fake host whose
// callback it holds is still alive.
class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.representation = 2;
        host.pinType = PinBuffer{nullptr, kDoubleBlock, 1, 512, 512, {}};
    }
    void TearDown() override
    {
        // The pointer is null when a test has already freed its instance or never made one.
        if (p)
            tearDownAndFree();
    }
    PlugIn& make()
    {
        // This overwrites p, so an earlier instance must be freed or taken over before the next
        // call, or it leaks.
        p = createPlugIn(host.callback(), 7, 9);
        EXPECT_NE(p, nullptr);
        return *p;
    }
    void tearDownAndFree()
    {
        // The contents are released first, while the object still exists, and then the object
        // itself is freed.
        tearDownPlugIn(*p);
        destroyPlugIn(p);
        p = nullptr;
    }
    FakeHost host;
    PlugIn* p = nullptr;
};

TEST_F(Lifecycle, ConstructionTakesDefaultsFromTheHostsAnswers)
{
    PlugIn& q = make();
    // Both the number and the order of the host calls are fixed here.
    EXPECT_EQ(host.codes(), (std::vector<int32_t>{11, 11, 17}));
    EXPECT_EQ(q.effect.hostValue1, 7);
    EXPECT_EQ(q.effect.hostValue2, 9);
    EXPECT_EQ(q.effect.constant40, 2);
    EXPECT_EQ(q.fullScale, 2147483392.0);
    EXPECT_EQ(q.fullScaleDb, -186.63859627622955);
    // The amplitude starts at half of full scale: 2147483392 / 2 = 1073741696.
    EXPECT_EQ(q.amplitude, 1073741696.0);
    EXPECT_EQ(q.amplitudeLinear, 1073741696.0);
    EXPECT_EQ(q.maxFrequency, 24000.0);
    EXPECT_EQ(q.lengthSamples, 480000);
    EXPECT_EQ(q.lengthSeconds, 10.0);
    EXPECT_EQ(q.pulseDistance, 512);
    EXPECT_EQ(q.pulseLoop, 1);
    EXPECT_EQ(q.sweepLoop, 1);
    for (int32_t id : q.shownPropertyIds)
        EXPECT_EQ(id, -1);
    EXPECT_FALSE(q.mlsRegister.present());
    EXPECT_FALSE(q.noiseBufferFloat64.present());
    EXPECT_FALSE(q.pinkOctaveValues.present());
    EXPECT_FALSE(q.frequencySweep.buffer.present());
    EXPECT_EQ(q.frequencySweep.transform.get(), nullptr);
    EXPECT_EQ(q.sweepPropertyIds.size(), 8);
    EXPECT_FALSE(q.sweepDomainPropertyIds[kDomainFrequency].present());
}

TEST_F(Lifecycle, SixteenBitScaleAndLowSampleRates)
{
    // Representations other than 2 get the 16-bit scale, even the unknown 7. The highest frequency
    // is half the rate but at least 20, so a rate of 30 gives 20 and not 15. The length is ten
    // times the rate with no lower limit, so -5 gives -50.
    const struct {
        int32_t representation, sampleRate, blockLength;
        double fullScale, fullScaleDb, maxFrequency;
        int32_t lengthSamples, pulseDistance;
    } cases[] = {
        {1, 48000, 512, 32768.0, -90.30899869919436, 24000.0, 480000, 512},
        {0, 30, 64, 32768.0, -90.30899869919436, 20.0, 300, 64},
        {7, 0, 256, 32768.0, -90.30899869919436, 20.0, 0, 256},
        {1, -5, 0, 32768.0, -90.30899869919436, 20.0, -50, 1},  // distance kept at least 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sampleRate);
        // The host's answers must be in place before make(), because construction reads them.
        host.representation = c.representation;
        host.sampleRate = c.sampleRate;
        host.blockLength = c.blockLength;
        PlugIn& q = make();
        EXPECT_EQ(q.fullScale, c.fullScale);
        EXPECT_EQ(q.fullScaleDb, c.fullScaleDb);
        EXPECT_EQ(q.amplitude, c.fullScale * 0.5);
        EXPECT_EQ(q.maxFrequency, c.maxFrequency);
        EXPECT_EQ(q.lengthSamples, c.lengthSamples);
        EXPECT_EQ(q.pulseDistance, c.pulseDistance);
        tearDownAndFree();
    }
}

TEST_F(Lifecycle, StartSwitchesToItsOwnScaleButKeepsTheAmplitude)
{
    host.representation = 1;
    PlugIn& q = make();
    // The answer changes between construction and start, which shows that start asks the host
    // again. The scale follows the new answer, but the amplitude stays at 32768 / 2 = 16384.
    host.representation = 2;
    startPlugIn(q);
    EXPECT_EQ(q.fullScale, 2147483520.0);
    EXPECT_DOUBLE_EQ(q.fullScaleDb, 20.0 * std::log10(1.0 / 2147483520.0));
    EXPECT_EQ(q.amplitude, 16384.0);
    EXPECT_EQ(q.amplitudeLinear, 16384.0);

    PlugIn* second = p;
    // Clearing p hands the instance made first over to this test, so make() can fill p again. That
    // instance is torn down by hand below, and the new one is left to the fixture.
    p = nullptr;
    host.representation = 2;
    PlugIn& r = make();
    startPlugIn(r);
    EXPECT_EQ(r.fullScale, 2147483520.0);
    // This is half of the construction scale, 2147483392, and not half of the slightly larger
    // scale that start sets.
    EXPECT_EQ(r.amplitudeLinear, 1073741696.0);
    tearDownPlugIn(*second);
    destroyPlugIn(second);
}

TEST_F(Lifecycle, StartResetsCountersAndSetsThePulseDelayOnlyForPulses)
{
    PlugIn& q = make();
    q.initialDelay = 100;
    q.pulsePosition = 7;
    q.sampleIndex = q.repetitionCount = q.pulsePhase = 5;
    // A pure tone has no use for the pulse delay, so start must leave the position at 7 while it
    // still zeroes the other counters. The second start, for pulses, loads the delay of 100.
    q.signalOutput = kOutputPureTone;
    startPlugIn(q);
    EXPECT_EQ(q.pulsePosition, 7);
    EXPECT_EQ(q.sampleIndex, 0);
    EXPECT_EQ(q.repetitionCount, 0);
    EXPECT_EQ(q.pulsePhase, 0);
    q.signalOutput = kOutputPulse;
    startPlugIn(q);
    EXPECT_EQ(q.pulsePosition, 100);
}

TEST_F(Lifecycle, StartBuildsTheNoiseBufferOfThePinAndStopReleasesOnlyTheRegister)
{
    PlugIn& q = make();
    q.noiseType = kNoiseMls;
    q.mlsOrder = 5;
    startPlugIn(q);
    EXPECT_TRUE(q.mlsRegister.present());
    // The register has one cell per order, here 5.
    EXPECT_EQ(q.mlsRegister.size(), 5);
    EXPECT_TRUE(q.noiseBufferFloat64.present());
    stopPlugIn(q);
    stopPlugIn(q);  // a second stop, like a stop without start, is harmless
    EXPECT_FALSE(q.mlsRegister.present());
    EXPECT_FALSE(q.mlsTaps.present());
    // The noise buffer outlives a stop, and teardown is what releases it.
    EXPECT_TRUE(q.noiseBufferFloat64.present());
}

TEST_F(Lifecycle, TeardownReleasesEverythingAndMayRepeat)
{
    PlugIn& q = make();
    q.noiseType = kNoiseMls;
    startPlugIn(q);
    // There is no stop before this, so teardown must release what start built by itself.
    tearDownPlugIn(q);
    EXPECT_FALSE(q.commonPropertyIds.present());
    EXPECT_FALSE(q.noisePropertyIds[kNoiseInterp].present());
    EXPECT_FALSE(q.mlsRegister.present());
    EXPECT_FALSE(q.noiseBufferFloat64.present());
    // The fixture tears the instance down once more before freeing it, so teardown runs three
    // times in this test.
    tearDownPlugIn(q);
}

}  // namespace
