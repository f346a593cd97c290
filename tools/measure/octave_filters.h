// Octave and third-octave band filters for room acoustics: the base-10 bands of the
// acoustics standards and Butterworth band-passes of three pole pairs, run forward and
// backward over a response so that they add no delay.
#pragma once

#include <vector>

#include "biquad.h"

namespace measure {

struct BandSpec {
    double nominal = 0;           // the band's name in Hz: 63, 125, ... or 50, 63, 80, ...
    double exact = 0;             // exact mid-band frequency, 1000 G^(x/b) with G = 10^(3/10)
    double lower = 0, upper = 0;  // band edges, exact G^(-+1/(2b))
};

// The bands of 1/fraction octave (1 or 3) whose nominal frequency lies in lo..hi.
std::vector<BandSpec> octaveBands(int fraction, double lo, double hi);

// The band-pass of one band: a cascade of second-order sections, applied twice (forward,
// then backward in time). Each pass is a Butterworth band-pass whose edges are widened
// so that the two passes together fall by 3.01 dB at the band edges.
class BandPass {
public:
    static const int kPolePairs = 3;

    BandPass(const BandSpec& band, double sampleRate);
    // Filters x in place, forward then backward (zero phase).
    void filterZeroPhase(std::vector<double>* x) const;
    // The gain (an amplitude) of both passes at f: |H(f)|^2 of one.
    double gain(double f) const;

private:
    std::vector<Biquad> sections_;
    double sampleRate_;
};

}  // namespace measure
