// The elementary functions of the plug-in, in plain SSE2 double arithmetic: the same
// bits on every platform and in every host (the C runtimes' functions differ in their last
// bits, and on 32-bit x86 run on the x87 unit, whose precision the host sets). Each is
// correctly rounded but for rare arguments within a hair of a halfway point, and always
// within half an ulp plus a tiny fraction. They assume the SSE unit's default state,
// round-to-nearest without flush-to-zero, which every entry point of the plug-in sets.
//
// sineOf and cosineOf reduce x modulo pi/2 (exactly for |x| < 2^34 in double arithmetic,
// beyond that from the bits of 2/pi) and evaluate sin or cos of the remainder from a
// table of sin/cos at multiples of 1/128 plus short polynomials, with the leading terms
// carried as double-doubles. expOf splits x into m*ln2 + j*ln2/128 + r and multiplies a
// double-double 2^(j/128) by a polynomial in r; exp10Of feeds it x*ln10 as a double-double.
// logOf writes x = 2^m * z, multiplies z exactly by c ~ 1/z from a table and adds
// m*ln2 - log c to log1p(z*c - 1); log10Of scales that double-double by 1/ln10. Inline so
// that the generators' loops keep them in registers; the rare cases are out of line.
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
// pi/2 as a double-double, for the reduction from the bits of 2/pi.
const double kHalfPiHi = 0x1.921fb54442d18p+0;
const double kHalfPiLo = 0x1.1a62633145c07p-54;
const double kTwoOverPi = 0x1.45f306dc9c883p-1;
const double kQuarterPi = 0x1.921fb54442d18p-1;
// Adding and subtracting this rounds a double below 2^51 to an integer, which then sits
// in the low bits of the sum's representation.
const double kRoundMagic = 0x1.8p52;
// Veltkamp's constant: splits a double into two halves of at most 26 bits.
const double kSplitter = 134217729.0;
// At and above this (and for Inf and NaN) the reduction is done out of line from the
// bits of 2/pi.
const double kExactReductionLimit = 0x1p34;

// ln2/128 = hi + lo; hi has 34 bits, so k * hi is exact for every k expOf forms.
const double kLn2Over128Hi = 0x1.62e42fef80000p-8;
const double kLn2Over128Lo = 0x1.1cf79abc9e3b4p-43;
const double k128OverLn2 = 0x1.71547652b82fep+7;
// ln10 and 1/ln10 as double-doubles.
const double kLn10Hi = 0x1.26bb1bbb55516p+1;
const double kLn10Lo = -0x1.f48ad494ea3e9p-53;
const double kInvLn10Hi = 0x1.bcb7b1526e50ep-2;
const double kInvLn10Lo = 0x1.95355baaafad3p-57;

// For logOf: c = 1/(1 + j/128) rounded to a multiple of 2^-11 (exactly 1 and 1/2 at the
// ends), and -log c = lo + hi with hi a multiple of 2^-42, so that m*kLn2Hi + hi is exact.
struct LogEntry {
    double c, hi, lo;
};
extern const LogEntry kLog[129];
// ln2 = kLn2Hi + kLn2Lo, kLn2Hi a multiple of 2^-42 (so m * kLn2Hi is exact for |m| < 2^11).
const double kLn2Hi = 0x1.62e42fefa3800p-1;
const double kLn2Lo = 0x1.ef35793c76730p-45;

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
double cosineOfOutsideExactRange(double x);
void sineCosineOfOutsideExactRange(double x, double& s, double& c);
double logOfOutsideNormalRange(double x);
double log10OfOutsideNormalRange(double x);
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
    // A = cos a, B = -sin a for the cosine, plus rlo times the derivative at a + d, B - A*d
    // (at a alone it would leave an error of d*rlo, up to 2^-63). head*dh is exact, and
    // |A| > |head*dh| unless A = 0, so hi + err is the exact sum. The small terms are
    // added first, err last: it comes last.
    const double p = B[2] * dh;
    const double hi = A[0] + p;
    const double small = (A[1] + (B[2] * dl + B[3] * d)) + ((B[0] * sd + A[0] * cd) + (B[0] - A[0] * d) * arlo);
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

