// The real-FFT and vector facility behind the frequency-domain sweep. The only place
// that knows the packed spectrum layout and the 1/N scaling of the inverse.
//
// PackedSpectrum of a real signal of even length N, in N doubles:
//   [0] X[0] (real), [2k-1], [2k] re/im of X[k] for k = 1..N/2-1, [N-1] X[N/2] (real).
#pragma once

#include <stdint.h>

struct FftSpec;

enum FftScaling { kDivideInverseByN = 1 };

// A real FFT of 2^order points; null when order is outside 1..30 or memory is short.
FftSpec* fftCreate(int32_t order, FftScaling scaling);
// Bytes of work memory the transforms of spec need.
int32_t fftWorkSize(const FftSpec* spec);
// The order spec was set up for; 0 for none.
int32_t fftOrder(const FftSpec* spec);
void fftRelease(FftSpec* spec);
void vectorFill(double value, double* array, int32_t length);
// destination[n] = (1/N) sum_k X[k] e^(+2 pi i k n / N), X expanded from the packed
// source, which is not changed and must not overlap destination. work holds
// fftWorkSize(spec) bytes (none at present: the transform works inside destination).
void fftInversePacked(const double* source, double* destination, const FftSpec* spec, uint8_t* work);
// destination[i] = source[i] * destination[i].
void vectorMultiplyInPlace(const double* source, double* destination, int32_t length);

// Owns one set-up, absent until create succeeds. release frees it and marks it absent,
// so it may repeat; the destructor releases.
class OwnedFftSpec {
public:
    OwnedFftSpec() = default;
    ~OwnedFftSpec() { release(); }
    OwnedFftSpec(const OwnedFftSpec&) = delete;
    OwnedFftSpec& operator=(const OwnedFftSpec&) = delete;

    // Replaces the set-up by one from fftCreate; false, and absent, where that fails.
    bool create(int32_t order, FftScaling scaling)
    {
        release();
        spec_ = fftCreate(order, scaling);
        return spec_ != nullptr;
    }
    void release()
    {
        fftRelease(spec_);
        spec_ = nullptr;
    }
    bool present() const { return spec_ != nullptr; }
    const FftSpec* get() const { return spec_; }

private:
    FftSpec* spec_ = nullptr;
};
