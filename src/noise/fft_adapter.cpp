#include "noise/fft_adapter.h"

#include <stdlib.h>
#include <string.h>
#include <emmintrin.h>

#include <new>

#include "noise/complex_fft.h"

// The real inverse transform of N = 2^order points runs as one complex transform of
// N/2 points: the even samples become its real parts, the odd samples its imaginary
// parts. Before the complex transform the two halves of the packed spectrum are
// folded together with the twiddles e^(2 pi i k / N); the 1/N is applied in the same
// pass (an exact power of two, so it changes no rounding). No work memory is needed.
struct FftSpec {
    int32_t order = 0;
    int32_t n = 0;
    ComplexFftPlan plan;          // N/2 points
    double* fold = nullptr;       // cos, sin of 2 pi k / N for k = 0..N/4
    ~FftSpec()
    {
        complexFftFree(plan);
        free(fold);
    }
};

// Through the C library, as every allocation of the plug-in: the nothrow operator new
// of the static C++ runtime would bring its exception machinery into the DLL.
static void destroySpec(FftSpec* spec)
{
    if (!spec)
        return;
    spec->~FftSpec();
    free(spec);
}

FftSpec* fftCreate(int32_t order, FftScaling scaling)
{
    if (order < 1 || order > 30 || scaling != kDivideInverseByN)
        return nullptr;
    void* memory = calloc(1, sizeof(FftSpec));
    if (!memory)
        return nullptr;
    FftSpec* spec = new (memory) FftSpec;
    spec->order = order;
    spec->n = static_cast<int32_t>(int64_t{1} << order);
    const int32_t quarter = spec->n / 4;
    spec->fold = static_cast<double*>(calloc(2 * (static_cast<size_t>(quarter) + 1), sizeof(double)));
    if (!spec->fold) {
        destroySpec(spec);
        return nullptr;
    }
    // unitRoot(k, N/2) is unitRoot(2k, N) to the bit (the same angle, scaled by two):
    // the complex transform's roots are every other fold root.
    quarterTurnRoots(spec->n, quarter + 1, spec->fold, 2);
    if (!complexFftInit(spec->plan, order - 1, spec->fold, 4)) {
        destroySpec(spec);
        return nullptr;
    }
    return spec;
}

int32_t fftWorkSize(const FftSpec*) { return 0; }

int32_t fftOrder(const FftSpec* spec) { return spec ? spec->order : 0; }

void fftRelease(FftSpec* spec) { destroySpec(spec); }

void vectorFill(double value, double* array, int32_t length)
{
    for (int32_t i = 0; i < length; ++i)
        array[i] = value;
}

namespace {

// Bins k and m - k (0 < k < m/2) of the packed source fold into the complex values
// written to zk and zj:
//   E = X[k] + conj X[m-k], P = e^(2 pi i k/N) (X[k] - conj X[m-k]),
//   Z[k] = E + iP, Z[m-k] = conj E + i conj P.
//
// Two lanes (re, im) at a time: x - y is x + (-y) to the bit, and products and sums
// are the same whichever side an operand is on, so every lane of a number is formed as
// the scalar expressions above form it (only a NaN's sign may come out otherwise).
inline void foldPair(const double* source, int32_t m, int32_t k, const double* w, double scale, double* zk, double* zj)
{
    const int32_t j = m - k;
    const __m128d lowSign = _mm_set_pd(0.0, -0.0);   // negates re
    const __m128d highSign = _mm_set_pd(-0.0, 0.0);  // negates im
    const __m128d x = _mm_loadu_pd(source + 2 * k - 1);                          // kr, ki
    const __m128d conjugate = _mm_xor_pd(_mm_loadu_pd(source + 2 * j - 1), highSign);  // jr, -ji
    const __m128d e = _mm_add_pd(x, conjugate);  // er = kr + jr, ei = ki - ji
    const __m128d o = _mm_sub_pd(x, conjugate);  // or = kr - jr, oi = ki + ji
    const __m128d root = _mm_loadu_pd(w + 2 * k);
    const __m128d a = _mm_mul_pd(o, _mm_unpacklo_pd(root, root));                       // wr or, wr oi
    const __m128d b = _mm_mul_pd(_mm_shuffle_pd(o, o, 1), _mm_unpackhi_pd(root, root));  // wi oi, wi or
    const __m128d p = _mm_add_pd(a, _mm_xor_pd(b, lowSign));  // pr = wr or - wi oi, pi = wr oi + wi or
    const __m128d swapped = _mm_shuffle_pd(p, p, 1);          // pi, pr
    const __m128d factor = _mm_set1_pd(scale);
    _mm_storeu_pd(zk, _mm_mul_pd(_mm_add_pd(e, _mm_xor_pd(swapped, lowSign)), factor));  // er - pi, ei + pr
    _mm_storeu_pd(zj, _mm_mul_pd(_mm_add_pd(swapped, _mm_xor_pd(e, highSign)), factor));  // er + pi, pr - ei
}

// The low `bits` bits of v in reverse order.
inline uint32_t reverseBits(uint32_t v, int32_t bits)
{
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0f0f0f0fu) | ((v & 0x0f0f0f0fu) << 4);
    v = ((v >> 8) & 0x00ff00ffu) | ((v & 0x00ff00ffu) << 8);
    v = (v >> 16) | (v << 16);
    return bits > 0 ? v >> (32 - bits) : 0;
}

