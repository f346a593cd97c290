#include "fft.h"

#include <algorithm>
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

RealFft::RealFft(int64_t size) : n_(size)
{
    real_ = static_cast<double*>(fftw_malloc(sizeof(double) * n_));
    fftw_complex* spec = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (n_ / 2 + 1)));
    if (!real_ || !spec)
        throw std::bad_alloc();
    spectrum_ = spec;
    forwardPlan_ = fftw_plan_dft_r2c_1d(static_cast<int>(n_), real_, spec, FFTW_ESTIMATE);
    inversePlan_ = fftw_plan_dft_c2r_1d(static_cast<int>(n_), spec, real_, FFTW_ESTIMATE);
}

RealFft::~RealFft()
{
    fftw_destroy_plan(static_cast<fftw_plan>(forwardPlan_));
    fftw_destroy_plan(static_cast<fftw_plan>(inversePlan_));
    fftw_free(real_);
    fftw_free(spectrum_);
}

void RealFft::forward(const double* in, int64_t count, std::vector<Complex>* out)
{
    count = std::min(count, n_);
    std::memcpy(real_, in, sizeof(double) * count);
    std::fill(real_ + count, real_ + n_, 0.0);
    fftw_execute(static_cast<fftw_plan>(forwardPlan_));
    fftw_complex* spec = static_cast<fftw_complex*>(spectrum_);
    out->resize(n_ / 2 + 1);
    for (int64_t k = 0; k <= n_ / 2; ++k)
        (*out)[k] = Complex(spec[k][0], spec[k][1]);
}

void RealFft::inverse(const std::vector<Complex>& in, std::vector<double>* out)
{
    fftw_complex* spec = static_cast<fftw_complex*>(spectrum_);
    for (int64_t k = 0; k <= n_ / 2; ++k) {
        spec[k][0] = in[k].real();
        spec[k][1] = in[k].imag();
    }
    fftw_execute(static_cast<fftw_plan>(inversePlan_));
    out->resize(n_);
    const double scale = 1.0 / static_cast<double>(n_);
    for (int64_t i = 0; i < n_; ++i)
        (*out)[i] = real_[i] * scale;
}

}  // namespace measure
