#include "noise/fft_adapter.h"

#include <stdlib.h>
#include <string.h>
#include <xmmintrin.h>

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
inline void foldPair(const double* source, int32_t m, int32_t k, const double* w, double scale, double* zk, double* zj)
{
    const int32_t j = m - k;
    const double kr = source[2 * k - 1];
    const double ki = source[2 * k];
    const double jr = source[2 * j - 1];
    const double ji = source[2 * j];
    const double er = kr + jr;
    const double ei = ki - ji;
    const double orr = kr - jr;
    const double oi = ki + ji;
    const double wr = w[2 * k];
    const double wi = w[2 * k + 1];
    const double pr = wr * orr - wi * oi;
    const double pi = wr * oi + wi * orr;
    zk[0] = (er - pi) * scale;
    zk[1] = (ei + pr) * scale;
    zj[0] = (er + pi) * scale;
    zj[1] = (pr - ei) * scale;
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
// pairs go instead in tiles of kTile x kTile/2 indices that differ only in their lowest
// and highest kTileBits bits: the tile's reads are runs of kTile neighbours at both ends
// of the source.
//
// A tile's writes fill half of each of kTile - 1 rows of kTile neighbours (the even
// places), and half of as many rows at the complement of its middle bits (the odd
// places); the tile of those complement bits fills the other halves. The two tiles are
// folded together into a small stage and their rows written out whole: written straight
// into the destination, the halves would come a long time apart, each a partial write
// to lines a power of two apart, which the caches' sets cannot all hold. Only the
// values of low = 0 (row 0) go straight to their places.
constexpr int32_t kTileBits = 4;
constexpr int32_t kTile = 1 << kTileBits;

void foldInTiles(const double* source, int32_t m, int32_t log2m, const double* w, double scale, double* z)
{
    const uint32_t mask = static_cast<uint32_t>(m) - 1;
    const int32_t midBits = log2m - 2 * kTileBits;
    const uint32_t midMask = (uint32_t{1} << midBits) - 1;
    const int32_t highShift = log2m - kTileBits;
    uint32_t reversedLow[kTile];
    for (int32_t i = 0; i < kTile; ++i)
        reversedLow[i] = reverseBits(static_cast<uint32_t>(i), kTileBits);
    // By side (the tile's own middle bits, its partner's), row and place: re, im.
    double stage[2][kTile][2 * kTile];
    // The pairs: the middle bits with the highest clear, each with its complement; the
    // one tile alone when there are no middle bits.
    const uint32_t pairs = midBits > 0 ? uint32_t{1} << (midBits - 1) : 1;
    const int32_t tiles = midBits > 0 ? 2 : 1;
    const int32_t steps = tiles * kTile / 2;  // (side, high) in the order they are folded
    // Each step reads three runs of kTile values (at k, at m - k, the roots at k), too
    // short for the processor to see coming: they are fetched kAhead steps early.
    auto fetch = [&](uint32_t mid, int32_t step) {
        if (step >= steps) {
            step -= steps;
            if (++mid >= pairs)
                return;
        }
        const uint32_t tileMid = step < kTile / 2 ? mid : ~mid & midMask;
        const uint32_t base = (static_cast<uint32_t>(step % (kTile / 2)) << highShift) | (tileMid << kTileBits);
        const char* runs[3] = {reinterpret_cast<const char*>(source + 2 * base),
                               reinterpret_cast<const char*>(source + 2 * (m - base - kTile)),
                               reinterpret_cast<const char*>(w + 2 * base)};
        for (const char* run : runs)
            for (int32_t line = 0; line <= 2 * kTile * 8; line += 64)
                _mm_prefetch(run + line - 8, _MM_HINT_T0);
    };
    constexpr int32_t kAhead = 2;
    for (uint32_t mid = 0; mid < pairs; ++mid) {
        const uint32_t sides[2] = {mid, ~mid & midMask};
        for (int32_t side = 0; side < tiles; ++side) {
            const uint32_t tileMid = sides[side];
            const uint32_t middle = reverseBits(tileMid, midBits) << kTileBits;
            double(*own)[2 * kTile] = stage[side];
            double(*other)[2 * kTile] = stage[tiles - 1 - side];
            // k < m/2: the highest bit of k is clear.
            for (uint32_t high = 0; high < kTile / 2; ++high) {
                fetch(mid, side * (kTile / 2) + static_cast<int32_t>(high) + kAhead);
                const uint32_t base = (high << highShift) | (tileMid << kTileBits);
                const uint32_t place = reversedLow[high];
                if (base != 0) {
                    const uint32_t reversed = middle | place;
                    // bitReverse(m - k) = (m - 1) - bitReverse(k - 1) within log2(m) bits.
                    const uint32_t previous = reverseBits(base - 1, log2m);
                    foldPair(source, m, static_cast<int32_t>(base), w, scale, z + 2 * reversed, z + 2 * (mask - previous));
                }
                for (uint32_t low = 1; low < kTile; ++low) {
                    // k lands in row bitReverse(low) at place bitReverse(high); m - k at
                    // the complement of bitReverse(k - 1): the partner's middle bits, row
                    // kTile - 1 - bitReverse(low - 1), place kTile - 1 - bitReverse(high).
                    const uint32_t mirrorRow = kTile - 1 - reversedLow[low - 1];
                    foldPair(source, m, static_cast<int32_t>(base | low), w, scale, &own[reversedLow[low]][2 * place],
                             &other[mirrorRow][2 * (kTile - 1 - place)]);
                }
            }
        }
        for (int32_t side = 0; side < tiles; ++side) {
            const uint32_t middle = reverseBits(sides[side], midBits) << kTileBits;
            for (uint32_t row = 1; row < kTile; ++row)
                memcpy(z + 2 * ((row << highShift) | middle), stage[side][row], sizeof stage[side][row]);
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
    if (log2m >= 2 * kTileBits) {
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
