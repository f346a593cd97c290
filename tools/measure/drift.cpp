/*
 * Fits a line through pass positions to find the clock mismatch, and undoes a mismatch by
 * evaluating the signal at fractional positions with a windowed sinc. The kernel is tabulated once
 * per resampler, so an output sample costs up to 96 table lookups and no sine or Bessel call. The
 * whole-vector function only feeds the piecewise reader from memory.
 */
#include "drift.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "synth/pi.h"

namespace measure {

namespace {

const int kHalfTaps = 48;
const double kBeta = 10.0;
const int kTableSteps = 2048;  // fractional positions per sample in the kernel table

// Sums the power series of the modified Bessel function, each term being the last times (x/2)^2 /
// k^2. The largest x used here is kBeta, for which terms shrink once k passes 5.
double besselI0(double x)
{
    double sum = 1, term = 1, q = x * x / 4;
    for (int k = 1; k < 60; ++k) {
        term *= q / (static_cast<double>(k) * k);
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

double kernel(double t)
{
    // Outside the taps the window is zero; returning early also keeps 1 - r * r positive for the
    // square root below.
    if (std::fabs(t) >= kHalfTaps)
        return 0;
    double s = t == 0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
    double r = t / kHalfTaps;
    return s * besselI0(kBeta * std::sqrt(1 - r * r)) / besselI0(kBeta);
}

}  // namespace

double driftPpmFromPasses(const std::vector<double>& positions, int64_t passLength)
{
    size_t n = positions.size();
    if (n < 2 || passLength <= 0)
        return 0;
    double mp = (n - 1) / 2.0, my = 0;
    for (double y : positions)
        my += y;
    my /= n;
    double num = 0, den = 0;
    for (size_t p = 0; p < n; ++p) {
        num += (p - mp) * (positions[p] - my);
        den += (p - mp) * (p - mp);
    }
    // Positions 0, 48001, 96002 with passLength 48000 give num 96002 and den 2: a slope of 48001,
    // about 20.8 ppm. Two or more passes keep den above zero.
    return (num / den / static_cast<double>(passLength) - 1.0) * 1e6;
}

PpmResampler::PpmResampler(double ppm, int64_t inputFrames, SampleReader input)
    : step_(1.0 + ppm * 1e-6), inputFrames_(inputFrames), input_(std::move(input))
{
    // The last output m satisfies m * step_ <= inputFrames_ - 1: 1001 frames at 1000 ppm give
    // floor(1000 / 1.001) + 1 = 1000. An empty input would come out at zero or below, hence the
    // clamp. step_ must be positive, so ppm above -1e6.
    outLength_ = std::max<int64_t>(0, static_cast<int64_t>(std::floor((inputFrames_ - 1) / step_)) + 1);
    // Kernel values at kTableSteps fractions between taps, linearly interpolated.
    table_.resize(static_cast<size_t>(2 * kHalfTaps * kTableSteps + 2));
    // Entry i holds the kernel at offset i / kTableSteps - kHalfTaps. The two extra entries keep
    // table_[k + 1] in range at the far end.
    for (size_t i = 0; i < table_.size(); ++i)
        table_[i] = kernel(static_cast<double>(i) / kTableSteps - kHalfTaps);
}

bool PpmResampler::read(int64_t start, int64_t count, double* out)
{
    const int64_t n = inputFrames_;
    const int64_t piece = 65536;
    for (int64_t done = 0; done < count; done += piece) {
        const int64_t m0 = start + done, m1 = std::min(start + count, m0 + piece);
        // The input the piece's kernels reach, read once.
        const int64_t lo = static_cast<int64_t>(std::floor(static_cast<double>(std::max<int64_t>(m0, 0)) * step_)) -
                           kHalfTaps;
        // hi is exclusive: the last sample's taps reach kHalfTaps past its floor.
        const int64_t hi =
            static_cast<int64_t>(std::floor(static_cast<double>(std::max<int64_t>(m1 - 1, 0)) * step_)) + kHalfTaps + 1;
        // raw_ is scratch kept between calls, so one resampler must not be read from two threads
        // at once.
        raw_.resize(static_cast<size_t>(hi - lo));
        if (!input_(lo, hi - lo, raw_.data()))
            return false;
        for (int64_t m = m0; m < m1; ++m) {
            if (m < 0 || m >= outLength_) {
                out[m - start] = 0;
                continue;
            }
            // Position in long double would buy nothing: m step is exact to 1e-16 relative.
            double t = static_cast<double>(m) * step_;
            int64_t i0 = static_cast<int64_t>(std::floor(t));
            double frac = t - static_cast<double>(i0);
            double sum = 0;
            for (int j = -kHalfTaps + 1; j <= kHalfTaps; ++j) {
                int64_t i = i0 + j;
                // Taps off either end are dropped without rescaling the others, as if the input
                // were zero there.
                if (i < 0 || i >= n)
                    continue;
                // kernel(frac - j) from the table
                double u = (frac - j + kHalfTaps) * kTableSteps;
                int64_t k = static_cast<int64_t>(u);
                double w = u - static_cast<double>(k);
                double kv = table_[k] + (table_[k + 1] - table_[k]) * w;
                sum += raw_[i - lo] * kv;
            }
            out[m - start] = sum;
        }
    }
    return true;
}

std::vector<double> resampleByPpm(const std::vector<double>& x, double ppm)
{
    const int64_t n = static_cast<int64_t>(x.size());
    // The lambda refers to x, which outlives r, and it cannot fail, so the result of read() is not
    // checked.
    PpmResampler r(ppm, n, [&x, n](int64_t start, int64_t count, double* out) {
        for (int64_t i = 0; i < count; ++i)
            out[i] = start + i >= 0 && start + i < n ? x[start + i] : 0.0;
        return true;
    });
    std::vector<double> z(static_cast<size_t>(r.frames()));
    r.read(0, r.frames(), z.data());
    return z;
}

}  // namespace measure
