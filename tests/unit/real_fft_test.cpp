// The real inverse transform from the packed layout: one bin at a time gives a known
// cosine or sine, and random spectra match a direct sum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "noise/complex_fft.h"
#include "noise/fft_adapter.h"
#include "synth/pi.h"

namespace {

struct Transform {
    explicit Transform(int32_t order) : spec(fftCreate(order, kDivideInverseByN)), n(1 << order) {}
    ~Transform() { fftRelease(spec); }
    std::vector<double> inverse(const std::vector<double>& packed) const
    {
        std::vector<double> out(n, 12345.0);
        std::vector<uint8_t> work(static_cast<size_t>(fftWorkSize(spec)) + 1);
        fftInversePacked(packed.data(), out.data(), spec, work.data());
        return out;
    }
    FftSpec* spec;
    int32_t n;
};

TEST(RealFft, EachBinGivesItsCosineOrSine)
{
    for (int32_t order : {1, 2, 3, 4, 5, 6, 9}) {
        Transform t(order);
        ASSERT_NE(t.spec, nullptr);
        const int32_t n = t.n;
        const int32_t h = n / 2;
        for (int32_t k = 0; k <= h; ++k) {
            // The real part of bin k (element 0, 2k - 1 or N - 1).
            std::vector<double> packed(n, 0.0);
            const int32_t realAt = k == 0 ? 0 : (k == h ? n - 1 : 2 * k - 1);
            packed[realAt] = 1.0;
            const double weight = (k == 0 || k == h) ? 1.0 : 2.0;
            std::vector<double> x = t.inverse(packed);
            for (int32_t i = 0; i < n; ++i)
                ASSERT_NEAR(x[i], weight * std::cos(2.0 * kPi * ((k * i) % n) / n) / n, 1e-13 / n)
                    << "N " << n << " real bin " << k << " sample " << i;
            if (k == 0 || k == h)
                continue;
            // The imaginary part: X[k] = i, X[N-k] = -i give -2 sin.
            std::fill(packed.begin(), packed.end(), 0.0);
            packed[2 * k] = 1.0;
            x = t.inverse(packed);
            for (int32_t i = 0; i < n; ++i)
                ASSERT_NEAR(x[i], -2.0 * std::sin(2.0 * kPi * ((k * i) % n) / n) / n, 1e-13 / n)
                    << "N " << n << " imaginary bin " << k << " sample " << i;
        }
    }
}

// The inverse as a direct sum over the expanded spectrum, in long double.
std::vector<double> directInverse(const std::vector<double>& packed)
{
    const int32_t n = static_cast<int32_t>(packed.size());
    const int32_t h = n / 2;
    const long double kPi = 3.14159265358979323846264338327950288L;
    std::vector<double> x(n);
    for (int32_t i = 0; i < n; ++i) {
        long double sum = packed[0] + packed[n - 1] * ((i % 2) ? -1.0L : 1.0L);
        for (int32_t k = 1; k < h; ++k) {
            const long double angle = 2.0L * kPi * static_cast<long double>((int64_t{k} * i) % n) / n;
            sum += 2.0L * (packed[2 * k - 1] * std::cos(angle) - packed[2 * k] * std::sin(angle));
        }
        x[i] = static_cast<double>(sum / n);
    }
    return x;
}

TEST(RealFft, RandomSpectraMatchTheDirectSum)
{
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int32_t order = 1; order <= 10; ++order) {
        Transform t(order);
        ASSERT_NE(t.spec, nullptr);
        std::vector<double> packed(t.n);
        for (double& v : packed)
            v = value(random);
        const std::vector<double> original = packed;
        const std::vector<double> x = t.inverse(packed);
        const std::vector<double> expected = directInverse(packed);
        double error = 0.0;
        double norm = 0.0;
        for (int32_t i = 0; i < t.n; ++i) {
            error = std::fmax(error, std::fabs(x[i] - expected[i]));
            norm = std::fmax(norm, std::fabs(expected[i]));
        }
        EXPECT_LT(error / norm, 1e-13) << "order " << order;
        EXPECT_EQ(packed, original) << "the source is not changed";
    }
}

// The bits of the transform do not depend on the order its loops visit the values in:
// digests recorded before the fold was tiled, for sizes below the tiles (orders 7 and 9),
// one with a single tile and its own complement (10) and large ones whose data leave
// every cache.
TEST(RealFft, OutputBitsAreTheRecordedOnes)
{
    const struct {
        int32_t order;
        uint64_t digest;
    } cases[] = {{7, 0x4857ffbca4c11904ull}, {9, 0x7ac48eac06e0a12aull}, {10, 0xe55e3b6694a5500cull}, {12, 0xff40ec162455b958ull},
                 {16, 0x52714f045446bb42ull}, {21, 0x268227b46d40f90aull}};
    for (const auto& c : cases) {
        Transform t(c.order);
        ASSERT_NE(t.spec, nullptr);
        std::vector<double> packed(t.n);
        uint64_t s = 88172645463325252ull;  // xorshift: the same spectrum on every build
        for (double& v : packed) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            v = static_cast<double>(static_cast<int64_t>(s >> 11)) / 9007199254740992.0 - 0.5;
        }
        const std::vector<double> x = t.inverse(packed);
        uint64_t digest = 1469598103934665603ull;  // FNV-1a over the bit patterns
        for (double v : x) {
            uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            digest = (digest ^ bits) * 1099511628211ull;
        }
        EXPECT_EQ(digest, c.digest) << "order " << c.order << std::hex << " digest " << digest;
    }
}

