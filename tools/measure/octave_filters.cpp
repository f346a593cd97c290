#include "octave_filters.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "synth/pi.h"

namespace measure {

namespace {

const double kOctaveRatio = 1.9952623149688795;  // 10^(3/10)

// The nominal names of the third-octave bands 10 Hz..20 kHz; octaves are every third.
const double kNominal[] = {10,   12.5, 16,   20,   25,   31.5, 40,    50,    63,    80,   100,  125,
                           160,  200,  250,  315,  400,  500,  630,   800,   1000,  1250, 1600, 2000,
                           2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};
const int kNominalCount = static_cast<int>(sizeof kNominal / sizeof kNominal[0]);
const int kThousandAt = 20;  // kNominal[20] == 1000

}  // namespace

std::vector<BandSpec> octaveBands(int fraction, double lo, double hi)
{
    std::vector<BandSpec> bands;
    const int step = fraction == 1 ? 3 : 1;
    // Octaves are the third-octaves 1000 Hz +- a multiple of three.
    for (int i = kThousandAt % step; i < kNominalCount; i += step) {
        if (kNominal[i] < lo * 0.999 || kNominal[i] > hi * 1.001)
            continue;
        BandSpec b;
        b.nominal = kNominal[i];
        b.exact = 1000.0 * std::pow(kOctaveRatio, (i - kThousandAt) / 3.0);
        double half = std::pow(kOctaveRatio, 1.0 / (2.0 * (fraction == 1 ? 1 : 3)));
        b.lower = b.exact / half;
        b.upper = b.exact * half;
        bands.push_back(b);
    }
    return bands;
}

BandPass::BandPass(const BandSpec& band, double fs) : sampleRate_(fs)
{
    using C = std::complex<double>;
    const int n = kPolePairs;
    // One pass falls by 3.01/2 dB at the edges: its low-pass prototype's cutoff lies at
    // c > 1, where 1 + c^(-2n) = 10^(0.301/2) = sqrt(2).
    const double c = std::pow(std::sqrt(2.0) - 1.0, -1.0 / (2.0 * n));
    // Edges prewarped for the bilinear transform.
    const double w1 = 2 * fs * std::tan(kPi * band.lower / fs), w2 = 2 * fs * std::tan(kPi * band.upper / fs);
    const double w0 = std::sqrt(w1 * w2), bw = w2 - w1;
    std::vector<C> poles;
    for (int k = 0; k < n; ++k) {
        C p = c * std::polar(1.0, kPi * (2.0 * k + n + 1) / (2.0 * n));  // left half-plane
        // Low-pass to band-pass: s^2 - p bw s + w0^2 = 0 gives two poles for each p.
        C root = std::sqrt(p * p * bw * bw - 4.0 * w0 * w0);
        for (C s : {(p * bw + root) / 2.0, (p * bw - root) / 2.0}) {
            C z = (1.0 + s / (2 * fs)) / (1.0 - s / (2 * fs));
            if (z.imag() > 0)
                poles.push_back(z);
        }
    }
    // The digital frequency of the analogue centre, where each section is set to unity.
    const double f0 = fs / kPi * std::atan(w0 / (2 * fs));
    for (C z : poles) {
        Biquad q;
        q.b0 = 1, q.b1 = 0, q.b2 = -1;  // a zero at DC and one at fs/2
        q.a1 = -2 * z.real(), q.a2 = std::norm(z);
        double g = 1.0 / std::abs(q.response(f0, fs));
        q.b0 = g, q.b2 = -g;
        sections_.push_back(q);
    }
}

void BandPass::filterZeroPhase(std::vector<double>* x) const
{
    for (const Biquad& q : sections_)
        q.process(x);
    std::reverse(x->begin(), x->end());
    for (const Biquad& q : sections_)
        q.process(x);
    std::reverse(x->begin(), x->end());
}

double BandPass::gain(double f) const
{
    double g = 1;
    for (const Biquad& q : sections_)
        g *= std::norm(q.response(f, sampleRate_));
    return g;
}

}  // namespace measure
