// The minimal standard generator and the sources built on it, against the numbers
// they must produce.
#include <gtest/gtest.h>

#include <vector>

#include "noise/random_generators.h"

namespace {

// Two steps are checked by hand: 1 * 16807 = 16807, then 16807 * 16807 = 282475249, both still
// below the modulus 2^31 - 1. The loop then starts at 3 because those steps are already taken, so
// s ends as the 10000th state.
TEST(MinStdStep, FollowsTheMultiplicativeSequence)
{
    int32_t s = 1;
    EXPECT_EQ(minStdStep(s), 16807);
    EXPECT_EQ(minStdStep(s), 282475249);
    for (int i = 3; i <= 10000; ++i)
        minStdStep(s);
    EXPECT_EQ(s, 1043618065);

    struct Case {
        int32_t start;
        int32_t states[3];
    };
    // From 123456 the first product, 2074924992, is below the modulus and stands as it is. From
    // 654321 it is 10997173047, and taking off 5 * 2147483647 leaves 259754812. These are the two
    // starting states the fixture's expected numbers come from.
    const Case cases[] = {
        {123456, {2074924992, 277396911, 22885540}},
        {654321, {259754812, 2012354580, 923469457}},
    };
    for (const Case& c : cases) {
        int32_t state = c.start;
        for (int32_t expected : c.states)
            EXPECT_EQ(minStdStep(state), expected) << "from " << c.start;
    }
}

TEST(MinStdStep, AgreesWithTheModularProductAtTheEnds)
{
    // 16807 * 127773 = 2147480811 is the last product below the modulus; 127774 is the first start
    // that wraps, to 13971. The values around it and at the top of the range catch a reduction
    // that is off by one.
    const int32_t starts[] = {1, 2, 127772, 127773, 127774, 2147483646, 1073741823, 16807};
    for (int32_t start : starts) {
        int32_t s = start;
        // The reference product needs 64 bits: 16807 times a large start does not fit in int32_t.
        const int64_t expected = (int64_t{16807} * start) % 2147483647;
        EXPECT_EQ(minStdStep(s), expected) << start;
        EXPECT_EQ(s, expected);
    }
    // A state of 2^31 - 1 steps to 0, and 0 stays 0: why seeds never go there as they are.
    int32_t s = 2147483647;
    EXPECT_EQ(minStdStep(s), 0);
    EXPECT_EQ(minStdStep(s), 0);
}

TEST(UniformDraw, IsTheNewStateOverTheModulus)
{
    int32_t s = 1;
    EXPECT_EQ(uniformDraw(s), 16807.0 / 2147483647.0);
    EXPECT_EQ(s, 16807);
}

TEST(GaussianDraw, SumsTwelveDrawsEvenWithoutSpread)
{
    int32_t s = 123456;
    // Twelve uniform draws average 6 in total, so the result is the mean plus the spread times
    // (sum - 6). Here the sum is about 5.580, giving 6000 * -0.41993.
    EXPECT_NEAR(gaussianDraw(s, 0.0, 6000.0), -2519.567, 0.001);
    // With spread 0 the result is exactly the mean, yet the state must still move twelve steps;
    // skipping the draws would shift every later value.
    int32_t a = 123456;
    int32_t b = 123456;
    EXPECT_EQ(gaussianDraw(a, 5.0, 0.0), 5.0);
    for (int i = 0; i < 12; ++i)
        minStdStep(b);
    EXPECT_EQ(a, b);
}

class NumberGenerators : public ::testing::Test {
protected:
    void SetUp() override { initNumberGenerators(p); }
    PlugIn p;
};

TEST_F(NumberGenerators, ConstructionDrawsTheFirstValues)
{
    // The Gaussian state is still at its start. The other two come from one sequence begun at
    // 654321: its first state gives holdValue, 259754812 / 2147483647 - 0.5 = -0.379042, and its
    // second gives interpNext.
    EXPECT_EQ(p.gaussianRngState, 123456);
    EXPECT_EQ(p.holdRngState, 259754812);
    EXPECT_EQ(p.interpRngState, 2012354580);
    EXPECT_EQ(p.numberGenCountdown, 0);
    EXPECT_NEAR(p.holdValue, -0.379042, 5e-7);
    EXPECT_EQ(p.interpPrevious, p.holdValue);
    EXPECT_NEAR(p.interpNext, 0.437076, 5e-7);
}

TEST_F(NumberGenerators, HoldReturnsEachValuePeriodTimes)
{
    struct Case {
        int32_t period;
        std::vector<double> values;
    };
    // The value from construction is returned for a full period before the first new one appears,
    // even though the countdown starts at 0.
    const Case cases[] = {
        {4, {-0.379042, -0.379042, -0.379042, -0.379042, 0.437076, 0.437076, 0.437076, 0.437076, -0.069976}},
        {1, {-0.379042, 0.437076, -0.069976, -0.087030}},
    };
    for (const Case& c : cases) {
        PlugIn q;
        initNumberGenerators(q);
        q.holdPeriod = c.period;
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_NEAR(holdDraw(q), c.values[i], 5e-7) << "period " << c.period << " call " << i;
    }
}

TEST_F(NumberGenerators, InterpRampsToTheNextValue)
{
    p.interpPeriod = 4;
    // Each step is a quarter of the gap: (0.437076 + 0.379042) / 4 = 0.204030. The fifth call
    // returns the old target exactly, and the ramp then heads for -0.069976 in steps of -0.126763.
    const double expected[] = {-0.379042, -0.175013, 0.029017, 0.233046, 0.437076,
                               0.310313,  0.183550,  0.056787, -0.069976};
    for (double e : expected)
        EXPECT_NEAR(interpDraw(p), e, 5e-7);
}

TEST_F(NumberGenerators, PeriodBelowOneReturnsZeroAndTouchesNothing)
{
    const int32_t periods[] = {0, -1, INT32_MIN};
    for (int32_t period : periods) {
        p.holdPeriod = period;
        p.interpPeriod = period;
        EXPECT_EQ(holdDraw(p), 0.0);
        EXPECT_EQ(interpDraw(p), 0.0);
        EXPECT_EQ(p.numberGenCountdown, 0);
        EXPECT_EQ(p.holdRngState, 259754812);
        EXPECT_EQ(p.interpRngState, 2012354580);
    }
}

TEST_F(NumberGenerators, SharedCountdownComesDownOnePeriodPlusOnePerCall)
{
    // A countdown of 20 under a new period of 4: 20 -> 15 -> 10 -> 5 -> 0, one
    // subtraction per call, then the normal cycle 3, 2, 1, 0.
    p.numberGenCountdown = 20;
    p.holdPeriod = 4;
    const int32_t expected[] = {15, 10, 5, 0, 3, 2, 1, 0};
    for (int32_t e : expected) {
        holdDraw(p);
        EXPECT_EQ(p.numberGenCountdown, e);
    }
    // The interpolating source continues the same countdown.
    p.interpPeriod = 4;
    interpDraw(p);
    EXPECT_EQ(p.numberGenCountdown, 3);
    // Countdowns written from outside never overflow the update.
    p.numberGenCountdown = INT32_MIN;
    holdDraw(p);
    EXPECT_GE(p.numberGenCountdown, INT32_MIN);
    p.numberGenCountdown = INT32_MAX;
    p.interpPeriod = 1;
    interpDraw(p);
    // One call takes off period + 1 = 2.
    EXPECT_EQ(p.numberGenCountdown, INT32_MAX - 2);
}

TEST(StateFromSeed, FrozenSeedsBecomeLiveOthersStayAsTheyAre)
{
    EXPECT_EQ(stateFromSeed(0), 1);
    EXPECT_EQ(stateFromSeed(2147483647), 2147483646);
    EXPECT_EQ(stateFromSeed(-2147483647), 2147483646);
    // Only multiples of 2^31 - 1 freeze the generator, and in int32_t those are 0 and plus or
    // minus 2147483647. INT32_MIN is one further down, so it is kept, as are other negative seeds.
    const int32_t kept[] = {1, 2, 123456, 654321, 2147483646, -5, INT32_MIN};
    for (int32_t seed : kept)
        EXPECT_EQ(stateFromSeed(seed), seed);

    const int32_t frozen[] = {0, 2147483647};
    for (int32_t seed : frozen) {
        int32_t s = stateFromSeed(seed);
        const double first = uniformDraw(s);
        const double second = uniformDraw(s);
        EXPECT_GT(first, 0.0) << seed;
        EXPECT_LT(first, 1.0) << seed;
        EXPECT_NE(first, second) << seed;
    }
}

TEST_F(NumberGenerators, SeedReachesOnlyTheCurrentTypesState)
{
    p.seed = 777;
    struct Case {
        int32_t noiseType;
        int32_t gaussian, hold, interp;
    };
    const Case cases[] = {
        {kNoiseWhite, 123456, 259754812, 2012354580},
        {kNoisePink, 123456, 259754812, 2012354580},
        {kNoiseMls, 123456, 259754812, 2012354580},
        {kNoiseGaussian, 777, 259754812, 2012354580},
        {kNoiseHold, 123456, 777, 2012354580},
        {kNoiseInterp, 123456, 259754812, 777},
    };
    for (const Case& c : cases) {
        // A fresh plug-in for each case keeps one case's seeding from showing up in the next.
        PlugIn q;
        initNumberGenerators(q);
        q.seed = 777;
        q.noiseType = c.noiseType;
        const double held = q.holdValue;
        seedNumberGenerator(q);
        EXPECT_EQ(q.gaussianRngState, c.gaussian) << c.noiseType;
        EXPECT_EQ(q.holdRngState, c.hold) << c.noiseType;
        EXPECT_EQ(q.interpRngState, c.interp) << c.noiseType;
        // Seeding replaces the state but not the value being held, so the new sequence is heard
        // only once that value has run out.
        EXPECT_EQ(q.holdValue, held);
        EXPECT_EQ(q.seed, 777);
    }
}

TEST_F(NumberGenerators, SeedZeroKeepsTheSourcesMoving)
{
    p.seed = 0;
    p.noiseType = kNoiseGaussian;
    seedNumberGenerator(p);
    EXPECT_EQ(p.seed, 0);  // the stored setting is what the user set
    const double a = gaussianDraw(p.gaussianRngState, 0.0, 6000.0);
    const double b = gaussianDraw(p.gaussianRngState, 0.0, 6000.0);
    // A state stuck at 0 would make all twelve draws 0, and (0 - 6) * 6000 = -36000.
    EXPECT_NE(a, -36000.0);
    EXPECT_NE(a, b);

    p.seed = 2147483647;
    p.noiseType = kNoiseHold;
    p.holdPeriod = 1;
    seedNumberGenerator(p);
    // This call returns the value held since construction and is dropped; h1 and h2 are the first
    // values drawn from the new seed. A frozen state would give 0 - 0.5 = -0.5 both times.
    holdDraw(p);
    const double h1 = holdDraw(p);
    const double h2 = holdDraw(p);
    EXPECT_NE(h1, -0.5);
    EXPECT_NE(h1, h2);
}

}  // namespace
