// The elementary functions: required values, special values, values known to be hard, and
// (on the Linux build) millions of arguments against the x87 long-double functions, whose
// 64-bit mantissas decide the correctly rounded double except near halfway points. The
// packed versions against the scalar ones, bit for bit.
#include <gtest/gtest.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <limits>
#include <string>
#include <random>
#include <vector>

#include "synth/sample_math.h"

namespace {

uint64_t bitsOf(double v)
{
    uint64_t u;
    memcpy(&u, &v, sizeof u);
    return u;
}

struct Reference {
    double x;
    double expected;  // the correctly rounded value, computed at 300-bit precision
};

TEST(SampleMath, ValuesTheGeneratorsRelyOn)
{
    // The tone's fifth sample at 1 kHz / 48 kHz: just below 1/2, so 1000 times it truncates to 499.
    EXPECT_EQ(sineOf(0.5235987755982988), 0.49999999999999994);
    EXPECT_EQ(static_cast<int32_t>(sineOf(0.5235987755982988) * 1000.0), 499);
    EXPECT_EQ(sineOf(3.141592653589793), 1.2246467991473532e-16);
    EXPECT_EQ(bitsOf(sineOf(-0.0)), bitsOf(-0.0));
    EXPECT_EQ(bitsOf(sineOf(0.0)), bitsOf(0.0));
    EXPECT_EQ(sineOf(1.5707963267948966), 1.0);
    EXPECT_EQ(expOf(0.0), 1.0);
    EXPECT_EQ(expOf(-0.0), 1.0);
}

TEST(SampleMath, SpecialValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    EXPECT_TRUE(isnan(sineOf(inf)));
    EXPECT_TRUE(isnan(sineOf(-inf)));
    EXPECT_TRUE(isnan(sineOf(nan)));
    // Below 2^-26 sin x rounds to x itself, with its sign.
    for (double x : {tiny, -tiny, 1e-310, -1e-310, 0x1p-1022, 1e-300, -0x1.fffffffffffffp-27})
        EXPECT_EQ(bitsOf(sineOf(x)), bitsOf(x)) << x;
    EXPECT_EQ(sineOf(0x1p-26), 0x1p-26);
    EXPECT_EQ(sineOf(0x1p-25), 0x1.fffffffffffffp-26);
    // Beyond the exact reduction: still a sine.
    for (double x : {0x1p34, 1e20, -1e300, std::numeric_limits<double>::max()}) {
        const double v = sineOf(x);
        EXPECT_TRUE(v >= -1.0 && v <= 1.0) << x;
        EXPECT_EQ(sineOf(-x), -v) << x;
    }

    EXPECT_TRUE(isnan(expOf(nan)));
    EXPECT_EQ(expOf(inf), inf);
    EXPECT_EQ(bitsOf(expOf(-inf)), bitsOf(0.0));
    EXPECT_EQ(expOf(709.782712893384), 0x1.fffffffffff2ap+1023);  // the largest finite result
    for (double x : {709.7827128933841, 709.79, 710.0, 1e300})
        EXPECT_EQ(expOf(x), inf) << x;
    for (double x : {-745.1332191019412, -745.2, -746.0, -1e300})
        EXPECT_EQ(bitsOf(expOf(x)), bitsOf(0.0)) << x;
    EXPECT_EQ(expOf(-745.1332191019411), tiny);  // rounds up to the smallest subnormal
    EXPECT_EQ(expOf(1e-300), 1.0);
}

TEST(SampleMath, SpecialValuesOfCosineAndLogarithms)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double tiny = std::numeric_limits<double>::denorm_min();
    const double big = std::numeric_limits<double>::max();
    for (double x : {inf, -inf, nan}) {
        EXPECT_TRUE(isnan(cosineOf(x))) << x;
        double s = 0.0;
        double c = 0.0;
        sineCosineOf(x, s, c);
        EXPECT_TRUE(isnan(s) && isnan(c)) << x;
    }
    for (double x : {0.0, -0.0, tiny, -1e-300, 0x1.fffffffffffffp-28})
        EXPECT_EQ(cosineOf(x), 1.0) << x;
    EXPECT_EQ(cosineOf(0x1p-26), 0x1.fffffffffffffp-1);
    EXPECT_EQ(cosineOf(3.141592653589793), -1.0);
    EXPECT_EQ(cosineOf(1.5707963267948966), 0x1.1a62633145c07p-54);
    for (double x : {0x1p34, 1e20, -1e300, big}) {
        const double v = cosineOf(x);
        EXPECT_TRUE(v >= -1.0 && v <= 1.0) << x;
        EXPECT_EQ(cosineOf(-x), v) << x;
    }

