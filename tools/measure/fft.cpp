/*
 * Picks transform lengths and wraps a forward and an inverse FFTW plan that share one aligned
 * buffer. The vector versions copy in, run the in-place transform and copy out, so they overwrite
 * whatever the buffer held.
 */
#include "fft.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include <fftw3.h>

namespace measure {

int64_t nextPowerOfTwo(int64_t n)
{
    int64_t p = 2;
    while (p < n)
        p *= 2;
    return p;
}

int64_t fastFftSize(int64_t n)
{
    if (n <= 2)
        return 2;
    // The power of two is the fallback and bounds the search, which tightens as best falls. For n
    // = 1100 it starts at 2048; p3 = 35 doubles from 70 up to 1120, which wins.
    int64_t best = nextPowerOfTwo(n);
    // Every 2 x 3^b 5^c 7^d below the power of two, doubled up to n.
    for (int64_t p7 = 1; p7 < best; p7 *= 7)
        for (int64_t p5 = p7; p5 < best; p5 *= 5)
            for (int64_t p3 = p5; p3 < best; p3 *= 3) {
                int64_t v = 2 * p3;
                while (v < n)
                    v *= 2;
                best = std::min(best, v);
            }
    return best;
}

RealFft::RealFft(int64_t size) : n_(size), buffer_(nullptr), forwardPlan_(nullptr), inversePlan_(nullptr)
{
    // FFTW takes int lengths, and the in-place layout needs up to two doubles beyond the samples:
    // size 8 has 5 bins, so 10 doubles.
    if (size < 1 || size > INT_MAX - 2)
        throw std::bad_alloc();
    buffer_ = static_cast<double*>(fftw_malloc(sizeof(double) * 2 * static_cast<size_t>(n_ / 2 + 1)));
    if (!buffer_)
        throw std::bad_alloc();
    fftw_complex* spec = reinterpret_cast<fftw_complex*>(buffer_);
    // FFTW_ESTIMATE plans without running trial transforms, so construction stays quick.
    forwardPlan_ = fftw_plan_dft_r2c_1d(static_cast<int>(n_), buffer_, spec, FFTW_ESTIMATE);
    inversePlan_ = fftw_plan_dft_c2r_1d(static_cast<int>(n_), spec, buffer_, FFTW_ESTIMATE);
    if (!forwardPlan_ || !inversePlan_) {
        // C++ does not run the destructor of an object whose constructor throws, so the buffer and
        // any plan already made are released by hand.
        this->~RealFft();
        throw std::bad_alloc();
    }
}

RealFft::~RealFft()
{
    if (forwardPlan_)
        fftw_destroy_plan(static_cast<fftw_plan>(forwardPlan_));
    if (inversePlan_)
        fftw_destroy_plan(static_cast<fftw_plan>(inversePlan_));
    fftw_free(buffer_);
    forwardPlan_ = inversePlan_ = nullptr;
    buffer_ = nullptr;
}

void RealFft::forwardInPlace() { fftw_execute(static_cast<fftw_plan>(forwardPlan_)); }

void RealFft::inverseInPlace() { fftw_execute(static_cast<fftw_plan>(inversePlan_)); }

void RealFft::forward(const double* in, int64_t count, std::vector<Complex>* out)
{
    // Values beyond the transform's length are ignored.
    count = std::max<int64_t>(0, std::min(count, n_));
    std::memcpy(buffer_, in, sizeof(double) * static_cast<size_t>(count));
    std::fill(buffer_ + count, buffer_ + n_, 0.0);
    forwardInPlace();
    const Complex* spec = spectrum();
    out->assign(spec, spec + bins());
}

void RealFft::inverse(const std::vector<Complex>& in, std::vector<double>* out)
{
    // in must hold at least bins() values; this is not checked. The copy also leaves the caller's
    // spectrum intact, since the transform overwrites its input.
    std::copy(in.begin(), in.begin() + bins(), spectrum());
    inverseInPlace();
    out->resize(static_cast<size_t>(n_));
    const double scale = 1.0 / static_cast<double>(n_);
    for (int64_t i = 0; i < n_; ++i)
        (*out)[i] = buffer_[i] * scale;
}

}  // namespace measure