namespace sample_math_detail {

// For pi/4 < |x| < 2^34: k = the nearest integer to x * 2/pi, r + rlo = x - k * pi/2;
// returns k mod 4.
SAMPLE_MATH_INLINE uint32_t reduce(double x, double ax, double& r, double& rlo)
{
    const double biased = x * kTwoOverPi + kRoundMagic;
    const uint32_t quadrant = lowBits(biased) & 3u;
    const double k = biased - kRoundMagic;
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
    return quadrant;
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
    double r;
    double rlo;
    const uint32_t quadrant = reduce(x, ax, r, rlo);
    return kernel(r, rlo, quadrant);
}

// cos x in double precision: sin(x + pi/2), one quadrant on.
SAMPLE_MATH_INLINE double cosineOf(double x)
{
    using namespace sample_math_detail;
    const double ax = x < 0.0 ? -x : x;
    if (ax <= kQuarterPi) {
        if (ax < 0x1p-27)
            return 1.0;  // x^2/2 is below a quarter of an ulp of 1
        return kernel(x, 0.0, 1);
    }
    if (!(ax < kExactReductionLimit))
        return cosineOfOutsideExactRange(x);  // also Inf and NaN
    double r;
    double rlo;
    const uint32_t quadrant = reduce(x, ax, r, rlo);
    return kernel(r, rlo, quadrant + 1u);
}

// s = sineOf(x) and c = cosineOf(x), their bits, from one reduction.
SAMPLE_MATH_INLINE void sineCosineOf(double x, double& s, double& c)
{
    using namespace sample_math_detail;
    const double ax = x < 0.0 ? -x : x;
    if (ax <= kQuarterPi) {
        s = ax < 0x1p-26 ? x : kernel(x, 0.0, 0);
        c = ax < 0x1p-27 ? 1.0 : kernel(x, 0.0, 1);
        return;
    }
    if (!(ax < kExactReductionLimit)) {
        sineCosineOfOutsideExactRange(x, s, c);
        return;
    }
    double r;
    double rlo;
    const uint32_t quadrant = reduce(x, ax, r, rlo);
    s = kernel(r, rlo, quadrant);
    c = kernel(r, rlo, quadrant + 1u);
}

namespace sample_math_detail {

// e^(x + xlo) for -745.2 < x < 709.79 and |xlo| <= ulp(x): x + xlo = (128m + j) * ln2/128 + r,
// |r| <= ln2/256, and 2^(j/128) * e^r = T + T*r + T*(e^r - 1 - r), T = head + tail the
// exact table value. expOf passes no xlo (kWithLow false): its operations are the ones
// it always had.
template <bool kWithLow>
SAMPLE_MATH_INLINE double expInRange(double x, double xlo)
{
    const double biased = x * k128OverLn2 + kRoundMagic;
    const int32_t n = static_cast<int32_t>(lowBits(biased));
    const double k = biased - kRoundMagic;
    const int32_t j = n & 127;
    const int32_t m = n >> 7;  // arithmetic shift: floor(n / 128)
    const double t = x - k * kLn2Over128Hi;  // exact
    // xlo joins the small product (both far below t), so r carries it.
    const double q = kWithLow ? k * kLn2Over128Lo - xlo : k * kLn2Over128Lo;
    const double r = t - q;
    const double rlo = (t - r) - q;
    const Exp2Entry& e = kExp2[j];
    double y;
    if (!kWithLow) {
        // r = rh + rl with rh on a 2^-35 grid (at most 27 bits), so head*rh is exact.
        const double rh = (r + 0x1.8p17) - 0x1.8p17;
        const double rl = r - rh;
        const double p = e.head * rh;
        const double poly =
            (r * r) *
            (0.5 + r * (0x1.5555555555555p-3 +
                        r * (0x1.5555555555555p-5 + r * (0x1.1111111111111p-7 + r * 0x1.6c16c16c16c17p-10))));
        const double hi = e.hi + p;  // |p| < e.hi / 256
        const double small = (e.lo + (e.head * rl + e.tail * r)) + e.hi * (rlo + poly);
        const double err = p - (hi - e.hi);
        const double lo = small + err;
        y = hi + lo;
    } else {
        // exp10Of's decimal powers come within 2^-72 of halfway points more often than a
        // few in a million: T*r^2/2 joins the exact leading sum as well, and the series
        // goes one term further. rh on a 2^-34 grid has at most 26 bits: rh^2/2 is exact.
        const double rh = (r + 0x1.8p18) - 0x1.8p18;
        const double rl = r - rh;
        const double p = e.head * rh;
        const double sq = 0.5 * (rh * rh);
        const double sqs = sq * kSplitter;
        const double sqh = sqs - (sqs - sq);
        const double p2 = e.head * sqh;  // exact: two 26-bit factors
        const double rest =
            ((rh * rl + 0.5 * (rl * rl)) + (sq - sqh)) +
            (r * r) * r *
                (0x1.5555555555555p-3 +
                 r * (0x1.5555555555555p-5 + r * (0x1.1111111111111p-7 + r * (0x1.6c16c16c16c17p-10 + r * 0x1.a01a01a01a01ap-13))));
        const double hi = e.hi + p;  // |p| < e.hi / 256
        const double err = p - (hi - e.hi);
        const double hi2 = hi + p2;  // |p2| < hi / 2^17
        const double err2 = p2 - (hi2 - hi);
        const double small = (e.lo + ((e.head * rl + e.tail * r) + e.tail * sqh)) + e.hi * (rlo + rest);
        const double lo = small + (err + err2);
        y = hi2 + lo;
    }
    if (m >= -1022 && m <= 1023)
        return y * powerOfTwo(m);
    return scaleOutsideNormalRange(y, m);
}

// hi + lo ~ log x for a positive normal x, |lo| below a 2^-15th of |hi| or ulp(hi);
// extra is subtracted from the exponent (the subnormals come scaled by 2^extra). Every
// step but the last sums is exact or carries its rounding error along.
SAMPLE_MATH_INLINE void logParts(double x, int32_t extra, double& hi, double& lo)
{
    const __m128i bits = _mm_castpd_si128(_mm_set_sd(x));
    // m as a double without a conversion: 2^52 + biased exponent, less 2^52 + 1023.
    const __m128d exponent = _mm_castsi128_pd(_mm_or_si128(_mm_srli_epi64(bits, 52), _mm_set_epi32(0, 0, 0x43300000, 0)));
    const double m = _mm_cvtsd_f64(exponent) - (0x1p52 + 1023.0 + static_cast<double>(extra));
    // z in [1, 2): x's significand.
    const double z = _mm_cvtsd_f64(
        _mm_or_pd(_mm_and_pd(_mm_castsi128_pd(bits), _mm_castsi128_pd(_mm_set_epi32(0, 0, 0x000fffff, -1))), _mm_set_sd(1.0)));
    // j = the nearest integer to (z - 1) * 128, 0..128: the low bits of the rounding sum are 128 + j.
    const uint32_t j = lowBits(z + 0x1.8p45) - 128u;
    const LogEntry& e = kLog[j];
    // z*c - 1 exactly as r + rlo: zh (on a 2^-41 grid) times c (11 bits) is exact and
    // within 2^-7 of 1, zl * c is exact, and a two-sum adds them.
    const double zh = (z + 0x1.8p11) - 0x1.8p11;
    const double zl = z - zh;
    const double a = zh * e.c - 1.0;
    const double b = zl * e.c;
    const double r = a + b;
    const double bv = r - a;
    const double rlo = (a - (r - bv)) + (b - bv);
    // r^2/2 exactly as sqh + sql (Dekker).
    const double rs = r * kSplitter;
    const double rh = rs - (rs - r);
    const double rt = r - rh;
    const double sq = r * r;
    const double sqh = 0.5 * sq;
    const double sql = 0.5 * (((rh * rh - sq) + 2.0 * (rh * rt)) + rt * rt);
    // log1p(r) - r + r^2/2, |r| < 0.0045: the series through r^9 (r^10/10 < 2^-75 r).
    const double poly =
        (sq * r) *
        (0x1.5555555555555p-2 +
         r * (-0.25 + r * (0.2 + r * (-0x1.5555555555555p-3 +
                                       r * (0x1.2492492492492p-3 + r * (-0.125 + r * 0x1.c71c71c71c71cp-4))))));
    // T = m*ln2 - log c: thi exact.
    const double thi = m * kLn2Hi + e.hi;
    const double tlo = m * kLn2Lo + e.lo;
    // thi + r - sqh by two two-sums; the rest, small, in lo.
    const double s1 = thi + r;
    const double v1 = s1 - thi;
    const double e1 = (thi - (s1 - v1)) + (r - v1);
    const double s2 = s1 - sqh;
    const double v2 = s2 - s1;
    const double e2 = (s1 - (s2 - v2)) + (-sqh - v2);
    hi = s2;
    lo = ((tlo + (rlo - r * rlo)) + (poly - sql)) + (e1 + e2);
}

// (hi + lo) / ln10: hi times the leading part of 1/ln10 exactly (Dekker), the rest rounded.
SAMPLE_MATH_INLINE double log10FromParts(double hi, double lo)
{
    const double hs = hi * kSplitter;
    const double hh = hs - (hs - hi);
    const double hl = hi - hh;
    const double is = kInvLn10Hi * kSplitter;
    const double ih = is - (is - kInvLn10Hi);
    const double il = kInvLn10Hi - ih;
    const double p = hi * kInvLn10Hi;
    const double pl = (((hh * ih - p) + hh * il) + hl * ih) + hl * il;
    return p + ((pl + hi * kInvLn10Lo) + lo * kInvLn10Hi);
}

}  // namespace sample_math_detail

// e^x in double precision: overflow gives +Inf, underflow 0, NaN NaN.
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
    return expInRange<false>(x, 0.0);
}

