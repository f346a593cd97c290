#include "noise/fft_adapter.h"

FftSpec* fftCreate(int32_t, FftScaling) { return nullptr; }
int32_t fftWorkSize(const FftSpec*) { return 0; }
void fftRelease(FftSpec*) {}
void vectorFill(double value, double* array, int32_t length)
{
    for (int32_t i = 0; i < length; ++i)
        array[i] = value;
}
void fftInversePacked(const double*, double*, const FftSpec*, uint8_t*) {}
void vectorMultiplyInPlace(const double* source, double* destination, int32_t length)
{
    for (int32_t i = 0; i < length; ++i)
        destination[i] = source[i] * destination[i];
}
