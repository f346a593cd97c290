#include "noise/random_generators.h"

#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int32_t kModulus = 2147483647;  // 2^31 - 1
constexpr int32_t kMultiplier = 16807;
constexpr int32_t kQuotient = 127773;   // kModulus / kMultiplier
constexpr int32_t kRemainder = 2836;    // kModulus % kMultiplier

// Powers of the multiplier modulo 2^31 - 1: the next eight states come from one state by
// eight independent products, so the steps do not wait for each other one by one.
constexpr uint32_t kPower1 = 16807u;
constexpr uint32_t kPower2 = 282475249u;
constexpr uint32_t kPower3 = 1622650073u;
constexpr uint32_t kPower4 = 984943658u;
constexpr uint32_t kPower5 = 1144108930u;
constexpr uint32_t kPower6 = 470211272u;
constexpr uint32_t kPower7 = 101027544u;
constexpr uint32_t kPower8 = 1457850878u;

// The states 1..2^31 - 2 form the generator's one cycle; every other 32-bit value (0, the
// negatives, 2^31 - 1) only ever reaches it, or 0, through the formula below.
inline bool inCycle(int32_t s) { return static_cast<uint32_t>(s) - 1u < 2147483646u; }

// x * a mod (2^31 - 1) for x, a in the cycle. 2^31 is 1 modulo 2^31 - 1, so the product's
// bits from 31 up fold onto its low 31 bits; the sum stays below 2 (2^31 - 1) and one
// subtraction finishes it. The result is never 0 (the modulus is prime), so it stays in
// the cycle, and it is exactly what Schrage's method gives for such a state.
inline uint32_t mulMod(uint32_t x, uint32_t a)
{
    const uint64_t product = static_cast<uint64_t>(x) * a;
    const uint32_t low = static_cast<uint32_t>(product);
    const uint32_t high = static_cast<uint32_t>(product >> 32);
    // product >> 31 is (high << 1) + (low >> 31); spelt out because a double-width shift
    // is slow on some processors.
    uint32_t r = (low & static_cast<uint32_t>(kModulus)) + (high << 1) + (low >> 31);
    if (r >= static_cast<uint32_t>(kModulus))
        r -= static_cast<uint32_t>(kModulus);
    return r;
}

#if defined(__SSE2__)
// mulMod on the low 32 bits of both 64-bit lanes. Two folds and no comparison: the first
// leaves at most 2 (2^31 - 1), the second a value in 1..2^31 - 2 (never 0 or 2^31 - 1,
// as the residue is not 0).
inline __m128i foldLanes(__m128i v)
{
    const __m128i low31 = _mm_set_epi32(0, 0x7fffffff, 0, 0x7fffffff);
    return _mm_add_epi64(_mm_and_si128(v, low31), _mm_srli_epi64(v, 31));
}

inline __m128i mulModPair(__m128i x, __m128i a) { return foldLanes(foldLanes(_mm_mul_epu32(x, a))); }
#endif

// Schrage's method: 16807 * state mod (2^31 - 1) with no intermediate past 32 bits. The
// states outside the cycle take this formula as it is, whatever it gives for them.
int32_t schrageStep(int32_t state)
{
    const int32_t hi = state / kQuotient;
    const int32_t lo = state - hi * kQuotient;
    int32_t s = kMultiplier * lo - kRemainder * hi;
    if (s < 0)
        s += kModulus;
    return s;
}

