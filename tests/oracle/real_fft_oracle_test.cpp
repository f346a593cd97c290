// The plug-in's real inverse transform against FFTW's, on random packed spectra of
// every order the sweep uses.
#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <random>
#include <vector>

#include "noise/fft_adapter.h"

namespace {

// FFTW's inverse of the packed spectrum, divided by N.
std::vector<double> fftwInverse(const std::vector<double>& packed)
{
    const int n = static_cast<int>(packed.size());
    const int h = n / 2;
    fftw_complex* in = fftw_alloc_complex(h + 1);
    double* out = fftw_alloc_real(n);
    fftw_plan plan = fftw_plan_dft_c2r_1d(n, in, out, FFTW_ESTIMATE);
    // The packed layout holds the real value of bin 0 first, then real and imaginary pairs, then
    // the real value of bin N/2. For N = 8, bin 1 sits at 1 and 2, bin 3 at 5 and 6, and bin 4 at
    // 7. For N = 2 the loop does not run.
    in[0][0] = packed[0];
    in[0][1] = 0.0;
    for (int k = 1; k < h; ++k) {
        in[k][0] = packed[2 * k - 1];
        in[k][1] = packed[2 * k];
    }
    in[h][0] = packed[n - 1];
    in[h][1] = 0.0;
    fftw_execute(plan);
    // FFTW leaves its inverse unscaled, so the division by N below matches kDivideInverseByN.
    std::vector<double> x(out, out + n);
    for (double& v : x)
        v /= n;
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return x;
}

TEST(RealFftOracle, MatchesFftwForEveryOrderUpTo22)
{
    // The fixed seed repeats the same spectra on each run with a given library. The orders share
    // one generator, so changing the range of orders changes the later data.
    std::mt19937 random(7);
    std::normal_distribution<double> value(0.0, 1.0);
    for (int32_t order = 1; order <= 22; ++order) {
        const int32_t n = 1 << order;
        std::vector<double> packed(n);
        for (double& v : packed)
            v = value(random);
        FftSpec* spec = fftCreate(order, kDivideInverseByN);
        ASSERT_NE(spec, nullptr) << order;
        // The extra byte keeps the vector from being empty if the reported work size is 0.
        std::vector<uint8_t> work(static_cast<size_t>(fftWorkSize(spec)) + 1);
        std::vector<double> x(n);
        fftInversePacked(packed.data(), x.data(), spec, work.data());
        fftRelease(spec);

        const std::vector<double> expected = fftwInverse(packed);
        double error = 0.0;
        double norm = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            // The largest error is set against the largest expected sample, not sample by sample,
            // so values near zero do not inflate the ratio.
            error = std::fmax(error, std::fabs(x[i] - expected[i]));
            norm = std::fmax(norm, std::fabs(expected[i]));
        }
        EXPECT_LT(error / norm, 1e-12) << "order " << order;
        char text[32];
        snprintf(text, sizeof text, "%.3g", error / norm);
        RecordProperty("relativeErrorOrder" + std::to_string(order), text);
    }
}

}  // namespace
