// The real plug-in under every check of the validator: guard pages, sentinels, the
// calling convention of every slot and export, the floating-point state and the
// announced records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/property_ids.h"
#include "testhost.h"

namespace {

using testhost::Host;
using testhost::HostConfig;

// Adds one non-fatal failure per recorded violation, so a single run lists them together and the
// caller carries on.
void expectClean(const Host& host)
{
    for (const std::string& v : host.violations())
        ADD_FAILURE() << v;
}

TEST(ValidatorRealPlugIn, EveryOutputKindWritesEveryElementAndBreaksNoCheck)
{
    struct Kind {
        int32_t output;
        int32_t noise;
    };
    const Kind kinds[] = {
        {kOutputNoise, kNoiseWhite},  {kOutputNoise, kNoisePink},  {kOutputNoise, kNoiseGaussian},
        {kOutputNoise, kNoiseMls},    {kOutputNoise, kNoiseHold},  {kOutputNoise, kNoiseInterp},
        {kOutputSilence, 0},          {kOutputPulse, 0},           {kOutputConstant, 0},
        {kOutputPureTone, 0},         {kOutputSweep, 0},
    };
    // The double block needs no type bit, while a sample block takes its element type from the bit
    // beside it. The 11 kinds and 5 layouts make 55 combinations.
    const uint32_t blocks[] = {kDoubleBlock, kSampleBlock | kFloat64, kSampleBlock | kFloat32, kSampleBlock | kInt32,
                               kSampleBlock | kInt16};
    constexpr int32_t kCount = 64;
    for (const Kind& k : kinds) {
        for (uint32_t flags : blocks) {
            SCOPED_TRACE(testing::Message() << "output " << k.output << ", noise " << k.noise << ", flags " << flags);
            // A fresh host for each combination keeps violations and plug-in state from carrying
            // over, so a failure belongs to the combination named in the trace.
            HostConfig config;
            config.blockLength = kCount;
            config.pinFlags = flags;
            config.pinCount = kCount;
            Host host(config);
            ASSERT_TRUE(host.load());
            // With a check switched off, an empty violation list would prove less than the test
            // claims.
            EXPECT_EQ(testhost::kCheckAll, host.checks());
            host.announceProperties();
            host.setInt(kPropSignalOutput, k.output);
            // The 0 in the rows of the other kinds is a filler and is not sent to the plug-in.
            if (k.output == kOutputNoise)
                host.setInt(kPropNoiseType, k.noise);
            host.setPinFlags(flags, kCount);
            host.start();
            // Three blocks follow one start, so 192 samples are rendered in a row and a kind that
            // fills only its first block is caught.
            for (int block = 0; block < 3; ++block) {
                host.renderBlock(flags, kCount);
                EXPECT_EQ(0, host.unwrittenSamples(flags, kCount)) << "block " << block + 1;
            }
            // By kind, a SingleValue buffer gets its one value at element 0.
            host.renderBlock(kSingleValue | kFloat32, kCount);
            // The render call still passes a count of 64, but only one element is checked, because
            // the other 63 are rightly left unwritten.
            EXPECT_EQ(0, host.unwrittenSamples(kSingleValue | kFloat32, 1));
            host.stop();
            expectClean(host);
        }
    }
}

TEST(ValidatorRealPlugIn, EverySlotAndExportKeepsTheCallingConvention)
{
    Host host;
    char name[kPluginNameSize + 4] = {};
    int32_t number = 0;
    DefaultProperties defaults{};
    // This runs before load(), so the export has to work without an instance from that call.
    host.defaultProperties(name, &number, &defaults);
    ASSERT_TRUE(host.load(3, 4));
    host.announceProperties();
    host.getName(name);
    char text[kLabelSize] = {};
    EXPECT_TRUE(host.getPinName(0, 1, text));
    PinBuffer record{};
    host.describePin(0, 1, &record);
    host.sendCommand2(1, 2);
    host.sendCommand3(1, 2);
    host.sendCommand129();
    host.sendCommand130();
    for (int slot : {13, 14, 15, 16, 21, 23, 24})
        host.callUnnamedSlot(slot);
    host.passHiddenSettings13();
    host.passHiddenSettings14();
    host.setSampleRate(44100);
    host.setBlockLength(256);
    PinBuffer type{};
    type.flags = kSampleBlock | kInt16;
    type.word2 = 1;
    type.count = 256;
    host.setPinType(1, &type);
    // The returned values are dropped on purpose, since only the calls themselves are under test
    // here.
    host.getInt(kPropSignalOutput);
    host.getReal(kPropAmplitude);
    // Each output kind announces its own set; every record stays as first announced.
    for (int32_t output = kOutputNoise; output <= kOutputSweep; ++output)
        host.setInt(kPropSignalOutput, output);
    // The loop above ends on the sweep, so the domain change and the start below act on a sweep.
    host.setInt(kPropDomain, kDomainFrequency);
    host.start();
    // The flags and count repeat the pin type set above.
    host.renderBlock(kSampleBlock | kInt16, 256);
    host.stop();
    // The destructor as a member call without freeing; UnLoadEffect then does it again.
    host.destroy(0);
    // Clean results mean little if few calls went through the checker, so a minimum number is
    // required.
    EXPECT_GT(host.checkedCalls(), 30);
    expectClean(host);
    EXPECT_EQ(1, host.unload());
    expectClean(host);
}

}  // namespace
