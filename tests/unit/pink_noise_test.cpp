// The pink-noise octave bank: its size, its set-up draws, and the values it yields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "noise/pink_noise.h"
#include "noise/random_generators.h"

namespace {

class PinkBank : public ::testing::Test {
protected:
    void SetUp() override
    {
        initNumberGenerators(p);
        p.sampleRate = 48000;
        p.pinkMinFrequency = 20.0;
    }
    PlugIn p;
};

TEST_F(PinkBank, ElevenRowsWithStaggeredCountdownsAndKnownValues)
{
    setUpPinkNoise(p);
    ASSERT_EQ(p.pinkOctaveCount, 11);
    ASSERT_EQ(p.pinkOctaveCountdowns.size(), 11);
    ASSERT_EQ(p.pinkOctaveValues.size(), 11);
    const int32_t countdowns[] = {0, 0, 3, 7, 7, 2, 8, 85, 99, 38, 217};
    for (int32_t i = 0; i < 11; ++i)
        EXPECT_EQ(p.pinkOctaveCountdowns[i], countdowns[i]) << "row " << i;
    const double values[] = {-0.006780, -0.030943, 0.016615, -0.023657, -0.041345};
    for (double v : values)
        EXPECT_NEAR(pinkDraw(p), v, 5e-7);
}

TEST_F(PinkBank, RowCountFollowsTheOctavesBetweenMinimumAndRate)
{
    struct Case {
        int32_t rate;
        double minFrequency;
        int32_t rows;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {44100, 20.0, 11}, {48000, 20.0, 11}, {96000, 20.0, 12}, {48000, 0.1, 18},
        {48000, 24000.0, 1},                  // half the rate: one row
        {48000, 30000.0, 0},                  // between half and twice the rate: empty
        {48000, 96000.0, 0}, {48000, 1e9, 0}, // a negative count never reaches allocation
        {0, 20.0, 0}, {-48000, 20.0, 0},      // no rate: empty
        {48000, 0.0, 32}, {48000, 1e-300, 32}, {2147483647, 0.1, 32},  // the bank stops at 32
        {48000, -5.0, 0}, {48000, std::nan(""), 0}, {48000, -inf, 0},
    };
    for (const Case& c : cases) {
        PlugIn q;
        q.sampleRate = c.rate;
        q.pinkMinFrequency = c.minFrequency;
        setUpPinkNoise(q);
        EXPECT_EQ(q.pinkOctaveCount, c.rows) << c.rate << " Hz, " << c.minFrequency;
        EXPECT_EQ(q.pinkOctaveValues.size(), c.rows);
        EXPECT_EQ(q.pinkOctaveCountdowns.size(), c.rows);
    }
}

TEST_F(PinkBank, EmptyBankIsSilentAndDrawsNothing)
{
    p.pinkMinFrequency = 30000.0;
    setUpPinkNoise(p);
    ASSERT_EQ(p.pinkOctaveCount, 0);
    const int32_t state = p.gaussianRngState;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(pinkDraw(p), 0.0);
    EXPECT_EQ(p.gaussianRngState, state);

    // A count that disagrees with the arrays never reads past them.
    p.pinkOctaveCount = 5;
    EXPECT_EQ(pinkDraw(p), 0.0);
    p.pinkMinFrequency = 20.0;
    setUpPinkNoise(p);
    p.pinkOctaveCount = 1000;
    EXPECT_TRUE(std::isfinite(pinkDraw(p)));
}

TEST_F(PinkBank, OneRowIsWhiteNoiseFromTheGaussianState)
{
    p.pinkMinFrequency = 24000.0;
    setUpPinkNoise(p);
    ASSERT_EQ(p.pinkOctaveCount, 1);
    int32_t shadow = 123456;
    double held = uniformDraw(shadow) - 0.5;
    uniformDraw(shadow);  // the countdown's draw
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(pinkDraw(p), held);
        held = uniformDraw(shadow) - 0.5;
    }
    EXPECT_EQ(p.gaussianRngState, shadow);
}

