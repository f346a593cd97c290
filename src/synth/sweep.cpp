#include "synth/sweep.h"

#include <math.h>

#include "synth/pi.h"
#include "synth/sample_kinds.h"
#include "synth/sample_math.h"

namespace {

// a / b; for b = 0 the value the division gives (an infinity of the quotient's sign, or
// NaN for 0/0 and NaN/0), formed without dividing: the set-up must raise no zero-divide
// or invalid exception, which a host may run with unmasked.
double quotient(double a, double b)
{
    if (b != 0.0 || b != b)
        return a / b;
    if (a != a)
        return a;  // a quiet NaN goes through, as the division passes it on
    if (a == 0.0)
        return -__builtin_nan("");  // the processor's default NaN
    return signbit(a) != signbit(b) ? -__builtin_inf() : __builtin_inf();
}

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
    // T = 0 (a pass of length 0) and K = 0 (equal limits) leave infinite or NaN scales,
    // which no sample of such a pass uses.
    s.linearRate = quotient((f2 - f1) * kTwoPi, T);
    s.startAngular = kTwoPi * f1;
    const double K = logOf(quotient(f2, f1));
    // With f2 equal to f1 the logarithmic law degenerates to the tone at f1, its limit
    // for K -> 0; it is then computed as the linear law with equal limits.
    // Any law but "Linear" is logarithmic, as in the frequency-domain synthesis, also a
    // value the host wrote around the setter.
    const bool logarithmicLaw = p.sweepLaw != kSweepLinear;
    s.logarithmic = logarithmicLaw && K != 0.0;
    if (logarithmicLaw && K == 0.0)
        s.linearRate = 0.0;
    s.logTimeScale = quotient(T, K);
    s.logPhaseScale = quotient(((2.0 * T) * kPi) * f1, K);
    s.buffer = p.frequencySweep.buffer.present() ? p.frequencySweep.buffer.data() : nullptr;
    s.bufferLength = p.frequencySweep.buffer.size();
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

// sineOf(theta) * A for each lane, 0 where theta is not finite (sweepValue's rule).
inline __m128d finiteSine(__m128d theta, __m128d amplitude)
{
    const __m128d finite = _mm_cmpeq_pd(_mm_sub_pd(theta, theta), _mm_setzero_pd());
    // A lane without a phase is computed at 1 instead, so it leads no pair off the
    // common path of the sine; its value is masked out.
    const __m128d safe = _mm_or_pd(_mm_and_pd(finite, theta), _mm_andnot_pd(finite, _mm_set1_pd(1.0)));
    return _mm_and_pd(finite, _mm_mul_pd(sineOfPair(safe), amplitude));
}

// Values of n, n + 1, ... for count samples of one pass (n + count <= the pass length),
// two at a time in packed doubles: each lane is sweepValue's arithmetic, so the bits are
// the same. The phases come first, then the sines: two short loops of independent
// samples, which the processor overlaps far better than one long chain per sample.
void passValues(const SweepSetup& s, int32_t n, int32_t count, double* out)
{
    if (s.frequencyDomain) {
        for (int32_t i = 0; i < count; ++i)
            out[i] = sweepValue(s, n + i);
        return;
    }
    const int32_t pairs = count & ~1;
    const __m128d rate = _mm_set1_pd(s.sampleRate);
    __m128d index = _mm_setr_pd(static_cast<double>(n), static_cast<double>(n) + 1.0);  // exact below 2^53
    if (s.logarithmic) {
        const __m128d timeScale = _mm_set1_pd(s.logTimeScale);
        const __m128d phaseScale = _mm_set1_pd(s.logPhaseScale);
        for (int32_t i = 0; i < pairs; i += 2) {
            const __m128d t = _mm_div_pd(index, rate);
            const __m128d e = expOfPair(_mm_div_pd(t, timeScale));
            _mm_storeu_pd(out + i, _mm_mul_pd(_mm_sub_pd(e, _mm_set1_pd(1.0)), phaseScale));
            index = _mm_add_pd(index, _mm_set1_pd(2.0));
        }
    } else {
        const __m128d linearRate = _mm_set1_pd(s.linearRate);
        const __m128d startAngular = _mm_set1_pd(s.startAngular);
        for (int32_t i = 0; i < pairs; i += 2) {
            const __m128d t = _mm_div_pd(index, rate);
            _mm_storeu_pd(out + i, _mm_add_pd(_mm_mul_pd(linearRate, _mm_mul_pd(_mm_mul_pd(t, t), _mm_set1_pd(0.5))),
                                              _mm_mul_pd(t, startAngular)));
            index = _mm_add_pd(index, _mm_set1_pd(2.0));
        }
    }
    const __m128d amplitude = _mm_set1_pd(s.amplitude);
    for (int32_t i = 0; i < pairs; i += 2)
        _mm_storeu_pd(out + i, finiteSine(_mm_loadu_pd(out + i), amplitude));
    if (pairs < count)
        out[pairs] = sweepValue(s, n + pairs);
}

// The block is filled in chunks: the pass logic lays out each chunk's samples as runs of
// one pass (or zeros), the values go to a local array, and each representation is then
// written in a loop of its own.
enum { kChunk = 256 };

// Samples [0, count) of the chunk from the pass state, advancing it as the per-sample
// rule does: at the end of a pass the next one starts (Loop on, or repetitions left), or
// the sweep has finished and every further sample is 0 with the state left as it is.
void chunkValues(PlugIn& p, const SweepSetup& s, int32_t count, double* out)
{
    const int32_t length = p.lengthSamples;
    int32_t i = 0;
    while (i < count) {
        if (p.sampleIndex >= length) {
            bool playing = true;
            if (p.sweepLoop != 1 && p.repetitionCount >= p.sweepRepetitions) {
                playing = false;
            } else {
                p.repetitionCount = nextRepetitionCount(p.repetitionCount);
                if (p.sweepLoop == 1 || p.repetitionCount < p.sweepRepetitions)
                    p.sampleIndex = 0;
                else
                    playing = false;  // the last pass has just ended
            }
            if (!playing) {
                // Finished: the state no longer changes, and neither does the outcome.
                for (; i < count; ++i)
                    out[i] = 0.0;
                return;
            }
            if (p.sampleIndex >= length) {
                // A pass of length 0 (or less) has no samples: with "Loop" on it is
                // silence, one pass per sample.
                out[i++] = 0.0;
                continue;
            }
        }
        const int64_t left = static_cast<int64_t>(length) - p.sampleIndex;
        const int32_t run = left < count - i ? static_cast<int32_t>(left) : count - i;
        passValues(s, static_cast<int32_t>(p.sampleIndex), run, out + i);  // below length
        p.sampleIndex += run;  // at most length: no overflow
        i += run;
    }
}

}  // namespace

