// Buffered noise: what fillNoiseBuffer stores in each representation, that it never
// writes past its buffer, and which buffer allocateNoiseBuffers leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "noise/noise_buffers.h"
#include "noise/pink_noise.h"
#include "noise/random_generators.h"
#include "synth/sample_store.h"

namespace {

// The host's answers to codes 11 and 9.
struct HostAnswers {
    int32_t sampleRate = 48000;
    uint32_t flags = kDoubleBlock;
    int32_t count = 512;
};
HostAnswers answers;

int32_t SV_STDCALL fakeHost(VoEffect*, int32_t code, int32_t a, int32_t b)
{
    if (code == kHostQueryTiming && a == 1)
        return answers.sampleRate;
    if (code == kHostGetPinType) {
        PinBuffer* record = reinterpret_cast<PinBuffer*>(static_cast<uintptr_t>(b));
        record->flags = answers.flags;
        record->count = answers.count;
    }
    return 0;
}

class NoiseBuffers : public ::testing::Test {
protected:
    void SetUp() override
    {
        answers = HostAnswers();
        p.effect.hostCallback = fakeHost;
        p.sampleRate = 48000;
        p.blockLength = 512;
        p.amplitudeLinear = 1000.0;
        initNumberGenerators(p);
    }
    void TearDown() override
    {
        releaseNoiseBuffers(p);
        releasePinkNoise(p);
    }
    PlugIn p;
};

TEST_F(NoiseBuffers, HoldNoiseInThirtyTwoBitIntegers)
{
    p.noiseBufferInt32.allocate(8);
    fillNoiseBuffer(p, kNoiseCodeInt32, kNoiseHold, 8);
    const int32_t expected[] = {-758, -758, -758, -758, 874, 874, 874, 874};
    for (int32_t i = 0; i < 8; ++i)
        EXPECT_EQ(p.noiseBufferInt32[i], expected[i]) << i;
}

// Every representation stores the same double by its rule.
TEST_F(NoiseBuffers, EachCodeStoresByItsRule)
{
    const int32_t types[] = {kNoisePink, kNoiseGaussian, kNoiseHold, kNoiseInterp};
    p.amplitudeLinear = 30000.0;  // int16 wraps for some values: no clipping
    for (int32_t type : types) {
        PlugIn reference;
        initNumberGenerators(reference);
        reference.sampleRate = 48000;
        reference.amplitudeLinear = p.amplitudeLinear;
        reference.noiseBufferFloat64.allocate(64);
        setUpPinkNoise(reference);
        fillNoiseBuffer(reference, kNoiseCodeFloat64, type, 64);

        PlugIn q[3];
        for (PlugIn& x : q) {
            initNumberGenerators(x);
            x.sampleRate = 48000;
            x.amplitudeLinear = p.amplitudeLinear;
            setUpPinkNoise(x);
        }
        q[0].noiseBufferFloat32.allocate(64);
        q[1].noiseBufferInt32.allocate(64);
        q[2].noiseBufferInt16.allocate(64);
        fillNoiseBuffer(q[0], kNoiseCodeFloat32, type, 64);
        fillNoiseBuffer(q[1], kNoiseCodeInt32, type, 64);
        fillNoiseBuffer(q[2], kNoiseCodeInt16, type, 64);
        for (int32_t i = 0; i < 64; ++i) {
            const double v = reference.noiseBufferFloat64[i];
            EXPECT_EQ(q[0].noiseBufferFloat32[i], storeFloat32(v)) << type << " " << i;
            EXPECT_EQ(q[1].noiseBufferInt32[i], storeInt32(v)) << type << " " << i;
            EXPECT_EQ(q[2].noiseBufferInt16[i], storeInt16(v)) << type << " " << i;
        }
    }
}

TEST_F(NoiseBuffers, BlocksOfAnyLengthContinueWithoutSeam)
{
    const int32_t types[] = {kNoisePink, kNoiseGaussian, kNoiseHold, kNoiseInterp};
    for (int32_t type : types) {
        PlugIn whole;
        initNumberGenerators(whole);
        whole.sampleRate = 48000;
        whole.amplitudeLinear = 1000.0;
        whole.holdPeriod = 3;
        whole.interpPeriod = 5;
        setUpPinkNoise(whole);
        whole.noiseBufferFloat64.allocate(300);
        fillNoiseBuffer(whole, kNoiseCodeFloat64, type, 300);

        PlugIn parts;
        initNumberGenerators(parts);
        parts.sampleRate = 48000;
        parts.amplitudeLinear = 1000.0;
        parts.holdPeriod = 3;
        parts.interpPeriod = 5;
        setUpPinkNoise(parts);
        parts.noiseBufferFloat64.allocate(300);
        std::vector<double> joined;
        for (int32_t length : {1, 99, 7, 193}) {
            fillNoiseBuffer(parts, kNoiseCodeFloat64, type, length);
            joined.insert(joined.end(), parts.noiseBufferFloat64.data(), parts.noiseBufferFloat64.data() + length);
        }
        EXPECT_EQ(joined, std::vector<double>(whole.noiseBufferFloat64.data(), whole.noiseBufferFloat64.data() + 300))
            << "type " << type;
    }
}

TEST_F(NoiseBuffers, GaussianIgnoresTheAmplitude)
{
    PlugIn q;
    initNumberGenerators(q);
    q.amplitudeLinear = 5.0;
    q.noiseBufferFloat64.allocate(16);
    p.noiseBufferFloat64.allocate(16);
    fillNoiseBuffer(p, kNoiseCodeFloat64, kNoiseGaussian, 16);
    fillNoiseBuffer(q, kNoiseCodeFloat64, kNoiseGaussian, 16);
    EXPECT_EQ(0, memcmp(p.noiseBufferFloat64.data(), q.noiseBufferFloat64.data(), 16 * sizeof(double)));
    EXPECT_NEAR(p.noiseBufferFloat64[0], -2519.567, 0.001);
}

// Nothing is written and no source moves, unless there is room and a buffered type.
TEST_F(NoiseBuffers, WritesOnlyWithinThePresentBuffer)
{
    struct Case {
        int32_t code;
        int32_t type;
        int32_t count;
        const char* what;
    };
    const Case cases[] = {
        {kNoiseCodeInt32, kNoiseGaussian, 0, "count 0"},
        {kNoiseCodeInt32, kNoiseGaussian, -5, "negative count"},
        {kNoiseCodeInt16, kNoiseGaussian, 4, "absent buffer"},
        {kNoiseCodeFloat64, kNoiseGaussian, 4, "absent buffer"},
        {kNoiseCodeFloat32, kNoiseGaussian, 4, "absent buffer"},
        {7, kNoiseGaussian, 4, "unknown code"},
        {kNoiseCodeInt32, kNoiseWhite, 4, "white"},
        {kNoiseCodeInt32, kNoiseMls, 4, "mls"},
        {kNoiseCodeInt32, 9, 4, "unknown type"},
    };
    for (const Case& c : cases) {
        p.noiseBufferInt32.allocate(8);
        const int32_t gaussian = p.gaussianRngState;
        fillNoiseBuffer(p, c.code, c.type, c.count);
        EXPECT_EQ(p.gaussianRngState, gaussian) << c.what;
        for (int32_t i = 0; i < 8; ++i)
            EXPECT_EQ(p.noiseBufferInt32[i], 0) << c.what;
    }

    // A count beyond the buffer fills the buffer and advances the source that far only.
    p.noiseBufferInt32.allocate(4);
    int32_t shadow = p.gaussianRngState;
    for (int i = 0; i < 4 * 12; ++i)
        minStdStep(shadow);
    fillNoiseBuffer(p, kNoiseCodeInt32, kNoiseGaussian, 1000000);
    EXPECT_EQ(p.gaussianRngState, shadow);
}

TEST_F(NoiseBuffers, AllocationLeavesTheLastTestsBufferZeroFilled)
{
    struct Case {
        uint32_t flags;
        int32_t count;
        int32_t rate;
        int32_t blockLength;
        int32_t which;  // 64, 1, 2, 16 or 0 for none
        int32_t size;
    };
    const Case cases[] = {
        {kDoubleBlock, 512, 44100, 512, 64, 44100},      // the sample rate, whatever the block
        {kDoubleBlock, 512, 256, 512, 64, 512},          // blockLength above the rate
        {kDoubleBlock, 8192, 4000, 512, 64, 8192},       // the pin's count above both
        {kDoubleBlock | kFloat32, 16, 100, 10, 64, 100}, // type bits not consulted
        {kDoubleBlock, 0, 0, 0, 0, 0},                   // nothing to size it by: absent
        {kDoubleBlock, -4, -48000, -1, 0, 0},
        {0x21, 512, 48000, 512, 1, 512},
        {0x41, 300, 48000, 512, 64, 300},
        {0x09, 128, 48000, 512, 16, 128},
        {0x05, 64, 48000, 512, 2, 64},
        {0x2D, 77, 48000, 512, 2, 77},  // three type bits: the 32-bit integer test is last
        {0x121, 512, 48000, 512, 1, 1}, // sample block and single value: one value
        {0x108, 512, 48000, 512, 16, 1},
        {0x05, 0, 48000, 512, 0, 0},    // no count: absent
        {0x05, -3, 48000, 512, 0, 0},
        {0x01, 512, 48000, 512, 0, 0},  // no type bit
        {0x2000, 512, 48000, 512, 0, 0},
    };
    for (const Case& c : cases) {
        answers.flags = c.flags;
        answers.count = c.count;
        answers.sampleRate = c.rate;
        p.blockLength = c.blockLength;
        // Callers release first; any buffer a test allocates replaces what was there.
        releaseNoiseBuffers(p);
        if (c.which != 0)
            p.noiseBufferInt16.allocate(3);
        allocateNoiseBuffers(p);
        const int32_t sizes[] = {p.noiseBufferFloat64.size(), p.noiseBufferFloat32.size(), p.noiseBufferInt32.size(),
                                 p.noiseBufferInt16.size()};
        const int32_t codes[] = {64, 1, 2, 16};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(sizes[i], codes[i] == c.which ? c.size : 0) << "flags " << std::hex << c.flags << " code "
                                                                  << std::dec << codes[i];
        for (int32_t i = 0; i < p.noiseBufferFloat64.size(); ++i)
            ASSERT_EQ(p.noiseBufferFloat64[i], 0.0);
        for (int32_t i = 0; i < p.noiseBufferFloat32.size(); ++i)
            ASSERT_EQ(p.noiseBufferFloat32[i], 0.0f);
    }
    releaseNoiseBuffers(p);
    releaseNoiseBuffers(p);
    EXPECT_FALSE(p.noiseBufferFloat64.present());
}

TEST_F(NoiseBuffers, PinkIntegersAfterConstruction)
{
    setUpPinkNoise(p);
    p.amplitudeLinear = 10000.0;
    p.noiseBufferInt32.allocate(5);
    fillNoiseBuffer(p, kNoiseCodeInt32, kNoisePink, 5);
    const int32_t expected[] = {-135, -618, 332, -473, -826};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(p.noiseBufferInt32[i], expected[i]);
}

}  // namespace