// count draws (each minus 0.5 when Centred), the same values and final state as count
// steps one after the other.
template <bool Centred>
void drawBlock(int32_t& state, double* out, int32_t count)
{
    int32_t i = 0;
    int32_t s = state;
    // At most one step leads into the cycle from outside it, except from 0, which stays.
    while (i < count && !inCycle(s)) {
        s = schrageStep(s);
        const double u = static_cast<double>(s) / 2147483647.0;
        out[i++] = Centred ? u - 0.5 : u;
    }
    uint32_t x = static_cast<uint32_t>(s);
    if (i < count) {
#if defined(__SSE2__)
        // Eight states from one by products with the first eight powers, two per
        // instruction; packed conversion and division round each lane as the scalar
        // operations do.
        const __m128i p12 = _mm_set_epi32(0, static_cast<int32_t>(kPower2), 0, static_cast<int32_t>(kPower1));
        const __m128i p34 = _mm_set_epi32(0, static_cast<int32_t>(kPower4), 0, static_cast<int32_t>(kPower3));
        const __m128i p56 = _mm_set_epi32(0, static_cast<int32_t>(kPower6), 0, static_cast<int32_t>(kPower5));
        const __m128i p78 = _mm_set_epi32(0, static_cast<int32_t>(kPower8), 0, static_cast<int32_t>(kPower7));
        const __m128d modulus = _mm_set1_pd(2147483647.0);
        const __m128d half = _mm_set1_pd(0.5);
        __m128i base = _mm_set_epi32(0, static_cast<int32_t>(x), 0, static_cast<int32_t>(x));
        for (; i + 8 <= count; i += 8) {
            const __m128i s12 = mulModPair(base, p12);
            const __m128i s34 = mulModPair(base, p34);
            const __m128i s56 = mulModPair(base, p56);
            const __m128i s78 = mulModPair(base, p78);
            base = _mm_shuffle_epi32(s78, _MM_SHUFFLE(2, 2, 2, 2));
            __m128d u12 = _mm_div_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(s12, _MM_SHUFFLE(3, 1, 2, 0))), modulus);
            __m128d u34 = _mm_div_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(s34, _MM_SHUFFLE(3, 1, 2, 0))), modulus);
            __m128d u56 = _mm_div_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(s56, _MM_SHUFFLE(3, 1, 2, 0))), modulus);
            __m128d u78 = _mm_div_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(s78, _MM_SHUFFLE(3, 1, 2, 0))), modulus);
            if (Centred) {
                u12 = _mm_sub_pd(u12, half);
                u34 = _mm_sub_pd(u34, half);
                u56 = _mm_sub_pd(u56, half);
                u78 = _mm_sub_pd(u78, half);
            }
            _mm_storeu_pd(out + i, u12);
            _mm_storeu_pd(out + i + 2, u34);
            _mm_storeu_pd(out + i + 4, u56);
            _mm_storeu_pd(out + i + 6, u78);
        }
        x = static_cast<uint32_t>(_mm_cvtsi128_si32(base));
        for (; i + 4 <= count; i += 4) {
            const uint32_t s1 = mulMod(x, kPower1);
            const uint32_t s2 = mulMod(x, kPower2);
            const uint32_t s3 = mulMod(x, kPower3);
            const uint32_t s4 = mulMod(x, kPower4);
            x = s4;
            const __m128i s12 = _mm_set_epi32(0, 0, static_cast<int32_t>(s2), static_cast<int32_t>(s1));
            const __m128i s34 = _mm_set_epi32(0, 0, static_cast<int32_t>(s4), static_cast<int32_t>(s3));
            __m128d u12 = _mm_div_pd(_mm_cvtepi32_pd(s12), modulus);
            __m128d u34 = _mm_div_pd(_mm_cvtepi32_pd(s34), modulus);
            if (Centred) {
                u12 = _mm_sub_pd(u12, half);
                u34 = _mm_sub_pd(u34, half);
            }
            _mm_storeu_pd(out + i, u12);
            _mm_storeu_pd(out + i + 2, u34);
        }
#endif
        for (; i < count; ++i) {
            x = mulMod(x, kPower1);
            const double u = static_cast<double>(static_cast<int32_t>(x)) / 2147483647.0;
            out[i] = Centred ? u - 0.5 : u;
        }
        s = static_cast<int32_t>(x);
    }
    state = s;
}

}  // namespace

