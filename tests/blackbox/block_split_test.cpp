// Every generator carries its state from block to block: the output rendered in blocks
// of any size equals the same stretch rendered as one long block, in every pin
// representation.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "settings/property_ids.h"
#include "testhost.h"

namespace {

using testhost::Host;
using testhost::HostConfig;

const int32_t kTotal = 9000;  // samples compared; longer than the largest split block
const int32_t kBlockSizes[] = {1, 7, 64, 512, 4096};

struct Signal {
    const char* name;
    std::function<void(Host&)> configure;  // the settings after load, before start
    bool typeBitsKind;                     // writes by type bits: SingleValue blocks hold count samples
    bool varies;                           // the long block holds more than one value
};

void linearAmplitude(Host& h, double amplitude)
{
    h.setInt(kPropAmplitudeUnit, kUnitLinear);
    h.setReal(kPropAmplitude, amplitude);
}

void noise(Host& h, int32_t type)
{
    h.setInt(kPropSignalOutput, kOutputNoise);
    h.setInt(kPropNoiseType, type);
    linearAmplitude(h, 1000.0);
}

void sweep(Host& h, int32_t law, int32_t domain, int32_t length)
{
    h.setInt(kPropSignalOutput, kOutputSweep);
    linearAmplitude(h, 1000.0);
    h.setInt(kPropSweepLaw, law);
    h.setReal(kPropMinFrequency, 50.0);
    h.setReal(kPropMaxFrequency, 5000.0);
    h.setInt(kPropDomain, domain);
    h.setInt(kPropLengthSamples, length);
    h.setByte(kPropLoop, 0);
    h.setInt(kPropRepetitions, 2);  // two passes, then zeros, inside kTotal
}

const Signal kSignals[] = {
    {"white", [](Host& h) { noise(h, kNoiseWhite); }, false, true},
    {"pink", [](Host& h) { noise(h, kNoisePink); h.setReal(kPropMinFrequency, 30.0); }, false, true},
    {"gaussian", [](Host& h) { noise(h, kNoiseGaussian); }, false, true},
    {"mls", [](Host& h) { noise(h, kNoiseMls); h.setInt(kPropOrder, 10); }, false, true},
    {"hold", [](Host& h) { noise(h, kNoiseHold); h.setInt(kPropPeriod, 5); }, false, true},
    {"interp", [](Host& h) { noise(h, kNoiseInterp); h.setInt(kPropPeriod, 6); }, false, true},
    {"silence", [](Host& h) { h.setInt(kPropSignalOutput, kOutputSilence); }, false, false},
    {"constant", [](Host& h) { h.setInt(kPropSignalOutput, kOutputConstant); linearAmplitude(h, 123.4); }, true, false},
    {"pulse",
     [](Host& h) {
         h.setInt(kPropSignalOutput, kOutputPulse);
         linearAmplitude(h, 1000.0);
         h.setInt(kPropDistance, 100);
         h.setByte(kPropLoop, 0);
         h.setInt(kPropRepetitions, 50);  // ends at sample 5000
     },
     true, true},
    {"tone",
     [](Host& h) {
         h.setInt(kPropSignalOutput, kOutputPureTone);
         linearAmplitude(h, 1000.0);
         h.setReal(kPropFrequency, 997.3);
         h.setReal(kPropInitialPhase, 30.0);
         const double amplitudes[5] = {10.0, 20.0, 0.0, 5.0, 1.0};
         h.setArray(kPropHarmonicsAmplitude, amplitudes);
     },
     false, true},
    {"sweep linear", [](Host& h) { sweep(h, kSweepLinear, kDomainTime, 3000); }, true, true},
    {"sweep logarithmic", [](Host& h) { sweep(h, kSweepLogarithmic, kDomainTime, 3000); }, true, true},
    {"sweep frequency domain", [](Host& h) { sweep(h, kSweepLogarithmic, kDomainFrequency, 2048); }, true, true},
};

struct Representation {
    const char* name;
    uint32_t flags;
    size_t width;
};

const Representation kRepresentations[] = {
    {"DoubleBlock", kDoubleBlock, 8},
    {"Int16", kSampleBlock | kInt16, 2},
    {"Int32", kSampleBlock | kInt32, 4},
    {"Float32", kSampleBlock | kFloat32, 4},
    {"Float64", kSampleBlock | kFloat64, 8},
    {"SingleValue Float64", kSingleValue | kFloat64, 8},
};

struct Rendered {
    std::vector<uint8_t> bytes;
    std::vector<std::string> violations;
};

// A fresh instance on a fresh thread (the white-noise sequence belongs to the thread),
// with the host's block length equal to the block size, as a host sets it.
Rendered render(const Signal& signal, const Representation& rep, int32_t blockSize)
{
    Rendered r;
    std::thread worker([&] {
        HostConfig config;
        config.blockLength = blockSize;
        config.pinFlags = rep.flags;
        config.pinCount = kTotal;  // the noise buffers hold the largest block
        Host host(config);
        if (!host.load()) {
            r.violations.push_back("LoadEffect returned null");
            return;
        }
        host.announceProperties();
        signal.configure(host);
        host.start();
        for (int32_t done = 0; done < kTotal;) {
            const int32_t n = std::min(blockSize, kTotal - done);
            const std::vector<uint8_t> block = host.renderBlock(rep.flags, n);
            r.bytes.insert(r.bytes.end(), block.begin(), block.begin() + static_cast<size_t>(n) * rep.width);
            done += n;
        }
        host.stop();
        r.violations = host.violations();
    });
    worker.join();
    return r;
}

TEST(BlockSplit, AnySplitEqualsOneLongBlock)
{
    for (const Signal& signal : kSignals) {
        for (const Representation& rep : kRepresentations) {
            // By kind, a SingleValue block holds one value whatever its count: no split.
            if ((rep.flags & kSingleValue) && !signal.typeBitsKind)
                continue;
            const Rendered whole = render(signal, rep, kTotal);
            for (const std::string& v : whole.violations)
                ADD_FAILURE() << signal.name << " " << rep.name << ": " << v;
            ASSERT_EQ(whole.bytes.size(), static_cast<size_t>(kTotal) * rep.width);
            // A comparison of constant blocks would show nothing.
            bool varies = false;
            for (size_t i = rep.width; i < whole.bytes.size() && !varies; i += rep.width)
                varies = memcmp(whole.bytes.data(), whole.bytes.data() + i, rep.width) != 0;
            EXPECT_EQ(varies, signal.varies) << signal.name << " " << rep.name;
            for (int32_t blockSize : kBlockSizes) {
                const Rendered split = render(signal, rep, blockSize);
                for (const std::string& v : split.violations)
                    ADD_FAILURE() << signal.name << " " << rep.name << " blocks of " << blockSize << ": " << v;
                const auto mismatch = std::mismatch(whole.bytes.begin(), whole.bytes.end(), split.bytes.begin());
                EXPECT_TRUE(split.bytes.size() == whole.bytes.size() && mismatch.first == whole.bytes.end())
                    << signal.name << " " << rep.name << " in blocks of " << blockSize << " differs from sample "
                    << (mismatch.first - whole.bytes.begin()) / static_cast<ptrdiff_t>(rep.width);
            }
        }
    }
}

}  // namespace
