#include "synth/sample_math.h"

namespace sample_math_detail {

namespace {

// The bits of 2/pi after the binary point, 32 at a time: enough for every double.
const uint32_t kTwoOverPiWords[48] = {
    0xa2f9836e, 0x4e441529, 0xfc2757d1, 0xf534ddc0, 0xdb629599, 0x3c439041,
    0xfe5163ab, 0xdebbc561, 0xb7246e3a, 0x424dd2e0, 0x06492eea, 0x09d1921c,
    0xfe1deb1c, 0xb129a73e, 0xe88235f5, 0x2ebb4484, 0xe99c7026, 0xb45f7e41,
    0x3991d639, 0x835339f4, 0x9c845f8b, 0xbdf9283b, 0x1ff897ff, 0xde05980f,
    0xef2f118b, 0x5a0a6d1f, 0x6d367ecf, 0x27cb09b7, 0x4f463f66, 0x9e5fea2d,
    0x7527bac7, 0xebe5f17b, 0x3d0739f7, 0x8a5292ea, 0x6bfb5fb1, 0x1f8d5d08,
    0x56033046, 0xfc7b6bab, 0xf0cfbc20, 0x9af4361d, 0xa9e39161, 0x5ee61b08,
    0x6599855f, 0x14a06840, 0x8dffd880, 0x4d732731, 0x06061556, 0xca73a8c9,
};

uint64_t bitsOf(double v)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_castpd_si128(_mm_set_sd(v))))) |
           (static_cast<uint64_t>(static_cast<uint32_t>(
                _mm_cvtsi128_si32(_mm_srli_epi64(_mm_castpd_si128(_mm_set_sd(v)), 32))))
            << 32);
}

// u * 2^(-32 * place) exactly, without the x87 conversions of the 32-bit ABI.
double wordAt(uint32_t u, int place)
{
    const double big = _mm_cvtsd_f64(_mm_castsi128_pd(_mm_set_epi32(0, 0, 0x43300000, static_cast<int>(u))));
    double v = big - 0x1p52;
    for (int i = 0; i < place; ++i)
        v *= 0x1p-32;
    return v;
}

// For finite |x| >= 2^34 (it works for any finite x): k = the nearest integer to x * 2/pi
// and r + rlo = x - k * pi/2, from the product of x's 53-bit significand with the bits of
// 2/pi that matter (Payne and Hanek); returns k mod 4. The fraction of x * 2/pi is kept
// to 224 bits: no double comes closer than 2^-62 (in units of pi/2) to a multiple of
// pi/2, so the four words from the first nonzero one carry at least 96 significant bits.
uint32_t reduceLarge(double x, double& r, double& rlo)
{
    const uint64_t bits = bitsOf(x);
    const bool negative = (bits >> 63) != 0;
    const int32_t e = static_cast<int32_t>((bits >> 52) & 0x7ff) - 1075;  // x = m * 2^e
    const uint64_t m = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    // e = 32q + s: x = M * 2^(32q), M = m * 2^s in three words.
    const int32_t s = e & 31;
    const int32_t q = (e - s) / 32;
    const uint64_t shifted = m << s;
    const uint32_t M[3] = {static_cast<uint32_t>(shifted), static_cast<uint32_t>(shifted >> 32),
                           s == 0 ? 0u : static_cast<uint32_t>(m >> (64 - s))};
    // M_k * w_i has the weight 2^(32(k + q - i - 1)); place a = i + 1 - k - q counts the
    // words after the binary point (0: the integer word, whose higher neighbours are
    // multiples of 4 and dropped).
    const int kPlaces = 8;
    uint64_t acc[kPlaces] = {};
    for (int a = 0; a < kPlaces; ++a) {
        for (int k = 0; k < 3; ++k) {
            const int i = a + k + q - 1;
            if (i < 0 || i >= 48)
                continue;
            const uint64_t product = static_cast<uint64_t>(M[k]) * kTwoOverPiWords[i];
            acc[a] += static_cast<uint32_t>(product);
            if (a > 0)
                acc[a - 1] += product >> 32;
        }
    }
    for (int a = kPlaces - 1; a > 0; --a) {
        acc[a - 1] += acc[a] >> 32;
        acc[a] &= 0xffffffffu;
    }
    uint32_t quadrant = static_cast<uint32_t>(acc[0]) & 3u;
    uint32_t f[kPlaces - 1];
    for (int a = 1; a < kPlaces; ++a)
        f[a - 1] = static_cast<uint32_t>(acc[a]);
    // A fraction of one half or more rounds k up and leaves 1 - fraction below.
    const bool up = (f[0] >> 31) != 0;
    if (up) {
        ++quadrant;
        uint32_t borrow = 1;
        for (int a = kPlaces - 2; a >= 0; --a) {
            const uint64_t v = static_cast<uint64_t>(~f[a]) + borrow;
            f[a] = static_cast<uint32_t>(v);
            borrow = static_cast<uint32_t>(v >> 32);
        }
    }
    int lead = 0;
    while (lead < kPlaces - 5 && f[lead] == 0)
        ++lead;
    // The fraction as fh + fl from four words, then times pi/2 as a double-double.
    const double d0 = wordAt(f[lead], lead + 1);
    const double d1 = wordAt(f[lead + 1], lead + 2);
    const double d2 = wordAt(f[lead + 2], lead + 3);
    const double d3 = wordAt(f[lead + 3], lead + 4);
    const double fh = d0 + d1;
    const double fl = ((d0 - fh) + d1) + (d2 + d3);
    const double fs = fh * kSplitter;
    const double fhh = fs - (fs - fh);
    const double fhl = fh - fhh;
    const double ps = kHalfPiHi * kSplitter;
    const double ph = ps - (ps - kHalfPiHi);
    const double pl = kHalfPiHi - ph;
    const double p = fh * kHalfPiHi;
    const double pe = (((fhh * ph - p) + fhh * pl) + fhl * ph) + fhl * pl;
    const double lo = pe + (fh * kHalfPiLo + fl * kHalfPiHi);
    double hi = p + lo;
    double low = lo - (hi - p);
    if (up != negative) {
        hi = -hi;
        low = -low;
    }
    r = hi;
    rlo = low;
    return negative ? (0u - quadrant) & 3u : quadrant & 3u;
}

