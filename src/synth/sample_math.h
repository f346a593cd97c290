// The sine and exponential of the per-sample generators, in plain SSE2 double
// arithmetic: the same bits on every platform (the C runtimes' sines differ in their
// last bits), nearly always the correctly rounded value and never more than 1 ulp off.
//
// sineOf reduces x modulo pi/2 exactly for |x| < 2^34 and evaluates sin or cos of the
// remainder from a table of sin/cos at multiples of 1/128 plus short polynomials, with
// the leading terms carried as double-doubles. expOf splits x into m*ln2 + j*ln2/128 + r
// and multiplies a double-double 2^(j/128) by a polynomial in r. Inline so that the
// generators' loops keep them in registers; the rare cases are out of line.
#pragma once

#include <emmintrin.h>
#include <stdint.h>

// Forced: the compilers otherwise keep these as calls, which return through the x87
// stack on 32-bit x86 and cost more than the arithmetic.
#define SAMPLE_MATH_INLINE inline __attribute__((always_inline))

namespace sample_math_detail {

// sin a, cos a and -sin a for a = j/128, each as {hi, lo, head, tail}: hi + lo, and a
// 26-bit head plus the rest of the exact value, so that the head times a 26-bit number is
// exact. sin(a + d) reads the row from v[0], cos(a + d) = sin(a + pi/2 + d) from v[4]:
// both are A + B*d + ... with A, B the two consecutive groups.
struct SinCosEntry {
    double v[12];
};
extern const SinCosEntry kSinCos[103];

// 2^(j/128), in the same two forms (head + tail is the exact value, lo included).
struct Exp2Entry {
    double hi, lo, head, tail;
};
extern const Exp2Entry kExp2[128];

// pi/2 = kHalfPi1 + ... + kHalfPi5 to about 2^-200. The first two have 19 significant
// bits, so k * piece is exact for every k below 2^34; the third and fourth come split
// into 26-bit halves for exact products.
const double kHalfPi1 = 0x1.921f800000000p+0;
const double kHalfPi2 = 0x1.aa22000000000p-19;
const double kHalfPi3 = 0x1.68c234c4c6629p-39;
const double kHalfPi3Head = 0x1.68c2350000000p-39;
const double kHalfPi3Tail = -0x1.d9cceb8000000p-66;
const double kHalfPi4 = -0x1.1fc8f8cbb5bf7p-93;
const double kHalfPi4Head = -0x1.1fc8f90000000p-93;
const double kHalfPi4Tail = 0x1.a252048000000p-120;
const double kHalfPi5 = 0x1.c1114cf98e804p-148;
// A shorter split for |x| < 2^24 (k < 2^24): A and B have their last bit at or above
// 2^-52, so x - k*A - k*B is exact; k*C is exact.
const double kHalfPiA = 0x1.921fb54000000p+0;
const double kHalfPiB = 0x1.10b4600000000p-30;
const double kHalfPiC = 0x1.1a62632000000p-54;
const double kHalfPiD = 0x1.145c06e0e6895p-82;
const double kShortReductionLimit = 0x1p24;
const double kTwoOverPi = 0x1.45f306dc9c883p-1;
const double kQuarterPi = 0x1.921fb54442d18p-1;
// Adding and subtracting this rounds a double below 2^51 to an integer, which then sits
// in the low bits of the sum's representation.
const double kRoundMagic = 0x1.8p52;
// Veltkamp's constant: splits a double into two halves of at most 26 bits.
const double kSplitter = 134217729.0;
// At and above this, sineOf hands over to the C library.
const double kExactReductionLimit = 0x1p34;

// ln2/128 = hi + lo; hi has 34 bits, so k * hi is exact for every k expOf forms.
const double kLn2Over128Hi = 0x1.62e42fef80000p-8;
const double kLn2Over128Lo = 0x1.1cf79abc9e3b4p-43;
const double k128OverLn2 = 0x1.71547652b82fep+7;

// Both stay in SSE registers: going through memory in two 32-bit halves stalls the
// load that reads the 64-bit value back.
SAMPLE_MATH_INLINE uint32_t lowBits(double v)
{
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_castpd_si128(_mm_set_sd(v))));
}

SAMPLE_MATH_INLINE double powerOfTwo(int32_t e)  // 2^e for -1022 <= e <= 1023
{
    return _mm_cvtsd_f64(_mm_castsi128_pd(_mm_slli_epi64(_mm_cvtsi32_si128(e + 1023), 52)));
}

