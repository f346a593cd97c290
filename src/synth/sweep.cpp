#include "synth/sweep.h"

#include <math.h>

#include "synth/element_store.h"
#include "synth/sample_math.h"

namespace {

const double kTwoPi = 6.283185307179586;
const double kPi = 3.141592653589793;

// The per-pass constants of the time-domain laws, formed once per block in the order
// the per-sample formulas form them, so every sample is bit for bit the formula's.
struct SweepSetup {
    bool frequencyDomain;
    bool logarithmic;
    double sampleRate;
    double amplitude;
    double linearRate;      // ((f2 - f1) * 2pi) / T
    double startAngular;    // 2pi * f1
    double logTimeScale;    // T / K
    double logPhaseScale;   // ((2T * pi) * f1) / K
    const double* buffer;   // frequency domain: the pass, or null
    int32_t bufferLength;
};

SweepSetup makeSetup(const PlugIn& p)
{
    SweepSetup s;
    const double f1 = p.sweepMinFrequency;
    const double f2 = p.maxFrequency;
    const double T = p.lengthSeconds;
    s.frequencyDomain = p.domain != kDomainTime;
    s.sampleRate = static_cast<double>(p.sampleRate);
    s.amplitude = p.amplitudeLinear;
    s.linearRate = ((f2 - f1) * kTwoPi) / T;
    s.startAngular = kTwoPi * f1;
    const double K = log(f2 / f1);
    // With f2 equal to f1 the logarithmic law degenerates to the tone at f1, its limit
    // for K -> 0; it is then computed as the linear law with equal limits.
    // Any law but "Linear" is logarithmic, as in the frequency-domain synthesis, also a
    // value the host wrote around the setter.
    const bool logarithmicLaw = p.sweepLaw != kSweepLinear;
    s.logarithmic = logarithmicLaw && K != 0.0;
    if (logarithmicLaw && K == 0.0)
        s.linearRate = 0.0;
    s.logTimeScale = T / K;
    s.logPhaseScale = (((2.0 * T) * kPi) * f1) / K;
    s.buffer = p.sweepBuffer.present() ? p.sweepBuffer.data() : nullptr;
    s.bufferLength = p.sweepBuffer.size();
    return s;
}

inline double sweepValue(const SweepSetup& s, int32_t n)
{
    if (s.frequencyDomain) {
        // A buffer shorter than the pass (possible only through the hidden settings) is
        // played as far as it goes, then zeros.
        return (s.buffer && n >= 0 && n < s.bufferLength) ? s.buffer[n] : 0.0;
    }
    const double t = static_cast<double>(n) / s.sampleRate;
    double theta;
    if (s.logarithmic)
        theta = (expOf(t / s.logTimeScale) - 1.0) * s.logPhaseScale;
    else
        theta = s.linearRate * ((t * t) * 0.5) + t * s.startAngular;
    // A pass far longer than its duration in seconds (the sample rate changed under a
    // kept count) drives the logarithmic law's exponential to infinity; such a phase has
    // no sine, and the sample is silent rather than NaN.
    if (!(theta - theta == 0.0))
        return 0.0;
    return sineOf(theta) * s.amplitude;
}

}  // namespace

void writeSweep(PlugIn& p, PinBuffer& pin)
{
    const uint32_t flags = pin.flags;
    void* const data = pin.data;
    const int32_t count = pin.count;
    const SweepSetup s = makeSetup(p);
    const int32_t length = p.lengthSamples;

    for (int32_t i = 0; i < count; ++i) {
        double v = 0.0;
        bool playing = true;
        if (p.sampleIndex >= length) {
            if (p.sweepLoop != 1 && p.repetitionCount >= p.sweepRepetitions) {
                playing = false;  // finished: the state stays as it is
            } else {
                p.repetitionCount = nextRepetitionCount(p.repetitionCount);
                if (p.sweepLoop == 1 || p.repetitionCount < p.sweepRepetitions)
                    p.sampleIndex = 0;
                else
                    playing = false;  // the last pass has just ended
            }
        }
        // A pass of length 0 has no samples: with "Loop" on it is silence.
        if (playing && p.sampleIndex < length) {
            const int32_t n = p.sampleIndex;
            v = sweepValue(s, n);
            p.sampleIndex = n + 1;  // n < length <= INT32_MAX: no overflow
        }
        storeTypeBitsAt(data, flags, i, v);
    }
}
