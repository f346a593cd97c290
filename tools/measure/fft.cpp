#include "fft.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include <fftw3.h>

#include "synth/pi.h"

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

// A pair of plans, destroyed when neither the cache nor a transform holds it.
struct FftPlans {
    fftw_plan forward = nullptr, inverse = nullptr;
    ~FftPlans()
    {
        if (forward)
            fftw_destroy_plan(forward);
        if (inverse)
            fftw_destroy_plan(inverse);
    }
};

namespace {

// The plans of the last few sizes: the measurement transforms a recording's pieces and
// channels one RealFft after another at the same size.
const size_t kCachedPlans = 4;
std::vector<std::pair<int64_t, std::shared_ptr<FftPlans>>>& planCache()
{
    static std::vector<std::pair<int64_t, std::shared_ptr<FftPlans>>> cache;
    return cache;
}

// Plans for size n made on buffer (fftw_malloc'd, so that every later buffer of the same
// allocator shares its alignment); null when FFTW cannot plan it.
std::shared_ptr<FftPlans> plansFor(int64_t n, double* buffer)
{
    auto& cache = planCache();
    for (size_t i = 0; i < cache.size(); ++i)
        if (cache[i].first == n) {
            std::shared_ptr<FftPlans> p = cache[i].second;
            cache.erase(cache.begin() + static_cast<std::ptrdiff_t>(i));
            cache.insert(cache.begin(), {n, p});
            return p;
        }
    std::shared_ptr<FftPlans> p(new FftPlans);
    fftw_complex* spec = reinterpret_cast<fftw_complex*>(buffer);
    if (n % 2 == 0) {
        const int h = static_cast<int>(n / 2);
        p->forward = fftw_plan_dft_1d(h, spec, spec, FFTW_FORWARD, FFTW_ESTIMATE);
        p->inverse = fftw_plan_dft_1d(h, spec, spec, FFTW_BACKWARD, FFTW_ESTIMATE);
    } else {
        p->forward = fftw_plan_dft_r2c_1d(static_cast<int>(n), buffer, spec, FFTW_ESTIMATE);
        p->inverse = fftw_plan_dft_c2r_1d(static_cast<int>(n), spec, buffer, FFTW_ESTIMATE);
    }
    if (!p->forward || !p->inverse)
        return nullptr;
    cache.insert(cache.begin(), {n, p});
    if (cache.size() > kCachedPlans)
        cache.pop_back();
    return p;
}

}  // namespace

RealFft::RealFft(int64_t size) : n_(size), buffer_(nullptr), half_(size % 2 == 0)
{
    if (size < 1 || size > INT_MAX - 2)
        throw std::bad_alloc();
    buffer_ = static_cast<double*>(fftw_malloc(sizeof(double) * 2 * static_cast<size_t>(n_ / 2 + 1)));
    if (!buffer_)
        throw std::bad_alloc();
    plans_ = plansFor(n_, buffer_);
    if (!plans_) {
        fftw_free(buffer_);
        throw std::bad_alloc();
    }
    if (half_) {
        // The twiddles of the split, k = 0 .. n/4, from two tables of about sqrt(n/4)
        // values each: every product is within a few units of the last place.
        const int64_t count = n_ / 4 + 1;
        int64_t m = 1;
        while (m * m < count)
            ++m;
        fine_.resize(static_cast<size_t>(m));
        coarse_.resize(static_cast<size_t>((count + m - 1) / m));
        const double step = -2 * kPi / static_cast<double>(n_);
        for (int64_t k = 0; k < m; ++k)
            fine_[k] = std::polar(1.0, step * static_cast<double>(k));
        for (int64_t k = 0; k < static_cast<int64_t>(coarse_.size()); ++k)
            coarse_[k] = std::polar(1.0, step * static_cast<double>(k * m));
    }
}

RealFft::~RealFft() { fftw_free(buffer_); }

void RealFft::split()
{
    // Z, the transform of x[2j] + i x[2j+1], holds the even samples' transform E and the
    // odd ones' O: X[k] = E[k] + W^k O[k], X[h - k] = conj(E[k] - W^k O[k]).
    Complex* z = spectrum();
    const int64_t h = n_ / 2;
    const int64_t m = static_cast<int64_t>(fine_.size());
    const Complex z0 = z[0];
    z[0] = Complex(z0.real() + z0.imag(), 0);
    z[h] = Complex(z0.real() - z0.imag(), 0);
    for (int64_t k = 1, q = 0, r = 1; 2 * k <= h; ++k) {
        const Complex a = z[k], b = std::conj(z[h - k]);
        const Complex e = 0.5 * (a + b), d = a - b;
        const Complex o(0.5 * d.imag(), -0.5 * d.real());  // -i (a - b) / 2
        const Complex wo = coarse_[q] * fine_[r] * o;
        if (++r == m)
            r = 0, ++q;
        z[k] = e + wo;
        if (h - k != k)
            z[h - k] = std::conj(e - wo);
    }
}

void RealFft::merge()
{
    // The inverse of split, doubled: the half-size inverse then returns size() x.
    Complex* z = spectrum();
    const int64_t h = n_ / 2;
    const int64_t m = static_cast<int64_t>(fine_.size());
    const double x0 = z[0].real(), xh = z[h].real();
    z[0] = Complex(x0 + xh, x0 - xh);
    for (int64_t k = 1, q = 0, r = 1; 2 * k <= h; ++k) {
        const Complex a = z[k], b = std::conj(z[h - k]);
        const Complex e = a + b;
        const Complex dw = (a - b) * std::conj(coarse_[q] * fine_[r]);
        if (++r == m)
            r = 0, ++q;
        const Complex idw(-dw.imag(), dw.real());  // i (a - b) conj(W^k)
        z[k] = e + idw;
        if (h - k != k)
            z[h - k] = std::conj(e - idw);
    }
}

void RealFft::forwardInPlace()
{
    fftw_complex* spec = reinterpret_cast<fftw_complex*>(buffer_);
    if (half_) {
        fftw_execute_dft(plans_->forward, spec, spec);
        split();
    } else {
        fftw_execute_dft_r2c(plans_->forward, buffer_, spec);
    }
}

void RealFft::inverseInPlace()
{
    fftw_complex* spec = reinterpret_cast<fftw_complex*>(buffer_);
    if (half_) {
        merge();
        fftw_execute_dft(plans_->inverse, spec, spec);
    } else {
        fftw_execute_dft_c2r(plans_->inverse, spec, buffer_);
    }
}

void RealFft::forward(const double* in, int64_t count, std::vector<Complex>* out)
{
    count = std::max<int64_t>(0, std::min(count, n_));
    std::memcpy(buffer_, in, sizeof(double) * static_cast<size_t>(count));
    std::fill(buffer_ + count, buffer_ + n_, 0.0);
    forwardInPlace();
    const Complex* spec = spectrum();
    out->assign(spec, spec + bins());
}

void RealFft::inverse(const std::vector<Complex>& in, std::vector<double>* out)
{
    std::copy(in.begin(), in.begin() + bins(), spectrum());
    inverseInPlace();
    out->resize(static_cast<size_t>(n_));
    const double scale = 1.0 / static_cast<double>(n_);
    for (int64_t i = 0; i < n_; ++i)
        (*out)[i] = buffer_[i] * scale;
}

}  // namespace measure