// The rare cases, out of line.
double sineOfOutsideExactRange(double x);
void reduceNearMultiple(double t2, double k, double& r, double& rlo);
double scaleOutsideNormalRange(double y, int32_t m);

// sin(r + rlo) for an even quadrant, cos(r + rlo) for an odd one, negated for quadrants 2
// and 3; |r| <= pi/4 (+ a hair), |rlo| about ulp(r)/2 at most. Branch-free: the sweeps' quadrants and
// signs come in no order a predictor could follow.
SAMPLE_MATH_INLINE double kernel(double r, double rlo, uint32_t quadrant)
{
    const __m128d signBit = _mm_set_sd(-0.0);
    const __m128d vr = _mm_set_sd(r);
    const double ar = _mm_cvtsd_f64(_mm_andnot_pd(signBit, vr));
    const double arlo = _mm_cvtsd_f64(_mm_xor_pd(_mm_set_sd(rlo), _mm_and_pd(vr, signBit)));
    // a = j/128 nearest ar, j in the low bits of the rounding sum; d = ar - a exactly,
    // |d| <= 1/256. d = dh + dl with dh on a 2^-34 grid (at most 27 bits, so a 26-bit head
    // times dh is exact), formed from ar in parallel with a rather than after it.
    const double biased = ar + 0x1.8p45;
    const uint32_t j = lowBits(biased);
    const double a = biased - 0x1.8p45;
    double arh = (ar + 0x1.8p18) - 0x1.8p18;
    if (ar < 0x1p-20) {
        // Tiny r (x near a multiple of pi/2): the fixed grid would leave dl as large as the
        // result; take the leading 26 bits instead (Veltkamp).
        const double c = ar * kSplitter;
        arh = c - (c - ar);
    }
    const double d = ar - a;
    const double dh = arh - a;
    const double dl = ar - arh;
    const double* A = kSinCos[j].v + 4 * (quadrant & 1u);
    const double* B = A + 4;
    const double d2 = d * d;
    // sin d - d and cos d - 1: Taylor terms far enough for |d| <= 1/256.
    const double sd = (d2 * d) * (-0x1.5555555555555p-3 + d2 * (0x1.1111111111111p-7 + d2 * -0x1.a01a01a01a01ap-13));
    const double cd = d2 * (-0.5 + d2 * (0x1.5555555555555p-5 + d2 * -0x1.6c16c16c16c17p-10));
    // A + B*d + B*(sin d - d) + A*(cos d - 1), with A = sin a, B = cos a for the sine and
    // A = cos a, B = -sin a for the cosine. head*dh is exact, and |A| > |head*dh| unless
    // A = 0, so hi + err is the exact sum. The small terms are added first, err last: it
    // comes last.
    const double p = B[2] * dh;
    const double hi = A[0] + p;
    const double small = (A[1] + (B[2] * dl + B[3] * d)) + ((B[0] * sd + A[0] * cd) + B[0] * arlo);
    const double err = p - (hi - A[0]);
    const double lo = small + err;
    // sin is odd in r, cos even; quadrants 2 and 3 change the sign.
    const uint32_t negative = static_cast<uint32_t>(_mm_movemask_pd(vr)) & ~quadrant;
    const uint32_t flip = ((quadrant >> 1) ^ negative) & 1u;
    const __m128d flipBit = _mm_castsi128_pd(_mm_slli_epi64(_mm_cvtsi32_si128(static_cast<int>(flip)), 63));
    return _mm_cvtsd_f64(_mm_xor_pd(_mm_set_sd(hi + lo), flipBit));
}

}  // namespace sample_math_detail

