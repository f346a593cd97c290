// The real FFT of the measurement tool, through FFTW. One place fixes the conventions:
// forward unscaled, X[k] = sum x[n] e^(-2 pi i k n / N), bins 0..N/2; inverse divided by N.
#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace measure {

using Complex = std::complex<double>;

// The smallest power of two not below n (at least 2).
int64_t nextPowerOfTwo(int64_t n);

class RealFft {
public:
    explicit RealFft(int64_t size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int64_t size() const { return n_; }
    int64_t bins() const { return n_ / 2 + 1; }
    // in: up to size() values, zero-padded; out: bins() values.
    void forward(const double* in, int64_t count, std::vector<Complex>* out);
    // in: bins() values; out: size() values, divided by size().
    void inverse(const std::vector<Complex>& in, std::vector<double>* out);

private:
    int64_t n_;
    double* real_;
    void* spectrum_;  // fftw_complex[bins]
    void* forwardPlan_;
    void* inversePlan_;
};

}  // namespace measure
