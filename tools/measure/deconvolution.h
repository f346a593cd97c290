// Deconvolution of a recording by its stimulus.
//
// Regularised spectral division (the default): H = Y conj(X) / (|X|^2 + e(f)), with
// e(f) = 10^(inDb/10) max|X|^2 inside the band and 10^(outDb/10) max|X|^2 outside it,
// blended over a third of an octave at each edge by a raised cosine on the logarithmic
// frequency axis, so that the band edges do not ring.
//
// Time-reversed inverse filter (logarithmic sweeps): the pass played backwards with an
// amplitude envelope rising 6 dB per octave of the sweep's instantaneous frequency,
// scaled so that stimulus and filter convolve to unity gain in the middle of the band.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fft.h"
#include "stimulus.h"

namespace measure {

struct Band {
    double lo = 20, hi = 20000;  // Hz
};

struct Regularisation {
    double inDb = -120;  // relative to the stimulus' largest power
    double outDb = 0;
};

// The band a sweep covers, less a sixth of an octave at each end (time-domain sweeps
// start and stop abruptly); 20 Hz to 0.95 fs/2 for the frequency-domain sweep and for
// stimuli of unknown law.
Band defaultBand(const SweepInfo& sweep, int32_t sampleRate);

// Multiplier of the regularisation at f: inDb inside the band, outDb outside.
double regularisationDb(double f, const Band& band, const Regularisation& reg);

// Per-frequency correction of the result (a microphone calibration): gain at f in dB
// subtracted from the response. Empty: none.
using Correction = std::function<double(double f)>;

// The inverse filter of a logarithmic sweep pass (see above). Empty when the law is not
// logarithmic.
std::vector<double> inverseFilter(const std::vector<double>& pass, const SweepInfo& sweep);

// The response of a recording to its stimulus, by the regularised division (no inverse
// filter) or by the inverse filter, with the correction applied: the recording is read
// in pieces and the response handed out block by block, lag 0 where the stimulus began,
// negative lags (harmonic responses of logarithmic sweeps) first.
//
// When the recording and a pass fit one transform, both are transformed whole: the
// division is exact. Longer recordings are convolved piece by piece (overlap-save) with
// the kernel of that division for one pass, cut to the pass' length and a quarter pass
// on either side (where its energy lies): memory follows the pass, not the recording.
struct DeconvolutionKernel {
    const std::vector<double>* pass = nullptr;
    const std::vector<double>* inverse = nullptr;  // set and not empty: the inverse filter
    int32_t sampleRate = 0;
    Band band;
    Regularisation reg;
    Correction correction;
};

// Positional reads of the recording: out[i] = sample start + i, 0 outside it.
using RecordingReader = std::function<bool(int64_t start, int64_t count, double* out)>;

class StreamedDeconvolution {
public:
    // frames: the recording's length. singleLimit: the largest transform of the whole
    // recording (0: as long as the transform of a piece). Throws std::bad_alloc.
    StreamedDeconvolution(const DeconvolutionKernel& kernel, int64_t frames, int64_t singleLimit = 0);
    StreamedDeconvolution(const StreamedDeconvolution&) = delete;
    StreamedDeconvolution& operator=(const StreamedDeconvolution&) = delete;

    // Lags firstLag() .. frames - 1 in order over the calls: *data holds *count values of
    // lags *lag on. False at the end, or on a read error (then *error says so).
    bool next(const RecordingReader& read, const double** data, int64_t* lag, int64_t* count, std::string* error);
    int64_t firstLag() const { return -(passLength_ - 1); }
    bool partitioned() const { return partitioned_; }
    int64_t transformSize() const { return fft_->size(); }

    // The largest pass whose deconvolution a 32-bit process can hold (samples).
    static int64_t maxPassLength();

private:
    int64_t passLength_, frames_, margin_ = 0, step_ = 0;
    bool partitioned_ = false;
    std::unique_ptr<RealFft> fft_;
    std::vector<Complex> kernel_;  // divided by the transform's size
    int64_t nextLag_;
    int stage_ = 0;  // single transform: 0 to do, 1 negative lags handed out, 2 done
};

}  // namespace measure