namespace sample_math_detail {

// r + rlo = x - k*pi/2 for pi/4 < |x| < 2^34, error below 2^-105 (then 2^-150 when x is
// very close to a multiple of pi/2).
SAMPLE_MATH_INLINE void reduceWide(double x, double k, double& r, double& rlo)
{
    // Both exact: k times a 19-bit piece is exact, and each difference is representable
    // (Sterbenz for the first, a bounded multiple of 2^-53 for the second).
    const double t1 = x - k * kHalfPi1;
    const double t2 = t1 - k * kHalfPi2;
    // k * kHalfPi3 exactly, as ph + pl (Dekker).
    const double ks = k * kSplitter;
    const double kh = ks - (ks - k);
    const double kl = k - kh;
    const double ph = k * kHalfPi3;
    const double pl = ((kh * kHalfPi3Head - ph) + kh * kHalfPi3Tail + kl * kHalfPi3Head) + kl * kHalfPi3Tail;
    // s + err = t2 - ph exactly (Knuth's two-sum).
    const double s = t2 - ph;
    const double sv = s - t2;
    const double err = (t2 - (s - sv)) + (-ph - sv);
    const double lo = (err - pl) - k * kHalfPi4;
    r = s + lo;
    rlo = lo - (r - s);
    if (r > -0x1p-40 && r < 0x1p-40)
        reduceNearMultiple(t2, k, r, rlo);
}

}  // namespace sample_math_detail

// sin x in double precision, the same bits on every platform.
SAMPLE_MATH_INLINE double sineOf(double x)
{
    using namespace sample_math_detail;
    const double ax = x < 0.0 ? -x : x;
    if (ax <= kQuarterPi) {
        if (ax < 0x1p-26)
            return x;  // x^3/6 is below half an ulp (keeps -0 and subnormals)
        return kernel(x, 0.0, 0);
    }
    if (!(ax < kExactReductionLimit))
        return sineOfOutsideExactRange(x);  // also Inf and NaN
    // k = nearest integer to x * 2/pi, r = x - k * pi/2.
    const double biased = x * kTwoOverPi + kRoundMagic;
    const uint32_t quadrant = lowBits(biased) & 3u;
    const double k = biased - kRoundMagic;
    double r;
    double rlo;
    if (ax < kShortReductionLimit) {
        const double t2 = (x - k * kHalfPiA) - k * kHalfPiB;  // exact
        const double kc = k * kHalfPiC;                        // exact, |kc| < 2^-29
        const double s = t2 - kc;
        if (s > 0x1p-27 || s < -0x1p-27) {
            // |t2| > |kc|: the rounding error of s is exact (Dekker's fast two-sum).
            // The kernel takes s and this small rest as they are: no renormalising.
            r = s;
            rlo = ((t2 - s) - kc) - k * kHalfPiD;
        } else {
            reduceWide(x, k, r, rlo);  // close to a multiple of pi/2: rare
        }
    } else {
        reduceWide(x, k, r, rlo);
    }
    return kernel(r, rlo, quadrant);
}

// e^x in double precision: below 1 ulp, nearly always correctly rounded; overflow gives
// +Inf, underflow 0, NaN NaN.
SAMPLE_MATH_INLINE double expOf(double x)
{
    using namespace sample_math_detail;
    if (!(x < 709.79)) {
        if (x != x)
            return x + x;
        return x * 0x1p1023 * 2.0;  // +Inf; x above ln(max) by a hair also lands here
    }
    if (!(x > -745.2))
        return 0.0;  // below half the smallest subnormal
    // x = (128m + j) * ln2/128 + r, |r| <= ln2/256.
    const double biased = x * k128OverLn2 + kRoundMagic;
    const int32_t n = static_cast<int32_t>(lowBits(biased));
    const double k = biased - kRoundMagic;
    const int32_t j = n & 127;
    const int32_t m = n >> 7;  // arithmetic shift: floor(n / 128)
    const double t = x - k * kLn2Over128Hi;  // exact
    const double q = k * kLn2Over128Lo;
    const double r = t - q;
    const double rlo = (t - r) - q;
    const Exp2Entry& e = kExp2[j];
    // 2^(j/128) * e^r = T + T*r + T*(e^r - 1 - r), T = head + tail the exact table
    // value; r = rh + rl with rh on a 2^-35 grid (at most 27 bits), so head*rh is exact.
    const double rh = (r + 0x1.8p17) - 0x1.8p17;
    const double rl = r - rh;
    const double p = e.head * rh;
    const double poly = (r * r) *
                        (0.5 + r * (0x1.5555555555555p-3 +
                                    r * (0x1.5555555555555p-5 + r * (0x1.1111111111111p-7 + r * 0x1.6c16c16c16c17p-10))));
    const double hi = e.hi + p;  // |p| < e.hi / 256
    const double small = (e.lo + (e.head * rl + e.tail * r)) + e.hi * (rlo + poly);
    const double err = p - (hi - e.hi);
    const double lo = small + err;
    const double y = hi + lo;
    if (m >= -1022 && m <= 1023)
        return y * powerOfTwo(m);
    return scaleOutsideNormalRange(y, m);
}