// Worked in 64 bits so that no stored countdown can overflow; the result always fits
// 32 bits again (period >= 1).
int32_t nextCountdown(int32_t countdown, int32_t period)
{
    int64_t c = static_cast<int64_t>(countdown) - 1;
    if (c > static_cast<int64_t>(period) - 1)
        c -= period;
    if (c < 0)
        c += period;
    return static_cast<int32_t>(c);
}

int32_t minStdStep(int32_t& state)
{
    const int32_t s = inCycle(state) ? static_cast<int32_t>(mulMod(static_cast<uint32_t>(state), kPower1))
                                     : schrageStep(state);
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

void uniformDrawBlock(int32_t& state, double* out, int32_t count) { drawBlock<false>(state, out, count); }

void centredDrawBlock(int32_t& state, double* out, int32_t count) { drawBlock<true>(state, out, count); }

void gaussianDrawBlock(int32_t& state, double mean, double variance, double* out, int32_t count)
{
    constexpr int32_t kChunk = 64;
    double draws[12 * kChunk];
    for (int32_t done = 0; done < count;) {
        const int32_t n = count - done < kChunk ? count - done : kChunk;
        uniformDrawBlock(state, draws, 12 * n);
        const double* u = draws;
        for (int32_t i = 0; i < n; ++i, u += 12) {
            double sum = 0.0;
            for (int j = 0; j < 12; ++j)
                sum = sum + u[j];  // in draw order: the additions do not reassociate
            out[done + i] = (sum - 6.0) * variance + mean;
        }
        done += n;
    }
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

void holdDrawBlock(PlugIn& p, double* out, int32_t count)
{
    const int32_t period = p.holdPeriod;
    if (period < 1) {
        for (int32_t i = 0; i < count; ++i)
            out[i] = 0.0;
        return;
    }
    int32_t c = p.numberGenCountdown;
    double v = p.holdValue;
    int32_t state = p.holdRngState;
    int32_t i = 0;
    // A countdown outside 0..period-1 (a shortened period, a written field) settles by
    // the general rule; from there it never leaves that range.
    while (i < count && static_cast<uint32_t>(c) >= static_cast<uint32_t>(period)) {
        out[i++] = v;
        c = nextCountdown(c, period);
        if (c == 0)
            v = uniformDraw(state) - 0.5;
    }
    // Settled: the value is held for c more samples (period from 0), then replaced.
    while (i < count) {
        const int32_t run = c != 0 ? c : period;
        const int32_t n = count - i < run ? count - i : run;
        for (int32_t k = 0; k < n; ++k)
            out[i + k] = v;
        i += n;
        c = run - n;
        if (c == 0)
            v = uniformDraw(state) - 0.5;
    }
    p.numberGenCountdown = c;
    p.holdValue = v;
    p.holdRngState = state;
}

void interpDrawBlock(PlugIn& p, double* out, int32_t count)
{
    const int32_t period = p.interpPeriod;
    if (period < 1) {
        for (int32_t i = 0; i < count; ++i)
            out[i] = 0.0;
        return;
    }
    int32_t i = 0;
    while (i < count && static_cast<uint32_t>(p.numberGenCountdown) >= static_cast<uint32_t>(period))
        out[i++] = interpDraw(p);  // not settled yet: the general rule, one sample at a time
    if (i == count)
        return;
    int32_t c = p.numberGenCountdown;
    double previous = p.interpPrevious;
    double next = p.interpNext;
    int32_t state = p.interpRngState;
    const double length = static_cast<double>(period);
    for (; i < count; ++i) {
        // (period - c) remainder period, for c in 0..period-1.
        const int32_t d = c != 0 ? period - c : 0;
        out[i] = previous + (static_cast<double>(d) * (next - previous)) / length;
        c = c != 0 ? c - 1 : period - 1;
        if (c == 0) {
            previous = next;
            next = uniformDraw(state) - 0.5;
        }
    }
    p.numberGenCountdown = c;
    p.interpPrevious = previous;
    p.interpNext = next;
    p.interpRngState = state;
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
