#include "synth/tone.h"

#include <math.h>
#include <string.h>

#include "synth/pi.h"
#include "synth/sample_kinds.h"
#include "synth/sample_math.h"

namespace {

// What one block needs, taken from the settings once: nothing changes them while a
// block is filled, and each product below is the one the per-sample formula forms first,
// so hoisting it changes no bit of the result.
struct ToneSetup {
    double angular;        // f0 * 2pi
    double phase;          // (phi / 180) * pi
    double sampleRate;     // fs
    double amplitude;      // A
    int32_t harmonicCount; // harmonics that take part, in order
    double harmonicAngular[kHarmonicCount];  // (f0 * 2pi) * ratio
    double harmonicGain[kHarmonicCount];     // (ak * A) / 100
    double harmonicFrequency[kHarmonicCount];  // f0 * ratio, for the tone's period
};

ToneSetup makeSetup(const PlugIn& p)
{
    ToneSetup s;
    const double f0 = p.frequency;
    s.sampleRate = static_cast<double>(p.sampleRate);
    s.angular = f0 * kTwoPi;
    s.phase = (p.initialPhase / 180.0) * kPi;
    s.amplitude = p.amplitudeLinear;
    s.harmonicCount = 0;
    if (p.muteAllHarmonics != 0)
        return s;
    for (int32_t k = 0; k < kHarmonicCount; ++k) {
        const double ratio = p.harmonicIndex[k];
        const double level = p.harmonicAmplitude[k];
        // At or above half the sample rate a harmonic is left out, not folded back.
        if (level > 0.0 && ratio > 0.0 && ratio * f0 < s.sampleRate * 0.5) {
            s.harmonicAngular[s.harmonicCount] = s.angular * ratio;
            s.harmonicGain[s.harmonicCount] = (level * s.amplitude) / 100.0;
            s.harmonicFrequency[s.harmonicCount] = ratio * f0;
            ++s.harmonicCount;
        }
    }
    return s;
}

// The fundamental's sine times A and each harmonic's term, for index n.
struct ToneTerms {
    double fundamental;
    double harmonic[kHarmonicCount];
};

inline void computeTerms(const ToneSetup& s, int64_t index, ToneTerms& t)
{
    const double n = static_cast<double>(index);
    t.fundamental = sineOf((s.angular * n) / s.sampleRate + s.phase) * s.amplitude;
    for (int32_t k = 0; k < s.harmonicCount; ++k)
        t.harmonic[k] = sineOf((s.harmonicAngular[k] * n) / s.sampleRate + s.phase) * s.harmonicGain[k];
}

// One term (the fundamental or a harmonic) for the indices n[0..count): the phases
// first, then the sines, two at a time in packed doubles. Each lane goes through
// computeTerms' operations, so the bits are the same; the samples no longer wait for
// each other.
void termValues(const ToneSetup& s, double angular, double gain, const double* n, int32_t count, double* out)
{
    const int32_t pairs = count & ~1;
    const __m128d w = _mm_set1_pd(angular);
    const __m128d rate = _mm_set1_pd(s.sampleRate);
    const __m128d phase = _mm_set1_pd(s.phase);
    for (int32_t i = 0; i < pairs; i += 2)
        _mm_storeu_pd(out + i, _mm_add_pd(_mm_div_pd(_mm_mul_pd(w, _mm_loadu_pd(n + i)), rate), phase));
    const __m128d g = _mm_set1_pd(gain);
    for (int32_t i = 0; i < pairs; i += 2)
        _mm_storeu_pd(out + i, _mm_mul_pd(sineOfPair(_mm_loadu_pd(out + i)), g));
    if (pairs < count)
        out[pairs] = sineOf((angular * n[pairs]) / s.sampleRate + s.phase) * gain;
}

// Each representation adds in its own arithmetic: the integers truncate every term on
// its own and wrap, the floats round after every addition.
inline double sumFloat64(const ToneSetup& s, const ToneTerms& t)
{
    double x = t.fundamental;
    for (int32_t k = 0; k < s.harmonicCount; ++k)
        x = x + t.harmonic[k];
    return x;
}

inline float sumFloat32(const ToneSetup& s, const ToneTerms& t)
{
    float x = storeFloat32(t.fundamental);
    for (int32_t k = 0; k < s.harmonicCount; ++k)
        x = storeFloat32(t.harmonic[k]) + x;
    return x;
}

inline int32_t sumInt32(const ToneSetup& s, const ToneTerms& t)
{
    uint32_t x = static_cast<uint32_t>(storeInt32(t.fundamental));
    for (int32_t k = 0; k < s.harmonicCount; ++k)
        x += static_cast<uint32_t>(storeInt32(t.harmonic[k]));
    return static_cast<int32_t>(x);
}

inline int16_t sumInt16(const ToneSetup& s, const ToneTerms& t)
{
    uint16_t x = static_cast<uint16_t>(storeInt16(t.fundamental));
    for (int32_t k = 0; k < s.harmonicCount; ++k)
        x = static_cast<uint16_t>(x + static_cast<uint16_t>(storeInt16(t.harmonic[k])));
    return static_cast<int16_t>(x);
}

struct Float64Out {
    static void put(void* d, int32_t i, const ToneSetup& s, const ToneTerms& t) { putFloat64(d, i, sumFloat64(s, t)); }
};
struct Float32Out {
    static void put(void* d, int32_t i, const ToneSetup& s, const ToneTerms& t) { putFloat32(d, i, sumFloat32(s, t)); }
};
struct Int32Out {
    static void put(void* d, int32_t i, const ToneSetup& s, const ToneTerms& t) { putInt32(d, i, sumInt32(s, t)); }
};
struct Int16Out {
    static void put(void* d, int32_t i, const ToneSetup& s, const ToneTerms& t) { putInt16(d, i, sumInt16(s, t)); }
};

enum { kChunk = 128 };

// One full pass of count samples, advancing the index by count. A chunk's terms are
// computed term by term into local arrays, then summed and stored element by element.
template <typename Out>
void pass(PlugIn& p, const ToneSetup& s, void* data, int32_t count)
{
    int64_t index = p.sampleIndex;
    double n[kChunk];
    double terms[1 + kHarmonicCount][kChunk];
    for (int32_t base = 0; base < count; base += kChunk) {
        const int32_t m = count - base < kChunk ? count - base : kChunk;
        for (int32_t i = 0; i < m; ++i) {
            n[i] = static_cast<double>(index);  // exact: below 2^53
            index = nextToneIndex(p, index);
        }
        termValues(s, s.angular, s.amplitude, n, m, terms[0]);
        for (int32_t k = 0; k < s.harmonicCount; ++k)
            termValues(s, s.harmonicAngular[k], s.harmonicGain[k], n, m, terms[1 + k]);
        ToneTerms t;
        for (int32_t i = 0; i < m; ++i) {
            t.fundamental = terms[0][i];
            for (int32_t k = 0; k < s.harmonicCount; ++k)
                t.harmonic[k] = terms[1 + k][i];
            Out::put(data, base + i, s, t);
        }
    }
    p.sampleIndex = index;
}

const int64_t kLongestPeriod = int64_t(1) << 30;

int64_t gcd(int64_t a, int64_t b)
{
    while (b != 0) {
        const int64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// The smallest P >= 1 with |f| * P / rate a whole number, or 0 when there is none up
// to kLongestPeriod. f is M * 2^E with M odd: for E >= 0 the frequency is an integer
// and P = rate / gcd(rate, f); for E < 0, P = 2^-E * rate / gcd(M, rate).
int64_t periodOf(double f, int64_t rate)
{
    if (f < 0.0)
        f = -f;
    if (f == 0.0)
        return 1;  // a constant
    if (!(f < 2147483648.0) || f < 1.0 / 1048576.0)
        return 0;  // also NaN; a slower tone has no period in range anyway
    uint64_t bits;
    memcpy(&bits, &f, sizeof bits);
    const int biased = static_cast<int>(bits >> 52);  // the sign is clear
    int64_t mantissa = static_cast<int64_t>(bits & ((uint64_t(1) << 52) - 1));
    int exponent = biased - 1075;
    if (biased != 0)
        mantissa |= int64_t(1) << 52;  // (subnormals are excluded above)
    while ((mantissa & 1) == 0) {
        mantissa >>= 1;
        ++exponent;
    }
    if (exponent >= 0) {
        const int64_t whole = mantissa << exponent;  // below 2^31
        return rate / gcd(rate, whole % rate);
    }
    if (exponent < -30)
        return 0;
    const int64_t period = (rate << -exponent) / gcd(mantissa % rate, rate);
    return period <= kLongestPeriod ? period : 0;
}

}  // namespace

int64_t tonePeriod(const PlugIn& p)
{
    if (p.sampleRate <= 0)
        return 0;
    const ToneSetup s = makeSetup(p);
    const int64_t rate = p.sampleRate;
    int64_t period = periodOf(p.frequency, rate);
    for (int32_t k = 0; k < s.harmonicCount && period > 0; ++k) {
        const int64_t h = periodOf(s.harmonicFrequency[k], rate);
        if (h == 0)
            return 0;
        const int64_t common = period / gcd(period, h);
        period = common <= kLongestPeriod / h ? common * h : 0;
    }
    return period;
}

void writeTone(PlugIn& p, PinBuffer& pin)
{
    const uint32_t flags = pin.flags;
    void* const data = pin.data;
    const int32_t count = pin.count;
    const ToneSetup s = makeSetup(p);

    if (isDoubleBlock(flags))
        pass<Float64Out>(p, s, data, count);
    if (isSampleBlock(flags)) {
        if (flags & kInt32)
            pass<Int32Out>(p, s, data, count);
        if (flags & kInt16)
            pass<Int16Out>(p, s, data, count);
        if (flags & kFloat32)
            pass<Float32Out>(p, s, data, count);
        if (flags & kFloat64)
            pass<Float64Out>(p, s, data, count);
    }
    if (isSingleValue(flags)) {
        // Every type bit takes the sample at the same index; the index moves once.
        ToneTerms t;
        computeTerms(s, p.sampleIndex, t);
        if (flags & kInt32)
            Int32Out::put(data, 0, s, t);
        if (flags & kInt16)
            Int16Out::put(data, 0, s, t);
        if (flags & kFloat32)
            Float32Out::put(data, 0, s, t);
        if (flags & kFloat64)
            Float64Out::put(data, 0, s, t);
        p.sampleIndex = nextToneIndex(p, p.sampleIndex);
    }
}

void storeToneSample(const PlugIn& p, uint32_t typeBit, int64_t index, void* data, int32_t i)
{
    const ToneSetup s = makeSetup(p);
    ToneTerms t;
    computeTerms(s, index, t);
    switch (typeBit) {
    case kInt32: Int32Out::put(data, i, s, t); break;
    case kInt16: Int16Out::put(data, i, s, t); break;
    case kFloat32: Float32Out::put(data, i, s, t); break;
    case kFloat64: Float64Out::put(data, i, s, t); break;
    default: break;
    }
}