// The folded values land in bit-reversed order: in k's order they would scatter over
// the whole destination, a cache miss (and, for large N, a TLB miss) per value. The
// pairs go instead in tiles of kRuns x kHighs indices that differ only in their lowest
// kRunBits and highest kPlaceBits bits: the tile's reads are runs of kRuns neighbours at
// both ends of the source.
//
// A tile's writes fill half of each of kRuns - 1 rows of kPlaces neighbours (the even
// places), and half of as many rows at the complement of its middle bits (the odd
// places); the tile of those complement bits fills the other halves. The two tiles are
// folded together into a small stage and their rows written out whole: written straight
// into the destination, the halves would come a long time apart, each a partial write
// to lines a power of two apart, which the caches' sets cannot all hold. Only the
// values of low = 0 (row 0) go straight to their places.
constexpr int32_t kRunBits = 5;    // the lowest bits of k: kRuns neighbours per run
constexpr int32_t kPlaceBits = 4;  // the highest: kPlaces neighbours per row written
constexpr int32_t kRuns = 1 << kRunBits;
constexpr int32_t kPlaces = 1 << kPlaceBits;
constexpr int32_t kHighs = kPlaces / 2;  // k < m/2: the highest bit of k is clear

void foldInTiles(const double* source, int32_t m, int32_t log2m, const double* w, double scale, double* z)
{
    const uint32_t mask = static_cast<uint32_t>(m) - 1;
    const int32_t midBits = log2m - kRunBits - kPlaceBits;
    const uint32_t midMask = (uint32_t{1} << midBits) - 1;
    const int32_t highShift = log2m - kPlaceBits;
    const int32_t rowShift = log2m - kRunBits;
    uint32_t reversedLow[kRuns];
    for (int32_t i = 0; i < kRuns; ++i)
        reversedLow[i] = reverseBits(static_cast<uint32_t>(i), kRunBits);
    uint32_t reversedHigh[kHighs];
    for (int32_t i = 0; i < kHighs; ++i)
        reversedHigh[i] = reverseBits(static_cast<uint32_t>(i), kPlaceBits);
    // By side (the tile's own middle bits, its partner's), row and place: re, im.
    double stage[2][kRuns][2 * kPlaces];
    // The pairs: the middle bits with the highest clear, each with its complement; the
    // one tile alone when there are no middle bits.
    const uint32_t pairs = midBits > 0 ? uint32_t{1} << (midBits - 1) : 1;
    const int32_t tiles = midBits > 0 ? 2 : 1;
    const int32_t steps = tiles * kHighs;  // (side, high) in the order they are folded
    // Each step reads three runs of kRuns values (at k, at m - k, the roots at k), too
    // short for the processor to see coming: they are fetched kAhead steps early.
    auto fetch = [&](uint32_t mid, int32_t step) {
        if (step >= steps) {
            step -= steps;
            if (++mid >= pairs)
                return;
        }
        const uint32_t tileMid = step < kHighs ? mid : ~mid & midMask;
        const uint32_t base = (static_cast<uint32_t>(step % kHighs) << highShift) | (tileMid << kRunBits);
        const char* runs[3] = {reinterpret_cast<const char*>(source + 2 * base),
                               reinterpret_cast<const char*>(source + 2 * (m - base - kRuns)),
                               reinterpret_cast<const char*>(w + 2 * base)};
        for (const char* run : runs)
            for (int32_t line = 0; line <= 2 * kRuns * 8; line += 64)
                _mm_prefetch(run + line, _MM_HINT_T0);
    };
    constexpr int32_t kAhead = 2;
    for (uint32_t mid = 0; mid < pairs; ++mid) {
        const uint32_t sides[2] = {mid, ~mid & midMask};
        for (int32_t side = 0; side < tiles; ++side) {
            const uint32_t tileMid = sides[side];
            const uint32_t middle = reverseBits(tileMid, midBits) << kPlaceBits;
            double(*own)[2 * kPlaces] = stage[side];
            double(*other)[2 * kPlaces] = stage[tiles - 1 - side];
            for (uint32_t high = 0; high < kHighs; ++high) {
                fetch(mid, side * kHighs + static_cast<int32_t>(high) + kAhead);
                const uint32_t base = (high << highShift) | (tileMid << kRunBits);
                const uint32_t place = reversedHigh[high];
                if (base != 0) {
                    const uint32_t reversed = middle | place;
                    // bitReverse(m - k) = (m - 1) - bitReverse(k - 1) within log2(m) bits.
                    const uint32_t previous = reverseBits(base - 1, log2m);
                    foldPair(source, m, static_cast<int32_t>(base), w, scale, z + 2 * reversed, z + 2 * (mask - previous));
                }
                for (uint32_t low = 1; low < kRuns; ++low) {
                    // k lands in row bitReverse(low) at place bitReverse(high); m - k at
                    // the complement of bitReverse(k - 1): the partner's middle bits, row
                    // kRuns - 1 - bitReverse(low - 1), place kPlaces - 1 - bitReverse(high).
                    const uint32_t mirrorRow = kRuns - 1 - reversedLow[low - 1];
                    foldPair(source, m, static_cast<int32_t>(base | low), w, scale, &own[reversedLow[low]][2 * place],
                             &other[mirrorRow][2 * (kPlaces - 1 - place)]);
                }
            }
        }
        for (int32_t side = 0; side < tiles; ++side) {
            const uint32_t middle = reverseBits(sides[side], midBits) << kPlaceBits;
            for (uint32_t row = 1; row < kRuns; ++row)
                memcpy(z + 2 * ((row << rowShift) | middle), stage[side][row], sizeof stage[side][row]);
        }
    }
}

}  // namespace

