/*
 * Smooths a power spectrum with evenly spaced bins over a fractional-octave window. The
 * constructor builds running sums, so at takes any window's mean from one subtraction, and it
 * falls back on interpolate where no bin fits. The spectrum must not be empty.
 */
#include "smoothing.h"

#include <algorithm>
#include <cmath>

namespace measure {

// prefix_[k] sums the first k bins; the extra leading zero lets windows start at bin 0.
PowerSmoother::PowerSmoother(const std::vector<double>& power, double binHz)
    : power_(power), prefix_(power.size() + 1, 0.0), binHz_(binHz)
{
    for (size_t k = 0; k < power.size(); ++k)
        prefix_[k + 1] = prefix_[k] + power[k];
}

double PowerSmoother::interpolate(double f) const
{
    double u = f / binHz_;
    int64_t k = static_cast<int64_t>(std::floor(u));
    int64_t last = static_cast<int64_t>(power_.size()) - 1;
    if (k >= last)
        return power_[last];
    if (k < 0)
        return power_[0];
    double w = u - static_cast<double>(k);
    return power_[k] + (power_[k + 1] - power_[k]) * w;
}

double PowerSmoother::at(double f, double fraction) const
{
    if (!(fraction > 0))
        return interpolate(f);
    // 1000 Hz, fraction 3, 10 Hz bins: half is 1.122, giving bins 90 to 112.
    double half = std::pow(2.0, 0.5 / fraction);
    int64_t first = static_cast<int64_t>(std::ceil(f / half / binHz_));
    int64_t last = static_cast<int64_t>(std::floor(f * half / binHz_));
    first = std::max<int64_t>(first, 0);
    last = std::min<int64_t>(last, static_cast<int64_t>(power_.size()) - 1);
    if (last < first)
        return interpolate(f);
    return (prefix_[last + 1] - prefix_[first]) / static_cast<double>(last - first + 1);
}

}  // namespace measure
