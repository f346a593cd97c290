// An in-place complex FFT of 2^m points (m = 0..29) with the e^(+i) sign and no
// scaling: the engine under the real inverse transform of fft_adapter.cpp.
//
// data holds 2^m complex values as interleaved (re, im) doubles, in bit-reversed
// order on entry (element r holds input index bitReverse(r)); on return it holds
//   y[n] = sum_k x[k] e^(+2 pi i k n / 2^m)   in natural order.
// The engine works depth first in quarters (radix 4), so each sub-transform of up
// to kComplexFftLeaf points is finished while it sits in cache.
#pragma once

#include <stdint.h>

constexpr int32_t kComplexFftMaxLog2 = 29;

struct ComplexFftPlan {
    int32_t log2Size = -1;
    int32_t size = 0;
    // Twiddles of each combining size s of the chain (s = 8, 32, ... or 16, 64, ...):
    // for k < s/4 the triple W^k, W^2k, W^3k (W = e^(2 pi i / s)), six doubles per k.
    // The largest size has no triples where the plan was set up from known roots: it
    // reads them from there (topRoots, topStride), which spares the largest table, three
    // quarters of all, and the time to build it and fault its memory in.
    double* twiddles = nullptr;
    int32_t levelOffset[kComplexFftMaxLog2 + 1] = {};  // by log2 of s, in doubles
    const double* topRoots = nullptr;
    int32_t topStride = 0;
};

// Sets up plan for 2^log2Size points. Returns false (plan left empty) for a size
// outside 0..kComplexFftMaxLog2 or when memory is short. Allocation is nothrow.
// knownRoots, where given, holds unitRoot(k, 2^log2Size) for k below 2^log2Size / 4 as
// (cos, sin) at knownRoots[k * knownStride], already computed elsewhere (the real
// transform's fold table has them as every other of its own): they are copied, not
// computed again, and must outlive the plan: the largest combining size reads them.
bool complexFftInit(ComplexFftPlan& plan, int32_t log2Size, const double* knownRoots = nullptr,
                    int32_t knownStride = 0);
void complexFftFree(ComplexFftPlan& plan);

// Bytes of twiddle memory a plan of 2^log2Size points holds: set up from known roots
// (withTop false), the largest size's triples are not among them.
int64_t complexFftTwiddleBytes(int32_t log2Size, bool withTop = true);

void complexFftFromBitReversed(const ComplexFftPlan& plan, double* data);

// cos and sin of 2 pi k / n (n a power of two, 0 <= k < n), each from an angle within
// one eighth of a turn so both come out correctly rounded or nearly so.
void unitRoot(int64_t k, int64_t n, double& c, double& s);

// unitRoot(k, n) for k = 0 .. count - 1 (count at most n/4 + 1), as cos into
// roots[k * stride] and sin into roots[k * stride + 1]: the first eighth of a turn two
// angles at a time, the second eighth by symmetry. n is a power of two.
void quarterTurnRoots(int32_t n, int32_t count, double* roots, int32_t stride);