TEST_F(PinkBank, ThirtyTwoRowsStayInsideTheBankAndRowThirtyOneHoldsStill)
{
    p.pinkMinFrequency = 0.0;
    setUpPinkNoise(p);
    ASSERT_EQ(p.pinkOctaveCount, 32);
    const double row31 = p.pinkOctaveValues[31];
    const int32_t countdown31 = p.pinkOctaveCountdowns[31];
    EXPECT_LE(countdown31, 0);  // 2^31 read as signed times a draw
    for (int i = 0; i < 1000; ++i) {
        const double v = pinkDraw(p);
        ASSERT_GT(v, -0.5);
        ASSERT_LT(v, 0.5);
    }
    EXPECT_EQ(p.pinkOctaveValues[31], row31);
    EXPECT_EQ(p.pinkOctaveCountdowns[31], countdown31);
}

TEST_F(PinkBank, RebuildContinuesTheGaussianStateAndReleaseRepeats)
{
    setUpPinkNoise(p);
    const double first = p.pinkOctaveValues[0];
    setUpPinkNoise(p);
    EXPECT_NE(p.pinkOctaveValues[0], first);  // a second start does not repeat the first
    releasePinkNoise(p);
    releasePinkNoise(p);
    EXPECT_FALSE(p.pinkOctaveValues.present());
    EXPECT_FALSE(p.pinkOctaveCountdowns.present());
}

// The block form gives pinkDraw's values bit for bit and leaves the bank and the
// generator as pinkDraw would: for banks of every width (the fastest rows, the slow ones,
// row 31 that never changes), lengths that split tiles and passes anywhere, and
// countdowns outside their periods, which the block form first brings in by the general rule.
TEST_F(PinkBank, BlockFormIsTheSampleRuleBitForBit)
{
    struct Case {
        double minFrequency;
        int32_t countdownBump;  // added to every countdown after set-up
    };
    const Case cases[] = {{24000.0, 0}, {12000.0, 0}, {6000.0, 0}, {3000.0, 0}, {1500.0, 0},
                          {20.0, 0},    {0.1, 0},     {0.0, 0},    {20.0, 5000}, {0.1, -3}};
    const int32_t lengths[] = {1, 7, 8, 9, 255, 256, 257, 1000, 3, 4096};
    for (const Case& c : cases) {
        PlugIn block;
        PlugIn single;
        for (PlugIn* q : {&block, &single}) {
            initNumberGenerators(*q);
            q->sampleRate = 48000;
            q->pinkMinFrequency = c.minFrequency;
            setUpPinkNoise(*q);
            for (int32_t r = 0; r < q->pinkOctaveCount; ++r)
                q->pinkOctaveCountdowns[r] += c.countdownBump;
        }
        ASSERT_GT(block.pinkOctaveCount, 0);
        for (int32_t length : lengths) {
            std::vector<double> got(static_cast<size_t>(length) + 1, 7.0);
            pinkDrawBlock(block, got.data(), length);
            ASSERT_EQ(got[static_cast<size_t>(length)], 7.0) << "written past the count";
            for (int32_t t = 0; t < length; ++t) {
                const double want = pinkDraw(single);
                ASSERT_EQ(0, std::memcmp(&want, &got[static_cast<size_t>(t)], sizeof want))
                    << c.minFrequency << " Hz, bump " << c.countdownBump << ", length " << length << ", sample "
                    << t << ": " << got[static_cast<size_t>(t)] << " for " << want;
            }
            ASSERT_EQ(block.gaussianRngState, single.gaussianRngState);
            for (int32_t r = 0; r < block.pinkOctaveCount; ++r) {
                ASSERT_EQ(block.pinkOctaveCountdowns[r], single.pinkOctaveCountdowns[r]) << "row " << r;
                ASSERT_EQ(0, std::memcmp(&block.pinkOctaveValues[r], &single.pinkOctaveValues[r], sizeof(double)))
                    << "row " << r;
            }
        }
    }
}

}  // namespace
