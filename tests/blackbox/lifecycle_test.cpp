// Start, stop and teardown seen from the host: what restarts, what continues, and
// that blocks outside start..stop never touch a released array.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "settings/property_ids.h"
#include "testhost.h"

namespace {

using testhost::Host;
using testhost::HostConfig;

HostConfig config(int32_t blockLength = 64)
{
    HostConfig c;
    c.blockLength = blockLength;
    c.pinCount = blockLength;
    return c;
}

std::vector<double> doubles(const std::vector<uint8_t>& bytes, int32_t count)
{
    std::vector<double> v(static_cast<size_t>(count));
    memcpy(v.data(), bytes.data(), v.size() * sizeof(double));
    return v;
}

void expectClean(const Host& host)
{
    for (const std::string& v : host.violations())
        ADD_FAILURE() << v;
}

TEST(Lifecycle, SecondStartRestartsToneAndPulseAndSweep)
{
    for (int32_t kind : {kOutputPureTone, kOutputPulse, kOutputSweep}) {
        SCOPED_TRACE(kind);
        Host host(config());
        ASSERT_TRUE(host.load());
        host.setInt(kPropSignalOutput, kind);
        host.setInt(kPropInitialDelay, 5);
        host.start();
        const auto first = host.renderBlock(kDoubleBlock, 64);
        host.renderBlock(kDoubleBlock, 64);
        host.start();
        EXPECT_EQ(host.renderBlock(kDoubleBlock, 64), first);
        expectClean(host);
    }
}

TEST(Lifecycle, MlsRestartsAfterStopAndStartAndIsSilentInBetween)
{
    Host host(config(7));
    ASSERT_TRUE(host.load());
    host.setInt(kPropNoiseType, kNoiseMls);
    host.setInt(kPropOrder, 3);
    host.setReal(kPropAmplitude, 1.0);
    host.start();
    const std::vector<double> period = {-1, -1, 1, -1, 1, 1, 1};
    EXPECT_EQ(doubles(host.renderBlock(kDoubleBlock, 7), 7), period);
    host.renderBlock(kDoubleBlock, 3);
    host.stop();
    // A host that breaks the order and runs a block after stop gets silence.
    EXPECT_EQ(doubles(host.renderBlock(kDoubleBlock, 7), 7), std::vector<double>(7, 0.0));
    host.start();
    EXPECT_EQ(doubles(host.renderBlock(kDoubleBlock, 7), 7), period);
    expectClean(host);
}

TEST(Lifecycle, BufferedNoiseWithoutItsBufferWritesSilence)
{
    // The pin type changes while a tone runs, so no noise buffer of the new type
    // exists when the output then switches to noise.
    Host host(config(32));
    ASSERT_TRUE(host.load());
    host.setInt(kPropSignalOutput, kOutputPureTone);
    host.start();
    host.setPinFlags(kSampleBlock | kInt32, 32);
    host.setInt(kPropSignalOutput, kOutputNoise);
    host.setInt(kPropNoiseType, kNoiseGaussian);
    const auto block = host.renderBlock(kSampleBlock | kInt32, 32);
    EXPECT_EQ(block, std::vector<uint8_t>(block.size(), 0));
    expectClean(host);
}

TEST(Lifecycle, TeardownFromEveryState)
{
    for (int state = 0; state < 4; ++state) {
        SCOPED_TRACE(state);
        Host host(config());
        ASSERT_TRUE(host.load());
        host.setInt(kPropNoiseType, kNoisePink);
        if (state >= 1)
            host.start();
        if (state >= 2)
            host.renderBlock(kDoubleBlock, 64);
        if (state >= 3)
            host.stop();
        EXPECT_EQ(host.unload(), 1);
        expectClean(host);
    }
}

}  // namespace
