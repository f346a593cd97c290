// Parameter sweeps through the real plug-in: sample rates, block lengths, pin
// representations, every output kind and noise type, both sweep domains and laws.
//
// The CI subset visits every value of every dimension and every pair of sample rate and
// output kind, the rest of the product sampled; SONIVANE_SWEEPS_FULL=1 runs the whole
// cross product (hours).
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "call_sequence.h"
#include "sequence_runner.h"
#include "settings/property_ids.h"
#include "testhost.h"

namespace {

std::vector<int32_t> sampleRates()
{
    return {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000, 352800, 384000, 705600,
            768000, 1, 30, 39, 40, 1234, 0, -1, -48000};
}

std::vector<int32_t> blockLengths()
{
    std::vector<int32_t> out = {0, 1, 2, 3, 10, 17, 64, 256, 512, 1024, 1536, 2027, 4096, 8192, 16384};
    fuzz::SeedEntropy e(0x5EEDB10C);
    for (int i = 0; i < 1000; ++i)
        out.push_back(1 + static_cast<int32_t>(e.below(8192)));
    return out;
}

std::vector<uint32_t> representations()
{
    // The clean ones, and pin types outside the width rule, which must still be safe.
    return {0x0002, 0x0041, 0x0021, 0x0005, 0x0009, 0x0140, 0x0120, 0x0104, 0x0108,
            0x0001, 0x2040, 0x0043, 0x0000, 0x010D};
}

struct Output {
    const char* name;
    int32_t kind;
    int32_t noiseType;
    int32_t domain;
    int32_t law;
};

std::vector<Output> outputs()
{
    return {{"white", 0, 0, -1, -1},
            {"pink", 0, 1, -1, -1},
            {"gaussian", 0, 2, -1, -1},
            {"mls", 0, 3, -1, -1},
            {"hold", 0, 4, -1, -1},
            {"interp", 0, 5, -1, -1},
            {"silence", 1, -1, -1, -1},
            {"pulse", 2, -1, -1, -1},
            {"constant", 3, -1, -1, -1},
            {"tone", 4, -1, -1, -1},
            {"sweep time linear", 5, -1, 0, 0},
            {"sweep time log", 5, -1, 0, 1},
            {"sweep frequency linear", 5, -1, 1, 0},
            {"sweep frequency log", 5, -1, 1, 1}};
}

struct Config {
    int32_t rate;
    int32_t block;
    uint32_t flags;
    Output out;
    int32_t representation;
};

std::string describe(const Config& c)
{
    char text[256];
    snprintf(text, sizeof text, "rate %d, block %d, pin 0x%04X, %s, representation %d", c.rate, c.block, c.flags,
             c.out.name, c.representation);
    return text;
}

// Runs one configuration and returns what went wrong, empty when nothing did.
std::vector<std::string> runConfig(const Config& c, bool full, uint64_t* subnormals)
{
    std::vector<std::string> problems;
    testhost::HostConfig hc;
    hc.blockLength = c.block;
    hc.sampleRate = c.rate;
    hc.representation = c.representation;
    hc.pinFlags = c.flags;
    hc.pinCount = c.block;
    testhost::Host h(hc);
    if (!h.load()) {
        problems.push_back("LoadEffect returned null");
        return problems;
    }
    h.announceProperties();
    h.setInt(kPropSignalOutput, c.out.kind);
    if (c.out.noiseType >= 0)
        h.setInt(kPropNoiseType, c.out.noiseType);
    if (c.out.domain >= 0) {
        // A short sweep keeps the frequency-domain synthesis small; the full run keeps
        // the default ten seconds.
        if (!full)
            h.setReal(kPropLengthSeconds, 0.05);
        h.setInt(kPropSweepLaw, c.out.law);
        h.setInt(kPropDomain, c.out.domain);
    }
    h.start();
    const int blocks = c.block >= 8192 ? 2 : 4;
    for (int i = 0; i < blocks; ++i) {
        const std::vector<uint8_t> bytes = h.renderBlock(c.flags, c.block, 0xA5);
        const fuzz::BlockVerdict v = fuzz::judgeSamples(bytes.data(), c.flags, c.block, 0xA5, c.rate > 0);
        *subnormals += v.subnormal;
        if (v.unwritten)
            problems.push_back("block " + std::to_string(i) + ": " + std::to_string(v.unwritten) +
                               " samples unwritten, first at " + std::to_string(v.firstUnwritten));
        if (v.nonFinite)
            problems.push_back("block " + std::to_string(i) + ": " + std::to_string(v.nonFinite) +
                               " NaN/infinite samples, first at " + std::to_string(v.firstNonFinite));
    }
    h.stop();
    h.unload();
    for (const std::string& v : h.violations())
        problems.push_back(v);
    return problems;
}

TEST(Sweep, RatesBlocksRepresentationsAndOutputs)
{
    const char* fullEnv = getenv("SONIVANE_SWEEPS_FULL");
    const bool full = fullEnv && *fullEnv && *fullEnv != '0';
    const std::vector<int32_t> rates = sampleRates();
    const std::vector<int32_t> blocks = blockLengths();
    const std::vector<uint32_t> reps = representations();
    const std::vector<Output> outs = outputs();

    std::vector<Config> configs;
    if (full) {
        for (int32_t r : rates)
            for (int32_t b : blocks)
                for (uint32_t f : reps)
                    for (const Output& o : outs)
                        configs.push_back({r, b, f, o, 1});
    } else {
        // Every block length once, every rate with every output, every representation
        // with every output; the other dimensions rotate through their values.
        const size_t n = std::max(4 * blocks.size(), rates.size() * outs.size());
        for (size_t i = 0; i < n; ++i) {
            Config c;
            c.block = blocks[i % blocks.size()];
            c.rate = rates[i % rates.size()];
            c.out = outs[(i / rates.size()) % outs.size()];
            c.flags = reps[(i / 3) % reps.size()];
            c.representation = (i / 7) % 3 == 2 ? 2 : 1;
            configs.push_back(c);
        }
        for (size_t i = 0; i < reps.size() * outs.size(); ++i)
            configs.push_back({48000, 256 + static_cast<int32_t>(i % 5), reps[i % reps.size()], outs[i / reps.size()], 1});
    }

    uint64_t subnormals = 0;
    size_t failures = 0;
    for (const Config& c : configs) {
        const std::vector<std::string> problems = runConfig(c, full, &subnormals);
        if (!problems.empty()) {
            ++failures;
            std::string all;
            for (size_t k = 0; k < problems.size() && k < 5; ++k)
                all += "\n    " + problems[k];
            ADD_FAILURE() << describe(c) << all;
            if (failures > 60) {
                ADD_FAILURE() << "stopping after " << failures << " failing configurations";
                break;
            }
        }
    }
    printf("sweeps: %u configurations, %u failing, %llu subnormal samples\n", static_cast<unsigned>(configs.size()),
           static_cast<unsigned>(failures), static_cast<unsigned long long>(subnormals));
}

}  // namespace