// Two arguments at once in packed SSE2 doubles: every lane goes through exactly the
// operations of sineOf or expOf on their common path, so each lane has the scalar
// function's bits. A pair where either lane would leave that path (small or huge
// arguments, non-finite ones, the rare branches) is handed to the scalar functions whole.
namespace sample_math_detail {

SAMPLE_MATH_INLINE __m128d both(double v) { return _mm_set1_pd(v); }

// The low 32 bits of lane 0 and of lane 1.
SAMPLE_MATH_INLINE uint32_t lowBitsOfLane0(__m128i v) { return static_cast<uint32_t>(_mm_cvtsi128_si32(v)); }
SAMPLE_MATH_INLINE uint32_t lowBitsOfLane1(__m128i v)
{
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)));
}

// {p[0], q[0]} and {p[1], q[1]}.
SAMPLE_MATH_INLINE void loadColumns(const double* p, const double* q, __m128d& first, __m128d& second)
{
    const __m128d a = _mm_loadu_pd(p);
    const __m128d b = _mm_loadu_pd(q);
    first = _mm_unpacklo_pd(a, b);
    second = _mm_unpackhi_pd(a, b);
}

SAMPLE_MATH_INLINE __m128d pairAt(const double* p, const double* q) { return _mm_loadh_pd(_mm_load_sd(p), q); }

SAMPLE_MATH_INLINE __m128d absOf(__m128d v) { return _mm_andnot_pd(both(-0.0), v); }

// kernel() per lane; quadrantBits holds each lane's quadrant in its low two bits. Lanes
// whose |r| would take the kernel's tiny-r branch are marked in rare.
SAMPLE_MATH_INLINE __m128d kernelPair(__m128d vr, __m128d rlo, __m128i quadrantBits, __m128d& rare)
{
    const __m128d signBit = both(-0.0);
    const __m128d ar = _mm_andnot_pd(signBit, vr);
    const __m128d arlo = _mm_xor_pd(rlo, _mm_and_pd(vr, signBit));
    const __m128d biased = _mm_add_pd(ar, both(0x1.8p45));
    const __m128d a = _mm_sub_pd(biased, both(0x1.8p45));
    const __m128d arh = _mm_sub_pd(_mm_add_pd(ar, both(0x1.8p18)), both(0x1.8p18));
    rare = _mm_or_pd(rare, _mm_cmplt_pd(ar, both(0x1p-20)));
    const __m128d d = _mm_sub_pd(ar, a);
    const __m128d dh = _mm_sub_pd(arh, a);
    const __m128d dl = _mm_sub_pd(ar, arh);
    const __m128i jBits = _mm_castpd_si128(biased);
    const double* A0 = kSinCos[lowBitsOfLane0(jBits)].v + 4 * (lowBitsOfLane0(quadrantBits) & 1u);
    const double* A1 = kSinCos[lowBitsOfLane1(jBits)].v + 4 * (lowBitsOfLane1(quadrantBits) & 1u);
    __m128d a0, a1, b2, b3;
    loadColumns(A0, A1, a0, a1);
    loadColumns(A0 + 6, A1 + 6, b2, b3);
    const __m128d b0 = pairAt(A0 + 4, A1 + 4);
    const __m128d d2 = _mm_mul_pd(d, d);
    const __m128d sd = _mm_mul_pd(
        _mm_mul_pd(d2, d),
        _mm_add_pd(both(-0x1.5555555555555p-3),
                   _mm_mul_pd(d2, _mm_add_pd(both(0x1.1111111111111p-7), _mm_mul_pd(d2, both(-0x1.a01a01a01a01ap-13))))));
    const __m128d cd = _mm_mul_pd(
        d2, _mm_add_pd(both(-0.5),
                       _mm_mul_pd(d2, _mm_add_pd(both(0x1.5555555555555p-5), _mm_mul_pd(d2, both(-0x1.6c16c16c16c17p-10))))));
    const __m128d p = _mm_mul_pd(b2, dh);
    const __m128d hi = _mm_add_pd(a0, p);
    const __m128d small = _mm_add_pd(_mm_add_pd(a1, _mm_add_pd(_mm_mul_pd(b2, dl), _mm_mul_pd(b3, d))),
                                     _mm_add_pd(_mm_add_pd(_mm_mul_pd(b0, sd), _mm_mul_pd(a0, cd)), _mm_mul_pd(b0, arlo)));
    const __m128d err = _mm_sub_pd(p, _mm_sub_pd(hi, a0));
    const __m128d lo = _mm_add_pd(small, err);
    // Bit 63 of each lane: quadrant bit 1, xor the sign of r for an even quadrant.
    const __m128i rSign = _mm_castpd_si128(_mm_and_pd(vr, signBit));
    const __m128i negative = _mm_andnot_si128(_mm_slli_epi64(quadrantBits, 63), rSign);
    const __m128i flip = _mm_and_si128(_mm_xor_si128(_mm_slli_epi64(quadrantBits, 62), negative),
                                       _mm_castpd_si128(signBit));
    return _mm_xor_pd(_mm_add_pd(hi, lo), _mm_castsi128_pd(flip));
}