void writeSweep(PlugIn& p, PinBuffer& pin)
{
    const uint32_t flags = pin.flags;
    void* const data = pin.data;
    const int32_t count = pin.count;
    const SweepSetup s = makeSetup(p);
    const bool toInt32 = (flags & kInt32) != 0;
    const bool toInt16 = (flags & kInt16) != 0;
    const bool toFloat32 = (flags & kFloat32) != 0;
    const bool toFloat64 = (flags & kFloat64ByTypeBits) != 0;
    // Several representations in one block overlap in memory: they are then stored
    // element by element, in the order that decides which bytes are left.
    const int kinds = int(toInt32) + int(toInt16) + int(toFloat32) + int(toFloat64);

    double v[kChunk];
    for (int32_t base = 0; base < count; base += kChunk) {
        const int32_t m = count - base < kChunk ? count - base : kChunk;
        chunkValues(p, s, m, v);
        if (kinds > 1) {
            for (int32_t i = 0; i < m; ++i)
                storeTypeBitsAt(data, flags, base + i, v[i]);
        } else if (toFloat32) {
            for (int32_t i = 0; i < m; ++i)
                storeFloat32At(data, base + i, v[i]);
        } else if (toFloat64) {
            for (int32_t i = 0; i < m; ++i)
                storeFloat64At(data, base + i, v[i]);
        } else if (toInt32) {
            for (int32_t i = 0; i < m; ++i)
                storeInt32At(data, base + i, v[i]);
        } else if (toInt16) {
            for (int32_t i = 0; i < m; ++i)
                storeInt16At(data, base + i, v[i]);
        }
    }
}

double sweepSampleValue(const PlugIn& p, int32_t n) { return sweepValue(makeSetup(p), n); }