namespace {

// The judge itself: a validator that cannot fail finds nothing.
TEST(SweepJudge, SeesUnwrittenNonFiniteAndSubnormalSamples)
{
    std::vector<double> d(8, 1.0);
    memset(&d[5], 0xA5, 3 * sizeof(double));
    d[1] = NAN;
    d[2] = 4.9406564584124654e-324;
    fuzz::BlockVerdict v = fuzz::judgeSamples(reinterpret_cast<uint8_t*>(d.data()), 0x0002, 8, 0xA5, true);
    EXPECT_EQ(v.unwritten, 3u);
    EXPECT_EQ(v.firstUnwritten, 5);
    EXPECT_EQ(v.nonFinite, 1u);
    EXPECT_EQ(v.firstNonFinite, 1);
    EXPECT_EQ(v.subnormal, 1u);

    // A block that may stay unwritten (rate not above 0) is not counted.
    EXPECT_EQ(fuzz::judgeSamples(reinterpret_cast<uint8_t*>(d.data()), 0x0002, 8, 0xA5, false).unwritten, 0u);
    // SingleValue buffers are not judged.
    EXPECT_EQ(fuzz::judgedWidth(0x0140), 0u);

    // Integers: only an unwritten run at the end counts, one chance match does not.
    std::vector<int16_t> s(16, 7);
    memset(&s[3], 0xA5, 2);
    EXPECT_EQ(fuzz::judgeSamples(reinterpret_cast<uint8_t*>(s.data()), 0x0009, 16, 0xA5, true).unwritten, 0u);
    memset(&s[6], 0xA5, 10 * 2);
    v = fuzz::judgeSamples(reinterpret_cast<uint8_t*>(s.data()), 0x0009, 16, 0xA5, true);
    EXPECT_EQ(v.unwritten, 10u);
    EXPECT_EQ(v.firstUnwritten, 6);

    // Infinity in a float target comes from large finite settings (no clipping): not counted.
    std::vector<float> f(4, 1.0f);
    f[0] = INFINITY;
    f[3] = NAN;
    v = fuzz::judgeSamples(reinterpret_cast<uint8_t*>(f.data()), 0x0021, 4, 0xA5, true);
    EXPECT_EQ(v.nonFinite, 1u);
    EXPECT_EQ(v.firstNonFinite, 3);
}

}  // namespace