// reduceWide() per lane, without its near-multiple branch: such lanes are marked in rare.
SAMPLE_MATH_INLINE void reduceWidePair(__m128d x, __m128d k, __m128d& r, __m128d& rlo, __m128d& rare)
{
    const __m128d t1 = _mm_sub_pd(x, _mm_mul_pd(k, both(kHalfPi1)));
    const __m128d t2 = _mm_sub_pd(t1, _mm_mul_pd(k, both(kHalfPi2)));
    const __m128d ks = _mm_mul_pd(k, both(kSplitter));
    const __m128d kh = _mm_sub_pd(ks, _mm_sub_pd(ks, k));
    const __m128d kl = _mm_sub_pd(k, kh);
    const __m128d ph = _mm_mul_pd(k, both(kHalfPi3));
    const __m128d pl = _mm_add_pd(
        _mm_add_pd(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(kh, both(kHalfPi3Head)), ph), _mm_mul_pd(kh, both(kHalfPi3Tail))),
                   _mm_mul_pd(kl, both(kHalfPi3Head))),
        _mm_mul_pd(kl, both(kHalfPi3Tail)));
    const __m128d s = _mm_sub_pd(t2, ph);
    const __m128d sv = _mm_sub_pd(s, t2);
    const __m128d err =
        _mm_add_pd(_mm_sub_pd(t2, _mm_sub_pd(s, sv)), _mm_sub_pd(_mm_xor_pd(ph, both(-0.0)), sv));
    const __m128d lo = _mm_sub_pd(_mm_sub_pd(err, pl), _mm_mul_pd(k, both(kHalfPi4)));
    r = _mm_add_pd(s, lo);
    rlo = _mm_sub_pd(lo, _mm_sub_pd(r, s));
    rare = _mm_or_pd(rare, _mm_cmplt_pd(absOf(r), both(0x1p-40)));
}

// The rare pairs lane by lane, out of line: they stay off the loops' register budget.
__attribute__((noinline)) inline __m128d sineOfEachLane(__m128d x)
{
    double v[2];
    _mm_storeu_pd(v, x);
    return _mm_setr_pd(sineOf(v[0]), sineOf(v[1]));
}

__attribute__((noinline)) inline __m128d expOfEachLane(__m128d x)
{
    double v[2];
    _mm_storeu_pd(v, x);
    return _mm_setr_pd(expOf(v[0]), expOf(v[1]));
}

}  // namespace sample_math_detail

