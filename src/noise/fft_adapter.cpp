#include "noise/fft_adapter.h"

#include <stdlib.h>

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
    if (!spec->fold || !complexFftInit(spec->plan, order - 1)) {
        destroySpec(spec);
        return nullptr;
    }
    quarterTurnRoots(spec->n, quarter + 1, spec->fold, 2);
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

    // Bins k and m - k fold into complex values k and m - k:
    //   E = X[k] + conj X[m-k], P = e^(2 pi i k/N) (X[k] - conj X[m-k]),
    //   Z[k] = E + iP, Z[m-k] = conj E + i conj P.
    // bitReverse(m - k) = (m - 1) - bitReverse(k - 1) within log2(m) bits.
    const double* w = spec->fold;
    uint32_t previous = 0;  // bitReverse(k - 1)
    uint32_t reversed = 0;  // bitReverse(k)
    const uint32_t mask = static_cast<uint32_t>(m) - 1;
    for (int32_t k = 1; k < m / 2; ++k) {
        uint32_t bit = static_cast<uint32_t>(m) >> 1;
        while (reversed & bit) {
            reversed ^= bit;
            bit >>= 1;
        }
        reversed |= bit;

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
        double* zk = z + 2 * reversed;
        double* zj = z + 2 * (mask - previous);
        zk[0] = (er - pi) * scale;
        zk[1] = (ei + pr) * scale;
        zj[0] = (er + pi) * scale;
        zj[1] = (pr - ei) * scale;
        previous = reversed;
    }

    complexFftFromBitReversed(spec->plan, z);
}

void vectorMultiplyInPlace(const double* source, double* destination, int32_t length)
{
    for (int32_t i = 0; i < length; ++i)
        destination[i] = source[i] * destination[i];
}
