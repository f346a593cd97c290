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

// The smallest even 2^a 3^b 5^c 7^d not below n (at least 2): FFTW plans any length, and
// these transform about as fast as a power of two without its up-to-doubling.
int64_t fastFftSize(int64_t n);

// One buffer of 2 bins() doubles, transformed in place: size() samples become bins()
// complex values and back. Throws std::bad_alloc when the buffer or the plans cannot be
// had (beyond what FFTW's int lengths hold, or out of memory).
class RealFft {
public:
    explicit RealFft(int64_t size);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int64_t size() const { return n_; }
    int64_t bins() const { return n_ / 2 + 1; }

    // The buffer: size() samples before forwardInPlace, bins() values after it.
    double* samples() { return buffer_; }
    Complex* spectrum() { return reinterpret_cast<Complex*>(buffer_); }
    void forwardInPlace();
    // Unscaled: the samples come back multiplied by size().
    void inverseInPlace();

    // in: up to size() values, zero-padded; out: bins() values.
    void forward(const double* in, int64_t count, std::vector<Complex>* out);
    // in: bins() values; out: size() values, divided by size().
    void inverse(const std::vector<Complex>& in, std::vector<double>* out);

private:
    int64_t n_;
    double* buffer_;
    void* forwardPlan_;
    void* inversePlan_;
};

}  // namespace measure