// 10^x in double precision: exact for every integer x whose power is a double (0..22);
// overflow gives +Inf, underflow 0, NaN NaN.
SAMPLE_MATH_INLINE double exp10Of(double x)
{
    using namespace sample_math_detail;
    if (!(x < 308.26)) {
        if (x != x)
            return x + x;
        return 0x1p1023 * 2.0;  // above log10 of the largest double; +Inf
    }
    if (!(x > -323.7))
        return 0.0;  // below half the smallest subnormal
    // x * ln10 = yh + yl, exact to about 2^-104 relative (Dekker's product).
    const double xs = x * kSplitter;
    const double xh = xs - (xs - x);
    const double xl = x - xh;
    const double ls = kLn10Hi * kSplitter;
    const double lh = ls - (ls - kLn10Hi);
    const double ll = kLn10Hi - lh;
    const double yh = x * kLn10Hi;
    const double yl = ((((xh * lh - yh) + xh * ll) + xl * lh) + xl * ll) + x * kLn10Lo;
    const double y = yh + yl;
    const double ylo = yl - (y - yh);
    if (!(y < 709.79))
        return 0x1p1023 * 2.0;
    if (!(y > -745.2))
        return 0.0;
    return expInRange<true>(y, ylo);
}

// log x in double precision: log 1 = +0, log 0 = -Inf, log of a negative number NaN,
// log +Inf = +Inf.
SAMPLE_MATH_INLINE double logOf(double x)
{
    using namespace sample_math_detail;
    if (!(x >= 0x1p-1022 && x <= 0x1.fffffffffffffp1023))
        return logOfOutsideNormalRange(x);
    double hi;
    double lo;
    logParts(x, 0, hi, lo);
    return hi + lo;
}

