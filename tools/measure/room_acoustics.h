// Room acoustics from an impulse response, per octave or third-octave band: the onset of
// the direct sound, the decay curve by backward integration with the truncation point
// and late-decay correction of Lundeby et al., the reverberation times by regression
// with their non-linearity and curvature, and clarity, definition and centre time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "octave_filters.h"

namespace measure {

// What a band's decay figure may be trusted for, worst last.
enum class DecayValidity {
    Ok,
    Curved,        // T30 and T20 differ by more than kCurvedPercent
    FilterDecay,   // bandwidth times the figure below kFilterDecayProduct: the filter's own decay shows
    DynamicRange,  // the decay does not reach its evaluation range's end kMarginDb above the noise
    Clipped,       // the recording clipped while the sweep played the band (marked by the measurement)
    Missing,       // the sweep did not play the whole band into the recording (likewise)
    OutsideBand,   // the band is not wholly inside the measured band
};
const char* validityText(DecayValidity v);

// Onset: the first sample at which the response rises to 20 dB below its largest |h|.
int64_t onsetIndex(const std::vector<double>& h);

// A least-squares line through a decay curve between two levels below its start.
struct DecayFit {
    double fromDb = 0, toDb = 0;                  // the evaluation range, 0 and -10 for EDT
    double seconds = NAN;                         // -60 dB over the slope; NAN when the curve does not reach toDb
    double xiPermille = NAN;                      // non-linearity, 1000 (1 - r^2)
    double interceptDb = NAN, slopeDbPerS = NAN;  // the line, in time from the onset
    double startS = NAN, endS = NAN;              // where the curve crosses fromDb and toDb
    DecayValidity validity = DecayValidity::DynamicRange;
};

// Lundeby et al. (1995): where the decay meets the noise, the noise's mean square, and
// the late decay's line through the band's squared response (levels in dB of the mean
// square per sample, time in seconds from the start of energy).
struct Truncation {
    int64_t index = 0;  // the truncation point: the decay line's crossing of the noise
    double noiseDb = NAN;
    double lateInterceptDb = NAN, lateSlopeDbPerS = NAN;
    double startDb = NAN;  // the decay's level at its start, by the line through its whole range
    bool found = false;    // false: the response shows no decay into noise (kept whole)
    int iterations = 0;
};
Truncation lundebyTruncation(const std::vector<double>& energy, double sampleRate);

struct RoomBand {
    BandSpec spec;
    DecayFit edt, t20, t30;
    double c50Db = NAN, c80Db = NAN, d50 = NAN, tsMs = NAN;
    // C50, C80, D50, Ts: DynamicRange below kMinimumInrDb, where the noise left in the late
    // energy moves Ts by tens of ms in the low bands.
    DecayValidity energyValidity = DecayValidity::Ok;
    double inrDb = NAN;         // impulse-to-noise ratio: the decay's start over the noise
    double curvaturePct = NAN;  // 100 (T30 / T20 - 1)
    Truncation truncation;
    double compensation = 0;                     // energy after the truncation point, from the late decay line
    DecayValidity validity = DecayValidity::Ok;  // the worst of the three decay figures
    std::vector<double> edcDb;                   // the decay curve every kEdcStepS, to the truncation
};

struct RoomResult {
    double sampleRate = 0;
    int64_t onset = 0;  // in the response given
    int fraction = 1;
    std::vector<RoomBand> bands;
};

const double kMarginDb = 10;  // between an evaluation range's end and the noise
// Whatever the range, the truncation point and the noise come from the decay's part 10
// dB and more above the noise: with less than this they are not trustworthy (the EDT
// of a decay 20 dB above its noise came out 35 % short).
const double kMinimumInrDb = 25;
const double kCurvedPercent = 10;  // above this a decay is curved
// Below this product of bandwidth and decay time the band filter's ringing lengthens the
// decay (by 10 % at 13 for T20, measured with the forward-backward filters here).
const double kFilterDecayProduct = 16;
const double kEdcStepS = 1e-3;  // the decay curve's resolution for the plots

// The analysis of h (the whole response, samples before its onset included) in the bands
// of 1/fraction octave: 63 Hz..8 kHz octaves or 50 Hz..10 kHz third-octaves. Bands not
// inside measuredLo..measuredHi (the deconvolution's band, and below 0.45 fs) are kept,
// marked OutsideBand, without figures.
RoomResult analyseRoom(const std::vector<double>& h, double sampleRate, int fraction, double measuredLo,
                       double measuredHi);

}  // namespace measure
