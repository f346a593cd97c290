// Fractional-octave smoothing of a power spectrum.
//
// 1/N-octave smoothing at f is the mean of the power |H|^2 over the FFT bins whose
// frequencies lie in [f 2^(-1/(2N)), f 2^(1/(2N))], each bin weighted alike: a band one
// N-th of an octave wide, centred on f on the logarithmic axis, averaged in power (not in
// dB, not in magnitude). Where the band holds no bin, the power is interpolated linearly
// between the two bins around f. N = 0 means no smoothing (that interpolation alone).
#pragma once

#include <cstdint>
#include <vector>

namespace measure {

class PowerSmoother {
public:
    // power: bins 0..K-1 spaced binHz apart.
    PowerSmoother(const std::vector<double>& power, double binHz);
    double at(double f, double fraction) const;  // fraction = N of 1/N octave; 0: none

private:
    double interpolate(double f) const;
    std::vector<double> power_;
    std::vector<double> prefix_;  // prefix_[k] = sum of power_[0..k-1]
    double binHz_;
};

}  // namespace measure