// sineOf of each lane, with sineOf's bits.
SAMPLE_MATH_INLINE __m128d sineOfPair(__m128d x)
{
    using namespace sample_math_detail;
    const __m128d ax = absOf(x);
    const __m128d aboveQuarter = _mm_cmpgt_pd(ax, both(kQuarterPi));  // false for NaN
    const int shortLanes = _mm_movemask_pd(_mm_and_pd(aboveQuarter, _mm_cmplt_pd(ax, both(kShortReductionLimit))));
    __m128d rare = _mm_setzero_pd();
    __m128d r;
    __m128d rlo;
    __m128i quadrantBits;
    if (shortLanes == 3) {
        const __m128d biased = _mm_add_pd(_mm_mul_pd(x, both(kTwoOverPi)), both(kRoundMagic));
        quadrantBits = _mm_castpd_si128(biased);
        const __m128d k = _mm_sub_pd(biased, both(kRoundMagic));
        const __m128d t2 = _mm_sub_pd(_mm_sub_pd(x, _mm_mul_pd(k, both(kHalfPiA))), _mm_mul_pd(k, both(kHalfPiB)));
        const __m128d kc = _mm_mul_pd(k, both(kHalfPiC));
        const __m128d s = _mm_sub_pd(t2, kc);
        rare = _mm_cmpngt_pd(absOf(s), both(0x1p-27));
        r = s;
        rlo = _mm_sub_pd(_mm_sub_pd(_mm_sub_pd(t2, s), kc), _mm_mul_pd(k, both(kHalfPiD)));
    } else if (_mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(ax, both(kShortReductionLimit)),
                                          _mm_cmplt_pd(ax, both(kExactReductionLimit)))) == 3) {
        const __m128d biased = _mm_add_pd(_mm_mul_pd(x, both(kTwoOverPi)), both(kRoundMagic));
        quadrantBits = _mm_castpd_si128(biased);
        const __m128d k = _mm_sub_pd(biased, both(kRoundMagic));
        reduceWidePair(x, k, r, rlo, rare);
    } else {
        return sineOfEachLane(x);
    }
    const __m128d v = kernelPair(r, rlo, quadrantBits, rare);
    if (_mm_movemask_pd(rare) != 0)
        return sineOfEachLane(x);
    return v;
}

// expOf of each lane, with expOf's bits.
SAMPLE_MATH_INLINE __m128d expOfPair(__m128d x)
{
    using namespace sample_math_detail;
    // Within these limits 2^m is a normal double for every lane: the common path.
    if (_mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(x, both(-708.0)), _mm_cmple_pd(x, both(709.0)))) != 3)
        return expOfEachLane(x);
    const __m128d biased = _mm_add_pd(_mm_mul_pd(x, both(k128OverLn2)), both(kRoundMagic));
    const __m128i nBits = _mm_castpd_si128(biased);
    const __m128d k = _mm_sub_pd(biased, both(kRoundMagic));
    const __m128d scale = _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi32(_mm_srai_epi32(nBits, 7), _mm_set1_epi32(1023)), 52));
    const Exp2Entry& e0 = kExp2[lowBitsOfLane0(nBits) & 127u];
    const Exp2Entry& e1 = kExp2[lowBitsOfLane1(nBits) & 127u];
    __m128d eHi, eLo, eHead, eTail;
    loadColumns(&e0.hi, &e1.hi, eHi, eLo);
    loadColumns(&e0.head, &e1.head, eHead, eTail);
    const __m128d t = _mm_sub_pd(x, _mm_mul_pd(k, both(kLn2Over128Hi)));
    const __m128d q = _mm_mul_pd(k, both(kLn2Over128Lo));
    const __m128d r = _mm_sub_pd(t, q);
    const __m128d rlo = _mm_sub_pd(_mm_sub_pd(t, r), q);
    const __m128d rh = _mm_sub_pd(_mm_add_pd(r, both(0x1.8p17)), both(0x1.8p17));
    const __m128d rl = _mm_sub_pd(r, rh);
    const __m128d p = _mm_mul_pd(eHead, rh);
    // expOf's polynomial from the inside out.
    const __m128d c5 = _mm_add_pd(both(0x1.1111111111111p-7), _mm_mul_pd(r, both(0x1.6c16c16c16c17p-10)));
    const __m128d c4 = _mm_add_pd(both(0x1.5555555555555p-5), _mm_mul_pd(r, c5));
    const __m128d c3 = _mm_add_pd(both(0x1.5555555555555p-3), _mm_mul_pd(r, c4));
    const __m128d poly = _mm_mul_pd(_mm_mul_pd(r, r), _mm_add_pd(both(0.5), _mm_mul_pd(r, c3)));
    const __m128d hi = _mm_add_pd(eHi, p);
    const __m128d small = _mm_add_pd(_mm_add_pd(eLo, _mm_add_pd(_mm_mul_pd(eHead, rl), _mm_mul_pd(eTail, r))),
                                     _mm_mul_pd(eHi, _mm_add_pd(rlo, poly)));
    const __m128d err = _mm_sub_pd(p, _mm_sub_pd(hi, eHi));
    const __m128d lo = _mm_add_pd(small, err);
    return _mm_mul_pd(_mm_add_pd(hi, lo), scale);
}