    EXPECT_EQ(bitsOf(logOf(1.0)), bitsOf(0.0));
    EXPECT_EQ(bitsOf(log10Of(1.0)), bitsOf(0.0));
    for (double x : {0.0, -0.0}) {
        EXPECT_EQ(logOf(x), -inf);
        EXPECT_EQ(log10Of(x), -inf);
    }
    for (double x : {-tiny, -1.0, -inf, nan}) {
        EXPECT_TRUE(isnan(logOf(x))) << x;
        EXPECT_TRUE(isnan(log10Of(x))) << x;
    }
    EXPECT_EQ(logOf(inf), inf);
    EXPECT_EQ(log10Of(inf), inf);
    EXPECT_EQ(logOf(tiny), -0x1.74385446d71c3p+9);  // -744.44007192138122
    EXPECT_EQ(log10Of(tiny), -0x1.434e6420f4374p+8);  // -323.3062153431158
    EXPECT_EQ(logOf(big), 0x1.62e42fefa39efp+9);     // 709.78271289338397
    EXPECT_EQ(log10Of(big), 0x1.34413509f79ffp+8);   // 308.25471555991675
    EXPECT_EQ(logOf(2.718281828459045), 1.0);
    EXPECT_EQ(logOf(2.0), 0x1.62e42fefa39efp-1);

    EXPECT_TRUE(isnan(exp10Of(nan)));
    EXPECT_EQ(exp10Of(inf), inf);
    EXPECT_EQ(bitsOf(exp10Of(-inf)), bitsOf(0.0));
    EXPECT_EQ(exp10Of(0.0), 1.0);
    EXPECT_EQ(exp10Of(-0.0), 1.0);
    EXPECT_EQ(exp10Of(308.2547155599167), 0x1.ffffffffffba1p+1023);
    EXPECT_EQ(exp10Of(22.5), 0x1.ac918bbfa5243p+74);
    EXPECT_EQ(exp10Of(-0.5), 0x1.43d136248490fp-2);
    for (double x : {308.25471555991675, 308.26, 400.0, 1e300})
        EXPECT_EQ(exp10Of(x), inf) << x;
    EXPECT_EQ(exp10Of(-323.3062153431158), tiny);
    for (double x : {-323.7, -324.0, -1e300})
        EXPECT_EQ(bitsOf(exp10Of(x)), bitsOf(0.0)) << x;
}

// Decimal powers: 10^k for every integer k is the correctly rounded one (the C library's
// reading of "1ek"), and the logarithm of that double is k again (for the normal ones:
// a subnormal is too coarse for it).
TEST(SampleMath, PowersOfTen)
{
    for (int k = -307; k <= 308; ++k) {
        char text[16];
        snprintf(text, sizeof text, "1e%d", k);
        const double p = strtod(text, nullptr);
        EXPECT_EQ(exp10Of(static_cast<double>(k)), p) << k;
        EXPECT_EQ(log10Of(p), static_cast<double>(k)) << k;
    }
    // The subnormal powers come within one unit.
    for (int k = -323; k <= -308; ++k) {
        char text[16];
        snprintf(text, sizeof text, "1e%d", k);
        const double p = strtod(text, nullptr);
        EXPECT_LE(fabs(exp10Of(static_cast<double>(k)) - p), 0x1p-1074) << k;
    }
}

// The same bits on every build: values computed elsewhere at high precision.
TEST(SampleMath, ReferenceValues)
{
    const Reference sines[] = {
        {0x1.999999999999ap-4, 0x1.98eaecb8bcb2cp-4},  // 0.1
        {0x1.921fb54442d18p-1, 0x1.6a09e667f3bccp-1},  // 0.7853981633974483
        {0x1.921fb54442d19p-1, 0x1.6a09e667f3bcdp-1},  // 0.7853981633974484
        {0x1.0000000000000p+0, 0x1.aed548f090ceep-1},  // 1.0
        {0x1.0000000000000p+1, 0x1.d18f6ead1b446p-1},  // 2.0
        {0x1.9000000000000p+6, -0x1.03425b78c4db8p-1},  // 100.0
        {0x1.81cd6c8b43958p+13, -0x1.687d5890974a5p-1},  // 12345.678
        {0x1.cc31b9797657bp+21, -0x1.8029c8744b4b1p-33},  // 3769911.1843077517
        {0x1.8392c00000000p+23, -0x1.f881179df3c35p-1},  // 12700000.0
        {0x1.65a0bc0000000p+31, 0x1.f958b458cc91bp-1},  // 3000000000.0
        {0x1.2a05f20000000p+33, -0x1.f334c7896a4e3p-2},  // 10000000000.0
        {0x1.faa3b50000000p+33, -0x1.863501c7cd92fp-2},  // 17000000000.0
        {-0x1.4000000000000p+1, -0x1.326af0dcfcab1p-1},  // -2.5
        {-0x1.e848000000000p+19, 0x1.6664b2568d867p-2},  // -1000000.0
        {0x1.4b9ad0f953a6ep+31, 0x1.fcd4bcb9a2a3bp-1},  // 2781702268.6633825
        {0x1.34f0696513270p+30, 0x1.f13394a4c9859p-1},  // 1295784537.2687035
        {0x1.4d474883171ffp+32, -0x1.42f193c2c64e1p-1},  // 5591484547.090331
        {0x1.28b2f3a47e100p+29, -0x1.883ea98c179dep-4},  // 622222964.561554
    };
    for (const Reference& c : sines)
        EXPECT_EQ(sineOf(c.x), c.expected) << c.x;
    const Reference exps[] = {
        {0x1.56e1fc2f8f359p-997, 0x1.0000000000000p+0},  // 1e-300
        {0x1.b7cdfd9d7bdbbp-34, 0x1.000000006df38p+0},  // 1e-10
        {0x1.0000000000000p-1, 0x1.a61298e1e069cp+0},  // 0.5
        {0x1.0000000000000p+0, 0x1.5bf0a8b145769p+1},  // 1.0
        {0x1.0000000000000p+1, 0x1.d8e64b8d4ddaep+2},  // 2.0
        {0x1.c5c9c246d7e3ep+2, 0x1.2c1bd94fc7ad3p+10},  // 7.09043938558858
        {0x1.4000000000000p+3, 0x1.5829dcf950560p+14},  // 10.0
        {-0x1.0000000000000p+0, 0x1.78b56362cef38p-2},  // -1.0
        {-0x1.4000000000000p+4, 0x1.1b48655f37267p-29},  // -20.0
        {0x1.9000000000000p+6, 0x1.3494a9b171bf5p+144},  // 100.0
        {0x1.5e00000000000p+9, 0x1.d945df4f8ec8ep+1009},  // 700.0
        {0x1.62e3d70a3d70ap+9, 0x1.fe9ce5c4c52b4p+1023},  // 709.78
        {-0x1.5e00000000000p+9, 0x1.14f2b0fb9307fp-1010},  // -700.0
        {-0x1.6226666666666p+9, 0x1.19e98b83de7a3p-1022},  // -708.3
        {-0x1.6d00000000000p+9, 0x0.00000001c7ea3p-1022},  // -730.0
        {-0x1.7480000000000p+9, 0x0.0000000000001p-1022},  // -745.0
    };
    for (const Reference& c : exps) {
        const double v = expOf(c.x);
        if (c.expected >= 0x1p-1022)
            EXPECT_EQ(v, c.expected) << c.x;
        else  // subnormal: rounded twice, within one unit of the last place
            EXPECT_LE(fabs(v - c.expected), 0x1p-1074) << c.x;
    }
}

