#include "drift.h"

#include <cmath>

#include "synth/pi.h"

namespace measure {

namespace {

const int kHalfTaps = 48;
const double kBeta = 10.0;
const int kTableSteps = 2048;  // fractional positions per sample in the kernel table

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
    return (num / den / static_cast<double>(passLength) - 1.0) * 1e6;
}

std::vector<double> resampleByPpm(const std::vector<double>& x, double ppm)
{
    const double step = 1.0 + ppm * 1e-6;
    const int64_t n = static_cast<int64_t>(x.size());
    const int64_t outLength = static_cast<int64_t>(std::floor((n - 1) / step)) + 1;
    // Kernel values at kTableSteps fractions between taps, linearly interpolated.
    std::vector<double> table(static_cast<size_t>(2 * kHalfTaps * kTableSteps + 2));
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = kernel(static_cast<double>(i) / kTableSteps - kHalfTaps);
    std::vector<double> z(static_cast<size_t>(std::max<int64_t>(outLength, 0)));
    for (int64_t m = 0; m < outLength; ++m) {
        // Position in long double would buy nothing: m step is exact to 1e-16 relative.
        double t = static_cast<double>(m) * step;
        int64_t i0 = static_cast<int64_t>(std::floor(t));
        double frac = t - static_cast<double>(i0);
        double sum = 0;
        for (int j = -kHalfTaps + 1; j <= kHalfTaps; ++j) {
            int64_t i = i0 + j;
            if (i < 0 || i >= n)
                continue;
            // kernel(frac - j) from the table
            double u = (frac - j + kHalfTaps) * kTableSteps;
            int64_t k = static_cast<int64_t>(u);
            double w = u - static_cast<double>(k);
            double kv = table[k] + (table[k + 1] - table[k]) * w;
            sum += x[i] * kv;
        }
        z[m] = sum;
    }
    return z;
}

}  // namespace measure