// log10 x in double precision: exactly k for x = 10^k, k = 0..22, and for the doubles
// nearest 10^k down to the smallest; special values as logOf.
SAMPLE_MATH_INLINE double log10Of(double x)
{
    using namespace sample_math_detail;
    if (!(x >= 0x1p-1022 && x <= 0x1.fffffffffffffp1023))
        return log10OfOutsideNormalRange(x);
    double hi;
    double lo;
    logParts(x, 0, hi, lo);
    return log10FromParts(hi, lo);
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
                                     _mm_add_pd(_mm_add_pd(_mm_mul_pd(b0, sd), _mm_mul_pd(a0, cd)),
                                                _mm_mul_pd(_mm_sub_pd(b0, _mm_mul_pd(a0, d)), arlo)));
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

__attribute__((noinline)) inline __m128d cosineOfEachLane(__m128d x)
{
    double v[2];
    _mm_storeu_pd(v, x);
    return _mm_setr_pd(cosineOf(v[0]), cosineOf(v[1]));
}

__attribute__((noinline)) inline void sineCosineOfEachLane(__m128d x, __m128d& s, __m128d& c)
{
    double v[2];
    double sv[2];
    double cv[2];
    _mm_storeu_pd(v, x);
    sineCosineOf(v[0], sv[0], cv[0]);
    sineCosineOf(v[1], sv[1], cv[1]);
    s = _mm_loadu_pd(sv);
    c = _mm_loadu_pd(cv);
}

__attribute__((noinline)) inline __m128d expOfEachLane(__m128d x)
{
    double v[2];
    _mm_storeu_pd(v, x);
    return _mm_setr_pd(expOf(v[0]), expOf(v[1]));
}

