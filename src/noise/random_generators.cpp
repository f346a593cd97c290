#include "noise/random_generators.h"

#include <stdint.h>

namespace {

constexpr int32_t kModulus = 2147483647;  // 2^31 - 1
constexpr int32_t kMultiplier = 16807;
constexpr int32_t kQuotient = 127773;   // kModulus / kMultiplier
constexpr int32_t kRemainder = 2836;    // kModulus % kMultiplier

// The countdown shared by the hold and the interpolating source. A countdown above the
// period comes down by one subtraction per call, never more, so a shortened period
// converges over several calls. Worked in 64 bits so that no stored countdown can
// overflow; the result always fits 32 bits again (period >= 1).
int32_t nextCountdown(int32_t countdown, int32_t period)
{
    int64_t c = static_cast<int64_t>(countdown) - 1;
    if (c > static_cast<int64_t>(period) - 1)
        c -= period;
    if (c < 0)
        c += period;
    return static_cast<int32_t>(c);
}

}  // namespace

int32_t minStdStep(int32_t& state)
{
    // Schrage's method: 16807 * state mod (2^31 - 1) with no intermediate past 32 bits.
    const int32_t hi = state / kQuotient;
    const int32_t lo = state - hi * kQuotient;
    int32_t s = kMultiplier * lo - kRemainder * hi;
    if (s < 0)
        s += kModulus;
    state = s;
    return s;
}

double uniformDraw(int32_t& state)
{
    return static_cast<double>(minStdStep(state)) / 2147483647.0;
}

double gaussianDraw(int32_t& state, double mean, double variance)
{
    double sum = 0.0;
    for (int i = 0; i < 12; ++i)
        sum = sum + uniformDraw(state);
    return (sum - 6.0) * variance + mean;
}

double holdDraw(PlugIn& p)
{
    const int32_t period = p.holdPeriod;
    if (period < 1)
        return 0.0;
    const double v = p.holdValue;
    const int32_t c = nextCountdown(p.numberGenCountdown, period);
    p.numberGenCountdown = c;
    if (c == 0)
        p.holdValue = uniformDraw(p.holdRngState) - 0.5;
    return v;
}

double interpDraw(PlugIn& p)
{
    const int32_t period = p.interpPeriod;
    if (period < 1)
        return 0.0;
    // The remainder takes the sign of (period - countdown), as 32-bit division does.
    const int64_t d = (static_cast<int64_t>(period) - p.numberGenCountdown) % period;
    const double v = p.interpPrevious +
                     (static_cast<double>(d) * (p.interpNext - p.interpPrevious)) / static_cast<double>(period);
    const int32_t c = nextCountdown(p.numberGenCountdown, period);
    p.numberGenCountdown = c;
    if (c == 0) {
        p.interpPrevious = p.interpNext;
        p.interpNext = uniformDraw(p.interpRngState) - 0.5;
    }
    return v;
}

void initNumberGenerators(PlugIn& p)
{
    p.holdRngState = 654321;
    p.interpRngState = 654321;
    p.gaussianRngState = 123456;
    p.numberGenCountdown = 0;
    p.holdValue = uniformDraw(p.holdRngState) - 0.5;
    p.interpPrevious = uniformDraw(p.interpRngState) - 0.5;
    p.interpNext = uniformDraw(p.interpRngState) - 0.5;
}

int32_t stateFromSeed(int32_t seed)
{
    // A multiple of 2^31 - 1 is a fixed point of the step (0 stays 0, 2^31 - 1 becomes
    // 0): such a seed would freeze the source. 0 starts from 1 instead, +-(2^31 - 1)
    // from 2^31 - 2, the two ends of the generator's range.
    if (seed == 0)
        return 1;
    if (seed == kModulus || seed == -kModulus)
        return kModulus - 1;
    return seed;
}

void seedNumberGenerator(PlugIn& p)
{
    const int32_t state = stateFromSeed(p.seed);
    switch (p.noiseType) {
    case kNoiseGaussian:
        p.gaussianRngState = state;
        break;
    case kNoiseHold:
        p.holdRngState = state;
        break;
    case kNoiseInterp:
        p.interpRngState = state;
        break;
    default:
        break;  // "Seed" reaches no other source
    }
}
