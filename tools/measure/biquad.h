// Second-order sections for the supplied test system (the cookbook high-pass and
// peaking designs, and a first-order low-pass by the bilinear transform), with their
// exact response for the tests.
#pragma once

#include <cmath>
#include <complex>
#include <vector>

#include "synth/pi.h"

namespace measure {

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;  // a0 = 1

    static Biquad highPass(double f0, double q, double fs)
    {
        double w = 2 * kPi * f0 / fs, al = std::sin(w) / (2 * q), c = std::cos(w);
        double a0 = 1 + al;
        return {(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - al) / a0};
    }
    static Biquad peak(double f0, double q, double gainDb, double fs)
    {
        double A = std::pow(10.0, gainDb / 40), w = 2 * kPi * f0 / fs;
        double al = std::sin(w) / (2 * q), c = std::cos(w), a0 = 1 + al / A;
        return {(1 + al * A) / a0, -2 * c / a0, (1 - al * A) / a0, -2 * c / a0, (1 - al / A) / a0};
    }
    static Biquad lowPass1(double f0, double fs)
    {
        double k = std::tan(kPi * f0 / fs), a0 = 1 + k;
        return {k / a0, k / a0, 0, (k - 1) / a0, 0};
    }

    // Direct form I over a whole signal.
    void process(std::vector<double>* x) const
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : *x) {
            double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = v, y2 = y1, y1 = y;
            v = y;
        }
    }
    std::complex<double> response(double f, double fs) const
    {
        std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / fs), z2 = z1 * z1;
        return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
    }
};

}  // namespace measure