__attribute__((noinline)) inline __m128d logOfEachLane(__m128d x)
{
    double v[2];
    _mm_storeu_pd(v, x);
    return _mm_setr_pd(logOf(v[0]), logOf(v[1]));
}

// reduce() of each lane when both lanes take the same one of its two common paths, or
// x itself in quadrant 0 when both lie within pi/4 (as the scalar functions take them;
// the kernel marks the tiny ones rare); false otherwise. Lanes that would take the
// near-multiple branch are marked in rare.
SAMPLE_MATH_INLINE bool reducePair(__m128d x, __m128d& r, __m128d& rlo, __m128i& quadrantBits, __m128d& rare)
{
    const __m128d ax = absOf(x);
    if (_mm_movemask_pd(_mm_cmple_pd(ax, both(kQuarterPi))) == 3) {  // false for NaN
        r = x;
        rlo = _mm_setzero_pd();
        quadrantBits = _mm_setzero_si128();
        rare = _mm_setzero_pd();
        return true;
    }
    const __m128d aboveQuarter = _mm_cmpgt_pd(ax, both(kQuarterPi));  // false for NaN
    const int shortLanes = _mm_movemask_pd(_mm_and_pd(aboveQuarter, _mm_cmplt_pd(ax, both(kShortReductionLimit))));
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
        return true;
    }
    if (_mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(ax, both(kShortReductionLimit)),
                                   _mm_cmplt_pd(ax, both(kExactReductionLimit)))) == 3) {
        const __m128d biased = _mm_add_pd(_mm_mul_pd(x, both(kTwoOverPi)), both(kRoundMagic));
        quadrantBits = _mm_castpd_si128(biased);
        const __m128d k = _mm_sub_pd(biased, both(kRoundMagic));
        rare = _mm_setzero_pd();
        reduceWidePair(x, k, r, rlo, rare);
        return true;
    }
    return false;
}

}  // namespace sample_math_detail

// sineOf of each lane, with sineOf's bits.
SAMPLE_MATH_INLINE __m128d sineOfPair(__m128d x)
{
    using namespace sample_math_detail;
    __m128d rare;
    __m128d r;
    __m128d rlo;
    __m128i quadrantBits;
    if (!reducePair(x, r, rlo, quadrantBits, rare))
        return sineOfEachLane(x);
    const __m128d v = kernelPair(r, rlo, quadrantBits, rare);
    if (_mm_movemask_pd(rare) != 0)
        return sineOfEachLane(x);
    return v;
}

// cosineOf of each lane, with cosineOf's bits.
SAMPLE_MATH_INLINE __m128d cosineOfPair(__m128d x)
{
    using namespace sample_math_detail;
    __m128d rare;
    __m128d r;
    __m128d rlo;
    __m128i quadrantBits;
    if (!reducePair(x, r, rlo, quadrantBits, rare))
        return cosineOfEachLane(x);
    const __m128d v = kernelPair(r, rlo, _mm_add_epi32(quadrantBits, _mm_set1_epi32(1)), rare);
    if (_mm_movemask_pd(rare) != 0)
        return cosineOfEachLane(x);
    return v;
}

// sineOf and cosineOf of each lane, with their bits, from one reduction.
SAMPLE_MATH_INLINE void sineCosineOfPair(__m128d x, __m128d& s, __m128d& c)
{
    using namespace sample_math_detail;
    __m128d rare;
    __m128d r;
    __m128d rlo;
    __m128i quadrantBits;
    if (!reducePair(x, r, rlo, quadrantBits, rare)) {
        sineCosineOfEachLane(x, s, c);
        return;
    }
    s = kernelPair(r, rlo, quadrantBits, rare);
    c = kernelPair(r, rlo, _mm_add_epi32(quadrantBits, _mm_set1_epi32(1)), rare);
    if (_mm_movemask_pd(rare) != 0)
        sineCosineOfEachLane(x, s, c);
}