// Beyond 2^34, reduced from the bits of 2/pi: sin and cos computed elsewhere at 3000-bit
// precision. The first is the double closest to a multiple of pi/2 (|x - k pi/2| ~ 2^-61).
TEST(SampleMath, LargeArgumentReferenceValues)
{
    struct Case {
        double x, sine, cosine;
    };
    const Case cases[] = {
        {0x1.6ac5b262ca1ffp+849, 0x1.0000000000000p+0, -0x1.14ae72e6ba22fp-61},  // 5.319372648326541e+255
        {0x1.0f0cf064dd592p+73, -0x1.b453ab76bf397p-1, 0x1.0be2cef01c8f4p-1},    // 1e22
        {0x1.7e43c8800759cp+996, -0x1.a2c16b010e385p-1, -0x1.2699022adc4c1p-1},  // 1e300
        {0x1.fffffffffffffp+1023, 0x1.452fc98b34e97p-8, -0x1.fffe62ecfab75p-1},  // the largest double
        {0x1.0000000000000p+34, 0x1.e0ef35be1984dp-1, -0x1.5f42d7467737cp-2},    // 2^34
        {0x1.b69b4ba630f34p+56, -0x1.78dd543afee65p-3, -0x1.f741b7e8bde98p-1},   // 1.2345678901234566e17
        {-0x1.5d3ef79800000p+41, 0x1.d72afbce72d57p-1, -0x1.90b92f01eb1a5p-2},   // -3e12
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sineOf(c.x), c.sine) << c.x;
        EXPECT_EQ(cosineOf(c.x), c.cosine) << c.x;
        EXPECT_EQ(sineOf(-c.x), -c.sine) << c.x;
        double s;
        double co;
        sineCosineOf(c.x, s, co);
        EXPECT_EQ(s, c.sine) << c.x;
        EXPECT_EQ(co, c.cosine) << c.x;
    }
}

// Arguments whose sine or cosine lies within a thousandth of an ulp of a halfway point,
// where the low part of the reduced argument must be taken at the right slope (values
// computed elsewhere at 200-bit precision).
TEST(SampleMath, NearHalfwayValues)
{
    const Reference sines[] = {
        {-0x1.d7511547904fep+0, -0x1.ed696c0a6b31fp-1},  // -1.8410809802738295
        {-0x1.0a897d34254dfp+0, -0x1.b9d9f7464e977p-1},  // -1.041160416823281
        {-0x1.2865473fdd9edp+2, 0x1.fe500cf188f1ap-1},   // -4.631181537979939
    };
    for (const Reference& c : sines)
        EXPECT_EQ(sineOf(c.x), c.expected) << c.x;
    const Reference cosines[] = {
        {0x1.fe921a4ec264cp+1, -0x1.52f8a90768c88p-1},   // 3.9888337025229585
        {0x1.6c77c3882dad5p+1, -0x1.ea00e1ccd5b23p-1},   // 2.8474049010213585
        {0x1.1136efb48a8c6p+2, -0x1.b751d0011c455p-2},   // 4.268978048620005
        {-0x1.55bd954063759p+1, -0x1.c813e76031ae8p-1},  // -2.6698481144330057
        {-0x1.286a97a1df4aep+1, -0x1.5b1af0d12dab0p-1},  // -2.315752939261606
    };
    for (const Reference& c : cosines)
        EXPECT_EQ(cosineOf(c.x), c.expected) << c.x;
}