TEST(RealFft, SetUpOnlyForOrdersOneToThirty)
{
    EXPECT_EQ(fftCreate(0, kDivideInverseByN), nullptr);
    EXPECT_EQ(fftCreate(-3, kDivideInverseByN), nullptr);
    EXPECT_EQ(fftCreate(31, kDivideInverseByN), nullptr);
    fftRelease(nullptr);  // harmless
    // Missing arrays or set-up: nothing is written.
    double out[2] = {7.0, 7.0};
    const double in[2] = {1.0, 1.0};
    fftInversePacked(in, out, nullptr, nullptr);
    EXPECT_EQ(out[0], 7.0);
}

TEST(UnitRoot, IsExactOnTheAxesAndSymmetricElsewhere)
{
    double c;
    double s;
    unitRoot(0, 8, c, s);
    EXPECT_EQ(c, 1.0);
    EXPECT_EQ(s, 0.0);
    unitRoot(2, 8, c, s);
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(s, 1.0);
    unitRoot(1, 2, c, s);
    EXPECT_EQ(c, -1.0);
    EXPECT_EQ(s, 0.0);
    // cos and sin trade places across the eighth of a turn.
    double c2;
    double s2;
    const int64_t n = int64_t{1} << 22;
    unitRoot(12345, n, c, s);
    unitRoot(n / 4 - 12345, n, c2, s2);
    EXPECT_EQ(c, s2);
    EXPECT_EQ(s, c2);
    EXPECT_NEAR(c, std::cos(2.0 * 3.14159265358979323846 * 12345 / n), 1e-16);
}

// The tables are built two angles at a time and by symmetry; each entry must be
// unitRoot's, bit for bit (the -0 cosine at the quarter turn included).
TEST(UnitRoot, TablesHoldUnitRootsBits)
{
    for (int32_t n : {2, 4, 8, 16, 64, 4096, 1 << 20}) {
        const int32_t count = n / 4 + 1;
        std::vector<double> roots(2 * count);
        quarterTurnRoots(n, count, roots.data(), 2);
        for (int32_t k = 0; k < count; ++k) {
            double c;
            double s;
            unitRoot(k, n, c, s);
            ASSERT_EQ(std::memcmp(&roots[2 * k], &c, sizeof c), 0) << n << " " << k;
            ASSERT_EQ(std::memcmp(&roots[2 * k + 1], &s, sizeof s), 0) << n << " " << k;
        }
    }
    for (int32_t log2Size : {3, 4, 9, 12, 17}) {
        ComplexFftPlan plan;
        ASSERT_TRUE(complexFftInit(plan, log2Size));
        for (int32_t level = (log2Size % 2 == 1 ? 3 : 4); level <= log2Size; level += 2) {
            const int64_t size = int64_t{1} << level;
            const double* tw = plan.twiddles + plan.levelOffset[level];
            for (int64_t k = 0; k < size / 4; ++k) {
                for (int64_t r = 1; r <= 3; ++r) {
                    double cs[2];
                    unitRoot(r * k, size, cs[0], cs[1]);
                    ASSERT_EQ(std::memcmp(tw + 6 * k + 2 * (r - 1), cs, sizeof cs), 0)
                        << log2Size << " " << level << " " << k << " " << r;
                }
            }
        }
        // Set up from the roots of twice the size, every other one, as the real transform
        // does: the same bits in every table it keeps (above the leaf size the largest
        // one is read from those roots instead), and the same transform to the bit.
        const int32_t twice = 2 << log2Size;
        std::vector<double> fold(2 * (twice / 4 + 1));
        quarterTurnRoots(twice, twice / 4 + 1, fold.data(), 2);
        ComplexFftPlan shared;
        ASSERT_TRUE(complexFftInit(shared, log2Size, fold.data(), 4));
        EXPECT_EQ(shared.topRoots != nullptr, log2Size > 11) << log2Size;
        EXPECT_EQ(complexFftTwiddleBytes(log2Size, shared.topRoots == nullptr) <
                      complexFftTwiddleBytes(log2Size),
                  shared.topRoots != nullptr);
        EXPECT_EQ(std::memcmp(shared.twiddles, plan.twiddles,
                              static_cast<size_t>(complexFftTwiddleBytes(log2Size, shared.topRoots == nullptr))),
                  0)
            << log2Size;
        std::mt19937 random(static_cast<uint32_t>(log2Size));
        std::uniform_real_distribution<double> value(-1.0, 1.0);
        std::vector<double> own(size_t{2} << log2Size);
        for (double& v : own)
            v = value(random);
        std::vector<double> viaRoots = own;
        complexFftFromBitReversed(plan, own.data());
        complexFftFromBitReversed(shared, viaRoots.data());
        EXPECT_EQ(std::memcmp(own.data(), viaRoots.data(), own.size() * sizeof(double)), 0) << log2Size;
        complexFftFree(shared);
        complexFftFree(plan);
    }
}

TEST(VectorOps, FillAndMultiply)
{
    std::vector<double> a(5, 0.0);
    vectorFill(2.5, a.data(), 4);
    EXPECT_EQ(a, (std::vector<double>{2.5, 2.5, 2.5, 2.5, 0.0}));
    std::vector<double> b = {1.0, -2.0, 0.5, 4.0, 9.0};
    vectorMultiplyInPlace(a.data(), b.data(), 4);
    EXPECT_EQ(b, (std::vector<double>{2.5, -5.0, 1.25, 10.0, 9.0}));
}

}  // namespace