const double kNaN = __builtin_nan("");
const double kInfinity = __builtin_inf();

}  // namespace

double sineOfOutsideExactRange(double x)
{
    if (!(x - x == 0.0))
        return x - x;  // Inf and NaN
    double r;
    double rlo;
    const uint32_t quadrant = reduceLarge(x, r, rlo);
    return kernel(r, rlo, quadrant);
}

double cosineOfOutsideExactRange(double x)
{
    if (!(x - x == 0.0))
        return x - x;
    double r;
    double rlo;
    const uint32_t quadrant = reduceLarge(x, r, rlo);
    return kernel(r, rlo, quadrant + 1u);
}

void sineCosineOfOutsideExactRange(double x, double& s, double& c)
{
    if (!(x - x == 0.0)) {
        s = x - x;
        c = s;
        return;
    }
    double r;
    double rlo;
    const uint32_t quadrant = reduceLarge(x, r, rlo);
    s = kernel(r, rlo, quadrant);
    c = kernel(r, rlo, quadrant + 1u);
}

// Zero, subnormal, negative, infinite or NaN.
double logOfOutsideNormalRange(double x)
{
    if (x != x)
        return x + x;
    if (x == 0.0)
        return -kInfinity;
    if (x < 0.0)
        return kNaN;
    if (x > 1.0)
        return x;  // +Inf
    double hi;
    double lo;
    logParts(x * 0x1p54, 54, hi, lo);
    return hi + lo;
}

double log10OfOutsideNormalRange(double x)
{
    if (!(x > 0.0) || x > 1.0)
        return logOfOutsideNormalRange(x);
    double hi;
    double lo;
    logParts(x * 0x1p54, 54, hi, lo);
    return log10FromParts(hi, lo);
}

// x very close to k * pi/2: redo the reduction from the exact t2 = x - k * (pi1 + pi2)
// with two more pieces of pi/2 taken exactly, summing without losing a bit until the
// cancellation has happened.
void reduceNearMultiple(double t2, double k, double& r, double& rlo)
{
    const double ks = k * kSplitter;
    const double kh = ks - (ks - k);
    const double kl = k - kh;
    const double ph = k * kHalfPi3;
    const double pl = ((kh * kHalfPi3Head - ph) + kh * kHalfPi3Tail + kl * kHalfPi3Head) + kl * kHalfPi3Tail;
    const double qh = k * kHalfPi4;
    const double ql = ((kh * kHalfPi4Head - qh) + kh * kHalfPi4Tail + kl * kHalfPi4Head) + kl * kHalfPi4Tail;
    const double w = k * kHalfPi5;

    struct Sum {
        double s, e;
    };
    // Knuth's two-sum: s + e = a + b exactly.
    auto twoSum = [](double a, double b) {
        const double s = a + b;
        const double bv = s - a;
        return Sum{s, (a - (s - bv)) + (b - bv)};
    };
    const Sum a = twoSum(t2, -ph);
    const Sum b = twoSum(a.s, -pl);
    const Sum c = twoSum(b.s, -qh);
    const double lo = ((a.e + b.e) + c.e) - ql - w;
    const Sum d = twoSum(c.s, lo);
    r = d.s;
    rlo = d.e;
}

double scaleOutsideNormalRange(double y, int32_t m)
{
    // 2^m itself is not a normal double: scale in two steps (the last one rounds once
    // more for a subnormal result, staying within 1 ulp).
    const int32_t half = m / 2;
    return (y * powerOfTwo(half)) * powerOfTwo(m - half);
}

}  // namespace sample_math_detail