// For each binade up to 2^34, the double (found through continued fractions of 2/pi)
// closest to a multiple of pi/2: the cases where the reduction cancels the most.
TEST(SampleMath, ClosestToMultiplesOfHalfPi)
{
    const Reference cases[] = {
        {0x1.921fb54442d18p+0, 0x1.0000000000000p+0},  // 1.5707963267948966, |x - k pi/2| ~ 6.12e-17
        {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53},  // 3.1415926535897931, |x - k pi/2| ~ 1.22e-16
        {0x1.2d97c7f3321d2p+2, -0x1.0000000000000p+0},  // 4.7123889803846897, |x - k pi/2| ~ 1.84e-16
        {0x1.2d97c7f3321d2p+3, 0x1.a79394c9e8a0ap-52},  // 9.4247779607693793, |x - k pi/2| ~ 3.67e-16
        {0x1.2d97c7f3321d2p+4, -0x1.a79394c9e8a0ap-51},  // 18.849555921538759, |x - k pi/2| ~ 7.35e-16
        {0x1.6c6cbc45dc8dep+5, 0x1.0000000000000p+0},  // 45.553093477052002, |x - k pi/2| ~ 6.19e-19
        {0x1.6c6cbc45dc8dep+6, -0x1.6d61b58c99c43p-60},  // 91.106186954104004, |x - k pi/2| ~ 1.24e-18
        {0x1.6c6cbc45dc8dep+7, 0x1.6d61b58c99c43p-59},  // 182.21237390820801, |x - k pi/2| ~ 2.48e-18
        {0x1.6c6cbc45dc8dep+8, 0x1.6d61b58c99c43p-58},  // 364.42474781641602, |x - k pi/2| ~ 4.95e-18
        {0x1.6c6cbc45dc8dep+9, 0x1.6d61b58c99c43p-57},  // 728.84949563283203, |x - k pi/2| ~ 9.9e-18
        {0x1.6c6cbc45dc8dep+10, 0x1.6d61b58c99c43p-56},  // 1457.6989912656641, |x - k pi/2| ~ 1.98e-17
        {0x1.6c6cbc45dc8dep+11, 0x1.6d61b58c99c43p-55},  // 2915.3979825313281, |x - k pi/2| ~ 3.96e-17
        {0x1.6c6cbc45dc8dep+12, 0x1.6d61b58c99c43p-54},  // 5830.7959650626563, |x - k pi/2| ~ 7.92e-17
        {0x1.6c6cbc45dc8dep+13, 0x1.6d61b58c99c43p-53},  // 11661.591930125313, |x - k pi/2| ~ 1.58e-16
        {0x1.6c6cbc45dc8dep+14, 0x1.6d61b58c99c43p-52},  // 23323.183860250625, |x - k pi/2| ~ 3.17e-16
        {0x1.67e57cdd4dc54p+15, -0x1.0000000000000p+0},  // 46066.743875913933, |x - k pi/2| ~ 1.36e-16
        {0x1.67e57cdd4dc54p+16, -0x1.396f53352c401p-52},  // 92133.487751827866, |x - k pi/2| ~ 2.72e-16
        {0x1.0dec1da5fa53fp+17, 0x1.0000000000000p+0},  // 138200.2316277418, |x - k pi/2| ~ 4.08e-16
        {0x1.39c6fd67805a7p+18, -0x1.0000000000000p+0},  // 321307.9594422229, |x - k pi/2| ~ 4.43e-17
        {0x1.39c6fd67805a7p+19, 0x1.988efe18ff83fp-54},  // 642615.9188844458, |x - k pi/2| ~ 8.86e-17
        {0x1.9eb7148f354d6p+20, 0x1.0000000000000p+0},  // 1698673.2849629424, |x - k pi/2| ~ 5.04e-17
        {0x1.9eb7148f354d6p+21, -0x1.d0afa32c646cap-54},  // 3397346.5699258847, |x - k pi/2| ~ 1.01e-16
        {0x1.9eb7148f354d6p+22, 0x1.d0afa32c646cap-53},  // 6794693.1398517694, |x - k pi/2| ~ 2.02e-16
        {0x1.b951f1572eba5p+23, -0x1.0000000000000p+0},  // 14461176.67027838, |x - k pi/2| ~ 1.7e-18
        {0x1.b951f1572eba5p+24, 0x1.f54f5227a4e84p-59},  // 28922353.340556759, |x - k pi/2| ~ 3.4e-18
        {0x1.b951f1572eba5p+25, -0x1.f54f5227a4e84p-58},  // 57844706.681113519, |x - k pi/2| ~ 6.79e-18
        {0x1.b951f1572eba5p+26, -0x1.f54f5227a4e84p-57},  // 115689413.36222704, |x - k pi/2| ~ 1.36e-17
        {0x1.b951f1572eba5p+27, -0x1.f54f5227a4e84p-56},  // 231378826.72445408, |x - k pi/2| ~ 2.72e-17
        {0x1.b951f1572eba5p+28, -0x1.f54f5227a4e84p-55},  // 462757653.44890815, |x - k pi/2| ~ 5.44e-17
        {0x1.b951f1572eba5p+29, -0x1.f54f5227a4e84p-54},  // 925515306.8978163, |x - k pi/2| ~ 1.09e-16
        {0x1.55202aefde314p+30, -0x1.10c745b9374bcp-52},  // 1430784699.9669847, |x - k pi/2| ~ 2.37e-16
        {0x1.55202aefde314p+31, 0x1.10c745b9374bcp-51},  // 2861569399.9339695, |x - k pi/2| ~ 4.73e-16
        {0x1.5c9508c58aafap+32, 0x1.0000000000000p+0},  // 5848238277.5417423, |x - k pi/2| ~ 7.99e-17
        {0x1.5c9508c58aafap+33, 0x1.7091a64747dabp-53},  // 11696476555.083485, |x - k pi/2| ~ 1.6e-16
    };
    for (const Reference& c : cases) {
        EXPECT_EQ(sineOf(c.x), c.expected) << c.x;
        EXPECT_EQ(sineOf(-c.x), -c.expected) << c.x;
    }
}