// logOf of each lane, with logOf's bits.
SAMPLE_MATH_INLINE __m128d logOfPair(__m128d x)
{
    using namespace sample_math_detail;
    if (_mm_movemask_pd(_mm_and_pd(_mm_cmpge_pd(x, both(0x1p-1022)), _mm_cmple_pd(x, both(0x1.fffffffffffffp1023)))) != 3)
        return logOfEachLane(x);
    const __m128i bits = _mm_castpd_si128(x);
    const __m128d exponent = _mm_castsi128_pd(_mm_or_si128(_mm_srli_epi64(bits, 52), _mm_set_epi32(0x43300000, 0, 0x43300000, 0)));
    const __m128d m = _mm_sub_pd(exponent, both(0x1p52 + 1023.0));
    const __m128d z = _mm_or_pd(_mm_and_pd(x, _mm_castsi128_pd(_mm_set_epi32(0x000fffff, -1, 0x000fffff, -1))), both(1.0));
    const __m128i jBits = _mm_castpd_si128(_mm_add_pd(z, both(0x1.8p45)));
    const LogEntry& t0 = kLog[lowBitsOfLane0(jBits) - 128u];
    const LogEntry& t1 = kLog[lowBitsOfLane1(jBits) - 128u];
    __m128d c, eHi;
    loadColumns(&t0.c, &t1.c, c, eHi);
    const __m128d eLo = pairAt(&t0.lo, &t1.lo);
    const __m128d zh = _mm_sub_pd(_mm_add_pd(z, both(0x1.8p11)), both(0x1.8p11));
    const __m128d zl = _mm_sub_pd(z, zh);
    const __m128d a = _mm_sub_pd(_mm_mul_pd(zh, c), both(1.0));
    const __m128d b = _mm_mul_pd(zl, c);
    const __m128d r = _mm_add_pd(a, b);
    const __m128d bv = _mm_sub_pd(r, a);
    const __m128d rlo = _mm_add_pd(_mm_sub_pd(a, _mm_sub_pd(r, bv)), _mm_sub_pd(b, bv));
    const __m128d rs = _mm_mul_pd(r, both(kSplitter));
    const __m128d rh = _mm_sub_pd(rs, _mm_sub_pd(rs, r));
    const __m128d rt = _mm_sub_pd(r, rh);
    const __m128d sq = _mm_mul_pd(r, r);
    const __m128d sqh = _mm_mul_pd(both(0.5), sq);
    const __m128d sql = _mm_mul_pd(
        both(0.5), _mm_add_pd(_mm_add_pd(_mm_sub_pd(_mm_mul_pd(rh, rh), sq), _mm_mul_pd(both(2.0), _mm_mul_pd(rh, rt))),
                              _mm_mul_pd(rt, rt)));
    // logParts' polynomial from the inside out.
    const __m128d c8 = _mm_add_pd(both(-0.125), _mm_mul_pd(r, both(0x1.c71c71c71c71cp-4)));
    const __m128d c7 = _mm_add_pd(both(0x1.2492492492492p-3), _mm_mul_pd(r, c8));
    const __m128d c6 = _mm_add_pd(both(-0x1.5555555555555p-3), _mm_mul_pd(r, c7));
    const __m128d c5 = _mm_add_pd(both(0.2), _mm_mul_pd(r, c6));
    const __m128d c4 = _mm_add_pd(both(-0.25), _mm_mul_pd(r, c5));
    const __m128d c3 = _mm_add_pd(both(0x1.5555555555555p-2), _mm_mul_pd(r, c4));
    const __m128d poly = _mm_mul_pd(_mm_mul_pd(sq, r), c3);
    const __m128d thi = _mm_add_pd(_mm_mul_pd(m, both(kLn2Hi)), eHi);
    const __m128d tlo = _mm_add_pd(_mm_mul_pd(m, both(kLn2Lo)), eLo);
    const __m128d s1 = _mm_add_pd(thi, r);
    const __m128d v1 = _mm_sub_pd(s1, thi);
    const __m128d e1 = _mm_add_pd(_mm_sub_pd(thi, _mm_sub_pd(s1, v1)), _mm_sub_pd(r, v1));
    const __m128d s2 = _mm_sub_pd(s1, sqh);
    const __m128d v2 = _mm_sub_pd(s2, s1);
    const __m128d e2 = _mm_add_pd(_mm_sub_pd(s1, _mm_sub_pd(s2, v2)), _mm_sub_pd(_mm_xor_pd(sqh, both(-0.0)), v2));
    const __m128d lo = _mm_add_pd(
        _mm_add_pd(_mm_add_pd(tlo, _mm_sub_pd(rlo, _mm_mul_pd(r, rlo))), _mm_sub_pd(poly, sql)), _mm_add_pd(e1, e2));
    return _mm_add_pd(s2, lo);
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