void fftInversePacked(const double* source, double* destination, const FftSpec* spec, uint8_t*)
{
    if (!spec || !source || !destination)
        return;
    const int32_t n = spec->n;
    const int32_t m = n / 2;  // complex points
    const double scale = 1.0 / static_cast<double>(n);
    double* z = destination;  // m complex values, written in bit-reversed order

    // Bin 0 and bin N/2, both real, fold into the first complex value.
    z[0] = (source[0] + source[n - 1]) * scale;
    z[1] = (source[0] - source[n - 1]) * scale;
    if (m >= 2) {
        // Bin N/4 pairs with itself: 2 conj(X).  Bit-reversed, index m/2 sits at 1.
        z[2] = 2.0 * source[m - 1] * scale;
        z[3] = -2.0 * source[m] * scale;
    }

    const double* w = spec->fold;
    const int32_t log2m = spec->order - 1;
    if (log2m >= kRunBits + kPlaceBits) {
        foldInTiles(source, m, log2m, w, scale, z);
    } else {
        const uint32_t mask = static_cast<uint32_t>(m) - 1;
        uint32_t previous = 0;  // bitReverse(k - 1)
        for (int32_t k = 1; k < m / 2; ++k) {
            const uint32_t reversed = reverseBits(static_cast<uint32_t>(k), log2m);
            foldPair(source, m, k, w, scale, z + 2 * reversed, z + 2 * (mask - previous));
            previous = reversed;
        }
    }

    complexFftFromBitReversed(spec->plan, z);
}

void vectorMultiplyInPlace(const double* source, double* destination, int32_t length)
{
    for (int32_t i = 0; i < length; ++i)
        destination[i] = source[i] * destination[i];
}