// Arguments from their bits (splitmix64), the same on every build.
class BitSource {
public:
    uint64_t next()
    {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // Sign, a biased exponent in [low, high] and random significand bits.
    double withExponent(uint32_t low, uint32_t high, bool negativeToo)
    {
        const uint64_t r = next();
        const uint64_t e = low + (r >> 40) % (high - low + 1);
        const uint64_t sign = negativeToo ? (r >> 63) << 63 : 0;
        const uint64_t bits = sign | (e << 52) | (next() & ((uint64_t(1) << 52) - 1));
        double v;
        memcpy(&v, &bits, sizeof v);
        return v;
    }
    double uniform(double low, double high)  // exact steps of 2^-53 of the range
    {
        return low + (high - low) * (static_cast<double>(next() >> 11) * 0x1p-53);
    }

private:
    uint64_t state_ = 20261231;
};

struct Digest {
    uint64_t h = 0xcbf29ce484222325u;  // FNV-1a over the result bits
    void add(double v)
    {
        const uint64_t b = bitsOf(v);
        for (int i = 0; i < 8; ++i)
            h = (h ^ ((b >> (8 * i)) & 0xff)) * 0x100000001b3u;
    }
};

// Every function on the same arguments hashes to the same value on every build: digests
// recorded once, from the Linux build.
TEST(SampleMath, SameBitsOnEveryBuild)
{
    BitSource src;
    Digest sines, cosines, pairs, logs, logs10, exps, exps10;
    for (int i = 0; i < 200000; ++i) {
        const double x = src.withExponent(990, 2046, true);  // 2^-33 .. the largest
        sines.add(sineOf(x));
        cosines.add(cosineOf(x));
        const double y = src.uniform(-1e9, 1e9);
        double s;
        double c;
        sineCosineOf(y, s, c);
        pairs.add(s);
        pairs.add(c);
        const double z = src.withExponent(0, 2046, false);  // subnormals too
        logs.add(logOf(z));
        logs10.add(log10Of(z));
        exps.add(expOf(src.uniform(-750.0, 712.0)));
        exps10.add(exp10Of(src.uniform(-330.0, 310.0)));
    }
    EXPECT_EQ(sines.h, 0xe887f736855a0d5bu) << "sineOf";
    EXPECT_EQ(cosines.h, 0xb7e1f309de2db87fu) << "cosineOf";
    EXPECT_EQ(pairs.h, 0xcb72d882d4890fedu) << "sineCosineOf";
    EXPECT_EQ(logs.h, 0x1dd2f808a165010au) << "logOf";
    EXPECT_EQ(logs10.h, 0x2832ed2a653288d3u) << "log10Of";
    EXPECT_EQ(exps.h, 0xade4dce00a2f1849u) << "expOf";
    EXPECT_EQ(exps10.h, 0x9463c61ede5464a8u) << "exp10Of";
}

#ifndef _WIN32
// Error of got against the long-double value, in units in the last place of the
// correctly rounded result; cases within kMargin of a halfway point are left out, as the
// oracle cannot decide them (the figures of the misrounded rest go to the log).
class Accuracy {
public:
    void add(double got, long double ref)
    {
        const double rounded = static_cast<double>(ref);
        const long double a = fabsl(static_cast<long double>(rounded));
        const long double ulp = static_cast<long double>(nextafter(static_cast<double>(a), INFINITY)) - a;
        const long double frac = (static_cast<long double>(rounded) - ref) / ulp;
        if (fabsl(fabsl(frac) - 0.5L) < kMargin) {
            ++skipped_;
            return;
        }
        ++count_;
        if (got == rounded)
            ++correct_;
        const double e = static_cast<double>(fabsl((static_cast<long double>(got) - ref) / ulp));
        if (e > maxUlp_)
            maxUlp_ = e;
    }
    void expectGood(const char* what) const
    {
        const double fraction = static_cast<double>(correct_) / static_cast<double>(count_);
        printf("[ accuracy ] %-28s max %.4f ulp, %.5f%% correctly rounded, %ld cases, %ld near halfway\n", what,
               maxUlp_, 100.0 * fraction, count_, skipped_);
        // Within half an ulp, and at most a few in a million misrounded.
        EXPECT_LE(maxUlp_, 0.5) << what;
        EXPECT_GE(fraction, 0.99999) << what;
    }

private:
    static constexpr long double kMargin = 1.0L / 512;
    long count_ = 0;
    long correct_ = 0;
    long skipped_ = 0;
    double maxUlp_ = 0.0;
};

TEST(SampleMath, SineAgainstLongDouble)
{
    std::mt19937_64 rng(20240611);
    struct Range {
        const char* what;
        double top;
    };
    const Range ranges[] = {{"sin [0, 2pi]", 6.283185307179586},
                            {"sin [0, 1e3]", 1e3},
                            {"sin [0, 1e6]", 1e6},
                            {"sin [0, 2^33]", 0x1p33},
                            {"sin [0, 2^34)", 0x1.fffffffffffffp33}};
    for (const Range& range : ranges) {
        std::uniform_real_distribution<double> pick(-range.top, range.top);
        Accuracy a;
        for (int i = 0; i < 600000; ++i) {
            const double x = pick(rng);
            a.add(sineOf(x), sinl(x));
        }
        a.expectGood(range.what);
    }

    // k * pi/2 a few ulps either side, k up to 2^31.
    std::uniform_int_distribution<int64_t> pickK(1, int64_t(1) << 31);
    std::uniform_int_distribution<int> pickSteps(-4, 4);
    Accuracy a;
    for (int i = 0; i < 600000; ++i) {
        double x = static_cast<double>(static_cast<long double>(pickK(rng)) * 1.5707963267948966192313216916397514L);
        const int steps = pickSteps(rng);
        for (int s = 0; s < abs(steps); ++s)
            x = nextafter(x, steps > 0 ? INFINITY : 0.0);
        a.add(sineOf(x), sinl(x));
    }
    a.expectGood("sin near k pi/2");
}

// x = m * 2^e with e uniform in [low, high]: every binade alike.
double logUniform(std::mt19937_64& rng, int low, int high)
{
    std::uniform_real_distribution<double> m(1.0, 2.0);
    return ldexp(m(rng), std::uniform_int_distribution<int>(low, high)(rng));
}

TEST(SampleMath, CosineAndLargeArgumentsAgainstLongDouble)
{
    std::mt19937_64 rng(20261231);
    const double tops[] = {6.283185307179586, 1e3, 1e6, 0x1p33, 0x1.fffffffffffffp33};
    for (double top : tops) {
        std::uniform_real_distribution<double> pick(-top, top);
        Accuracy a;
        for (int i = 0; i < 400000; ++i) {
            const double x = pick(rng);
            a.add(cosineOf(x), cosl(x));
        }
        char what[40];
        snprintf(what, sizeof what, "cos [0, %g]", top);
        a.expectGood(what);
    }
    // (k + 1/2) * pi/2 ... k * pi/2 a few ulps either side: the cosine's zeros and the
    // reduction's hardest cases.
    std::uniform_int_distribution<int64_t> pickK(1, int64_t(1) << 31);
    std::uniform_int_distribution<int> pickSteps(-4, 4);
    Accuracy nearZeros;
    for (int i = 0; i < 400000; ++i) {
        double x = static_cast<double>(static_cast<long double>(pickK(rng)) * 1.5707963267948966192313216916397514L);
        const int steps = pickSteps(rng);
        for (int s = 0; s < abs(steps); ++s)
            x = nextafter(x, steps > 0 ? INFINITY : 0.0);
        nearZeros.add(cosineOf(x), cosl(x));
    }
    nearZeros.expectGood("cos near k pi/2");
    // Beyond the exact reduction: from the bits of 2/pi, every binade up to the largest.
    Accuracy sines;
    Accuracy cosines;
    for (int i = 0; i < 200000; ++i) {
        const double x = logUniform(rng, 34, 1023) * ((i & 1) ? -1.0 : 1.0);
        sines.add(sineOf(x), sinl(x));
        cosines.add(cosineOf(x), cosl(x));
    }
    sines.expectGood("sin [2^34, max]");
    cosines.expectGood("cos [2^34, max]");
}

TEST(SampleMath, LogarithmsAgainstLongDouble)
{
    std::mt19937_64 rng(10);
    struct Range {
        const char* what;
        int low, high;  // binades
    };
    const Range ranges[] = {{"log [2^-1022, max]", -1022, 1023}, {"log [1/2, 2]", -1, 0}, {"log [2^-1074, 2^-1022)", -1074, -1023}};
    for (const Range& range : ranges) {
        Accuracy a;
        Accuracy a10;
        for (int i = 0; i < 400000; ++i) {
            const double x = logUniform(rng, range.low, range.high);
            a.add(logOf(x), logl(x));
            a10.add(log10Of(x), log10l(x));
        }
        a.expectGood(range.what);
        a10.expectGood((std::string(range.what) + " (log10)").c_str());
    }
    // Close to 1, where log x ~ x - 1: 1 + d and 1 - d for d from 2^-53 to 2^-5.
    Accuracy a;
    Accuracy a10;
    for (int i = 0; i < 400000; ++i) {
        const double x = 1.0 + logUniform(rng, -53, -6) * ((i & 1) ? -0.5 : 1.0);
        a.add(logOf(x), logl(x));
        a10.add(log10Of(x), log10l(x));
    }
    a.expectGood("log near 1");
    a10.expectGood("log10 near 1");
    // Decimal levels: the amplitude settings' values.
    Accuracy levels;
    std::uniform_real_distribution<double> pick(1e-16, 2.0);
    for (int i = 0; i < 400000; ++i) {
        const double x = pick(rng);
        levels.add(log10Of(x), log10l(x));
    }
    levels.expectGood("log10 (0, 2]");
}

TEST(SampleMath, DecimalPowerAgainstLongDouble)
{
    std::mt19937_64 rng(1010);
    struct Range {
        const char* what;
        double low, high;
    };
    const Range ranges[] = {{"exp10 [-307, 308.25]", -307.0, 308.25}, {"exp10 [-1, 1]", -1.0, 1.0}, {"exp10 [-8, 2]", -8.0, 2.0}};
    for (const Range& range : ranges) {
        std::uniform_real_distribution<double> pick(range.low, range.high);
        Accuracy a;
        for (int i = 0; i < 400000; ++i) {
            const double x = pick(rng);
            a.add(exp10Of(x), exp10l(x));
        }
        a.expectGood(range.what);
    }
}

TEST(SampleMath, ExponentialAgainstLongDouble)
{
    std::mt19937_64 rng(7);
    struct Range {
        const char* what;
        double low, high;
    };
    // The sweep's own range first; then every normal result; subnormal results round twice.
    const Range ranges[] = {{"exp [0, 10]", 0.0, 10.0},
                            {"exp [-708, 709.78]", -708.0, 709.78},
                            {"exp [-1, 1]", -1.0, 1.0}};
    for (const Range& range : ranges) {
        std::uniform_real_distribution<double> pick(range.low, range.high);
        Accuracy a;
        for (int i = 0; i < 400000; ++i) {
            const double x = pick(rng);
            a.add(expOf(x), expl(x));
        }
        a.expectGood(range.what);
    }
    std::uniform_real_distribution<double> pick(-745.0, -708.4);
    double worst = 0.0;
    for (int i = 0; i < 100000; ++i) {
        const double x = pick(rng);
        const long double ref = expl(x);
        worst = fmax(worst, static_cast<double>(fabsl(static_cast<long double>(expOf(x)) - ref) / 0x1p-1074L));
    }
    printf("[ accuracy ] exp subnormal results: max %.4f ulp\n", worst);
    EXPECT_LT(worst, 1.0);
}
#endif

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The packed sine and exponential against the scalar ones, lane by lane, bit for bit, on
// the generators' arguments and on every case the scalar code treats apart.
std::vector<double> sineArguments()
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x;
    auto sign = [&rng]() { return (rng() & 1) ? -1.0 : 1.0; };
    for (int i = 0; i < 400000; ++i) {
        x.push_back(sign() * unit(rng) * 6.283185307179586);
        x.push_back(sign() * unit(rng) * 0x1p24);
        x.push_back(sign() * (0x1p24 + unit(rng) * (0x1p34 - 0x1p24)));
        x.push_back(sign() * ldexp(1.0 + unit(rng), static_cast<int>(rng() % 1120) - 1080));  // 2^-1080 .. 2^40
        // Near multiples of pi/2, down to a few ulps away and up to the kernel's tiny-r limit.
        const double k = floor(ldexp(unit(rng), static_cast<int>(rng() % 34)));
        const double m = k * 1.5707963267948966;
        const double offset = ldexp(unit(rng) - 0.5, -static_cast<int>(rng() % 40));
        x.push_back(sign() * ((rng() & 1) ? nextafter(m, (rng() & 1) ? kInf : -kInf) : m + offset));
    }
    // Above 2^24 the doubles nearest a multiple of pi/2 that the wide reduction must
    // redo more exactly (|r| < 2^-40): found by search just above 2^24, where about one
    // multiple in 2^12 has one, and a few higher up.
    using namespace sample_math_detail;
    for (int found = 0, tries = 0; found < 400 && tries < 4000000; ++tries) {
        const double k = floor(tries % 8 ? 1.07e7 + unit(rng) * 3e7 : 1.07e7 + unit(rng) * 1.09e10);
        const double x0 = k * kHalfPi1 + (k * kHalfPi2 + k * kHalfPi3);
        for (double c : {nextafter(x0, -kInf), x0, nextafter(x0, kInf)}) {
            const double r = ((c - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
            if (r > -0x1p-40 && r < 0x1p-40) {
                x.push_back(sign() * c);
                ++found;
            }
        }
    }
    const double edges[] = {0.0, 0.7853981633974483, 0x1p24, 0x1p34, 0x1p-26, 0x1p-20, 0x1p-27, 1e10, 1.0, 1.5707963267948966};
    for (double e : edges) {
        double lo = e;
        double hi = e;
        for (int i = 0; i < 64; ++i) {
            x.push_back(lo);
            x.push_back(-hi);
            lo = nextafter(lo, -kInf);
            hi = nextafter(hi, kInf);
        }
    }
    for (double special : {kInf, -kInf, kNaN, -0.0, 5e-324, std::numeric_limits<double>::max(), 1e300})
        x.push_back(special);
    return x;
}

std::vector<double> expArguments()
{
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x;
    for (int i = 0; i < 600000; ++i) {
        x.push_back(unit(rng) * 7.1);                       // the sweep's own range
        x.push_back(-745.5 + unit(rng) * (745.5 + 710.0));  // every result, subnormal ones too
        x.push_back(ldexp(unit(rng), -(int)(rng() % 60)) * ((rng() & 1) ? 1.0 : -1.0));
    }
    for (double e : {-708.0, 709.0, 709.79, -745.2, 0.0}) {
        double lo = e;
        double hi = e;
        for (int i = 0; i < 64; ++i) {
            x.push_back(lo);
            x.push_back(hi);
            lo = nextafter(lo, -kInf);
            hi = nextafter(hi, kInf);
        }
    }
    for (double special : {kInf, -kInf, kNaN, -0.0, 5e-324, 1e300, -1e300})
        x.push_back(special);
    return x;
}

std::vector<double> logArguments()
{
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<double> x;
    for (int i = 0; i < 300000; ++i) {
        x.push_back(ldexp(1.0 + unit(rng), static_cast<int>(rng() % 2100) - 1076));  // every binade
        x.push_back(1.0 + ldexp(unit(rng) - 0.5, -static_cast<int>(rng() % 54)));    // near 1
        x.push_back(unit(rng) * 1e3);
    }
    for (double e : {1.0, 2.0, 0x1p-1022, std::numeric_limits<double>::max(), 1.0 + 1.0 / 256, 1.0 + 3.0 / 256}) {
        double lo = e;
        double hi = e;
        for (int i = 0; i < 64; ++i) {
            x.push_back(lo);
            x.push_back(hi);
            lo = nextafter(lo, 0.0);
            hi = nextafter(hi, INFINITY);
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    for (double special : {inf, -inf, std::numeric_limits<double>::quiet_NaN(), 0.0, -0.0, 5e-324, -1.0, -5e-324})
        x.push_back(special);
    return x;
}

template <typename Pair, typename Scalar>
void expectLanesMatch(const std::vector<double>& x, Pair pair, Scalar scalar, const char* what)
{
    // Neighbours pair up (mostly alike kinds, which take the packed path), and so do
    // far-apart arguments (mixed kinds, which hand over to the scalar function).
    const size_t n = x.size();
    int failures = 0;
    for (size_t i = 0; i < n && failures < 10; ++i) {
        for (size_t j : {(i + 5) % n, (i * 7919 + 13) % n}) {
            double lanes[2];
            _mm_storeu_pd(lanes, pair(_mm_setr_pd(x[i], x[j])));
            const double want[2] = {scalar(x[i]), scalar(x[j])};
            if (memcmp(lanes, want, sizeof lanes) != 0) {
                ADD_FAILURE() << what << "(" << x[i] << ", " << x[j] << ") = (" << lanes[0] << ", " << lanes[1]
                              << "), lane by lane (" << want[0] << ", " << want[1] << ")";
                ++failures;
            }
        }
    }
}

TEST(PackedSampleMath, LanesHaveTheScalarBits)
{
    expectLanesMatch(
        sineArguments(), [](__m128d v) { return sineOfPair(v); }, [](double v) { return sineOf(v); }, "sineOfPair");
    expectLanesMatch(
        expArguments(), [](__m128d v) { return expOfPair(v); }, [](double v) { return expOf(v); }, "expOfPair");
    const std::vector<double> x = sineArguments();
    expectLanesMatch(
        x, [](__m128d v) { return cosineOfPair(v); }, [](double v) { return cosineOf(v); }, "cosineOfPair");
    expectLanesMatch(
        x,
        [](__m128d v) {
            __m128d s;
            __m128d c;
            sineCosineOfPair(v, s, c);
            return _mm_xor_pd(s, _mm_mul_pd(c, _mm_set1_pd(0x1p-3)));  // both outputs in one
        },
        [](double v) { return _mm_cvtsd_f64(_mm_xor_pd(_mm_set_sd(sineOf(v)), _mm_set_sd(cosineOf(v) * 0x1p-3))); },
        "sineCosineOfPair");
    int failures = 0;
    for (size_t i = 0; i < x.size() && failures < 10; ++i) {
        double s;
        double c;
        sineCosineOf(x[i], s, c);
        const double want[2] = {sineOf(x[i]), cosineOf(x[i])};
        if (bitsOf(s) != bitsOf(want[0]) || bitsOf(c) != bitsOf(want[1])) {
            ADD_FAILURE() << "sineCosineOf(" << x[i] << ") = (" << s << ", " << c << "), apart (" << want[0] << ", "
                          << want[1] << ")";
            ++failures;
        }
    }
    expectLanesMatch(
        logArguments(), [](__m128d v) { return logOfPair(v); }, [](double v) { return logOf(v); }, "logOfPair");
}

}  // namespace
